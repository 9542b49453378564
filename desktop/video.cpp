// Presentation: picture size, composition, frame blending, overlays, dumps,
// the present log, window sizing and the renderer list. The SDL back end is
// in sdl_backend.cpp; the window screenshot writer in screenshot.cpp.
#include "desktop/video.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/sdl_backend.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"
#include "runtime/game_info.h"
#include "runtime/hash.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/framedump.h"
#include "runtime/state/host_log.h"
#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"

// Takes the guest picture in g_framebuffer to the window through the back end in g_output. A
// present settles the picture size, asks for a surface, composes, blends with the frame before,
// keeps a copy in g_last_frame and only then adds overlays and writes dumps. Paused and repeated
// presents draw from that kept copy, so they need no new composition. g_frame_counter tells a new
// guest frame from one shown again, which decides whether the blend history moves on. The window
// code works out a whole-number scale from the same picture size, and the renderer list ties menu
// rows to config values and SDL driver names.
OutputBackend g_output;
SDL_Window* g_window;

static uint32_t s_framebuffer[VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT];
uint32_t* g_framebuffer = s_framebuffer;
// Packed rows, g_last_frame_width pixels each, copied after blending but before the overlays, so a
// later present can draw current overlays without old ones showing through.
uint32_t g_last_frame[VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT];
int32_t g_last_frame_width;
int32_t g_last_frame_height;
FrameBlendHistory* g_frame_blend;

// Blending, the kept copy and the dumps all read pixels back, so a picture that fits is composed
// here and copied to the surface at the end.
static uint32_t s_staging[VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT];
// The last usable output size, for the times when neither the back end nor the window reports one.
static int s_last_window_w = 256, s_last_window_h = 224;
// The g_frame_counter value whose picture last went into the blend history. At counter 0 a present
// takes the repeat path, which leaves the picture alone while the history is empty.
static uint32_t s_blend_frame_id;

// ---------------------------------------------------------------------------
// Picture size.
// ---------------------------------------------------------------------------
void video_clamp_picture_size(bool widescreen, int32_t* width, int32_t* height)
{
    int32_t max_w = widescreen ? VIDEO_MAX_WIDE_WIDTH : VIDEO_MAX_WIDTH;
    // A width past the limit falls back to 256, not to the limit itself.
    if (*width < 1 || *width > max_w) *width = 256;
    // Narrower than the console's picture would hand the PPU a negative
    // widescreen margin; the PPU always draws at least 256 columns.
    if (*width < 256) *width = 256;
    if (*height < 1 || *height > VIDEO_MAX_HEIGHT) *height = 224;
}

// Runs before each full present and before the draw hooks, so the size globals, the PPU target and
// the sprite-limit flag follow window and config changes without a separate notification.
void video_update_output_size()
{
    int ow = 0, oh = 0;
    if (g_output.get_output_size) g_output.get_output_size(&ow, &oh);
    // The window size stands in only when the back end gives no usable size; failing both, the
    // last good size is used again.
    if ((ow < 1 || oh < 1) && g_window) SDL_GetWindowSize(g_window, &ow, &oh);
    if (ow < 1 || oh < 1) {
        ow = s_last_window_w;
        oh = s_last_window_h;
    } else {
        s_last_window_w = ow;
        s_last_window_h = oh;
    }
    int32_t w = (g_title && g_title->picture_width >= 1) ? g_title->picture_width : 256;
    int32_t h = (g_title && g_title->picture_height >= 1) ? g_title->picture_height : 224;
    // The hook gets the title's fixed size as its starting value and may leave it as it is.
    if (g_title && g_title->output_size) g_title->output_size(ow, oh, &w, &h);
    bool wide = g_title && g_title->widescreen;
    // The clamp must follow the hook: the static pixel buffers hold no more than VIDEO_MAX_WIDTH
    // by VIDEO_MAX_HEIGHT, whatever the hook asks for.
    video_clamp_picture_size(wide, &w, &h);
    g_pic_width = w;
    g_pic_height = h;
    // Extra columns on each side of the 256 in the middle: a width of 352 gives (352 - 256) / 2 =
    // 48. A width of 257 rounds down to 0 and leaves widescreen off.
    g_wide_margin = wide ? (w - 256) / 2 : 0;
    g_wide_on = g_wide_margin != 0;
    if (g_config.no_sprite_limits) g_ppu_render_flags |= PPU_RENDER_NO_SPRITE_LIMIT;
    else g_ppu_render_flags &= ~(uint32_t)PPU_RENDER_NO_SPRITE_LIMIT;
    if (g_ppu) {
        // The fast flag goes into this local copy only, so it disappears by itself once the margin
        // is back to 0.
        uint32_t flags = g_ppu_render_flags | (g_wide_margin != 0 ? PPU_RENDER_FAST : 0u);
        // The pitch is in bytes, 4 a pixel, hence 1024 without widescreen.
        ppu_set_output(g_ppu, g_framebuffer, (uint32_t)(4 * (wide ? w : 256)), flags);
        ppu_set_widescreen_margin(g_ppu, (uint16_t)g_wide_margin);
    }
}

// The size comes first so that drawing lands in a buffer already set up for it. frame_ready comes
// last because it is handed the pixels the two earlier steps may have changed.
void video_draw_frame_hooks(uint32_t frame)
{
    video_update_output_size();
    if (g_title && g_title->draw_frame) g_title->draw_frame(frame);
    if (g_game_info && g_game_info->render_pass) g_game_info->render_pass();
    if (g_title && g_title->frame_ready) g_title->frame_ready(g_framebuffer, frame);
}

// ---------------------------------------------------------------------------
// Frame blending.
// ---------------------------------------------------------------------------
FrameBlendHistory* video_frame_blend_create()
{
    // The zeroed record is a valid empty history: null pixels, capacity 0 and valid 0 make the
    // first blend_fit allocate.
    return (FrameBlendHistory*)std::calloc(1, sizeof(FrameBlendHistory));
}

void video_frame_blend_free(FrameBlendHistory* h)
{
    if (!h) return;
    std::free(h->pixels);
    std::free(h);
}

void video_frame_blend_invalidate(FrameBlendHistory* h)
{
    // The buffer stays allocated; the next frame is merely stored without being blended.
    if (h) h->valid = 0;
}

// With 0 stored, the next present at a non-zero frame counter enters the history as a new frame,
// even if that frame was stored before.
void video_frame_blend_reset_id() { s_blend_frame_id = 0; }

// Averages all four bytes at once: the shared bits plus half of the differing ones. The mask drops
// the bit that the shift pushes in from the neighbouring byte. For bytes 0x03 and 0x06: 0x02 +
// (0x05 >> 1) = 0x04, the mean rounded down.
static inline uint32_t average_pixels(uint32_t n, uint32_t s) { return (n & s) + (((n ^ s) >> 1) & 0x7F7F7F7Fu); }

// The history holds the last frame and, once two frames were seen, the one
// before it: presenting the same guest frame again blends those two, so a
// repeated present shows the same blended picture as the first one.
// valid: 0 nothing, 1 the last frame, 2 the last frame and the one before.
enum { BLEND_EMPTY = 0, BLEND_ONE = 1, BLEND_TWO = 2 };

// Makes the history match w x h; false when it cannot hold the picture.
static bool blend_fit(FrameBlendHistory* h, int w, int hh, bool* resized)
{
    *resized = false;
    if (h->width == w && h->height == hh && h->pixels) return true;
    // Room for two pictures in one block, counted in pixels: 256 x 224 needs 114688. The last
    // frame fills the first half, the one before it the second.
    int64_t need = (int64_t)w * hh * 2;
    if (h->capacity < need) {
        // The result goes to a temporary because a failed realloc leaves the old block alive. The
        // history still owns it, with its old size and capacity unchanged.
        uint32_t* p = (uint32_t*)std::realloc(h->pixels, (size_t)need * 4);
        if (!p) return false;
        h->pixels = p;
        h->capacity = need;
    }
    h->width = w;
    h->height = hh;
    // The second half starts at w * hh, so after a size change the stored pixels no longer lie
    // where they would be read.
    h->valid = BLEND_EMPTY;
    *resized = true;
    return true;
}

// Meant for once per new guest frame: blends the picture in place with the last frame and moves
// the history on by one. Returns true only if the picture was blended; the first frame after a
// reset or size change is just stored.
bool video_frame_blend_apply(FrameBlendHistory* h, uint32_t* picture, int w, int hh, int pitch)
{
    if (!h || !picture || w < 1 || hh < 1 || pitch < w * 4) return false;
    bool resized;
    if (!blend_fit(h, w, hh, &resized)) return false;
    bool blend = h->valid != BLEND_EMPTY;
    size_t n = (size_t)w * (size_t)hh;
    uint32_t* last = h->pixels;
    uint32_t* before = h->pixels + n;
    for (int y = 0; y < hh; y++) {
        uint32_t* row = (uint32_t*)((uint8_t*)picture + (size_t)y * (size_t)pitch);
        uint32_t* l = last + (size_t)y * (size_t)w;
        uint32_t* b = before + (size_t)y * (size_t)w;
        for (int x = 0; x < w; x++) {
            // Read before the row is overwritten, so the history keeps unblended frames. Storing
            // the blended pixel instead would let old frames trail on through every later one.
            uint32_t fresh = row[x];
            if (blend) {
                row[x] = average_pixels(fresh, l[x]);
                b[x] = l[x];
            }
            l[x] = fresh;
        }
    }
    h->valid = blend ? BLEND_TWO : BLEND_ONE;
    return blend;
}

// For another present of the frame stored last: blends the freshly composed picture with the frame
// before it and leaves the stored pixels as they are. Calling video_frame_blend_apply again would
// blend the frame with itself and lose the older one.
bool video_frame_blend_overlay(FrameBlendHistory* h, uint32_t* picture, int w, int hh, int pitch)
{
    if (!h || !picture || w < 1 || hh < 1 || pitch < w * 4) return false;
    bool resized;
    if (!blend_fit(h, w, hh, &resized)) return false;
    // With a single frame stored, the first present was shown unblended, so the repeat stays
    // unblended too.
    if (resized || h->valid != BLEND_TWO) return false;
    const uint32_t* before = h->pixels + (size_t)w * (size_t)hh;
    for (int y = 0; y < hh; y++) {
        uint32_t* row = (uint32_t*)((uint8_t*)picture + (size_t)y * (size_t)pitch);
        const uint32_t* b = before + (size_t)y * (size_t)w;
        for (int x = 0; x < w; x++) row[x] = average_pixels(row[x], b[x]);
    }
    return true;
}

// Brings the history in line with the config setting. Turning blending off keeps the buffer for
// later use; if the buffer cannot be had, the setting itself is cleared.
void video_set_frame_blend()
{
    if (g_config.frame_blend && !g_frame_blend) {
        g_frame_blend = video_frame_blend_create();
        if (!g_frame_blend) {
            std::fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
            g_config.frame_blend = 0;
        }
    }
    // Frames from before the change must not be mixed into the next picture.
    if (g_frame_blend) video_frame_blend_invalidate(g_frame_blend);
    s_blend_frame_id = 0;
    if (g_config.frame_blend) host_log("frame blending on ([Graphics] FrameBlend)");
}

// ---------------------------------------------------------------------------
// Overlays, PPM, present log.
// ---------------------------------------------------------------------------
void video_blit_overlays(uint32_t* dst, int pitch, int w, int h, int div)
{
    if (!dst || w < 1 || h < 1) return;
    // div is the number of canvas pixels to one picture pixel. With div 2 and a 256-wide picture,
    // the toast line limit below becomes (512 - 16) / 16 = 31 characters.
    if (div < 1) div = 1;
    const uint32_t* px;
    int cw, ch;
    // The canvas stands 4 canvas pixels in from the left and holds 16 a
    // character and 8 more: lines as long as keep it as far from the right
    // edge.
    osd_set_toast_line_chars((w * div - 16) / 16);
    // A canvas that would shrink to no width or height is skipped.
    if (osd_get_toast_canvas(&px, &cw, &ch) && px && cw / div > 0 && ch / div > 0)
        osd_blit_scaled_alpha(dst, pitch, w, h, px, cw, ch, 4 / div, 4 / div, cw / div, ch / div);
    if (osd_get_volume_canvas(&px, &cw, &ch) && px && cw / div > 0 && ch / div > 0) {
        int sw = cw / div, sh = ch / div;
        // Stands 4 / div pixels in from the right edge and halfway down the picture.
        osd_blit_scaled_alpha(dst, pitch, w, h, px, cw, ch, w - 4 / div - sw, (h - sh) / 2, sw, sh);
    }
    osd_ack_toast_expired();
}

// Scales each colour channel by 96/255, so 255 becomes 96 and 128 becomes 48, and forces alpha to
// opaque. A null last picture gives plain black behind the label.
void video_compose_paused(uint32_t* out, int w, int h, const uint32_t* last)
{
    if (!out || w < 1 || h < 1) return;
    for (size_t i = 0; i < (size_t)w * h; i++) {
        uint32_t p = last ? last[i] : 0;
        uint32_t r = ((p >> 16) & 0xFF) * 96 / 255, g = ((p >> 8) & 0xFF) * 96 / 255, b = (p & 0xFF) * 96 / 255;
        out[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    // "Paused" in the middle, on a box of its own so that it reads over any
    // picture (the 2x font: 16 pixels a character, positions in 2-pixel units).
    OsdCanvas c = {out, w, h};
    const char* label = "Paused";
    // Both positions are made even because the text call takes them halved. At 256 x 224 the label
    // is 96 wide and starts at (80, 104), which puts its box at (72, 98), 112 x 28.
    int tw = 16 * (int)std::strlen(label), x0 = (w - tw) / 2 & ~1, y0 = (h - 16) / 2 & ~1;
    osd_fill_rect(c, x0 - 8, y0 - 6, tw + 16, 28, 0xFF202020u);
    osd_draw_text_2x(c, x0 / 2, y0 / 2, label, 0xFFFFFFFFu);
}

// Dims a copy and leaves g_last_frame untouched, so presenting the pause screen again and again
// does not darken it further.
void video_present_paused()
{
    // Static because a full-size picture is too large to put on the stack.
    static uint32_t s_scratch[VIDEO_MAX_WIDTH * VIDEO_MAX_HEIGHT];
    int w = g_last_frame_width, h = g_last_frame_height;
    const uint32_t* last = g_last_frame;
    // With no usable kept frame, the pause screen is drawn on black at the current picture size.
    if (w < 1 || h < 1 || w > VIDEO_MAX_WIDTH || h > VIDEO_MAX_HEIGHT) {
        w = g_pic_width;
        h = g_pic_height;
        last = nullptr;
    }
    if (!g_output.begin_draw || w < 1 || h < 1 || w > VIDEO_MAX_WIDTH || h > VIDEO_MAX_HEIGHT) return;
    uint32_t* px = nullptr;
    int pitch = 0;
    g_output.begin_draw(w, h, &px, &pitch);
    // A back end may hand out no pixels; end_draw still runs, so each begin_draw is paired.
    if (px) {
        video_compose_paused(s_scratch, w, h, last);
        for (int y = 0; y < h; y++) std::memcpy((uint8_t*)px + (size_t)y * pitch, s_scratch + (size_t)y * w, (size_t)w * 4);
    }
    if (g_output.end_draw) g_output.end_draw();
}

// Leaves g_last_frame alone, so the picture from before can still be shown afterwards.
void video_present_black()
{
    const int w = g_pic_width, h = g_pic_height;
    if (!g_output.begin_draw || w < 1 || h < 1 || w > VIDEO_MAX_WIDTH || h > VIDEO_MAX_HEIGHT) return;
    uint32_t* px = nullptr;
    int pitch = 0;
    g_output.begin_draw(w, h, &px, &pitch);
    if (px)
        for (int y = 0; y < h; y++) {
            uint32_t* row = (uint32_t*)((uint8_t*)px + (size_t)y * pitch);
            for (int x = 0; x < w; x++) row[x] = 0xFF000000u;
        }
    if (g_output.end_draw) g_output.end_draw();
}

// Shows the kept picture with the current overlays. It skips blending, the present log and the
// dumps; a dimmed present goes to the pause screen, which draws no overlays.
void video_present_last(bool dimmed)
{
    if (dimmed) {
        video_present_paused();
        return;
    }
    const int w = g_last_frame_width, h = g_last_frame_height;
    if (w < 1 || h < 1 || w > VIDEO_MAX_WIDTH || h > VIDEO_MAX_HEIGHT) {
        // No frame has been kept yet, so a full present is made, which also fills g_last_frame.
        video_present_frame(1.0);
        return;
    }
    if (!g_output.begin_draw) return;
    uint32_t* px = nullptr;
    int pitch = 0;
    g_output.begin_draw(w, h, &px, &pitch);
    if (px) {
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t*)px + (size_t)y * pitch, g_last_frame + (size_t)y * w, (size_t)w * 4);
        // Drawn on the surface and not on g_last_frame, or toasts would pile up in the kept copy.
        video_blit_overlays(px, pitch, w, h, 2);
    }
    if (g_output.end_draw) g_output.end_draw();
}

bool video_ppm_write(FILE* f, const uint32_t* pixels, int pitch, int w, int h)
{
    if (!f || !pixels || w < 1 || h < 1) return false;
    // The binary PPM header: size, then 255 as the highest channel value, then raw RGB triples.
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
    uint8_t rowbuf[VIDEO_MAX_WIDTH * 3];
    for (int y = 0; y < h && ok; y++) {
        const uint32_t* row = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitch);
        int done = 0;
        while (done < w) {
            // A row wider than rowbuf is written in pieces, so any width is accepted.
            int n = w - done > VIDEO_MAX_WIDTH ? VIDEO_MAX_WIDTH : w - done;
            for (int x = 0; x < n; x++) {
                uint32_t p = row[done + x];
                // Pixels are 0xAARRGGBB; the file takes red, green, blue and no alpha.
                rowbuf[x * 3 + 0] = (uint8_t)(p >> 16);
                rowbuf[x * 3 + 1] = (uint8_t)(p >> 8);
                rowbuf[x * 3 + 2] = (uint8_t)p;
            }
            if (std::fwrite(rowbuf, 3, (size_t)n, f) != (size_t)n) ok = false;
            done += n;
        }
    }
    return ok;
}

void video_write_ppm(const char* path, const uint32_t* pixels, int pitch, int w, int h, uint32_t frame, bool log)
{
    if (!path || !pixels || w < 1 || h < 1) return;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        host_log("screenshot: cannot open %s", path);
        return;
    }
    bool ok = video_ppm_write(f, pixels, pitch, w, h);
    // Buffered data may reach the disk only at the close, so a failure here counts as a failed
    // write as well.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) host_log("screenshot: could not write %s", path);
    else if (log) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, w, h, frame);
}

// The environment of the present path, read at the first present.
struct PresentEnv {
    bool read;
    // Kept as the pointer desktop_getenv returned, whereas the two paths below are copied and cut
    // to 511 characters.
    const char* screenshot;       // one-shot PPM path
    long screenshot_frame;        // default 1
    char screenshot_dir[512];
    char present_log_path[512];
    // First and last frame, both included, for the log and the numbered dumps. The one-shot
    // screenshot ignores this range.
    long from, to;
    bool screenshot_taken;
    FILE* log;
    // Counts the presents that were logged or dumped, not all presents.
    uint32_t present_index;
};
static PresentEnv s_env;

// Base 0 accepts 0x10 as 16 and 010 as 8. Text that is no number gives 0, not the fallback, which
// serves only absent or empty values.
static long env_long(const char* name, long fallback)
{
    const char* v = desktop_getenv(name);
    if (!v || !v[0]) return fallback;
    return std::strtol(v, nullptr, 0);
}

static void present_env_read()
{
    if (s_env.read) return;
    s_env.read = true;
    s_env.screenshot = desktop_getenv("SCREENSHOT");
    if (s_env.screenshot && !s_env.screenshot[0]) s_env.screenshot = nullptr;
    s_env.screenshot_frame = env_long("SCREENSHOT_FRAME", 1);
    const char* d = desktop_getenv("SCREENSHOT_DIR");
    std::snprintf(s_env.screenshot_dir, sizeof s_env.screenshot_dir, "%s", d ? d : "");
    const char* l = desktop_getenv("PRESENT_LOG");
    std::snprintf(s_env.present_log_path, sizeof s_env.present_log_path, "%s", l ? l : "");
    s_env.from = env_long("SCREENSHOT_FROM", 0);
    s_env.to = env_long("SCREENSHOT_TO", 2147483647L);
}

// Closes the log and clears the read flag, so the next present reads the environment afresh. A log
// reopened at the same path starts over, since it is opened for writing from the beginning.
void video_reset_present_state()
{
    if (s_env.log) std::fclose(s_env.log);
    s_env = PresentEnv{};
    s_blend_frame_id = 0;
}

// Called after the overlays are drawn, so the checksum, the brightness and the dump all include
// them.
static void present_log_and_dumps(const uint32_t* target, int pitch, int w, int h, double alpha)
{
    bool have_dir = s_env.screenshot_dir[0] != '\0';
    if (!have_dir && !s_env.present_log_path[0]) return;
    if ((long)g_frame_counter < s_env.from || (long)g_frame_counter > s_env.to) return;
    if (!s_env.log) {
        char path[600];
        if (s_env.present_log_path[0]) std::snprintf(path, sizeof path, "%s", s_env.present_log_path);
        else std::snprintf(path, sizeof path, "%s/presents.csv", s_env.screenshot_dir);
        // If the file cannot be opened, the next present in range tries again.
        s_env.log = std::fopen(path, "w");
        if (s_env.log) std::fputs("present,frame,alpha,crc32,luma\n", s_env.log);
    }
    if (s_env.log) {
        uint32_t crc = 0;
        double luma = 0;
        for (int y = 0; y < h; y++) {
            const uint32_t* row = (const uint32_t*)((const uint8_t*)target + (size_t)y * (size_t)pitch);
            // Only the w * 4 picture bytes of each row are taken, so the same picture gives the
            // same checksum whatever the pitch.
            crc = crc32_update(crc, row, (uint64_t)w * 4);
            uint64_t sum = 0;
            for (int x = 0; x < w; x++) sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
            luma += (double)sum;
        }
        // The plain mean of the three channels, without weights: white gives 255 and pure red
        // gives 85.
        luma /= (double)w * 3.0 * (double)h;
        std::fprintf(s_env.log, "%u,%u,%.4f,%08x,%.3f\n", s_env.present_index, g_frame_counter, alpha, crc, luma);
        // Flushed on every line so that the log is complete up to the last present if the program
        // ends abruptly.
        std::fflush(s_env.log);
    }
    if (have_dir) {
        char path[600];
        std::snprintf(path, sizeof path, "%s/present_%06u.ppm", s_env.screenshot_dir, s_env.present_index);
        video_write_ppm(path, target, pitch, w, h, g_frame_counter, false);
    }
    // Moved on only after both outputs, so a log line and its PPM file carry the same number.
    s_env.present_index++;
}

// Returns 0 when there is no hook or the hook declines, which tells video_present_frame to make
// the default copy.
static int32_t title_compose(uint32_t* dst, int pitch, int w, int h, double alpha)
{
    if (!g_title || !g_title->compose) return 0;
    // The hook takes the blend weight as a whole number of 1/256ths.
    return g_title->compose(dst, pitch, g_framebuffer, w, h, (int32_t)std::lround(alpha * 256.0));
}

// The full path for one present; alpha is the blend weight handed to the title's compose hook. The
// order of the steps matters: blending must see the bare composition, the kept copy must come
// before the overlays, and the dumps after them.
void video_present_frame(double alpha)
{
    bool profiling = host_profile_active();
    double t0 = profiling ? desktop_seconds() : 0;
    present_env_read();
    // Must come before begin_draw, which is given the size set here.
    video_update_output_size();
    int w = g_pic_width, h = g_pic_height;
    uint32_t* surface = nullptr;
    int surface_pitch = 0;
    if (g_output.begin_draw) g_output.begin_draw(w, h, &surface, &surface_pitch);
    double t1 = profiling ? desktop_seconds() : 0;
    if (profiling) host_profile_add(PROFILE_SURFACE_ACQUIRE, t1 - t0);
    // Without a surface nothing is composed and s_blend_frame_id stays put, so this frame can
    // still enter the history at a later present.
    if (!surface) {
        if (g_output.end_draw) g_output.end_draw();
        return;
    }
    int64_t bytes = (int64_t)w * h * 4;
    bool staged, blend = false;
    // Blending reads the picture back, so it is always staged, under a size limit of its own.
    if (g_config.frame_blend && g_frame_blend && bytes <= VIDEO_BLEND_MAX_BYTES) {
        staged = true;
        blend = true;
    } else {
        // Without blending, a picture too large for staging is composed straight into the surface.
        staged = bytes <= VIDEO_STAGING_BYTES;
    }
    uint32_t* target = staged ? s_staging : surface;
    int pitch = staged ? w * 4 : surface_pitch;

    if (!title_compose(target, pitch, w, h, alpha))
        framedump_frame_bmp((uint8_t*)target, pitch, g_framebuffer, w, h);
    if (blend) {
        // If frame 7 is presented twice, the first present stores and blends it, and the second
        // only blends it with frame 6 again.
        if (s_blend_frame_id != g_frame_counter) {
            video_frame_blend_apply(g_frame_blend, target, w, h, pitch);
            s_blend_frame_id = g_frame_counter;
        } else {
            video_frame_blend_overlay(g_frame_blend, target, w, h, pitch);
        }
    }
    // A picture too large for g_last_frame is not kept; the earlier copy and its size then stay in
    // place.
    if (w >= 1 && h >= 1 && bytes <= VIDEO_STAGING_BYTES) {
        for (int y = 0; y < h; y++)
            std::memcpy(g_last_frame + (size_t)y * (size_t)w, (const uint8_t*)target + (size_t)y * (size_t)pitch,
                        (size_t)w * 4);
        g_last_frame_width = w;
        g_last_frame_height = h;
    }
    video_blit_overlays(target, pitch, w, h, 2);
    // The counter already includes this frame, so dumps are numbered from 0: counter 1 gives dump
    // 0. Counter 0 stays 0 instead of wrapping round.
    uint32_t d = g_frame_counter ? g_frame_counter - 1 : 0;
    framedump_write_frame_bmp(d, (const uint8_t*)target, pitch, w, h);
    framedump_write_video(d, g_ppu);
    // At or past the wanted frame, since not every frame need be presented; the flag keeps it to
    // one picture.
    if (s_env.screenshot && !s_env.screenshot_taken && (long)g_frame_counter >= s_env.screenshot_frame) {
        video_write_ppm(s_env.screenshot, target, pitch, w, h, g_frame_counter, true);
        s_env.screenshot_taken = true;
    }
    present_log_and_dumps(target, pitch, w, h, alpha);
    if (staged) {
        // Copied row by row because the surface pitch may be larger than w * 4.
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t*)surface + (size_t)y * (size_t)surface_pitch,
                        (const uint8_t*)target + (size_t)y * (size_t)pitch, (size_t)w * 4);
    }
    // Compose time ends here, with dumps and the surface copy included; end_draw is timed apart as
    // upload and present.
    double t2 = profiling ? desktop_seconds() : 0;
    if (profiling) host_profile_add(PROFILE_COMPOSE, t2 - t1);
    if (g_output.end_draw) g_output.end_draw();
    if (profiling) {
        host_profile_add(PROFILE_UPLOAD_PRESENT, desktop_seconds() - t2);
        host_profile_record_frame();
    }
}

// Composes the current frame at full weight into the caller's packed buffer. capacity counts
// pixels, not bytes. On failure *w and *h are left unwritten, and either pointer may be null.
bool video_render_hook(uint32_t* dst, uint64_t capacity, int* w, int* h)
{
    if (!g_title || !g_title->compose || !dst) return false;
    if (capacity < (uint64_t)g_pic_width * (uint64_t)g_pic_height) return false;
    if (!title_compose(dst, g_pic_width * 4, g_pic_width, g_pic_height, 1.0)) return false;
    if (w) *w = g_pic_width;
    if (h) *h = g_pic_height;
    return true;
}

// ---------------------------------------------------------------------------
// Screenshots.
// ---------------------------------------------------------------------------
static double s_last_screenshot_request = -1e9;

void video_request_screenshot()
{
    double now = desktop_seconds();
    // At most one request every half second. A refused request does not restart the wait, so
    // holding the key still gives a picture at each interval.
    if (now - s_last_screenshot_request < 0.5) return;
    s_last_screenshot_request = now;
    if (video_gl_active()) video_gl_request_screenshot();
    else if (sdl_backend_active()) sdl_backend_request_screenshot();
    else
        std::fprintf(stderr,
                     "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
}

// ---------------------------------------------------------------------------
// Aspect.
// ---------------------------------------------------------------------------
void video_aspect_rect(int w, int h, int out_w, int out_h, int aspect_row, bool ignore_aspect, TitleRect* out)
{
    // The whole output, at least 1 x 1, is the answer when the aspect is ignored or a size is
    // unusable.
    out->x = 0;
    out->y = 0;
    out->width = out_w < 1 ? 1 : out_w;
    out->height = out_h < 1 ? 1 : out_h;
    if (ignore_aspect || w < 1 || h < 1 || out_w < 1 || out_h < 1) return;
    // Pixel width to height for each aspect row: 7:6, 1:1 and 7:8. Unknown rows use the first.
    static const int k_num[3] = {7, 1, 7}, k_den[3] = {6, 1, 8};
    if (aspect_row < 0 || aspect_row >= 3) aspect_row = 0;
    double aspect_w = (double)w * k_num[aspect_row] / k_den[aspect_row];
    double sx = out_w / aspect_w, sy = (double)out_h / h;
    // The smaller scale fits both ways. For 256 x 224 in row 0 on 1920 x 1080 the picture counts
    // as 298.67 wide, the scales are 6.43 and 4.82, and the result is 1440 x 1080 at x 240.
    double scale = sx < sy ? sx : sy;
    int dw = (int)(scale * aspect_w + 0.5);
    int dh = (int)(scale * h + 0.5);
    int left_x = out_w - dw, left_y = out_h - dh;
    // A gap no larger than about one source pixel is closed by stretching, which avoids hairline
    // bars. With 256 columns on 1920 the limit is 8 output pixels.
    if (left_x > 0 && left_x <= (int)std::ceil((double)out_w / w)) dw = out_w;
    if (left_y > 0 && left_y <= (int)std::ceil((double)out_h / h)) dh = out_h;
    out->width = dw;
    out->height = dh;
    out->x = (out_w - dw) / 2;
    out->y = (out_h - dh) / 2;
}

// ---------------------------------------------------------------------------
// Window.
// ---------------------------------------------------------------------------
void video_base_window_size(int* w, int* h)
{
    *w = (g_title && g_title->window_width) ? g_title->window_width(g_pic_width) : (g_pic_width * 5 + 2) / 4;
    *h = (g_title && g_title->window_height) ? g_title->window_height() : 240;
    // Without hooks, a 256-wide picture gives (1280 + 2) / 4 = 320 by 240.
    if (*w < 1) *w = 1;
    if (*h < 1) *h = 1;
}

// May return 0 or less when not even 1x fits; the caller raises that to 1. For a 320 x 240 base in
// 1920 x 1040 with borders 31, 1, 1, 1, the width allows 5 and the height 1008 / 240 = 4, so the
// answer is 4.
int video_largest_scale(int base_w, int base_h, int usable_w, int usable_h, int top, int left, int bottom, int right)
{
    if (base_w < 1 || base_h < 1) return 1;
    // The window with its borders stays inside the usable area: a scale
    // that would cut the picture off is not offered.
    int sx = (usable_w - left - right) / base_w;
    int sy = (usable_h - top - bottom) / base_h;
    return sx < sy ? sx : sy;
}

// A delta of 0 fits the current scale again; with no centre given, the window is placed around the
// mouse.
void video_fit_window_to_display(int delta) { video_fit_window_around(delta, nullptr); }

void video_fit_window_around(int delta, const int* centre)
{
    if (!g_window) return;
    uint32_t flags = SDL_GetWindowFlags(g_window);
    if (flags & SDL_WINDOW_MINIMIZED) return;
    // A scale that cannot be taken says why on screen; a maximised window
    // (the launcher's, given a size the screen had no room for) goes back to
    // a normal one and takes it.
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) {
        osd_toast("No window scale in full screen", 3000);
        return;
    }
    // Restored before the resize, since a maximised window would not take the new size.
    if (flags & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(g_window);
    int bw, bh;
    video_base_window_size(&bw, &bh);
    int display = SDL_GetWindowDisplayIndex(g_window);
    SDL_Rect usable;
    bool have_bounds = display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0;
    // Assumed borders for when the real ones cannot be had, with 31 for the title bar.
    int top = 31, left = 1, bottom = 1, right = 1;
    int largest = 10;
    if (have_bounds) {
        if (SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) != 0) {
            // SDL zeroes the sizes when the call fails, so the assumed ones are put back.
            top = 31;
            left = bottom = right = 1;
        }
        largest = video_largest_scale(bw, bh, usable.w, usable.h, top, left, bottom, right);
    }
    const int asked = g_window_scale + delta;
    int scale = asked;
    if (scale > largest) scale = largest;
    // The lower limit is applied last, so a display too small for 1x still gets 1x.
    if (scale < 1) scale = 1;
    char note[64];
    if (asked > scale) {
        std::snprintf(note, sizeof note, "Window scale %dx too big: %dx", asked, scale);
        osd_toast(note, 3000);
    } else if (asked < scale) {
        osd_toast("Window scale 1x is the smallest", 3000);
    }
    g_window_scale = scale;
    int ww = bw * scale, wh = bh * scale;
    SDL_SetWindowSize(g_window, ww, wh);
    if (have_bounds) {
        int mx = 0, my = 0;
        if (centre) {
            mx = centre[0];
            my = centre[1];
        } else {
            SDL_GetGlobalMouseState(&mx, &my);
        }
        int x = mx - ww / 2, y = my - wh / 2;
        // The position is that of the area inside the borders, so the left and top borders are
        // added to the smallest values allowed.
        int max_x = usable.x + usable.w - ww - left - right, min_x = usable.x + left;
        int max_y = usable.y + usable.h - wh - top - bottom, min_y = usable.y + top;
        if (x > max_x) x = max_x;
        // The minimum is checked after the maximum, so a window too large for the screen keeps its
        // left edge in view; the same order below keeps the title bar reachable.
        if (x < min_x) x = min_x;
        if (y > max_y) y = max_y;
        if (y < min_y) y = min_y;
        SDL_SetWindowPosition(g_window, x, y);
    } else {
        SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Takes plain values, so it needs no window. Ctrl makes the whole window draggable and wins over
// the resize edges. In a 640 x 480 window the point (630, 5) is in the top 20 rows and past column
// 620, so it resizes from the top right.
int video_hit_test_point(int w, int h, int x, int y, bool fullscreen, bool ctrl_held)
{
    if (fullscreen) return SDL_HITTEST_NORMAL;
    if (ctrl_held) return SDL_HITTEST_DRAGGABLE;
    const int b = 20;
    if (y < b) return x < b ? SDL_HITTEST_RESIZE_TOPLEFT : x >= w - b ? SDL_HITTEST_RESIZE_TOPRIGHT : SDL_HITTEST_RESIZE_TOP;
    if (y >= h - b)
        return x < b ? SDL_HITTEST_RESIZE_BOTTOMLEFT
                     : x >= w - b ? SDL_HITTEST_RESIZE_BOTTOMRIGHT : SDL_HITTEST_RESIZE_BOTTOM;
    if (x < b) return SDL_HITTEST_RESIZE_LEFT;
    if (x >= w - b) return SDL_HITTEST_RESIZE_RIGHT;
    return SDL_HITTEST_NORMAL;
}

// Has the form of SDL's hit-test callback and only gathers the live state for
// video_hit_test_point.
int video_window_hit_test(SDL_Window* window, const SDL_Point* point, void*)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    return video_hit_test_point(w, h, point->x, point->y, sdl_window_is_fullscreen(window), ctrl);
}

// ---------------------------------------------------------------------------
// Renderers and rates.
// ---------------------------------------------------------------------------
struct RendererEntry {
    // The value stored in the config, and for SDL drivers also the driver name given to SDL.
    char id[32];
    char name[32];
};
static RendererEntry s_renderers[VIDEO_RENDERER_MAX];
// Points at the name fields in s_renderers, with one slot more for the closing null.
static const char* s_renderer_names[VIDEO_RENDERER_MAX + 1];
// Also marks the list as built: renderer_list_build does nothing once it is above 0.
static int s_renderer_count;

static void renderer_add(const char* id, const char* name)
{
    if (s_renderer_count >= VIDEO_RENDERER_MAX) return;
    RendererEntry& e = s_renderers[s_renderer_count];
    std::snprintf(e.id, sizeof e.id, "%s", id);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    s_renderer_names[s_renderer_count] = e.name;
    s_renderer_count++;
}

static void renderer_list_build()
{
    if (s_renderer_count) return;
    // Must stay at index 0, which the request and the choice below both fall back to.
    renderer_add("auto", "Auto");
    renderer_add("opengl", "OpenGL");
    static const struct {
        const char* id;
        const char* name;
    } k_names[] = {
        {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
        {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
        {"software", "Software"},
    };
    int n = SDL_GetNumRenderDrivers();
    for (int i = 0; i < n && s_renderer_count < VIDEO_RENDERER_MAX; i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || !info.name[0]) continue;
        // SDL's own OpenGL drivers are left out, because the opengl entry above already stands for
        // the separate OpenGL output method.
        if (!std::strcmp(info.name, "opengl") || !std::strcmp(info.name, "opengles2") ||
            !std::strcmp(info.name, "opengles"))
            continue;
        // A driver missing from the table is listed under its SDL name.
        const char* name = info.name;
        for (const auto& k : k_names)
            if (!std::strcmp(k.id, info.name)) name = k.name;
        renderer_add(info.name, name);
    }
    s_renderer_names[s_renderer_count] = nullptr;
}

int video_renderer_count()
{
    renderer_list_build();
    return s_renderer_count;
}

const char* video_renderer_id(int index)
{
    renderer_list_build();
    if (index < 0 || index >= s_renderer_count) return nullptr;
    return s_renderers[index].id;
}

const char* const* video_renderer_names()
{
    renderer_list_build();
    return s_renderer_names;
}

// Finds the list index for the config. A named renderer wins over output_method, and one that is
// not listed falls back to Auto with a message.
int video_renderer_request()
{
    renderer_list_build();
    const char* req = g_config.renderer[0]                                   ? g_config.renderer
                      : g_config.output_method == OUTPUT_METHOD_OPENGL       ? "opengl"
                      : g_config.output_method == OUTPUT_METHOD_SDL_SOFTWARE ? "software"
                                                                             : "auto";
    for (int i = 0; i < s_renderer_count; i++)
        if (!std::strcmp(s_renderers[i].id, req)) return i;
    if (std::strcmp(req, "auto") != 0)
        std::fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", req);
    return 0;
}

// Writes renderer and output_method together so that they agree; an index out of range selects
// Auto.
void video_apply_renderer_choice(int index)
{
    renderer_list_build();
    if (index < 0 || index >= s_renderer_count) index = 0;
    const char* id = s_renderers[index].id;
    std::snprintf(g_config.renderer, sizeof g_config.renderer, "%.31s", id);
    if (!std::strcmp(id, "opengl")) g_config.output_method = OUTPUT_METHOD_OPENGL;
    else if (!std::strcmp(id, "software")) g_config.output_method = OUTPUT_METHOD_SDL_SOFTWARE;
    else {
        g_config.output_method = OUTPUT_METHOD_SDL;
        if (std::strcmp(id, "auto") != 0) {
            // SDL reads this hint when it creates a renderer, so the choice has to be applied
            // before that.
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
            host_log("renderer request: %s ([Graphics] Renderer)", id);
        }
    }
}

int video_vsync_mode()
{
    // A title that sets its own presentation rate does its own pacing, and waiting for the display
    // as well would hold it back.
    if (g_title && g_title->presentation_rate && g_title->presentation_rate(0) > 0) return 0;
    if (g_config.disable_frame_delay) return 0;
    switch (g_config.vsync) {
    case 0: return 0;
    // In SDL's swap intervals, -1 is adaptive sync: a late frame is shown at once instead of
    // waiting for the next refresh.
    case 2: return -1;
    default: return 1;
    }
}

// Returns 0 when the title sets no rate, including when its hook answers with 0 or less.
double video_presentation_rate(double display_hz)
{
    if (!g_title || !g_title->presentation_rate) return 0;
    double r = g_title->presentation_rate(display_hz);
    return r > 0 ? r : 0;
}

double video_display_refresh_rate()
{
    if (!g_window) return 60;
    int display = SDL_GetWindowDisplayIndex(g_window);
    SDL_DisplayMode mode;
    // SDL reports a refresh rate of 0 when it is unknown, so that case takes the default of 60
    // too.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 60;
    return mode.refresh_rate;
}
