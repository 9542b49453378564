// Inert S-DD1: registers read the CPU's open bus, no DMA channel is ever
// armed for decompression, and banks $C0-$FF map through the power-on bank
// registers (pages 0, 1, 2, 3 of 1 MB).
#include "runtime/cart/sdd1.h"

#include <cstdio>

#include "runtime/machine.h"

static Sdd1State s_sdd1;

Sdd1State* sdd1_create()
{
    s_sdd1 = Sdd1State{};
    std::fprintf(stderr, "[sdd1] the cartridge asks for an S-DD1; this build has none: it answers open bus, decompresses nothing and takes no time\n");
    return &s_sdd1;
}

void sdd1_destroy(Sdd1State* s)
{
    if (s) *s = Sdd1State{};
}

uint8_t sdd1_read_register(Sdd1State*, uint16_t) { return g_cpu.open_bus; }

void sdd1_write_register(Sdd1State* s, uint16_t addr, uint8_t value)
{
    if (s) s->reg[addr & 0x0F] = value;
}

void sdd1_dma_register_write(Sdd1State*, uint16_t, uint8_t) {}
void sdd1_dma_begin(Sdd1State*, int, uint32_t, uint32_t) {}
bool sdd1_channel_armed(const Sdd1State*, int) { return false; }
uint8_t sdd1_dma_read(Sdd1State*, int) { return 0; }
bool sdd1_cpu_read(Sdd1State*, uint32_t, uint8_t*) { return false; }
int64_t sdd1_lorom_offset(Sdd1State*, uint8_t, uint16_t) { return -1; }

int64_t sdd1_map_address(Sdd1State* s, uint32_t address24)
{
    if (!s || ((address24 >> 16) & 0xFF) < 0xC0) return -1;
    uint32_t bank = (address24 >> 16) & 0xFF;
    int64_t off = ((int64_t)((bank >> 4) & 3) << 20) | ((int64_t)(bank & 0x0F) << 16) | (address24 & 0xFFFF);
    return (s->rom && off < (int64_t)s->rom_size) ? off : -1;
}

uint8_t sdd1_mmc_read(Sdd1State* s, uint32_t address24)
{
    int64_t off = sdd1_map_address(s, address24);
    return off >= 0 ? s->rom[off] : 0;
}

void sdd1_reset(Sdd1State*) {}
void sdd1_serialize(Sdd1State*, StateStream*) {}
