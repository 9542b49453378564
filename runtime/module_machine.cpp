#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/cart/cx4.h"
#include "runtime/cart/dsp1.h"
#include "runtime/cpu_pages.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/dma.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/ppu/ppu.h"

// Unresolved ROM pointers land here: a page of $FF bytes, large enough for
// any 16-bit read that starts at its last byte.
static uint8_t s_offrails_buffer[0x10000 + 2];

SnesMachine* snes_module_create_machine(const uint8_t* rom, uint32_t size, const SnesModuleConfig* cfg)
{
    if (g_snes) {
        std::fprintf(stderr, "[machine] the machine already exists\n");
        return nullptr;
    }
    if (!rom || size == 0 || !cfg) {
        std::fprintf(stderr, "[machine] no ROM image\n");
        return nullptr;
    }
    Cartridge* cart = cart_create(rom, size, cfg->map_type, cfg->sram_size, cfg->chips);
    if (!cart) {
        std::fprintf(stderr, "[machine] cartridge set-up failed (map type %u, %u bytes)\n", cfg->map_type, size);
        return nullptr;
    }
    // Firmware images are the player's files, handed in by the module; each
    // chip checks its image and says so when it runs without one.
    if (cart->dsp1) dsp1_attach_firmware(cart->dsp1, cfg->dsp1_firmware, cfg->dsp1_firmware_size);
    if (cart->cx4) cx4_load_firmware(cart->cx4, cfg->cx4_firmware, cfg->cx4_firmware_size);
    SnesMachine* m = new (std::nothrow) SnesMachine{};
    MachineCpuState* cpu = new (std::nothrow) MachineCpuState{};
    PpuState* ppu = ppu_create();
    ApuState* apu = apu_create();
    DmaController* dma = dma_create();
    if (!m || !cpu || !ppu || !apu || !dma) {
        std::fprintf(stderr, "[machine] out of memory\n");
        delete m;
        delete cpu;
        apu_destroy(apu);
        return nullptr;
    }
    m->cpu = cpu;
    m->apu = apu;
    m->ppu = ppu;
    m->dma = dma;
    m->cart = cart;
    m->wram = g_ram;
    cart->master_clock = &g_cpu.master_clock;

    g_snes = m;
    g_cpu_state_ptr = cpu;
    g_ppu = ppu;
    g_dma = dma;
    g_sram = cart->sram;
    g_sram_size = (int32_t)cart->sram_size;
    std::memset(s_offrails_buffer, 0xFF, sizeof s_offrails_buffer);
    g_offrails_fallback = s_offrails_buffer;
    g_cpu.wram = g_ram;
    snes_set_title_quirks(cfg->quirks);

    snes_reset(m, true);
    cpu_pages_invalidate();
    ibr_idle_forget();
    return m;
}

void snes_module_destroy_machine()
{
    SnesMachine* m = g_snes;
    if (!m) return;
    // The run's clocks and the interpreter's place belong to this machine:
    // a machine built next starts from power-on, not from where this one
    // stopped.
    snes_runner_console_reset(0);
    apu_catchup_reset(0);
    g_cpu = CpuContext{};
    g_guest_frame_counter = 0;
    cart_destroy(m->cart);
    delete m->cpu;
    delete m->ppu;
    apu_destroy(m->apu);
    delete m->dma;
    delete m;
    g_snes = nullptr;
    g_cpu_state_ptr = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
    g_offrails_fallback = nullptr;
    cpu_pages_invalidate();
}
