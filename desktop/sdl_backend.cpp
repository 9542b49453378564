// SDL back end: implements all six OutputBackend slots with SDL_Renderer;
// shaders are not supported here (OpenGL only). Screenshots read the
// renderer's output back before the present.
//
// On SDL's software renderer the scaled copy is the whole cost of a
// present, so there the picture is not scaled by SDL: on a driver that shows
// nothing (dummy, offscreen) it is presented at its own size, and in a real
// window this back end scales it with nearest-neighbour rows into a
// window-sized streaming texture that SDL then copies 1:1. Linear filtering
// and screenshots keep SDL's own scaled copy. Hardware renderers and the
// OpenGL back end are unaffected.
#include "desktop/sdl_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/screenshot.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"
#include "runtime/state/osd.h"

const OutputBackend g_sdl_output_backend = {
    video_sdl_init, video_sdl_destroy, video_sdl_get_output_size, video_sdl_begin_draw, video_sdl_end_draw,
    video_sdl_vsync_changed,
};

// How a present reaches the window (see the file comment).
enum SdlPresentPath : uint8_t {
    SDL_PRESENT_SCALED_BY_SDL, // hardware renderer, or linear filtering
    SDL_PRESENT_UNSCALED,      // software renderer on a driver that shows nothing
    SDL_PRESENT_OWN_SCALE,     // software renderer in a real window
};

struct SdlBackendState {
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int tex_w, tex_h;
    bool texture_linear;    // the filter the picture texture was given
    bool software;          // OutputMethod asked for the software driver
    bool software_renderer; // the renderer SDL gave is the software one
    bool invisible_driver;  // the video driver shows nothing (dummy, offscreen)
    uint32_t scaled_format; // texture format of the window-sized texture
    bool locked;
    SDL_Rect src, dst;
    bool screenshot_pending;
    SdlPresentPath path;    // of the frame being drawn
    // Own scaling: the picture as composed, the window-sized texture and
    // the column map of the destination width.
    std::vector<uint32_t> picture;
    SDL_Texture* scaled;
    int scaled_w, scaled_h;
    std::vector<uint16_t> column_map;
    int map_src_w, map_dst_w;
};
static SdlBackendState s_sdl;

static SDL_Texture* create_texture(int w, int h);

// The picture texture's sampling from LinearFiltering. SDL's OpenGL
// renderer sets a texture's filter in whatever context is current, and
// after the in-game launcher (its own context, gone by now) none is: the
// change would be dropped and show only after a restart. A texture made
// anew takes its filter in the renderer's own context, so a change of
// filter gets a new texture (the next present fills it whole).
static void apply_scale_mode()
{
    if (!s_sdl.texture) return;
    const bool linear = g_config.linear_filtering != 0;
    if (linear != s_sdl.texture_linear && s_sdl.tex_w > 0 && s_sdl.tex_h > 0) {
        if (s_sdl.locked) {
            SDL_UnlockTexture(s_sdl.texture);
            s_sdl.locked = false;
        }
        SDL_DestroyTexture(s_sdl.texture);
        s_sdl.texture = create_texture(s_sdl.tex_w, s_sdl.tex_h);
        if (!s_sdl.texture) desktop_fatal_error("SDL texture allocation failed");
        SDL_SetTextureBlendMode(s_sdl.texture, SDL_BLENDMODE_NONE);
    }
    SDL_SetTextureScaleMode(s_sdl.texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    s_sdl.texture_linear = linear;
}

static void apply_vsync()
{
    if (!s_sdl.renderer || s_sdl.software) return;
    int mode = video_vsync_mode();
    if (sdl_set_render_vsync(s_sdl.renderer, mode) != 0 && mode == -1) sdl_set_render_vsync(s_sdl.renderer, 1);
}

static SDL_Texture* create_texture(int w, int h)
{
    return SDL_CreateTexture(s_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

bool video_sdl_init(SDL_Window* window)
{
    if (g_config.shader && g_config.shader[0])
        std::fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
    s_sdl.software = g_config.output_method == OUTPUT_METHOD_SDL_SOFTWARE;
    int index = -1;
    if (s_sdl.software) {
        int n = SDL_GetNumRenderDrivers();
        for (int i = 0; i < n; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && SDL_strcmp(info.name, "software") == 0) index = i;
        }
    }
    s_sdl.renderer = SDL_CreateRenderer(window, index, s_sdl.software ? SDL_RENDERER_SOFTWARE : 0);
    if (!s_sdl.renderer) {
        std::printf("Failed to create renderer: %s\n", SDL_GetError());
        return false;
    }
    apply_vsync();
    {
        SDL_RendererInfo info;
        s_sdl.software_renderer = SDL_GetRendererInfo(s_sdl.renderer, &info) == 0 && info.name &&
                                  SDL_strcmp(info.name, "software") == 0;
        const char* driver = SDL_GetCurrentVideoDriver();
        s_sdl.invisible_driver =
            driver && (SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "offscreen") == 0);
        // The window surface's own layout lets SDL copy rows without
        // converting; the PPU's pixels (blue low, red in bits 16-23) match
        // both 32-bit RGB layouts.
        uint32_t wf = SDL_GetWindowPixelFormat(window);
        s_sdl.scaled_format = wf == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    }
    if (desktop_getenv("HOST_PROFILE") || desktop_getenv("FRAME_TIMING")) {
        SDL_RendererInfo info;
        const char* name = SDL_GetRendererInfo(s_sdl.renderer, &info) == 0 && info.name ? info.name : "(unknown)";
        int vsync = -2;
        if (SDL_GetRendererInfo(s_sdl.renderer, &info) == 0) vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
        std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name, vsync,
                    video_display_refresh_rate(), g_sim_hz);
    }
    s_sdl.texture = create_texture(g_pic_width, g_pic_height);
    if (!s_sdl.texture) {
        std::printf("Failed to create texture: %s\n", SDL_GetError());
        SDL_DestroyRenderer(s_sdl.renderer);
        s_sdl.renderer = nullptr;
        return false;
    }
    s_sdl.tex_w = g_pic_width;
    s_sdl.tex_h = g_pic_height;
    s_sdl.texture_linear = g_config.linear_filtering != 0;
    SDL_SetTextureBlendMode(s_sdl.texture, SDL_BLENDMODE_NONE);
    apply_scale_mode();
    return true;
}

void video_sdl_destroy()
{
    if (s_sdl.scaled) SDL_DestroyTexture(s_sdl.scaled);
    if (s_sdl.texture) SDL_DestroyTexture(s_sdl.texture);
    if (s_sdl.renderer) SDL_DestroyRenderer(s_sdl.renderer);
    s_sdl = SdlBackendState{};
}

static SdlPresentPath choose_present_path()
{
    if (!s_sdl.software_renderer || g_config.linear_filtering || s_sdl.screenshot_pending)
        return SDL_PRESENT_SCALED_BY_SDL;
    return s_sdl.invisible_driver ? SDL_PRESENT_UNSCALED : SDL_PRESENT_OWN_SCALE;
}

void video_sdl_get_output_size(int* w, int* h)
{
    *w = 0;
    *h = 0;
    if (!s_sdl.renderer || SDL_GetRendererOutputSize(s_sdl.renderer, w, h) != 0) {
        *w = 0;
        *h = 0;
    }
}

void video_sdl_begin_draw(int w, int h, uint32_t** pixels, int* pitch)
{
    *pixels = nullptr;
    *pitch = 0;
    if (!s_sdl.renderer) return;
    if (!s_sdl.texture || s_sdl.tex_w != w || s_sdl.tex_h != h) {
        if (s_sdl.texture) SDL_DestroyTexture(s_sdl.texture);
        s_sdl.texture = create_texture(w, h);
        if (!s_sdl.texture) desktop_fatal_error("SDL texture allocation failed");
        s_sdl.tex_w = w;
        s_sdl.tex_h = h;
        s_sdl.texture_linear = g_config.linear_filtering != 0;
        apply_scale_mode();
    }
    SDL_SetTextureBlendMode(s_sdl.texture, SDL_BLENDMODE_NONE);
    int ow = 0, oh = 0;
    video_sdl_get_output_size(&ow, &oh);
    TitleRect r;
    video_aspect_rect(w, h, ow, oh, g_config.display_aspect, g_config.ignore_aspect_ratio != 0, &r);
    if (g_title && g_title->present_rect) g_title->present_rect(w, h, ow, oh, &r);
    s_sdl.src = SDL_Rect{0, 0, w, h};
    s_sdl.dst = SDL_Rect{r.x, r.y, r.width, r.height};
    s_sdl.path = choose_present_path();
    if (s_sdl.path == SDL_PRESENT_OWN_SCALE) {
        // Composed into memory of our own; end_draw scales it.
        size_t n = (size_t)w * (size_t)h;
        if (s_sdl.picture.size() < n) s_sdl.picture.resize(n);
        *pixels = s_sdl.picture.data();
        *pitch = w * 4;
        return;
    }
    void* p = nullptr;
    int tp = 0;
    if (SDL_LockTexture(s_sdl.texture, nullptr, &p, &tp) != 0) {
        std::printf("Failed to lock texture: %s\n", SDL_GetError());
        return;
    }
    s_sdl.locked = true;
    *pixels = (uint32_t*)p;
    *pitch = tp;
}

static void save_screenshot()
{
    int w = 0, h = 0;
    video_sdl_get_output_size(&w, &h);
    if (w < 1 || h < 1) return;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize((size_t)w * (size_t)h * 4);
    } catch (...) {
        return;  // no memory: silently no screenshot
    }
    if (SDL_RenderReadPixels(s_sdl.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) return;
    char path[SCREENSHOT_PATH_MAX];
    if (!screenshot_save_bgra(pixels.data(), w * 4, w, h, false, path, sizeof path))
        osd_toast(screenshot_failure_toast(errno), 3000);
}

// Nearest-neighbour scale of the picture into the window-sized texture,
// destination rectangle only; the bars around it are black. A destination
// row that takes the same picture row as the one above is a copy of it.
static bool own_scale_into_window_texture(int ow, int oh)
{
    if (!s_sdl.scaled || s_sdl.scaled_w != ow || s_sdl.scaled_h != oh) {
        if (s_sdl.scaled) SDL_DestroyTexture(s_sdl.scaled);
        s_sdl.scaled = SDL_CreateTexture(s_sdl.renderer, s_sdl.scaled_format, SDL_TEXTUREACCESS_STREAMING, ow, oh);
        s_sdl.scaled_w = ow;
        s_sdl.scaled_h = oh;
        if (!s_sdl.scaled) return false;
        SDL_SetTextureBlendMode(s_sdl.scaled, SDL_BLENDMODE_NONE);
    }
    const SDL_Rect& d = s_sdl.dst;
    const int w = s_sdl.src.w, h = s_sdl.src.h;
    // The destination lies inside the output unless a title's hook moved
    // it; clip it so no write leaves the texture.
    int x0 = d.x < 0 ? 0 : d.x, y0 = d.y < 0 ? 0 : d.y;
    int x1 = d.x + d.w > ow ? ow : d.x + d.w, y1 = d.y + d.h > oh ? oh : d.y + d.h;
    if (w < 1 || h < 1 || d.w < 1 || d.h < 1) x1 = x0, y1 = y0;
    if (s_sdl.map_src_w != w || s_sdl.map_dst_w != d.w || s_sdl.column_map.size() < (size_t)(d.w > 0 ? d.w : 0)) {
        s_sdl.column_map.assign(d.w > 0 ? (size_t)d.w : 0, 0);
        for (int x = 0; x < d.w; x++) s_sdl.column_map[(size_t)x] = (uint16_t)((int64_t)x * w / d.w);
        s_sdl.map_src_w = w;
        s_sdl.map_dst_w = d.w;
    }
    void* p = nullptr;
    int tp = 0;
    if (SDL_LockTexture(s_sdl.scaled, nullptr, &p, &tp) != 0) return false;
    uint8_t* base = (uint8_t*)p;
    const uint16_t* cmap = s_sdl.column_map.data();
    int prev_src = -1;
    uint32_t* prev_row = nullptr;
    for (int y = 0; y < oh; y++) {
        uint32_t* row = (uint32_t*)(base + (size_t)y * (size_t)tp);
        if (y < y0 || y >= y1) {
            std::memset(row, 0, (size_t)ow * 4);
            continue;
        }
        if (x0 > 0) std::memset(row, 0, (size_t)x0 * 4);
        if (x1 < ow) std::memset(row + x1, 0, (size_t)(ow - x1) * 4);
        int sy = (int)((int64_t)(y - d.y) * h / d.h);
        if (sy == prev_src && prev_row) {
            std::memcpy(row + x0, prev_row + x0, (size_t)(x1 - x0) * 4);
        } else {
            const uint32_t* src = s_sdl.picture.data() + (size_t)sy * (size_t)w;
            for (int x = x0; x < x1; x++) row[x] = src[cmap[x - d.x]];
            prev_src = sy;
        }
        prev_row = row;
    }
    SDL_UnlockTexture(s_sdl.scaled);
    return true;
}

void video_sdl_end_draw()
{
    if (!s_sdl.renderer) return;
    if (s_sdl.path == SDL_PRESENT_OWN_SCALE) {
        int ow = 0, oh = 0;
        video_sdl_get_output_size(&ow, &oh);
        if (ow > 0 && oh > 0 && own_scale_into_window_texture(ow, oh)) {
            SDL_RenderCopy(s_sdl.renderer, s_sdl.scaled, nullptr, nullptr);
        } else {
            // No window-sized texture: hand the picture to SDL to scale.
            SDL_UpdateTexture(s_sdl.texture, nullptr, s_sdl.picture.data(), s_sdl.src.w * 4);
            SDL_SetRenderDrawColor(s_sdl.renderer, 0, 0, 0, 255);
            SDL_RenderClear(s_sdl.renderer);
            SDL_RenderCopy(s_sdl.renderer, s_sdl.texture, &s_sdl.src, &s_sdl.dst);
        }
        SDL_RenderPresent(s_sdl.renderer);
        return;
    }
    if (s_sdl.path == SDL_PRESENT_UNSCALED) {
        // Nothing is shown on this driver: the picture at its own size.
        if (s_sdl.locked) {
            SDL_UnlockTexture(s_sdl.texture);
            s_sdl.locked = false;
        }
        SDL_Rect at = {0, 0, s_sdl.src.w, s_sdl.src.h};
        if (s_sdl.texture) SDL_RenderCopy(s_sdl.renderer, s_sdl.texture, &s_sdl.src, &at);
        SDL_RenderPresent(s_sdl.renderer);
        return;
    }
    if (s_sdl.locked) {
        SDL_UnlockTexture(s_sdl.texture);
        s_sdl.locked = false;
    }
    SDL_SetRenderDrawColor(s_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_sdl.renderer);
    SDL_FRect src = {(float)s_sdl.src.x, (float)s_sdl.src.y, (float)s_sdl.src.w, (float)s_sdl.src.h};
    SDL_FRect dst = {(float)s_sdl.dst.x, (float)s_sdl.dst.y, (float)s_sdl.dst.w, (float)s_sdl.dst.h};
    if (s_sdl.texture) {
        SDL_Rect isrc = {(int)src.x, (int)src.y, (int)src.w, (int)src.h};
        SDL_RenderCopyF(s_sdl.renderer, s_sdl.texture, &isrc, &dst);
    }
    if (s_sdl.screenshot_pending) {
        s_sdl.screenshot_pending = false;
        save_screenshot();
    }
    SDL_RenderPresent(s_sdl.renderer);
}

void video_sdl_vsync_changed()
{
    if (!s_sdl.renderer) return;
    apply_vsync();
    apply_scale_mode();
}

bool sdl_backend_active() { return s_sdl.renderer != nullptr && g_output.init == video_sdl_init; }

void sdl_backend_request_screenshot() { s_sdl.screenshot_pending = true; }
