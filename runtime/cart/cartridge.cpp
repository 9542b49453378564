// Cartridge mapping: the eight map types, the three SRAM layouts, the ROM
// pointer rules, coprocessor catch-up and reset order, and the cartridge's
// section of the machine state.
//
// Bank terms: system banks are $00-$3F and $80-$BF; b is the bank byte, a
// the 16-bit offset. Every ROM offset is reduced modulo rom_size and every
// SRAM index masked with sram_size - 1 before it touches a buffer.
#include "runtime/cart/cartridge.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/machine_serializer.h"
#include "runtime/cart/chip_clock.h"
#include "runtime/cart/cx4.h"
#include "runtime/cart/dsp1.h"
#include "runtime/cart/gsu.h"
#include "runtime/cart/sa1.h"
#include "runtime/cart/sdd1.h"
#include "runtime/state_stream.h"

// Turns an S-CPU access into a byte of ROM or SRAM or a call into a coprocessor, according to the
// cartridge's map type. cart_create fills the ROM and SRAM buffers first, because the chips are
// then given pointers to those same buffers, which the cartridge owns until cart_destroy. For map
// types 4 to 8, cart_read and cart_write bring the chips level with the master clock before they
// touch anything, so an access meets a chip in its present state. The SRAM index helpers answer -1
// for an address they do not claim; reads then fall back to cart_rom_pointer, and writes are
// dropped.
static inline bool is_system_bank(uint8_t b) { return (b & 0x40) == 0; }
static inline bool is_wram_bank(uint8_t b) { return b == 0x7E || b == 0x7F; }
static inline bool in_6000_7fff(uint16_t a) { return (a & 0xE000) == 0x6000; }
// Banks $00-$1F and $80-$9F: the DSP-1 register window at $6000-$7FFF.
static inline bool is_dsp1_reg_bank(uint8_t b) { return (b & 0x60) == 0x00; }
// Banks $20-$3F and $A0-$BF: the DSP-1 SRAM window at $6000-$7FFF.
static inline bool is_dsp1_sram_bank(uint8_t b) { return (b & 0x60) == 0x20; }

// Plain LoROM, HiROM and unknown map types give 0, so cart_create then attaches just the chips its
// caller asked for.
uint32_t cart_chips_for_map(uint8_t map_type)
{
    switch (map_type) {
    case CART_MAP_GSU: return CART_CHIP_GSU;
    case CART_MAP_CX4: return CART_CHIP_CX4;
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM: return CART_CHIP_DSP1;
    case CART_MAP_SA1: return CART_CHIP_SA1;
    case CART_MAP_SDD1: return CART_CHIP_SDD1;
    default: return 0;
    }
}

Cartridge* cart_create(const uint8_t* rom, uint32_t rom_size, uint8_t map_type, uint32_t sram_size, uint32_t chips)
{
    if (!rom || rom_size == 0 || map_type < 1 || map_type > 8) return nullptr;
    // The 16 MB limit also keeps the doubling loop below from overflowing: p stops at 1 << 24 at
    // the latest.
    if (sram_size > (1u << 24)) return nullptr;
    // Value initialisation nulls every pointer, so a chip that is not attached stays null and the
    // other functions can test for it. master_clock starts null too, and until it is set
    // cart_catch_up_to_cpu aims at clock 0.
    Cartridge* c = new (std::nothrow) Cartridge{};
    if (!c) return nullptr;
    c->map_type = map_type;
    c->rom = new (std::nothrow) uint8_t[rom_size];
    if (!c->rom) {
        delete c;
        return nullptr;
    }
    std::memcpy(c->rom, rom, rom_size);
    c->rom_size = rom_size;
    if (sram_size) {
        // The index masks need a power of two: a request for 3000 bytes ends at 4096, while one
        // for 2048 stays at 2048.
        uint32_t p = 1;
        while (p < sram_size) p <<= 1;
        c->sram = new (std::nothrow) uint8_t[p]();
        if (!c->sram) {
            delete[] c->rom;
            delete c;
            return nullptr;
        }
        c->sram_size = p;
    }
    // The map type's own chip is added to the caller's bits, so a caller can ask for more chips
    // but cannot leave out the one the map needs.
    chips |= cart_chips_for_map(map_type);
    if (chips & CART_CHIP_GSU) {
        c->gsu = gsu_create();
        if (c->gsu) {
            // The chip works on the cartridge's buffers, not on copies, so the RAM it is given is
            // the same SRAM that cart_serialize saves.
            c->gsu->rom = c->rom;
            c->gsu->rom_size = c->rom_size;
            c->gsu->ram = c->sram;
            c->gsu->ram_size = c->sram_size;
        }
    }
    if (chips & CART_CHIP_CX4) {
        c->cx4 = cx4_create();
        // The final 0 selects mapping 0, in which the Cx4's own bus sees ROM in 32 KB banks, as
        // lorom_rule does for the S-CPU.
        if (c->cx4) cx4_attach_memory(c->cx4, c->rom, c->rom_size, c->sram, c->sram_size, 0);
    }
    if (chips & CART_CHIP_DSP1) c->dsp1 = dsp1_create();
    if (chips & CART_CHIP_SA1) {
        c->sa1 = sa1_create();
        sa1_attach_memory(c->sa1, c->rom, c->rom_size, c->sram, c->sram_size);
    }
    if (chips & CART_CHIP_SDD1) {
        c->sdd1 = sdd1_create();
        if (c->sdd1) {
            c->sdd1->rom = c->rom;
            c->sdd1->rom_size = c->rom_size;
        }
    }
    return c;
}

void cart_destroy(Cartridge* c)
{
    if (!c) return;
    // The chip records go before the ROM and SRAM they were pointed at, so none of them outlives
    // its buffers. A cartridge without SRAM has a null sram, which delete[] accepts.
    gsu_destroy(c->gsu);
    cx4_destroy(c->cx4);
    dsp1_destroy(c->dsp1);
    sa1_destroy(c->sa1);
    sdd1_destroy(c->sdd1);
    delete[] c->rom;
    delete[] c->sram;
    delete c;
}

// ---- ROM pointer rules -----------------------------------------------------

static inline uint8_t* rom_at(Cartridge* c, uint32_t offset) { return c->rom + (offset % c->rom_size); }

// Each bank supplies 32 KB: $01:8000 gives (1 << 15) | 0 = $8000. Bit 7 of the bank is dropped, so
// $81:8000 is the same byte. From bank $40 up the lower half is mapped too and repeats the upper
// half, because bit 15 of the offset is dropped.
static uint8_t* lorom_rule(Cartridge* c, uint8_t b, uint16_t a)
{
    if (a < 0x8000 && (b & 0x7F) < 0x40) return nullptr;
    return rom_at(c, ((uint32_t)(b & 0x7F) << 15) | (a & 0x7FFF));
}

// Each bank supplies 64 KB: $C1:2345 gives (1 << 16) | $2345 = $12345. System banks show just
// their upper halves, so $01:8000 gives $18000 and the lower half of that bank's 64 KB is reached
// through $41 or $C1.
static uint8_t* hirom_rule(Cartridge* c, uint8_t b, uint16_t a)
{
    if (a < 0x8000 && (b & 0x7F) < 0x40) return nullptr;
    return rom_at(c, ((uint32_t)(b & 0x3F) << 16) | a);
}

uint8_t* cart_rom_pointer(Cartridge* c, uint8_t b, uint16_t a)
{
    if (!c || !c->rom || c->rom_size == 0 || is_wram_bank(b)) return nullptr;
    switch (c->map_type) {
    case CART_MAP_LOROM:
        // SRAM hides ROM here only if the cartridge has some; without it these banks read as ROM.
        // The test must precede lorom_rule, which would give a ROM offset for the same addresses.
        if (c->sram_size && a < 0x8000 && ((b >= 0x70 && b <= 0x7D) || b >= 0xF0)) return nullptr;
        return lorom_rule(c, b, a);
    case CART_MAP_HIROM: return hirom_rule(c, b, a);
    // GSU cartridges hand out no host pointer; gsu_read sends ROM reads through the chip instead.
    case CART_MAP_GSU: return nullptr;
    case CART_MAP_CX4: return lorom_rule(c, b, a);
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM:
        if (in_6000_7fff(a) && is_dsp1_reg_bank(b)) return nullptr;
        if (in_6000_7fff(a) && is_dsp1_sram_bank(b) && c->sram_size) return nullptr;
        return c->map_type == CART_MAP_DSP1_LOROM ? lorom_rule(c, b, a) : hirom_rule(c, b, a);
    case CART_MAP_SA1: return c->sa1 ? sa1_rom_pointer(c->sa1, b, a) : nullptr;
    case CART_MAP_SDD1: {
        if (is_system_bank(b) && a >= 0x4800 && a <= 0x4807) return nullptr;
        // Banks $C0 and up go through the chip's own mapping. An offset past the image gives null
        // here instead of wrapping round.
        if (b >= 0xC0) {
            if (!c->sdd1) return nullptr;
            int64_t off = sdd1_map_address(c->sdd1, ((uint32_t)b << 16) | a);
            if (off < 0 || (uint64_t)off >= c->rom_size) return nullptr;
            return c->rom + off;
        }
        // The chip's answer comes first; if it is negative or past the image, lorom_rule decides
        // and wraps the offset.
        if (c->sdd1) {
            int64_t off = sdd1_lorom_offset(c->sdd1, b, a);
            if (off >= 0 && (uint64_t)off < c->rom_size) return c->rom + off;
        }
        return lorom_rule(c, b, a);
    }
    default: return nullptr;
    }
}

// ---- SRAM layouts ----------------------------------------------------------

// A record set up by hand may carry a size that is not a power of two; the
// mask alone would then reach past the buffer.
static inline int32_t sram_index(const Cartridge* c, uint32_t i)
{
    return (int32_t)(i < c->sram_size ? i : i % c->sram_size);
}

// Each bank holds 32 KB: $71:0010 gives (1 << 15) | $10 = $8010, which an 8 KB SRAM masks to
// $0010, so small SRAM repeats. Only the low four bank bits count, so $70 and $F0 reach the same
// bytes.
int32_t cart_sram_index_lorom(const Cartridge* c, uint8_t b, uint16_t a)
{
    if (!c || !c->sram || c->sram_size == 0 || a >= 0x8000) return -1;
    if (!((b >= 0x70 && b <= 0x7D) || b >= 0xF0)) return -1;
    return sram_index(c, (((uint32_t)(b & 0x0F) << 15) | a) & (c->sram_size - 1));
}

// Each bank holds 8 KB: $21:6005 gives ($21 << 13) | 5 = $42005, and a 32 KB SRAM masks that to
// $2005.
int32_t cart_sram_index_hirom(const Cartridge* c, uint8_t b, uint16_t a)
{
    if (!c || !c->sram || c->sram_size == 0 || !is_system_bank(b) || !in_6000_7fff(a)) return -1;
    return sram_index(c, (((uint32_t)(b & 0x3F) << 13) | (a & 0x1FFF)) & (c->sram_size - 1));
}

// The bank takes no part in the index, so every bank of the window shows the same first 8 KB.
int32_t cart_sram_index_dsp1(const Cartridge* c, uint8_t b, uint16_t a)
{
    if (!c || !c->sram || c->sram_size == 0 || !is_dsp1_sram_bank(b) || !in_6000_7fff(a)) return -1;
    return sram_index(c, a & 0x1FFF & (c->sram_size - 1));
}

// Addresses for which cart_rom_pointer gives null, such as registers and unmapped space, read as
// 0.
static uint8_t rom_byte_or_zero(Cartridge* c, uint8_t b, uint16_t a)
{
    const uint8_t* p = cart_rom_pointer(c, b, a);
    return p ? *p : 0;
}

// A null cartridge needs no test here: the index helper returns -1 for it and the ROM lookup
// returns null, so the result is 0.
uint8_t cart_sram_read_lorom(Cartridge* c, uint8_t b, uint16_t a)
{
    int32_t i = cart_sram_index_lorom(c, b, a);
    return i >= 0 ? c->sram[i] : rom_byte_or_zero(c, b, a);
}

// An index of -1 covers ROM as well as unmapped space, so a guest write never changes the ROM
// image.
void cart_sram_write_lorom(Cartridge* c, uint8_t b, uint16_t a, uint8_t v)
{
    int32_t i = cart_sram_index_lorom(c, b, a);
    if (i >= 0) c->sram[i] = v;
}

uint8_t cart_sram_read_hirom(Cartridge* c, uint8_t b, uint16_t a)
{
    int32_t i = cart_sram_index_hirom(c, b, a);
    return i >= 0 ? c->sram[i] : rom_byte_or_zero(c, b, a);
}

void cart_sram_write_hirom(Cartridge* c, uint8_t b, uint16_t a, uint8_t v)
{
    int32_t i = cart_sram_index_hirom(c, b, a);
    if (i >= 0) c->sram[i] = v;
}

// ---- Catch-up, reset, IRQ lines --------------------------------------------

void cart_set_last_address(Cartridge* c, uint8_t bank, uint16_t addr)
{
    // cart_catch_up hands this address to the SA-1, so it has to be recorded before the access
    // whose catch-up should see it.
    if (c) c->last_bus_address = ((uint32_t)bank << 16) | addr;
}

void cart_catch_up(Cartridge* c, uint64_t clock)
{
    if (!c) return;
    if (c->gsu) gsu_run(c->gsu, clock);
    if (c->cx4) cx4_run(c->cx4, clock);
    if (c->dsp1) dsp1_catch_up(c->dsp1, clock);
    // The S-DD1 has no clock of its own.
    if (c->sa1) {
        // The address is set before the run, so the SA-1 runs against the access in progress and
        // not the one before it.
        sa1_set_cpu_address(c->sa1, c->last_bus_address);
        sa1_run(c->sa1, clock);
    }
}

void cart_catch_up_to_cpu(Cartridge* c)
{
    if (!c) return;
    cart_catch_up(c, c->master_clock ? *c->master_clock : 0);
}

void cart_reset_coprocessors(Cartridge* c)
{
    if (!c) return;
    if (c->gsu) gsu_reset(c->gsu);
    // cx4_reset puts the chip's clock at 0 and leaves it halted. The next cx4_run therefore drops
    // the time it gains as idle time, and cart_write catches up before a register write can start
    // the chip.
    if (c->cx4) cx4_reset(c->cx4);
    if (c->dsp1) {
        dsp1_reset(c->dsp1);
        // The master clock never goes back: without this the next catch-up
        // would run the chip for all the time since power-on.
        if (c->master_clock) c->dsp1->last_clock = *c->master_clock;
    }
    if (c->sa1) sa1_reset(c->sa1);
    if (c->sdd1) sdd1_reset(c->sdd1);
}

// If the master clock goes from 1000 back to 400, a chip at 1010 moves to 410 and is still 10
// ahead. A chip clock that would fall below 0 stops at 0.
void cart_move_clocks(Cartridge* c, uint64_t from, uint64_t to)
{
    if (!c || from == to) return;
    if (c->gsu) c->gsu->reg.clock = chip_clock_moved(c->gsu->reg.clock, from, to);
    if (c->cx4) c->cx4->last_clock = chip_clock_moved(c->cx4->last_clock, from, to);
    if (c->dsp1) c->dsp1->last_clock = chip_clock_moved(c->dsp1->last_clock, from, to);
    if (c->sa1) c->sa1->clock = chip_clock_moved(c->sa1->clock, from, to);
    // The S-DD1 has no clock of its own.
}

// Asking does not acknowledge the Cx4's line: it stays raised until the S-CPU disables the
// interrupt through $7F51 or the chip is reset.
bool cart_irq_pending(const Cartridge* c)
{
    if (!c) return false;
    return (c->gsu && gsu_irq_pending(c->gsu)) || (c->cx4 && cx4_irq_pending(c->cx4)) ||
           (c->sa1 && sa1_irq_to_cpu_pending(c->sa1));
}

// ---- Reads and writes by map type ------------------------------------------

static uint8_t gsu_read(Cartridge* c, uint8_t b, uint16_t a)
{
    GsuState* g = c->gsu;
    uint8_t lb = b & 0x7F;
    if (is_system_bank(b) && a >= 0x3000 && a <= 0x32FF) return g ? gsu_read_register(g, a) : 0;
    // Banks $70 and $71, and $F0 and $F1 because lb drops bit 7, form 128 KB of RAM: $71:1234 is
    // $11234. This test must come before the one for $8000 and up, which would take their upper
    // halves for ROM.
    if (lb == 0x70 || lb == 0x71) return g ? gsu_cpu_ram_read(g, ((uint32_t)(b & 1) << 16) | a, 0) : 0;
    // The window in every system bank shows the first 8 KB of that same RAM.
    if (is_system_bank(b) && in_6000_7fff(a)) return g ? gsu_cpu_ram_read(g, a & 0x1FFF, 0) : 0;
    if (a >= 0x8000) {
        // The ROM appears twice, in 32 KB banks below $40 and in 64 KB banks from $40: $01:8000
        // and $40:8000 both give offset $8000.
        uint32_t off = lb < 0x40 ? (((uint32_t)lb << 15) | (a & 0x7FFF)) : ((((uint32_t)lb - 0x40) << 16) | a);
        return g ? gsu_cpu_rom_read(g, off, 0) : 0;
    }
    if (lb >= 0x40) return g ? gsu_cpu_rom_read(g, (((uint32_t)lb - 0x40) << 16) | a, 0) : 0;
    return 0;
}

static void gsu_write(Cartridge* c, uint8_t b, uint16_t a, uint8_t v)
{
    GsuState* g = c->gsu;
    if (!g) return;
    uint8_t lb = b & 0x7F;
    // The tests follow the order of gsu_read, but there is no ROM branch, so writes to ROM
    // addresses fall through and do nothing.
    if (is_system_bank(b) && a >= 0x3000 && a <= 0x32FF) gsu_write_register(g, a, v);
    else if (lb == 0x70 || lb == 0x71) gsu_cpu_ram_write(g, ((uint32_t)(b & 1) << 16) | a, v);
    else if (is_system_bank(b) && in_6000_7fff(a)) gsu_cpu_ram_write(g, a & 0x1FFF, v);
}

uint8_t cart_read(Cartridge* c, uint8_t b, uint16_t a)
{
    if (!c) return 0;
    uint8_t t = c->map_type;
    // This relies on the values 4 to 8 of CartMapType being contiguous, so a new or renumbered
    // type must be checked against it. The GSU is type 3 and is not caught up here.
    if (t >= CART_MAP_CX4 && t <= CART_MAP_SDD1) cart_catch_up_to_cpu(c);
    switch (t) {
    case CART_MAP_LOROM: return cart_sram_read_lorom(c, b, a);
    case CART_MAP_HIROM: return cart_sram_read_hirom(c, b, a);
    case CART_MAP_GSU: return gsu_read(c, b, a);
    case CART_MAP_CX4:
        if (is_system_bank(b) && in_6000_7fff(a)) return c->cx4 ? cx4_read(c->cx4, a) : 0;
        // While the Cx4 is busy, the top 64 bytes of banks $00 and $80 come from its registers:
        // $FFEA becomes $7F40 + $2A = $7F6A, which is entry $0A of its vectors.
        if ((b == 0x00 || b == 0x80) && a >= 0xFFC0 && c->cx4 && cx4_busy(c->cx4))
            return cx4_vector_read(c->cx4, (uint16_t)(0x7F40 + (a & 0x3F)));
        return cart_sram_read_lorom(c, b, a);
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM: {
        // Bit 12 picks one of the chip's two ports: $6000-$6FFF gives 0 and $7000-$7FFF gives 1.
        if (in_6000_7fff(a) && is_dsp1_reg_bank(b)) return c->dsp1 ? dsp1_host_read(c->dsp1, (a >> 12) & 1) : 0;
        int32_t i = cart_sram_index_dsp1(c, b, a);
        if (i >= 0) return c->sram[i];
        // On the LoROM variant this fallback also reaches the same SRAM through banks $70-$7D and
        // $F0 up.
        return t == CART_MAP_DSP1_LOROM ? cart_sram_read_lorom(c, b, a) : cart_sram_read_hirom(c, b, a);
    }
    // With no SA-1 record this map type reads $FF, where the chip windows above read 0.
    case CART_MAP_SA1: return c->sa1 ? sa1_cpu_read(c->sa1, b, a, 0xFF) : 0xFF;
    case CART_MAP_SDD1:
        if (!c->sdd1) return cart_sram_read_lorom(c, b, a);
        if (is_system_bank(b) && a >= 0x4800 && a <= 0x4807) return sdd1_read_register(c->sdd1, a);
        if (b < 0xC0) return cart_sram_read_lorom(c, b, a);
        if (a >= 0x8000) {
            uint8_t v = 0;
            // When the chip does not supply the byte itself, the read goes on through its bank
            // mapping below.
            if (sdd1_cpu_read(c->sdd1, ((uint32_t)b << 16) | a, &v)) return v;
        }
        return sdd1_mmc_read(c->sdd1, ((uint32_t)b << 16) | a);
    default: return 0;
    }
}

void cart_write(Cartridge* c, uint8_t b, uint16_t a, uint8_t v)
{
    if (!c) return;
    uint8_t t = c->map_type;
    // Catching up first lets the chip run to this moment with its old register values, so the
    // write takes effect from here on.
    if (t >= CART_MAP_CX4 && t <= CART_MAP_SDD1) cart_catch_up_to_cpu(c);
    switch (t) {
    case CART_MAP_LOROM: cart_sram_write_lorom(c, b, a, v); break;
    case CART_MAP_HIROM: cart_sram_write_hirom(c, b, a, v); break;
    case CART_MAP_GSU: gsu_write(c, b, a, v); break;
    case CART_MAP_CX4:
        if (is_system_bank(b) && in_6000_7fff(a)) {
            if (c->cx4) cx4_write(c->cx4, a, v);
        } else {
            cart_sram_write_lorom(c, b, a, v);
        }
        break;
    case CART_MAP_DSP1_LOROM:
    case CART_MAP_DSP1_HIROM: {
        if (in_6000_7fff(a) && is_dsp1_reg_bank(b)) {
            if (c->dsp1) dsp1_host_write(c->dsp1, (a >> 12) & 1, v);
            // The register window ends here even with no DSP-1 attached. Falling on would let the
            // HiROM layout store the byte in SRAM, since it accepts $6000-$7FFF in these banks
            // too.
            break;
        }
        int32_t i = cart_sram_index_dsp1(c, b, a);
        if (i >= 0) c->sram[i] = v;
        else if (t == CART_MAP_DSP1_LOROM) cart_sram_write_lorom(c, b, a, v);
        else cart_sram_write_hirom(c, b, a, v);
        break;
    }
    case CART_MAP_SA1:
        if (c->sa1) sa1_cpu_write(c->sa1, b, a, v);
        break;
    case CART_MAP_SDD1:
        if (c->sdd1 && is_system_bank(b) && a >= 0x4800 && a <= 0x4807) sdd1_write_register(c->sdd1, a, v);
        else cart_sram_write_lorom(c, b, a, v);
        break;
    default: break;
    }
}

// ---- State section -----------------------------------------------------------

bool cart_serialize(Cartridge* c, StateStream* s)
{
    if (!c || !s) return false;
    // The chunks carry the chips' clocks against the master clock of the
    // save; a load sets them against the master clock it meets. The Cx4 and
    // the DSP-1 keep theirs out of their chunks: they stay where the running
    // machine had them, level with the master clock.
    const uint64_t master = c->master_clock ? *c->master_clock : 0;
    // The order of these calls and their conditions define the layout of the section; moving one
    // shifts everything after it for states already saved.
    if (c->sram_size && c->sram) state_bytes(s, c->sram, c->sram_size);
    // State versions below 9 have no GSU chunk, so for them the chip is skipped and the next chunk
    // follows directly.
    if (c->gsu && snes_get_state_version() >= 9) gsu_serialize(c->gsu, s, master);
    if (c->cx4) cx4_serialize(c->cx4, s);
    if (c->dsp1) dsp1_serialize(c->dsp1, s);
    if (c->sdd1) sdd1_serialize(c->sdd1, s);
    if (c->sa1) {
        state_u32(s, c->last_bus_address);
        // A loaded value may have bits above the 24 of a bus address; they are cut off before
        // anything uses it. On a save this changes nothing.
        c->last_bus_address &= 0xFFFFFF;
        sa1_serialize(c->sa1, s, master);
    }
    return !s->error;
}
