// The Cx4 (Hitachi HG51B S169): 24-bit processor with a two-page program
// cache filled from the cartridge bus, 3 KB of data RAM shared with the
// S-CPU, a 1,024-word constant ROM, a DMA unit, bus wait states and an IRQ
// line to the S-CPU. It runs on a 20 MHz clock caught up to the S-CPU's
// master clock by cart_catch_up.
//
// Every index the program or the S-CPU supplies is masked to its array; the
// cartridge memories are reached only modulo their sizes.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

struct Cx4StartRecord {
    uint32_t sequence;   // start number (count of starts before this one)
    uint16_t bank;       // pb at the start
    uint8_t counter;     // pc at the start
    uint32_t base;       // cache_base at the start
};

enum { CX4_START_LOG_SIZE = 4096 };

struct Cx4State {
    uint16_t program_cache[2][256];   // instruction cache pages
    uint32_t data_rom[1024];          // constants, 24 bits each (firmware)
    uint8_t data_ram[3072];           // data RAM shared with the S-CPU

    // Registers (saved block, in this order).
    uint16_t pb;                      // program bank, 15 bits
    uint8_t pc;                       // counter within the page
    uint8_t flag_n, flag_z, flag_c, flag_v, flag_i;
    uint32_t a;                       // accumulator, 24 bits
    uint16_t p;                       // page register, 15 bits
    uint64_t mul;                     // product, 48 bits
    uint32_t mdr;                     // bus data register
    uint32_t rom_buffer;              // last data-ROM word
    uint32_t ram_buffer;              // data-RAM transfer register, 24 bits
    uint32_t mar;                     // bus address register
    uint32_t dpr;                     // data-RAM pointer
    uint32_t gpr[16];                 // general registers, 24 bits

    // Control state (saved block, in this order).
    uint8_t lock, halt, irq_disable, rom_config;
    uint8_t vectors[32];              // $7F60-$7F7F
    uint8_t wait_rom, wait_ram;       // bus wait states, 0-7
    uint8_t suspend_enable, suspend_duration;
    uint8_t cache_enable;             // a cache load is pending
    uint8_t cache_page;               // page in use, 0 or 1
    uint8_t cache_lock[2];            // page locks
    uint32_t cache_address[2];        // bus address each page came from
    uint32_t cache_base;              // program base address, 24 bits
    uint16_t cache_pb;                // bank latched by the S-CPU
    uint8_t cache_pc;                 // start counter latched by the S-CPU
    uint8_t dma_enable;
    uint32_t dma_source, dma_target;  // 24 bits
    uint16_t dma_length;
    uint8_t bus_enable, bus_reading, bus_writing;
    uint32_t bus_pending;             // cycles until the bus access completes
    uint32_t bus_address;             // 24 bits

    uint32_t stack[8];                // return stack, newest first, 23 bits

    const uint8_t* rom;               // cartridge ROM (not owned)
    uint32_t rom_size;
    uint8_t* ram;                     // cartridge SRAM (not owned)
    uint32_t ram_size;
    uint8_t mapping;                  // bus mapping 0 or 1
    uint8_t irq_line;                 // to the S-CPU
    uint32_t data_rom_loaded;         // data_rom holds a firmware image
    uint64_t last_clock;              // master clock of the last run
    int64_t budget;                   // Cx4 cycles still to spend
    uint32_t remainder;               // master-clock remainder of the conversion
    uint32_t busy;                    // a run is in progress (re-entry returns)

    // Diagnostics: nothing in the runtime reads them back.
    Cx4StartRecord start_log[CX4_START_LOG_SIZE];
    uint32_t start_count;
    uint64_t instructions;
    uint32_t rdrom_count;
    uint32_t rdrom_warning_count;
    uint8_t rdrom_map[1024 / 8];      // entries read, one bit each
    uint32_t rdrom_quarter_reads[4];
    uint32_t rdrom_lowest, rdrom_highest;
    uint8_t guard_reported;           // the sync guard message was printed
    uint8_t no_rom_reported;          // a start without cartridge ROM was logged
};

// A reset record, or null on allocation failure. The cartridge memories and
// the data ROM are attached afterwards.
Cx4State* cx4_create();
void cx4_destroy(Cx4State* x);
// The cartridge memories the Cx4 bus reaches; mapping 0 or 1 (others as 0).
void cx4_attach_memory(Cx4State* x, const uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size,
                       uint8_t mapping);
// Fills the data ROM from a firmware image of 1,024 little-endian 24-bit
// words (3,072 bytes). A missing or short image is refused with a log line
// and leaves the data ROM unloaded (RDROM then reads zeros). Returns whether
// the image was taken.
bool cx4_load_firmware(Cx4State* x, const uint8_t* image, size_t size);

// S-CPU access to system-bank $6000-$7FFF. Null reads 0.
uint8_t cx4_read(Cx4State* x, uint16_t addr);
void cx4_write(Cx4State* x, uint16_t addr, uint8_t value);
// Data-RAM byte for $6000-$7FFF outside the register windows, or null.
uint8_t* cx4_ram_pointer(Cx4State* x, uint16_t addr);
// A cache load, a DMA or a bus access is pending.
bool cx4_busy(const Cx4State* x);
// Register read used for the vectors while busy (addr is $7F40-$7F7F).
uint8_t cx4_vector_read(Cx4State* x, uint16_t addr);
uint8_t cx4_irq_pending(const Cx4State* x);
// Runs the Cx4 up to the master clock.
void cx4_run(Cx4State* x, uint64_t clock);
void cx4_reset(Cx4State* x);
// The Cx4 chunk (4,337 bytes). A loaded chunk with out-of-range values is
// refused: the stream's error flag is set and the record stays as it was.
void cx4_serialize(Cx4State* x, StateStream* s);

// Size of the save chunk in bytes.
enum { CX4_CHUNK_SIZE = 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4 };
