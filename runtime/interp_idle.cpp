// Idle loops of the interpreter floor: a short loop that polls and changes
// nothing is run once by the interpreter while this file watches it, and
// then the iterations that follow are charged without interpreting them, up
// to the first instruction boundary at which something the loop reads may
// have changed (or the deadline, a timer IRQ point, the step cap).
//
// Owns: the per-run observer of one loop iteration (the state, time and
// reads of each step) and the skip that repeats it: master clock with the
// holds of the bus, cycle counts, the APU work the steps would have flushed, the
// bridge's counters and rings and the interpreter's statistics, landing on
// the step at the boundary with exactly the registers, flags and open bus
// the interpreter would have had there. Never: allocates, locks (beyond the
// APU work the skipped steps would have done themselves) or logs.
//
// What may change what a loop reads, and when:
//   ROM, work RAM, battery RAM       nothing (no chip runs, HDMA writes
//                                    only the PPU, interrupts end the skip)
//   $4210 (NMI flag)                 the start of line 225
//   $4211 (timer flag)               the timer IRQ point (always a bound)
//   $4212 (beam, auto-joypad busy)   the next hblank edge, the end of busy
//   $4213-$4217 (I/O port, ALU)      nothing (only writes change them)
//   $4218-$421F (auto-joypad data)   the start of line 225 (auto read on)
//   $2140-$217F (APU ports)          any APU cycle: each read is made for
//                                    real after the APU was brought to its
//                                    time, and the skip ends before the
//                                    instruction whose read finds a change;
//                                    while the SPC700 sits in a loop that
//                                    writes nothing, not before that loop
//                                    may end (the reads up to then pass at
//                                    once)
// Anything else read by the loop, any write, and any instruction with a
// control effect of the bridge's own (calls, returns, interrupts, WAI, STP)
// leave the loop to the interpreter.
//
// A read is made inside its instruction, after the instruction's earlier
// cycles and any hold of the bus on the way: the skip lands early enough
// that no repeated read can reach the moment its value changes, and skips
// nothing when a value may have changed while the iteration it repeats was
// watched. The holds of the bus (DRAM refresh on every line, HDMA on the
// lines it runs) stop the CPU as they do when it is interpreted: each one
// moves the clock of the first step boundary at or after its start, and
// every later one, on by its length.
#include <algorithm>
#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/audio_lock.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cpu_access.h"
#include "runtime/cpu_pages.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"

IdleObserver* g_ibr_idle;

namespace {

enum : uint64_t { NEVER = ~0ull };

// ---- Loop heads that are not worth watching ---------------------------------

// A head whose loop cannot be repeated (it writes, reads something this file
// cannot time, does not come round unchanged) is left alone for a while;
// code can change, so the verdict expires.
struct IdleVerdict {
    uint32_t pc;
    uint32_t until_frame;
    uint32_t epoch;
};
IdleVerdict s_rejected[64];
// Verdicts belong to one machine and one reset of the bridge.
uint32_t s_epoch = 1;

inline uint32_t verdict_slot(uint32_t pc) { return (pc ^ (pc >> 6) ^ (pc >> 12)) & 63; }

bool rejected(uint32_t pc)
{
    const IdleVerdict& v = s_rejected[verdict_slot(pc)];
    return v.pc == (pc | 0x80000000u) && v.epoch == s_epoch && g_guest_frame_counter < v.until_frame;
}

void reject(uint32_t pc, uint32_t frames)
{
    s_rejected[verdict_slot(pc)] = IdleVerdict{pc | 0x80000000u, g_guest_frame_counter + frames, s_epoch};
}

// A watch that ended without the loop coming round (it left the loop, or
// was about to leave for translated code): not the loop's fault, but a head
// that never comes round is not watched every time.
void miss(IdleObserver* o)
{
    if (++o->misses >= 4) {
        reject(o->head, 2);
        o->misses = 0;
    }
}

// ---- Observation --------------------------------------------------------------

inline bool is_backward_transfer(uint8_t op)
{
    switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: // Bcc
    case 0x80: case 0x82:                                                               // BRA, BRL
    case 0x4C: case 0x5C:                                                               // JMP, JML
        return true;
    default: return false;
    }
}

// Opcodes whose effects the bridge handles itself (calls and returns,
// interrupts, WAI, STP, mode switches that a skip could not repeat) or that
// write memory by their nature.
inline bool repeatable_opcode(uint8_t op)
{
    switch (op) {
    case 0x00: case 0x02: case 0x40: case 0xCB: case 0xDB:   // BRK COP RTI WAI STP
    case 0x20: case 0x22: case 0xFC: case 0x60: case 0x6B:   // calls, returns
    case 0x6C: case 0x7C: case 0xDC:                         // indirect jumps
    case 0x44: case 0x54:                                    // block moves
        return false;
    default: return true;
    }
}

void take_state(IdleState* st, const CpuContext* ctx, const Cpu65816* cpu)
{
    st->a = cpu->a;
    st->x = cpu->x;
    st->y = cpu->y;
    st->s = cpu->s;
    st->d = cpu->d;
    st->db = cpu->db;
    st->pb = cpu->pb;
    st->flags[0] = cpu->flag_c;
    st->flags[1] = cpu->flag_z;
    st->flags[2] = cpu->flag_v;
    st->flags[3] = cpu->flag_n;
    st->flags[4] = cpu->flag_i;
    st->flags[5] = cpu->flag_d;
    st->flags[6] = cpu->flag_x;
    st->flags[7] = cpu->flag_m;
    st->flags[8] = cpu->flag_e;
    st->open_bus = ctx->open_bus;
    st->last_bus = (g_snes && g_snes->cart) ? g_snes->cart->last_bus_address : 0;
}

bool same_state(const IdleState& a, const IdleState& b)
{
    return a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.d == b.d && a.db == b.db && a.pb == b.pb &&
           std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 && a.open_bus == b.open_bus && a.last_bus == b.last_bus;
}

void put_state(const IdleState& st, CpuContext* ctx, Cpu65816* cpu)
{
    cpu->a = st.a;
    cpu->x = st.x;
    cpu->y = st.y;
    cpu->s = st.s;
    cpu->d = st.d;
    cpu->db = st.db;
    cpu->pb = st.pb;
    cpu->flag_c = st.flags[0];
    cpu->flag_z = st.flags[1];
    cpu->flag_v = st.flags[2];
    cpu->flag_n = st.flags[3];
    cpu->flag_i = st.flags[4];
    cpu->flag_d = st.flags[5];
    cpu->flag_x = st.flags[6];
    cpu->flag_m = st.flags[7];
    cpu->flag_e = st.flags[8];
    ctx->open_bus = st.open_bus;
    if (g_snes && g_snes->cart) g_snes->cart->last_bus_address = st.last_bus;
}

void take_counts(IdleCounts* c)
{
    c->nonrom = g_interp_nonrom_reads;
    c->vol = g_interp_volatile_reads;
    c->io = snes_io_access_count();
    c->apu_io = snes_apu_port_access_count();
}

// Starts watching the loop at head, with the machine as it stands there as
// the watch's first step.
void begin(IdleObserver* o, uint32_t head, bool hinted, const IdleRun* run, const CpuContext* ctx,
           const Cpu65816* cpu)
{
    o->active = true;
    o->hinted = hinted;
    o->failed = false;
    o->head = head;
    o->clock0 = ctx->master_clock;
    o->n = 0;
    o->nreads = 0;
    o->writes0 = g_interp_bus_writes;
    o->changes0 = g_interp_read_changes;
    g_ibr_idle = o;
    IdleStep& st = o->st[0];
    st.pc = head;
    st.expected = *run->expected;
    st.edge = 0;
    take_state(&st.at, ctx, cpu);
    take_counts(&st.counts);
}

void end(IdleObserver* o)
{
    o->active = false;
    if (g_ibr_idle == o) g_ibr_idle = nullptr;
}

// ---- What the loop reads ------------------------------------------------------

enum ReadClass : uint8_t { RC_STABLE, RC_NMI_FLAG, RC_BEAM, RC_AUTOJOY, RC_APU, RC_UNTIMED };

ReadClass classify(uint32_t address)
{
    const CpuPage& pg = g_cpu_pages[address >> CPU_PAGE_SHIFT];
    if (pg.read) return RC_STABLE; // ROM, work RAM, battery RAM
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    if (bank & 0x40) return RC_UNTIMED;
    if (off >= 0x2140 && off <= 0x217F) return RC_APU;
    switch (off) {
    case 0x4210: return RC_NMI_FLAG;
    case 0x4211: return RC_STABLE; // the timer IRQ point bounds every skip
    case 0x4212: return RC_BEAM;
    case 0x4213: case 0x4214: case 0x4215: case 0x4216: case 0x4217: return RC_STABLE;
    default: break;
    }
    if (off >= 0x4218 && off <= 0x421F) return RC_AUTOJOY;
    return RC_UNTIMED;
}

// ---- Time ---------------------------------------------------------------------

// The loop's time, step by step: the master clocks and cycles of each step,
// their sums over the iteration and the prefix sums inside it, and the holds
// of the bus the steps meet.
struct Period {
    int n;
    uint64_t P, Y;
    uint64_t pre[IDLE_STEPS_MAX + 1];  // master clocks before step i
    uint64_t ypre[IDLE_STEPS_MAX + 1]; // cycles before step i
    uint64_t c0;                       // the clock at the start
    int holds;                         // holds applied below
    const uint64_t* hold_step;         // boundary each one moves first (ascending)
    const uint64_t* hold_shift;        // the clocks all holds up to it add
};

inline uint64_t base_of(const Period& p, uint64_t s) { return (s / (uint64_t)p.n) * p.P + p.pre[s % (uint64_t)p.n]; }

// Clocks the holds add by boundary s.
inline uint64_t shift_of(const Period& p, uint64_t s)
{
    int lo = 0, hi = p.holds; // first hold whose boundary lies after s
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (p.hold_step[mid] <= s) lo = mid + 1;
        else hi = mid;
    }
    return lo ? p.hold_shift[lo - 1] : 0;
}

// The master clocks from the start to the boundary before step s, holds
// included, and the CPU clock there.
inline uint64_t elapsed_of(const Period& p, uint64_t s) { return base_of(p, s) + shift_of(p, s); }
inline uint64_t boundary(const Period& p, uint64_t s) { return p.c0 + elapsed_of(p, s); }

// The first boundary at or after (q, r) (iterations, step) whose base
// reaches x, as the same pair.
inline void first_base_from(const Period& p, uint64_t x, uint64_t* q, int* r)
{
    if (x / p.P > *q) {
        *q = x / p.P;
        *r = 0;
    }
    while (*q * p.P + p.pre[*r] < x) {
        if (++*r == p.n) {
            *r = 0;
            ++*q;
        }
    }
}

// Holds of one skip, and the boundaries they move.
enum { IDLE_HOLDS_MAX = 2048 };
SnesBusHold s_holds[IDLE_HOLDS_MAX];
uint64_t s_hold_step[IDLE_HOLDS_MAX];
uint64_t s_hold_shift[IDLE_HOLDS_MAX];
uint32_t s_longest_hold; // no hold of the skip is longer

// Places the holds met over the next horizon clocks: each moves the first
// boundary at or after its start (with the holds before it counted). False
// when they cannot be known.
bool place_holds(Period* p, SnesMachine* m, uint64_t horizon)
{
    SnesHoldCursor cursor;
    if (!snes_bus_holds_begin(m, &cursor)) return false;
    int count = snes_bus_holds_next(&cursor, horizon, s_holds, IDLE_HOLDS_MAX);
    if (count < 0 || cursor.line_start <= (int64_t)horizon) return false;
    s_longest_hold = cursor.longest;
    uint64_t shift = 0, q = 0;
    int r = 0; // the boundary reached so far, as (iterations, step)
    for (int k = 0; k < count; k++) {
        // First boundary from the last one on with base + shift >= at (at >
        // 0, so past boundary 0); a hold that starts while an earlier one
        // holds the step moves the same one.
        first_base_from(*p, s_holds[k].at > shift ? s_holds[k].at - shift : 0, &q, &r);
        uint64_t u = q * (uint64_t)p->n + (uint64_t)r;
        if (u == 0) u = 1;
        shift += s_holds[k].clocks;
        s_hold_step[k] = u;
        s_hold_shift[k] = shift;
    }
    p->holds = count;
    p->hold_step = s_hold_step;
    p->hold_shift = s_hold_shift;
    return true;
}

// The first boundary whose elapsed clocks reach x, for x that only grow from
// call to call (the cursor keeps the holds already passed), and its elapsed
// clocks.
uint64_t first_elapsed_from(const Period& p, int* cursor, uint64_t x, uint64_t* elapsed)
{
    for (;;) {
        const int k = *cursor;
        const uint64_t shift = k ? p.hold_shift[k - 1] : 0;
        uint64_t q = 0;
        int r = 0;
        first_base_from(p, x > shift ? x - shift : 0, &q, &r);
        uint64_t u = q * (uint64_t)p.n + (uint64_t)r;
        if (k < p.holds && u >= p.hold_step[k]) {
            (*cursor)++;
            continue;
        }
        const uint64_t from = k ? p.hold_step[k - 1] : 0;
        if (u < from) u = from;
        *elapsed = base_of(p, u) + shift;
        return u;
    }
}

// First boundary s in [1, limit] with clock >= at; limit when none is.
uint64_t first_boundary_at(const Period& p, uint64_t at, uint64_t limit)
{
    if (at <= p.c0) return 0;
    if (boundary(p, limit) < at) return limit;
    uint64_t lo = 1, hi = limit;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (boundary(p, mid) >= at) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Steps of index i in [0, s): how many times step i of the loop ran.
inline uint64_t runs_of(const Period& p, uint64_t s, int i)
{
    return s / (uint64_t)p.n + ((uint64_t)i < s % (uint64_t)p.n ? 1 : 0);
}

// Cycles before step s.
inline uint64_t cycles_at(const Period& p, uint64_t s) { return (s / (uint64_t)p.n) * p.Y + p.ypre[s % (uint64_t)p.n]; }

// What the steps [s, u) add to one of the bus callbacks' counters.
uint64_t bulk_sum(const Period& p, const IdleCounts* own, uint64_t s, uint64_t u, uint64_t IdleCounts::*field)
{
    uint64_t sum = 0;
    for (int i = 0; i < p.n; i++) sum += (runs_of(p, u, i) - runs_of(p, s, i)) * (own[i].*field);
    return sum;
}

struct PortRead {
    uint8_t port, value;
};

int skip_loop(IdleObserver* o, CpuContext* ctx, Cpu65816* cpu, IdleRun* run);

} // namespace

// ---- The bridge's side ----------------------------------------------------------

void ibr_idle_note_read(uint32_t address, uint16_t value, uint8_t width)
{
    IdleObserver* o = g_ibr_idle;
    if (!o || !o->active) return;
    if (o->nreads >= IDLE_READS_MAX) {
        o->failed = true;
        return;
    }
    IdleRead& r = o->rd[o->nreads++];
    r.address = address & 0xFFFFFF;
    r.value = value;
    r.width = width;
    r.step = (uint8_t)o->n;
    r.offset = g_cpu_access_offset;
}


void ibr_idle_step_end(IdleObserver* o, uint8_t op, int cycles, uint64_t delta, uint64_t halted, bool waiting)
{
    if (!o->active) return;
    IdleStep& st = o->st[o->n];
    st.op = op;
    st.cycles = (uint8_t)cycles;
    st.delta = delta;
    if (!repeatable_opcode(op) || halted || waiting || cycles > 255) {
        // Judged at the return to the head, if the loop comes round; a call
        // may leave for translated code, so the watch stops at once there.
        o->failed = true;
        if (op == 0x20 || op == 0x22 || op == 0xFC) {
            end(o);
            miss(o);
            return;
        }
    }
    o->n++;
}

void ibr_idle_note_edge(IdleObserver* o, uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s)
{
    if (!o->active) return;
    IdleStep& st = o->st[o->n];
    st.edge = 1;
    st.edge_from = from;
    st.edge_to = to;
    st.edge_kind = kind;
    st.edge_op = opcode;
    st.edge_s = s;
}

int ibr_idle_step_start(IdleObserver* o, CpuContext* ctx, Cpu65816* cpu, IdleRun* run)
{
    const uint32_t pc = (uint32_t)cpu->pb << 16 | cpu->pc;
    if (o->active && pc != o->head) {
        // Inside the iteration: a step more to record, unless the loop is
        // longer than a short poll or passes a PC twice (a loop inside).
        bool seen = false;
        for (int i = 1; i < o->n; i++) seen = seen || o->st[i].pc == pc;
        if (o->n >= IDLE_STEPS_MAX || seen) {
            end(o);
            miss(o);
            return 0;
        }
        IdleStep& st = o->st[o->n];
        st.pc = pc;
        st.expected = *run->expected;
        st.edge = 0;
        take_state(&st.at, ctx, cpu);
        take_counts(&st.counts);
        return 0;
    }
    if (o->active) {
        // Back at the head: did the iteration come round unchanged?
        IdleStep& fin = o->st[o->n];
        fin.pc = pc;
        fin.expected = *run->expected;
        fin.edge = 0;
        take_state(&fin.at, ctx, cpu);
        take_counts(&fin.counts);
        bool steady = !o->failed && o->n > 0 && same_state(fin.at, o->st[0].at) &&
                      g_interp_bus_writes == o->writes0 && g_interp_read_changes == o->changes0;
        bool hinted = o->hinted;
        end(o);
        if (steady) {
            o->misses = 0;
            int r = skip_loop(o, ctx, cpu, run);
            if (r > 0) return 1;
            if (r < 0) {
                if (hinted) g_ibr.idle_fail_pc = o->head | 0x80000000u;
                reject(o->head, 60);
                return 0;
            }
        } else if (o->failed) {
            if (hinted) g_ibr.idle_fail_pc = o->head | 0x80000000u;
            reject(o->head, 60);
            return 0;
        } else if (o->misses + 1 >= 4) {
            // A loop whose registers keep changing (a delay count): not idle.
            if (hinted) g_ibr.idle_fail_pc = o->head | 0x80000000u;
            miss(o);
            return 0;
        } else {
            miss(o);
        }
        // Watch the next iteration from here.
        begin(o, pc, hinted, run, ctx, cpu);
        return 0;
    }
    // Not watching: a short backward jump or branch that just arrived here
    // (or the entry of a run at a loop that quiesced) starts a watch.
    bool hinted = *run->steps == 0 && g_ibr.idle_hint && g_ibr.idle_hint_pc == pc;
    if (hinted) g_ibr.idle_hint = 0;
    bool backward = *run->steps > 0 && is_backward_transfer(*run->prev_op) && (*run->prev_pc >> 16) == (pc >> 16) &&
                    *run->prev_pc >= pc && *run->prev_pc - pc <= 64;
    if (!(hinted || backward) || rejected(pc)) return 0;
    if (o->head != pc) o->misses = 0;
    begin(o, pc, hinted, run, ctx, cpu);
    return 0;
}

void ibr_idle_forget() { s_epoch++; }

void ibr_idle_stop(IdleObserver* o)
{
    if (o->active) end(o);
}

namespace {

// Repeats the observed iteration up to the next event. Returns 1 when it
// moved on (the run continues at the landing step), 0 when nothing could be
// skipped this time, -1 when this loop cannot be skipped at all.
int skip_loop(IdleObserver* o, CpuContext* ctx, Cpu65816* cpu, IdleRun* run)
{
    SnesMachine* m = g_snes;
    const int n = o->n;
    if (!m || !m->cart || m->master_clock != ctx->master_clock || n < 1) return 0;

    // What the loop reads, and the earliest moment any of it may change.
    const uint64_t c0 = ctx->master_clock;
    uint64_t event = NEVER, read_event = NEVER;
    uint32_t read_offset = 0; // the latest an I/O read comes in its instruction
    // The values the watched iteration read still hold only if nothing they
    // follow changed since it began: the latest such change up to now.
    uint64_t changed_at = 0;
    const uint64_t vblank_line = m->vpos >= SNES_VBLANK_LINE ? m->vpos - SNES_VBLANK_LINE
                                                             : m->vpos + SNES_FRAME_LINES - SNES_VBLANK_LINE;
    const uint64_t since_vblank = vblank_line * SNES_LINE_CLOCKS + m->hpos;
    bool apu = false, volatile_read = false;
    for (int k = 0; k < o->nreads; k++) {
        const IdleRead& r = o->rd[k];
        volatile_read = volatile_read || interp_volatile_address(r.address) ||
                        (r.width == 2 && interp_volatile_address(r.address + 1));
        ReadClass c = classify(r.address);
        if (r.width == 2 && classify(r.address + 1) != c) return -1;
        uint64_t at = NEVER;
        switch (c) {
        case RC_STABLE: break;
        case RC_NMI_FLAG: {
            uint64_t to = snes_cycles_to_line(m, SNES_VBLANK_LINE);
            at = c0 + (to ? to : (uint64_t)SNES_LINE_CLOCKS * SNES_FRAME_LINES);
            changed_at = std::max(changed_at, c0 - since_vblank);
            break;
        }
        case RC_BEAM: {
            uint64_t edge = m->hpos < SNES_HBLANK_END_HPOS ? SNES_HBLANK_END_HPOS - m->hpos
                            : m->hpos < SNES_HBLANK_HPOS  ? SNES_HBLANK_HPOS - m->hpos
                                                          : SNES_LINE_CLOCKS - m->hpos;
            if (m->autojoy_busy && m->autojoy_busy < edge) edge = m->autojoy_busy;
            at = c0 + edge;
            uint32_t since = m->hpos >= SNES_HBLANK_HPOS       ? m->hpos - SNES_HBLANK_HPOS
                             : m->hpos >= SNES_HBLANK_END_HPOS ? m->hpos - SNES_HBLANK_END_HPOS
                                                               : m->hpos;
            changed_at = std::max(changed_at, c0 - since);
            if (m->autojoy_enable) {
                // The auto-read's busy bit rose at vblank and fell 4,224 later.
                uint64_t rose = c0 - since_vblank;
                changed_at = std::max(changed_at, rose + SNES_AUTOJOY_CLOCKS <= c0 ? rose + SNES_AUTOJOY_CLOCKS : rose);
            }
            break;
        }
        case RC_AUTOJOY:
            if (m->autojoy_enable) {
                uint64_t to = snes_cycles_to_line(m, SNES_VBLANK_LINE);
                at = c0 + (to ? to : (uint64_t)SNES_LINE_CLOCKS * SNES_FRAME_LINES);
                changed_at = std::max(changed_at, c0 - since_vblank);
            }
            break;
        case RC_APU:
            if (!m->apu || !g_apu_guest_clock_sync || g_apu_port_read_hook_count) return -1;
            apu = true;
            break;
        case RC_UNTIMED: return -1;
        }
        read_offset = std::max(read_offset, r.offset);
        read_event = std::min(read_event, at);
    }
    event = read_event;
    // A loop that reads nothing volatile quiesces: the quiescence test ends
    // the run first, and the frame runner brings it back here hinted.
    if (!volatile_read && !o->hinted && !ibr_opt().no_quiescence) return 0;
    if (g_ibr.deadline) event = std::min(event, g_ibr.deadline);
    if (snes_side_effects_enabled()) {
        // TIMEUP rises there, for a read of $4211 as for the IRQ.
        uint32_t to_point = snes_cycles_to_timer_point(m);
        if (to_point != SNES_NO_TIMER_POINT) {
            read_event = std::min(read_event, c0 + to_point + 1);
            uint64_t period = m->virq_enable ? (uint64_t)SNES_FRAME_CLOCKS : (uint64_t)SNES_LINE_CLOCKS;
            uint64_t last = c0 + to_point + 1 >= period ? c0 + to_point + 1 - period : 0;
            changed_at = std::max(changed_at, std::min(last, c0));
        }
        event = std::min(event, read_event);
    }
    // A change during the watched iteration: its reads may be stale; the
    // next one is watched afresh.
    if (volatile_read && changed_at > o->clock0) return 0;
    const uint32_t cap = ibr_opt().step_cap;
    if (*run->j >= cap) return 0;
    uint64_t limit = cap - *run->j;
    // One skip covers at most two frames of time; an event always comes
    // sooner in a running frame.
    const uint64_t max_clocks = 2ull * SNES_LINE_CLOCKS * SNES_FRAME_LINES;
    if (event == NEVER || event > c0 + max_clocks) event = c0 + max_clocks;

    Period p = {};
    p.n = n;
    p.c0 = c0;
    for (int i = 0; i < n; i++) {
        p.pre[i] = p.P;
        p.ypre[i] = p.Y;
        p.P += o->st[i].delta;
        p.Y += o->st[i].cycles;
    }
    p.pre[n] = p.P;
    p.ypre[n] = p.Y;
    if (p.P == 0 || !place_holds(&p, m, event - c0)) return 0;
    // A read that changes at read_event must not be repeated at or past it:
    // it comes up to read_offset clocks into its step, and a hold on the way
    // delays it by up to the longest one. (At the timer point the IRQ is
    // seen at a step's end; landing earlier only leaves more to interpret.)
    if (read_event != NEVER) {
        uint64_t margin = read_offset + s_longest_hold;
        event = std::min(event, read_event > c0 + margin ? read_event - margin : c0);
    }
    if (event <= c0) return 0;

    // What each step adds to the bus callbacks' counters.
    IdleCounts own[IDLE_STEPS_MAX] = {};
    for (int i = 0; i < n; i++) {
        own[i].nonrom = o->st[i + 1].counts.nonrom - o->st[i].counts.nonrom;
        own[i].vol = o->st[i + 1].counts.vol - o->st[i].counts.vol;
        own[i].io = o->st[i + 1].counts.io - o->st[i].counts.io;
        own[i].apu_io = o->st[i + 1].counts.apu_io - o->st[i].counts.apu_io;
    }

    const BridgeOptions& opt = ibr_opt();
    uint64_t s = 0; // steps skipped
    if (!apu && opt.apu_flush_thresh >= 64) {
        // Nothing to ask on the way: the landing step follows from the times.
        s = first_boundary_at(p, event, limit);
        if (s == 0) return 0;
        // The APU work the steps flush on their way, at the clocks they
        // flush at.
        uint64_t pending = g_ibr.apu_pending;
        uint64_t from = 0; // the clocks elapsed at the last flush
        const uint64_t landing = elapsed_of(p, s);
        int cursor = 0;
        for (;;) {
            // The step whose end brings the pending work to the threshold:
            // the first boundary u whose elapsed clocks reach target.
            uint64_t target = from + (opt.apu_flush_thresh > pending ? opt.apu_flush_thresh - pending : 1);
            if (landing < target) break;
            uint64_t elapsed = 0;
            first_elapsed_from(p, &cursor, target, &elapsed);
            ctx->master_clock = c0 + elapsed;
            g_ibr.apu_pending = pending + elapsed - from;
            interp_apu_catch_up(ctx);
            pending = g_ibr.apu_pending;
            from = elapsed;
        }
        g_ibr.apu_pending = pending + elapsed_of(p, s) - from;
        ctx->master_clock = boundary(p, s);
        ctx->cycles += (s / n) * p.Y + p.ypre[s % n];
        IdleCounts add = {};
        for (int i = 0; i < n; i++) {
            uint64_t runs = runs_of(p, s, i);
            add.nonrom += runs * own[i].nonrom;
            add.vol += runs * own[i].vol;
            add.io += runs * own[i].io;
            add.apu_io += runs * own[i].apu_io;
        }
        g_interp_nonrom_reads += add.nonrom;
        g_interp_volatile_reads += add.vol;
        snes_set_access_counts(snes_io_access_count() + add.io, snes_apu_port_access_count() + add.apu_io);
    } else {
        // Step by step: before each APU read the APU is brought where the
        // read would find it (the flush the read makes first, then its
        // sync); a changed port ends the skip before that instruction, an
        // unchanged one is taken as the read takes it.
        const uint64_t thresh = opt.apu_flush_thresh;
        int apu_read[IDLE_STEPS_MAX][2];
        int apu_reads[IDLE_STEPS_MAX] = {};
        for (int k = 0; k < o->nreads; k++) {
            const IdleRead& r = o->rd[k];
            if (classify(r.address) != RC_APU) continue;
            if (apu_reads[r.step] == 2) return -1;
            apu_read[r.step][apu_reads[r.step]++] = k;
        }
        const ApuState* a = m->apu;
        // Bulk passes need what the APU work of the steps does to be a sync
        // to the CPU clock alone (the CPU-clock mapping, no credit), and a
        // threshold flush never to fall between two reads.
        PortRead port_read[IDLE_READS_MAX];
        int n_port_reads = 0;
        for (int k = 0; k < o->nreads; k++) {
            const IdleRead& r = o->rd[k];
            if (classify(r.address) != RC_APU) continue;
            if (r.width == 1) port_read[n_port_reads++] = {(uint8_t)(r.address & 3), (uint8_t)r.value};
        }
        const bool bulk = apu_loop_skip() && apu_guest_clock_sync_enabled() && apu_cpu_clock_mode() &&
                          a->mapping_active && !(m->cart && m->cart->sa1) && !opt.noapu && p.P < thresh;
        // Held across the steps; the APU work below enters it again.
        audio_lock_enter();
        int held = 0; // holds met by the boundaries passed so far
        for (;; s++) {
            if (s >= limit || ctx->master_clock >= event) break;
            int i = (int)(s % n);
            bool changed = false;
            for (int q = 0; q < apu_reads[i]; q++) {
                const IdleRead& r = o->rd[apu_read[i][q]];
                interp_apu_catch_up(ctx);
                apu_sync_cpu_port();
                uint16_t now = a->port_out[r.address & 3];
                if (r.width == 2) now = (uint16_t)(now | a->port_out[(r.address + 1) & 3] << 8);
                if (now != r.value) {
                    changed = true;
                    break;
                }
                if (r.width == 1) apu_cpu_port_take((uint16_t)r.address);
            }
            if (changed) break;
            if (apu_reads[i] && bulk) {
                // The APU is where this read found it. While its SPC700 sits
                // in a loop that writes nothing, the reads that follow find
                // the same ports and note nothing new: the steps up to the
                // last read that provably does are passed at once, the APU
                // brought to that read's time in one sync.
                uint64_t quiet = apu_cpu_clock_ports_quiet(a);
                bool still = quiet > ctx->master_clock;
                for (int q = 0; still && q < n_port_reads; q++)
                    still = audio_stats_cpu_port_read_quiet(port_read[q].port, port_read[q].value);
                uint64_t bound = quiet == NEVER ? event : std::min(event, quiet + 1);
                uint64_t u = still ? first_boundary_at(p, bound, limit) : 0;
                // The last step of [s, u) that reads the APU.
                uint64_t j = u ? u - 1 : 0;
                while (j > s && !apu_reads[j % n]) j--;
                if (u > s + (uint64_t)n && j > s) {
                    g_interp_nonrom_reads += bulk_sum(p, own, s, u, &IdleCounts::nonrom);
                    g_interp_volatile_reads += bulk_sum(p, own, s, u, &IdleCounts::vol);
                    snes_set_access_counts(snes_io_access_count() + bulk_sum(p, own, s, u, &IdleCounts::io),
                                           snes_apu_port_access_count() + bulk_sum(p, own, s, u, &IdleCounts::apu_io));
                    ctx->cycles += cycles_at(p, u) - cycles_at(p, s);
                    ctx->master_clock = boundary(p, j);
                    g_ibr.apu_pending = elapsed_of(p, j) - elapsed_of(p, s);
                    interp_apu_catch_up(ctx);
                    apu_sync_cpu_port();
                    ctx->master_clock = boundary(p, u);
                    g_ibr.apu_pending = elapsed_of(p, u) - elapsed_of(p, j);
                    while (held < p.holds && p.hold_step[held] <= u) held++;
                    s = u - 1; // the loop's s++ lands on u
                    continue;
                }
            }
            const IdleStep& st = o->st[i];
            g_interp_nonrom_reads += own[i].nonrom;
            g_interp_volatile_reads += own[i].vol;
            if (own[i].io)
                snes_set_access_counts(snes_io_access_count() + own[i].io,
                                       snes_apu_port_access_count() + own[i].apu_io);
            ctx->cycles += st.cycles;
            // The step, and the holds of the bus it meets.
            uint64_t clocks = st.delta;
            for (; held < p.holds && p.hold_step[held] <= s + 1; held++) clocks += s_holds[held].clocks;
            ctx->master_clock += clocks;
            g_ibr.apu_pending += clocks;
            if (g_ibr.apu_pending >= thresh) interp_apu_catch_up(ctx);
        }
        audio_lock_leave();
        if (s == 0) return 0;
    }

    // What the interpreter would have recorded and counted on the way.
    const int land = (int)(s % n);
    for (int i = 0; i < n; i++) {
        uint64_t runs = runs_of(p, s, i);
        if (!runs) continue;
        const IdleStep& st = o->st[i];
        uint32_t page = (st.pc >> 8) & 0xFFFF;
        g_interp_page_cycles[page] += runs * st.cycles;
        g_interp_page_instructions[page] += runs;
        if (st.edge) interp_record_edge_n(st.edge_from, st.edge_to, st.edge_kind, st.edge_op, st.edge_s, runs);
    }
    g_interp_instructions += s;
    g_interp_step_calls += s;
    g_interp_cycle_total += (s / n) * p.Y + p.ypre[land];
    const IdleStep& last_step = o->st[(int)((s - 1) % n)];
    g_interp_op_pc = last_step.pc;
    g_interp_pc = last_step.pc;
    ibr_recent_push_loop(o, s);
    for (uint64_t k = 0; *run->path_count < 8 && k < s; k++) {
        const IdleStep& st = o->st[(int)(k % n)];
        run->path[(*run->path_count)++] = st.pc << 8 | st.op;
    }
    *run->steps += (int32_t)s;
    *run->j += (uint32_t)s;
    *run->prev_pc = last_step.pc;
    *run->prev_op = last_step.op;
    *run->expected = o->st[land].expected;
    run->ff->prev_pc = last_step.pc;
    run->ff->have_prev = true;
    for (int k = 0; k < 64; k++) run->ff->quiesce_step[k] = 0;
    run->ff->q_valid = false;
    run->ff->pend_valid = false;

    // Land: the registers of the landing step, the machine at the clock.
    put_state(o->st[land].at, ctx, cpu);
    cpu->pb = (uint8_t)(o->st[land].pc >> 16);
    cpu->pc = (uint16_t)o->st[land].pc;
    ctx->aux = ctx->master_clock;
    snes_catch_up(m, ctx->master_clock);
    g_ibr.idle_skips++;
    g_ibr.idle_skipped_steps += s;

    return 1;
}

} // namespace
