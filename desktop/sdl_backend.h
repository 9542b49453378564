// The SDL renderer back end of OutputBackend: a streaming texture of the
// picture size, drawn into the aspect-correct destination rectangle. It can
// also save the presented window as a screenshot BMP.
#pragma once
#include <cstdint>

#include "desktop/video.h"

extern const OutputBackend g_sdl_output_backend;

bool video_sdl_init(SDL_Window* window);
void video_sdl_destroy();
void video_sdl_get_output_size(int* w, int* h);
void video_sdl_begin_draw(int w, int h, uint32_t** pixels, int* pitch);
void video_sdl_end_draw();
void video_sdl_vsync_changed();

// True while g_output is the SDL back end with a renderer.
bool sdl_backend_active();
// Save the window after the next present.
void sdl_backend_request_screenshot();
