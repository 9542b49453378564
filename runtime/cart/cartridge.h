// The cartridge: ROM, battery RAM and the coprocessors, with the eight map
// types that turn a bus address into one of them.
#pragma once
#include <cstdint>

struct GsuState;
struct Cx4State;
struct Dsp1State;
struct Sa1State;
struct Sdd1State;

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
    uint64_t* master_clock;    // S-CPU master clock; catch-up target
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
// sram_size bytes (rounded up to a power of two). Null on a bad map type,
// an empty ROM or an allocation failure.
Cartridge* cart_create(const uint8_t* rom, uint32_t rom_size, uint8_t map_type, uint32_t sram_size, uint32_t chips);
// The chips a map type needs.
uint32_t cart_chips_for_map(uint8_t map_type);
