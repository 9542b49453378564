// The 65816 interpreter core: one instruction (or interrupt entry, or idle
// cycle) per call of runOpcode, on any bus.
//
// The core knows no memory map and touches no machine global: every memory
// access goes through the four callbacks of the Cpu65816 record, so the main
// CPU's bridge and the SA-1 each step their own instance. It counts CPU
// cycles, not master clocks; the owner turns cycles and bus accesses into
// machine time.
//
// What the owner does:
//   - fills context, the callbacks and the registers before the first step
//     (or calls interp_cpu_reset after the callbacks are set);
//   - raises irq_line / nmi_pending; the core clears them when it takes the
//     interrupt (an IRQ only while I = 0; a pending request also ends WAI);
//   - reads waiting / stopped; clears waiting itself when it ends a slice on
//     WAI; a stopped core stays stopped until the owner resets it.
//
// Interrupts follow the console: in emulation mode NMI, IRQ, BRK and COP push
// a 3-byte frame (PC high, PC low, P; no bank) and use the emulation vectors
// ($FFFA NMI, $FFFE IRQ/BRK, $FFF4 COP), and RTI pulls 3 bytes. In native
// mode the frame is 4 bytes (bank first) with the native vectors.
//
// Emulation mode follows the processor, not a cleaned-up model of it: with
// the low byte of D at 0, d,X and d,Y wrap inside the direct page and so do
// both pointer bytes of (d,X); with DL != 0, (d,X) still takes the pointer's
// high byte from inside the page of its low byte. (d), (d),Y, [d] and [d],Y
// read their pointers straight on. The 6502 stack instructions keep S in
// page 1 after every byte; the ones the 65816 added (PEA, PEI, PER, PHD,
// PLD, PHB, PLB, PHK, JSL, RTL, JSR (a,X)) use the whole 16-bit S while they
// run and leave its high byte at $01. STP stops the core until reset.
#pragma once
#include <cstdint>

struct StateStream;

// Per-CPU option bits (Cpu65816::options). The core reads no title setting
// of its own; the owner copies the ones that apply to its CPU.
enum : uint8_t {
    // PEA #$C2AE also sets Y = 0 before the push (one title's code relies on
    // it; the bridge sets this from QUIRK_PEA_C2AE_CLEARS_Y).
    CPU65816_OPT_PEA_C2AE_CLEARS_Y = 1u << 0,
};

struct Cpu65816 {
    void* context;                                             // first argument of every callback
    uint8_t (*read8)(void* ctx, uint32_t addr);                // 24-bit address -> byte
    void (*write8)(void* ctx, uint32_t addr, uint8_t value);
    // Optional (null = absent). Return true when handled; false makes the
    // core fall back to two byte accesses.
    bool (*read16)(void* ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t* out);
    bool (*write16)(void* ctx, uint32_t lo_addr, uint32_t hi_addr, uint16_t value, bool high_first);

    uint16_t a, x, y, s, pc, d;    // pc is the offset within bank pb
    uint8_t pb, db;
    // One byte each, always 0 or 1. x/m: 1 = 8-bit registers / accumulator.
    uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;
    uint8_t irq_line;     // IRQ requested; held by the owner, cleared when taken
    uint8_t nmi_pending;  // NMI requested; cleared when taken
    uint8_t waiting;      // WAI executed, waiting for a request
    uint8_t stopped;      // STP executed
    uint8_t report_brk;   // print the BRK warning line
    uint8_t cycles;       // CPU cycles of the step in progress (the step's result)
    uint8_t io_early;     // internal cycles the step's addressing added so far (direct-page low
                          // byte, indexing), all of them before its data access
    uint8_t options;      // CPU65816_OPT_* bits; not part of the saved form
};

// Bytes of the saved form written by interp_cpu_serialize.
enum { CPU65816_SAVED_SIZE = 28 };

// Runs one step: an instruction, an interrupt entry or an idle cycle.
// Returns the CPU cycles it took (1 to 255).
int runOpcode(Cpu65816* cpu);

// Power-on / reset state; PC from the reset vector at $00FFFC through read8.
// report_brk and options keep their values. The callbacks must be set.
void interp_cpu_reset(Cpu65816* cpu);

// Passes the 28-byte saved form through the stream (save or load). On load
// the flag bytes are brought back to 0/1 and the mode invariants restored.
void interp_cpu_serialize(Cpu65816* cpu, StateStream* s);

// Sets report_brk; a null cpu is ignored.
void interp_cpu_set_brk_report(Cpu65816* cpu, bool on);

// Status byte P (N V m x D I Z C, bits 7..0) built from the flag bytes.
uint8_t interp_cpu_get_p(const Cpu65816* cpu);
// Applies a status byte through the flag setter, keeping the invariants:
// e = 1 forces m = x = 1 and S high byte $01; x = 1 clears the high bytes of
// X and Y.
void interp_cpu_set_p(Cpu65816* cpu, uint8_t p);

// Host high-resolution clock in nanoseconds (0 when unavailable).
uint64_t interp_perf_clock_ns();

// Process-wide statistics kept by runOpcode: never reset, not saved, shared
// by every instance (bridge and SA-1 alike).
extern uint32_t g_interp_op_pc;              // PB:PC of the opcode being executed
extern uint64_t g_interp_step_calls;         // every runOpcode call
extern uint64_t g_interp_instructions;       // instructions executed
extern uint64_t g_interp_cycle_total;        // their cycles
extern uint64_t g_interp_page_cycles[65536]; // per 256-byte page (address >> 8)
extern uint64_t g_interp_page_instructions[65536];
// Under KORVANE_PHASE_MS: PC samples (one call in 8).
extern uint32_t g_interp_phase_hits[4096];
extern uint32_t g_interp_phase_last[4096];
extern uint32_t g_interp_phase_samples;
// Under KORVANE_INTERP_OPCODE_HIST: one instruction in 64 timed.
extern uint32_t g_interp_opcode_count[256];
extern uint32_t g_interp_opcode_ns[256];

// Base cycle count of each opcode (low byte of each entry).
extern const uint32_t g_interp_base_cycles[256];
