// I/O dispatch for $2000-$5FFF of the system banks, as the CPU-side access
// paths reach it. Writes first bring the machine up to the CPU clock;
// reads catch up only where time is observable ($2137, coprocessor
// registers). Anything unmapped reads the open bus and drops writes.
//
//   $2000-$2007  MSU-1                 $2180-$2183  work-RAM port
//   $2100-$213F  PPU                   $2200-$23FF  SA-1 (with the chip)
//   $2140-$217F  APU ports             $3000-$37FF  SA-1 / $3000-$32FF GSU
//   $4016/$4017  controller ports      $4200-$421F  system registers
//   $4300-$437F  DMA channels          $4800-$4807  S-DD1
#include "runtime/cpu_access.h"

#include "mods/mod_catalog.h"
#include "runtime/apu/apu.h"
#include "runtime/apu/msu1.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/sa1.h"
#include "runtime/cart/sdd1.h"
#include "runtime/cpu_pages.h"
#include "runtime/dma.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

static inline Cartridge* io_cart() { return g_snes ? g_snes->cart : nullptr; }
static inline uint8_t io_map_type() { return io_cart() ? io_cart()->map_type : 0; }
static inline bool sa1_window(uint16_t a) { return (a >= 0x2200 && a <= 0x23FF) || (a >= 0x3000 && a <= 0x37FF); }
static inline bool sa1_present() { return io_map_type() == CART_MAP_SA1 && io_cart()->sa1; }
static inline bool sdd1_cart() { return io_map_type() == CART_MAP_SDD1; }

uint8_t snes_read_io_global(uint16_t offset) { return g_snes ? snes_read_io(g_snes, offset) : 0; }

void snes_write_io_global(uint16_t offset, uint8_t value)
{
    if (g_snes) snes_write_io(g_snes, offset, value);
}

// The system registers drive only some of the data lines; the others keep
// what the bus last carried (for BIT $4210 that is the operand's $42, so V
// comes back set). $4210: bit 7 and the version in bits 0-3; $4211: bit 7;
// $4212: bits 7, 6 and 0; $4200-$420F are write-only.
static uint8_t system_register_read(uint16_t a, uint8_t open_bus)
{
    uint8_t driven;
    switch (a) {
    case 0x4210: driven = 0x8F; break;
    case 0x4211: driven = 0x80; break;
    case 0x4212: driven = 0xC1; break;
    default: driven = a < 0x4210 ? 0x00 : 0xFF; break;
    }
    uint8_t v = snes_read_io_global(a);
    return (uint8_t)((v & driven) | (open_bus & (uint8_t)~driven));
}

uint8_t snes_io_read(uint16_t a, uint8_t open_bus)
{
    SnesMachine* m = g_snes;
    if (!m) return open_bus;
    if (sa1_window(a) && sa1_present()) {
        cart_catch_up_to_cpu(m->cart);
        return sa1_cpu_read(m->cart->sa1, 0x00, a, open_bus);
    }
    if (a >= 0x2000 && a <= 0x2007) return msu1_active() ? msu1_read(a) : open_bus;
    if (a == 0x2137 || (a >= 0x4210 && a <= 0x4212)) {
        // The beam's position, the NMI, timer and hblank flags: as they are
        // at the moment of the read.
        snes_catch_up_cpu(m, &g_cpu.master_clock, g_cpu_access_offset);
        if (a != 0x2137) return system_register_read(a, open_bus);
        return m->ppu ? ppu_read_register(m->ppu, 0x37) : open_bus;
    }
    if (a >= 0x3000 && a <= 0x32FF && io_map_type() == CART_MAP_GSU) {
        cart_catch_up_to_cpu(m->cart);
        return cart_read(m->cart, 0x00, a);
    }
    if (a >= 0x2100 && a <= 0x213F) return m->ppu ? ppu_read_register(m->ppu, (uint8_t)a) : open_bus;
    if (a >= 0x2140 && a <= 0x217F) return snes_read(m, a);
    if (a == 0x2180) return snes_read_bbus(m, 0x80);
    if (a == 0x4016 || a == 0x4017) return snes_read_io(m, a);
    if (a >= 0x4200 && a <= 0x421F) return system_register_read(a, open_bus);
    if (a >= 0x4300 && a <= 0x437F) return m->dma ? snes_dma_read_reg(m->dma, a) : open_bus;
    if (a >= 0x4800 && a <= 0x4807 && sdd1_cart()) {
        cart_catch_up_to_cpu(m->cart);
        return cart_read(m->cart, 0x00, a);
    }
    return open_bus;
}

uint16_t snes_io_read16(uint16_t a)
{
    if (a >= 0x2140 && a <= 0x217F) {
        // One APU sync for the pair; no port read is counted in the statistics.
        uint16_t v = (g_snes && g_snes->apu) ? apu_cpu_port_read16(a) : 0;
        g_cpu.open_bus = (uint8_t)(v >> 8);
        return v;
    }
    uint8_t lo = snes_io_read(a, g_cpu.open_bus);
    // The high byte is read one bus cycle later.
    if (g_cpu_access_offset) g_cpu_access_offset += snes_access_cycles((uint16_t)(a + 1));
    uint8_t hi = snes_io_read((uint16_t)(a + 1), lo);
    return (uint16_t)(lo | (hi << 8));
}

// The machine bus's port write: the registered write hooks (all run; any
// non-zero result consumes the write), then the port write itself, which
// credits and catches the APU up outside a frame and queues the byte with
// a time stamp inside one.
void snes_apu_port_write(uint16_t a, uint8_t v)
{
    if (apu_run_port_write_hooks(a, v)) return;
    apu_cpu_port_write(a, v);
}

void snes_io_write(uint16_t a, uint8_t v)
{
    SnesMachine* m = g_snes;
    if (!m) return;
    snes_catch_up_cpu(m, &g_cpu.master_clock, g_cpu_access_offset);
    if (sa1_window(a) && sa1_present()) {
        cart_catch_up_to_cpu(m->cart);
        cart_write(m->cart, 0x00, a, v);
        return;
    }
    if (a >= 0x2000 && a <= 0x2007) {
        if (msu1_active()) msu1_write(a, v);
        return;
    }
    if (a >= 0x3000 && a <= 0x32FF && io_map_type() == CART_MAP_GSU) {
        cart_catch_up_to_cpu(m->cart);
        cart_write(m->cart, 0x00, a, v);
        return;
    }
    if (a >= 0x2100 && a <= 0x213F) {
        if (m->ppu) ppu_write_register(m->ppu, (uint8_t)a, v);
        return;
    }
    if (a >= 0x2140 && a <= 0x217F) {
        if (mod_run_apu_port_hooks(a, v) != 0) return;
        snes_apu_port_write(a, v);
        return;
    }
    if (a >= 0x2180 && a <= 0x2183) {
        snes_write_bbus(m, (uint8_t)a, v);
        return;
    }
    if (a >= 0x4200 && a <= 0x421F) {
        if (a == 0x420C) snes_set_last_hdmaen(v);
        if (a == 0x420D) snes_set_memsel(v & 1);
        snes_write_io_global(a, v);
        // The CPU is halted while a general-purpose transfer runs: its
        // clock moves on with the machine's (less what of its instruction
        // came before the write, which its own accounting adds).
        if (a == 0x420B && m->master_clock > g_cpu.master_clock + g_cpu_access_offset)
            g_cpu.master_clock = m->master_clock - g_cpu_access_offset;
        return;
    }
    if (a >= 0x4300 && a <= 0x437F) {
        if (m->dma) snes_dma_write_reg(m->dma, a, v);
        // The S-DD1 keeps its own copy of the channel registers.
        if (sdd1_cart() && m->cart->sdd1) sdd1_dma_register_write(m->cart->sdd1, a, v);
        return;
    }
    if (a >= 0x4800 && a <= 0x4807 && sdd1_cart()) {
        cart_catch_up_to_cpu(m->cart);
        Sdd1State* sd = m->cart->sdd1;
        uint8_t before = (sd && a >= 0x4804) ? sd->mmc_bank[a - 0x4804] : 0;
        cart_write(m->cart, 0x00, a, v);
        // A bank register that changed remaps banks the page table serves.
        if (sd && a >= 0x4804 && sd->mmc_bank[a - 0x4804] != before) cpu_pages_invalidate();
        return;
    }
    // The controller strobe: serial pad reads after auto-joypad need it.
    if (a == 0x4016) snes_write_io_global(a, v);
}

void snes_io_write16(uint16_t a, uint16_t value)
{
    uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
    if (a == 0x2118) {
        if (g_snes && g_snes->ppu) ppu_vram_write_word_direct(g_snes->ppu, value);
        g_cpu.open_bus = hi;
        return;
    }
    if (a >= 0x2140 && a <= 0x217F) {
        // High byte first: a sound driver that polls port 0 for its
        // handshake must find port 1's data already in place.
        snes_io_write((uint16_t)(a + 1), hi);
        snes_io_write(a, lo);
        return;
    }
    snes_io_write(a, lo);
    // The high byte is written one bus cycle later.
    if (g_cpu_access_offset) g_cpu_access_offset += snes_access_cycles((uint16_t)(a + 1));
    snes_io_write((uint16_t)(a + 1), hi);
}
