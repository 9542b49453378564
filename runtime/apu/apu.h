// The APU: SPC700 and S-DSP sharing 64 KB of audio RAM, the SPC-side I/O
// registers ($F0-$FF) with the three timers and the boot ROM, and the way the
// APU keeps step with the CPU.
//
// The APU runs lazily on the main thread: when the CPU reads a port (it is
// first brought up to the CPU's present), at every frame boundary, and, before
// the first frame has started, on credit bought by CPU port accesses. Inside
// frames CPU port writes are stamped with the CPU's position in APU time and
// queued; the APU applies each when its clock reaches the stamp.
//
// Everything here expects the audio lock held unless it says it takes it.
#pragma once
#include <cstdint>

struct SpcState;
struct DspState;
struct StateStream;
struct SnesMachine;

enum : uint32_t {
    APU_CYCLES_PER_FRAME = 17088,
    APU_MASTER_CLOCKS_PER_FRAME = 357368,
    APU_CYCLES_PER_SAMPLE = 32,
    APU_SAMPLES_PER_FRAME = APU_CYCLES_PER_FRAME / APU_CYCLES_PER_SAMPLE, // 534
    APU_QUEUE_SIZE = 1024,
    APU_CHUNK_SIZE = 65576,
    APU_QUEUE_SNAPSHOT_SIZE = 16433,
    APU_SYNC_CAP = 1048576,
    APU_HOOK_SLOTS = 8,
};

struct ApuPortWrite {
    uint64_t time;    // APU clock at which it applies
    uint8_t port;     // 0-3
    uint8_t value;
};

struct ApuTimer {
    uint8_t countdown;  // prescaler cycles left
    uint8_t stage;
    uint8_t target;     // 0 counts 256 stages
    uint8_t output;     // 4 bits
    uint8_t enabled;
};

// A loop of the SPC700 watched for one iteration (derived, never stored):
// the state before each of its instructions and every byte it read. A loop
// that wrote nothing and came round to its head unchanged is known; from a
// matching state it repeats exactly until something it reads may change.
enum : uint32_t {
    APU_LOOP_STEPS = 8,
    APU_LOOP_READS = 32,
    APU_LOOP_REJECTS = 16,
};

struct ApuLoopStep {
    uint16_t pc;
    uint8_t a, x, y, sp, psw;
};

struct ApuLoopRead {
    uint16_t address;
    uint8_t value;
};

struct ApuLoop {
    uint8_t state;        // 0 none, 1 watching, 2 known
    uint8_t n, nreads;
    uint8_t bad;          // the watched iteration wrote or read what cannot be timed
    uint8_t timers;       // bit t: the loop reads timer t's output
    uint8_t reject_next;
    uint16_t head, prev_pc;
    uint32_t length;      // cycles of one iteration
    uint64_t start;       // clock at the watched head
    ApuLoopStep step[APU_LOOP_STEPS];
    ApuLoopRead rd[APU_LOOP_READS];
    uint16_t reject_pc[APU_LOOP_REJECTS];
    uint64_t reject_until[APU_LOOP_REJECTS];
};

struct ApuState {
    SpcState* spc;
    DspState* dsp;
    uint8_t ram[65536];
    uint8_t boot_rom_enabled;
    uint8_t dsp_address;
    uint32_t cycle_counter;       // a sample on every count with the low 5 bits clear
    uint8_t port_in[4];           // written by the CPU, read by the SPC700 at $F4-$F7
    uint8_t f8, f9;
    uint8_t port_out[4];          // written by the SPC700, read by the CPU
    ApuTimer timer[3];
    uint8_t instr_countdown;      // cycles before the next SPC700 instruction
    ApuPortWrite queue[APU_QUEUE_SIZE];
    uint32_t queue_read, queue_write;  // free-running; slot = index mod 1,024
    uint64_t clock;               // APU cycles since reset
    uint64_t guest_base;          // guest stamp at the last rebase
    uint64_t apu_base;            // APU clock at the last rebase
    uint64_t last_guest_stamp;
    uint64_t last_queued_stamp;
    uint8_t mapping_active;
    // Derived, not stored: time of the oldest pending write, or UINT64_MAX.
    uint64_t next_due;
    ApuLoop loop;
};

// ---- Process-wide clock globals ---------------------------------------------
// The frame runner maintains the frame bookkeeping; run-ahead saves and
// restores it with the flags.
extern bool g_apu_cpu_clock_mode;          // APU time follows the CPU's master clock
extern bool g_apu_guest_clock_sync;        // inside frames: writes queued, reads sync
extern uint64_t g_apu_frame_start_clock[2]; // [0] frame-count mapping, [1] CPU-clock mapping
extern uint64_t g_apu_frame_start_target;
extern uint64_t g_apu_target;
extern uint64_t g_apu_advance;             // last frame's APU advance
extern bool g_apu_credit_suspended;        // the interpreter bridge does its own catch-up
extern uint64_t g_apu_port_touch_seen;     // port-touch count at the last credit
extern uint64_t g_apu_credit_reference_clock;

// Hook tables: write hooks (address, value) -> nonzero consumes the write;
// read hooks (address, &value) -> nonzero stops the walk. Nothing registers
// hooks; slots below the count must not be null for read hooks.
typedef int (*ApuPortWriteHook)(uint16_t address, uint8_t value);
typedef int (*ApuPortReadHook)(uint16_t address, uint8_t* value);
extern ApuPortWriteHook g_apu_port_write_hooks[APU_HOOK_SLOTS];
extern uint32_t g_apu_port_write_hook_count;
extern ApuPortReadHook g_apu_port_read_hooks[APU_HOOK_SLOTS];
extern uint32_t g_apu_port_read_hook_count;

// ---- Object ------------------------------------------------------------------

// Creates the APU with its SPC700 and S-DSP, in the power-on state.
ApuState* apu_create();
void apu_destroy(ApuState* apu);
void apu_reset(ApuState* apu);

// ---- Running -----------------------------------------------------------------

void apu_cycle(ApuState* apu);
// n APU cycles, as n calls of apu_cycle (runs of cycles that only count
// down pass at once).
void apu_run_cycles(ApuState* apu, uint64_t n);
// Runs until the APU reaches the mapped guest-clock target; false when the
// cap was hit first.
bool apu_run_until(ApuState* apu, uint64_t target, uint32_t cap);
// The SPC700's memory accesses while a loop is watched (spc700.cpp).
void apu_loop_note_read(ApuState* apu, uint16_t address, uint8_t value);
void apu_loop_note_write(ApuState* apu);
// Whether the runs above pass the iterations of a known loop at once
// (default on; off with KORVANE_NO_IDLE_SKIP in the environment).
void apu_set_loop_skip(bool on);
bool apu_loop_skip();
// The last APU clock up to which the SPC700 provably writes nothing: it is
// in a known loop, and nothing the loop reads changes before then. False
// when that cannot be told.
bool apu_quiet_until(const ApuState* apu, uint64_t* last);
// The last CPU master clock whose port sync still finds nothing written by
// the SPC700 since now (a known quiet loop, the CPU-clock mapping); 0 when
// that cannot be told.
uint64_t apu_cpu_clock_ports_quiet(const ApuState* apu);
// Appends a CPU write stamped with a guest-clock time; false when full.
bool apu_queue_port_write(ApuState* apu, uint8_t port, uint8_t value, uint64_t stamp);
void apu_write_port_direct(ApuState* apu, uint8_t port, uint8_t value);

// SPC700 memory.
uint8_t apu_bus_read(ApuState* apu, uint16_t address);
void apu_bus_write(ApuState* apu, uint16_t address, uint8_t value);

// ---- CPU side (g_snes's APU) ------------------------------------------------

// APU time of the CPU's present position (g_cpu.master_clock).
uint64_t apu_clock_from_cpu();
// Turns port accesses since the last call into apu_credit (and the stall nudge).
void apu_credit_port_touches();
// Brings the APU up to the CPU before a CPU port read.
void apu_sync_cpu_port();
uint8_t apu_run_port_read_hooks(uint16_t address, uint8_t value);
// Whole CPU-side port paths, for the bus. They take the audio lock.
// Write: steps after the write hooks (credit outside frames, stats, queue or
// direct). Read: sync, port byte, read hooks with $2100 | (address & $FF),
// stats. Read16: one sync, both bytes, hooks after the lock, no stats.
void apu_cpu_port_write(uint16_t address, uint8_t value);
uint8_t apu_cpu_port_read(uint16_t address);
uint16_t apu_cpu_port_read16(uint16_t address);
// The second half of apu_cpu_port_read, for a caller that holds the audio
// lock and has synced the APU (apu_sync_cpu_port): the output port through
// the read hooks, counted in the audio statistics.
uint8_t apu_cpu_port_take(uint16_t address);
// The write hooks in slot order; true when one consumed the write (all run).
bool apu_run_port_write_hooks(uint16_t address, uint8_t value);

bool apu_cpu_clock_mode();
bool apu_guest_clock_sync_enabled();
void apu_set_guest_clock_sync(bool on);
void apu_set_credit_suspended(bool on);
bool apu_credit_suspended();

// Console reset's share: guest-clock sync off, frame bookkeeping restarted
// (first frame-start clock = clock, the rest 0), catch-up state zeroed with
// its reference clock at clock.
void apu_catchup_reset(uint64_t clock);

// ---- Frame runner ------------------------------------------------------------

// Frame start: both frame-start clocks = cpu_clock, frame-start target =
// current target, guest-clock sync on.
void apu_frame_begin(uint64_t cpu_clock);
// Frame-boundary sync (takes the audio lock): choose the target, run the APU
// there with the 1,048,576 cap, statistics, the time-out line. Returns false
// when the cap was hit. Does nothing without a machine or APU.
bool apu_frame_boundary_sync();
// Called by a frame entry between the two: the frame's time was spent by the
// CPU in the frame before it (a transfer held it past this frame's end), and
// so was the APU's. In CPU-clock mode the boundary then keeps the target and
// the advance is 0; the next apu_frame_begin forgets it.
void apu_frame_spent_before();

// ---- State -------------------------------------------------------------------

// The 65,576-byte chunk, then dsp_serialize's, then spc_serialize's. A load
// reads all three into scratch copies and commits only when all are whole
// and in range; otherwise returns false, marks the stream's error flag and
// changes nothing. The queue and clocks are not part of it.
bool apu_serialize(ApuState* apu, StateStream* s);
// The 16,433-byte queue snapshot; nothing when a pointer is null. Restore
// refuses (false, nothing changed) a snapshot with more than 1,024 pending
// writes.
void apu_port_queue_save(const ApuState* apu, uint8_t* out);
bool apu_port_queue_restore(ApuState* apu, const uint8_t* in);

// ---- Host API (main thread; takes the audio lock where noted) ---------------

void snes_enable_audio_clock();
double snes_emulated_speed_ratio();
uint32_t snes_get_dsp_ring_write_pos();
void snes_set_dsp_ring_write_pos(uint32_t index);

// The stall nudge's millisecond clock; null restores the system's (tests).
void apu_set_tick_source(uint64_t (*ticks_ms)());
// Boot ROM bytes ($FFC0-$FFFF).
extern const uint8_t g_apu_boot_rom[64];
