// Rewind ring: capture cadence, slot buffers, thumbnails, stepping and the
// commit. The filmstrip picture is in rewind_filmstrip.cpp.
//
// What must stay true: a capture never moves head unless the slot it wrote
// holds a whole image; a refused commit leaves the ring as it was; nothing
// after rewind_init allocates except the one buffer per slot on its first
// capture. A snapshot is a state image plus the side block run-ahead keeps
// with its own: the image alone would pair the snapshot's machine with the
// clocks and frame count of the moment of the commit, and the rewound game
// would not run on as it ran the first time.
#include "runtime/state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio_lock.h"
#include "runtime/state/savestate.h"

RewindRing g_rewind_ring = [] {
    RewindRing r = {};
    r.depth = REWIND_DEFAULT_DEPTH;
    r.interval = REWIND_DEFAULT_INTERVAL;
    r.enabled = true;
    r.host_enable = -1;
    return r;
}();

static int env_int(const char* name, bool* present)
{
    const char* v = std::getenv(name);
    *present = v && v[0];
    return *present ? (int)std::strtol(v, nullptr, 10) : 0;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void rewind_configure(int enabled, int depth, int interval)
{
    RewindRing& r = g_rewind_ring;
    r.host_enable = enabled ? 1 : 0;
    if (depth > 0) r.host_depth = depth;
    if (interval > 0) r.host_interval = interval;
}

void rewind_init()
{
    RewindRing& r = g_rewind_ring;
    if (r.init_done) return;
    r.init_done = true;
    // 1
    const char* off = std::getenv("KORVANE_REWIND");
    if (r.host_enable == 0 || (off && off[0] == '0')) {
        r.enabled = false;
        return;
    }
    // 2-3
    bool present;
    int depth = env_int("KORVANE_REWIND_DEPTH", &present);
    if (present) depth = clamp_int(depth, REWIND_MIN_DEPTH, REWIND_MAX_DEPTH);
    else depth = r.host_depth >= 1 ? r.host_depth : REWIND_DEFAULT_DEPTH;
    int interval = env_int("KORVANE_REWIND_INTERVAL", &present);
    if (present) interval = clamp_int(interval, 1, REWIND_MAX_INTERVAL);
    else interval = r.host_interval >= 1 ? r.host_interval : REWIND_DEFAULT_INTERVAL;
    r.depth = depth;
    r.interval = interval;
    // 4
    r.slots = (RewindSlot*)std::calloc((size_t)depth, sizeof(RewindSlot));
    if (!r.slots) {
        std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", depth);
        r.enabled = false;
        return;
    }
    std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth, interval,
                 interval * (double)depth / 60.0);
}

void rewind_reset()
{
    RewindRing& r = g_rewind_ring;
    if (r.slots) {
        for (int i = 0; i < r.depth; i++) std::free(r.slots[i].buffer);
        std::free(r.slots);
    }
    r.slots = nullptr;
    r.head = 0;
    r.count = 0;
    r.frame_counter = 0;
    r.selection = 0;
    r.snapshot_size = 0;
    frame_thumb_clear(&r.pending);
    r.open = false;
    r.enabled = true;
    r.init_done = false;
}

// Snapshot j (0 = newest) or null.
static RewindSlot* snapshot(int j)
{
    RewindRing& r = g_rewind_ring;
    if (!r.slots || j < 0 || j >= r.count || r.depth <= 0) return nullptr;
    int i = ((r.head - j - 1) % r.depth + r.depth) % r.depth;
    return &r.slots[i];
}

void rewind_capture()
{
    RewindRing& r = g_rewind_ring;
    // 1
    if (!r.enabled || !r.slots || r.open) return;
    // 2
    if (++r.frame_counter < r.interval) return;
    r.frame_counter = 0;
    // 3: measured once; a null buffer asks the size without a scratch copy.
    if (r.snapshot_size == 0) {
        uint64_t size = savestate_save_mem(nullptr, 0);
        if (size == 0) return;
        r.snapshot_size = size;
        std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)size,
                     (double)r.depth * (double)size / 1048576.0);
    }
    // 4
    RewindSlot& s = r.slots[r.head];
    if (!s.buffer) {
        uint64_t cap = r.snapshot_size + r.snapshot_size / 8 + 4096;
        s.buffer = (uint8_t*)std::malloc((size_t)cap);
        if (!s.buffer) {
            s.capacity = 0;
            return;
        }
        s.capacity = cap;
    }
    // 5
    uint64_t n = savestate_save_mem(s.buffer, s.capacity);
    if (n == 0) {
        s.slot_valid = 0;
        s.length = 0;
        return;
    }
    // 6
    s.length = n;
    s.slot_valid = 1;
    audio_lock_enter();
    runahead_side_block_capture(&s.side);
    audio_lock_leave();
    const uint32_t* thumb = frame_thumb_pixels(&r.pending);
    s.thumbnail_valid = thumb ? 1 : 0;
    if (thumb) std::memcpy(s.thumbnail, thumb, sizeof s.thumbnail);
    // 7
    r.head = (r.head + 1) % r.depth;
    if (r.count < r.depth) r.count++;
}

void rewind_set_thumbnail(const uint32_t* pixels, int width, int height)
{
    RewindRing& r = g_rewind_ring;
    if (!r.enabled || !r.slots || r.open) return;
    frame_thumb_offer(&r.pending, pixels, width, height);
}

const uint32_t* rewind_pending_thumbnail() { return frame_thumb_pixels(&g_rewind_ring.pending); }

const char* rewind_refusal()
{
    const RewindRing& r = g_rewind_ring;
    if (!r.enabled || !r.slots) return "Rewind is off";
    if (r.count < 2) return "Nothing to rewind yet";
    return nullptr;
}

bool rewind_enter()
{
    RewindRing& r = g_rewind_ring;
    if (rewind_refusal()) return false;  // one rule for opening and for saying why not
    r.open = true;
    r.selection = 0;
    return true;
}

void rewind_step(int direction)
{
    RewindRing& r = g_rewind_ring;
    if (!r.open) return;
    int sel = r.selection + (direction < 0 ? 1 : -1);
    r.selection = clamp_int(sel, 0, r.count > 0 ? r.count - 1 : 0);
}

void rewind_commit()
{
    RewindRing& r = g_rewind_ring;
    // 1
    int j = r.selection;
    RewindSlot* s = snapshot(j);
    if (!r.open) return;
    r.open = false;
    // 2
    if (!s || !s->slot_valid || !s->buffer) return;
    // 3
    if (!savestate_load_mem(s->buffer, s->length)) {
        std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", j);
        return;
    }
    audio_lock_enter();
    runahead_side_block_restore(&s->side);
    audio_lock_leave();
    // 4
    r.count -= j;
    r.head = ((r.head - j) % r.depth + r.depth) % r.depth;
    r.selection = 0;
    r.frame_counter = 0;
}

void rewind_cancel()
{
    RewindRing& r = g_rewind_ring;
    r.open = false;
    r.selection = 0;
}

bool rewind_is_open() { return g_rewind_ring.open; }
