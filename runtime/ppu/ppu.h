// The PPU: registers, VRAM/OAM/CGRAM and the line renderers.
#pragma once
#include <cstdint>

struct PpuState {
    uint16_t vram[32768];
    uint16_t cgram[256];
    uint8_t oam[544];
};

PpuState* ppu_create();
