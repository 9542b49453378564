// The DSP-1 (an NEC uPD77C25 running a maths firmware) as the cartridge sees
// it: a data register and a status register, caught up to the S-CPU master
// clock before every access. Two modes: LLE interprets the firmware image
// word by word; HLE recognises the firmware's command protocol on the data
// register and computes the commands natively with a modelled latency.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

enum : uint32_t {
    DSP1_PROGRAM_WORDS = 2048,
    DSP1_DATA_ROM_WORDS = 1024,
    DSP1_DATA_RAM_WORDS = 256,
    DSP1_STACK_DEPTH = 16,
    // Firmware image: 2,048 program words of 3 bytes, then 1,024 data-ROM
    // words of 2 bytes, each word least significant byte first.
    DSP1_FIRMWARE_BYTES = DSP1_PROGRAM_WORDS * 3 + DSP1_DATA_ROM_WORDS * 2,
    DSP1_ACCESS_RING = 32,
    DSP1_HLE_BLOCK_BYTES = 104,
    DSP1_REGS_BYTES = 76,
};

// Accumulator flags, in their stored order.
enum Dsp1AccFlag : uint8_t { DSP1_OV0, DSP1_OV1, DSP1_Z, DSP1_C, DSP1_S0, DSP1_S1, DSP1_ACC_FLAGS };

// Status flags, in their stored order.
enum Dsp1StatusFlag : uint8_t {
    DSP1_P0,
    DSP1_P1,
    DSP1_EI,
    DSP1_SIC,
    DSP1_SOC,
    DSP1_DRC,
    DSP1_DMA,
    DSP1_DRS,
    DSP1_USF0,
    DSP1_USF1,
    DSP1_RQM,
    DSP1_SIACK,
    DSP1_SOACK,
    DSP1_STATUS_FLAGS,
};

// One host access seen by the HLE (a short history printed when it stops).
struct Dsp1Access {
    uint64_t master;
    uint8_t value;
    uint8_t write;     // 1 write, 0 read
    uint8_t status;    // RQM << 7 | DRS << 4 | DRC << 2
    uint8_t hle_state;
    uint8_t command;
    uint8_t input_byte;
    uint8_t output_byte;
};

enum Dsp1HleState : uint8_t { DSP1_HLE_WAIT = 0, DSP1_HLE_INPUT = 1, DSP1_HLE_OUTPUT = 2, DSP1_HLE_STOPPED = 3 };

// The HLE's working state; stored as a 104-byte block (layout in dsp1.cpp).
struct Dsp1Hle {
    int16_t sA, cA, sZ, cZ, Nx, Ny, Nz, Gx, Gy, Gz;
    int16_t Les_C, Les_E, Les, CentreZ_C, CentreZ_E, VOffset, SecZ_C, SecZ_E;
    uint8_t valid;
    uint16_t input[7];
    uint16_t output[4];
    uint8_t state;           // Dsp1HleState
    uint8_t command;
    uint8_t input_count, output_count;  // words
    uint8_t input_index, output_index;  // bytes
    uint8_t wrote_in_output;
    uint8_t stop_command;
    uint32_t latency;        // DSP cycles until RQM rises
    uint16_t param_inputs[7];
    uint64_t last_access_clock;
    uint8_t last_access_valid;
    // Bytes of the stored block that carry no field; kept as stored.
    uint8_t spare_37;
    uint8_t spare_86[2];
    uint8_t spare_97[7];
};

struct Dsp1State {
    uint32_t program_rom[DSP1_PROGRAM_WORDS];   // 24-bit words
    uint16_t data_rom[DSP1_DATA_ROM_WORDS];
    uint16_t data_ram[DSP1_DATA_RAM_WORDS];
    uint16_t stack[DSP1_STACK_DEPTH];
    uint16_t pc, rp, dp, sp;                    // 11, 10, 8 and 4 bits
    uint16_t si, so;
    uint16_t k, l, m, n;
    uint16_t acc_a, acc_b, tr, trb;
    uint16_t dr;
    uint8_t status[DSP1_STATUS_FLAGS];          // each 0 or 1
    uint8_t status_spare;                       // the byte after the flags
    uint8_t flags_a[DSP1_ACC_FLAGS];
    uint8_t flags_b[DSP1_ACC_FLAGS];
    uint32_t firmware_loaded;
    uint32_t hle;
    uint32_t missing_count;
    uint32_t busy;
    uint64_t last_clock;
    uint32_t remainder;
    int64_t pending;
    uint64_t dsp_cycles;
    uint64_t reads, writes;
    uint64_t command_counts[256];
    // Timing trace.
    uint64_t trace_stage_start;
    uint8_t trace_command;
    uint8_t trace_active;
    uint16_t trace_stage;
    uint16_t trace_inputs[7];
    uint8_t trace_input_count;
    Dsp1Access access_ring[DSP1_ACCESS_RING];
    uint64_t access_count;
    Dsp1Hle hle_state;
};

// A fresh record (reset, no firmware, LLE). Null when memory runs out.
Dsp1State* dsp1_create();
void dsp1_destroy(Dsp1State* d);
// Fills the program and data ROMs from a firmware image and marks the
// firmware present. An image shorter than DSP1_FIRMWARE_BYTES is refused
// with a log line and leaves the chip without firmware; returns whether it
// was taken. Bytes past the image's end are ignored.
bool dsp1_load_firmware(Dsp1State* d, const uint8_t* image, size_t size);
// Chooses HLE (on != 0) or LLE and resets the chip.
void dsp1_set_hle(Dsp1State* d, int on);
// Cartridge set-up: takes the image (LLE) or, when it is missing or too
// short, says so and answers through the built-in command set (HLE).
void dsp1_attach_firmware(Dsp1State* d, const uint8_t* image, size_t size);
// select 1: status register, 0: data register. Null gives 0.
uint8_t dsp1_host_read(Dsp1State* d, int select);
// Writes the data register; select 1 (status) is ignored.
void dsp1_host_write(Dsp1State* d, int select, uint8_t value);
// Runs the chip up to the S-CPU master clock.
void dsp1_catch_up(Dsp1State* d, uint64_t clock);
void dsp1_reset(Dsp1State* d);
// The packed 16-bit status (the S-CPU sees the high byte).
uint16_t dsp1_status_word(const Dsp1State* d);
// Executes one LLE instruction at pc (no firmware check).
void dsp1_step(Dsp1State* d);
// The DSP-1 chunk: data RAM, registers, accumulator flags, pending,
// remainder, HLE block. A load with out-of-range values is refused (the
// stream's error flag set) and changes nothing.
void dsp1_serialize(Dsp1State* d, StateStream* s);

// ---- Between the DSP-1's own files -------------------------------------------
// HLE side (dsp1_hle.cpp).
void dsp1_hle_reset(Dsp1State* d);
void dsp1_hle_host_write(Dsp1State* d, uint8_t value);
uint8_t dsp1_hle_host_read(Dsp1State* d);
void dsp1_hle_advance(Dsp1State* d, uint64_t dsp_cycles);
// Computes the current command's outputs from its inputs; false stops the HLE.
bool dsp1_hle_execute(Dsp1State* d);
// Input / output word counts of a command byte; false when it is unknown.
bool dsp1_hle_command_shape(uint8_t command, uint8_t* inputs, uint8_t* outputs);
// Maths used by the HLE commands, exposed for their tests.
int16_t dsp1_hle_sin(int16_t a);
int16_t dsp1_hle_cos(int16_t a);
void dsp1_hle_inverse(int16_t c, int16_t e, int16_t* c_out, int16_t* e_out);
