// Rewind: a ring of recent in-memory save states, one every few guest frames,
// each with a 128 x 112 picture of the screen at that moment, and the
// filmstrip overlay through which the player steps back and commits.
//
// The ring and every slot buffer are allocated once (slot buffers on their
// first capture, sized from the first measured state plus an eighth and
// 4 KB) and reused; a capture or a thumbnail update allocates nothing. The
// host hands over every presented frame, but a frame is scaled to a
// thumbnail only by the capture that takes it (frame_thumb.h).
// Snapshot j (0 = newest) lives in slot (head - j - 1) modulo depth.
// Main thread only; the save-state calls take the audio lock themselves.
#pragma once
#include <cstdint>

#include "runtime/state/frame_thumb.h"
#include "runtime/state/runahead.h"

enum : int32_t {
    REWIND_THUMB_WIDTH = FRAME_THUMB_WIDTH,
    REWIND_THUMB_HEIGHT = FRAME_THUMB_HEIGHT,
    REWIND_CANVAS_WIDTH = 512,
    REWIND_CANVAS_HEIGHT = 176,
    REWIND_DEFAULT_DEPTH = 60,
    REWIND_DEFAULT_INTERVAL = 6,
    REWIND_MIN_DEPTH = 4,
    REWIND_MAX_DEPTH = 240,
    REWIND_MAX_INTERVAL = 60,
};

struct RewindSlot {
    uint8_t* buffer;      // the snapshot image, allocated on first use
    uint64_t length;      // bytes of the image
    uint64_t capacity;    // size of buffer; 0 when its allocation failed
    uint32_t thumbnail[REWIND_THUMB_WIDTH * REWIND_THUMB_HEIGHT];  // XRGB, alpha 0xFF
    int32_t thumbnail_valid;
    int32_t slot_valid;   // the last capture into this slot succeeded
    // The runtime's transient values at the capture (clocks, latches, the
    // interpreter's place), which a state image does not carry: a commit
    // puts them back, so the machine runs on as it ran from that frame.
    RunaheadSideBlock side;
};

struct RewindRing {
    RewindSlot* slots;       // depth entries, allocated by rewind_init
    int32_t depth;           // number of slots
    int32_t interval;        // guest frames between snapshots
    int32_t head;            // slot the next capture writes
    int32_t count;           // snapshots held, at most depth
    int32_t frame_counter;   // frames since the last capture
    uint64_t snapshot_size;  // measured at the first capture; 0 = not yet
    FrameThumb pending;      // the latest presented frame, scaled when a capture takes it
    bool open;               // filmstrip shown; capture and thumbnails paused
    int32_t selection;       // 0 = newest, count - 1 = oldest
    bool enabled;
    bool init_done;          // rewind_init ran since the last reset
    int32_t host_enable;     // -1 (counts as enabled), 0 or 1
    int32_t host_depth;      // 0 = not set
    int32_t host_interval;   // 0 = not set
    uint32_t canvas[REWIND_CANVAS_WIDTH * REWIND_CANVAS_HEIGHT];
};
extern RewindRing g_rewind_ring;

// Host setter; depth and interval are kept only when above 0.
void rewind_configure(int enabled, int depth, int interval);
// Once after each reset: reads the settings and allocates the ring.
void rewind_init();
// Frees everything, drops the history and makes the next rewind_init run.
void rewind_reset();
// After every guest frame.
void rewind_capture();
// After every presented frame: the frame, rows of width pixels back to back.
// The pixels must stay as they are until the next call or capture (the
// capture scales them).
void rewind_set_thumbnail(const uint32_t* pixels, int width, int height);
// The thumbnail the next capture takes, scaled now if it was not yet; null
// when no frame was given since the last reset.
const uint32_t* rewind_pending_thumbnail();
// Opens the filmstrip: needs rewind enabled and at least two snapshots.
bool rewind_enter();
// Why rewind_enter would refuse now, in the words the player is shown
// ("Rewind is off", "Nothing to rewind yet"); null when it would open.
const char* rewind_refusal();
// Negative: one snapshot older; otherwise one newer. Ignored while closed.
void rewind_step(int direction);
// Closes the filmstrip and jumps to the selected snapshot.
void rewind_commit();
void rewind_cancel();
bool rewind_is_open();
// Overlay getter: while open 1 with the 512 x 176 canvas, else 0 with null
// and zeros.
int rewind_render(const uint32_t** pixels, int* width, int* height);
// Fills a rectangle of the filmstrip canvas, clipped to it.
void rewind_fill_rect(int x, int y, int width, int height, uint32_t colour);
// The "-%d.%dS" label of a selection (time back from now) into out.
void rewind_time_label(int interval, int selection, char* out, int out_size);
