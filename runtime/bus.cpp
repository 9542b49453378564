// System bus and timing.
//
// Timeline: a line is 1,364 master clocks (hpos 0-1,363), a frame 262 lines
// (vpos 0-261). Lines 0-224 are visible; vblank begins at line 225, where
// the auto-joypad read starts (busy for 4,224 clocks). On every line DRAM
// refresh holds the bus for 40 clocks from hpos 538; HDMA sets up its
// channels at hpos 12 of line 0 and runs its line step at hpos 1,104 of
// lines 0-224, holding the bus for the time its transfers take (while the
// render pass makes HDMA's writes, hdma_deferred, the clock walks the
// tables there all the same). A hold stops the CPU and any general-purpose
// DMA in progress: whoever advances the clock for them takes the hold's
// length and moves on by it.
//
// snes_advance_clock moves whole segments, never single clocks: a segment
// ends at the next of those places, at the line end, or one clock past a
// timer IRQ point, where the step returns short so that the caller sees the
// IRQ.
#include "runtime/bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/sdd1.h"
#include "runtime/cpu_access.h"
#include "runtime/dma.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"
#include "runtime/multitap.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

void (*g_snes_bus_write_log_hook)(uint32_t wram_offset, uint8_t value, const char* tag);
void (*g_snes_dma_timing_hook)(SnesMachine* m, uint64_t master_clocks);
bool g_snes_catch_up_suspended;

static bool s_no_side_effects;
bool g_snes_nmi_edge; // NMI switched on while the vblank flag was set
static int s_reg_trace = -1;          // -1 undecided
static int s_reg_trace_4200_left = 20;
static int s_reg_trace_dma_left = 30;

// While the interpreter bridge runs guest code it moves the CPU clock per
// instruction and the machine follows, so its $4212 polls see the beam move
// without the nudge; the nudge serves translated polling loops.
static inline bool interp_bridge_running() { return g_interp_active != 0; }

static inline uint8_t* machine_wram(SnesMachine* m) { return m->wram ? m->wram : g_ram; }
static inline bool timer_irq_enabled(const SnesMachine* m) { return m->hirq_enable || m->virq_enable; }

// Clocks the bus was held (HDMA, DRAM refresh) since whoever advances the
// clock last took them.
static uint32_t s_bus_hold;
uint64_t g_snes_cpu_held;
uint64_t g_snes_irq_raised_clock;

// ---- Switches -----------------------------------------------------------------

void snes_set_side_effects(bool on) { s_no_side_effects = !on; }

bool snes_nmi_edge_pending() { return g_snes_nmi_edge; }
void snes_clear_nmi_edge() { g_snes_nmi_edge = false; }
bool snes_side_effects_enabled() { return !s_no_side_effects; }

bool snes_reg_trace_enabled()
{
    if (s_reg_trace < 0) {
        const char* v = std::getenv("KORVANE_REG_TRACE");
        s_reg_trace = (v && *v && *v != '0') ? 1 : 0;
    }
    return s_reg_trace == 1;
}

void snes_set_render(SnesMachine* m, bool render)
{
    if (m) m->hdma_deferred = render ? 0 : 1;
}

// ---- Timeline -----------------------------------------------------------------

// The line step shared by the clock and the $4212 nudge: hpos has reached
// the line end. full = the clock's own step (HDMA frame start and the missed
// frame count); the nudge only moves the beam and its flags.
static void end_of_line(SnesMachine* m, bool full)
{
    m->hpos = 0;
    m->vpos++;
    if (m->vpos == SNES_VBLANK_LINE) {
        m->vblank_flag = 1;
        ppu_replay_swap_at_vblank();
    } else if (m->vpos >= SNES_FRAME_LINES) {
        m->vpos = 0;
        m->vblank_flag = 0;
        if (full) {
            if (timer_irq_enabled(m) && !m->irq_counters.fired_this_frame) {
                m->irq_counters.missed++;
                m->irq_counters.missed_vtime = m->vtime;
            }
        }
        m->irq_counters.fired_this_frame = 0;
    }
}

static inline void autojoy_segment(SnesMachine* m, uint32_t seg)
{
    if (m->autojoy_enable && m->vpos == SNES_VBLANK_LINE && m->hpos == 0) {
        m->autojoy_busy = SNES_AUTOJOY_CLOCKS;
        snes_multitap_auto_read(m);
    }
    if (m->autojoy_busy) m->autojoy_busy = m->autojoy_busy > seg ? (uint16_t)(m->autojoy_busy - seg) : 0;
}

uint32_t snes_irq_point(const SnesMachine* m)
{
    if (!m->hirq_enable) return 10;
    if (m->htime > 339) return SNES_LINE_CLOCKS;
    // HTIME 337-339 would rise past the line's end, at the very start of
    // the next one; it is kept on its own line, a clock before the end.
    uint32_t point = (uint32_t)m->htime * 4 + 14;
    return point < SNES_LINE_CLOCKS - 1 ? point : SNES_LINE_CLOCKS - 2;
}

uint16_t snes_hpos_dot(uint16_t hpos)
{
    if (hpos < 1292) return (uint16_t)(hpos / 4);
    if (hpos < 1298) return 323;
    if (hpos < 1310) return (uint16_t)(324 + (hpos - 1298) / 4);
    if (hpos < 1316) return 327;
    return (uint16_t)(328 + (hpos - 1316) / 4);
}

// Clocks from the beam to the next place in its line where the timeline has
// something to do whatever the timer says: HDMA's set-up, DRAM refresh,
// HDMA's line step, the line end.
static inline uint32_t clocks_to_stop(const SnesMachine* m)
{
    const uint32_t h = m->hpos;
    if (m->vpos == 0 && h < SNES_HDMA_INIT_HPOS) return SNES_HDMA_INIT_HPOS - h;
    if (h < SNES_REFRESH_HPOS) return SNES_REFRESH_HPOS - h;
    if (m->vpos < SNES_VBLANK_LINE && h < SNES_HDMA_HPOS) return SNES_HDMA_HPOS - h;
    return SNES_LINE_CLOCKS - h;
}

// HDMA's line step where the beam reaches it: the step itself when the
// clock runs HDMA, else the walk of its tables (the render pass makes the
// writes). Returns the clocks it held the bus.
static inline uint32_t hdma_point(SnesMachine* m)
{
    if (!m->dma) return 0;
    return m->hdma_deferred ? snes_hdma_line_walk(m->dma) : snes_hdma_line(m->dma);
}

// The beam has just reached hpos: the hold that starts there, if any.
static inline void stop_reached(SnesMachine* m)
{
    if (m->hpos == SNES_REFRESH_HPOS) s_bus_hold += SNES_REFRESH_CLOCKS;
    else if (m->vpos == 0 && m->hpos == SNES_HDMA_INIT_HPOS && m->dma) s_bus_hold += snes_hdma_frame_start(m->dma);
    else if (m->vpos < SNES_VBLANK_LINE && m->hpos == SNES_HDMA_HPOS) s_bus_hold += hdma_point(m);
}

uint32_t snes_advance_clock(SnesMachine* m, uint32_t n)
{
    if (!m) return 0;
    // A restored machine may carry anything; the timeline only runs inside
    // its ranges.
    if (m->hpos >= SNES_LINE_CLOCKS) m->hpos = SNES_LINE_CLOCKS - 1;
    if (m->vpos >= SNES_FRAME_LINES) m->vpos = SNES_FRAME_LINES - 1;
    uint32_t done = 0;
    while (done < n) {
        uint32_t seg = clocks_to_stop(m);
        if (seg > n - done) seg = n - done;

        autojoy_segment(m, seg);

        if (!s_no_side_effects && timer_irq_enabled(m)) {
            uint32_t point = snes_irq_point(m);
            bool applies = m->virq_enable ? (m->vpos == m->vtime) : true;
            if (applies && point < SNES_LINE_CLOCKS) {
                if (point < m->hpos) {
                    uint32_t key = point | ((uint32_t)m->vpos << 16);
                    IrqCounters& k = m->irq_counters;
                    if (!k.fired_this_frame && !(k.late && k.late_key == key)) {
                        k.late++;
                        k.late_key = key;
                        k.late_line = m->vpos;
                        k.late_by = (uint16_t)(m->hpos - point);
                    }
                } else if (point < m->hpos + seg) {
                    m->irq_counters.fired++;
                    m->irq_flag = 1;
                    m->irq_counters.fired_this_frame = 1;
                    done += point + 1 - m->hpos;
                    // Every caller adds what this returns to master_clock.
                    g_snes_irq_raised_clock = m->master_clock + done;
                    m->hpos = (uint16_t)(point + 1);
                    m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
                    return done;
                }
            }
        }

        m->hpos = (uint16_t)(m->hpos + seg);
        done += seg;
        if (m->hpos >= SNES_LINE_CLOCKS) end_of_line(m, true);
        else stop_reached(m);
    }
    m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
    return done;
}

void snes_step_scheduler(SnesMachine* m, uint32_t n)
{
    if (!m) return;
    m->master_clock += snes_advance_clock(m, n);
    s_bus_hold = 0;
}

// cpu_clock null: the machine alone moves; else each hold of the bus moves
// the CPU's clock and the target on by its length.
static void catch_up(SnesMachine* m, uint64_t target, uint64_t* cpu_clock)
{
    if (!m || g_snes_catch_up_suspended) return;
    if (target < m->master_clock) {
        // A CPU that a transfer left behind the machine waits for it.
        if (!cpu_clock) m->master_clock = target;
        return;
    }
    uint64_t diff = target - m->master_clock;
    s_bus_hold = 0; // holds of direct advances nobody took belong to nobody
    // The interpreter catches up after every instruction, a few clocks at a
    // time: when the move stays inside the current segment of the timeline
    // and no timer IRQ point or auto-joypad start is in it, the loop below
    // would only move the beam, so do just that.
    if (diff && m->hpos < SNES_LINE_CLOCKS && m->vpos < SNES_FRAME_LINES) {
        uint32_t seg = clocks_to_stop(m);
        bool quiet = diff < seg && !(m->autojoy_enable && m->vpos == SNES_VBLANK_LINE && m->hpos == 0);
        if (quiet && !s_no_side_effects && timer_irq_enabled(m)) {
            uint32_t point = snes_irq_point(m);
            bool applies = m->virq_enable ? (m->vpos == m->vtime) : true;
            if (applies && point < SNES_LINE_CLOCKS && point < m->hpos + diff) quiet = false;
        }
        if (quiet) {
            uint32_t d = (uint32_t)diff;
            if (m->autojoy_busy) m->autojoy_busy = m->autojoy_busy > d ? (uint16_t)(m->autojoy_busy - d) : 0;
            m->hpos = (uint16_t)(m->hpos + d);
            m->master_clock = target;
            m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
            return;
        }
    }
    while (diff > 0) {
        uint32_t piece = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)diff;
        uint32_t got = snes_advance_clock(m, piece);
        m->master_clock += got;
        diff -= got;
        if (s_bus_hold) {
            if (cpu_clock) {
                *cpu_clock += s_bus_hold;
                diff += s_bus_hold;
                g_snes_cpu_held += s_bus_hold;
            }
            s_bus_hold = 0;
        }
        if (got < piece) break;
    }
}

void snes_catch_up(SnesMachine* m, uint64_t target) { catch_up(m, target, nullptr); }

// An HDMA channel whose writes reach the APU ports or the work-RAM port, or
// whose table is read where reading has side effects.
static bool hdma_targets_unknowable(const DmaChannel& c)
{
    for (int i = 0; i < 4; i++) {
        uint8_t b = (uint8_t)(c.b_address + g_dma_unit_offsets[c.mode & 7][i]);
        if (b >= 0x40 && b <= 0x83) return true;
    }
    return false;
}
static inline bool hdma_table_unknowable(const DmaChannel& c)
{
    return !(c.a_bank & 0x40) && c.table_address >= 0x2000 && c.table_address < 0x8000;
}

bool snes_bus_holds_begin(SnesMachine* m, SnesHoldCursor* c)
{
    if (!m || !c) return false;
    c->m = m;
    c->hdma = (!m->hdma_deferred && m->dma) ? 1 : 0;
    c->pending = 0;
    c->longest = SNES_REFRESH_CLOCKS;
    if (c->hdma) {
        std::memcpy(c->channel, m->dma->channel, sizeof c->channel);
        c->pending = m->dma->hdma_pending;
        uint32_t hdma = 18;
        for (const DmaChannel& ch : c->channel) {
            if (!ch.hdma_enabled) continue;
            if (hdma_targets_unknowable(ch) || hdma_table_unknowable(ch)) return false;
            hdma += 8 + 8 * g_dma_unit_bytes[ch.mode & 7] + 16;
        }
        if (hdma > c->longest) c->longest = hdma;
    }
    c->vpos = m->vpos < SNES_FRAME_LINES ? m->vpos : SNES_FRAME_LINES - 1;
    c->line_start = -(int64_t)(m->hpos < SNES_LINE_CLOCKS ? m->hpos : SNES_LINE_CLOCKS - 1);
    return true;
}

int snes_bus_holds_next(SnesHoldCursor* c, uint64_t until, SnesBusHold* out, int max)
{
    if (!c || !c->m || !out) return -1;
    SnesMachine* m = c->m;
    int count = 0;
    // The holds of a line that start ahead of the beam (the current line's
    // start lies behind it).
    auto add = [&](uint32_t pos, uint32_t clocks) {
        int64_t at = c->line_start + pos;
        if (at > 0 && clocks) out[count++] = SnesBusHold{(uint64_t)at, clocks};
    };
    while (c->line_start <= (int64_t)until && count + 3 <= max) {
        if (c->hdma && c->vpos == 0 && c->line_start + SNES_HDMA_INIT_HPOS > 0)
            add(SNES_HDMA_INIT_HPOS, snes_hdma_dry_frame_start(m, c->channel, &c->pending));
        add(SNES_REFRESH_HPOS, SNES_REFRESH_CLOCKS);
        if (c->hdma && c->vpos < SNES_VBLANK_LINE && c->line_start + SNES_HDMA_HPOS > 0) {
            for (const DmaChannel& ch : c->channel)
                if (ch.hdma_enabled && !ch.hdma_ended && hdma_table_unknowable(ch)) return -1;
            add(SNES_HDMA_HPOS, snes_hdma_dry_line(m, c->channel, &c->pending));
        }
        c->line_start += SNES_LINE_CLOCKS;
        c->vpos = (c->vpos + 1) % SNES_FRAME_LINES;
    }
    return count;
}

void snes_catch_up_cpu(SnesMachine* m, uint64_t* cpu_clock, uint32_t offset)
{
    if (!cpu_clock) return;
    catch_up(m, *cpu_clock + offset, cpu_clock);
}

uint32_t snes_cycles_to_timer_point(const SnesMachine* m)
{
    if (!m || !timer_irq_enabled(m)) return SNES_NO_TIMER_POINT;
    uint32_t hp = snes_irq_point(m);
    if (hp >= SNES_LINE_CLOCKS) return SNES_NO_TIMER_POINT;
    uint32_t hpos = m->hpos < SNES_LINE_CLOCKS ? m->hpos : SNES_LINE_CLOCKS - 1;
    // The clock fires at the point when it moves over it: a point at the
    // beam's own position is 0 away.
    if (!m->virq_enable) return hp >= hpos ? hp - hpos : hp + SNES_LINE_CLOCKS - hpos;
    if (m->vtime >= SNES_FRAME_LINES) return SNES_NO_TIMER_POINT;
    uint32_t vpos = m->vpos < SNES_FRAME_LINES ? m->vpos : SNES_FRAME_LINES - 1;
    uint32_t lines = (m->vtime + SNES_FRAME_LINES - vpos) % SNES_FRAME_LINES;
    if (lines == 0 && hp < hpos) lines = SNES_FRAME_LINES;
    return lines * SNES_LINE_CLOCKS + hp - hpos;
}

uint32_t snes_cycles_to_irq(const SnesMachine* m)
{
    if (!m || m->irq_flag || !timer_irq_enabled(m)) return 0;
    uint32_t hp = snes_irq_point(m);
    if (hp >= SNES_LINE_CLOCKS) return 0;
    uint32_t hpos = m->hpos < SNES_LINE_CLOCKS ? m->hpos : SNES_LINE_CLOCKS - 1;
    if (!m->virq_enable) return hp > hpos ? hp - hpos : hp + SNES_LINE_CLOCKS - hpos;
    if (m->vtime >= SNES_FRAME_LINES) return 0;
    uint32_t vpos = m->vpos < SNES_FRAME_LINES ? m->vpos : SNES_FRAME_LINES - 1;
    uint32_t lines = (m->vtime + SNES_FRAME_LINES - vpos) % SNES_FRAME_LINES;
    if (lines == 0 && !(hp > hpos)) lines = SNES_FRAME_LINES;
    uint64_t d = (uint64_t)lines * SNES_LINE_CLOCKS + hp - hpos;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)d;
}

uint32_t snes_cycles_to_line(const SnesMachine* m, uint32_t line)
{
    if (!m || line >= SNES_FRAME_LINES) return 0;
    uint32_t hpos = m->hpos < SNES_LINE_CLOCKS ? m->hpos : SNES_LINE_CLOCKS - 1;
    uint32_t vpos = m->vpos < SNES_FRAME_LINES ? m->vpos : SNES_FRAME_LINES - 1;
    if (vpos == line && hpos == 0) return 0;
    uint32_t lines = (line + SNES_FRAME_LINES - vpos) % SNES_FRAME_LINES;
    if (lines == 0) lines = SNES_FRAME_LINES;
    return lines * SNES_LINE_CLOCKS - hpos;
}

// $4212 polls see the beam move: 64 clocks forward without touching
// master_clock, with the line, vblank and auto-joypad logic of the clock and
// HDMA's steps as the beam passes them (the tables stay where the beam is),
// but no IRQ and no hold (there is no CPU clock to hold).
static void beam_nudge(SnesMachine* m, uint32_t n)
{
    if (m->hpos >= SNES_LINE_CLOCKS) m->hpos = SNES_LINE_CLOCKS - 1;
    if (m->vpos >= SNES_FRAME_LINES) m->vpos = SNES_FRAME_LINES - 1;
    while (n > 0) {
        uint32_t seg = clocks_to_stop(m);
        if (seg > n) seg = n;
        autojoy_segment(m, seg);
        m->hpos = (uint16_t)(m->hpos + seg);
        n -= seg;
        if (m->hpos >= SNES_LINE_CLOCKS) end_of_line(m, false);
        else stop_reached(m);
    }
    s_bus_hold = 0;
    m->in_vblank = m->vpos >= SNES_VBLANK_LINE;
}

void snes_apu_catch_up(SnesMachine* m)
{
    if (!m) return;
    if (!(m->apu_credit > 0.0)) {
        m->apu_credit = 0.0;
        return;
    }
    if (m->apu_credit > 10000.0) m->apu_credit = 10000.0;
    uint32_t cycles = (uint32_t)m->apu_credit;
    if (m->apu && cycles) {
        audio_stats_set_cpu_driven(AUDIO_PRODUCER_CPU);
        apu_run_cycles(m->apu, cycles);
        audio_stats_set_cpu_driven(AUDIO_PRODUCER_DEFAULT);
    }
    m->apu_credit -= cycles;
    if (m->apu_credit < 0.0) m->apu_credit = 0.0;
}

// ---- Registers $4016/$4017, $4200-$421F ---------------------------------------

uint8_t snes_read_io(SnesMachine* m, uint16_t address)
{
    if (!m) return 0;
    switch (address) {
    case 0x4016: return snes_multitap_serial_read(m, 0);
    case 0x4017: return snes_multitap_serial_read(m, 1);
    case 0x4210: {
        uint8_t v = (m->vblank_flag || m->nmi_active) ? 0x82 : 0x02;
        m->vblank_flag = 0;
        m->nmi_active = 0;
        return v;
    }
    case 0x4211: {
        uint8_t v = m->irq_flag ? 0x80 : 0x00;
        m->irq_flag = 0;
        return v;
    }
    case 0x4212: {
        if (!interp_bridge_running()) beam_nudge(m, 64);
        uint8_t v = 0;
        if (m->in_vblank || m->vpos >= SNES_VBLANK_LINE) v |= 0x80;
        if (m->hpos >= SNES_HBLANK_HPOS || m->hpos < SNES_HBLANK_END_HPOS) v |= 0x40;
        if (m->autojoy_busy) v |= 0x01;
        return v;
    }
    case 0x4213: return snes_multitap_read_rdio();
    case 0x4214: return (uint8_t)m->div_quotient;
    case 0x4215: return (uint8_t)(m->div_quotient >> 8);
    case 0x4216: return (uint8_t)m->mul_result;
    case 0x4217: return (uint8_t)(m->mul_result >> 8);
    default:
        if (address >= 0x4218 && address <= 0x421F) return snes_multitap_read_autojoy(m, address);
        return 0;
    }
}

// A general-purpose transfer that writes to $420B on the A bus (B-to-A
// mode aimed at the register) must not start another transfer from inside
// itself: the A bus cannot reach the DMA registers while DMA runs, and a
// nested start would recurse without bound.
static bool s_in_gp_dma;

// Moves the timeline on by n clocks of a transfer whatever happens on the
// way: a timer IRQ raised in between only sets its flag (the CPU takes it
// afterwards), and each hold of the bus (HDMA, DRAM refresh) pauses the
// transfer, which then takes that much longer.
static void advance_through(SnesMachine* m, uint64_t n)
{
    s_bus_hold = 0;
    while (n > 0) {
        uint32_t piece = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)n;
        uint32_t got = snes_advance_clock(m, piece);
        if (got == 0) break;
        m->master_clock += got;
        n -= got;
        n += s_bus_hold;
        s_bus_hold = 0;
    }
}

// Lowest channel still enabled, after the controller's overhead steps
// (they move no byte); 8 when the transfer is over.
static int dma_next_channel(DmaController* d)
{
    for (uint32_t guard = 0; guard < 64 && d->gp_active && d->gp_overhead; guard++) snes_dma_step(d);
    if (!d->gp_active) return 8;
    int n = 0;
    while (n < 8 && !d->channel[n].dma_enabled) n++;
    return n;
}

// The transfer's bytes take their time on the timeline as they move, 8
// clocks each after 8 for each channel's set-up: a write lands on the line
// where it happens (the PPU's replay log keys it there, the vblank swap
// falls between the right bytes, VRAM sees the beam where it is), HDMA,
// DRAM refresh and the timer IRQ come in between, and nothing of the cost
// is dropped. Bytes move in runs that start inside one line segment, so a
// long transfer costs a few steps per line. HDMA on a channel stops that
// channel's transfer (its DMA-enabled byte), so the next run finds the
// next channel.
static void run_gp_dma_timed(SnesMachine* m, DmaController* d)
{
    int current = -1;
    for (uint32_t guard = 0; guard < 8u * 65536u + 64u; guard++) {
        int n = dma_next_channel(d);
        if (n >= 8) {
            snes_dma_step(d); // ends the transfer
            return;
        }
        if (n != current) {
            advance_through(m, 8);
            current = n;
            continue; // HDMA may have stopped it meanwhile
        }
        // A run of bytes that all start inside this line segment: they move
        // (keyed to this line, each at the middle of its own 8 clocks, which
        // is where the PPU's log places it), then their time passes.
        uint32_t left = d->channel[n].count ? d->channel[n].count : 65536u;
        uint32_t segment = clocks_to_stop(m);
        uint32_t run = segment / 8;
        if (run == 0) run = 1;
        if (run > left) run = left;
        const uint16_t start = m->hpos;
        const uint32_t last = start + segment - 1;
        uint32_t moved = 0;
        while (moved < run && dma_next_channel(d) == n) {
            uint32_t at = start + 8 * moved + 4;
            m->hpos = (uint16_t)(at < last ? at : last);
            snes_dma_step(d);
            moved++;
        }
        m->hpos = start;
        advance_through(m, 8ull * moved);
    }
}

static void write_420b(SnesMachine* m, uint8_t v)
{
    DmaController* d = m->dma;
    if (!d || s_in_gp_dma) return;
    if (v && snes_reg_trace_enabled() && s_reg_trace_dma_left > 0) {
        s_reg_trace_dma_left--;
        for (int ch = 0; ch < 8; ch++) {
            if (!(v & (1 << ch))) continue;
            const DmaChannel& c = d->channel[ch];
            std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.b_address, c.a_bank,
                         c.a_address, c.count);
        }
    }
    s_in_gp_dma = true;
    if (!v) {
        // No channel: no transfer and no overhead.
        snes_dma_start(d, v, false);
    } else if (g_snes_dma_timing_hook) {
        // The hook owns the time: it gets the whole cost, then the bytes move.
        uint64_t cost = 12;
        for (int ch = 0; ch < 8; ch++) {
            if (!(v & (1 << ch))) continue;
            uint32_t bytes = d->channel[ch].count ? d->channel[ch].count : 65536u;
            cost += 8 + 8ull * bytes;
        }
        g_snes_dma_timing_hook(m, cost);
        snes_dma_start(d, v, false);
        // Bounded: a transfer moves at most 8 x 65,536 bytes plus its overhead.
        for (uint32_t guard = 0; guard < (8u * 65536u * 8u + 64u) && snes_dma_step(d); guard++) {
        }
    } else {
        // The CPU runs one more bus cycle (the next opcode fetch) after the
        // write; the transfer then starts on the 8-clock grid the DMA unit
        // runs on. The channels are armed by the write itself, so HDMA in
        // that time already stops the ones it serves.
        snes_dma_start(d, v, false);
        advance_through(m, g_interp_active ? snes_access_cycles(g_interp_pc) : 8);
        advance_through(m, (8 - (m->master_clock & 7)) & 7);
        run_gp_dma_timed(m, d);
    }
    s_in_gp_dma = false;
}

void snes_write_io(SnesMachine* m, uint16_t address, uint8_t v)
{
    if (!m) return;
    switch (address) {
    case 0x4016: snes_multitap_strobe(m, v); break;
    case 0x4200:
        m->autojoy_enable = v & 1;
        if (!m->autojoy_enable) m->autojoy_busy = 0;
        m->hirq_enable = (v >> 4) & 1;
        m->virq_enable = (v >> 5) & 1;
        {
            // The NMI follows the vblank flag and the enable together:
            // switching it on while the flag is still set raises it at once.
            bool was = m->nmi_enable != 0;
            m->nmi_enable = (v >> 7) & 1;
            if (!was && m->nmi_enable && m->vblank_flag) g_snes_nmi_edge = true;
        }
        if (!timer_irq_enabled(m)) m->irq_flag = 0;
        if (snes_reg_trace_enabled() && s_reg_trace_4200_left > 0) {
            s_reg_trace_4200_left--;
            std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", v, (v >> 7) & 1,
                         (v >> 4) & 1, (v >> 5) & 1, v & 1);
        }
        break;
    case 0x4201:
        if (m->wrio_latch && !(v & 0x80) && m->ppu) ppu_read_register(m->ppu, 0x37);
        m->wrio_latch = (v >> 7) & 1;
        snes_multitap_set_wrio(m, v);
        break;
    case 0x4202: m->mul_a = v; break;
    case 0x4203: m->mul_result = (uint16_t)(m->mul_a * v); break;
    case 0x4204: m->div_dividend = (uint16_t)((m->div_dividend & 0xFF00) | v); break;
    case 0x4205: m->div_dividend = (uint16_t)((m->div_dividend & 0x00FF) | (v << 8)); break;
    case 0x4206:
        if (v) {
            m->div_quotient = (uint16_t)(m->div_dividend / v);
            m->mul_result = (uint16_t)(m->div_dividend % v);
        } else {
            m->div_quotient = 0xFFFF;
            m->mul_result = m->div_dividend;
        }
        break;
    case 0x4207: m->htime = (uint16_t)((m->htime & 0x100) | v); break;
    case 0x4208: m->htime = (uint16_t)((m->htime & 0x0FF) | ((v & 1) << 8)); break;
    case 0x4209:
        m->vtime = (uint16_t)((m->vtime & 0x100) | v);
        if (m->virq_enable && m->vpos < SNES_VBLANK_LINE && m->vtime < m->vpos) {
            m->irq_counters.vtime_late_count++;
            m->irq_counters.vtime_late_value = m->vtime;
            m->irq_counters.vtime_late_line = m->vpos;
        }
        break;
    case 0x420A: m->vtime = (uint16_t)((m->vtime & 0x0FF) | ((v & 1) << 8)); break;
    case 0x420B: write_420b(m, v); break;
    case 0x420C:
        snes_set_last_hdmaen(v);
        ppu_trace_log_write(0x420C, v);
        ppu_replay_log_cpu_write(0x420C, m->vpos, v);
        if (m->dma) snes_dma_start(m->dma, v, true);
        break;
    default: break;
    }
}

// ---- B bus ------------------------------------------------------------------

// Under the audio lock: the APU brought up to the CPU, the port's output
// byte through the read hooks, counted in the audio statistics.
static uint8_t apu_port_read(SnesMachine* m, uint8_t b_address)
{
    if (!m->apu) return 0;
    return apu_cpu_port_read((uint16_t)(0x2100 | b_address));
}

uint8_t snes_read_bbus(SnesMachine* m, uint8_t b)
{
    if (!m) return 0;
    if (b < 0x40) return m->ppu ? ppu_read_register(m->ppu, b) : 0;
    if (b < 0x80) return apu_port_read(m, b);
    if (b == 0x80) {
        uint32_t a = m->wram_port_addr & (SNES_WRAM_SIZE - 1);
        uint8_t v = machine_wram(m)[a];
        m->wram_port_addr = (a + 1) & (SNES_WRAM_SIZE - 1);
        return v;
    }
    return 0;
}

void snes_write_bbus(SnesMachine* m, uint8_t b, uint8_t v)
{
    if (!m) return;
    if (b < 0x40) {
        if (m->ppu) ppu_write_register(m->ppu, b, v);
        return;
    }
    if (b < 0x80) {
        snes_apu_port_write((uint16_t)(0x2100 | b), v);
        return;
    }
    switch (b) {
    case 0x80: {
        uint32_t a = m->wram_port_addr & (SNES_WRAM_SIZE - 1);
        machine_wram(m)[a] = v;
        if (g_snes_bus_write_log_hook) g_snes_bus_write_log_hook(a, v, "wmdata");
        m->wram_port_addr = (a + 1) & (SNES_WRAM_SIZE - 1);
        break;
    }
    case 0x81: m->wram_port_addr = (m->wram_port_addr & 0x1FF00) | v; break;
    case 0x82: m->wram_port_addr = (m->wram_port_addr & 0x100FF) | ((uint32_t)v << 8); break;
    case 0x83: m->wram_port_addr = (m->wram_port_addr & 0x0FFFF) | ((uint32_t)(v & 1) << 16); break;
    default: break;
    }
}

// ---- A bus ------------------------------------------------------------------

uint8_t snes_read(SnesMachine* m, uint32_t address)
{
    if (!m) return 0;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t a = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) return machine_wram(m)[((uint32_t)(bank & 1) << 16) | a];
    if ((bank & 0x40) == 0) {
        if (a < 0x2000) return machine_wram(m)[a];
        if (a >= 0x2100 && a <= 0x21FF) return snes_read_bbus(m, (uint8_t)a);
        if (a == 0x4016 || a == 0x4017 || (a >= 0x4200 && a <= 0x421F)) return snes_read_io(m, a);
        if (a >= 0x4300 && a <= 0x437F) return m->dma ? snes_dma_read_reg(m->dma, a) : 0;
    }
    return cart_read(m->cart, bank, a);
}

void snes_write(SnesMachine* m, uint32_t address, uint8_t v)
{
    if (!m) return;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t a = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) {
        uint32_t off = ((uint32_t)(bank & 1) << 16) | a;
        machine_wram(m)[off] = v;
        if (g_snes_bus_write_log_hook) g_snes_bus_write_log_hook(off, v, "snes_write");
    } else if ((bank & 0x40) == 0) {
        if (a < 0x2000) {
            machine_wram(m)[a] = v;
            if (g_snes_bus_write_log_hook) g_snes_bus_write_log_hook(a, v, "snes_write_mirror");
        } else if (a >= 0x2100 && a <= 0x21FF) {
            snes_write_bbus(m, (uint8_t)a, v);
        } else if (a == 0x4016 || (a >= 0x4200 && a <= 0x421F)) {
            snes_write_io(m, a, v);
        } else if (a >= 0x4300 && a <= 0x437F) {
            if (m->dma) snes_dma_write_reg(m->dma, a, v);
            if (m->cart && m->cart->map_type == CART_MAP_SDD1 && m->cart->sdd1)
                sdd1_dma_register_write(m->cart->sdd1, a, v);
        }
    }
    cart_write(m->cart, bank, a, v);
}

// ---- Reset --------------------------------------------------------------------

void snes_reset(SnesMachine* m, bool clear_wram)
{
    if (!m) {
        if (clear_wram) std::memset(g_ram, 0, sizeof g_ram);
        return;
    }
    if (m->cart) cart_reset_coprocessors(m->cart);
    g_snes_nmi_edge = false;
    snes_cpu_block_reset(m->cpu);
    if (m->apu) apu_reset(m->apu);
    if (m->dma) {
        m->dma->machine = m;
        snes_dma_reset(m->dma);
    }
    if (m->ppu) ppu_reset(m->ppu);
    ppu_replay_reset();
    if (clear_wram) std::memset(machine_wram(m), 0, SNES_WRAM_SIZE);
    m->htime = m->vtime = 0x1FF;
    m->wram_port_addr = 0;
    m->hpos = m->vpos = 0;
    m->apu_credit = 0;
    m->hirq_enable = m->virq_enable = m->nmi_enable = 0;
    m->nmi_active = m->irq_flag = 0;
    m->vblank_flag = 0;
    m->in_vblank = 0;
    m->autojoy_enable = 0;
    m->autojoy_busy = 0;
    snes_port_mirror_clear(m);
    snes_multitap_reset();
    // A reset clears $420C and $420D: the ROM runs at the slow speed until
    // the program asks for fast ROM again.
    snes_set_memsel(0);
    snes_set_last_hdmaen(0);
    // The clock TIMEUP last rose at is this machine's: one that a machine
    // before it left far ahead would hide a pending IRQ until then.
    g_snes_irq_raised_clock = 0;
    // The APU's catch-up restarts its count of port touches at a reset; the
    // counts it reads restart with it.
    snes_access_counts_reset();
    m->wrio_latch = 0;
    m->mul_a = 0xFF;
    m->mul_result = 0xFE01;
    m->div_dividend = 0xFFFF;
    m->div_quotient = 0x0101;
}

// ---- State sections -------------------------------------------------------------

// Timing block, 96 bytes (offsets from its start, little-endian):
//   0 hpos(2)  2 vpos(2)  4 reserved(4)  8 apu_credit(8, IEEE double)
//   16 hirq_enable  17 virq_enable  18 nmi_enable  19 reserved
//   20 htime(2)  22 vtime(2)  24 nmi_active  25 irq_flag  26 reserved(2)
//   28 irq_count(4)  32 irq_missed_frames(4)  36 irq_missed_vtime(2)
//   38 irq_fired_this_frame  39 reserved  40 irq_late_count(4)
//   44 irq_late_key(4)  48 irq_late_line(2)  50 irq_late_by(2)
//   52 vtime_late_count(4)  56 vtime_late_value(2)  58 vtime_late_line(2)
//   60 nmi_taken(4)  64 reserved(16)  80 in_vblank  81 hdma_deferred  82 autojoy_enable
//   83 reserved  84 autojoy_busy(2)  86 wrio_latch  87 mul_a
//   88 mul_result(2)  90 div_dividend(2)  92 div_quotient(2)  94 reserved(2)
//
// Older 40-byte record (after a 216-byte DMA section): 0-15 as block 0-15,
// 16-23 as block 16-23, 24 nmi_active, 25 irq_flag, 26 in_vblank,
// 27 autojoy_enable, 28 autojoy_busy(2), 30 ignored(2), 32 mul_result(2),
// 34 div_dividend(2), 36 div_quotient(2), 38 reserved(2).

static void state_double(StateStream* s, double& v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    state_u64(s, bits);
    std::memcpy(&v, &bits, 8);
}

// The timing fields as one staging record, so that a refused load leaves
// the machine as it was. One list names them for the record and both copies.
#define SNES_TIMING_FIELDS(X)                                                                               \
    X(hpos) X(vpos) X(apu_credit) X(hirq_enable) X(virq_enable) X(nmi_enable) X(htime) X(vtime) X(nmi_active) \
    X(irq_flag) X(irq_counters) X(in_vblank) X(hdma_deferred) X(autojoy_enable) X(autojoy_busy) X(wrio_latch) \
    X(mul_a) X(mul_result) X(div_dividend) X(div_quotient)

struct TimingFields {
#define X(f) decltype(SnesMachine::f) f;
    SNES_TIMING_FIELDS(X)
#undef X
};

static void timing_from_machine(TimingFields& t, const SnesMachine* m)
{
#define X(f) t.f = m->f;
    SNES_TIMING_FIELDS(X)
#undef X
}

static void timing_to_machine(const TimingFields& t, SnesMachine* m)
{
#define X(f) m->f = t.f;
    SNES_TIMING_FIELDS(X)
#undef X
}

// Values that no running machine can hold mark a damaged image; flag bytes
// are only normalised.
static bool timing_valid(const TimingFields& t)
{
    return t.hpos < SNES_LINE_CLOCKS && t.vpos < SNES_FRAME_LINES && t.htime <= 0x1FF && t.vtime <= 0x1FF &&
           t.apu_credit >= 0.0 && t.apu_credit <= 1e9 && t.autojoy_busy <= SNES_AUTOJOY_CLOCKS;
}

static void timing_normalise(TimingFields& t)
{
    uint8_t* flags[] = {&t.hirq_enable, &t.virq_enable,     &t.nmi_enable,     &t.nmi_active,
                        &t.irq_flag,    &t.irq_counters.fired_this_frame, &t.in_vblank,   &t.hdma_deferred,
                        &t.autojoy_enable, &t.wrio_latch};
    for (uint8_t* f : flags) *f = *f ? 1 : 0;
}

bool snes_timing_serialize(SnesMachine* m, StateStream* s, bool old_layout)
{
    if (!m || !s || !s->transfer) return false;
    bool loading = state_stream_loading(s);
    TimingFields t{};
    if (!loading || !old_layout) timing_from_machine(t, m);
    if (loading && old_layout) {
        // Fields the older record lacks start from zero.
        t = TimingFields{};
    }
    state_u16(s, t.hpos);
    state_u16(s, t.vpos);
    state_zero(s, 4);
    state_double(s, t.apu_credit);
    state_u8(s, t.hirq_enable);
    state_u8(s, t.virq_enable);
    state_u8(s, t.nmi_enable);
    state_zero(s, 1);
    state_u16(s, t.htime);
    state_u16(s, t.vtime);
    state_u8(s, t.nmi_active);
    state_u8(s, t.irq_flag);
    if (old_layout) {
        state_u8(s, t.in_vblank);
        state_u8(s, t.autojoy_enable);
        state_u16(s, t.autojoy_busy);
        state_zero(s, 2);
    } else {
        state_zero(s, 2);
        state_u32(s, t.irq_counters.fired);
        state_u32(s, t.irq_counters.missed);
        state_u16(s, t.irq_counters.missed_vtime);
        state_u8(s, t.irq_counters.fired_this_frame);
        state_zero(s, 1);
        state_u32(s, t.irq_counters.late);
        state_u32(s, t.irq_counters.late_key);
        state_u16(s, t.irq_counters.late_line);
        state_u16(s, t.irq_counters.late_by);
        state_u32(s, t.irq_counters.vtime_late_count);
        state_u16(s, t.irq_counters.vtime_late_value);
        state_u16(s, t.irq_counters.vtime_late_line);
        state_u32(s, t.irq_counters.nmi_taken);
        state_zero(s, 16);
        state_u8(s, t.in_vblank);
        state_u8(s, t.hdma_deferred);
        state_u8(s, t.autojoy_enable);
        state_zero(s, 1);
        state_u16(s, t.autojoy_busy);
        state_u8(s, t.wrio_latch);
        state_u8(s, t.mul_a);
    }
    // Both layouts end with the multiply/divide unit and 2 reserved bytes.
    state_u16(s, t.mul_result);
    state_u16(s, t.div_dividend);
    state_u16(s, t.div_quotient);
    state_zero(s, 2);
    if (!loading) return !s->error;
    if (s->error) return false;
    if (!timing_valid(t)) {
        s->error = 1;
        return false;
    }
    timing_normalise(t);
    timing_to_machine(t, m);
    // A TIMEUP the image holds rose before it was saved: pending at once,
    // not after the clock at which the running machine last raised one.
    g_snes_irq_raised_clock = 0;
    return true;
}

bool snes_port_mirror_serialize(SnesMachine* m, StateStream* s)
{
    if (!m || !s || !s->transfer) return false;
    uint8_t strobe = m->port_strobe;
    uint8_t index[2] = {m->port_bit_index[0], m->port_bit_index[1]};
    uint16_t shift[2] = {m->port_shift[0], m->port_shift[1]};
    state_u8(s, strobe);
    state_u8(s, index[0]);
    state_u8(s, index[1]);
    state_u16(s, shift[0]);
    state_u16(s, shift[1]);
    if (!state_stream_loading(s)) return !s->error;
    if (s->error) return false;
    if (index[0] > 16 || index[1] > 16) {
        s->error = 1;
        return false;
    }
    m->port_strobe = strobe ? 1 : 0;
    m->port_bit_index[0] = index[0];
    m->port_bit_index[1] = index[1];
    m->port_shift[0] = shift[0];
    m->port_shift[1] = shift[1];
    return true;
}

void snes_port_mirror_clear(SnesMachine* m)
{
    if (!m) return;
    m->port_strobe = 0;
    m->port_bit_index[0] = m->port_bit_index[1] = 0;
    m->port_shift[0] = m->port_shift[1] = 0;
}
