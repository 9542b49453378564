// The OpenGL back end of OutputBackend: an OpenGL 3.3 core context on the
// game window. Each composed picture is uploaded into one texture and drawn
// either through the current shader preset ([Graphics] Shader) or as one
// plain textured quad; window screenshots go to BMP files with a short white
// flash; then the window is swapped. Main thread only.
//
// Implemented: all six slots (destroy is empty: the context goes with the
// window), swap-interval modes including adaptive (-1, falling back to 1),
// the title's present_rect hook, screenshots.
#pragma once
#include <cstdint>

#include "desktop/video.h"

struct SDL_Window;
struct TitleRect;

typedef void (*VideoPresentRectHook)(int32_t pic_w, int32_t pic_h, int32_t out_w, int32_t out_h, TitleRect* dst);

extern const OutputBackend g_gl_output_backend;

// Asks SDL for an OpenGL 3.3 core context and copies the OpenGL table into
// dest (video_gl_install_backend() in video.h installs into g_output).
void video_gl_install_backend(OutputBackend* dest);
void video_gl_set_swap_mode(int mode);
void video_gl_set_present_hook(VideoPresentRectHook hook);
// (video_gl_request_screenshot and video_gl_active are declared in video.h.)
// Applies [Graphics] Shader: reloads only when the path changed.
void video_gl_switch_shader();

bool video_gl_init(SDL_Window* window);
void video_gl_destroy();
void video_gl_get_output_size(int* w, int* h);
void video_gl_begin_draw(int w, int h, uint32_t** pixels, int* pitch);
void video_gl_end_draw();
void video_gl_vsync_changed();
// Releases the preset, the GL objects and the context (the destroy slot does
// nothing: at shutdown the context goes with the window). For orderly
// teardown in tests and tools.
void video_gl_shutdown();

// The picture's rectangle on the output (see video_aspect_rect); y counts
// from the top like the SDL back end's rectangle.
void video_aspect_viewport(int pic_w, int pic_h, int out_w, int out_h, int aspect_row, bool ignore_aspect,
                           TitleRect* out);

// The screenshot flash's alpha elapsed seconds after it started; below 0
// once it is over (0.15 s).
double video_gl_flash_alpha(double elapsed);

// True while a shader preset is loaded (the plain quad is drawn otherwise).
bool video_gl_preset_loaded();
const struct ShaderPreset* video_gl_current_preset();
