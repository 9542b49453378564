// The SA-1 (map type 7): a second 65816 in the cartridge with 2 KB of
// I-RAM, BW-RAM shared with the S-CPU, a ROM bank controller, a DMA unit,
// character conversion, an H/V timer, an arithmetic unit, a variable-length
// bit reader and interrupt lines in both directions.
//
// This header holds the S-CPU's view (sa1_cpu_read / sa1_cpu_write and the
// ROM pointer), the SA-1's run loop on its own Cpu65816, reset and the save
// chunk, plus the SA-1 CPU's own bus (sa1_bus_read / sa1_bus_write), which
// sa1_create installs as the CPU's callbacks; a game module may replace
// them with its own.
//
// One record exists at a time (the machine's): the machine teardown frees
// the cartridge without its chips, so the record and its CPU are static.
#pragma once
#include <cstdint>

struct StateStream;
struct Cpu65816;

// Offsets in the register block (Sa1State::regs). Multi-byte fields are
// little-endian.
enum : uint8_t {
    SA1_R_CPU_IRQ_REQ = 0,     // CCNT bit 7
    SA1_R_CPU_WAIT = 1,        // CCNT bit 6
    SA1_R_CPU_RESET = 2,       // CCNT bit 5
    SA1_R_CPU_NMI_REQ = 3,     // CCNT bit 4
    SA1_R_MSG_TO_SA1 = 4,      // CCNT bits 0-3
    SA1_R_SIE_IRQ = 5,         // SIE bit 7
    SA1_R_SIE_CHDMA = 6,       // SIE bit 5
    SA1_R_CRV = 8,
    SA1_R_CNV = 10,
    SA1_R_CIV = 12,
    SA1_R_SIV_SEL = 15,        // SCNT bit 6
    SA1_R_SNV_SEL = 16,        // SCNT bit 4
    SA1_R_MSG_TO_CPU = 17,     // SCNT bits 0-3
    SA1_R_CIE_IRQ = 18,        // CIE bit 7
    SA1_R_CIE_TIMER = 19,
    SA1_R_CIE_DMA = 20,
    SA1_R_CIE_NMI = 21,
    SA1_R_SNV = 22,
    SA1_R_SIV = 24,
    SA1_R_TMC_LINEAR = 26,
    SA1_R_TMC_V = 27,
    SA1_R_TMC_H = 28,
    SA1_R_HCNT = 30,
    SA1_R_VCNT = 32,
    SA1_R_SLOT_MAP = 34,       // 4 bytes: bit 7 of CXB-FXB
    SA1_R_SLOT_BANK = 38,      // 4 bytes: bank 0-7
    SA1_R_BMAPS = 42,
    SA1_R_SBWE = 45,
    SA1_R_CBWE = 46,
    SA1_R_BWPA = 47,
    SA1_R_SIWP = 48,
    SA1_R_BMAP = 49,           // SA-1 BW-RAM window: bits 0-6 bank, bit 7 bitmap view
    SA1_R_DMA_ENABLE = 50,
    SA1_R_DMA_PRIORITY = 51,
    SA1_R_DMA_CHAR = 52,
    SA1_R_DMA_CHAR_TYPE1 = 53,
    SA1_R_DMA_DEST = 54,
    SA1_R_DMA_SOURCE = 55,
    SA1_R_CDMA_END = 56,
    SA1_R_CDMA_SIZE = 57,
    SA1_R_CDMA_DEPTH = 58,
    SA1_R_BBF_2BPP = 59,       // bitmap view format: 1 = 2 bpp, 0 = 4 bpp
    SA1_R_SDA = 60,            // u32
    SA1_R_DDA = 64,            // u32
    SA1_R_DTC = 68,            // u16
    SA1_R_MCNT = 70,           // arithmetic mode: 0 multiply, 1 divide, 2 cumulative sum
    SA1_R_CIWP = 71,           // I-RAM write enables for the SA-1
    SA1_R_MA = 72,             // u16
    SA1_R_MB = 74,             // u16
    SA1_R_MR = 76,             // 5 bytes: 40-bit result
    SA1_R_OF = 81,             // cumulative-sum overflow
    SA1_R_VB_AUTO = 82,        // bit reader auto-increment (VBD bit 7)
    SA1_R_VB_BIT = 83,         // bit position 0-7
    SA1_R_VDA = 84,            // u32: bit reader byte address
    SA1_R_BRF = 88,            // 16 bytes: bitmap register file
    SA1_R_CC2_ROW = 104,       // character conversion type 2: rows converted
    SA1_R_VB_WIDTH = 106,      // bit reader step, 1-16
    SA1_R_SFR_IRQ = 112,
    SA1_R_SFR_CHDMA = 113,
    SA1_R_PEND_IRQ = 114,
    SA1_R_PEND_TIMER = 115,
    SA1_R_PEND_DMA = 116,
    SA1_R_PEND_NMI = 117,
};

// What the native-routine hook receives.
struct Sa1HookInfo {
    uint32_t address; // PB << 16 | PC
    uint64_t clock;
    uint8_t* iram;
    uint8_t* bwram;
    uint64_t iram_size;
    uint64_t bwram_size;
    uint16_t x;
};

typedef int (*Sa1HookFn)(void* ctx, const Sa1HookInfo* info);

struct Sa1State {
    const uint8_t* rom;
    uint32_t rom_size;
    uint8_t* bwram;
    uint32_t bwram_size; // 0 or a null bwram: no BW-RAM
    uint8_t iram[2048];
    Cpu65816* cpu;
    uint8_t regs[128];
    uint64_t clock; // master clocks
    uint64_t instructions;
    uint32_t timer_h; // master clocks within the line
    uint16_t timer_v;
    uint8_t spare_byte;
    uint8_t char_conv_active;
    uint8_t last_data;
    uint8_t irq_kind; // 0 none, 1 NMI, 2 IRQ
    uint32_t extra_cycles;
    uint32_t cpu_address;
    Sa1HookFn hook_fn;
    void* hook_ctx;
    uint32_t hook_addresses[4];
    uint64_t hook_count;
};

Sa1State* sa1_create();
void sa1_destroy(Sa1State* s);
// Points the SA-1 at the cartridge's ROM and BW-RAM.
void sa1_attach_memory(Sa1State* s, const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);

// S-CPU side.
uint8_t sa1_cpu_read(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_cpu_write(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t* sa1_rom_pointer(Sa1State* s, uint8_t bank, uint16_t addr);
bool sa1_irq_to_cpu_pending(const Sa1State* s);
void sa1_set_cpu_address(Sa1State* s, uint32_t address);

// Runs the SA-1 until clock reaches target (master clocks); of a gap longer
// than a second only the last second is run.
void sa1_run(Sa1State* s, uint64_t target);
void sa1_reset(Sa1State* s);
// The SA-1 chunk. A loaded chunk with out-of-range values is refused
// (stream error flag set) and changes nothing. The clock travels as its
// distance from master_clock, the S-CPU's master clock at the save and at
// the load (runtime/cart/chip_clock.h); 0 for an SA-1 outside a machine.
void sa1_serialize(Sa1State* s, StateStream* st, uint64_t master_clock = 0);

// Shared by both sides.
void sa1_write_register(Sa1State* s, uint16_t addr, uint8_t value);
void sa1_write_dma_register(Sa1State* s, uint16_t addr, uint8_t value);
void sa1_dma_run(Sa1State* s);
uint8_t sa1_char_conv_read(Sa1State* s, uint32_t offset);
uint8_t sa1_rom_read(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t open_bus);
const uint8_t* sa1_rom_byte_pointer(Sa1State* s, uint8_t bank, uint16_t addr);
void sa1_timer_advance(Sa1State* s, uint32_t n);

// The SA-1 CPU's bus (24-bit addresses), installed by sa1_create.
uint8_t sa1_bus_read(Sa1State* s, uint32_t address);
void sa1_bus_write(Sa1State* s, uint32_t address, uint8_t value);
