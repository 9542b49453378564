// Frame thumbnails (see the header). The scaler works out the 128 source
// columns once per picture instead of once per pixel: the thumbnail is the
// same, at a fraction of the divisions.
#include "runtime/state/frame_thumb.h"

#include <cstddef>

void frame_thumb_scale(uint32_t* out, const uint32_t* pixels, int width, int height)
{
    if (!out || !pixels || width <= 0 || height <= 0) return;
    int32_t column[FRAME_THUMB_WIDTH];
    for (int x = 0; x < FRAME_THUMB_WIDTH; x++) column[x] = (int32_t)((int64_t)x * width / FRAME_THUMB_WIDTH);
    for (int y = 0; y < FRAME_THUMB_HEIGHT; y++) {
        const uint32_t* row = pixels + (size_t)((int64_t)y * height / FRAME_THUMB_HEIGHT) * (size_t)width;
        uint32_t* dst = out + y * FRAME_THUMB_WIDTH;
        for (int x = 0; x < FRAME_THUMB_WIDTH; x++) dst[x] = row[column[x]] | 0xFF000000u;
    }
}

void frame_thumb_offer(FrameThumb* t, const uint32_t* pixels, int width, int height)
{
    if (!t || !pixels || width <= 0 || height <= 0) return;
    t->source = pixels;
    t->width = width;
    t->height = height;
}

void frame_thumb_take(FrameThumb* t, const uint32_t* pixels, int width, int height)
{
    if (!t || !pixels || width <= 0 || height <= 0) return;
    frame_thumb_scale(t->pixels, pixels, width, height);
    t->source = nullptr;
    t->valid = true;
}

const uint32_t* frame_thumb_pixels(FrameThumb* t)
{
    if (!t) return nullptr;
    if (t->source) frame_thumb_take(t, t->source, t->width, t->height);
    return t->valid ? t->pixels : nullptr;
}

bool frame_thumb_present(const FrameThumb* t) { return t && (t->source || t->valid); }

void frame_thumb_clear(FrameThumb* t)
{
    if (!t) return;
    t->source = nullptr;
    t->width = t->height = 0;
    t->valid = false;
}
