// The CPU-side page table (see cpu_pages.h): building it from the map rules
// of cpu_access.cpp and the cartridge, and keeping it current.
//
// A page is direct only when the rules give one answer for its whole
// range: its first and last byte classify alike and their host addresses
// lie exactly 4,095 bytes apart in the same buffer. Every other page, and
// every page whose class needs a handler, is served by the full path.
#include "runtime/cpu_pages.h"

#include <cstring>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/sdd1.h"
#include "runtime/cpu_access.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"

CpuPage g_cpu_pages[CPU_PAGE_COUNT];
bool g_cpu_pages_live;

namespace {

// What the table was built from; a difference means a rebuild.
struct PagesKey {
    const SnesMachine* machine;
    const Cartridge* cart;
    const uint8_t* rom;
    uint32_t rom_size;
    uint8_t map_type;
    const uint8_t* sram;
    int32_t sram_size;
    const uint8_t* wram;
    uint8_t memsel;
    uint8_t sdd1_banks[4];
};

PagesKey s_key;
bool s_built;

PagesKey current_key(const uint8_t* wram)
{
    PagesKey k = {};
    k.machine = g_snes;
    k.cart = g_snes ? g_snes->cart : nullptr;
    if (k.cart) {
        k.rom = k.cart->rom;
        k.rom_size = k.cart->rom_size;
        k.map_type = k.cart->map_type;
        if (k.cart->sdd1) std::memcpy(k.sdd1_banks, k.cart->sdd1->mmc_bank, 4);
    }
    k.sram = g_sram;
    k.sram_size = g_sram_size;
    k.wram = wram;
    k.memsel = snes_get_memsel();
    return k;
}

bool same_key(const PagesKey& a, const PagesKey& b)
{
    return a.machine == b.machine && a.cart == b.cart && a.rom == b.rom && a.rom_size == b.rom_size &&
           a.map_type == b.map_type && a.sram == b.sram && a.sram_size == b.sram_size && a.wram == b.wram &&
           a.memsel == b.memsel && std::memcmp(a.sdd1_banks, b.sdd1_banks, 4) == 0;
}

inline bool is_system(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool is_wram_bank(uint8_t bank) { return bank == 0x7E || bank == 0x7F; }

// The full path's decision for one byte, in its order: work RAM, I/O, chip
// window, battery RAM, the LoROM open-bus hole, ROM.
enum ByteClass : uint8_t { BC_WRAM, BC_IO, BC_CHIP, BC_SRAM, BC_OPEN_BUS, BC_ROM, BC_OFF_RAILS };

ByteClass classify(const Cartridge* cart, uint8_t bank, uint16_t off, const uint8_t** host)
{
    *host = nullptr;
    if (snes_wram_offset(bank, off) >= 0) return BC_WRAM;
    if (is_system(bank) && off >= 0x2000 && off < 0x6000) return BC_IO;
    if (snes_in_chip_window(bank, off)) return BC_CHIP;
    int32_t s = snes_sram_offset(bank, off);
    if (s >= 0) {
        *host = g_sram + s;
        return BC_SRAM;
    }
    if (cart && cart->map_type == CART_MAP_LOROM && is_system(bank) && (off & 0xE000) == 0x6000) return BC_OPEN_BUS;
    // snes_offrails_romptr: the Cx4's RAM comes first in its window, which is
    // a chip window above; then the cartridge's ROM pointer.
    if (cart && cart->map_type == CART_MAP_CX4 && is_system(bank) && (off & 0xE000) == 0x6000) return BC_OFF_RAILS;
    uint8_t* p = cart ? cart_rom_pointer(const_cast<Cartridge*>(cart), bank, off) : nullptr;
    if (!p || is_wram_bank(bank)) return BC_OFF_RAILS;
    *host = p;
    return BC_ROM;
}

CpuPage build_page(const Cartridge* cart, uint32_t page, uint8_t* wram)
{
    CpuPage e = {};
    uint8_t bank = (uint8_t)(page >> 4);
    uint16_t first = (uint16_t)((page & 15) << CPU_PAGE_SHIFT);
    uint16_t last = (uint16_t)(first + CPU_PAGE_MASK);
    uint32_t a0 = (uint32_t)bank << 16 | first, a1 = (uint32_t)bank << 16 | last;
    const uint8_t *h0, *h1;
    ByteClass c0 = classify(cart, bank, first, &h0);
    ByteClass c1 = classify(cart, bank, last, &h1);
    if (c0 != c1) return e;
    // Per-byte properties must not change inside a direct page either.
    uint32_t speed = snes_access_cycles(a0);
    if (speed != snes_access_cycles(a1)) return e;
    bool nonrom = interp_counts_as_nonrom(a0);
    if (nonrom != interp_counts_as_nonrom(a1)) return e;
    bool vol = interp_volatile_address(a0);
    if (vol != interp_volatile_address(a1)) return e;
    // Inside the I/O range the volatile addresses are scattered; it is a
    // handler page anyway.
    e.speed = (uint8_t)speed;
    e.flags = (uint8_t)((nonrom ? CPU_PAGE_NONROM : 0) | (vol ? CPU_PAGE_VOLATILE : 0));
    switch (c0) {
    case BC_WRAM: {
        int32_t w0 = snes_wram_offset(bank, first), w1 = snes_wram_offset(bank, last);
        if (w1 != w0 + (int32_t)CPU_PAGE_MASK) return CpuPage{};
        e.read = wram + w0;
        e.write = wram + w0;
        e.wram_base = (uint16_t)(w0 >> CPU_PAGE_SHIFT);
        if (w0 <= 0x1E79 && w1 >= 0x1E72) e.flags |= CPU_PAGE_WATCHED;
        return e;
    }
    case BC_SRAM:
        if (!g_sram || h1 != h0 + CPU_PAGE_MASK || h0 < g_sram || h1 >= g_sram + g_sram_size) return CpuPage{};
        e.read = h0;
        e.write = const_cast<uint8_t*>(h0);
        return e;
    case BC_ROM:
        if (h1 != h0 + CPU_PAGE_MASK) return CpuPage{};
        if (h0 < cart->rom || h1 >= cart->rom + cart->rom_size) return CpuPage{};
        e.read = h0;
        e.flags |= CPU_PAGE_WRITE_DROP;
        return e;
    default: return CpuPage{};
    }
}

} // namespace

void cpu_pages_build(uint8_t* wram)
{
    const Cartridge* cart = g_snes ? g_snes->cart : nullptr;
    for (uint32_t p = 0; p < CPU_PAGE_COUNT; p++) g_cpu_pages[p] = build_page(cart, p, wram);
    s_key = current_key(wram);
    s_built = true;
}

bool cpu_pages_begin(CpuContext* ctx)
{
    bool previous = g_cpu_pages_live;
    if (!g_snes || !g_snes->cart || !ctx) {
        g_cpu_pages_live = false;
        return previous;
    }
    uint8_t* wram = ctx->wram ? ctx->wram : g_ram;
    PagesKey k = current_key(wram);
    if (!s_built || !same_key(k, s_key)) cpu_pages_build(wram);
    g_cpu_pages_live = true;
    return previous;
}

void cpu_pages_end(bool previous)
{
    // A nested run ends inside the outer one: the outer run's table is still
    // the one to use (a rebuild in between only made it current).
    g_cpu_pages_live = previous && s_built && g_snes && g_snes->cart && s_key.machine == g_snes &&
                       s_key.cart == g_snes->cart;
}

void cpu_pages_invalidate()
{
    if (g_cpu_pages_live && g_snes && g_snes->cart) {
        cpu_pages_build(const_cast<uint8_t*>(s_key.wram));
        return;
    }
    s_built = false;
    g_cpu_pages_live = false;
}
