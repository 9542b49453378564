// Thumbnails of presented frames: the 128 x 112 picture that the rewind ring
// keeps with each snapshot and the save-state menu writes beside each slot,
// and the record through which the host hands every frame over for nothing.
//
// A frame handed to frame_thumb_offer is only remembered; it is scaled when
// a thumbnail is first asked for (a rewind capture, a slot save), and at
// most once, so the frames nobody takes a thumbnail of cost nothing. The
// offered pixels must therefore stay as they are until the next offer or
// until the thumbnail is taken; the host's framebuffer does, since nothing
// draws into it between a presented frame and the next one.
//
// Scaling is nearest neighbour: thumbnail pixel (x, y) is source pixel
// (x * width / 128, y * height / 112) in integer arithmetic, alpha forced to
// 0xFF. No allocation, no locking, no logging.
#pragma once
#include <cstdint>

enum : int32_t {
    FRAME_THUMB_WIDTH = 128,
    FRAME_THUMB_HEIGHT = 112,
    FRAME_THUMB_PIXELS = FRAME_THUMB_WIDTH * FRAME_THUMB_HEIGHT,
};

struct FrameThumb {
    const uint32_t* source;  // offered frame not yet scaled (rows width pixels apart); null when none
    int32_t width, height;   // of source
    bool valid;              // pixels hold the thumbnail of the last frame given
    uint32_t pixels[FRAME_THUMB_PIXELS];
};

// Scales a frame (rows width pixels apart) into out, FRAME_THUMB_PIXELS long.
void frame_thumb_scale(uint32_t* out, const uint32_t* pixels, int width, int height);
// Remembers a frame as the thumbnail's source; null pixels or a size below
// 1 are ignored (the previous thumbnail stays).
void frame_thumb_offer(FrameThumb* t, const uint32_t* pixels, int width, int height);
// Scales a frame into the record now (for pixels that will not stay).
void frame_thumb_take(FrameThumb* t, const uint32_t* pixels, int width, int height);
// The thumbnail, scaled from the offered frame on the first call after an
// offer; null when no frame was given since the last clear.
const uint32_t* frame_thumb_pixels(FrameThumb* t);
bool frame_thumb_present(const FrameThumb* t);
void frame_thumb_clear(FrameThumb* t);
