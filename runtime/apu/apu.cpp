// APU clocking, the SPC-side I/O registers and timers, the CPU port queue
// and the CPU-side port paths.
#include "runtime/apu/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"
#include "runtime/apu/spc700.h"
#include "runtime/state/runahead.h"
#include "runtime/audio_lock.h"
#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/machine.h"
#include "runtime/state_stream.h"

// The IPL boot program at $FFC0-$FFFF: clears page 0, announces itself with
// $AA/$BB on ports 0/1, then receives blocks from the CPU through the port
// handshake and jumps to the address it is given.
const uint8_t g_apu_boot_rom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

bool g_apu_cpu_clock_mode;
bool g_apu_guest_clock_sync;
uint64_t g_apu_frame_start_clock[2];
uint64_t g_apu_frame_start_target;
uint64_t g_apu_target;
uint64_t g_apu_advance;
bool g_apu_credit_suspended;
uint64_t g_apu_port_touch_seen;
uint64_t g_apu_credit_reference_clock;

ApuPortWriteHook g_apu_port_write_hooks[APU_HOOK_SLOTS];
uint32_t g_apu_port_write_hook_count;
ApuPortReadHook g_apu_port_read_hooks[APU_HOOK_SLOTS];
uint32_t g_apu_port_read_hook_count;

static const uint64_t NOTHING_DUE = ~(uint64_t)0;
static const uint8_t TIMER_RELOAD[3] = {128, 128, 16};

// Stall watch of the credit path.
static double s_touch_scale = -1.0;
static uint32_t s_stall_read_seen;
static uint64_t s_stall_changed_at;
static uint64_t s_stall_last_credit;

static uint64_t system_ticks_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u + 1;
}
static uint64_t (*s_ticks_ms)() = system_ticks_ms;

void apu_set_tick_source(uint64_t (*ticks_ms)()) { s_ticks_ms = ticks_ms ? ticks_ms : system_ticks_ms; }

// ---- Object ---------------------------------------------------------------------

ApuState* apu_create()
{
    ApuState* apu = new (std::nothrow) ApuState{};
    SpcState* spc = new (std::nothrow) SpcState{};
    DspState* dsp = new (std::nothrow) DspState{};
    if (!apu || !spc || !dsp) {
        delete apu;
        delete spc;
        delete dsp;
        return nullptr;
    }
    apu->spc = spc;
    apu->dsp = dsp;
    spc->bus = apu;
    dsp->ram = apu->ram;
    apu_reset(apu);
    return apu;
}

void apu_destroy(ApuState* apu)
{
    if (!apu) return;
    delete apu->spc;
    delete apu->dsp;
    delete apu;
}

void apu_reset(ApuState* apu)
{
    if (!apu) return;
    apu->boot_rom_enabled = 1;
    std::memset(apu->ram, 0, sizeof apu->ram);
    apu->dsp_address = 0;
    apu->cycle_counter = 0;
    std::memset(apu->port_in, 0, 4);
    std::memset(apu->port_out, 0, 4);
    apu->f8 = apu->f9 = 0;
    std::memset(apu->timer, 0, sizeof apu->timer);
    apu->instr_countdown = 7;
    apu->queue_read = apu->queue_write = 0;
    apu->clock = 0;
    apu->guest_base = apu->apu_base = 0;
    apu->last_guest_stamp = apu->last_queued_stamp = 0;
    apu->mapping_active = 0;
    apu->next_due = NOTHING_DUE;
    apu->loop = ApuLoop{};
    if (apu->spc) apu->spc->watch = 0;
    if (apu->dsp) dsp_reset(apu->dsp);
    if (apu->spc) spc_reset(apu->spc);
}

// ---- Cycle ----------------------------------------------------------------------

static inline uint32_t queue_pending(const ApuState* apu) { return apu->queue_write - apu->queue_read; }

static inline void refresh_next_due(ApuState* apu)
{
    apu->next_due = queue_pending(apu) ? apu->queue[apu->queue_read & (APU_QUEUE_SIZE - 1)].time : NOTHING_DUE;
}

static void apply_due_writes(ApuState* apu)
{
    while (queue_pending(apu)) {
        const ApuPortWrite& w = apu->queue[apu->queue_read & (APU_QUEUE_SIZE - 1)];
        if (w.time > apu->clock) break;
        apu->port_in[w.port & 3] = w.value;
        audio_stats_port_applied(w.port & 3, w.value);
        apu->queue_read++;
    }
    refresh_next_due(apu);
}

void apu_cycle(ApuState* apu)
{
    if (apu->clock >= apu->next_due) apply_due_writes(apu);
    if (apu->instr_countdown == 0) apu->instr_countdown = spc_step(apu->spc);
    apu->instr_countdown--;
    if ((apu->cycle_counter & (APU_CYCLES_PER_SAMPLE - 1)) == 0) dsp_sample(apu->dsp);
    for (int t = 0; t < 3; t++) {
        ApuTimer& tm = apu->timer[t];
        if (tm.countdown == 0) {
            tm.countdown = TIMER_RELOAD[t];
            if (tm.enabled) {
                tm.stage++;
                if (tm.stage == tm.target) {
                    tm.stage = 0;
                    tm.output = (tm.output + 1) & 15;
                }
            }
        }
        tm.countdown--;
    }
    apu->clock++;
    apu->cycle_counter++;
}

// Cycles from now on, each of which only counts down: no instruction
// starts (the countdown stays above 0), no sample is due, no timer's
// prescaler runs out and no queued write falls due. apu_cycle on such a
// cycle changes the counters alone, so a run of them is one subtraction.
static inline uint32_t quiet_cycles(const ApuState* apu)
{
    uint32_t q = apu->instr_countdown;
    uint32_t r = apu->cycle_counter & (APU_CYCLES_PER_SAMPLE - 1);
    uint32_t to_sample = r ? APU_CYCLES_PER_SAMPLE - r : 0;
    if (to_sample < q) q = to_sample;
    for (int t = 0; t < 3; t++)
        if (apu->timer[t].countdown < q) q = apu->timer[t].countdown;
    if (apu->next_due <= apu->clock) return 0;
    if (apu->next_due - apu->clock < q) q = (uint32_t)(apu->next_due - apu->clock);
    return q;
}

static inline void pass_quiet_cycles(ApuState* apu, uint32_t k)
{
    apu->instr_countdown = (uint8_t)(apu->instr_countdown - k);
    for (int t = 0; t < 3; t++) apu->timer[t].countdown = (uint8_t)(apu->timer[t].countdown - k);
    apu->clock += k;
    apu->cycle_counter += k;
}

// ---- Loops of the SPC700 ------------------------------------------------------
//
// At instruction starts inside the runs below: a jump back of a few bytes
// makes its target a loop head, and the next iteration from there is
// watched (every access of the SPC700 reported). An iteration that wrote
// nothing, read only what can be timed and came back to the head with the
// same registers repeats exactly for as long as what it read does not
// change: RAM only changes by the echo writes of the DSP (a loop reading
// within their reach is not repeated), the input ports when a queued write
// falls due, a timer's output when its stage counter reaches the target.
// Up to the first of those, whole iterations pass at once: the timers by
// their arithmetic, the samples due on the way by the DSP as usual.

static int s_loop_skip = -1;   // -1 undecided

void apu_set_loop_skip(bool on) { s_loop_skip = on ? 1 : 0; }

bool apu_loop_skip()
{
    if (s_loop_skip < 0) s_loop_skip = std::getenv("KORVANE_NO_IDLE_SKIP") ? 0 : 1;
    return s_loop_skip != 0;
}

enum : uint8_t { LOOP_NONE = 0, LOOP_WATCHING = 1, LOOP_KNOWN = 2 };
enum : uint64_t { LOOP_REJECT_CYCLES = 65536 };

void apu_loop_note_read(ApuState* apu, uint16_t address, uint8_t value)
{
    ApuLoop& L = apu->loop;
    if (L.state != LOOP_WATCHING || L.bad) return;
    if ((address & 0xFFF0) == 0x00F0) {
        switch (address) {
        case 0xF3: L.bad = 1; return;   // DSP registers change with every sample
        case 0xFD:
        case 0xFE:
        case 0xFF:
            // A tick read (and cleared) is no idle loop's business.
            if (value) {
                L.bad = 1;
                return;
            }
            L.timers |= (uint8_t)(1u << (address - 0xFD));
            break;
        default: break;
        }
    }
    for (int i = 0; i < L.nreads; i++)
        if (L.rd[i].address == address) {
            if (L.rd[i].value != value) L.bad = 1;
            return;
        }
    if (L.nreads == APU_LOOP_READS) {
        L.bad = 1;
        return;
    }
    L.rd[L.nreads++] = {address, value};
}

void apu_loop_note_write(ApuState* apu)
{
    if (apu->loop.state == LOOP_WATCHING) apu->loop.bad = 1;
}

static inline ApuLoopStep loop_step_of(const SpcState* s)
{
    return {s->pc, s->a, s->x, s->y, s->sp, spc_get_psw(s)};
}

static inline bool same_step(const ApuLoopStep& a, const ApuLoopStep& b)
{
    return a.pc == b.pc && a.a == b.a && a.x == b.x && a.y == b.y && a.sp == b.sp && a.psw == b.psw;
}

// The byte a read of the SPC700 would find now, without its side effects.
static uint8_t loop_peek(const ApuState* apu, uint16_t address)
{
    if (address >= 0xFFC0 && apu->boot_rom_enabled) return g_apu_boot_rom[address - 0xFFC0];
    if ((address & 0xFFF0) != 0x00F0) return apu->ram[address];
    switch (address) {
    case 0xF2: return apu->dsp_address;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: return apu->port_in[address - 0xF4];
    case 0xF8: return apu->f8;
    case 0xF9: return apu->f9;
    case 0xFD:
    case 0xFE:
    case 0xFF: return apu->timer[address - 0xFD].output;
    default: return 0;
    }
}

static bool loop_rejected(ApuState* apu, uint16_t pc)
{
    const ApuLoop& L = apu->loop;
    for (uint32_t i = 0; i < APU_LOOP_REJECTS; i++)
        if (L.reject_pc[i] == pc && L.reject_until[i] > apu->clock) return true;
    return false;
}

static void loop_reject(ApuState* apu)
{
    ApuLoop& L = apu->loop;
    L.reject_pc[L.reject_next] = L.head;
    L.reject_until[L.reject_next] = apu->clock + LOOP_REJECT_CYCLES;
    L.reject_next = (uint8_t)((L.reject_next + 1) % APU_LOOP_REJECTS);
    L.state = LOOP_NONE;
    apu->spc->watch = 0;
}

// Whether the known loop, from the SPC700's present state, repeats: the
// state matches the one before one of its instructions, everything it reads
// holds the value it read, and the DSP's echo writes reach none of it. With
// quiet set, the input-port reads must also be ones the statistics would not
// note again.
static bool loop_holds(const ApuState* apu, bool quiet)
{
    const ApuLoop& L = apu->loop;
    const SpcState* s = apu->spc;
    if (L.state != LOOP_KNOWN || s->halted) return false;
    const ApuLoopStep now = loop_step_of(s);
    bool found = false;
    for (int i = 0; i < L.n && !found; i++) found = same_step(now, L.step[i]);
    if (!found) return false;
    const DspState* d = apu->dsp;
    // Bytes from the echo base the echo writes may reach before it wraps.
    uint32_t reach = 0;
    if (d->echo_write) {
        uint32_t run = (uint32_t)d->echo_offset + d->echo_countdown;
        reach = 4u * (run > d->echo_length ? run : d->echo_length) + 4u;
    }
    for (int i = 0; i < L.nreads; i++) {
        const ApuLoopRead& r = L.rd[i];
        if (loop_peek(apu, r.address) != r.value) return false;
        const bool io = (r.address & 0xFFF0) == 0x00F0, rom = r.address >= 0xFFC0 && apu->boot_rom_enabled;
        if (!io && !rom && reach && (uint32_t)((r.address - d->echo_base) & 0xFFFF) < reach) return false;
        if (quiet && r.address >= 0xF4 && r.address <= 0xF7 && !audio_stats_spc_port_read_quiet(r.address - 0xF4, r.value))
            return false;
    }
    return true;
}

// The last clock at which every read of the loop still finds its value.
static uint64_t loop_last_safe(const ApuState* apu)
{
    const ApuLoop& L = apu->loop;
    uint64_t last = apu->next_due == NOTHING_DUE ? NOTHING_DUE : apu->next_due - 1;
    for (int t = 0; t < 3; t++) {
        const ApuTimer& tm = apu->timer[t];
        if (!((L.timers >> t) & 1) || !tm.enabled) continue;
        // The prescaler runs out at clock + countdown and every reload after;
        // the output counts at the tick that brings the stage to the target
        // (and is seen by reads after that cycle).
        uint32_t ticks = (uint8_t)(tm.target - tm.stage);
        if (!ticks) ticks = 256;
        uint64_t at = apu->clock + tm.countdown + (uint64_t)(ticks - 1) * TIMER_RELOAD[t];
        if (at < last) last = at;
    }
    return last;
}

static void pass_timer(ApuTimer& tm, uint8_t reload, uint64_t k)
{
    while (k) {
        if (tm.countdown == 0) {
            tm.countdown = reload;
            if (tm.enabled) {
                tm.stage++;
                if (tm.stage == tm.target) {
                    tm.stage = 0;
                    tm.output = (tm.output + 1) & 15;
                }
            }
        }
        uint64_t step = tm.countdown < k ? tm.countdown : k;
        tm.countdown = (uint8_t)(tm.countdown - step);
        k -= step;
    }
}

// k cycles in which the SPC700 starts nothing of its own: the samples due
// and the timers, as apu_cycle would do them.
static void pass_loop_cycles(ApuState* apu, uint64_t k)
{
    uint32_t first = (APU_CYCLES_PER_SAMPLE - (apu->cycle_counter & (APU_CYCLES_PER_SAMPLE - 1))) &
                     (APU_CYCLES_PER_SAMPLE - 1);
    for (uint64_t j = first; j < k; j += APU_CYCLES_PER_SAMPLE) dsp_sample(apu->dsp);
    for (int t = 0; t < 3; t++) pass_timer(apu->timer[t], TIMER_RELOAD[t], k);
    apu->clock += k;
    apu->cycle_counter = (uint32_t)(apu->cycle_counter + k);
}

// At an instruction start (queued writes due applied): watches, learns or
// repeats a loop. Returns the cycles passed at once (whole iterations, the
// run ending no later than clock + room).
static uint64_t loop_at_instruction(ApuState* apu, uint64_t room)
{
    SpcState* s = apu->spc;
    ApuLoop& L = apu->loop;
    if (s->halted) return 0;
    const uint16_t pc = s->pc;
    const uint16_t prev = L.prev_pc;
    L.prev_pc = pc;
    if (L.state == LOOP_WATCHING) {
        if (L.bad) {
            loop_reject(apu);
        } else if (pc == L.head) {
            s->watch = 0;
            if (!same_step(loop_step_of(s), L.step[0]) || apu->clock == L.start) {
                loop_reject(apu);
                return 0;
            }
            L.length = (uint32_t)(apu->clock - L.start);
            L.state = LOOP_KNOWN;
        } else {
            if (L.n == APU_LOOP_STEPS) {
                loop_reject(apu);
                return 0;
            }
            L.step[L.n++] = loop_step_of(s);
            return 0;
        }
    }
    bool again = false;
    if (L.state == LOOP_KNOWN && pc == L.head) {
        // Too little room for a whole iteration (a CPU polling the ports
        // brings the APU forward a few cycles at a time): run it as usual.
        if (room < L.length) return 0;
        if (loop_holds(apu, true)) {
            uint64_t last = loop_last_safe(apu);
            if (last < apu->clock) return 0;
            uint64_t span = last == NOTHING_DUE ? room : last - apu->clock + 1;
            if (span > room) span = room;
            uint64_t n = span / L.length;
            if (!n) return 0;
            pass_loop_cycles(apu, n * L.length);
            return n * L.length;
        }
        // Something it reads differs: the iteration from here is watched
        // again.
        again = true;
    }
    // A jump back of a few bytes: watch the next iteration from its target.
    if ((again || (pc <= prev && prev - pc <= 48 && !(L.state == LOOP_KNOWN && pc == L.head))) && apu_loop_skip() &&
        !spc_tracing() && !loop_rejected(apu, pc)) {
        L.state = LOOP_WATCHING;
        L.head = pc;
        L.n = 0;
        L.nreads = 0;
        L.bad = 0;
        L.timers = 0;
        L.start = apu->clock;
        L.step[L.n++] = loop_step_of(s);
        s->watch = 1;
    }
    return 0;
}

bool apu_quiet_until(const ApuState* apu, uint64_t* last)
{
    if (!apu || !apu_loop_skip() || !loop_holds(apu, false)) return false;
    uint64_t l = loop_last_safe(apu);
    if (l < apu->clock) return false;
    *last = l;
    return true;
}

void apu_run_cycles(ApuState* apu, uint64_t n)
{
    const bool loops = apu_loop_skip();
    while (n) {
        uint32_t q = quiet_cycles(apu);
        if (q) {
            uint32_t k = q < n ? q : (uint32_t)n;
            pass_quiet_cycles(apu, k);
            n -= k;
            continue;
        }
        if (loops && apu->instr_countdown == 0) {
            if (apu->clock >= apu->next_due) apply_due_writes(apu);
            uint64_t k = loop_at_instruction(apu, n);
            if (k) {
                n -= k;
                continue;
            }
        }
        apu_cycle(apu);
        n--;
    }
}

bool apu_queue_port_write(ApuState* apu, uint8_t port, uint8_t value, uint64_t stamp)
{
    if (queue_pending(apu) >= APU_QUEUE_SIZE) return false;
    if (!apu->mapping_active || stamp < apu->last_guest_stamp) {
        apu->apu_base = apu->clock;
        apu->guest_base = stamp;
        apu->mapping_active = 1;
    }
    uint64_t t = stamp + apu->apu_base - apu->guest_base;
    if (stamp < apu->guest_base || t < apu->clock) {
        apu->guest_base = stamp;
        apu->apu_base = apu->clock;
        t = apu->clock;
    }
    if (t < apu->last_queued_stamp) t = apu->last_queued_stamp;
    bool was_empty = queue_pending(apu) == 0;
    ApuPortWrite& w = apu->queue[apu->queue_write & (APU_QUEUE_SIZE - 1)];
    w.time = t;
    w.port = port & 3;
    w.value = value;
    apu->queue_write++;
    apu->last_queued_stamp = t;
    apu->last_guest_stamp = stamp;
    if (was_empty) apu->next_due = t;
    return true;
}

bool apu_run_until(ApuState* apu, uint64_t target, uint32_t cap)
{
    if (!apu->mapping_active) {
        // Nothing has been queued yet, so there is no offset between guest
        // time and APU time. Fix it here: a CPU that polls the ports before
        // writing anything (the boot handshake waits for $AA/$BB) must still
        // see the APU advance from this moment on.
        apu->guest_base = target;
        apu->apu_base = apu->clock;
        apu->last_guest_stamp = target;
        apu->mapping_active = 1;
        return true;
    }
    if (target < apu->guest_base) return true;
    uint64_t t = target + apu->apu_base - apu->guest_base;
    if (t < apu->last_queued_stamp) t = apu->last_queued_stamp;
    uint32_t run = 0;
    const bool loops = apu_loop_skip();
    for (;;) {
        if (apu->clock >= t && apu->next_due > t) return true;
        if (run >= cap) return false;
        // Up to the target (and within the cap), runs of quiet cycles at once.
        uint32_t q = apu->clock < t ? quiet_cycles(apu) : 0;
        if (q) {
            uint64_t k = q;
            if (k > t - apu->clock) k = t - apu->clock;
            if (k > cap - run) k = cap - run;
            pass_quiet_cycles(apu, (uint32_t)k);
            run += (uint32_t)k;
            continue;
        }
        if (loops && apu->instr_countdown == 0 && apu->clock < t) {
            if (apu->clock >= apu->next_due) apply_due_writes(apu);
            uint64_t room = t - apu->clock;
            if (room > cap - run) room = cap - run;
            uint64_t k = loop_at_instruction(apu, room);
            if (k) {
                run += (uint32_t)k;
                continue;
            }
        }
        apu_cycle(apu);
        run++;
    }
}

void apu_write_port_direct(ApuState* apu, uint8_t port, uint8_t value)
{
    apu->port_in[port & 3] = value;
    audio_stats_port_applied(port & 3, value);
}

// ---- SPC700 memory ------------------------------------------------------------

uint8_t apu_bus_read(ApuState* apu, uint16_t address)
{
    if (address >= 0xFFC0 && apu->boot_rom_enabled) return g_apu_boot_rom[address - 0xFFC0];
    if ((address & 0xFFF0) != 0x00F0) return apu->ram[address];
    switch (address) {
    case 0xF2: return apu->dsp_address;
    case 0xF3: return dsp_read_register(apu->dsp, apu->dsp_address & 0x7F);
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: {
        uint8_t p = address - 0xF4;
        uint8_t v = apu->port_in[p];
        audio_stats_spc_port_read(p, v);
        return v;
    }
    case 0xF8: return apu->f8;
    case 0xF9: return apu->f9;
    case 0xFD:
    case 0xFE:
    case 0xFF: {
        ApuTimer& t = apu->timer[address - 0xFD];
        uint8_t v = t.output;
        t.output = 0;
        return v;
    }
    default: return 0;   // $F0, $F1, $FA-$FC
    }
}

void apu_bus_write(ApuState* apu, uint16_t address, uint8_t value)
{
    apu->ram[address] = value;
    if ((address & 0xFFF0) != 0x00F0) return;
    switch (address) {
    case 0xF1:
        for (int t = 0; t < 3; t++) {
            uint8_t on = (value >> t) & 1;
            if (on && !apu->timer[t].enabled) {
                apu->timer[t].stage = 0;
                apu->timer[t].output = 0;
            }
            apu->timer[t].enabled = on;
        }
        if (value & 0x10) apu->port_in[0] = apu->port_in[1] = 0;
        if (value & 0x20) apu->port_in[2] = apu->port_in[3] = 0;
        apu->boot_rom_enabled = value >> 7;
        break;
    case 0xF2: apu->dsp_address = value; break;
    case 0xF3:
        if (apu->dsp_address < 0x80) dsp_write_register(apu->dsp, apu->dsp_address, value);
        break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
        apu->port_out[address - 0xF4] = value;
        audio_stats_spc_port_write((uint8_t)(address - 0xF4), value);
        break;
    case 0xF8: apu->f8 = value; break;
    case 0xF9: apu->f9 = value; break;
    case 0xFA:
    case 0xFB:
    case 0xFC: apu->timer[address - 0xFA].target = value; break;
    default: break;
    }
}

// ---- CPU side ---------------------------------------------------------------------

uint64_t apu_clock_from_cpu()
{
    uint64_t mc = g_cpu.master_clock;
    if (g_apu_cpu_clock_mode) {
        uint64_t start = g_apu_frame_start_clock[1];
        uint64_t elapsed = mc > start ? mc - start : 0;
        return g_apu_frame_start_target + elapsed * APU_CYCLES_PER_FRAME / APU_MASTER_CLOCKS_PER_FRAME;
    }
    uint64_t start = g_apu_frame_start_clock[0];
    uint64_t into = mc > start ? mc - start : 0;
    if (into > APU_MASTER_CLOCKS_PER_FRAME - 1) into = APU_MASTER_CLOCKS_PER_FRAME - 1;
    return (uint64_t)g_guest_frame_counter * APU_CYCLES_PER_FRAME +
           into * APU_CYCLES_PER_FRAME / APU_MASTER_CLOCKS_PER_FRAME;
}

// The last CPU master clock at which a port sync (apu_run_until to
// apu_clock_from_cpu) still ends where the SPC700 has written nothing: the
// APU is in a known loop that stays as it is up to apu_quiet_until's clock.
// 0 when that cannot be told (only the CPU-clock mapping is inverted).
uint64_t apu_cpu_clock_ports_quiet(const ApuState* apu)
{
    uint64_t last = 0;
    if (!g_apu_cpu_clock_mode || !apu->mapping_active || !apu_quiet_until(apu, &last)) return 0;
    // Every sync runs at least to the last queued write's time.
    if (apu->last_queued_stamp > last) return 0;
    if (last == NOTHING_DUE) return ~0ull;
    // Sync targets t = apu_clock_from_cpu(mc) + apu_base - guest_base may
    // not pass last.
    if (last + apu->guest_base < apu->apu_base) return 0;
    const uint64_t top = last + apu->guest_base - apu->apu_base;
    if (top < g_apu_frame_start_target) return 0;
    const uint64_t d = top - g_apu_frame_start_target;
    if (d > (1ull << 36)) return ~0ull;
    // floor(e * C / M) <= d  <=>  e <= ((d + 1) * M - 1) / C
    const uint64_t e = ((d + 1) * APU_MASTER_CLOCKS_PER_FRAME - 1) / APU_CYCLES_PER_FRAME;
    return g_apu_frame_start_clock[1] + e;
}

static double touch_scale()
{
    if (s_touch_scale < 0) {
        s_touch_scale = 1.0;
        const char* e = std::getenv("KORVANE_APU_TOUCH_CYCLES");
        if (e && *e) {
            char* end = nullptr;
            double v = std::strtod(e, &end) / 256.0;
            if (end != e && v > 0) s_touch_scale = v;
        }
    }
    return s_touch_scale;
}

void apu_credit_port_touches()
{
    if (g_apu_credit_suspended) return;
    SnesMachine* m = g_snes;
    uint64_t count = snes_apu_port_access_count();
    // A count that went backwards was reset elsewhere: count from zero.
    uint64_t touches = count >= g_apu_port_touch_seen ? count - g_apu_port_touch_seen : count;
    g_apu_port_touch_seen = count;
    double scale = touch_scale();
    if (m) m->apu_credit += (double)touches * scale * 2.0 / 7.0;
    g_apu_credit_reference_clock = g_cpu.master_clock;

    // Stall nudge: when the host has not consumed sound for a while, the ring
    // cannot drain, so a CPU spinning on a port would otherwise creep; give
    // it APU time in proportion to the wall clock. Run-ahead's hidden frames
    // run far ahead of the wall clock, so they take none.
    if (runahead_active()) return;
    uint64_t now = s_ticks_ms();
    uint32_t read = (m && m->apu && m->apu->dsp) ? m->apu->dsp->ring_read : 0;
    if (read != s_stall_read_seen) {
        s_stall_read_seen = read;
        s_stall_changed_at = now;
    }
    bool consuming = !(s_stall_changed_at == 0 || now - s_stall_changed_at >= 250);
    uint64_t added = 0;
    if (!consuming && s_stall_last_credit != 0 && now >= s_stall_last_credit) {
        uint64_t ms = now - s_stall_last_credit;
        added = (ms < 32 ? ms : 32) * 1024;
        if (m) m->apu_credit += (double)added;
    }
    s_stall_last_credit = now;
    audio_stats_stall_nudge(consuming, added);
}

void apu_sync_cpu_port()
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return;
    if (!g_apu_guest_clock_sync) {
        apu_credit_port_touches();
        snes_apu_catch_up(m);
        return;
    }
    ApuState* apu = m->apu;
    audio_stats_set_cpu_driven(AUDIO_PRODUCER_CPU);
    uint64_t before = apu->clock;
    bool ok = apu_run_until(apu, apu_clock_from_cpu(), APU_SYNC_CAP);
    audio_stats_add_apu_cycles(apu->clock - before);
    audio_stats_set_cpu_driven(AUDIO_PRODUCER_DEFAULT);
    if (!ok) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

uint8_t apu_run_port_read_hooks(uint16_t address, uint8_t value)
{
    uint32_t n = g_apu_port_read_hook_count < APU_HOOK_SLOTS ? g_apu_port_read_hook_count : APU_HOOK_SLOTS;
    for (uint32_t i = 0; i < n; i++) {
        if (g_apu_port_read_hooks[i] && g_apu_port_read_hooks[i](address, &value)) break;
    }
    return value;
}

bool apu_run_port_write_hooks(uint16_t address, uint8_t value)
{
    bool consumed = false;
    for (uint32_t i = 0; i < APU_HOOK_SLOTS; i++) {
        if (g_apu_port_write_hooks[i] && g_apu_port_write_hooks[i](address, value)) consumed = true;
    }
    return consumed;
}

void apu_cpu_port_write(uint16_t address, uint8_t value)
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return;
    ApuState* apu = m->apu;
    uint8_t port = address & 3;
    audio_lock_enter();
    if (!g_apu_guest_clock_sync) {
        apu_credit_port_touches();
        snes_apu_catch_up(m);
    }
    audio_stats_cpu_port_write(port, value);
    if (g_apu_guest_clock_sync) {
        uint64_t stamp = apu_clock_from_cpu();
        while (!apu_queue_port_write(apu, port, value, stamp)) apu_cycle(apu);
    } else {
        apu_write_port_direct(apu, port, value);
    }
    audio_lock_leave();
}

// The read once the APU has been synced: the port, the hooks, the count.
uint8_t apu_cpu_port_take(uint16_t address)
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return 0;
    uint8_t port = address & 3;
    uint8_t v = m->apu->port_out[port];
    v = apu_run_port_read_hooks((uint16_t)(0x2100 | (address & 0xFF)), v);
    audio_stats_cpu_port_read(port, v);
    return v;
}

uint8_t apu_cpu_port_read(uint16_t address)
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return 0;
    audio_lock_enter();
    apu_sync_cpu_port();
    uint8_t v = apu_cpu_port_take(address);
    audio_lock_leave();
    return v;
}

uint16_t apu_cpu_port_read16(uint16_t address)
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return 0;
    audio_lock_enter();
    apu_sync_cpu_port();
    uint8_t lo = m->apu->port_out[address & 3];
    uint8_t hi = m->apu->port_out[(address + 1) & 3];
    audio_lock_leave();
    lo = apu_run_port_read_hooks(address, lo);
    hi = apu_run_port_read_hooks((uint16_t)(address + 1), hi);
    return (uint16_t)(lo | hi << 8);
}

bool apu_cpu_clock_mode() { return g_apu_cpu_clock_mode; }
bool apu_guest_clock_sync_enabled() { return g_apu_guest_clock_sync; }
void apu_set_guest_clock_sync(bool on) { g_apu_guest_clock_sync = on; }
void apu_set_credit_suspended(bool on) { g_apu_credit_suspended = on; }
bool apu_credit_suspended() { return g_apu_credit_suspended; }

void apu_catchup_reset(uint64_t clock)
{
    g_apu_guest_clock_sync = false;
    g_apu_frame_start_clock[0] = clock;
    g_apu_frame_start_clock[1] = 0;
    g_apu_frame_start_target = 0;
    g_apu_target = 0;
    g_apu_advance = 0;
    g_apu_port_touch_seen = 0;
    g_apu_credit_reference_clock = clock;
    s_stall_read_seen = 0;
    s_stall_changed_at = 0;
    s_stall_last_credit = 0;
}

// ---- Frame runner -------------------------------------------------------------

static bool s_frame_spent_before; // the frame's time was run with the frame before it

void apu_frame_spent_before() { s_frame_spent_before = true; }

void apu_frame_begin(uint64_t cpu_clock)
{
    s_frame_spent_before = false;
    g_apu_frame_start_clock[0] = cpu_clock;
    g_apu_frame_start_clock[1] = cpu_clock;
    g_apu_frame_start_target = g_apu_target;
    g_apu_guest_clock_sync = true;
}

bool apu_frame_boundary_sync()
{
    SnesMachine* m = g_snes;
    if (!m || !m->apu) return true;
    ApuState* apu = m->apu;
    audio_lock_enter();
    audio_stats_set_cpu_driven(AUDIO_PRODUCER_CPU);
    uint64_t before = apu->clock;
    uint64_t target;
    if (g_apu_cpu_clock_mode) {
        uint64_t mc = g_cpu.master_clock, start = g_apu_frame_start_clock[1];
        uint64_t elapsed = mc > start ? mc - start : 0;
        uint64_t advance = elapsed * APU_CYCLES_PER_FRAME / APU_MASTER_CLOCKS_PER_FRAME;
        if (advance < APU_CYCLES_PER_FRAME) advance = APU_CYCLES_PER_FRAME;
        // Its time was the frame before it's, whose advance covered it.
        if (s_frame_spent_before) advance = 0;
        target = g_apu_frame_start_target + advance;
        g_apu_advance = advance;
    } else {
        target = (uint64_t)g_guest_frame_counter * APU_CYCLES_PER_FRAME;
    }
    g_apu_target = target;
    bool ok = apu_run_until(apu, target, APU_SYNC_CAP);
    audio_stats_add_apu_cycles(apu->clock - before);
    audio_stats_set_cpu_driven(AUDIO_PRODUCER_DEFAULT);
    if (!ok) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    audio_lock_leave();
    return ok;
}

// ---- State ----------------------------------------------------------------------

// The stored fields of the APU chunk, loaded here before they are checked.
struct ApuChunk {
    uint8_t ram[65536];
    uint8_t boot_rom_enabled, dsp_address;
    uint32_t cycle_counter;
    uint8_t port_in[4], f8, f9, port_out[4];
    ApuTimer timer[3];
    uint8_t instr_countdown;
};

// ram is the audio RAM the chunk's first 64 KB go to or come from: the
// APU's own on a save (no staging copy), the chunk's on a load.
static void chunk_transfer(StateStream* s, ApuChunk& c, uint8_t* ram)
{
    uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
    state_bytes(s, ram, sizeof c.ram);
    state_u8(s, c.boot_rom_enabled);
    state_u8(s, c.dsp_address);
    state_bytes(s, zero, 2);
    state_u32(s, c.cycle_counter);
    state_bytes(s, c.port_in, 4);
    state_u8(s, c.f8);
    state_u8(s, c.f9);
    state_bytes(s, c.port_out, 4);
    for (ApuTimer& t : c.timer) {
        state_u8(s, t.countdown);
        state_u8(s, t.stage);
        state_u8(s, t.target);
        state_u8(s, t.output);
        state_u8(s, t.enabled);
    }
    state_u8(s, c.instr_countdown);
    std::memset(zero, 0, sizeof zero);
    state_bytes(s, zero, 6);
}

static bool chunk_valid(const ApuChunk& c)
{
    for (int t = 0; t < 3; t++) {
        if (c.timer[t].output > 15 || c.timer[t].countdown > TIMER_RELOAD[t]) return false;
    }
    return true;
}

// Everything but the audio RAM, which a save writes straight from the APU.
static void chunk_from_apu(ApuChunk& c, const ApuState* apu)
{
    c.boot_rom_enabled = apu->boot_rom_enabled;
    c.dsp_address = apu->dsp_address;
    c.cycle_counter = apu->cycle_counter;
    std::memcpy(c.port_in, apu->port_in, 4);
    c.f8 = apu->f8;
    c.f9 = apu->f9;
    std::memcpy(c.port_out, apu->port_out, 4);
    std::memcpy(c.timer, apu->timer, sizeof c.timer);
    c.instr_countdown = apu->instr_countdown;
}

static void chunk_to_apu(ApuState* apu, const ApuChunk& c)
{
    state_copy_changed(apu->ram, c.ram, sizeof c.ram);
    apu->boot_rom_enabled = c.boot_rom_enabled ? 1 : 0;
    apu->dsp_address = c.dsp_address;
    apu->cycle_counter = c.cycle_counter;
    std::memcpy(apu->port_in, c.port_in, 4);
    apu->f8 = c.f8;
    apu->f9 = c.f9;
    std::memcpy(apu->port_out, c.port_out, 4);
    for (int t = 0; t < 3; t++) {
        apu->timer[t] = c.timer[t];
        apu->timer[t].enabled = c.timer[t].enabled ? 1 : 0;
    }
    apu->instr_countdown = c.instr_countdown;
}

static ApuChunk s_chunk;
static DspState s_dsp_scratch;

bool apu_serialize(ApuState* apu, StateStream* s)
{
    if (!state_stream_loading(s)) {
        chunk_from_apu(s_chunk, apu);
        chunk_transfer(s, s_chunk, apu->ram);
        dsp_chunk_transfer(apu->dsp, s);
        spc_serialize(apu->spc, s);
        return !s->error;
    }
    chunk_transfer(s, s_chunk, s_chunk.ram);
    s_dsp_scratch = *apu->dsp;
    dsp_chunk_transfer(&s_dsp_scratch, s);
    SpcState spc = *apu->spc;
    bool spc_ok = spc_serialize(&spc, s);
    if (s->error || !spc_ok || !chunk_valid(s_chunk) || !dsp_chunk_valid(&s_dsp_scratch)) {
        s->error = 1;
        return false;
    }
    chunk_to_apu(apu, s_chunk);
    dsp_chunk_commit(apu->dsp, &s_dsp_scratch);
    *apu->spc = spc;
    apu->spc->bus = apu;
    return true;
}

// Little-endian fields of the port-queue snapshot; a little-endian host
// stores a whole word at once (the snapshot is taken every run-ahead frame).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static void put_u64(uint8_t*& p, uint64_t v)
{
    std::memcpy(p, &v, 8);
    p += 8;
}
static uint64_t get_u64(const uint8_t*& p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    p += 8;
    return v;
}
#else
static void put_u64(uint8_t*& p, uint64_t v)
{
    for (int i = 0; i < 8; i++) *p++ = (uint8_t)(v >> (8 * i));
}
static uint64_t get_u64(const uint8_t*& p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)*p++ << (8 * i);
    return v;
}
#endif
static void put_u32(uint8_t*& p, uint32_t v)
{
    for (int i = 0; i < 4; i++) *p++ = (uint8_t)(v >> (8 * i));
}
static uint32_t get_u32(const uint8_t*& p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)*p++ << (8 * i);
    return v;
}

void apu_port_queue_save(const ApuState* apu, uint8_t* out)
{
    if (!apu || !out) return;
    uint8_t* p = out;
    for (const ApuPortWrite& w : apu->queue) {
        put_u64(p, w.time);
        *p++ = w.port;
        *p++ = w.value;
        std::memset(p, 0, 6);
        p += 6;
    }
    put_u32(p, apu->queue_read);
    put_u32(p, apu->queue_write);
    put_u64(p, apu->clock);
    put_u64(p, apu->guest_base);
    put_u64(p, apu->apu_base);
    put_u64(p, apu->last_guest_stamp);
    put_u64(p, apu->last_queued_stamp);
    *p++ = apu->mapping_active;
}

bool apu_port_queue_restore(ApuState* apu, const uint8_t* in)
{
    if (!apu || !in) return false;
    const uint8_t* p = in + APU_QUEUE_SIZE * 16;
    uint32_t read = get_u32(p), write = get_u32(p);
    if (write - read > APU_QUEUE_SIZE) return false;
    p = in;
    for (ApuPortWrite& w : apu->queue) {
        w.time = get_u64(p);
        w.port = *p++ & 3;
        w.value = *p++;
        p += 6;
    }
    apu->queue_read = get_u32(p);
    apu->queue_write = get_u32(p);
    apu->clock = get_u64(p);
    apu->guest_base = get_u64(p);
    apu->apu_base = get_u64(p);
    apu->last_guest_stamp = get_u64(p);
    apu->last_queued_stamp = get_u64(p);
    apu->mapping_active = *p ? 1 : 0;
    refresh_next_due(apu);
    return true;
}

// ---- Host API -------------------------------------------------------------------

void snes_enable_audio_clock() { g_apu_cpu_clock_mode = true; }

double snes_emulated_speed_ratio()
{
    if (g_apu_cpu_clock_mode && g_apu_advance != 0) return (double)g_apu_advance / (double)APU_CYCLES_PER_FRAME;
    return 1.0;
}

uint32_t snes_get_dsp_ring_write_pos()
{
    if (!g_snes || !g_snes->apu) return 0;
    audio_lock_enter();
    uint32_t v = dsp_ring_write_index(g_snes->apu->dsp);
    audio_lock_leave();
    return v;
}

void snes_set_dsp_ring_write_pos(uint32_t index)
{
    if (!g_snes || !g_snes->apu) return;
    audio_lock_enter();
    dsp_ring_set_write_index(g_snes->apu->dsp, index);
    audio_lock_leave();
}
