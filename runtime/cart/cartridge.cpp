#include "runtime/cart/cartridge.h"

#include <cstdio>
#include <cstring>
#include <new>

uint32_t cart_chips_for_map(uint8_t map_type)
{
    switch (map_type) {
    case CART_MAP_GSU: return CART_CHIP_GSU;
    case CART_MAP_CX4: return CART_CHIP_CX4;
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM: return CART_CHIP_DSP1;
    case CART_MAP_SA1: return CART_CHIP_SA1;
    case CART_MAP_SDD1: return CART_CHIP_SDD1;
    default: return 0;
    }
}

Cartridge* cart_create(const uint8_t* rom, uint32_t rom_size, uint8_t map_type, uint32_t sram_size, uint32_t chips)
{
    if (!rom || rom_size == 0 || map_type < 1 || map_type > 8) return nullptr;
    Cartridge* c = new (std::nothrow) Cartridge{};
    if (!c) return nullptr;
    c->map_type = map_type;
    c->rom = new (std::nothrow) uint8_t[rom_size];
    if (!c->rom) { delete c; return nullptr; }
    std::memcpy(c->rom, rom, rom_size);
    c->rom_size = rom_size;
    if (sram_size) {
        uint32_t p = 1;
        while (p < sram_size && p < (1u << 24)) p <<= 1;
        c->sram = new (std::nothrow) uint8_t[p]();
        if (!c->sram) { delete[] c->rom; delete c; return nullptr; }
        c->sram_size = p;
    }
    chips |= cart_chips_for_map(map_type);
    if (chips)
        std::fprintf(stderr, "[cart] coprocessor set 0x%02X requested; coprocessors answer open bus in this build\n", chips);
    return c;
}
