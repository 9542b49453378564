// The cartridge: ROM, battery RAM and the coprocessors, with the eight map
// types that turn a bus address (bank, 16-bit offset) into one of them.
// Every offset computed from a bus address is reduced into its buffer: ROM
// offsets modulo rom_size, SRAM offsets masked with sram_size - 1, so no
// guest address reaches outside the image.
#pragma once
#include <cstdint>

struct GsuState;
struct Cx4State;
struct Dsp1State;
struct Sa1State;
struct Sdd1State;
struct StateStream;

enum CartMapType : uint8_t {
    CART_MAP_LOROM = 1,
    CART_MAP_HIROM = 2,
    CART_MAP_GSU = 3,
    CART_MAP_CX4 = 4,
    CART_MAP_DSP1_LOROM = 5,
    CART_MAP_DSP1_HIROM = 6,
    CART_MAP_SA1 = 7,
    CART_MAP_SDD1 = 8,
};

struct Cartridge {
    uint8_t map_type;          // 1-8; anything else maps nothing
    uint8_t* rom;
    uint32_t rom_size;         // offsets reduce modulo this
    uint8_t* sram;
    uint32_t sram_size;        // 0 or a power of two
    uint64_t* master_clock;    // S-CPU master clock; catch-up target (0 when null)
    uint32_t last_bus_address; // bank << 16 | offset of the access in progress
    GsuState* gsu;
    Cx4State* cx4;
    Dsp1State* dsp1;
    Sa1State* sa1;
    Sdd1State* sdd1;
};

// Chips the cartridge set-up may attach (a map type implies its own).
enum CartChip : uint32_t {
    CART_CHIP_GSU = 1u << 0,
    CART_CHIP_CX4 = 1u << 1,
    CART_CHIP_DSP1 = 1u << 2,
    CART_CHIP_SA1 = 1u << 3,
    CART_CHIP_SDD1 = 1u << 4,
};

// Creates a cartridge holding a copy of the ROM image and zeroed SRAM of
// sram_size bytes (rounded up to a power of two, at most 16 MB), and the
// chip records the map type and the extra chip bits ask for. Null on a bad
// map type, an empty ROM or an allocation failure.
Cartridge* cart_create(const uint8_t* rom, uint32_t rom_size, uint8_t map_type, uint32_t sram_size, uint32_t chips);
// The chips a map type needs.
uint32_t cart_chips_for_map(uint8_t map_type);

// One S-CPU read / write by map type. Unmapped reads give 0; writes to ROM
// and to unmapped space vanish.
uint8_t cart_read(Cartridge* c, uint8_t bank, uint16_t addr);
void cart_write(Cartridge* c, uint8_t bank, uint16_t addr, uint8_t value);
// Host address of the ROM byte behind a bus address, or null (no ROM,
// banks $7E/$7F, SRAM, registers, unmapped space, every GSU address). The
// byte after the result is also inside the ROM image unless the result is
// the image's last byte.
uint8_t* cart_rom_pointer(Cartridge* c, uint8_t bank, uint16_t addr);

// The two common SRAM layouts; a non-SRAM read returns the ROM byte at the
// address, or 0. Writes outside SRAM are ignored.
uint8_t cart_sram_read_lorom(Cartridge* c, uint8_t bank, uint16_t addr);
void cart_sram_write_lorom(Cartridge* c, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t cart_sram_read_hirom(Cartridge* c, uint8_t bank, uint16_t addr);
void cart_sram_write_hirom(Cartridge* c, uint8_t bank, uint16_t addr, uint8_t value);
// SRAM index of an address under each layout, or -1.
int32_t cart_sram_index_lorom(const Cartridge* c, uint8_t bank, uint16_t addr);
int32_t cart_sram_index_hirom(const Cartridge* c, uint8_t bank, uint16_t addr);
int32_t cart_sram_index_dsp1(const Cartridge* c, uint8_t bank, uint16_t addr);

void cart_set_last_address(Cartridge* c, uint8_t bank, uint16_t addr);
// Runs every coprocessor present up to the master clock.
void cart_catch_up(Cartridge* c, uint64_t clock);
// cart_catch_up to the value behind master_clock (0 when null).
void cart_catch_up_to_cpu(Cartridge* c);
void cart_reset_coprocessors(Cartridge* c);
// The master clock was set from `from` to `to` by something other than the
// running machine (run-ahead puts back its snapshot's): every chip clock
// moves with it, keeping its distance.
void cart_move_clocks(Cartridge* c, uint64_t from, uint64_t to);
// Any coprocessor's IRQ line to the S-CPU (GSU, Cx4, SA-1).
bool cart_irq_pending(const Cartridge* c);

// The cartridge's section of the machine state: SRAM, then the chips'
// chunks. Returns false (the stream's error flag marked) when a chunk
// refused its bytes.
bool cart_serialize(Cartridge* c, StateStream* s);

// Frees the ROM, SRAM and the chip records (the record itself too).
void cart_destroy(Cartridge* c);
