// What a game module includes: the entry the runtime calls (SnesInit), the
// machine state and GameInfo, and the helper that builds the machine for a
// ROM image so a module's SnesInit is a few lines.
//
//   extern "C++" SnesMachine* SnesInit(const uint8_t* rom, uint32_t size)
//   {
//       SnesModuleConfig cfg = {};
//       cfg.map_type = CART_MAP_LOROM;
//       cfg.sram_size = 8192;
//       return snes_module_create_machine(rom, size, &cfg);
//   }
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cart/cartridge.h"
#include "runtime/game_info.h"
#include "runtime/machine.h"
#include "runtime/quirks.h"

// Supplied by the game module (or, in the setup build, by the host's stop).
SnesMachine* SnesInit(const uint8_t* rom, uint32_t size);

struct SnesModuleConfig {
    uint8_t map_type;              // CartMapType
    uint32_t sram_size;            // battery RAM bytes, 0 for none
    uint32_t chips;                // extra CartChip bits beyond the map type's
    uint32_t quirks;               // TitleQuirk bits
    const uint8_t* dsp1_firmware;  // optional firmware images
    size_t dsp1_firmware_size;
    const uint8_t* cx4_firmware;
    size_t cx4_firmware_size;
};

// Creates g_snes and every object it points to for the ROM image, sets the
// machine globals (g_cpu_state_ptr, g_ppu, g_dma, g_sram and its size, the
// off-rails fallback) and g_cpu.wram, applies the title quirks and performs
// the machine reset. Returns g_snes, or null with a log line when the ROM or
// the configuration is unusable. A second call replaces nothing and returns
// null.
SnesMachine* snes_module_create_machine(const uint8_t* rom, uint32_t size, const SnesModuleConfig* cfg);

// Frees the machine and clears the globals that pointed into it, so that a
// test program can build a fresh machine per case.
void snes_module_destroy_machine();
