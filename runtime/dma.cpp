// General-purpose DMA: channel registers, the $420B start and the step
// through overhead units and bytes, reset and the state section.
//
// A transfer reaches memory only through snes_read/snes_write (A bus) and
// snes_read_bbus/snes_write_bbus (B bus), which bound every index they use;
// addresses here wrap in their own widths (A address 16 bits, B address 8).
#include "runtime/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/sdd1.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

// Units by mode: 1, 2, 2, 4, 4, 4, 2, 4 bytes. The unit position runs 0-3
// for every mode, so each row repeats its pattern to four entries.
const uint8_t g_dma_unit_bytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// The B address is the channel's base plus this offset: mode 1 with base $18 writes $18, $19, $18,
// $19. Mode 4 with base $18 walks $18, $19, $1A, $1B.
const uint8_t g_dma_unit_offsets[8][4] = {
    {0, 0, 0, 0}, // 0: 0
    {0, 1, 0, 1}, // 1: 0, 1
    {0, 0, 0, 0}, // 2: 0, 0
    {0, 0, 1, 1}, // 3: 0, 0, 1, 1
    {0, 1, 2, 3}, // 4: 0, 1, 2, 3
    {0, 1, 0, 1}, // 5: 0, 1, 0, 1
    {0, 0, 0, 0}, // 6: 0, 0
    {0, 0, 1, 1}, // 7: 0, 0, 1, 1
};

void (*g_dma_vram_hook)(uint8_t a_bank, uint16_t a_address, uint16_t vmadd, uint32_t count);

static uint8_t s_bus_source;
// -1 means the environment has not been read yet; snes_dma_debug_enabled settles it to 0 or 1.
static int s_debug = -1;
// Lines left for writes to $43x2, $43x3 and $43x4, in that order. All eight channels share each
// count, and snes_dma_reset does not refill it.
static int s_debug_cfg_left[3] = {40, 40, 40};
static int s_debug_sdd1_arm_left = 20;
static int s_debug_vram_left = 50;
static int s_debug_sdd1_byte_left = 30;
static int s_debug_cgram_left = 30;
static bool s_not_rom_warned;

// The controller's own machine pointer stays null until it is attached, so the global machine
// stands in for it. The result can still be null, and callers test it.
static inline SnesMachine* dma_machine(const DmaController* d) { return d->machine ? d->machine : g_snes; }

uint8_t snes_dma_bus_source() { return s_bus_source; }

// The origin is held in two variables, one read through snes_dma_bus_source and one by the PPU.
// Setting both here keeps them equal.
void snes_dma_set_bus_source(uint8_t source)
{
    s_bus_source = source;
    g_ppu_write_source = source;
}

bool snes_dma_debug_enabled()
{
    if (s_debug < 0) s_debug = std::getenv("KORVANE_DMA_DEBUG") ? 1 : 0;
    return s_debug == 1;
}

DmaController* dma_create()
{
    // The braces zero the whole controller, including the machine pointer, which snes_dma_reset
    // leaves alone. A failed allocation returns null instead of throwing.
    DmaController* d = new (std::nothrow) DmaController{};
    if (d) snes_dma_reset(d);
    return d;
}

void snes_dma_reset(DmaController* d)
{
    // The machine pointer survives a reset, so an attached controller stays attached.
    if (!d) return;
    d->hdma_pending = 0;
    d->gp_overhead = 0;
    d->gp_active = 0;
    for (DmaChannel& c : d->channel) {
        // Zeroes the internal state first (enable bits, unit position, HDMA flags); the lines
        // below then raise only the programmable registers to all ones.
        c = DmaChannel{};
        c.b_address = 0xFF;
        c.a_address = 0xFFFF;
        c.a_bank = 0xFF;
        c.count = 0xFFFF;
        c.indirect_bank = 0xFF;
        c.table_address = 0xFFFF;
        c.line_counter = 0xFF;
        c.spare = 0xFF;
        // Mode 7 plus the five flags set below make $43x0 read back as $FF: 7 + 8 + $10 + $20 +
        // $40 + $80.
        c.mode = 7;
        c.fixed = c.decrement = c.indirect = c.direction = c.bit5 = 1;
    }
}

// ---- Registers --------------------------------------------------------------

void snes_dma_write_reg(DmaController* d, uint16_t address, uint8_t v)
{
    if (!d) return;
    // Bits 4-6 choose the channel and bits 0-3 the register: $4325 gives channel 2, register 5.
    // The masks keep the index within 0-7 for any address.
    int n = (address >> 4) & 7;
    int r = address & 0xF;
    DmaChannel& c = d->channel[n];
    switch (r) {
    case 0x0:
        c.mode = v & 7;
        c.fixed = (v >> 3) & 1;
        c.decrement = (v >> 4) & 1;
        c.bit5 = (v >> 5) & 1;
        c.indirect = (v >> 6) & 1;
        c.direction = (v >> 7) & 1;
        break;
    case 0x1: c.b_address = v; break;
    case 0x2:
        // Only the addressed half changes, so the two halves can be written in either order, and
        // one alone leaves the other as the last transfer left it.
        c.a_address = (uint16_t)((c.a_address & 0xFF00) | v);
        if (snes_dma_debug_enabled() && s_debug_cfg_left[0] > 0) {
            s_debug_cfg_left[0]--;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", n, (unsigned)(address & 0xFF),
                         v, c.a_address);
        }
        break;
    case 0x3:
        c.a_address = (uint16_t)((c.a_address & 0x00FF) | (v << 8));
        if (snes_dma_debug_enabled() && s_debug_cfg_left[1] > 0) {
            s_debug_cfg_left[1]--;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", n, (unsigned)(address & 0xFF),
                         v, c.a_address);
        }
        break;
    case 0x4:
        // Logged before the store, because the line shows the old bank beside the new one.
        if (snes_dma_debug_enabled() && s_debug_cfg_left[2] > 0) {
            s_debug_cfg_left[2]--;
            std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", n,
                         (unsigned)(address & 0xFF), v, c.a_bank, v, c.a_address);
        }
        c.a_bank = v;
        break;
    case 0x5: c.count = (uint16_t)((c.count & 0xFF00) | v); break;
    case 0x6: c.count = (uint16_t)((c.count & 0x00FF) | (v << 8)); break;
    case 0x7: c.indirect_bank = v; break;
    case 0x8: c.table_address = (uint16_t)((c.table_address & 0xFF00) | v); break;
    case 0x9: c.table_address = (uint16_t)((c.table_address & 0x00FF) | (v << 8)); break;
    case 0xA: c.line_counter = v; break;
    // $43xB and $43xF are one byte seen at two addresses. Writes to $43xC-$43xE are dropped, and
    // those registers read as 0.
    case 0xB:
    case 0xF: c.spare = v; break;
    default: break;
    }
}

uint8_t snes_dma_read_reg(DmaController* d, uint16_t address)
{
    if (!d) return 0;
    // Reads see the working fields that snes_dma_step moves: after a finished transfer the count
    // reads 0 and the A address, unless fixed, lies past the last byte.
    const DmaChannel& c = d->channel[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0:
        return (uint8_t)((c.direction & 1) << 7 | (c.indirect & 1) << 6 | (c.bit5 & 1) << 5 | (c.decrement & 1) << 4 |
                         (c.fixed & 1) << 3 | (c.mode & 7));
    case 0x1: return c.b_address;
    case 0x2: return (uint8_t)c.a_address;
    case 0x3: return (uint8_t)(c.a_address >> 8);
    case 0x4: return c.a_bank;
    case 0x5: return (uint8_t)c.count;
    case 0x6: return (uint8_t)(c.count >> 8);
    case 0x7: return c.indirect_bank;
    case 0x8: return (uint8_t)c.table_address;
    case 0x9: return (uint8_t)(c.table_address >> 8);
    case 0xA: return c.line_counter;
    case 0xB:
    case 0xF: return c.spare;
    default: return 0;
    }
}

// ---- General-purpose transfer ----------------------------------------------

void snes_dma_start(DmaController* d, uint8_t mask, bool hdma)
{
    if (!d) return;
    // HDMA enabling only records bits; no byte moves here.
    if (hdma) {
        for (int n = 0; n < 8; n++) {
            uint8_t bit = (mask >> n) & 1;
            // Only a bit going from 0 to 1 asks for a table load. With channel 0 already enabled,
            // writing $03 marks channel 1 alone, and channel 0 carries on where it is in its
            // table.
            if (bit && !d->channel[n].hdma_enabled) d->hdma_pending |= (uint8_t)(1 << n);
            // Disabling a channel also withdraws a table load it was still waiting for.
            if (!bit) d->hdma_pending &= (uint8_t)~(1 << n);
            d->channel[n].hdma_enabled = bit;
        }
        return;
    }
    SnesMachine* m = dma_machine(d);
    Cartridge* cart = m ? m->cart : nullptr;

    // Printed at most once per process, and only a notice: the transfer goes ahead unchanged.
    if (!s_not_rom_warned && cart && (cart->map_type == CART_MAP_LOROM || cart->map_type == CART_MAP_DSP1_LOROM)) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& c = d->channel[n];
            if (!((mask >> n) & 1) || c.direction || c.a_bank < 0x80 || c.a_address >= 0x8000) continue;
            s_not_rom_warned = true;
            std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                         n, c.a_bank, c.a_address, c.count ? (unsigned)c.count : 65536u, c.b_address);
            break;
        }
    }

    // All eight bits are replaced, so a channel missing from the new mask stops even if it had
    // bytes left.
    for (int n = 0; n < 8; n++) d->channel[n].dma_enabled = (mask >> n) & 1;
    d->gp_active = mask != 0;
    // Added, not assigned, so units still owed are kept. At two units a step, these 16 make eight
    // steps before the first byte moves.
    if (mask) d->gp_overhead += 16;

    bool sdd1 = cart && cart->map_type == CART_MAP_SDD1 && cart->sdd1;
    if (sdd1 && snes_dma_debug_enabled()) {
        for (int n = 0; n < 8 && s_debug_sdd1_arm_left > 0; n++) {
            if (!((mask >> n) & 1)) continue;
            const DmaChannel& c = d->channel[n];
            s_debug_sdd1_arm_left--;
            std::fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n",
                         n, c.mode, c.b_address, c.a_bank, c.a_address, c.count, cart->sdd1->reg[0], cart->sdd1->reg[1]);
        }
    }
    // Arming has to come before the first step, since snes_dma_transfer_unit asks the chip whether
    // the channel is armed. Only A-to-B transfers from banks $C0-$FF qualify, and a count of 0 is
    // passed on as 65,536 bytes.
    if (sdd1) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& c = d->channel[n];
            if (!((mask >> n) & 1) || c.direction || c.a_bank < 0xC0) continue;
            sdd1_dma_begin(cart->sdd1, n, ((uint32_t)c.a_bank << 16) | c.a_address, c.count ? c.count : 65536u);
        }
    }
    if (mask && m && m->ppu) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& c = d->channel[n];
            if (!((mask >> n) & 1)) continue;
            // No byte has moved yet, so the hook gets the VRAM address and source as the transfer
            // will find them.
            if ((c.b_address == 0x18 || c.b_address == 0x19) && g_dma_vram_hook)
                g_dma_vram_hook(c.a_bank, c.a_address, m->ppu->vram_addr, c.count ? c.count : 65536u);
            if (snes_dma_debug_enabled() && s_debug_vram_left > 0 &&
                (c.b_address == 0x18 || c.b_address == 0x19 || c.b_address == 0x21 || c.b_address == 0x22)) {
                s_debug_vram_left--;
                std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
                             n, c.mode, c.b_address, c.a_bank, c.a_address, c.count, m->ppu->vram_addr, c.fixed,
                             c.decrement, c.direction);
            }
        }
    }
}

void snes_dma_transfer_unit(DmaController* d, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool b_to_a,
                            int channel)
{
    // Moves the byte but changes no channel field; advancing the address, count and unit position
    // is the caller's job. The channel number serves only the S-DD1 path and the debug lines.
    if (!d) return;
    SnesMachine* m = dma_machine(d);
    if (!m) return;
    uint32_t full = ((uint32_t)a_bank << 16) | a_address;
    // B-to-A bytes return before the S-DD1 test, so the chip never takes part in that direction.
    if (b_to_a) {
        snes_write(m, full, snes_read_bbus(m, b_address));
        return;
    }
    Cartridge* cart = m->cart;
    // The range test on channel must stay ahead of sdd1_channel_armed, which is given it as an
    // index; a number outside 0-7 falls through to the plain bus read.
    if (cart && cart->map_type == CART_MAP_SDD1 && cart->sdd1 && channel >= 0 && channel < 8 &&
        sdd1_channel_armed(cart->sdd1, channel)) {
        // The byte comes from the chip's stream for this channel, not from the A address, though
        // the caller still advances that address as usual.
        uint8_t v = sdd1_dma_read(cart->sdd1, channel);
        if (snes_dma_debug_enabled() && s_debug_sdd1_byte_left > 0) {
            s_debug_sdd1_byte_left--;
            std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_address, v);
        }
        snes_write_bbus(m, b_address, v);
        return;
    }
    uint8_t v = snes_read(m, full);
    if (snes_dma_debug_enabled() && s_debug_cgram_left > 0 && (b_address == 0x21 || b_address == 0x22)) {
        s_debug_cgram_left--;
        std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_address, v,
                     a_bank, a_address, full);
    }
    snes_write_bbus(m, b_address, v);
}

bool snes_dma_step(DmaController* d)
{
    // Each call either drains overhead, moves one byte, or closes the transfer. A byte adds 6
    // units, so it costs one call to move and three more to drain.
    if (!d || !d->gp_active) return false;
    if (d->gp_overhead) {
        // The amounts added in this file are even, but a loaded state may hold an odd count; a
        // remainder of 1 goes to 0 instead of wrapping to a huge value.
        d->gp_overhead = d->gp_overhead >= 2 ? d->gp_overhead - 2 : 0;
        return true;
    }
    // The lowest enabled channel is found afresh for each byte. It keeps its turn until its bit
    // clears, so channels run one after another, and one stopped midway simply gives way to the
    // next.
    int n = 0;
    while (n < 8 && !d->channel[n].dma_enabled) n++;
    // Closing the transfer takes a call of its own that still returns true; the following call
    // returns false.
    if (n == 8) {
        d->gp_active = 0;
        return true;
    }
    DmaChannel& c = d->channel[n];
    // The sum wraps at 8 bits: base $FF with offset 1 reaches $2100. The masks keep both table
    // indexes in range.
    uint8_t b = (uint8_t)(c.b_address + g_dma_unit_offsets[c.mode & 7][c.unit_pos & 3]);
    // The origin is set just around the byte and put back to CPU afterwards, so later CPU writes
    // are not logged as DMA.
    snes_dma_set_bus_source(PPU_SOURCE_DMA);
    snes_dma_transfer_unit(d, c.a_address, c.a_bank, b, c.direction != 0, n);
    snes_dma_set_bus_source(PPU_SOURCE_CPU);
    c.unit_pos = (uint8_t)((c.unit_pos + 1) & 3);
    d->gp_overhead += 6;
    // Only the 16-bit address moves, never the bank: $7E:FFFF steps up to $7E:0000.
    if (!c.fixed) c.a_address = (uint16_t)(c.decrement ? c.a_address - 1 : c.a_address + 1);
    // Decremented after the move and tested for 0 next, so a starting count of 0 wraps to $FFFF
    // and yields 65,536 bytes.
    c.count--;
    if (c.count == 0) {
        // A count that ends mid-unit must not leave the next transfer starting on a later register
        // of the pattern.
        c.unit_pos = 0;
        c.dma_enabled = 0;
        // With the last byte's 6 this leaves 14 units, seven steps, before the next channel starts
        // or the transfer closes.
        d->gp_overhead += 8;
    }
    return true;
}

// This is the mask of channels waiting to load their tables, not the enable bits; those are in
// each channel's hdma_enabled.
uint8_t snes_dma_get_hdma_mask(const DmaController* d) { return d ? d->hdma_pending : 0; }

void snes_dma_set_hdma_mask(DmaController* d, uint8_t mask)
{
    if (d) d->hdma_pending = mask;
}

// ---- State section ------------------------------------------------------------

// Section layout, 222 bytes: 0-207 the eight 26-byte channel records,
// 208-209 zero, 210-213 gp_overhead, 214 gp_active, 215-221 zero.
// Older layout, 216 bytes: 0-207 channels, 208-211 gp_overhead,
// 212 gp_active, 213-215 ignored. It is recognised by the next section's
// header ("PPU0" and the u32 66,656) found 216 bytes ahead.
//
// Channel record: 0 B address, 1 reserved, 2 A address(2), 4 A bank,
// 5 reserved, 6 count / indirect address(2), 8 indirect bank, 9 reserved,
// 10 table address(2), 12 line counter, 13 spare, 14 DMA enabled,
// 15 HDMA enabled, 16 mode, 17 fixed, 18 decrement, 19 indirect,
// 20 direction, 21 bit 5, 22 transfers on the coming line, 23 table ended,
// 24 unit position, 25 reserved.

// Enough for eight channels of 65,536 bytes with all their overhead.
enum : uint32_t { DMA_OVERHEAD_LIMIT = 16 + 8 * (65536u * 6 + 8) };

// The order of these calls is the stored format. One list serves saving and loading, so a field
// added, dropped or moved here shifts every later byte in both.
static void channel_transfer(StateStream* s, DmaChannel& c)
{
    state_u8(s, c.b_address);
    state_u8(s, c.reserved1);
    state_u16(s, c.a_address);
    state_u8(s, c.a_bank);
    state_u8(s, c.reserved5);
    state_u16(s, c.count);
    state_u8(s, c.indirect_bank);
    state_u8(s, c.reserved9);
    state_u16(s, c.table_address);
    state_u8(s, c.line_counter);
    state_u8(s, c.spare);
    state_u8(s, c.dma_enabled);
    state_u8(s, c.hdma_enabled);
    state_u8(s, c.mode);
    state_u8(s, c.fixed);
    state_u8(s, c.decrement);
    state_u8(s, c.indirect);
    state_u8(s, c.direction);
    state_u8(s, c.bit5);
    state_u8(s, c.hdma_do_transfer);
    state_u8(s, c.hdma_ended);
    state_u8(s, c.unit_pos);
    state_u8(s, c.reserved25);
}

static bool next_is_ppu_chunk_at(StateStream* s, uint64_t offset)
{
    // Without a peek function, or when the peek fails, the section is taken to have the current
    // layout.
    if (!state_stream_loading(s) || !s->peek) return false;
    uint8_t b[8];
    if (!s->peek(s, offset, b, 8)) return false;
    uint32_t size = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
    return std::memcmp(b, "PPU0", 4) == 0 && size == 66656u;
}

bool snes_dma_serialize_ex(DmaController* d, StateStream* s, bool accept_old_layout, bool* was_old)
{
    if (was_old) *was_old = false;
    if (!d || !s || !s->transfer) return false;
    bool loading = state_stream_loading(s);
    // Must run before any record is read, because the offset counts from the start of this
    // section. Saving never sets it, so the 222-byte layout is the only one written.
    bool old = loading && accept_old_layout && next_is_ppu_chunk_at(s, DMA_SECTION_OLD_SIZE);
    if (was_old) *was_old = old;

    // Everything goes through local copies: on a save they supply the bytes, on a load they
    // receive them, and the controller is written only after every check has passed.
    DmaChannel ch[8];
    std::memcpy(ch, d->channel, sizeof ch);
    uint32_t overhead = d->gp_overhead;
    uint8_t active = d->gp_active;
    for (DmaChannel& c : ch) channel_transfer(s, c);
    if (old) {
        state_u32(s, overhead);
        state_u8(s, active);
        state_zero(s, 3);
    } else {
        state_zero(s, 2);
        state_u32(s, overhead);
        state_u8(s, active);
        state_zero(s, 7);
    }
    if (!loading) return !s->error;
    if (s->error) return false;

    // Mode and unit position index the unit tables; anything outside them is
    // a damaged section, as is an overhead no transfer can build up.
    for (const DmaChannel& c : ch)
        if (c.mode > 7 || c.unit_pos > 3) {
            s->error = 1;
            return false;
        }
    // The limit works out at 16 + 8 * (393,216 + 8) = 3,145,808 units.
    if (overhead > DMA_OVERHEAD_LIMIT) {
        s->error = 1;
        return false;
    }
    for (DmaChannel& c : ch) {
        uint8_t* flags[] = {&c.dma_enabled, &c.hdma_enabled, &c.fixed,           &c.decrement, &c.indirect,
                            &c.direction,   &c.bit5,         &c.hdma_do_transfer, &c.hdma_ended};
        // Flags are brought to 0 or 1 rather than refused. A fixed flag of 2 would otherwise count
        // as set in snes_dma_step but read back as 0 from $43x0, which keeps only the low bit.
        for (uint8_t* f : flags) *f = *f ? 1 : 0;
        c.reserved1 = c.reserved5 = c.reserved9 = c.reserved25 = 0;
    }
    std::memcpy(d->channel, ch, sizeof ch);
    d->gp_overhead = overhead;
    d->gp_active = active ? 1 : 0;
    // Neither layout stores the pending mask. An old section clears it; a current one leaves it as
    // it was, to be set through snes_dma_set_hdma_mask.
    if (old) d->hdma_pending = 0;
    return true;
}

// The result is dropped here, so a caller learns of a rejected section only from the stream's
// error flag.
void snes_dma_serialize(DmaController* d, StateStream* s) { snes_dma_serialize_ex(d, s, true, nullptr); }
