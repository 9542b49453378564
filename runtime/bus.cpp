// Placeholder until the bus and timing land: the machine reset clears work
// RAM and rewinds the timeline; DRAM refresh has nothing to re-base.
#include "runtime/bus.h"

#include <cstring>

#include "runtime/machine.h"

void snes_reset(bool clear_wram)
{
    if (clear_wram) std::memset(g_ram, 0, sizeof g_ram);
    if (!g_snes) return;
    g_snes->hpos = 0;
    g_snes->vpos = 0;
    if (g_snes->cpu) snes_cpu_block_reset(g_snes->cpu);
}

void snes_dram_refresh_rebase(uint64_t) {}
