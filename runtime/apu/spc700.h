// The SPC700: the APU's 8-bit processor, run one whole instruction at a time.
// All memory goes through the APU bus (apu_bus_read / apu_bus_write), which
// places the I/O registers at $F0-$FF and the boot ROM at $FFC0-$FFFF. There
// are no interrupts; SLEEP and STOP halt the core until reset.
#pragma once
#include <cstdint>

struct ApuState;
struct StateStream;

struct SpcState {
    ApuState* bus;
    uint8_t a, x, y;
    uint8_t sp;          // stack in page 1
    uint16_t pc;
    // PSW kept one flag per byte (each 0 or 1); p selects the direct page.
    uint8_t c, z, v, n, i, h, p, b;
    uint8_t halted;      // set by SLEEP and STOP
    uint8_t cycles;      // cycles of the instruction just run
    // Not stored: set while the APU watches one iteration of a loop, every
    // memory access is then reported to it.
    uint8_t watch;
};

enum : uint32_t {
    SPC_CHUNK_SIZE = 15,
    SPC_TRACE_SIZE = 65536,
};

// Runs one instruction and returns its APU cycles (1 while halted).
uint8_t spc_step(SpcState* spc);
// Executes one already fetched opcode (PC is past it); adds 2 to cycles for
// a taken conditional branch.
void spc_execute(SpcState* spc, uint8_t opcode);
// Registers and flags 0, PC from the vector at $FFFE/$FFFF through the bus.
void spc_reset(SpcState* spc);
// The 15-byte chunk: A, X, Y, SP, PC low, PC high, C, Z, V, N, I, H, P, B,
// halted. On load the flags are normalised to 0/1. Returns false (and marks
// the stream's error flag) when the stream came up short; the core is then
// unchanged.
bool spc_serialize(SpcState* spc, StateStream* s);

// PSW as a byte: N V P B H I Z C from bit 7 down.
uint8_t spc_get_psw(const SpcState* spc);
void spc_set_psw(SpcState* spc, uint8_t psw);

// Cycle count of every opcode, conditional branches counted as not taken.
extern const uint8_t g_spc_cycle_table[256];

// Developer trace (KORVANE_SPC_TRACE present): forces the decision, for tests.
void spc_trace_force(bool on);
// Whether the developer trace records instructions.
bool spc_tracing();
