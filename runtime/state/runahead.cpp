// Run-ahead driver, its snapshot (state image + title extension + side
// block) and the side block of transient runtime values.
//
// Side block, 18,608 bytes, zero-filled first (raw copies; the reader is
// this process):
//
//   offset  size    field
//   0       4       "QXRA"
//   4       4       u32 version 8
//   8       56      CpuContext g_cpu (the work-RAM pointer keeps its live value)
//   64      16,440  APU port-write queue snapshot (16,433 bytes used)
//   16,504  8       machine master clock
//   16,512  8       CPU accesses to the APU ports
//   16,520  8       that count at the last conversion into APU credit
//   16,528  8       master clock at that conversion
//   16,536  8       frame-start master clock (frame-count mapping)
//   16,544  8       main-loop cycle counter (this runtime keeps none: 0)
//   16,552  4       u32 guest frame counter
//   16,556  1       guest-clock APU sync on
//   16,557  3       interpreter-driven frame's resume PC (24 bits)
//   16,560  1,024   interpreter bridge block "QXBI" (584 bytes used)
//   17,584  1       MEMSEL
//   17,585  1       last $420C value
//   17,586  1       APU crediting suspended
//   17,587  1       frames still to end that a transfer held the CPU past
//   17,592  8       CPU clock at which the program's WAI began
//   17,600  8       reserved (0)
//   17,608  1       HDMA table loads pending
//   17,609  1       bit 0 waiting in WAI, bit 1 stopped by STP
//   17,616  920     PPU latch block
//   18,536  8       frame-start master clock (CPU-clock mapping)
//   18,544  8       APU target at the frame start
//   18,552  8       APU target at the frame end
//   18,560  8       APU advance of the last frame
//   18,568  40      PPU port latches (PpuPortLatches)
//
// The resume PC of the interpreter-driven frame lives in three bytes that
// the layout leaves as zero room: without it a rollback would restart the
// main program wherever the hidden frames left it. Its waiting state (WAI,
// STP and the clock of the WAI) fills more of that room: a title without
// the frame record would otherwise go on waiting in a WAI that the frames
// run since the block was taken reached, and skip the rest of its own frame.
//
// The PPU's port latches (the VRAM address and read-ahead word, the CGRAM,
// scroll and mode 7 write halves, the counter latches) close the block: the
// save chunk leaves them out, and a program whose upload goes on across a
// frame boundary would otherwise go on from wherever the hidden frames left
// the address.
#include "runtime/state/runahead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/dsp.h"
#include "runtime/audio_lock.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cpu_access.h"
#include "runtime/dma.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/savestate.h"

static_assert(sizeof(CpuContext) == 56, "the side block holds a 56-byte CpuContext");
static_assert(APU_QUEUE_SNAPSHOT_SIZE <= 16440, "the APU queue snapshot fits its room");
static_assert(INTERP_BRIDGE_BLOCK_SIZE <= 1024, "the bridge block fits its room");
static_assert(sizeof(PpuLatchBlock) == 920, "the PPU latch block fills its room");

namespace {

enum : uint32_t {
    SB_TAG = 0,
    SB_VERSION = 4,
    SB_CPU = 8,
    SB_APU_QUEUE = 64,
    SB_MASTER_CLOCK = 16504,
    SB_APU_PORT_COUNT = 16512,
    SB_APU_TOUCH_SEEN = 16520,
    SB_APU_CREDIT_CLOCK = 16528,
    SB_FRAME_START_CLOCK = 16536,
    SB_MAIN_CYCLES = 16544,
    SB_GUEST_FRAME = 16552,
    SB_GUEST_SYNC = 16556,
    SB_RESUME_PC = 16557,
    SB_BRIDGE = 16560,
    SB_MEMSEL = 17584,
    SB_HDMAEN = 17585,
    SB_CREDIT_SUSPENDED = 17586,
    SB_FRAMES_HELD = 17587,
    SB_WAIT_CLOCK = 17592,
    SB_HDMA_PENDING = 17608,
    SB_WAIT_FLAGS = 17609,
    SB_PPU_LATCH = 17616,
    SB_FRAME_START_CPU = 18536,
    SB_FRAME_START_TARGET = 18544,
    SB_APU_TARGET = 18552,
    SB_APU_ADVANCE = 18560,
    SB_PPU_PORTS = 18568,
};
static_assert(SB_PPU_PORTS + sizeof(PpuPortLatches) == RUNAHEAD_SIDE_BLOCK_SIZE, "the last field ends the block");
static_assert(SB_PPU_LATCH + 920 == SB_FRAME_START_CPU, "the PPU latch block ends where the APU fields start");

const uint8_t k_side_tag[4] = {'Q', 'X', 'R', 'A'};

struct RunaheadState {
    uint8_t* buffer;
    uint64_t buffer_size;
    RunaheadFrameCapture capture;
    void* capture_context;
    int32_t refusals;       // consecutive frames the title refused a snapshot
    bool warned;            // one of the two one-time messages was printed
};
RunaheadState s_ra;

void put_u64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint64_t get_u64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t get_u32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void capture(int phase)
{
    if (s_ra.capture) s_ra.capture(s_ra.capture_context, phase);
}

DspState* live_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

void apply_frames(int n)
{
    if (n < 0) n = 0;
    if (n > (int)RUNAHEAD_MAX_FRAMES) n = (int)RUNAHEAD_MAX_FRAMES;
    if (n == g_runahead_frames) return;
    g_runahead_frames = n;
    std::fprintf(stderr, "[runahead] %d frame(s)%s\n", n, n == 0 ? " (off)" : "");
}

} // namespace

int32_t g_runahead_frames;

// ---------------------------------------------------------------------------
// Side block
// ---------------------------------------------------------------------------

void runahead_side_block_capture(RunaheadSideBlock* block)
{
    if (!block) return;
    uint8_t* b = block->bytes;
    std::memset(b, 0, sizeof block->bytes);
    std::memcpy(b + SB_TAG, k_side_tag, 4);
    put_u32(b + SB_VERSION, RUNAHEAD_SIDE_VERSION);
    std::memcpy(b + SB_CPU, &g_cpu, sizeof g_cpu);
    SnesMachine* m = g_snes;
    if (m && m->apu) apu_port_queue_save(m->apu, b + SB_APU_QUEUE);
    put_u64(b + SB_MASTER_CLOCK, m ? m->master_clock : 0);
    put_u64(b + SB_APU_PORT_COUNT, snes_apu_port_access_count());
    put_u64(b + SB_APU_TOUCH_SEEN, g_apu_port_touch_seen);
    put_u64(b + SB_APU_CREDIT_CLOCK, g_apu_credit_reference_clock);
    put_u64(b + SB_FRAME_START_CLOCK, g_apu_frame_start_clock[0]);
    put_u64(b + SB_MAIN_CYCLES, 0);
    put_u32(b + SB_GUEST_FRAME, g_guest_frame_counter);
    b[SB_GUEST_SYNC] = apu_guest_clock_sync_enabled() ? 1 : 0;
    b[SB_RESUME_PC] = (uint8_t)g_interp_resume_pc;
    b[SB_RESUME_PC + 1] = (uint8_t)(g_interp_resume_pc >> 8);
    b[SB_RESUME_PC + 2] = (uint8_t)(g_interp_resume_pc >> 16);
    InterpBridgeBlock bridge;
    interp_bridge_save_block(&bridge);
    std::memcpy(b + SB_BRIDGE, bridge.bytes, sizeof bridge.bytes);
    b[SB_MEMSEL] = snes_get_memsel() & 1;
    b[SB_HDMAEN] = snes_get_last_hdmaen();
    b[SB_CREDIT_SUSPENDED] = apu_credit_suspended() ? 1 : 0;
    b[SB_FRAMES_HELD] = interp_frames_held();
    b[SB_HDMA_PENDING] = g_dma ? snes_dma_get_hdma_mask(g_dma) : 0;
    InterpWaitState wait;
    interp_frame_wait_save(&wait);
    b[SB_WAIT_FLAGS] = wait.flags;
    put_u64(b + SB_WAIT_CLOCK, wait.wai_clock);
    if (g_ppu) {
        PpuLatchBlock latch;
        ppu_latch_block_save(g_ppu, &latch);
        std::memcpy(b + SB_PPU_LATCH, &latch, sizeof latch);
        PpuPortLatches ports;
        ppu_port_latches_save(g_ppu, &ports);
        std::memcpy(b + SB_PPU_PORTS, &ports, sizeof ports);
    }
    put_u64(b + SB_FRAME_START_CPU, g_apu_frame_start_clock[1]);
    put_u64(b + SB_FRAME_START_TARGET, g_apu_frame_start_target);
    put_u64(b + SB_APU_TARGET, g_apu_target);
    put_u64(b + SB_APU_ADVANCE, g_apu_advance);
}

bool runahead_side_block_restore(const RunaheadSideBlock* block)
{
    if (!block) return false;
    const uint8_t* b = block->bytes;
    if (std::memcmp(b + SB_TAG, k_side_tag, 4) != 0 || get_u32(b + SB_VERSION) != RUNAHEAD_SIDE_VERSION) return false;
    uint8_t* wram = g_cpu.wram;
    const uint64_t master_before = g_cpu.master_clock;
    std::memcpy(&g_cpu, b + SB_CPU, sizeof g_cpu);
    g_cpu.wram = wram;
    SnesMachine* m = g_snes;
    // The state just loaded set the chips' clocks against the master clock
    // of the hidden frames' end; they go back with it.
    if (m && m->cart) cart_move_clocks(m->cart, master_before, g_cpu.master_clock);
    if (m && m->apu) apu_port_queue_restore(m->apu, b + SB_APU_QUEUE);
    if (m) m->master_clock = get_u64(b + SB_MASTER_CLOCK);
    snes_set_access_counts(snes_io_access_count(), get_u64(b + SB_APU_PORT_COUNT));
    g_apu_port_touch_seen = get_u64(b + SB_APU_TOUCH_SEEN);
    g_apu_credit_reference_clock = get_u64(b + SB_APU_CREDIT_CLOCK);
    g_apu_frame_start_clock[0] = get_u64(b + SB_FRAME_START_CLOCK);
    g_guest_frame_counter = get_u32(b + SB_GUEST_FRAME);
    apu_set_guest_clock_sync(b[SB_GUEST_SYNC] != 0);
    g_interp_resume_pc = (uint32_t)b[SB_RESUME_PC] | (uint32_t)b[SB_RESUME_PC + 1] << 8 |
                         (uint32_t)b[SB_RESUME_PC + 2] << 16;
    InterpBridgeBlock bridge;
    std::memcpy(bridge.bytes, b + SB_BRIDGE, sizeof bridge.bytes);
    interp_bridge_load_block(&bridge);
    snes_set_memsel(b[SB_MEMSEL] & 1);
    snes_set_last_hdmaen(b[SB_HDMAEN]);
    apu_set_credit_suspended(b[SB_CREDIT_SUSPENDED] != 0);
    interp_set_frames_held(b[SB_FRAMES_HELD]);
    if (g_dma) snes_dma_set_hdma_mask(g_dma, b[SB_HDMA_PENDING]);
    InterpWaitState wait;
    wait.flags = b[SB_WAIT_FLAGS] & 3;
    wait.wai_clock = get_u64(b + SB_WAIT_CLOCK);
    interp_frame_wait_load(&wait);
    if (g_ppu) {
        PpuLatchBlock latch;
        std::memcpy(&latch, b + SB_PPU_LATCH, sizeof latch);
        ppu_latch_block_load(g_ppu, &latch);
        PpuPortLatches ports;
        std::memcpy(&ports, b + SB_PPU_PORTS, sizeof ports);
        ppu_port_latches_load(g_ppu, &ports);
        // The render pass's log still holds the frames that ran since the
        // block was taken, and its open buffer their registers and palette
        // port: it starts again from the machine as it is now.
        ppu_replay_rebase(g_ppu);
    }
    g_apu_frame_start_clock[1] = get_u64(b + SB_FRAME_START_CPU);
    g_apu_frame_start_target = get_u64(b + SB_FRAME_START_TARGET);
    g_apu_target = get_u64(b + SB_APU_TARGET);
    g_apu_advance = get_u64(b + SB_APU_ADVANCE);
    return true;
}

// ---------------------------------------------------------------------------
// Snapshot
// ---------------------------------------------------------------------------

uint64_t runahead_snapshot_size()
{
    uint64_t ext = 0;
    GameInfo* gi = g_game_info;
    if (gi && gi->runahead_ext_size) ext = gi->runahead_ext_size();
    return (uint64_t)RUNAHEAD_STATE_ROOM + RUNAHEAD_TRAILER_SIZE + ext;
}

uint64_t runahead_snapshot_save(uint8_t* buffer, uint64_t size)
{
    if (!buffer || !g_snes) return 0;
    uint64_t s = savestate_save_mem_over(buffer, size);
    if (s == 0 || size < s + RUNAHEAD_TRAILER_SIZE) return 0;
    uint64_t e = 0;
    GameInfo* gi = g_game_info;
    if (gi && gi->runahead_ext_write) {
        e = gi->runahead_ext_write(buffer + s, (size_t)(size - s - RUNAHEAD_TRAILER_SIZE));
        // A title that claims more than the room it was given is not believed.
        if (e == 0 || e > size - s - RUNAHEAD_TRAILER_SIZE || e > UINT32_MAX) return 0;
    }
    put_u32(buffer + s + e, (uint32_t)e);
    RunaheadSideBlock block;
    audio_lock_enter();
    runahead_side_block_capture(&block);
    audio_lock_leave();
    std::memcpy(buffer + s + e + 4, block.bytes, sizeof block.bytes);
    return s + e + RUNAHEAD_TRAILER_SIZE;
}

bool runahead_snapshot_load(const uint8_t* buffer, uint64_t length)
{
    if (!buffer || !g_snes || length <= RUNAHEAD_TRAILER_SIZE) return false;
    const uint8_t* side = buffer + length - RUNAHEAD_SIDE_BLOCK_SIZE;
    if (std::memcmp(side + SB_TAG, k_side_tag, 4) != 0 || get_u32(side + SB_VERSION) != RUNAHEAD_SIDE_VERSION)
        return false;
    uint64_t e = get_u32(side - 4);
    if (e > length - RUNAHEAD_TRAILER_SIZE) return false;
    uint64_t state_length = length - RUNAHEAD_TRAILER_SIZE - e;
    // The S-DSP output ring across a rollback: the image brings back the
    // samples as the snapshot left them (the real frame's included, and none
    // of the hidden frames', which lie past the write index but would stay
    // in the ring), while the indices stay where the host left them, so that
    // what the audio thread drained meanwhile is not played again.
    DspState* dsp = live_dsp();
    uint32_t ring_write = 0, ring_read = 0;
    audio_lock_enter();
    if (dsp) dsp_ring_get_indices(dsp, &ring_write, &ring_read);
    audio_lock_leave();
    uint64_t loads = g_state_load_count;
    bool loaded = savestate_load_mem(buffer, state_length);
    g_state_load_count = loads;
    bool ok = loaded;
    if (loaded && e != 0) {
        GameInfo* gi = g_game_info;
        if (!gi || !gi->runahead_ext_read || !gi->runahead_ext_read(buffer + state_length, (size_t)e)) ok = false;
    }
    // Once the image is in, the side block goes in too, even when the title
    // refused its own data: the image alone would pair the snapshot's memory
    // with the registers and clocks of the hidden frames.
    RunaheadSideBlock block;
    audio_lock_enter();
    if (dsp) dsp_ring_set_indices(dsp, ring_write, ring_read);
    if (loaded) {
        std::memcpy(block.bytes, side, sizeof block.bytes);
        runahead_side_block_restore(&block);
    }
    audio_lock_leave();
    return ok;
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

int runahead_run_frame(uint32_t input)
{
    // 1-2
    if (g_runahead_frames <= 0 || !g_snes) return 0;
    if (!s_ra.capture) {
        if (!s_ra.warned)
            std::fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
        s_ra.warned = true;
        g_runahead_frames = 0;
        return 0;
    }
    // 3
    snes_run_frame(input);
    // 4-5
    GameInfo* gi = g_game_info;
    if (gi && gi->runahead_ext_size && gi->runahead_ext_size() == 0) {
        if (++s_ra.refusals >= (int32_t)RUNAHEAD_REFUSAL_LIMIT && g_runahead_frames > 0) {
            std::fprintf(stderr,
                         "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
            g_runahead_frames = 0;
        }
        capture(1);
        return 1;
    }
    s_ra.refusals = 0;
    // 6
    uint64_t size = runahead_snapshot_size();
    if (size > 0 && s_ra.buffer_size < size) {
        uint8_t* grown = (uint8_t*)std::realloc(s_ra.buffer, (size_t)size);
        if (grown) {
            s_ra.buffer = grown;
            s_ra.buffer_size = size;
            std::fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", (size_t)size);
        } else {
            size = 0;
        }
    }
    if (size == 0) {
        if (!s_ra.warned) std::fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
        s_ra.warned = true;
        capture(1);
        return 1;
    }
    // 7-8
    capture(0);
    uint64_t length = runahead_snapshot_save(s_ra.buffer, s_ra.buffer_size);
    if (length == 0) {
        capture(1);
        return 1;
    }
    // 9
    uint8_t hidden_before = g_snes->hidden_frame;
    uint32_t frame_before = g_guest_frame_counter;
    uint32_t ring_pos = snes_get_dsp_ring_write_pos();
    snes_set_hidden_frame(true);
    // 10: the count is read again before each hidden frame (a hook may turn
    //     run-ahead down while it runs).
    int ran = 0;
    for (int i = 1; i <= g_runahead_frames; i++) {
        if (g_snes) g_snes->hidden_frame = i < g_runahead_frames ? 1 : 0;
        snes_run_frame(input);
        ran++;
    }
    // 11
    if (g_snes) g_snes->hidden_frame = hidden_before;
    capture(1);
    snes_set_hidden_frame(false);
    snes_set_dsp_ring_write_pos(ring_pos);
    // 12
    if (!runahead_snapshot_load(s_ra.buffer, length)) {
        std::fprintf(stderr,
                     "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                     ran);
        g_runahead_frames = 0;
        // The machine stays where the hidden frames left it, and so do its
        // counters.
        if (g_snes) g_snes->hidden_frame = hidden_before;
        return 1;
    }
    // 13
    g_guest_frame_counter = frame_before;
    if (g_snes) g_snes->hidden_frame = hidden_before;
    return 1;
}

// ---------------------------------------------------------------------------
// Host setters
// ---------------------------------------------------------------------------

void runahead_set_frames(int n) { apply_frames(n); }

void runahead_read_env()
{
    const char* v = std::getenv("KORVANE_RUNAHEAD");
    if (!v || !v[0]) return;
    long n = std::strtol(v, nullptr, 10);
    if (n < 0) n = 0;
    if (n > (long)RUNAHEAD_MAX_FRAMES) n = RUNAHEAD_MAX_FRAMES;
    apply_frames((int)n);
}

void runahead_set_frame_capture(RunaheadFrameCapture callback, void* context)
{
    s_ra.capture = callback;
    s_ra.capture_context = context;
}

bool runahead_active() { return g_runahead_frames >= 1 && g_snes != nullptr; }

void runahead_free()
{
    std::free(s_ra.buffer);
    s_ra.buffer = nullptr;
    s_ra.buffer_size = 0;
}

uint64_t runahead_buffer_size() { return s_ra.buffer_size; }

void runahead_reset_for_tests()
{
    runahead_free();
    s_ra = RunaheadState{};
    g_runahead_frames = 0;
}
