// The frame runner: what the host calls once per main-loop iteration.
//
// Owns: the order of a guest frame (input filter, pads, frame entry under
// the recovery point, frame hook, traces, frame counter, coverage tick, the
// frame-boundary APU sync and the mods' frame hooks, post-frame), the
// frame traces, the FPS line, the render pass, and the runner's share of
// console reset. The interpreter-driven frame entry is in
// interp_bridge_frame.cpp. A frame without diagnostics costs a few flag
// tests beyond the work it calls; traces compare against shadow copies so
// they write only what changed.
#include "runtime/frame_runner.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/apu/apu.h"
#include "runtime/apu/dsp.h"
#include "runtime/bus.h"
#include "runtime/call_stack.h"
#include "runtime/coverage.h"
#include "runtime/cpu65816.h"
#include "runtime/dma.h"
#include "runtime/game_info.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"
#include "runtime/multitap.h"
#include "runtime/ppu/ppu.h"

void (*g_snes_mod_frame_hooks)();

static bool s_hidden_frame; // run-ahead's hidden frame
static bool s_in_frame;

void snes_set_hidden_frame(bool hidden) { s_hidden_frame = hidden; }
bool snes_get_hidden_frame() { return s_hidden_frame; }
bool snes_runner_in_frame() { return s_in_frame; }

void snes_runner_console_reset(uint64_t cpu_clock)
{
    (void)cpu_clock; // the APU's frame bookkeeping restarts in apu_catchup_reset
    s_in_frame = false;
    // An interpreter-driven program starts again at its reset vector: the
    // next frame reloads the vector and the CPU's reset registers, and the
    // bridge forgets where it stopped.
    interp_reset_pc();
    interp_bridge_reset();
}

// ---- Traces -------------------------------------------------------------------

struct ByteTrace {
    const char* env;
    int state;          // -1 undecided, 0 off, 1 on
    FILE* file;
    bool primed;
    uint32_t frames;    // traced frames, counted from 1
};

static ByteTrace s_wram_trace = {"KORVANE_WRAM_TRACE_FILE", -1, nullptr, false, 0};
static ByteTrace s_apuram_trace = {"KORVANE_APURAM_TRACE_FILE", -1, nullptr, false, 0};
static ByteTrace s_dspreg_trace = {"KORVANE_DSPREG_TRACE_FILE", -1, nullptr, false, 0};
static uint8_t s_wram_shadow[8192];
static uint8_t s_apuram_shadow[65536];
static uint8_t s_dspreg_shadow[128];

static int s_dspout_state = -1;
static FILE* s_dspout_file;
static bool s_dspout_primed;
static uint32_t s_dspout_last;

static bool trace_ready(ByteTrace& t)
{
    if (t.state < 0) {
        const char* path = std::getenv(t.env);
        t.state = path && path[0] ? 1 : 0;
    }
    if (t.state == 1 && !t.file) {
        t.file = std::fopen(std::getenv(t.env), "a");
        if (!t.file) t.state = 0;
    }
    return t.state == 1;
}

static void trace_bytes(ByteTrace& t, const uint8_t* live, uint8_t* shadow, uint32_t n)
{
    t.frames++;
    if (!t.primed) {
        for (uint32_t i = 0; i < n; i++)
            std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t.frames, i,
                         live[i]);
        std::memcpy(shadow, live, n);
        t.primed = true;
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        if (live[i] == shadow[i]) continue;
        std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t.frames, i,
                     shadow[i], live[i]);
        shadow[i] = live[i];
    }
    if (t.frames % 30 == 0) std::fflush(t.file);
}

static void run_traces()
{
    if (trace_ready(s_wram_trace)) trace_bytes(s_wram_trace, g_ram, s_wram_shadow, sizeof s_wram_shadow);
    ApuState* apu = g_snes ? g_snes->apu : nullptr;
    if (apu && trace_ready(s_apuram_trace)) trace_bytes(s_apuram_trace, apu->ram, s_apuram_shadow, 65536);
    if (apu && apu->dsp && trace_ready(s_dspreg_trace))
        trace_bytes(s_dspreg_trace, apu->dsp->regs, s_dspreg_shadow, sizeof s_dspreg_shadow);

    if (s_dspout_state < 0) {
        const char* p = std::getenv("KORVANE_DSPOUT");
        s_dspout_state = p && p[0] ? 1 : 0;
    }
    if (s_dspout_state == 1 && apu && apu->dsp) {
        if (!s_dspout_file) {
            s_dspout_file = std::fopen(std::getenv("KORVANE_DSPOUT"), "wb");
            if (!s_dspout_file) {
                s_dspout_state = 0;
                return;
            }
        }
        DspState* dsp = apu->dsp;
        if (!s_dspout_primed) {
            s_dspout_primed = true;
            s_dspout_last = dsp->ring_write;
            return;
        }
        uint32_t n = dsp->ring_write - s_dspout_last;
        if (n > DSP_RING_FRAMES) n = DSP_RING_FRAMES;
        for (uint32_t i = 0; i < n; i++) {
            const DspFrame& f = dsp->ring[(s_dspout_last + i) & (DSP_RING_FRAMES - 1)];
            uint8_t b[4] = {(uint8_t)f.left, (uint8_t)((uint16_t)f.left >> 8), (uint8_t)f.right,
                            (uint8_t)((uint16_t)f.right >> 8)};
            std::fwrite(b, 1, 4, s_dspout_file);
        }
        s_dspout_last = dsp->ring_write;
    }
}

// ---- FPS and timing ------------------------------------------------------------

static int s_fps_state = -1;
static time_t s_fps_second;
static bool s_fps_started;
static int s_fps_count;
static int s_phase_state = -1;
static uint64_t s_apu_sync_ns, s_apu_sync_count;

static void fps_tick()
{
    if (s_fps_state < 0) s_fps_state = std::getenv("KORVANE_FPS") ? 1 : 0;
    if (!s_fps_state) return;
    s_fps_count++;
    time_t now = std::time(nullptr);
    if (!s_fps_started) {
        s_fps_started = true;
    } else if (now != s_fps_second) {
        std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_fps_count, (int)g_guest_frame_counter);
        s_fps_count = 0;
    }
    s_fps_second = now;
}

// ---- The frame -------------------------------------------------------------------

void snes_run_frame(uint32_t input)
{
    GameInfo* gi = g_game_info;
    // 1
    if (gi && gi->input_filter && !gi->input_filter(&input)) return;
    // 2: opposite directions cancel
    for (int seat = 0; seat < 2; seat++) {
        uint32_t up_down = 0x30u << (12 * seat), left_right = 0xC0u << (12 * seat);
        if ((input & up_down) == up_down) input &= ~up_down;
        if ((input & left_right) == left_right) input &= ~left_right;
    }
    // 3
    snes_multitap_apply_env();
    // 4
    uint16_t pad1 = (uint16_t)(input & 0xFFF), pad2 = (uint16_t)((input >> 12) & 0xFFF);
    if (g_snes) {
        g_snes->pad1 = pad1;
        g_snes->pad2 = pad2;
    }
    snes_multitap_set_pad(0, pad1);
    snes_multitap_set_pad(1, pad2);
    // 5
    apu_frame_begin(g_cpu.master_clock);
    s_in_frame = true;
    ozmar_stack_reset();
    // 6: the game module may leave the frame entry by a jump to the
    //    recovery point; the frame goes on as if the entry had returned.
    if (setjmp(g_frame_jmpbuf) == 0) {
        if (gi && gi->frame_entry) gi->frame_entry();
    }
    // 7
    if (g_frame_hook) g_frame_hook(g_guest_frame_counter, g_ram);
    // 8
    run_traces();
    // 9
    g_guest_frame_counter++;
    tier2_frame_tick();
    // 10
    if (!s_hidden_frame) {
        if (s_phase_state < 0) s_phase_state = std::getenv("KORVANE_PHASE_MS") ? 1 : 0;
        uint64_t t0 = s_phase_state ? interp_perf_clock_ns() : 0;
        apu_frame_boundary_sync();
        if (s_phase_state) {
            s_apu_sync_ns += interp_perf_clock_ns() - t0;
            s_apu_sync_count++;
        }
        // wire: the host sets g_snes_mod_frame_hooks to mod_run_frame_hooks
        // (the mods library is not part of the core libraries).
        if (g_snes_mod_frame_hooks) g_snes_mod_frame_hooks();
    }
    // 11
    fps_tick();
    // 12
    if (gi && gi->post_frame) gi->post_frame();
}

// ---- Render pass ----------------------------------------------------------------

void snes_render_frame()
{
    SnesMachine* m = g_snes;
    if (!m || !g_ppu || !g_dma) return;
    // HDMA that ran from the machine's clock during the frame left its
    // writes in the log, each at its point of its line; deferred HDMA runs
    // here, line by line, from the frame's start on the channels' own
    // records. The machine's clock walks the same records, and a frame may
    // end past the start of the next one, so the pass hands them back as it
    // found them.
    const bool hdma_here = m->hdma_deferred != 0;
    DmaChannel channels[8];
    std::memcpy(channels, g_dma->channel, sizeof channels);
    const uint8_t pending = g_dma->hdma_pending;
    ppu_replay_begin(g_ppu);
    if (hdma_here) {
        // The channels HDMA sets up at line 0 are those HDMAEN named then:
        // its value when the log opened and the writes of the vertical
        // blank, not the frame's last $420C write, whose channels would
        // write their tables into lines (and a palette upload in progress)
        // that the console drew without them.
        uint8_t hdmaen;
        if (int at_open = ppu_replay_frame_hdmaen(); at_open >= 0) {
            hdmaen = (uint8_t)at_open;
            ppu_replay_to_dot(g_ppu, 0, SNES_HDMA_INIT_HPOS);
            ppu_replay_take_hdmaen(&hdmaen);
            for (int n = 0; n < 8; n++) g_dma->channel[n].hdma_enabled = (uint8_t)((hdmaen >> n) & 1);
            g_dma->hdma_pending = 0;
        }
        snes_hdma_frame_start(g_dma);
        // Line 0's transfers are real ones, after the line's own writes: the
        // channels advance past them, so a table entry that changes a
        // register at line L shows from row L + 1, as on the console.
        ppu_replay_to_dot(g_ppu, 0, SNES_HDMA_HPOS);
        if (ppu_replay_take_hdmaen(&hdmaen)) snes_dma_start(g_dma, hdmaen, true);
        snes_hdma_line(g_dma);
    }
    for (int n = 1; n <= 224; n++) {
        // The rest of the line before (after its HDMA point), then the
        // line; the writes made while it was drawn split it.
        ppu_replay_to_dot(g_ppu, n, 0);
        uint8_t hdmaen;
        if (hdma_here && ppu_replay_take_hdmaen(&hdmaen)) snes_dma_start(g_dma, hdmaen, true);
        ppu_render_scanline(g_ppu, n);
        if (!hdma_here) continue;
        // Its hblank up to the HDMA point, then HDMA.
        ppu_replay_to_dot(g_ppu, n, SNES_HDMA_HPOS);
        if (ppu_replay_take_hdmaen(&hdmaen)) snes_dma_start(g_dma, hdmaen, true);
        snes_hdma_line(g_dma);
    }
    ppu_replay_end(g_ppu);
    if (hdma_here) {
        std::memcpy(g_dma->channel, channels, sizeof channels);
        g_dma->hdma_pending = pending;
    }
}
