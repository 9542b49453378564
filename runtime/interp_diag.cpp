// Optional traces and the program-bank trap of the interpreter bridge.
//
// Each is switched on by an environment variable (read once) and prints to
// stderr at a fixed point of the bridge's step loop. They look at guest
// memory through the side-effect-free peek, so a trace changes nothing in
// the machine; the trap is the one diagnostic that ends the process.
#include <cstdio>
#include <cstdlib>

#include "runtime/cart/cartridge.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"

// Fills one shared set of switches from the environment and offers hooks that each test their own
// switch and stay silent when it is off. State belonging to one bridge run lives in BridgeDiagRun:
// ibr_diag_record fills its 256-entry ring of executed steps, which the low-execution, COP, trap
// and step-cap reports then print. The low-execution check compares the current PC with the last
// recorded one, so it must be called before that step is recorded.
BridgeDiagSwitches g_ibr_diag;

// Lines printed so far, for the whole process: no run resets them, so once a limit (8, 8, 3000 and
// 64) is reached that trace stays silent until restart.
static int s_low_exec_lines, s_cop_lines, s_c2_lines, s_yield_lines;

// Reads two hex numbers such as "C08000-C080FF"; callers treat both ends as inclusive. On failure
// lo and hi keep their old values, so the returned flag must be tested before they are used.
static bool parse_range(const char* v, uint32_t* lo, uint32_t* hi)
{
    unsigned long a, b;
    if (!v || !v[0] || std::sscanf(v, "%lx-%lx", &a, &b) != 2) return false;
    *lo = (uint32_t)a;
    *hi = (uint32_t)b;
    return true;
}

void interp_diag_decide()
{
    BridgeDiagSwitches& d = g_ibr_diag;
    d.watch_on = parse_range(std::getenv("KORVANE_IBRWATCH"), &d.watch_lo, &d.watch_hi);
    // -1 matches every frame.
    d.watch_frame = -1;
    // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" selects frame 8.
    if (const char* f = std::getenv("KORVANE_IBRWATCH_FRAME"); f && f[0]) d.watch_frame = std::strtol(f, nullptr, 0);
    d.pctrace = 0;
    if (const char* p = std::getenv("KORVANE_INTERP_PCTRACE")) {
        long n = std::strtol(p, nullptr, 10);
        // Zero, negative or non-numeric text leaves the trace off, which also keeps a zero divisor
        // out of ibr_diag_pctrace.
        d.pctrace = n > 0 ? n : 0;
    }
    // From here on mere presence counts for the plain switches: a variable set to "0" still turns
    // its trace on.
    d.trace = std::getenv("KORVANE_INTERP_TRACE") != nullptr;
    d.xce_trace = std::getenv("KORVANE_XCE_TRACE") != nullptr;
    d.c2watch = std::getenv("KORVANE_C2WATCH") != nullptr;
    d.trap_badpb = std::getenv("KORVANE_TRAP_BADPB") != nullptr;
    d.dtrace = std::getenv("KORVANE_INTERP_DTRACE") != nullptr;
    d.yield_diag = std::getenv("KORVANE_YIELD_DIAG") != nullptr;
    d.cyc_watch_on = parse_range(std::getenv("KORVANE_CYC_WATCH"), &d.cyc_lo, &d.cyc_hi);
    d.decided = true;
}

// A new switch has to be added to this test too. watch_frame is absent because it only narrows
// watch_on.
bool ibr_diag_any()
{
    const BridgeDiagSwitches& d = ibr_diag();
    return d.watch_on || d.pctrace || d.trace || d.xce_trace || d.c2watch || d.trap_badpb || d.dtrace ||
           d.yield_diag || d.cyc_watch_on;
}

void ibr_diag_entry(BridgeDiagRun* r, CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s)
{
    const BridgeDiagSwitches& d = ibr_diag();
    // Judged on the entry PC alone: a run that enters elsewhere and later reaches the range is not
    // watched.
    r->watched = d.watch_on && entry_pc >= d.watch_lo && entry_pc <= d.watch_hi &&
                 (d.watch_frame == -1 || d.watch_frame == (long)g_guest_frame_counter);
    if (r->watched)
        std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", (int)g_guest_frame_counter,
                     entry_pc, entry_s, ctx->s);
}

void ibr_diag_pctrace(long j, uint32_t pc)
{
    long n = ibr_diag().pctrace;
    // With n = 1000 this prints steps 0, 1000, 2000 and so on; n > 0 is tested first because the
    // remainder needs a nonzero divisor.
    if (n > 0 && j % n == 0) std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", j, pc, interp_peek8(pc));
}

// Prints up to count recorded steps, oldest first. count must not exceed 256, the size of the
// ring.
static void print_prior(const BridgeDiagRun* r, long count)
{
    long have = r->total_steps < count ? r->total_steps : count;
    for (long i = have; i >= 1; i--) {
        // With 300 steps recorded and count 16, i runs from 16 to 1 and reads slots 28 (284 & 255)
        // to 43 (299 & 255).
        uint32_t t = r->trace_pc[(uint64_t)(r->total_steps - i) & 255];
        std::fprintf(stderr, " $%06X/%02X", t >> 8, t & 0xFF);
    }
    std::fprintf(stderr, "\n");
}

void ibr_diag_low_exec(BridgeDiagRun* r, const Cpu65816* cpu, uint32_t pc)
{
    // The first step of a run has no predecessor to compare with.
    if (!ibr_diag().trace || !r->have_prev_traced) return;
    uint32_t prev = r->prev_traced_pc >> 8;
    // Fires only on the crossing from the upper to the lower half of a bank, not on each low step.
    // Banks are ignored, so $C08123 to $7E2000 counts.
    if ((pc & 0xFFFF) < 0x8000 && (prev & 0xFFFF) >= 0x8000 && s_low_exec_lines < 8) {
        s_low_exec_lines++;
        std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                     prev, r->prev_traced_pc & 0xFF, pc, cpu->flag_m, cpu->flag_x, cpu->db, cpu->s, cpu->a);
        print_prior(r, 64);
    }
}

void ibr_diag_opcode(BridgeDiagRun* r, const Cpu65816* cpu, uint32_t pc, uint8_t op)
{
    const BridgeDiagSwitches& d = ibr_diag();
    if (d.trace && op == 0x02 && s_cop_lines < 8) {
        s_cop_lines++;
        std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, cpu->flag_m,
                     cpu->flag_x, cpu->db, cpu->s, cpu->a);
        print_prior(r, 16);
    }
    if (d.xce_trace && op == 0xFB)
        std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", (int)g_guest_frame_counter, pc, cpu->flag_e,
                     cpu->flag_c, cpu->s);
}

void ibr_diag_record(BridgeDiagRun* r, uint32_t pc, uint8_t op)
{
    if (!ibr_diag().trace) return;
    // The PC takes the upper 24 bits and the opcode the low 8: $C084B2 with $A5 becomes $C084B2A5.
    uint32_t t = pc << 8 | op;
    r->trace_pc[(uint64_t)r->total_steps & 255] = t;
    // Counts on past 256 without wrapping; print_prior needs the true total to find the oldest
    // valid slot.
    r->total_steps++;
    r->prev_traced_pc = t;
    r->have_prev_traced = true;
}

static uint8_t sdd1_register(uint16_t reg)
{
    // $FF stands in when the cartridge has no such chip, so the trace line can still be printed.
    if (!g_snes || !g_snes->cart || !g_snes->cart->sdd1) return 0xFF;
    return cart_read(g_snes->cart, 0x00, reg);
}

void ibr_diag_after_fetch(BridgeDiagRun* r, const Cpu65816* cpu, uint32_t pc, uint8_t op, uint32_t entry_pc,
                          const uint32_t* path, int path_count)
{
    const BridgeDiagSwitches& d = ibr_diag();
    if (d.c2watch && pc >= 0xC2FC40 && pc <= 0xC2FF00 && s_c2_lines < 3000) {
        s_c2_lines++;
        uint32_t bank = pc & 0xFF0000;
        std::fprintf(stderr,
                     "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                     "r4805=%02X r4806=%02X r4807=%02X\n",
                     (int)g_guest_frame_counter, pc, cpu->flag_m, cpu->flag_x, cpu->flag_e, cpu->db, cpu->s, cpu->a,
                     op, interp_peek8(bank | (uint16_t)(pc + 1)), interp_peek8(bank | (uint16_t)(pc + 2)),
                     interp_peek8(bank | (uint16_t)(pc + 3)), sdd1_register(0x4804), sdd1_register(0x4805),
                     sdd1_register(0x4806), sdd1_register(0x4807));
    }
    if (d.trap_badpb) {
        uint8_t pb = cpu->pb;
        // Banks $40-$7D and $C0-$FF trip the trap; $00-$3F, the work RAM banks $7E-$7F and $80-$BF
        // pass.
        if ((pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0) {
            std::fprintf(stderr,
                         "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — corrupted "
                         "control transfer\n",
                         pb, pc, op, (int)g_guest_frame_counter, cpu->s);
            // The ring is filled only while the trace switch is on, so otherwise a null ring and a
            // zero count are passed.
            interp_trace(entry_pc, path, path_count, d.trace ? r->trace_pc : nullptr, d.trace ? r->total_steps : 0);
            interp_recent(512, stderr);
            std::fflush(stderr);
            std::exit(43);
        }
    }
}

void ibr_diag_pre_op(long j, uint32_t pc)
{
    // The first four steps are bracketed by this and the post-op line whatever the sampling
    // interval is.
    if (ibr_diag().pctrace && j < 4) std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", j, pc);
}

void ibr_diag_post_op(long j, int cycles, const Cpu65816* cpu, uint32_t pc, uint8_t op, uint16_t d_before,
                      uint16_t s_before)
{
    const BridgeDiagSwitches& d = ibr_diag();
    if (d.pctrace && j < 4)
        std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", j, cycles, cpu->pb, cpu->pc);
    // The caller must sample D and S before the instruction runs. A PLD, for instance, shows S
    // rising by 2 beside the new D.
    if (d.dtrace && cpu->d != d_before)
        std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                     (int)g_guest_frame_counter, pc, op, d_before, cpu->d, s_before, cpu->s);
}

void ibr_diag_cycles(uint32_t pc, uint8_t op, int cycles, uint64_t master_delta)
{
    const BridgeDiagSwitches& d = ibr_diag();
    if (!d.cyc_watch_on || pc < d.cyc_lo || pc > d.cyc_hi) return;
    // Cycles without a bus transfer: 5 cycles with 4 transfers give 1. The comparison stops 5
    // minus 6 from wrapping to 4294967295.
    uint32_t internal = (uint32_t)cycles > g_ibr.bus_xfers ? (uint32_t)cycles - g_ibr.bus_xfers : 0;
    std::fprintf(stderr,
                 "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                 (int)g_guest_frame_counter, pc, op, cycles, g_ibr.bus_xfers, (unsigned long long)g_ibr.bus_master,
                 internal, (unsigned long long)master_delta);
}

void ibr_diag_yield(const Cpu65816* cpu, uint32_t pc, uint8_t flag, uint8_t want)
{
    if (!ibr_diag().yield_diag || s_yield_lines >= 64) return;
    s_yield_lines++;
    std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n", pc,
                 flag, want, cpu->flag_m, cpu->flag_x, cpu->db, cpu->s, cpu->a, cpu->flag_z);
}

void ibr_diag_step_cap(BridgeDiagRun* r, uint32_t entry_pc, const uint32_t* path, int path_count)
{
    // Without the trace switch the ring holds no steps to show. Unlike the trap, this report
    // returns to the caller.
    if (!ibr_diag().trace) return;
    interp_trace(entry_pc, path, path_count, r->trace_pc, r->total_steps);
    interp_edges(64, nullptr);
    interp_resume(32, nullptr);
}
