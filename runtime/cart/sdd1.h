// The S-DD1 as the cartridge sees it. This build carries no decompressor:
// registers read open bus, no channel is ever armed, and ROM is reached by
// the plain LoROM rule below $C0 and the power-on bank registers (1 MB
// pages 0-3) from $C0. One record exists at a time (the machine's).
#pragma once
#include <cstdint>

struct StateStream;

struct Sdd1State {
    uint8_t reg[16];    // $4800-$480F as written (kept for the debug line)
    const uint8_t* rom; // the cartridge's ROM
    uint32_t rom_size;
};

Sdd1State* sdd1_create();
void sdd1_destroy(Sdd1State* s);
uint8_t sdd1_read_register(Sdd1State* s, uint16_t addr);
void sdd1_write_register(Sdd1State* s, uint16_t addr, uint8_t value);
void sdd1_dma_register_write(Sdd1State* s, uint16_t addr, uint8_t value);
void sdd1_dma_begin(Sdd1State* s, int channel, uint32_t source, uint32_t count);
bool sdd1_channel_armed(const Sdd1State* s, int channel);
uint8_t sdd1_dma_read(Sdd1State* s, int channel);
bool sdd1_cpu_read(Sdd1State* s, uint32_t address24, uint8_t* out);
// ROM offsets of the two S-DD1 mappings, or -1.
int64_t sdd1_lorom_offset(Sdd1State* s, uint8_t bank, uint16_t addr);
int64_t sdd1_map_address(Sdd1State* s, uint32_t address24);
uint8_t sdd1_mmc_read(Sdd1State* s, uint32_t address24);
void sdd1_reset(Sdd1State* s);
// The S-DD1 chunk; the stub has none (0 bytes).
void sdd1_serialize(Sdd1State* s, StateStream* st);
