// SuperFX extensions driven by the game module's set-up: the widescreen
// capture (a snapshot of the GSU and its RAM at a chosen start), the replay
// that re-runs that frame's plotting program into wider buffers, and the
// replay peer that runs a copy of the program on its own RAM.
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/cart/gsu_internal.h"

// Runs copies of the GSU apart from the live one by copying the whole state, giving the copy its
// own RAM and stepping it until GO drops. A capture saves state and RAM when a start matches its
// trigger, and the widescreen replay later works on a temporary duplicate of that capture, so the
// capture itself stays reusable. The peer is likewise filled at its own trigger, then run
// separately and reported through a callback. The step guard ends either loop if the program does
// not stop.
enum { GSU_GUARD_STEPS = 20000000 };

static uint16_t ram_word(const GsuState* g, uint16_t a)
{
    // The address wraps within 16 bits, so a word at $FFFF takes its high byte from 0. Without RAM
    // the word reads as 0.
    const uint8_t* lo = gsu_ram_ptr(g, a);
    const uint8_t* hi = gsu_ram_ptr(g, (uint16_t)(a + 1));
    return (uint16_t)((lo ? *lo : 0) | (hi ? *hi : 0) << 8);
}

static void set_ram_word(GsuState* g, uint16_t a, uint16_t v)
{
    uint8_t* lo = gsu_ram_ptr(g, a);
    uint8_t* hi = gsu_ram_ptr(g, (uint16_t)(a + 1));
    if (lo) *lo = (uint8_t)v;
    if (hi) *hi = (uint8_t)(v >> 8);
}

void gsu_arm_peer(GsuState* g)
{
    GsuState* p = g->peer;
    if (!p || p == g || !p->peer_prepare || !p->peer_ram) return;
    if (g->reg.pbr != p->peer_trigger_pbr || g->reg.r[15] != p->peer_trigger_r15) return;
    // The whole-record copy below also overwrites the peer's RAM pointer, trigger and callbacks,
    // so they are saved here and put back after it.
    GsuState tail = *p;
    *p = *g;
    gsu_copy_peer_tail(p, &tail);
    if (g->ram && g->ram_size) std::memcpy(p->peer_ram, g->ram, g->ram_size);
    // The copy brought the main GSU's RAM pointer with it; without this line the peer would write
    // into the main GSU's RAM.
    p->ram = p->peer_ram;
    // The copied link points at the peer itself.
    p->peer = nullptr;
    p->ws_mode = 0;
    p->ws_captured = 0;
    p->ws_replay_pending = 0;
    p->ws_replay_active = 0;
    p->hook_count = 0;
    // Called last, so the callback sees RAM already copied and can adjust it before the run.
    p->peer_armed = p->peer_prepare(p->peer_ctx, g, p->peer_ram);
    p->peer_pending = 0;
}

void gsu_try_capture(GsuState* g)
{
    if (g->ws_extension == 0 || !g->ws_colour || !g->ws_state_copy || !g->ws_ram_copy) return;
    if (g->reg.pbr != g->ws_trigger_pbr || g->reg.r[15] != g->ws_trigger_r15) return;
    g->ws_left = ram_word(g, g->ws_left_address);
    g->ws_right = ram_word(g, g->ws_right_address);
    // Extension 64 and right bound 255 give 128 + 255 + 1 = 384 columns. A width above 800 would
    // not fit the buffers, so no capture is made.
    uint32_t width = 2u * g->ws_extension + g->ws_right + 1;
    if (width > GSU_WS_WIDTH_MAX || g->ws_right < g->ws_left) return;
    g->ws_width = (uint16_t)width;
    *g->ws_state_copy = *g;
    if (g->ram && g->ram_size) std::memcpy(g->ws_ram_copy, g->ram, g->ram_size);
    g->ws_captured = 1;
}

uint8_t gsu_widescreen_replay(GsuState* g)
{
    if (!g || g->ws_mode != 1 || !g->ws_state_copy || !g->ws_ram_copy || !g->ws_colour) return 0;
    uint32_t size = g->ram_size;
    uint8_t* ram = new (std::nothrow) uint8_t[size ? size : 1];
    if (!ram) return 0;
    GsuState* local = new (std::nothrow) GsuState(*g->ws_state_copy);
    if (!local) {
        delete[] ram;
        return 0;
    }
    if (size) std::memcpy(ram, g->ws_ram_copy, size);
    local->ram = size ? ram : nullptr;
    local->ram_size = size;
    gsu_refresh_masks(local);
    // The copy holds these fields as they were at the capture; the current ones are used instead.
    local->ws_colour = g->ws_colour;
    local->ws_coverage = g->ws_coverage;
    local->ws_width = g->ws_width;
    local->ws_rows = g->ws_rows < GSU_WS_ROWS_MAX ? g->ws_rows : (uint8_t)GSU_WS_ROWS_MAX;
    local->ws_extension = g->ws_extension;
    local->ws_left = g->ws_left;
    local->ws_right = g->ws_right;
    local->ws_mode = 0;
    local->ws_captured = 0;
    local->ws_replay_pending = 0;
    local->hook_count = 0;
    local->peer = nullptr;

    unsigned clears = g->ws_clear_count < 8 ? g->ws_clear_count : 8;
    for (unsigned i = 0; i < clears; i++) {
        uint32_t a = g->ws_clear_words[i];
        if (a + 1 < size) ram[a] = ram[a + 1] = 0;
    }
    // Pixels still cached at the capture must be in the private RAM before the pre-fill reads it,
    // older row first.
    gsu_flush_pixels(local, 1);
    gsu_flush_pixels(local, 0);

    // Pre-fill with what the game's own picture holds inside its bounds.
    uint16_t right = local->ws_right < 256 ? local->ws_right : 255;
    for (unsigned y = 0; y < local->ws_rows; y++)
        for (unsigned x = 0; x <= right; x++) {
            // The game's column 0 lands at the extension. With width 384 and extension 64, pixel
            // (10, 2) goes to 768 + 64 + 10 = 842.
            uint32_t i = (uint32_t)local->ws_width * y + local->ws_extension + x;
            if (i < GSU_WS_BUFFER_BYTES) g->ws_colour[i] = gsu_read_pixel(local, (uint8_t)x, (uint8_t)y, false);
        }
    set_ram_word(local, g->ws_left_address, (uint16_t)(g->ws_extension + g->ws_left));
    // With extension 64 and right bound 255 this stores 383, the last column of a 384-wide buffer.
    set_ram_word(local, g->ws_right_address, (uint16_t)(2 * g->ws_extension + g->ws_right));

    // The copy's flag is what sends its PLOT and RPIX to the wide buffers, so it must be set
    // before the first step.
    local->ws_replay_active = 1;
    g->ws_replay_active = 1;
    uint8_t result = 1;
    uint32_t steps = 0;
    while (local->reg.sfr & GSU_SFR_GO) {
        if (steps++ >= GSU_GUARD_STEPS) {
            std::fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
            result = 0;
            break;
        }
        gsu_step(local);
    }
    g->ws_replay_active = 0;
    delete local;
    delete[] ram;
    return result;
}

void gsu_run_peer(GsuState* g)
{
    GsuState* p = g ? g->peer : nullptr;
    if (!p) return;
    p->peer_pending = 0;
    uint32_t steps = 0;
    bool stopped = true;
    while (p->reg.sfr & GSU_SFR_GO) {
        if (steps++ >= GSU_GUARD_STEPS) {
            stopped = false;
            break;
        }
        gsu_step(p);
    }
    // The byte still in the write-back buffer belongs to this run's result.
    if (stopped) gsu_finish_ram(p);
    // The callback runs in either case; null tells it that the guard cut the run short.
    if (p->peer_done) p->peer_done(p->peer_ctx, stopped ? p : nullptr);
}
