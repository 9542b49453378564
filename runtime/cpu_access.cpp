// CPU-side memory access, access speed, SRAM and work-RAM offsets, the ROM
// host pointer with its off-rails fallback, and DRAM refresh.
//
// Map seen from the S-CPU (system banks $00-$3F/$80-$BF):
//
//   bank       offset        read                      write
//   $7E, $7F   any           work RAM                  work RAM (+ watch hook)
//   system     $0000-$1FFF   work RAM (low 8 KB)       work RAM (+ watch hook)
//   system     $2000-$5FFF   snes_io_read              snes_io_write
//   not WRAM   chip window   cartridge read            cartridge write
//   not WRAM   SRAM          battery RAM               battery RAM
//   system     $6000-$7FFF   open bus (LoROM, no SRAM) dropped
//   other      other         ROM by host pointer       dropped
//
// Chip windows: GSU and SA-1 everything outside the rows above; Cx4
// $6000-$7FFF of system banks; DSP-1 $6000-$7FFF of banks $00-$1F/$80-$9F.
#include "runtime/cpu_access.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/bus.h"
#include "runtime/call_stack.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/cx4.h"
#include "runtime/cpu65816.h"
#include "runtime/cpu_pages.h"
#include "runtime/machine.h"
#include "runtime/state/write_log.h"

void (*g_wram_watch_hook)(uint32_t wram_offset, uint32_t pc);

static uint8_t s_memsel;
static uint8_t s_last_hdmaen;
static uint64_t s_io_count;
static uint64_t s_apu_count;
static bool s_offrails_reported;
uint32_t g_cpu_access_offset;

// What the ROM path reads when there is no fallback buffer at all.
static uint8_t s_no_rom[2] = {0xFF, 0xFF};

uint8_t snes_get_memsel() { return s_memsel; }
void snes_set_memsel(uint8_t memsel)
{
    // The page table carries the access speed of the fast ROM banks.
    if ((memsel & 1) == s_memsel) return;
    s_memsel = memsel & 1;
    cpu_pages_invalidate();
}
uint8_t snes_get_last_hdmaen() { return s_last_hdmaen; }
void snes_set_last_hdmaen(uint8_t value) { s_last_hdmaen = value; }
uint64_t snes_io_access_count() { return s_io_count; }
uint64_t snes_apu_port_access_count() { return s_apu_count; }

void snes_set_access_counts(uint64_t io, uint64_t apu_port)
{
    s_io_count = io;
    s_apu_count = apu_port;
}

void snes_access_counts_reset() { s_io_count = s_apu_count = 0; }

// ---- Classes of addresses ---------------------------------------------------

static inline bool is_system(uint8_t bank) { return (bank & 0x40) == 0; }
static inline bool is_wram_bank(uint8_t bank) { return bank == 0x7E || bank == 0x7F; }
static inline uint8_t* cpu_wram(const CpuContext* c) { return (c && c->wram) ? c->wram : g_ram; }
static inline Cartridge* machine_cart() { return g_snes ? g_snes->cart : nullptr; }
static inline uint8_t map_type() { return (g_snes && g_snes->cart) ? g_snes->cart->map_type : 0; }

// cart_set_last_address, inlined: every access makes it.
static inline void note_address(uint8_t bank, uint16_t offset)
{
    if (g_snes && g_snes->cart) g_snes->cart->last_bus_address = ((uint32_t)bank << 16) | offset;
}

static inline void count_io(uint16_t offset)
{
    s_io_count += 256;
    if (offset >= 0x2140 && offset <= 0x217F) s_apu_count += 256;
}

// The coprocessor window of the map type, if the address lies in it.
static bool in_chip_window(uint8_t t, uint8_t bank, uint16_t offset)
{
    switch (t) {
    case CART_MAP_GSU:
    case CART_MAP_SA1: return true;
    case CART_MAP_CX4: return is_system(bank) && (offset & 0xE000) == 0x6000;
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM: return (bank & 0x60) == 0 && (offset & 0xE000) == 0x6000;
    default: return false;
    }
}

bool snes_in_chip_window(uint8_t bank, uint16_t offset) { return in_chip_window(map_type(), bank, offset); }

int32_t snes_wram_offset(uint8_t bank, uint16_t offset)
{
    if (bank == 0x7E) return offset;
    if (bank == 0x7F) return 0x10000 + offset;
    if (is_system(bank) && offset < 0x2000) return offset;
    return -1;
}

int32_t snes_sram_offset(uint8_t bank, uint16_t offset)
{
    if (!g_sram || g_sram_size <= 0) return -1;
    uint32_t mask = (uint32_t)g_sram_size - 1;
    int64_t i = -1;
    switch (map_type()) {
    case CART_MAP_LOROM:
        if (((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && offset < 0x8000)
            i = (offset | ((uint32_t)(bank & 0x0F) << 15)) & mask;
        break;
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM:
        if ((bank & 0x60) == 0x20 && (offset & 0xE000) == 0x6000) i = offset & 0x1FFF & mask;
        break;
    case CART_MAP_HIROM:
        if (is_system(bank) && (offset & 0xE000) == 0x6000)
            i = ((((uint32_t)bank << 13) & 0x7FFFF) | (offset & 0x1FFF)) & mask;
        break;
    default: break;
    }
    // A size that is not a power of two still never indexes past the buffer.
    if (i >= g_sram_size) i %= g_sram_size;
    return (int32_t)i;
}

uint32_t snes_access_cycles(uint32_t address)
{
    uint8_t b = (uint8_t)(address >> 16);
    uint16_t a = (uint16_t)address;
    if (b >= 0x40 && b <= 0x7F) return 8;
    if (b >= 0xC0) return s_memsel ? 6 : 8;
    if (a >= 0x8000) return (b >= 0x80 && s_memsel) ? 6 : 8;
    if (a < 0x2000) return 8;
    if (a < 0x4000) return 6;
    if (a < 0x4200) return 12;
    if (a < 0x6000) return 6;
    return 8;
}

// ---- ROM host pointer ---------------------------------------------------------

static bool offrails_stderr_enabled()
{
    const char* v = std::getenv("KORVANE_OFFRAILS_STDERR");
    return v && *v && *v != '0';
}

uint8_t* snes_offrails_romptr(uint32_t address)
{
    uint8_t b = (uint8_t)(address >> 16);
    uint16_t a = (uint16_t)address;
    Cartridge* cart = machine_cart();
    uint8_t* p = nullptr;
    if (cart && cart->map_type == CART_MAP_CX4 && cart->cx4 && is_system(b) && (a & 0xE000) == 0x6000)
        p = cx4_ram_pointer(cart->cx4, a);
    if (!p && cart) p = cart_rom_pointer(cart, b, a);
    if (p && !is_wram_bank(b)) return p;
    if (!s_offrails_reported) {
        s_offrails_reported = true;
        if (offrails_stderr_enabled()) {
            const char* func = g_last_ozmar_func;
            std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
                         address & 0xFFFFFF, g_cpu.pb, g_cpu.db, g_cpu.s, func ? func : "<none>",
                         g_interp_op_pc & 0xFFFFFF);
        }
    }
    if (p) return p;
    return g_offrails_fallback ? g_offrails_fallback : s_no_rom;
}

uint8_t snes_cpu_read8(CpuContext* c, uint8_t bank, uint16_t offset);

// The byte after a ROM host pointer. Inside the ROM image the image wraps
// (offsets reduce modulo its size), so the last byte is followed by the
// first; the fallback buffers hold at least two bytes at the pointer; any
// other region (chip RAM) has no known extent and is read by address.
static uint8_t rom_pointer_next(CpuContext* c, const uint8_t* p, uint8_t bank, uint16_t offset)
{
    Cartridge* cart = machine_cart();
    uintptr_t u = (uintptr_t)p;
    if (cart && cart->rom && cart->rom_size) {
        uintptr_t lo = (uintptr_t)cart->rom;
        if (u >= lo && u - lo < cart->rom_size) {
            uintptr_t i = u - lo + 1;
            return i < cart->rom_size ? cart->rom[i] : cart->rom[0];
        }
    }
    if (p == g_offrails_fallback || p == s_no_rom) return p[1];
    return snes_cpu_read8(c, bank, (uint16_t)(offset + 1));
}

// ---- Reads --------------------------------------------------------------------

uint8_t snes_cpu_read8(CpuContext* c, uint8_t bank, uint16_t offset)
{
    note_address(bank, offset);
    uint8_t v;
    if (is_wram_bank(bank)) {
        v = cpu_wram(c)[((uint32_t)(bank & 1) << 16) | offset];
    } else if (is_system(bank) && offset < 0x2000) {
        v = cpu_wram(c)[offset];
    } else if (is_system(bank) && offset < 0x6000) {
        count_io(offset);
        v = snes_io_read(offset, c->open_bus);
    } else if (in_chip_window(map_type(), bank, offset)) {
        v = cart_read(machine_cart(), bank, offset);
    } else {
        int32_t s = snes_sram_offset(bank, offset);
        if (s >= 0) {
            v = g_sram[s];
        } else if (map_type() == CART_MAP_LOROM && is_system(bank) && (offset & 0xE000) == 0x6000) {
            return c->open_bus;
        } else {
            v = *snes_offrails_romptr(((uint32_t)bank << 16) | offset);
        }
    }
    c->open_bus = v;
    return v;
}

uint16_t snes_cpu_read16(CpuContext* c, uint8_t bank, uint16_t offset)
{
    uint16_t next = (uint16_t)(offset + 1);
    uint8_t lo, hi;
    note_address(bank, offset);
    if (is_wram_bank(bank)) {
        uint8_t* w = cpu_wram(c) + ((uint32_t)(bank & 1) << 16);
        lo = w[offset];
        hi = w[next];
    } else if (is_system(bank) && offset < 0x2000) {
        lo = cpu_wram(c)[offset];
        c->open_bus = lo;
        hi = offset == 0x1FFF ? snes_cpu_read8(c, bank, next) : cpu_wram(c)[next];
    } else if (is_system(bank) && offset < 0x6000) {
        count_io(offset);
        if (offset >= 0x2140 && offset <= 0x217F) {
            uint16_t v = snes_io_read16(offset);
            c->open_bus = (uint8_t)(v >> 8);
            return v;
        }
        lo = snes_io_read(offset, c->open_bus);
        // The high byte is read one bus cycle later.
        if (g_cpu_access_offset) g_cpu_access_offset += snes_access_cycles(next);
        if (offset == 0x5FFF) {
            c->open_bus = lo;
            hi = snes_cpu_read8(c, bank, next);
        } else {
            hi = snes_io_read(next, lo);
        }
    } else if (in_chip_window(map_type(), bank, offset)) {
        Cartridge* cart = machine_cart();
        lo = cart_read(cart, bank, offset);
        c->open_bus = lo;
        // The high byte stays in the window unless it wraps or leaves it.
        if (next != 0 && in_chip_window(map_type(), bank, next) && !(is_system(bank) && next < 0x6000))
            hi = cart_read(cart, bank, next);
        else
            hi = snes_cpu_read8(c, bank, next);
    } else {
        int32_t s = snes_sram_offset(bank, offset);
        if (s >= 0) {
            lo = g_sram[s];
            c->open_bus = lo;
            int32_t s2 = next != 0 ? snes_sram_offset(bank, next) : -1;
            hi = s2 >= 0 ? g_sram[s2] : snes_cpu_read8(c, bank, next);
        } else if (map_type() == CART_MAP_LOROM && is_system(bank) && (offset & 0xE000) == 0x6000) {
            lo = snes_cpu_read8(c, bank, offset);
            hi = snes_cpu_read8(c, bank, next);
        } else {
            const uint8_t* p = snes_offrails_romptr(((uint32_t)bank << 16) | offset);
            lo = p[0];
            c->open_bus = lo;
            hi = rom_pointer_next(c, p, bank, offset);
        }
    }
    c->open_bus = hi;
    return (uint16_t)(lo | (hi << 8));
}

// ---- Writes -------------------------------------------------------------------

// The two write logs: the traced call's, and the address-range log (its
// settings read on the first write).
static inline void log_write(uint8_t bank, uint16_t offset, uint16_t value, int width)
{
    if (wlog_tracing()) wlog_write(bank, offset, value, width);
    if (wlog_addr_active()) wlog_addr(bank, offset, value, width, nullptr);
}

static inline bool watched(uint32_t wram_offset) { return wram_offset >= 0x1E72 && wram_offset <= 0x1E79; }

static void write8_unlogged(CpuContext* c, uint8_t bank, uint16_t offset, uint8_t v)
{
    note_address(bank, offset);
    c->open_bus = v;
    int32_t w = snes_wram_offset(bank, offset);
    if (w >= 0) {
        cpu_wram(c)[w] = v;
        if (g_wram_watch_hook && watched((uint32_t)w)) g_wram_watch_hook((uint32_t)w, g_interp_op_pc);
        return;
    }
    if (is_system(bank) && offset >= 0x2000 && offset < 0x6000) {
        count_io(offset);
        snes_io_write(offset, v);
        return;
    }
    if (in_chip_window(map_type(), bank, offset)) {
        cart_write(machine_cart(), bank, offset, v);
        return;
    }
    int32_t s = snes_sram_offset(bank, offset);
    if (s >= 0) g_sram[s] = v;
}

void snes_cpu_write8(CpuContext* c, uint8_t bank, uint16_t offset, uint8_t v)
{
    c->open_bus = v;
    log_write(bank, offset, v, 1);
    write8_unlogged(c, bank, offset, v);
}

void snes_cpu_write16(CpuContext* c, uint8_t bank, uint16_t offset, uint16_t value)
{
    uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
    uint16_t next = (uint16_t)(offset + 1);
    log_write(bank, offset, value, 2);
    note_address(bank, offset);
    c->open_bus = lo;
    int32_t w = snes_wram_offset(bank, offset);
    int32_t w2 = snes_wram_offset(bank, next);
    if (w >= 0 && w2 == w + 1 && w2 < SNES_WRAM_SIZE) {
        uint8_t* ram = cpu_wram(c);
        ram[w] = lo;
        ram[w2] = hi;
        c->open_bus = hi;
        if (g_wram_watch_hook && (watched((uint32_t)w) || watched((uint32_t)w2))) {
            uint32_t reported = (w == 0x1E74 || w == 0x1E78) ? (uint32_t)w + 1 : (uint32_t)w;
            g_wram_watch_hook(reported, g_interp_op_pc);
        }
        return;
    }
    if (w >= 0) {
        // The pair leaves the work-RAM mapping or wraps inside the bank.
        write8_unlogged(c, bank, offset, lo);
        write8_unlogged(c, bank, next, hi);
        c->open_bus = hi;
        return;
    }
    if (is_system(bank) && offset >= 0x2000 && offset < 0x6000) {
        count_io(offset);
        if (offset == 0x5FFF) {
            snes_io_write(offset, lo);
            write8_unlogged(c, bank, next, hi);
        } else {
            snes_io_write16(offset, value);
        }
        c->open_bus = hi;
        return;
    }
    uint8_t t = map_type();
    if (in_chip_window(t, bank, offset)) {
        Cartridge* cart = machine_cart();
        cart_write(cart, bank, offset, lo);
        if (next != 0 && in_chip_window(t, bank, next) && !(is_system(bank) && next < 0x6000))
            cart_write(cart, bank, next, hi);
        else
            write8_unlogged(c, bank, next, hi);
        c->open_bus = hi;
        return;
    }
    int32_t s = snes_sram_offset(bank, offset);
    if (s >= 0) {
        g_sram[s] = lo;
        int32_t s2 = next != 0 ? snes_sram_offset(bank, next) : -1;
        if (s2 >= 0) g_sram[s2] = hi;
        else write8_unlogged(c, bank, next, hi);
    }
    c->open_bus = hi;
}

