// System bus and timing: the master-clock timeline (262 lines of 1,364
// clocks), the H/V timer IRQ, the vblank flag, the auto-joypad read, the
// $4200-$421F registers with the multiply/divide unit, the machine's own bus
// (snes_read/snes_write) with the B bus, the machine reset and the machine's
// timing section of the save state.
//
// The machine's clock lags the CPU's (g_cpu.master_clock) and is brought up
// to it by snes_catch_up before every access that can observe time. Nothing
// here allocates, locks (except around APU port reads) or logs per step.
#pragma once
#include <cstdint>

#include "runtime/dma.h"

struct SnesMachine;
struct StateStream;

enum : uint32_t {
    SNES_LINE_CLOCKS = 1364,
    SNES_FRAME_LINES = 262,
    SNES_FRAME_CLOCKS = SNES_LINE_CLOCKS * SNES_FRAME_LINES, // 357,368
    SNES_VBLANK_LINE = 225,
    SNES_HDMA_HPOS = 1104,        // HDMA's line step on lines 0-224 (dot 276)
    SNES_HDMA_INIT_HPOS = 12,     // HDMA's frame set-up on line 0
    SNES_HBLANK_HPOS = 1096,      // $4212 bit 6 from dot 274 to dot 1 of the next line
    SNES_HBLANK_END_HPOS = 4,
    SNES_REFRESH_HPOS = 538,      // DRAM refresh holds the CPU for 40 clocks on every line
    SNES_REFRESH_CLOCKS = 40,
    SNES_AUTOJOY_CLOCKS = 4224,
    SNES_TIMING_STORED_SIZE = 96,     // the timing block in the machine state
    SNES_TIMING_STORED_OLD_SIZE = 40, // the record that follows an older DMA layout
    SNES_PORT_MIRROR_SIZE = 7,        // port_strobe, port_bit_index[2], port_shift[2]
};

// ---- Clock and timing ------------------------------------------------------

// Moves hpos/vpos by up to n master clocks with every side effect of the
// timeline (vblank, auto-joypad, HDMA, timer IRQ). Returns the clocks really
// advanced: short when a timer IRQ was raised (one clock past its point).
// Does not change master_clock.
uint32_t snes_advance_clock(SnesMachine* m, uint32_t n);
// snes_advance_clock and adds the result to the machine's master_clock.
void snes_step_scheduler(SnesMachine* m, uint32_t n);
// Brings the machine's clock to target (see the .cpp for the exact rule).
// The time HDMA and DRAM refresh hold the bus on the way is the machine's
// alone: use it where the CPU waits (idles) meanwhile.
void snes_catch_up(SnesMachine* m, uint64_t target);
// The same for a running CPU, up to its clock plus offset (the moment of an
// access inside its instruction): each hold of the bus on the way (HDMA,
// DRAM refresh) stops the CPU too, so its clock and the target move on by
// the hold's length.
void snes_catch_up_cpu(SnesMachine* m, uint64_t* cpu_clock, uint32_t offset);
// The timer IRQ point of a line: the hpos at which TIMEUP rises (H-IRQ:
// 14 clocks into dot HTIME; V-IRQ alone: 10 clocks into the line), or
// SNES_LINE_CLOCKS when the point lies past the line.
uint32_t snes_irq_point(const SnesMachine* m);
// The dot shown by the H counter at an hpos: dots 323 and 327 last 6 clocks,
// every other one 4 (340 dots a line).
uint16_t snes_hpos_dot(uint16_t hpos);
// A hold of the bus ahead of the beam: clocks from the beam to its start,
// and its length.
struct SnesBusHold {
    uint64_t at;
    uint32_t clocks;
};
// The holds of the bus (DRAM refresh, HDMA) ahead of the beam, line after
// line, as the timeline will make them while nothing is written: the HDMA
// tables are stepped on copies of the channels.
struct SnesHoldCursor {
    SnesMachine* m;
    int64_t line_start;  // clocks from the beam to the start of the next line to look at
    uint32_t vpos;       // that line
    uint32_t longest;    // no hold is longer
    uint8_t hdma;        // HDMA runs from the clock
    uint8_t pending;
    DmaChannel channel[8];
};
// Starts at the beam. False when the holds cannot be known this way: HDMA
// whose table lies where reading has side effects, or whose writes reach
// what a loop could see change (the APU ports, the work-RAM port).
bool snes_bus_holds_begin(SnesMachine* m, SnesHoldCursor* c);
// The holds of the next lines, line by line, until a line starts past
// until or fewer than 3 entries are left in out: how many were written, or
// -1 as above (an HDMA table that moved there).
int snes_bus_holds_next(SnesHoldCursor* c, uint64_t until, SnesBusHold* out, int max);
// Clocks the running CPU has been held by the bus so far (grows only).
extern uint64_t g_snes_cpu_held;
// The machine clock at which TIMEUP last rose (one clock past its point).
extern uint64_t g_snes_irq_raised_clock;
// Master clocks until the next timer IRQ point, 0 when none can come.
uint32_t snes_cycles_to_irq(const SnesMachine* m);
// Master clocks from the beam to the next timer IRQ point (H, V or both),
// whether or not TIMEUP is already set: the clock fires there when it moves
// past. SNES_NO_TIMER_POINT when no timer IRQ is enabled or the point lies
// outside the frame.
enum : uint32_t { SNES_NO_TIMER_POINT = 0xFFFFFFFFu };
uint32_t snes_cycles_to_timer_point(const SnesMachine* m);
// Master clocks until the start of line; 0 at that start, for line >= 262
// or without a machine.
uint32_t snes_cycles_to_line(const SnesMachine* m, uint32_t line);
// Runs the APU for the whole cycles of apu_credit, at most 10,000 a call.
void snes_apu_catch_up(SnesMachine* m);
// render true: HDMA runs from the machine's clock; false: from the render pass.
void snes_set_render(SnesMachine* m, bool render);
void snes_set_side_effects(bool on);
// An NMI raised between frame starts: $4200 switched NMI on while the vblank
// flag was still set. The interpreter-driven frame takes it and clears it.
// The flag itself is public so the bridge's per-step test costs one load.
extern bool g_snes_nmi_edge;
bool snes_nmi_edge_pending();
void snes_clear_nmi_edge();
bool snes_side_effects_enabled();
// KORVANE_REG_TRACE set, non-empty and not starting with '0' (decided once).
bool snes_reg_trace_enabled();

// ---- Bus -------------------------------------------------------------------

uint8_t snes_read(SnesMachine* m, uint32_t address);
void snes_write(SnesMachine* m, uint32_t address, uint8_t value);
// The $21xx registers by their low byte.
uint8_t snes_read_bbus(SnesMachine* m, uint8_t b_address);
void snes_write_bbus(SnesMachine* m, uint8_t b_address, uint8_t value);
// $4016, $4017 and $4210-$421F.
uint8_t snes_read_io(SnesMachine* m, uint16_t address);
// $4016 and $4200-$420C.
void snes_write_io(SnesMachine* m, uint16_t address, uint8_t value);

// ---- Reset and state -------------------------------------------------------

// Machine reset: coprocessors, CPU block, APU, DMA, PPU and replay log, work
// RAM when clear_wram, timing and I/O registers, controller ports. Leaves
// both clocks, the IRQ statistics and hidden_frame alone.
void snes_reset(SnesMachine* m, bool clear_wram);

// The timing block (hpos to the end of the machine record) as its 96-byte
// stored layout, or with old_layout the older 40-byte record (fields it
// lacks are zeroed on load). Returns false, and marks the stream's error
// flag, when a loaded block holds values outside their ranges; the machine is
// then left unchanged.
bool snes_timing_serialize(SnesMachine* m, StateStream* s, bool old_layout);
// port_strobe, the two port_bit_index bytes and the two port_shift words
// (7 bytes, state versions 7 and later). False on bad values, as above.
bool snes_port_mirror_serialize(SnesMachine* m, StateStream* s);
// Zeroes the five port mirror fields (loads of versions before 7).
void snes_port_mirror_clear(SnesMachine* m);

// ---- Hooks the game module may set (never set by the runtime) -------------

// Called after every bus store into work RAM with (work-RAM offset, value,
// tag): "snes_write", "snes_write_mirror" or "wmdata".
extern void (*g_snes_bus_write_log_hook)(uint32_t wram_offset, uint8_t value, const char* tag);
// Replaces the clock advance of a $420B write; receives (machine, cost).
extern void (*g_snes_dma_timing_hook)(SnesMachine* m, uint64_t master_clocks);
// While set, snes_catch_up does nothing.
extern bool g_snes_catch_up_suspended;
