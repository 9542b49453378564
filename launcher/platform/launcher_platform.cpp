// The launcher's SDL window and GL context (see the header). SDL2 stands in
// for the design's SDL3: the display scale is the drawable-to-window ratio
// (X11 reports both in pixels, so it is 1 there unless forced), the usable
// bounds come from SDL_GetDisplayUsableBounds.
//
// Every failure of the open path prints its message with SDL's error text
// and returns false; nothing here is called per pixel.
#include "launcher/platform/launcher_platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/shell/boot_timing.h"

// Opens the launcher's window with an OpenGL 3.3 core context, sizes and places it on the display,
// and closes it or hands it on. Callers speak in logical UI units; oui_platform_frame_begin
// measures the window and stores pixel_ratio, which the sizing functions use to convert to the
// units given to SDL. It must therefore run before oui_platform_center_window or
// oui_platform_grow_window, and centering runs it again after changing the window. s_owns_sdl
// decides whether a failed open or a close also shuts SDL down.
static bool s_owns_sdl = true;

bool oui_platform_owns_sdl() { return s_owns_sdl; }
void oui_platform_set_owns_sdl(bool owns) { s_owns_sdl = owns; }

// Takes the form "1280x720". Both numbers must be above 0, and otherwise w and h are left
// untouched and the caller asks SDL instead.
static bool forced_bounds(int* w, int* h)
{
    const char* v = std::getenv("QVX_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

// Returns 0 for "not forced". Values above 1 and up to 4 count: "1.5" gives 1.5, while "1" and "5"
// give 0.
float oui_platform_forced_scale()
{
    const char* v = std::getenv("QVX_FORCE_SCALE");
    if (!v || !*v) return 0;
    char* end = nullptr;
    double s = std::strtod(v, &end);
    // Written as a negated comparison so that NaN is refused too.
    if (end == v || !(s > 1.0) || s > 4.0) return 0;
    return static_cast<float>(s);
}

// content_scale is the display scale and pixel_ratio the drawable pixels per logical unit. A 1280
// wide window with a 2560 pixel drawable gets 2 for both; a forced scale replaces only the first,
// unless the branch below shrinks the logical size.
void oui_platform_frame_begin(LauncherPlatform* p)
{
    if (!p || !p->window) return;
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &lw, &lh);
    SDL_GL_GetDrawableSize(p->window, &pw, &ph);
    float scale = lw > 0 ? static_cast<float>(pw) / static_cast<float>(lw) : 1.0f;
    if (!(scale > 0)) scale = 1.0f;
    float forced = oui_platform_forced_scale();
    if (forced > 0) scale = forced;
    p->pixel_width = pw;
    p->pixel_height = ph;
    p->content_scale = scale;
    p->pixel_ratio = 1.0f;
    // A window that reports pixels as its units: the logical size is the
    // pixel size over the scale.
    if (scale > 1.0f && lw >= 1 && lw == pw) {
        lw = static_cast<int>(pw / scale);
        lh = static_cast<int>(ph / scale);
    }
    p->logical_width = lw;
    p->logical_height = lh;
    if (lw > 0) p->pixel_ratio = static_cast<float>(pw) / static_cast<float>(lw);
}

// Shrinks a size to the area less 64 on each axis, keeping its proportions until the minimums
// apply. 2000x1000 in an area of 1064x864 has room for 1000x800, so the smaller factor 0.5 gives
// 1000x500 before the minimums. False means the area is too small to judge and the size is
// unchanged.
bool oui_platform_fit_to_area(int* width, int* height, int area_w, int area_h)
{
    if (area_w <= 64 || area_h <= 64) return false;
    int room_w = area_w - 64, room_h = area_h - 64;
    if (*width <= room_w && *height <= room_h) return true;
    double factor = static_cast<double>(room_w) / *width;
    double fh = static_cast<double>(room_h) / *height;
    if (fh < factor) factor = fh;
    if (!(factor > 0 && factor < 1)) return true;
    int w = static_cast<int>(*width * factor);
    int h = static_cast<int>(*height * factor);
    // A minimum applies only where the room can hold it, and raising one side alone may change the
    // proportions.
    if (w < OUI_FIT_MIN_WIDTH && room_w >= OUI_FIT_MIN_WIDTH) w = OUI_FIT_MIN_WIDTH;
    if (h < OUI_FIT_MIN_HEIGHT && room_h >= OUI_FIT_MIN_HEIGHT) h = OUI_FIT_MIN_HEIGHT;
    if (w > room_w) w = room_w;
    if (h > room_h) h = room_h;
    if (w > 0) *width = w;
    if (h > 0) *height = h;
    return true;
}

void oui_platform_grow_in_area(int* width, int* height, int want_w, int want_h, int area_w, int area_h)
{
    if (area_w <= 64 || area_h <= 64) return;
    const int room_w = area_w - 64, room_h = area_h - 64;
    // The outer max keeps this from shrinking: with room for 1000 and 1200 wanted, a width of 900
    // grows to 1000 but one of 1030 stays.
    if (*width < want_w) *width = SDL_max(*width, SDL_min(want_w, room_w));
    if (*height < want_h) *height = SDL_max(*height, SDL_min(want_h, room_h));
}

void oui_platform_grow_window(LauncherPlatform* p, int want_w, int want_h)
{
    if (!p || !p->window || p->logical_width <= 0 || p->logical_height <= 0) return;
    int aw = 0, ah = 0;
    if (!forced_bounds(&aw, &ah)) {
        SDL_Rect r;
        const int display = SDL_GetWindowDisplayIndex(p->window);
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return;
        aw = r.w;
        ah = r.h;
    }
    // The area in UI units, as the window's size is.
    const float ratio = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
    int w = p->logical_width, h = p->logical_height;
    oui_platform_grow_in_area(&w, &h, want_w, want_h, static_cast<int>(aw / ratio), static_cast<int>(ah / ratio));
    // The window is moved only when its size changes, so one already large enough stays where the
    // player put it.
    if (w != p->logical_width || h != p->logical_height) oui_platform_center_window(p, w, h);
}

// Runs before the window exists, so it measures display 0. If the bounds cannot be read the size
// stays as asked.
void oui_platform_fit_window(int* width, int* height)
{
    if (*width <= 0 || *height <= 0) return;
    int aw = 0, ah = 0;
    if (!forced_bounds(&aw, &ah)) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return;
        aw = r.w;
        ah = r.h;
    }
    oui_platform_fit_to_area(width, height, aw, ah);
}

// Takes a size in logical units and turns it into window units with pixel_ratio: 1000 at a ratio
// of 1.5 becomes 1500.
void oui_platform_center_window(LauncherPlatform* p, int width, int height)
{
    if (!p || !p->window || width <= 0 || height <= 0) return;
    float ratio = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
    SDL_Rect area = {0, 0, 0, 0};
    int fw = 0, fh = 0;
    bool have = false;
    if (forced_bounds(&fw, &fh)) {
        area.w = fw;
        area.h = fh;
        have = true;
    } else {
        int display = SDL_GetWindowDisplayIndex(p->window);
        have = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0;
    }
    int tw = static_cast<int>(width * ratio), th = static_cast<int>(height * ratio);
    // Without usable bounds SDL does the centering, and only a ratio other than 1 calls for a
    // resize.
    if (!have) {
        if (ratio != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        oui_platform_frame_begin(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // Leaves 16 logical units on each side: at a ratio of 1.5 that is 24 a side, 48 in all.
    int margin = 2 * static_cast<int>(ratio * 16);
    int room_w = area.w - margin - left - right;
    int room_h = area.h - margin - top - bottom;
    // Room below 1 counts as fitting, so the clamps below never produce an empty or negative
    // window size.
    bool fits = room_w < 1 || room_h < 1 || (tw <= room_w && th <= room_h);
    int w = tw, h = th;
    if (!fits) {
        if (w > room_w) w = room_w;
        if (h > room_h) h = room_h;
    }
    SDL_SetWindowSize(p->window, w, h);
    // SDL positions the client area, so the left and top borders are added. The max keeps an
    // oversized window from starting before the area's origin: 1500 wide in 1920 without borders
    // starts 210 in.
    int x = area.x + SDL_max(0, (area.w - w - left - right) / 2) + left;
    int y = area.y + SDL_max(0, (area.h - h - top - bottom) / 2) + top;
    SDL_SetWindowPosition(p->window, x, y);
    if (!fits) SDL_MaximizeWindow(p->window);
    oui_platform_frame_begin(p);
}

// The largest whole multiple of the base size that fits the display with the window's borders. A
// 1920x1040 area and a 320x240 base give 6 across and 4 down, so 4. The answer is 0 when it cannot
// be worked out, and at least 1 otherwise, even if the base itself does not fit.
int oui_platform_largest_window_scale(int base_w, int base_h)
{
    SDL_Window* w = SDL_GL_GetCurrentWindow();
    if (!w || base_w < 1 || base_h < 1) return 0;
    int aw = 0, ah = 0;
    if (!forced_bounds(&aw, &ah)) {
        SDL_Rect r;
        const int display = SDL_GetWindowDisplayIndex(w);
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return 0;
        aw = r.w;
        ah = r.h;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right);
    const int sx = (aw - left - right) / base_w, sy = (ah - top - bottom) / base_h;
    const int k = sx < sy ? sx : sy;
    return k < 1 ? 1 : k;
}

bool oui_platform_open(LauncherPlatform* p, const char* title, int width, int height)
{
    std::memset(p, 0, sizeof *p);
    oui_boot_timing_mark("oui:platform_open:begin");
    // Needed before SDL_Init in a program that does not start through SDL's own main; the hint
    // below likewise has to be set before the controller drivers start.
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // Attributes are read when the window and context are created, so they must be set before
    // both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (std::getenv("QVX_SCRIPT") && std::getenv("QVX_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
    int w = width, h = height;
    oui_platform_fit_window(&w, &h);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        if (s_owns_sdl) SDL_Quit();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (s_owns_sdl) SDL_Quit();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    oui_platform_frame_begin(p);
    // Given the size first asked for, not the fitted one, because the real ratio and borders are
    // known only now.
    oui_platform_center_window(p, width, height);
    // The minimum in window coordinates, never above the size the window
    // could be given on this display.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    // Window units per logical unit: a window 1500 wide that counts as 1000 logical units gives
    // 1.5, and the minimums grow by the same factor.
    const float per_unit = p->logical_width > 0 ? static_cast<float>(ww) / p->logical_width : 1.0f;
    const int min_w = static_cast<int>(static_cast<float>(OUI_MIN_WINDOW_WIDTH) * per_unit);
    const int min_h = static_cast<int>(static_cast<float>(OUI_MIN_WINDOW_HEIGHT) * per_unit);
    SDL_SetWindowMinimumSize(p->window, SDL_min(min_w, ww), SDL_min(min_h, wh));
    oui_boot_timing_mark("oui:platform_open:window+gl_ready");
    return true;
}

// The context goes before its window, and SDL_Quit last since it shuts down every subsystem.
// Cleared pointers keep a second call from freeing either twice.
void oui_platform_close(LauncherPlatform* p)
{
    if (!p) return;
    if (p->gl_context) {
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
    }
    if (p->window) {
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
    }
    if (s_owns_sdl) SDL_Quit();
}

// Hands the window to the caller, who then owns it. A later oui_platform_close no longer destroys
// it, but still quits SDL while s_owns_sdl is true.
SDL_Window* oui_platform_release_window(LauncherPlatform* p)
{
    if (!p) return nullptr;
    if (p->gl_context) {
        SDL_GL_MakeCurrent(p->window, nullptr);
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
    }
    // The launcher's OpenGL requests go with its context: whoever takes the
    // window asks for its own.
    SDL_GL_ResetAttributes();
    SDL_Window* w = p->window;
    p->window = nullptr;
    return w;
}

void oui_platform_swap(LauncherPlatform* p)
{
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void oui_set_window_icon(LauncherPlatform* p, const char* path)
{
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    uint8_t* px = oui_image_load_rgba(path, &w, &h);
    if (!px) return;
    if (w > 0 && h > 0) {
        // The surface borrows px instead of copying it, so the pixels must outlive it and are
        // freed last. SDL_SetWindowIcon keeps its own copy, which lets both go at once.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
        if (s) {
            SDL_SetWindowIcon(p->window, s);
            SDL_FreeSurface(s);
        }
    }
    oui_image_free(px);
}
