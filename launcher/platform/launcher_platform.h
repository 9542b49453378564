// The launcher's window: one SDL window with an OpenGL 3.3 core context,
// sized and centred within the usable display area, its logical size, pixel
// size and display scale tracked every frame, its icon, its buffer swap, and
// the launcher's pictures as GL textures. It knows whether the launcher owns
// SDL (the start-up launcher) or borrows the running game's (the in-game
// launcher), so closing never shuts down what the host still uses.
//
// Test automation: QVX_FORCE_USABLE_BOUNDS ("WxH") replaces the usable area,
// QVX_FORCE_SCALE (above 1, at most 4) the display scale; QVX_SCRIPT with
// QVX_TEST_HIDDEN creates the window hidden.
#pragma once
#include <cstdint>

struct SDL_Window;

// The smallest window the launcher lets itself be made (UI units): every
// page still shows its header, a few rows and its bottom bar, and scrolls to
// the rest.
enum { OUI_MIN_WINDOW_WIDTH = 640, OUI_MIN_WINDOW_HEIGHT = 480 };
// The launcher's usual size (UI units): every page whole, the home page's
// cards side by side with the box art. A kept size below it opens at it where
// the screen has room.
enum { OUI_WINDOW_WIDTH = 1100, OUI_WINDOW_HEIGHT = 880 };
// The floor of a window fitted to a smaller screen: the home page's cards
// still side by side.
enum { OUI_FIT_MIN_WIDTH = 820, OUI_FIT_MIN_HEIGHT = 600 };

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;        // SDL_GLContext
    int logical_width;       // UI units
    int logical_height;
    int pixel_width;         // drawable size
    int pixel_height;
    float content_scale;     // the display scale (or the forced one)
    float pixel_ratio;       // pixels per UI unit
    bool closed;             // the user closed the window
};

struct LauncherTexture {
    uint32_t id;             // GL texture name, 0 = not loaded
    int width;
    int height;
};

bool oui_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void oui_platform_close(LauncherPlatform* platform);
// Closes the GL context but leaves the window open (and SDL up) for the
// caller, who then owns it; the record no longer holds it.
SDL_Window* oui_platform_release_window(LauncherPlatform* platform);
void oui_platform_frame_begin(LauncherPlatform* platform);
void oui_platform_swap(LauncherPlatform* platform);
void oui_set_window_icon(LauncherPlatform* platform, const char* image_path);
void oui_platform_fit_window(int* width, int* height);
void oui_platform_center_window(LauncherPlatform* platform, int width, int height);
// The largest whole scale of a window of base_w x base_h (window
// coordinates) that the usable area of the launcher window's display holds
// with the window's borders; 0 when it cannot tell (no window, no display).
int oui_platform_largest_window_scale(int base_w, int base_h);
// The fit computation itself, on a given usable area (w x h); false when the
// area is unusable (64 or less either way).
bool oui_platform_fit_to_area(int* width, int* height, int area_w, int area_h);
// A window smaller than want_w x want_h (a size kept from a smaller
// screen) grows towards it as far as the usable area has room, and is
// centred again; a window of that size or larger stays as it is.
void oui_platform_grow_window(LauncherPlatform* platform, int want_w, int want_h);
// Its computation on a given usable area (w x h, the same units): each side
// below its wanted size grows to it, or to the area less 64 when that is
// smaller; an unusable area (64 or less either way) changes nothing.
void oui_platform_grow_in_area(int* width, int* height, int want_w, int want_h, int area_w, int area_h);
// QVX_FORCE_SCALE when valid, else 0.
float oui_platform_forced_scale();

// Whether the launcher owns SDL (true unless oui_set_embedded(1) said the
// game's SDL is only borrowed).
bool oui_platform_owns_sdl();
void oui_platform_set_owns_sdl(bool owns);

// Pictures: decoded as RGBA (a PNG file by the checked PNG loader of
// png_file.h, the other formats with stb_image), uploaded with linear
// filtering and clamp-to-edge. A failure gives {0, 0, 0}.
LauncherTexture oui_texture_load(const char* path);
// Pixels whose R, G and B each differ from the first pixel's by at most the
// tolerance become transparent.
LauncherTexture oui_texture_load_keyed(const char* path, int tolerance);
void oui_texture_delete(LauncherTexture* texture);
// The decoder behind the two (null on failure; free with oui_image_free).
// A picture wider or taller than OUI_IMAGE_MAX_SIDE is refused unread.
enum { OUI_IMAGE_MAX_SIDE = 4096 };
uint8_t* oui_image_load_rgba(const char* path, int* width, int* height);
void oui_image_free(uint8_t* pixels);
void oui_image_key(uint8_t* rgba, int width, int height, int tolerance);
