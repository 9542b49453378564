// State shared by the interpreter bridge's files (run loop, services,
// fast-forwards, diagnostics). Not for use outside them.
#pragma once
#include <cstdint>

#include "runtime/cpu65816.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"

struct CpuContext;

// ---- Bridge-wide state (process globals) ------------------------------------

struct BridgeState {
    uint32_t resume_pc;       // saved in the block
    uint32_t wai_exit;        // saved
    uint64_t deadline;        // saved; 0 = none
    uint32_t depth;           // runs in progress
    uint32_t sched_depth;     // runs in progress entered in scheduler or yield mode
    // Innermost yield owner.
    uint32_t yield_pc;
    uint16_t yield_flag_addr;
    uint8_t yield_want;
    uint8_t yield_owner;      // an owner is registered
    // Unwind.
    uint8_t unwind_armed;
    uint8_t deadline_unwind;  // set by no code of this program
    uint32_t unwind_target;
    uint32_t unwind_owner_depth;
    // Innermost run's entry S.
    uint16_t entry_s;
    uint8_t entry_s_valid;
    uint8_t entry_nonzero_mode;
    // Bus accounting and APU work (saved).
    uint64_t apu_pending;
    uint64_t bus_master;
    uint32_t bus_xfers;
    uint32_t accounting;
    // The instruction being timed (its opcode and the core running it), for
    // the moment of each of its accesses.
    uint8_t op;
    const Cpu65816* core;
    uint32_t last_speed; // master clocks of the last bus cycle timed
    uint32_t last_cycle; // master clocks of the last instruction's last cycle
    // The last run ended on STP; taken by the frame before the next run
    // (not part of the run-ahead block: it never outlives the frame).
    uint32_t stp_exit;
    // Idle loops: a quiescent stop at idle_hint_pc asks the next run entered
    // there to watch the loop and skip it; idle_fail_pc (bit 31 set) is a
    // quiescent loop that cannot be skipped. Statistics: skips made and the
    // steps they covered.
    uint32_t idle_hint_pc;
    uint8_t idle_hint;
    uint32_t idle_fail_pc;
    uint64_t idle_skips;
    uint64_t idle_skipped_steps;
};
extern BridgeState g_ibr;

struct ReadCacheEntry {
    uint32_t address;
    uint8_t value;
    uint8_t valid;
};
extern ReadCacheEntry g_ibr_read_cache[INTERP_READ_CACHE];

// Process-wide switches of the run loop and the services, read once.
struct BridgeOptions {
    bool decided;
    uint32_t step_cap;
    bool no_d9ff, no_vblank_ff, no_pollgate, vff_log;
    bool lle_bounce;          // KORVANE_LLE_BOUNCE not beginning with "0"
    bool interp_target_set;
    uint32_t interp_target;   // KORVANE_LLE_INTERP_TARGET
    bool noapu;
    bool apu_port_diag, regwrite_diag;
    uint64_t apu_flush_thresh;
    bool no_idle_skip;        // KORVANE_NO_IDLE_SKIP: idle loops run instruction by instruction
    bool no_quiescence;       // KORVANE_NO_QUIESCENCE: no quiescent stops
    bool core_diag;           // the core samples its steps (KORVANE_PHASE_MS, opcode histogram)
};
extern BridgeOptions g_ibr_opt;
void interp_bridge_options_decide();
inline const BridgeOptions& ibr_opt()
{
    if (!g_ibr_opt.decided) interp_bridge_options_decide();
    return g_ibr_opt;
}

// Ring appends.
void ibr_resume_push(uint32_t from, uint32_t to, uint16_t s, uint8_t reason, uint8_t kind);
void ibr_recent_push(uint32_t pc, uint16_t s, uint8_t opcode);

// Copies the core's registers into the context (packed P rebuilt) and back.
// The copy out runs before every step, so it is inline here.
inline void ibr_publish(const Cpu65816* cpu, CpuContext* ctx)
{
    ctx->a = cpu->a;
    ctx->x = cpu->x;
    ctx->y = cpu->y;
    ctx->s = cpu->s;
    ctx->d = cpu->d;
    ctx->db = cpu->db;
    ctx->pb = cpu->pb;
    ctx->flag_c = cpu->flag_c;
    ctx->flag_z = cpu->flag_z;
    ctx->flag_v = cpu->flag_v;
    ctx->flag_n = cpu->flag_n;
    ctx->flag_i = cpu->flag_i;
    ctx->flag_d = cpu->flag_d;
    ctx->flag_x = cpu->flag_x;
    ctx->flag_m = cpu->flag_m;
    ctx->flag_e = cpu->flag_e;
    ctx->p = (uint8_t)(cpu->flag_n << 7 | cpu->flag_v << 6 | cpu->flag_m << 5 | cpu->flag_x << 4 | cpu->flag_d << 3 |
                       cpu->flag_i << 2 | cpu->flag_z << 1 | cpu->flag_c);
}
void ibr_read_back(Cpu65816* cpu, const CpuContext* ctx);

// The IRQ sources the scheduler watches: the machine's timer IRQ and the
// cartridge's coprocessors.
bool ibr_irq_source_pending();

// Brings the machine and the cartridge up to the CPU's clock.
void ibr_catch_up(CpuContext* ctx);

// Peeks a byte without counting it or touching the bus (code patterns).
uint8_t ibr_peek_code(uint32_t address);

// Whether a read of the address counts as a read outside ROM and work RAM
// (the non-ROM-read counter of the bus callbacks).
bool interp_counts_as_nonrom(uint32_t address);

// ---- Per-run state of the fast-forwards and the poll gate -------------------

struct QuiesceSnap {
    uint32_t pc;
    uint16_t a, x, y, s, d;
    uint8_t db, pb;
    uint8_t flags[9]; // as the CPU holds them: C Z V N I D x m e
    bool have_sig;    // sig worked out (once per snapshot, when first needed)
    uint64_t writes, volatile_reads;
    int32_t step;
    int32_t repeat;
    uint32_t sig;
};

struct PollSnap {
    uint32_t pc;
    uint16_t a, x, y, s, d;
    uint8_t db;
    uint8_t flags[9];
    uint64_t writes, nonrom_reads;
    int32_t step;
};

struct BridgeRunFF {
    // The quiescence ring; pc and step also kept in compact arrays so the
    // per-step scan touches two cache lines instead of the whole ring.
    uint32_t quiesce_pc[64];
    uint32_t quiesce_sig[64]; // hash of the rest of the snapshot
    int32_t quiesce_step[64];
    QuiesceSnap quiesce[64];
    // The bus-write and volatile-read counts as first seen at step q_from:
    // only snapshots taken since then can equal the present state.
    uint64_t q_writes, q_volatile;
    int32_t q_from;
    bool q_valid;
    // This step's snapshot, stored in the ring at the next step if no write
    // or volatile read came in between.
    QuiesceSnap pend;
    bool pend_valid;
    PollSnap poll[4];
    uint32_t poll_next;
    uint32_t prev_pc;      // previous step's PB:PC (0 before the first)
    bool have_prev;
};

// $D9 wait: 0 = does not apply, 1 = handled (the step is done, go on),
// 2 = the run must stop (record, registers and flush already done; the run
// returns 1).
int ibr_ff_d9(CpuContext* ctx, Cpu65816* cpu);
// Vblank wait: moves the clock forward when it applies (the instruction is
// still interpreted afterwards).
void ibr_ff_vblank(CpuContext* ctx, Cpu65816* cpu);
// Quiescence: true when the run must stop (done as for ibr_ff_d9 == 2).
bool ibr_ff_quiescent(BridgeRunFF* ff, CpuContext* ctx, Cpu65816* cpu, int32_t step);
// Poll gate (yield mode, or call mode nested in a yield-mode run): returns
// the stop reason and sets *at to the address, or -1.
int ibr_poll_gate(BridgeRunFF* ff, Cpu65816* cpu, int32_t step, uint32_t* at);

// ---- Idle loops (interp_idle.cpp) ---------------------------------------------

enum : int { IDLE_STEPS_MAX = 16, IDLE_READS_MAX = 32 };

// The registers at a step's start, and the bus state the step found.
struct IdleState {
    uint16_t a, x, y, s, d;
    uint8_t db, pb;
    uint8_t flags[9]; // C Z V N I D x m e
    uint8_t open_bus;
    uint32_t last_bus;
};

// The bus callbacks' counters (and the I/O access counts) at one moment.
struct IdleCounts {
    uint64_t nonrom, vol, io, apu_io;
};

struct IdleStep {
    uint32_t pc;
    uint32_t expected; // the run's expected address at the step's start
    IdleState at;
    IdleCounts counts; // at the step's start
    uint8_t op, cycles;
    uint8_t edge;      // a control edge was recorded at the step's start
    uint8_t edge_kind, edge_op;
    uint16_t edge_s;
    uint32_t edge_from, edge_to;
    uint64_t delta;    // master clocks of the step
};

struct IdleRead {
    uint32_t address;
    uint16_t value;
    uint8_t width; // 2 for a word read of an I/O pair
    uint8_t step;
    uint32_t offset; // master clocks into its instruction (I/O reads)
};

// One loop iteration being watched, step by step (st[n] is the return to
// the head), with every bus read it made.
struct IdleObserver {
    bool active, hinted, failed;
    uint32_t head;
    int n;
    int misses; // iterations at this head that did not come round unchanged
    uint64_t writes0, changes0;
    uint64_t clock0; // the CPU clock when the iteration began
    IdleStep st[IDLE_STEPS_MAX + 1];
    IdleRead rd[IDLE_READS_MAX];
    int nreads;
};
// The observer whose reads the bus callbacks record (null: none).
extern IdleObserver* g_ibr_idle;

// The run's loop variables that a skip moves on.
struct IdleRun {
    int32_t* steps;
    uint32_t* j;
    uint32_t* path;
    int* path_count;
    uint32_t* expected;
    uint32_t* prev_pc;
    uint8_t* prev_op;
    BridgeRunFF* ff;
};

// Step start (scheduler mode, after the stops): records the step of a
// watched iteration, or at the return to the loop's head repeats the
// iteration up to the next event. 1: the loop skipped (the run goes on at
// the landing step), 0: go on with this step.
int ibr_idle_step_start(IdleObserver* o, CpuContext* ctx, Cpu65816* cpu, IdleRun* run);
// After the step's instruction: its opcode, cycles and master clocks.
void ibr_idle_step_end(IdleObserver* o, uint8_t op, int cycles, uint64_t delta, uint64_t halted, bool stopped);
void ibr_idle_note_edge(IdleObserver* o, uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
void ibr_idle_note_read(uint32_t address, uint16_t value, uint8_t width);
// Ends a watch (a run that stops, a bounce into translated code).
void ibr_idle_stop(IdleObserver* o);
// Forgets which loops were found unfit to skip (a new machine, a reset).
void ibr_idle_forget();

// The recent-steps ring after s steps of a watched loop repeated: the last
// INTERP_RECENT_SKIP_SAMPLE of them are recorded (and counted).
enum : uint32_t { INTERP_RECENT_SKIP_SAMPLE = 64 };
void ibr_recent_push_loop(const IdleObserver* o, uint64_t s);
// interp_record_edge, n times over.
void interp_record_edge_n(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, uint64_t n);

// ---- Diagnostics (per run and per process) -----------------------------------

struct BridgeDiagRun {
    bool watched;
    long total_steps;        // all steps of the run (never reset)
    uint32_t trace_pc[256];  // KORVANE_INTERP_TRACE ring: PB:PC << 8 | opcode
    uint32_t prev_traced_pc;
    bool have_prev_traced;
};

struct BridgeDiagSwitches {
    bool decided;
    bool watch_on;
    uint32_t watch_lo, watch_hi;
    long watch_frame;
    long pctrace;            // every N-th step, 0 = off
    bool trace;              // KORVANE_INTERP_TRACE
    bool xce_trace, c2watch, trap_badpb, dtrace, yield_diag;
    bool cyc_watch_on;
    uint32_t cyc_lo, cyc_hi;
};
extern BridgeDiagSwitches g_ibr_diag;
void interp_diag_decide();
inline const BridgeDiagSwitches& ibr_diag()
{
    if (!g_ibr_diag.decided) interp_diag_decide();
    return g_ibr_diag;
}
// True when any per-step diagnostic is on (one test per step otherwise).
bool ibr_diag_any();

void ibr_diag_entry(BridgeDiagRun* d, CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s);
void ibr_diag_pctrace(long j, uint32_t pc);
void ibr_diag_low_exec(BridgeDiagRun* d, const Cpu65816* cpu, uint32_t pc);
void ibr_diag_opcode(BridgeDiagRun* d, const Cpu65816* cpu, uint32_t pc, uint8_t op);
void ibr_diag_record(BridgeDiagRun* d, uint32_t pc, uint8_t op);
// Returns normally unless the program-bank trap ends the process.
void ibr_diag_after_fetch(BridgeDiagRun* d, const Cpu65816* cpu, uint32_t pc, uint8_t op, uint32_t entry_pc,
                          const uint32_t* path, int path_count);
void ibr_diag_pre_op(long j, uint32_t pc);
void ibr_diag_post_op(long j, int cycles, const Cpu65816* cpu, uint32_t pc, uint8_t op, uint16_t d_before,
                      uint16_t s_before);
void ibr_diag_cycles(uint32_t pc, uint8_t op, int cycles, uint64_t master_delta);
void ibr_diag_yield(const Cpu65816* cpu, uint32_t pc, uint8_t flag, uint8_t want);
void ibr_diag_step_cap(BridgeDiagRun* d, uint32_t entry_pc, const uint32_t* path, int path_count);
