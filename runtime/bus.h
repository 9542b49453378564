// System bus and timing: the timeline, H/V position, NMI and timer IRQs, the
// $4200-$421F registers, the B bus and the machine reset.
#pragma once
#include <cstdint>

// Machine reset; clear_wram zeroes work RAM.
void snes_reset(bool clear_wram);
// Re-bases DRAM-refresh accounting at a CPU clock.
void snes_dram_refresh_rebase(uint64_t clock);
