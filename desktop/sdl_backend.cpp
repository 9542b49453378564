// SDL back end: implements all six OutputBackend slots with SDL_Renderer;
// shaders are not supported here (OpenGL only). Screenshots read the
// renderer's output back before the present.
#include "desktop/sdl_backend.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/screenshot.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"

const OutputBackend g_sdl_output_backend = {
    video_sdl_init, video_sdl_destroy, video_sdl_get_output_size, video_sdl_begin_draw, video_sdl_end_draw,
    video_sdl_vsync_changed,
};

struct SdlBackendState {
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int tex_w, tex_h;
    bool software;
    bool locked;
    SDL_Rect src, dst;
    bool screenshot_pending;
};
static SdlBackendState s_sdl;

static void apply_scale_mode()
{
    if (s_sdl.texture)
        SDL_SetTextureScaleMode(s_sdl.texture, g_config.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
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
    SDL_SetTextureBlendMode(s_sdl.texture, SDL_BLENDMODE_NONE);
    apply_scale_mode();
    return true;
}

void video_sdl_destroy()
{
    if (s_sdl.texture) SDL_DestroyTexture(s_sdl.texture);
    if (s_sdl.renderer) SDL_DestroyRenderer(s_sdl.renderer);
    s_sdl = SdlBackendState{};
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
    screenshot_save_bgra(pixels.data(), w * 4, w, h, false, path, sizeof path);
}

void video_sdl_end_draw()
{
    if (!s_sdl.renderer) return;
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

void sdl_backend_dim_and_present()
{
    if (!sdl_backend_active()) return;
    // The back buffer is undefined after a present: draw the last picture
    // again, then darken it.
    SDL_SetRenderDrawColor(s_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_sdl.renderer);
    if (s_sdl.texture && s_sdl.dst.w > 0) SDL_RenderCopy(s_sdl.renderer, s_sdl.texture, &s_sdl.src, &s_sdl.dst);
    SDL_SetRenderDrawBlendMode(s_sdl.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(s_sdl.renderer, 0, 0, 0, 159);
    SDL_RenderFillRect(s_sdl.renderer, nullptr);
    SDL_RenderPresent(s_sdl.renderer);
    SDL_SetRenderDrawBlendMode(s_sdl.renderer, SDL_BLENDMODE_NONE);
}
