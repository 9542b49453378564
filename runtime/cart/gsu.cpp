// Inert SuperFX: registers read the CPU's open bus and writes vanish; the
// S-CPU's ROM and RAM reads go straight to the shared buffers.
#include "runtime/cart/gsu.h"

#include <cstdio>

#include "runtime/machine.h"

static GsuState s_gsu;

GsuState* gsu_create()
{
    s_gsu = GsuState{};
    std::fprintf(stderr, "[superfx] the cartridge asks for a SuperFX; this build has none: its registers answer open bus and it takes no time\n");
    return &s_gsu;
}

void gsu_destroy(GsuState* g)
{
    if (g) *g = GsuState{};
}

uint8_t gsu_read_register(GsuState*, uint16_t) { return g_cpu.open_bus; }
void gsu_write_register(GsuState*, uint16_t, uint8_t) {}

uint8_t gsu_cpu_ram_read(GsuState* g, uint32_t offset, uint8_t open_bus)
{
    if (!g || !g->ram || g->ram_size == 0) return open_bus;
    return g->ram[offset & (g->ram_size - 1)];
}

void gsu_cpu_ram_write(GsuState* g, uint32_t offset, uint8_t value)
{
    if (g && g->ram && g->ram_size) g->ram[offset & (g->ram_size - 1)] = value;
}

uint8_t gsu_cpu_rom_read(GsuState* g, uint32_t offset, uint8_t open_bus)
{
    if (!g || !g->rom || g->rom_size == 0) return open_bus;
    return g->rom[offset % g->rom_size];
}

void gsu_run(GsuState* g, uint64_t clock)
{
    if (g) g->clock = clock;
}

void gsu_reset(GsuState* g)
{
    if (g) g->irq = 0;
}

bool gsu_irq_pending(const GsuState* g) { return g && g->irq; }
void gsu_serialize(GsuState*, StateStream*) {}
