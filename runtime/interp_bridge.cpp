// The interpreter bridge's run loop.
//
// Owns: entry and exit of runs (nesting, yield owner, unwind), the per-step
// loop that steps the 65816 core for g_cpu, charges each instruction to the
// master clock and brings the machine up to it, and the bounce into
// translated bodies. Never: allocates (the core and the per-run rings live
// on the stack), raises the core's irq_line or nmi_pending (interrupts are
// taken by the frame, which pushes the frame and runs the handler in
// vector mode).
//
// One step, in order:
//    1 pc trace              10 opcode fetch, COP/XCE traces
//    2 publish registers      11 entry path, rings, control edges
//    3 scheduler stops, fast- 12 S-DD1 watch, bank trap
//      forwards, quiescence; 13 runOpcode with bus accounting
//      a vector run's deadline
//    4 PC hooks               14 time: cycles, master clocks, catch-up
//    5 low-memory trace       15 APU work
//    6 poll gate              16 cycle watch
//    7 nested yield hand-off  17 progress (resets the step counter)
//    8 yield PC               18 STP, WAI
//    9 stop list              19 RTI in vector mode
//                             20 first-step resume PC
//                             21 indirect jumps (coverage)
//                             22 calls: interpret into or bounce
//                             23 returns in call mode
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/call_stack.h"
#include "runtime/cart/cartridge.h"
#include "runtime/coverage.h"
#include "runtime/cpu_access.h"
#include "runtime/cpu_pages.h"
#include "runtime/dispatch.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/interp_bridge_hooks.h"
#include "runtime/machine.h"
#include "runtime/quirks.h"

// Runs guest 65816 code instruction by instruction for a CpuContext. interp_bridge_enter saves the
// nesting state in g_ibr, installs that of the new run and restores the outer one afterwards;
// interp_bridge_run brackets the run with the page table, and bridge_run holds the loop. The
// registers live in a core on the stack, so they are published to ctx before hooks or translated
// bodies get control and read back when those may have changed them. After an instruction, the
// master clock moves first, then the machine, the cartridge and the APU follow. Scheduler stops
// leave the place to go on in g_ibr.resume_pc.
InterpPcHook g_interp_pc_hooks[INTERP_PC_HOOKS_MAX];
// May exceed the array size; step 4 clamps it and ignores the surplus.
uint32_t g_interp_pc_hook_count;
// Cleared before a PC hook is called and tested after it. A hook that sets it, with the bank and
// PC below, moves the program there, and the remaining hooks are not asked for that step.
uint8_t g_interp_redirect;
uint16_t g_interp_redirect_pc;
uint8_t g_interp_redirect_pb;
// Called at the top of a step. The registers are read back from ctx afterwards, so the hook can
// change them there.
void (*g_interp_step_hook)(uint32_t pc, uint16_t a, uint16_t x, uint16_t y);
// Called just before the instruction executes, with no read-back after it, so register changes
// made in ctx do not reach the core.
void (*g_interp_instr_hook)(uint32_t pc, uint8_t m, uint8_t x);
void (*g_interp_bounce_hook)(uint32_t target, uint8_t m, uint8_t x);
// Call targets that are interpreted even when a translated body exists.
uint32_t g_interp_into_targets[INTERP_INTO_TARGETS_MAX];
uint32_t g_interp_into_target_count;

// ---- Instruction lengths and edge kinds ---------------------------------------

// Documented lengths with 8-bit immediates.
static uint8_t s_len[256];
static bool s_len_built;

// Derives the length from the opcode's low nibble and then patches the exceptions. In column 9 the
// even rows are immediates and the odd ones absolute,Y: $A9 gets 2 and $B9 gets 3.
static void build_lengths()
{
    for (int op = 0; op < 256; op++) {
        int col = op & 0x0F, row = op >> 4;
        int n;
        switch (col) {
        case 0x8: case 0xA: case 0xB: n = 1; break;
        case 0x9: n = (row & 1) ? 3 : 2; break;
        case 0xC: case 0xD: case 0xE: n = 3; break;
        case 0xF: n = 4; break;
        default: n = 2; break;
        }
        s_len[op] = (uint8_t)n;
    }
    // Opcodes that break the column rule. JSR ($20) would get 2 from column 0 but takes 3, and the
    // long jump $5C would get 3 but takes 4.
    s_len[0x20] = 3; s_len[0x22] = 4; s_len[0x40] = 1; s_len[0x60] = 1; s_len[0x44] = 3; s_len[0x54] = 3;
    s_len[0x62] = 3; s_len[0x82] = 3; s_len[0xF4] = 3; s_len[0x5C] = 4;
    s_len_built = true;
}

// Must be called before the instruction executes, since REP and SEP change the flags that decide
// the width. LDA # is 2 bytes with m set and 3 with m clear; the index immediates follow x in the
// same way.
static inline uint32_t insn_length(uint8_t op, const Cpu65816* cpu)
{
    uint32_t n = s_len[op]; // built at the start of every run
    switch (op) {
    case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9: case 0xC9: case 0xE9:
        if (!cpu->flag_m) n++;
        break;
    case 0xA0: case 0xA2: case 0xC0: case 0xE0:
        if (!cpu->flag_x) n++;
        break;
    }
    return n;
}

// The default also covers a PC that moved without a jump, for instance when a hook redirected the
// program after a load.
static uint8_t edge_kind_of(uint8_t op)
{
    switch (op) {
    case 0x00: case 0x02: return IEK_VECTOR;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: case 0x80: case 0x82:
        return IEK_BRANCH;
    case 0x20: case 0x22: case 0xFC: return IEK_CALL;
    case 0x40: case 0x60: case 0x6B: return IEK_RETURN;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return IEK_JUMP;
    default: return IEK_EXTERNAL;
    }
}

// ---- Profiler labels ---------------------------------------------------------

enum { LABEL_SLOTS = 4096 };
// Slot of an open-addressed table whose entries are not removed, so a pointer to text stays valid
// for the life of the program. The label takes 15 of the 20 bytes with its NUL.
struct LabelSlot {
    uint32_t address;
    uint8_t used;
    char text[20];
};
static LabelSlot s_labels[LABEL_SLOTS];

static const char* entry_label(uint32_t address)
{
    address &= 0xFFFFFF;
    // Multiplies by -1615 and keeps the low 12 bits: address 1 lands in slot 2481. Collisions
    // probe the following slots with wrap-around, and a free slot ends the search because none is
    // ever released.
    uint32_t slot = (uint32_t)(-(int64_t)address * 1615) & (LABEL_SLOTS - 1);
    for (int i = 0; i < LABEL_SLOTS; i++) {
        LabelSlot& l = s_labels[(slot + i) & (LABEL_SLOTS - 1)];
        if (l.used && l.address == address) return l.text;
        if (!l.used) {
            l.used = 1;
            l.address = address;
            std::snprintf(l.text, sizeof l.text, "interp@$%06X", address);
            return l.text;
        }
    }
    // A full table gives a shared text instead of replacing an entry, whose pointer may still be
    // on the profiler stack.
    return "interp@(table full)";
}

// ---- Entry ---------------------------------------------------------------------

int interp_bridge_enter(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                        uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                        bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector)
{
    // The outer run's state is kept in locals, so runs can nest to any depth. g_ibr.resume_pc is
    // deliberately not part of it: that is how a run passes its resume point outward.
    uint32_t prev_active = g_interp_active;
    uint32_t prev_yield_pc = g_ibr.yield_pc;
    uint16_t prev_yield_flag = g_ibr.yield_flag_addr;
    uint8_t prev_yield_want = g_ibr.yield_want, prev_yield_owner = g_ibr.yield_owner;
    uint16_t prev_entry_s = g_ibr.entry_s;
    uint8_t prev_entry_valid = g_ibr.entry_s_valid, prev_entry_nonzero = g_ibr.entry_nonzero_mode;

    // The bridge catches the APU up around its own port accesses, so the
    // port-touch credit of the bus stays off while it runs guest code.
    bool prev_credit_suspended = g_apu_credit_suspended;
    apu_set_credit_suspended(true);

    g_interp_active = 1;
    // A nonzero mode counts as a scheduler level. Unless it is the scheduler constant, its low 24
    // bits are the yield PC itself. Other runs leave the yield fields alone, so a nested call run
    // still sees the outer owner's address and flag in steps 6 and 7.
    if (mode != 0) {
        g_ibr.sched_depth++;
        if (mode != INTERP_MODE_SCHEDULER) {
            g_ibr.yield_pc = (uint32_t)mode & 0xFFFFFF;
            g_ibr.yield_flag_addr = flag_addr;
            g_ibr.yield_want = want;
            g_ibr.yield_owner = 1;
        }
    }
    // The depth is raised before the run because step 7 computes the owner of an unwind from it
    // and step 22 compares against it.
    g_ibr.depth++;
    g_ibr.entry_s = entry_s;
    g_ibr.entry_s_valid = 1;
    g_ibr.entry_nonzero_mode = mode != 0;

    const char* label = entry_label(entry_pc);
    g_last_ozmar_func = label;
    ozmar_stack_push(label);

    int r = interp_bridge_run(ctx, entry_pc, entry_s, out_resume_pc, out_return_pc, mode, flag_addr, want,
                              restart_after_bounce, stop_list, stop_count, vector);

    g_interp_pc = 0;
    ozmar_stack_pop();
    g_ibr.depth--;
    g_interp_active = prev_active;
    g_ibr.yield_pc = prev_yield_pc;
    g_ibr.yield_flag_addr = prev_yield_flag;
    g_ibr.yield_want = prev_yield_want;
    g_ibr.yield_owner = prev_yield_owner;
    g_ibr.entry_s = prev_entry_s;
    g_ibr.entry_s_valid = prev_entry_valid;
    g_ibr.entry_nonzero_mode = prev_entry_nonzero;
    apu_set_credit_suspended(prev_credit_suspended);

    if (mode != 0) {
        g_ibr.sched_depth--;
        // An unwind that nobody consumed must not outlive the level it was armed in, or a later
        // run's bounce would jump to its target.
        if (g_ibr.unwind_armed) {
            std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                         g_ibr.unwind_target);
            g_ibr.unwind_armed = 0;
            g_ibr.unwind_target = 0;
            g_ibr.unwind_owner_depth = 0;
            g_ibr.deadline_unwind = 0;
        }
    }
    return r;
}

// Runs an interrupt handler from the current S. The vector flag makes RTI end the run and turns
// off the RTS/RTL exit of call mode, so a handler's own subroutine returns never end it.
int interp_run_vector(CpuContext* ctx, uint32_t handler_pc)
{
    return interp_bridge_enter(ctx, handler_pc, ctx->s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                               true);
}

// Both out pointers are null, so a caller learns where the program stands from g_ibr.resume_pc.
int interp_run_scheduler(CpuContext* ctx, uint32_t pc)
{
    return interp_bridge_enter(ctx, pc, ctx->s, nullptr, nullptr, INTERP_MODE_SCHEDULER, 0, 0, false, nullptr, 0,
                               false);
}

// ---- The run -------------------------------------------------------------------

static int s_cap_reports;
// Not a possible 24-bit address, so the first capped run always prints its line.
static uint32_t s_cap_last_diag_pc = 0xFFFFFFFFu;
static int s_nlr_lines;

// Bank and PC as one 24-bit address: bank $80 with PC $1234 is $801234.
static inline uint32_t pbpc(const Cpu65816* c) { return (uint32_t)c->pb << 16 | c->pc; }

// Makes pc the resume PC with a record of why.
static void set_resume(uint32_t pc, uint16_t s, uint8_t reason)
{
    // Logged before the assignment, because the record also takes the resume PC that is being
    // replaced.
    ibr_resume_push(g_ibr.resume_pc, pc, s, reason, IRK_SET);
    g_ibr.resume_pc = pc & 0xFFFFFF;
}

// Common exit of a run: registers go back to ctx, the APU receives the time still pending, and the
// result passes through unchanged.
static int finish(CpuContext* ctx, const Cpu65816* cpu, int result)
{
    interp_copy_regs_back(cpu, ctx);
    interp_apu_catch_up(ctx);
    return result;
}

// Counts an interpreted fallback from pc24 into target (site kind 3 for a
// call, 4 for a jump), snapshots the routine and journals the site once.
static void note_fallback_site(const Cpu65816* cpu, uint32_t pc24, uint32_t target, uint8_t kind)
{
    // Packs x into bit 0, m into bit 1 and e into bit 2: native mode with 8-bit registers gives 3.
    uint8_t mxe = (uint8_t)(cpu->flag_x | cpu->flag_m << 1 | cpu->flag_e << 2);
    int32_t idx = tier2_site_record(pc24, target, mxe, kind, 1);
    // Without a site for the index, nothing is counted, snapshotted or journaled.
    if (FallbackSite* site = tier2_site(idx)) {
        site->observed_hits++;
        site->sequence = tier2_next_sequence();
        site->last_frame = (int32_t)g_guest_frame_counter;
        interp_snapshot_ram_routine(target, pc24, mxe);
        if (!(site->journal_flags & 8)) {
            // Bit 3 marks the site as journaled, so later hits only update its counters and
            // snapshot.
            site->journal_flags |= 8;
            tier2_journal_site(idx);
        }
    }
}

static void report_step_cap(CpuContext* ctx, const Cpu65816* cpu, uint32_t entry_pc, int32_t mode,
                            uint16_t flag_addr, const uint32_t* path, int path_count, BridgeDiagRun* diag)
{
    uint32_t pc = pbpc(cpu);
    uint8_t op = interp_peek8(pc);
    // The long report is limited to 32 per process. The short line further down is limited
    // differently: it is left out while the same PC hits the cap again.
    if (s_cap_reports < 32) {
        s_cap_reports++;
        uint8_t flag = mode != 0 ? interp_peek8(flag_addr) : 0;
        std::fprintf(stderr,
                     "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                     entry_pc, pc, op, cpu->flag_m, cpu->flag_x, cpu->db, cpu->s, cpu->a, flag);
        std::fprintf(stderr, "[interp_cap] head:");
        // Path entries hold the PC in the upper 24 bits and the opcode in the low byte.
        for (int i = 0; i < path_count; i++) std::fprintf(stderr, " $%06X/%02X", path[i] >> 8, path[i] & 0xFF);
        std::fprintf(stderr, "\n[interp_cap] edges:");
        uint64_t n = g_interp_edge_total < 8 ? g_interp_edge_total : 8;
        static const char* kinds[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call",
                                      "entry"};
        // Prints the last eight edges, oldest first. With three recorded, i runs 3, 2, 1 and reads
        // entries 0, 1, 2. The mask needs a ring size that is a power of two.
        for (uint64_t i = n; i >= 1; i--) {
            const InterpEdge& e = g_interp_edge_ring[(g_interp_edge_total - i) & (INTERP_EDGE_RING - 1)];
            std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, e.kind <= 8 ? kinds[e.kind] : "?", e.count);
        }
        std::fprintf(stderr, "\n");
        ibr_diag_step_cap(diag, entry_pc, path, path_count);
    }
    (void)ctx;
    if (pc != s_cap_last_diag_pc) {
        s_cap_last_diag_pc = pc;
        std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc,
                     op, cpu->flag_m, cpu->flag_x, cpu->db, cpu->a, cpu->x, cpu->y, cpu->s);
        // CMP absolute is common in wait loops, so the compared byte is shown too: operand bytes
        // 34 12 name $1234 in the data bank.
        if (op == 0xCD) {
            uint16_t operand = (uint16_t)(interp_peek8(pc + 1) | interp_peek8(((pc + 2) & 0xFFFF) | (pc & 0xFF0000)) << 8);
            std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand,
                         interp_peek8((uint32_t)cpu->db << 16 | operand));
        }
    }
}

// Machine and cartridge up to the CPU clock after an instruction; only a
// cartridge with a clocked chip has anything to catch up.
static inline void step_catch_up(CpuContext* ctx, SnesMachine* m, Cartridge* cart, bool clocked_chips)
{
    if (!m) return;
    // HDMA or DRAM refresh holding the bus on the way stops the CPU too.
    snes_catch_up_cpu(m, &ctx->master_clock, 0);
    // Comes after the machine's catch-up, which can move the clock on, so the chips reach the
    // final value.
    if (clocked_chips) cart_catch_up(cart, ctx->master_clock);
}

// The scheduler's IRQ sources: the timer IRQ and the chips' lines. The
// 65816 samples its IRQ line before an instruction's last cycle: TIMEUP
// raised during that cycle is taken after the next instruction.
static inline bool irq_source_pending(const SnesMachine* m, const Cartridge* cart, bool irq_chips,
                                      uint64_t clock)
{
    if (!m) return false;
    // With TIMEUP raised at clock 1000 and a last cycle of 6, a boundary at 1004 is too early and
    // one at 1006 takes it.
    if (m->irq_flag && g_snes_irq_raised_clock + g_ibr.last_cycle <= clock) return true;
    return irq_chips && cart_irq_pending(cart);
}

// Instructions whose last cycle is an internal one: the implied ones, REP
// and SEP, RTS, and a relative branch when it is taken (its one internal
// cycle then comes last).
struct LastCycleInternal {
    // 1 where the last cycle is internal on every execution.
    uint8_t always[256];
    // 1 for branches, where it holds only if step 14 counted an internal cycle.
    uint8_t branch[256];
};
constexpr LastCycleInternal make_last_cycle_internal()
{
    LastCycleInternal t = {};
    const uint8_t implied[] = {0x0A, 0x1A, 0x2A, 0x3A, 0x4A, 0x6A, 0x18, 0x38, 0x58, 0x78, 0xB8, 0xD8, 0xF8,
                               0xAA, 0xA8, 0x8A, 0x98, 0x9A, 0xBA, 0x9B, 0xBB, 0xCA, 0x88, 0xE8, 0xC8, 0xEA,
                               0x5B, 0x7B, 0x1B, 0x3B, 0xEB, 0xFB, 0xC2, 0xE2, 0x60};
    for (uint8_t op : implied) t.always[op] = 1;
    const uint8_t branches[] = {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x80, 0x82};
    for (uint8_t op : branches) t.branch[op] = 1;
    return t;
}
// Built at compile time, so unlike the length table it needs no check at run start.
constexpr LastCycleInternal kLastCycleInternal = make_last_cycle_internal();

static int bridge_run(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                      uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                      bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector);

int interp_bridge_run(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                      uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                      bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector)
{
    // The bracket sits outside bridge_run so that none of its many return paths has to close the
    // page table itself.
    bool pages = cpu_pages_begin(ctx);
    g_ibr_idle = nullptr;
    int r = bridge_run(ctx, entry_pc, entry_s, out_resume_pc, out_return_pc, mode, flag_addr, want,
                       restart_after_bounce, stop_list, stop_count, vector);
    // A watch ends with its run, however the run ended.
    g_ibr_idle = nullptr;
    cpu_pages_end(pages);
    return r;
}

static int bridge_run(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                      uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                      bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector)
{
    const BridgeOptions& o = ibr_opt();
    // insn_length reads the table unchecked, so it has to exist before the loop.
    if (!s_len_built) build_lengths();
    entry_pc &= 0xFFFFFF;
    const bool scheduler = mode == INTERP_MODE_SCHEDULER;
    const bool call = mode == INTERP_MODE_CALL;
    // In this case mode is an address, the yield PC.
    const bool yield = !scheduler && !call;
    const bool wlog_state = std::getenv("KORVANE_WLOG_STATE") != nullptr;
    const bool coverage = tier2_capture_enabled();
    const bool diag_on = ibr_diag_any();
    const bool sa1 = g_snes && g_snes->cart && g_snes->cart->sa1;
    // Fixed for the run: the machine, its cartridge's chips, the title's
    // quirks and the hooks' presence tests below read these.
    SnesMachine* const m = g_snes;
    Cartridge* const cart = m ? m->cart : nullptr;
    const bool clocked_chips = cart && (cart->gsu || cart->cx4 || cart->dsp1 || cart->sa1);
    // DSP-1 is missing here on purpose of the test: it is caught up by clock but not polled for an
    // interrupt.
    const bool irq_chips = cart && (cart->gsu || cart->cx4 || cart->sa1);
    const bool fixed_ff = snes_title_quirk(QUIRK_FIXED_IDLE_FASTFORWARDS);
    // Idle loops are watched and skipped only where the skip can repeat
    // every effect of the steps it covers: scheduler runs of g_cpu without
    // hooks, diagnostics, coverage or a chip that runs beside the CPU.
    const bool idle_ok = scheduler && !o.no_idle_skip && !fixed_ff && !coverage && !diag_on && !stop_list &&
                         ctx == &g_cpu && cart && !clocked_chips && !g_interp_pc_hook_count && !g_interp_step_hook &&
                         !g_interp_instr_hook && !o.core_diag;

    Cpu65816 cpu = {};
    cpu.context = ctx;
    cpu.read8 = interp_bus_read8;
    cpu.write8 = interp_bus_write8;
    cpu.read16 = interp_bus_read16;
    cpu.write16 = interp_bus_write16;
    cpu.report_brk = 1;
    cpu.options = snes_title_quirk(QUIRK_PEA_C2AE_CLEARS_Y) ? CPU65816_OPT_PEA_C2AE_CLEARS_Y : 0;
    ibr_read_back(&cpu, ctx);
    // Set after the registers are loaded, so entry_pc decides where the run starts.
    cpu.pb = (uint8_t)(entry_pc >> 16);
    cpu.pc = (uint16_t)entry_pc;

    interp_record_edge(0, entry_pc, IEK_ENTRY, 0, cpu.s);
    BridgeDiagRun diag;
    diag.watched = false;
    diag.total_steps = 0;
    diag.have_prev_traced = false;
    if (diag_on) ibr_diag_entry(&diag, ctx, entry_pc, entry_s);

    BridgeRunFF ff;
    // Step 0 stands for an empty slot; the fast-forward checks are passed steps + 1, which starts
    // at 1.
    for (int i = 0; i < 64; i++) {
        ff.quiesce_step[i] = 0;
        ff.quiesce_pc[i] = 0;
    }
    ff.q_valid = false;
    ff.pend_valid = false;
    for (PollSnap& p : ff.poll) p.step = 0;
    ff.poll_next = 0;
    ff.have_prev = false;
    ff.prev_pc = 0;

    uint32_t path[8];
    int path_count = 0;
    uint32_t expected = 0, prev_pc = 0;
    uint8_t prev_op = 0;
    int32_t steps = 0; // steps executed in this run
    // Start values of global counters, so writes made before this run do not count as its
    // progress.
    uint64_t progress_writes = g_interp_bus_writes, progress_changes = g_interp_read_changes;
    static time_t s_cov_second, s_cov_checkpoint;

    // Counts toward the step cap and is set back on progress, whereas steps is the run's total and
    // is not reset with it.
    uint32_t j = 0;
    IdleObserver idle;
    idle.active = false;
    idle.head = 0;
    idle.misses = 0;
    // Holds pointers to the loop's own counters, so an idle skip can account for the steps it
    // covers.
    IdleRun idle_run = {&steps, &j, path, &path_count, &expected, &prev_pc, &prev_op, &ff};
    // The hint of a quiescent stop is for the run entered right after it.
    if (!idle_ok || g_ibr.idle_hint_pc != entry_pc) g_ibr.idle_hint = 0;
    while (j < o.step_cap) {
        uint32_t pc24 = pbpc(&cpu);

        // 1-2
        if (diag_on) ibr_diag_pctrace((long)j, pc24);
        // Hooks and fast-forwards work on ctx, so it has to hold the registers as they are before
        // this instruction.
        ibr_publish(&cpu, ctx);
        if (g_interp_step_hook) {
            g_interp_step_hook(pc24, cpu.a, cpu.x, cpu.y);
            ibr_read_back(&cpu, ctx);
        }

        // 3
        if (scheduler) {
            if (steps > 0 && !cpu.flag_i && irq_source_pending(m, cart, irq_chips, ctx->master_clock)) {
                set_resume(pc24, cpu.s, IRR_IRQ_PENDING);
                return finish(ctx, &cpu, 1);
            }
            if (steps > 0 && g_snes_nmi_edge && interp_frame_nmi_pending()) {
                set_resume(pc24, cpu.s, IRR_NMI);
                return finish(ctx, &cpu, 1);
            }
            // 0 means no deadline. There is no step condition here: a run entered at or past the
            // deadline returns without executing anything.
            if (g_ibr.deadline && ctx->master_clock >= g_ibr.deadline) {
                set_resume(pc24, cpu.s, IRR_DEADLINE);
                return finish(ctx, &cpu, 1);
            }
            if (fixed_ff) {
                // 2 ends the run without going through finish, and 1 means the step was handled,
                // so the loop starts over and tests interrupts and the deadline against the new
                // state.
                int d9 = ibr_ff_d9(ctx, &cpu);
                if (d9 == 2) return 1;
                if (d9 == 1) {
                    steps++;
                    j++;
                    continue;
                }
                ibr_ff_vblank(ctx, &cpu);
            }
            // After a skip the loop begins again at the top, because the clock may have reached an
            // interrupt or the deadline.
            if (idle_ok && ibr_idle_step_start(&idle, ctx, &cpu, &idle_run)) continue;
            if (!o.no_quiescence && ibr_ff_quiescent(&ff, ctx, &cpu, steps + 1)) {
                ibr_idle_stop(&idle);
                // The frame runner enters the next run here at once; that
                // run watches the loop and skips it.
                if (idle_ok && g_ibr.idle_fail_pc != (pc24 | 0x80000000u)) {
                    // Kept only if the next run enters at this same PC; otherwise that run clears
                    // the hint at its start.
                    g_ibr.idle_hint = 1;
                    g_ibr.idle_hint_pc = pc24;
                }
                return 1;
            }
        } else if (vector && g_ibr.deadline && ctx->master_clock >= g_ibr.deadline) {
            // A handler still running at the frame's end (one that never
            // returns: BRK or COP whose vector leads back to itself) is
            // where the program now is. The frame ends on time, and the
            // next one resumes the handler in a scheduler run, where the
            // NMI interrupts it as it would any code; an RTI found later
            // pulls the frame the interrupt pushed, as on the console.
            set_resume(pc24, cpu.s, IRR_DEADLINE);
            return finish(ctx, &cpu, 1);
        }

        // 4
        if (g_interp_pc_hook_count) {
            bool redirected = false;
            uint32_t n = g_interp_pc_hook_count < INTERP_PC_HOOKS_MAX ? g_interp_pc_hook_count : INTERP_PC_HOOKS_MAX;
            for (uint32_t i = 0; i < n; i++) {
                const InterpPcHook& h = g_interp_pc_hooks[i];
                // Bit 23 is ignored in address matches throughout the loop, so $00:8000 and
                // $80:8000 count as the same place.
                if (!h.hook || ((h.address ^ pc24) & 0x7FFFFF)) continue;
                ibr_publish(&cpu, ctx);
                g_interp_redirect = 0;
                h.hook(ctx, pc24);
                ibr_read_back(&cpu, ctx);
                if (g_interp_redirect) {
                    // Applied after the read-back, so the redirect wins over whatever the hook
                    // left in ctx.
                    cpu.pb = g_interp_redirect_pb;
                    cpu.pc = g_interp_redirect_pc;
                    g_interp_redirect = 0;
                    redirected = true;
                    break;
                }
            }
            if (redirected) {
                // A redirect counts as a step, so hooks that send the program in a circle still
                // run into the cap.
                steps++;
                j++;
                continue;
            }
        }

        // 5
        if (diag_on) ibr_diag_low_exec(&diag, &cpu, pc24);

        // 6
        const bool nested_in_yield = g_ibr.sched_depth >= 1 && g_ibr.yield_owner && g_ibr.depth >= 2;
        if (!o.no_pollgate && (yield || (call && nested_in_yield))) {
            uint32_t at = 0;
            int reason = ibr_poll_gate(&ff, &cpu, steps + 1, &at);
            if (reason >= 0) return interp_bridge_exit(ctx, &cpu, at, mode, (uint8_t)reason);
        }

        // 7
        if (call && nested_in_yield && !((pc24 ^ g_ibr.yield_pc) & 0x7FFFFF) &&
            interp_peek8(g_ibr.yield_flag_addr) == g_ibr.yield_want) {
            // The nested run has reached the outer run's yield PC with the flag already set. It
            // arms an unwind for the run one level up: at depth 2 the owner depth is 1, and the
            // run at depth 1 takes the target when its bounce returns in step 22.
            ibr_resume_push(g_ibr.unwind_armed ? g_ibr.unwind_target : 0, pc24, cpu.s, IRR_NESTED_HANDOFF,
                            IRK_UNWIND_ARM);
            g_ibr.unwind_armed = 1;
            g_ibr.unwind_target = pc24;
            g_ibr.unwind_owner_depth = g_ibr.depth - 1;
            g_ibr.deadline_unwind = 0;
            if (diag.watched)
                std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n",
                             pc24, cpu.s, interp_peek8(g_ibr.yield_flag_addr), (int)g_ibr.unwind_owner_depth);
            return finish(ctx, &cpu, 1);
        }

        // 8
        if (yield && !((pc24 ^ (uint32_t)mode) & 0x7FFFFF)) {
            uint8_t flag = interp_peek8(flag_addr);
            // Recognises LDA flag_addr followed by BNE -5. The branch ends at pc + 5, so $FB leads
            // back to the LDA.
            bool pattern = interp_peek8(pc24) == 0xAD && interp_peek8(pc24 + 1) == (uint8_t)flag_addr &&
                           interp_peek8(pc24 + 2) == (uint8_t)(flag_addr >> 8) && interp_peek8(pc24 + 3) == 0xD0 &&
                           interp_peek8(pc24 + 4) == 0xFB;
            if (flag == want) {
                set_resume(pc24, cpu.s, IRR_YIELD_FLAG);
                return finish(ctx, &cpu, 1);
            }
            if (pattern) {
                // Setting P bit 5 gives an 8-bit accumulator, and the data bank follows the
                // program bank, so the LDA reads just the flag byte from there.
                cpu.db = cpu.pb;
                interp_cpu_set_p(&cpu, (uint8_t)(interp_cpu_get_p(&cpu) | 0x20));
                if (diag_on && steps > 16) ibr_diag_yield(&cpu, pc24, flag, want);
                // In the first 16 steps the loop is executed normally, so a run entered at the
                // wait loop does not end at once. This exit leaves g_ibr.resume_pc alone.
                if (steps > 16) return finish(ctx, &cpu, 1);
            }
        }

        // 9
        for (uint32_t i = 0; stop_list && i < stop_count; i++) {
            if ((stop_list[i] ^ pc24) & 0x7FFFFF) continue;
            // The registers must be in ctx before the translated body runs. The bounce passes 0
            // because no call instruction pushed a return address.
            finish(ctx, &cpu, 1);
            if (snes_aot_has_body(ctx, pc24)) snes_aot_bounce(ctx, pc24, 0);
            return 1;
        }

        // 10-11
        uint8_t op = interp_bus_read8(ctx, pc24);
        if (diag_on) ibr_diag_opcode(&diag, &cpu, pc24, op);
        if (path_count < 8) path[path_count++] = pc24 << 8 | op;
        if (diag_on) ibr_diag_record(&diag, pc24, op);
        ibr_recent_push(pc24, cpu.s, op);
        // A PC other than the fall-through address is a control edge. The first step has no
        // predecessor, and its entry edge was recorded before the loop.
        if (steps > 0 && pc24 != expected) {
            interp_record_edge(prev_pc, pc24, edge_kind_of(prev_op), prev_op, cpu.s);
            if (idle.active) ibr_idle_note_edge(&idle, prev_pc, pc24, edge_kind_of(prev_op), prev_op, cpu.s);
        }
        // Only the low 16 bits advance: three bytes at $12FFFE lead to $120001, not into bank $13.
        expected = (pc24 & 0xFF0000) | (uint16_t)(cpu.pc + insn_length(op, &cpu));

        // 12
        if (diag_on) ibr_diag_after_fetch(&diag, &cpu, pc24, op, entry_pc, path, path_count);

        // 13
        if (wlog_state) ibr_publish(&cpu, ctx);
        // Per-instruction totals, cleared here so that step 14 charges exactly this instruction's
        // bus accesses.
        g_ibr.bus_master = 0;
        g_ibr.bus_xfers = 0;
        g_ibr.op = op;
        g_ibr.core = &cpu;
        g_ibr.accounting = 1;
        g_interp_pc = pc24;
        // Marks the clock before the instruction. Whatever master_clock gains while the opcode
        // runs is time the CPU was stopped.
        ctx->aux = ctx->master_clock;
        const uint64_t held_before = g_snes_cpu_held;
        if (g_interp_instr_hook) g_interp_instr_hook(pc24, cpu.flag_m, cpu.flag_x);
        uint16_t d_before = cpu.d, s_before = cpu.s;
        if (diag_on) ibr_diag_pre_op((long)j, pc24);
        int cycles = runOpcode(&cpu);
        g_ibr.accounting = 0;
        g_cpu_access_offset = 0;
        if (diag_on) ibr_diag_post_op((long)j, cycles, &cpu, pc24, op, d_before, s_before);

        // 14
        if (cycles < 1) cycles = 1;
        if (coverage) {
            tier2_record_cpu_cost(pc24, (uint8_t)(cpu.flag_x | cpu.flag_m << 1), cpu.flag_e, (uint64_t)cycles);
            // The wall clock is read only every 16,384 steps. The journal is then flushed at most
            // once per second and a checkpoint made when more than 4 seconds have passed.
            if (((steps + 1) & 16383) == 0) {
                time_t now = std::time(nullptr);
                if (now != s_cov_second) {
                    s_cov_second = now;
                    tier2_journal_flush();
                }
                if (now - s_cov_checkpoint > 4) {
                    s_cov_checkpoint = now;
                    tier2_checkpoint(snes_game_name());
                }
            }
        }
        ctx->cycles += (uint64_t)cycles;
        // A DMA started by the instruction halted the CPU and moved its
        // clock on; the APU is owed that time as well. The bus held by HDMA
        // or DRAM refresh held the CPU too, on the way to an access of the
        // instruction or to its end.
        uint64_t held = g_snes_cpu_held - held_before;
        // With aux at 1000, the clock now at 1600 and 40 clocks held by HDMA or refresh, moved is
        // 600 and halted 560. The comparisons keep the unsigned differences from wrapping.
        uint64_t moved = ctx->master_clock > ctx->aux ? ctx->master_clock - ctx->aux : 0;
        uint64_t halted = moved > held ? moved - held : 0;
        // Cycles without a bus access. INX takes 2 cycles with one fetch, so 1 is internal;
        // fetched from slow memory at 8 clocks it costs 8 + 6 = 14.
        uint64_t internal = (uint32_t)cycles > g_ibr.bus_xfers ? (uint64_t)cycles - g_ibr.bus_xfers : 0;
        // Length of the instruction's last cycle, which irq_source_pending uses to decide whether
        // the interrupt came too late for this boundary.
        g_ibr.last_cycle =
            (kLastCycleInternal.always[op] || (kLastCycleInternal.branch[op] && internal)) ? 6 : g_ibr.last_speed;
        uint64_t delta = g_ibr.bus_master + 6 * internal;
        ctx->master_clock += delta;
        ctx->aux = ctx->master_clock;
        step_catch_up(ctx, m, cart, clocked_chips);
        // Read again because the catch-up can itself hold the CPU and move the clock.
        held = g_snes_cpu_held - held_before;
        ctx->aux = ctx->master_clock;

        // 15
        if (!(g_apu_guest_clock_sync && !g_apu_cpu_clock_mode && sa1)) {
            // The APU runs on while the CPU is stopped, so halted and held time is owed as well.
            // It is handed over in batches, and finish delivers the remainder.
            g_ibr.apu_pending += delta + halted + held;
            if (g_ibr.apu_pending >= o.apu_flush_thresh) interp_apu_catch_up(ctx);
        }
        if (idle.active) ibr_idle_step_end(&idle, op, cycles, delta, halted, cpu.stopped || cpu.waiting);

        // 16
        if (diag_on) ibr_diag_cycles(pc24, op, cycles, delta);

        // 17
        steps++;
        // In a scheduler run a bus write or a changed read restarts the cap, which therefore
        // counts only steps without visible progress. In the other modes the cap is not restarted
        // here.
        if (scheduler && (g_interp_bus_writes != progress_writes || g_interp_read_changes != progress_changes)) {
            progress_writes = g_interp_bus_writes;
            progress_changes = g_interp_read_changes;
            interp_apu_catch_up(ctx);
            j = 0;
        }

        // 18
        if (cpu.stopped) {
            // STP in any mode, a handler included: the processor stops
            // until the console is reset; the frame keeps it stopped.
            set_resume(pbpc(&cpu), cpu.s, IRR_STP);
            g_ibr.stp_exit = 1;
            return finish(ctx, &cpu, 1);
        }
        if (cpu.waiting) {
            // Call runs, handlers included, go straight on after WAI. The other modes end here and
            // resume behind the instruction.
            cpu.waiting = 0;
            if (!call) {
                set_resume(pbpc(&cpu), cpu.s, IRR_WAI);
                g_ibr.wai_exit = 1;
                return finish(ctx, &cpu, 1);
            }
        }

        // 19
        if (vector && op == 0x40) return finish(ctx, &cpu, 1);

        // 20
        if (j == 0 && out_resume_pc) *out_resume_pc = pbpc(&cpu);

        // 21
        if (op == 0x6C || op == 0x7C || op == 0xDC) {
            ibr_publish(&cpu, ctx);
            uint32_t target = pbpc(&cpu);
            // Indirect jumps are only recorded. The loop interprets the target even when a
            // translated body exists; only calls bounce.
            if (coverage && !snes_aot_has_body(ctx, target)) {
                note_fallback_site(&cpu, pc24, target, 4);
            }
        }

        // 22
        if (op == 0x20 || op == 0x22 || op == 0xFC) {
            // The call has executed: its return address is on the stack and the core's PC is the
            // target.
            ibr_publish(&cpu, ctx);
            uint32_t target = pbpc(&cpu);
            bool has_body = snes_aot_has_body(ctx, target);
            // Interprets into the target when there is no body, when a scheduler or yield run has
            // lle_bounce off, or when the options single the target out.
            bool into = !has_body || !(call || o.lle_bounce) ||
                        (o.interp_target_set && !((target ^ o.interp_target) & 0x7FFFFF)) ||
                        interp_target_list_contains(target);
            for (uint32_t i = 0; !into && i < g_interp_into_target_count && i < INTERP_INTO_TARGETS_MAX; i++)
                if (!((g_interp_into_targets[i] ^ target) & 0x7FFFFF)) into = true;
            if (into) {
                if (!has_body && coverage) {
                    note_fallback_site(&cpu, pc24, target, 3);
                }
                if (diag.watched)
                    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op,
                                 pc24, target, cpu.s);
            } else {
                if (g_ibr.apu_pending >= o.apu_flush_thresh) interp_apu_catch_up(ctx);
                uint32_t saved_active = g_interp_active;
                // Cleared while translated code runs and restored right after it.
                g_interp_active = 0;
                if (g_interp_bounce_hook) g_interp_bounce_hook(target, cpu.flag_m, cpu.flag_x);
                interp_record_edge(pc24, target, IEK_AOT_CALL, op, cpu.s);
                g_interp_pc = 0;
                uint16_t sp_pre = cpu.s;
                // The last argument is the size of the return address on the stack: 3 bytes for
                // JSL, 2 for JSR.
                uint32_t result = snes_aot_bounce(ctx, target, op == 0x22 ? 3 : 2);
                g_interp_active = saved_active;
                // Translated code may have changed what the page table maps.
                cpu_pages_begin(ctx);
                ibr_read_back(&cpu, ctx);
                if (diag.watched)
                    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
                                 op, pc24, target, sp_pre, (int)result, cpu.s);
                // A JSR at $808000 returns to $808003 and a JSL to $808004, plus what the bounce
                // flag adds. The sum is cut to 16 bits, so it stays in the caller's bank.
                uint32_t ret_len = (op == 0x22 ? 4u : 3u) + snes_aot_bounce_flag(target);
                uint8_t ret_pb = (uint8_t)(pc24 >> 16);
                uint16_t ret_pc = (uint16_t)(pc24 + ret_len);
                if (result == 0) {
                    cpu.pb = ret_pb;
                    cpu.pc = ret_pc;
                    if (restart_after_bounce) {
                        // Restarts the cap, but at 1, since 0 would make step 20 overwrite
                        // *out_resume_pc.
                        j = 1;
                        prev_pc = pc24;
                        prev_op = op;
                        ff.prev_pc = pc24;
                        ff.have_prev = true;
                        continue;
                    }
                } else if (g_ibr.unwind_armed) {
                    // A deadline unwind ignores the owner depth: the first run with a nonzero mode
                    // turns the target into the resume PC and disarms it, while runs with mode 0
                    // pass it outward.
                    if (g_ibr.deadline_unwind) {
                        if (mode != 0) {
                            ibr_resume_push(g_ibr.resume_pc, g_ibr.unwind_target, cpu.s, IRR_DEADLINE_UNWIND,
                                            IRK_SET);
                            g_ibr.resume_pc = g_ibr.unwind_target;
                            g_ibr.unwind_armed = 0;
                            g_ibr.deadline_unwind = 0;
                        }
                        return finish(ctx, &cpu, 1);
                    }
                    if (g_ibr.depth != g_ibr.unwind_owner_depth) {
                        interp_copy_regs_back(&cpu, ctx);
                        return 1; // the unwind travels outward
                    }
                    uint32_t target_pc = g_ibr.unwind_target;
                    if (std::getenv("KORVANE_YIELD_STACK_DIAG") && g_guest_frame_counter > 5389)
                        std::fprintf(stderr,
                                     "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                                     (int)g_guest_frame_counter, target, sp_pre, cpu.s, target_pc);
                    ibr_resume_push(pc24, target_pc, cpu.s, IRR_YIELD_UNWIND, IRK_UNWIND_CONSUME);
                    // Disarmed before the loop goes on at the target, or the next bounce that
                    // returns nonzero would take it again.
                    g_ibr.unwind_armed = 0;
                    g_ibr.unwind_target = 0;
                    g_ibr.deadline_unwind = 0;
                    cpu.pb = (uint8_t)(target_pc >> 16);
                    cpu.pc = (uint16_t)target_pc;
                    interp_record_edge(pc24, target_pc, IEK_EXTERNAL, op, cpu.s);
                    if (diag.watched)
                        std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
                                     target_pc, cpu.s, (uint32_t)mode & 0xFFFFFF, (int)g_ibr.sched_depth,
                                     (int)g_ibr.depth);
                } else if (result == 1 && (!call || (int16_t)(cpu.s - entry_s) <= 0)) {
                    // Goes on behind the call. Call mode gets here only while S is not above its
                    // entry value; the signed 16-bit difference keeps that right across a wrap, as
                    // $FFFE - $0001 is -3.
                    cpu.pb = ret_pb;
                    cpu.pc = ret_pc;
                } else if (!call) {
                    if (s_nlr_lines < 8) {
                        s_nlr_lines++;
                        std::fprintf(stderr,
                                     "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                                     "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                                     (int)result, target, (int)g_guest_frame_counter, pc24, sp_pre, cpu.s, entry_s);
                    }
                    // A yield or scheduler run cannot pass a return across frames outward, so it
                    // stops with 0.
                    return finish(ctx, &cpu, 0);
                } else {
                    interp_copy_regs_back(&cpu, ctx);
                    // With another run above, the result travels out raised by 2, so 1 becomes 3;
                    // the outermost run reports a plain 1.
                    return g_ibr.depth < 2 ? 1 : (int)(result + 2);
                }
            }
        }

        // 23
        if (call && !vector && (op == 0x60 || op == 0x6B)) {
            // The routine is left when the return pulls S above the entry value. With entry S
            // $01FD, an inner JSR goes to $01FB and its RTS back to $01FD, which stays inside; the
            // final RTS reaches $01FF and exits.
            bool exit = cpu.s > entry_s;
            if (diag.watched)
                std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc24, cpu.s,
                             entry_s, exit ? 1 : 0);
            if (exit) {
                if (out_return_pc) *out_return_pc = pbpc(&cpu);
                return finish(ctx, &cpu, 1);
            }
        }

        prev_pc = pc24;
        prev_op = op;
        ff.prev_pc = pc24;
        ff.have_prev = true;
        j++;
    }

    report_step_cap(ctx, &cpu, entry_pc, mode, flag_addr, path, path_count, &diag);
    // A capped handler leaves the resume PC untouched, so the main program's resume point is not
    // replaced by an address inside the handler.
    if (!vector) set_resume(pbpc(&cpu), cpu.s, IRR_STEP_CAP);
    return finish(ctx, &cpu, 0);
}
