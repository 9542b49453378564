// Video presentation: the picture size and the PPU's output set-up, the
// per-present composition (the title's compose hook or a plain copy, frame
// blending, on-screen overlays, frame dumps, diagnostic screenshots and the
// present log), the OutputBackend interface, window sizing by scale, the
// borderless hit test, the renderer choice list and the vsync and
// refresh-rate queries. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_Window;
struct SDL_Point;
struct TitleRect;

// The output back end: six slots in this order.
struct OutputBackend {
    bool (*init)(SDL_Window* window);
    void (*destroy)();
    void (*get_output_size)(int* w, int* h);
    // *pixels stays null when there is no surface to draw into.
    void (*begin_draw)(int w, int h, uint32_t** pixels, int* pitch);
    void (*end_draw)();
    void (*vsync_changed)();
};

extern OutputBackend g_output;
extern SDL_Window* g_window;

enum : int32_t {
    VIDEO_MAX_WIDTH = 1024,
    VIDEO_MAX_WIDE_WIDTH = 800,
    VIDEO_MAX_HEIGHT = 240,
    VIDEO_STAGING_BYTES = VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT * 4,  // 983,040
    VIDEO_BLEND_MAX_BYTES = 768000,
};

// The PPU's output buffer (room for the largest picture), and the tightly
// packed copy of the last composed picture that modal overlays draw.
extern uint32_t* g_framebuffer;
extern uint32_t g_last_frame[VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT];
extern int32_t g_last_frame_width;
extern int32_t g_last_frame_height;

// --- Picture size ---------------------------------------------------------
// Limits a requested picture size: a width outside 1..max (800 with the
// widescreen flag, else 1,024) becomes 256, and so does any width below 256
// (the PPU cannot draw a negative margin); a height outside 1..240 becomes 224.
void video_clamp_picture_size(bool widescreen, int32_t* width, int32_t* height);
void video_update_output_size();
void video_draw_frame_hooks(uint32_t frame);

// --- Presenting -----------------------------------------------------------
// alpha: the presentation's blend weight (1 when simulation and
// presentation run in step).
void video_present_frame(double alpha);
bool video_render_hook(uint32_t* dst, uint64_t capacity, int* w, int* h);
// The toasts (top-left, 4 / div from the corner) and the volume gauge over
// a w x h frame, at 1 / div of their size.
void video_blit_overlays(uint32_t* dst, int pitch, int w, int h, int div);
// The dimmed pause's picture: the last frame (w x h, rows back to back; null
// for none, black) darkened, with "Paused" in the middle, into out (the same
// size, rows back to back).
void video_compose_paused(uint32_t* out, int w, int h, const uint32_t* last);
// Presents that picture once through the output back end (any back end).
void video_present_paused();
// A black picture of the picture's size: what the window shows behind a box
// that comes up before the game's first frame.
void video_present_black();
// Presents the last picture again, with the toasts over it, or (dimmed) the
// dimmed pause's picture: a paused game's window that lost its picture
// (exposed, resized, the in-game launcher's window gone) shows it again.
// Without a last picture yet (a run started paused), the game's picture
// once more.
void video_present_last(bool dimmed);
// A binary PPM ("P6", width, height, 255, then red, green, blue per pixel)
// of w x h pixels whose rows are pitch bytes apart; false on a short write.
bool video_ppm_write(FILE* f, const uint32_t* pixels, int pitch, int w, int h);
void video_write_ppm(const char* path, const uint32_t* pixels, int pitch, int w, int h, uint32_t frame, bool log);
// Screenshot of the next present (ignored within 0.5 s of the last request).
void video_request_screenshot();
// Forgets the environment read at the first present (tests).
void video_reset_present_state();

// --- Frame blending -------------------------------------------------------
struct FrameBlendHistory {
    uint32_t* pixels;
    int64_t capacity;   // in pixels (room for two frames)
    int32_t width;
    int32_t height;
    int32_t valid;      // 0 empty, 1 the last frame held, 2 also the frame before it
};
extern FrameBlendHistory* g_frame_blend;
FrameBlendHistory* video_frame_blend_create();
void video_frame_blend_free(FrameBlendHistory* h);
void video_frame_blend_invalidate(FrameBlendHistory* h);
bool video_frame_blend_apply(FrameBlendHistory* h, uint32_t* picture, int w, int h_, int pitch);
bool video_frame_blend_overlay(FrameBlendHistory* h, uint32_t* picture, int w, int h_, int pitch);
void video_frame_blend_reset_id();
void video_set_frame_blend();

// --- Aspect ---------------------------------------------------------------
// The destination rectangle of a w x h picture on an out_w x out_h output:
// the display-aspect row (0 "4:3 (CRT)", 1 "8:7 (Square pixels)", 2 "1:1
// (Square frame)"; 3 and above mean 0) as a pixel aspect, centred, snapped to
// the full output when the leftover is at most one source pixel.
void video_aspect_rect(int w, int h, int out_w, int out_h, int aspect_row, bool ignore_aspect, TitleRect* out);

// --- Window ---------------------------------------------------------------
// Base window size at scale 1 for the current picture.
void video_base_window_size(int* w, int* h);
// The largest scale at which the window and its borders fit inside a usable
// area (0 when not even scale 1 fits).
int video_largest_scale(int base_w, int base_h, int usable_w, int usable_h, int top, int left, int bottom,
                        int right);
// The window one scale step (delta) larger or smaller, or refitted (0), at
// most the largest scale that fits its display, centred on the mouse
// pointer and kept inside the usable area.
void video_fit_window_to_display(int delta);
// The same, centred on the point centre[0], centre[1] (global coordinates)
// instead; a null centre means the mouse pointer.
void video_fit_window_around(int delta, const int* centre);
// Hit test as a pure function: returns an SDL_HitTestResult value.
int video_hit_test_point(int w, int h, int x, int y, bool fullscreen, bool ctrl_held);
int video_window_hit_test(SDL_Window* window, const SDL_Point* point, void* data);

// --- Renderers and rates --------------------------------------------------
enum { VIDEO_RENDERER_MAX = 12 };
int video_renderer_count();
const char* video_renderer_id(int index);
const char* const* video_renderer_names();
int video_renderer_request();
void video_apply_renderer_choice(int index);
int video_vsync_mode();
double video_presentation_rate(double display_hz);
double video_display_refresh_rate();

// --- The OpenGL back end (desktop/video_gl.cpp) ------------------------------
void video_gl_install_backend();
bool video_gl_active();
void video_gl_request_screenshot();
