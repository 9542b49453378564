// The SA-1 CPU's own bus: its view of I-RAM, BW-RAM (linear and the bitmap
// view), ROM through the bank controller, its interrupt vectors and its
// side of the registers: interrupt control, the H/V timer, BW-RAM and
// I-RAM protection, DMA control, character conversion type 2, the
// arithmetic unit and the variable-length bit reader.
#include "runtime/cart/sa1.h"

#include <cstring>

// Registers wider than a byte lie in regs as consecutive bytes, low byte first: 0x34 followed by
// 0x12 reads as 0x1234. Register writes store single bytes, and these helpers join them when the
// value is needed.
static inline uint16_t reg16(const Sa1State* s, unsigned off) { return (uint16_t)(s->regs[off] | s->regs[off + 1] << 8); }
static inline uint32_t reg24(const Sa1State* s, unsigned off)
{
    return (uint32_t)(s->regs[off] | s->regs[off + 1] << 8 | s->regs[off + 2] << 16);
}
// The size test matters as much as the pointer, because bwram_get and bwram_put take offsets
// modulo bwram_size.
static inline bool has_bwram(const Sa1State* s) { return s->bwram && s->bwram_size; }

static bool bwram_writable(const Sa1State* s, uint32_t offset)
{
    // Either enable flag opens the whole BW-RAM. With both clear, the first 256 << n bytes are
    // protected: n = 3 refuses 0x000 to 0x7FF. The offset is cut to 18 bits first, so from n = 10
    // the limit of 0x40000 is out of reach and every write is refused.
    return s->regs[SA1_R_SBWE] || s->regs[SA1_R_CBWE] || (offset & 0x3FFFF) >= (256u << (s->regs[SA1_R_BWPA] & 15));
}

static uint8_t bwram_get(const Sa1State* s, uint32_t offset)
{
    // Offsets past the end wrap: with 0x2000 bytes of RAM, 0x2001 reads byte 1.
    return has_bwram(s) ? s->bwram[offset % s->bwram_size] : 0;
}

// Linear and pixel writes both end here, so they obey the same protection. A refused write is
// dropped without a sign to the caller.
static void bwram_put(Sa1State* s, uint32_t offset, uint8_t v)
{
    if (has_bwram(s) && bwram_writable(s, offset)) s->bwram[offset % s->bwram_size] = v;
}

// Bitmap view: each BW-RAM byte holds four 2-bit or two 4-bit pixels, the
// first pixel in the low bits.
static uint8_t bitmap_get(const Sa1State* s, uint32_t pixel)
{
    // Pixel 5 at 2 bits is in byte 1, bits 2 and 3; at 4 bits it is the high half of byte 2.
    if (s->regs[SA1_R_BBF_2BPP]) return (uint8_t)((bwram_get(s, pixel >> 2) >> ((pixel & 3) * 2)) & 3);
    return (uint8_t)((bwram_get(s, pixel >> 1) >> ((pixel & 1) * 4)) & 15);
}

static void bitmap_put(Sa1State* s, uint32_t pixel, uint8_t v)
{
    uint32_t off;
    unsigned shift, mask;
    if (s->regs[SA1_R_BBF_2BPP]) {
        off = pixel >> 2;
        shift = (pixel & 3) * 2;
        mask = 3;
    } else {
        off = pixel >> 1;
        shift = (pixel & 1) * 4;
        mask = 15;
    }
    // A pixel is smaller than a byte, so the neighbours sharing the byte are read and written back
    // unchanged. Bits of v above the pixel size are masked off, or they would spill into the next
    // pixel.
    uint8_t old = bwram_get(s, off);
    bwram_put(s, off, (uint8_t)((old & ~(mask << shift)) | ((v & mask) << shift)));
}

// ---- Arithmetic unit ----------------------------------------------------------

static int64_t mr_get(const Sa1State* s)
{
    // The accumulator is 40 bits wide, low byte first. Bit 39 is its sign, so five bytes of 0xFF
    // give -1; without the extension a negative sum would be added to as a large positive one.
    uint64_t v = 0;
    for (int i = 0; i < 5; i++) v |= (uint64_t)s->regs[SA1_R_MR + i] << (8 * i);
    if (v & (1ull << 39)) v |= ~((1ull << 40) - 1); // sign-extend 40 bits
    return (int64_t)v;
}

// Takes a wider value and keeps the low 40 bits, so a sign-extended -6 is stored as FA FF FF FF
// FF.
static void mr_set(Sa1State* s, uint64_t v)
{
    for (int i = 0; i < 5; i++) s->regs[SA1_R_MR + i] = (uint8_t)(v >> (8 * i));
}

// Runs one operation on MA and MB and leaves the result in MR. Modes 0 and 1 overwrite MR, while
// modes 2 and 3 add to what it holds. MA and MB are not changed, so an operand can be reused by
// the next operation.
static void arith_run(Sa1State* s)
{
    int16_t a = (int16_t)reg16(s, SA1_R_MA);
    uint16_t b = reg16(s, SA1_R_MB);
    switch (s->regs[SA1_R_MCNT] & 3) {
    case 0: // signed 16 x 16
        mr_set(s, (uint64_t)(int64_t)((int32_t)a * (int32_t)(int16_t)b));
        break;
    case 1: { // signed dividend / unsigned divisor; remainder 0 <= r < divisor
        int32_t q = 0, r = 0;
        if (b != 0) {
            q = a / (int32_t)b;
            r = a % (int32_t)b;
            // C++ division rounds toward zero and gives the remainder the dividend's sign. For -7
            // / 2 that is q = -3, r = -1; the correction makes it q = -4, r = 1, and 2 * -4 + 1 is
            // still -7.
            if (r < 0) {
                r += b;
                q -= 1;
            }
        }
        // A zero divisor gives quotient 0 and remainder 0.
        uint64_t v = (uint16_t)q | ((uint64_t)(uint16_t)r << 16);
        // The quotient fills MR bytes 0 and 1, the remainder bytes 2 and 3, and byte 4 becomes 0.
        mr_set(s, v);
        break;
    }
    default: { // cumulative sum of signed products, 40 bits
        int64_t sum = mr_get(s) + (int64_t)((int32_t)a * (int32_t)(int16_t)b);
        // The overflow flag is sticky: a later sum that fits does not clear it, but a write to
        // 0x2250 with bit 1 set does. The sum itself wraps, so 2^39 - 1 plus 1 is stored as
        // 0x8000000000 and read back as -2^39.
        if (sum > ((1ll << 39) - 1) || sum < -(1ll << 39)) s->regs[SA1_R_OF] = 1;
        mr_set(s, (uint64_t)sum & ((1ull << 40) - 1));
        break;
    }
    }
}

// ---- Variable-length bit reader ------------------------------------------------

static uint8_t bus_data_read(Sa1State* s, uint32_t a)
{
    // vb_port asks for a + 1 and a + 2, which can pass the top of the 24-bit space; the mask wraps
    // them to 0.
    a &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(a >> 16);
    if (bank >= 0x40 && bank <= 0x4F) return bwram_get(s, a & 0xFFFFF);
    return sa1_rom_read(s, bank, (uint16_t)a, 0);
}

// Returns the 16 bits at the current position without moving it. A bit offset of at most 7 plus 16
// bits needs 23 bits, so three bytes are enough.
static uint16_t vb_port(Sa1State* s)
{
    uint32_t a = reg24(s, SA1_R_VDA);
    uint32_t v = bus_data_read(s, a) | (uint32_t)bus_data_read(s, a + 1) << 8 | (uint32_t)bus_data_read(s, a + 2) << 16;
    return (uint16_t)(v >> (s->regs[SA1_R_VB_BIT] & 7));
}

// Moves the position by whole bytes plus a remainder: from bit 6, 5 more bits make 11, so VDA goes
// up by 1 and VB_BIT becomes 3. VB_BIT stays in 0 to 7.
static void vb_advance(Sa1State* s, unsigned bits)
{
    unsigned pos = (s->regs[SA1_R_VB_BIT] & 7) + bits;
    uint32_t a = (reg24(s, SA1_R_VDA) + (pos >> 3)) & 0xFFFFFF;
    s->regs[SA1_R_VDA] = (uint8_t)a;
    s->regs[SA1_R_VDA + 1] = (uint8_t)(a >> 8);
    s->regs[SA1_R_VDA + 2] = (uint8_t)(a >> 16);
    s->regs[SA1_R_VDA + 3] = 0;
    s->regs[SA1_R_VB_BIT] = (uint8_t)(pos & 7);
}

static unsigned vb_width(const Sa1State* s)
{
    unsigned w = s->regs[SA1_R_VB_WIDTH];
    // A stored width outside 1 to 16, such as 0, counts as 16.
    return (w < 1 || w > 16) ? 16 : w;
}

// ---- Character conversion type 2 ------------------------------------------------

// One pixel row (eight bytes of the bitmap register file, one pixel each)
// becomes the row's bit-plane bytes in I-RAM. Characters alternate between
// two slots at the destination address.
static void char_conv2_row(Sa1State* s, unsigned half)
{
    unsigned d = s->regs[SA1_R_CDMA_DEPTH];
    // Depth 0 means 8 planes and 64 bytes per character, 1 means 4 and 32, 2 or more means 2 and
    // 16.
    if (d > 2) d = 2;
    unsigned planes = 8u >> d;
    unsigned char_size = 1u << (6 - d);
    unsigned row = s->regs[SA1_R_CC2_ROW] & 15;
    // Rows 0 to 7 go to the first slot and 8 to 15 to the second. At depth 1, row 9 has its base
    // 32 bytes past DDA and i = 1, so its first byte lands at DDA + 34.
    uint32_t base = reg24(s, SA1_R_DDA) + (row >> 3) * char_size;
    unsigned i = row & 7;
    uint8_t out[8] = {};
    for (unsigned j = 0; j < 8; j++) {
        uint8_t px = s->regs[SA1_R_BRF + half * 8 + j];
        // The first pixel goes to bit 7. A pixel value of 5 there sets bit 7 in planes 0 and 2.
        for (unsigned p = 0; p < planes; p++) out[p] |= (uint8_t)(((px >> p) & 1) << (7 - j));
    }
    // Planes are stored in pairs of adjacent bytes, each pair 16 bytes after the one before. The
    // mask keeps the write inside the 2 KB I-RAM.
    for (unsigned p = 0; p < planes; p++) s->iram[(base + 2 * i + (p & 1) + 16 * ((p >> 1) & 3)) & 0x7FF] = out[p];
    s->regs[SA1_R_CC2_ROW] = (uint8_t)((row + 1) & 15);
}

// ---- Registers, SA-1 side ---------------------------------------------------------

static uint8_t register_read(Sa1State* s, uint16_t addr)
{
    switch (addr) {
    case 0x2301:
        // Reading the status acknowledges nothing; the pending flags are cleared through 0x220B.
        return (uint8_t)((s->regs[SA1_R_PEND_IRQ] ? 0x80 : 0) | (s->regs[SA1_R_PEND_TIMER] ? 0x40 : 0) |
                         (s->regs[SA1_R_PEND_DMA] ? 0x20 : 0) | (s->regs[SA1_R_PEND_NMI] ? 0x10 : 0) |
                         (s->regs[SA1_R_MSG_TO_SA1] & 0x0F));
    // The horizontal count is returned divided by 4, so a timer_h of 400 reads as 100.
    case 0x2302: return (uint8_t)(s->timer_h >> 2);
    case 0x2303: return (uint8_t)(s->timer_h >> 10);
    case 0x2304: return (uint8_t)s->timer_v;
    case 0x2305: return (uint8_t)(s->timer_v >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A: return s->regs[SA1_R_MR + (addr - 0x2306)];
    case 0x230B: return s->regs[SA1_R_OF] ? 0x80 : 0;
    case 0x230C: return (uint8_t)vb_port(s);
    case 0x230D: {
        // The high byte is taken before the position moves. With VB_AUTO set this read ends the
        // fetch, so 0x230C has to be read first or it will return the next item's low byte.
        uint8_t v = (uint8_t)(vb_port(s) >> 8);
        if (s->regs[SA1_R_VB_AUTO]) vb_advance(s, vb_width(s));
        return v;
    }
    case 0x230E: return 0x23; // chip version
    default: return 0;
    }
}

static void register_write(Sa1State* s, uint16_t addr, uint8_t v)
{
    switch (addr) {
    case 0x2209:
        // A write with bit 7 clear does not withdraw a request already raised, while the other
        // fields are replaced each time.
        if (v & 0x80) s->regs[SA1_R_SFR_IRQ] = 1;
        s->regs[SA1_R_SIV_SEL] = (v >> 6) & 1;
        s->regs[SA1_R_SNV_SEL] = (v >> 4) & 1;
        s->regs[SA1_R_MSG_TO_CPU] = v & 0x0F;
        break;
    case 0x220A:
        s->regs[SA1_R_CIE_IRQ] = (v >> 7) & 1;
        s->regs[SA1_R_CIE_TIMER] = (v >> 6) & 1;
        s->regs[SA1_R_CIE_DMA] = (v >> 5) & 1;
        s->regs[SA1_R_CIE_NMI] = (v >> 4) & 1;
        break;
    case 0x220B:
        // Each 1 bit clears its flag and a 0 bit leaves it: 0xA0 clears IRQ and DMA only.
        if (v & 0x80) s->regs[SA1_R_PEND_IRQ] = 0;
        if (v & 0x40) s->regs[SA1_R_PEND_TIMER] = 0;
        if (v & 0x20) s->regs[SA1_R_PEND_DMA] = 0;
        if (v & 0x10) s->regs[SA1_R_PEND_NMI] = 0;
        break;
    case 0x220C: s->regs[SA1_R_SNV] = v; break;
    case 0x220D: s->regs[SA1_R_SNV + 1] = v; break;
    case 0x220E: s->regs[SA1_R_SIV] = v; break;
    case 0x220F: s->regs[SA1_R_SIV + 1] = v; break;
    case 0x2210:
        s->regs[SA1_R_TMC_LINEAR] = (v >> 7) & 1;
        s->regs[SA1_R_TMC_V] = (v >> 1) & 1;
        s->regs[SA1_R_TMC_H] = v & 1;
        break;
    case 0x2211:
        // The value written is ignored; any write restarts both counters.
        s->timer_h = 0;
        s->timer_v = 0;
        break;
    case 0x2212: s->regs[SA1_R_HCNT] = v; break;
    case 0x2213: s->regs[SA1_R_HCNT + 1] = v & 1; break;
    case 0x2214: s->regs[SA1_R_VCNT] = v; break;
    case 0x2215: s->regs[SA1_R_VCNT + 1] = v & 1; break;
    case 0x2225: s->regs[SA1_R_BMAP] = v; break;
    case 0x2227: s->regs[SA1_R_CBWE] = (v >> 7) & 1; break;
    case 0x222A: s->regs[SA1_R_CIWP] = v; break;
    case 0x2230:
        s->regs[SA1_R_DMA_ENABLE] = (v >> 7) & 1;
        s->regs[SA1_R_DMA_PRIORITY] = (v >> 6) & 1;
        s->regs[SA1_R_DMA_CHAR] = (v >> 5) & 1;
        s->regs[SA1_R_DMA_CHAR_TYPE1] = (v >> 4) & 1;
        s->regs[SA1_R_DMA_DEST] = (v >> 2) & 1;
        s->regs[SA1_R_DMA_SOURCE] = v & 3;
        // Switching DMA off rewinds the row counter, so the next conversion starts at row 0 of the
        // first slot.
        if (!(v & 0x80)) s->regs[SA1_R_CC2_ROW] = 0;
        break;
    case 0x2238: s->regs[SA1_R_DTC] = v; break;
    case 0x2239: s->regs[SA1_R_DTC + 1] = v; break;
    case 0x223F: s->regs[SA1_R_BBF_2BPP] = (v >> 7) & 1; break;
    case 0x2250:
        s->regs[SA1_R_MCNT] = v & 3;
        if (v & 2) { // entering cumulative sum clears the accumulator
            std::memset(&s->regs[SA1_R_MR], 0, 5);
            s->regs[SA1_R_OF] = 0;
        }
        break;
    case 0x2251: s->regs[SA1_R_MA] = v; break;
    case 0x2252: s->regs[SA1_R_MA + 1] = v; break;
    case 0x2253: s->regs[SA1_R_MB] = v; break;
    case 0x2254:
        // The high byte of MB is the trigger, so MA, the low byte of MB and the mode must be in
        // place before it.
        s->regs[SA1_R_MB + 1] = v;
        arith_run(s);
        break;
    case 0x2258: {
        s->regs[SA1_R_VB_AUTO] = (v >> 7) & 1;
        unsigned w = v & 15;
        // A width field of 0 means 16. The width is stored before the advance below, which happens
        // only with bit 7 clear and already uses the new value.
        s->regs[SA1_R_VB_WIDTH] = (uint8_t)(w ? w : 16);
        if (!(v & 0x80)) vb_advance(s, vb_width(s));
        break;
    }
    case 0x2259: s->regs[SA1_R_VDA] = v; break;
    case 0x225A: s->regs[SA1_R_VDA + 1] = v; break;
    case 0x225B:
        s->regs[SA1_R_VDA + 2] = v;
        s->regs[SA1_R_VDA + 3] = 0;
        // Only the top address byte rewinds the bit offset; writing 0x2259 or 0x225A alone keeps
        // it.
        s->regs[SA1_R_VB_BIT] = 0;
        break;
    default:
        if (addr >= 0x2231 && addr <= 0x2237) {
            sa1_write_dma_register(s, addr, v);
        } else if (addr >= 0x2240 && addr <= 0x224F) {
            s->regs[SA1_R_BRF + (addr - 0x2240)] = v;
            bool type2 = s->regs[SA1_R_DMA_ENABLE] && s->regs[SA1_R_DMA_CHAR] && !s->regs[SA1_R_DMA_CHAR_TYPE1];
            // The last byte of each half starts the conversion. It is stored first because it is
            // that row's eighth pixel, and the other seven must already be there.
            if (type2 && (addr == 0x2247 || addr == 0x224F)) char_conv2_row(s, addr == 0x224F ? 1 : 0);
        }
        break;
    }
}

// ---- The bus ------------------------------------------------------------------------

static inline uint32_t window_offset(const Sa1State* s, uint16_t addr)
{
    // The window is 8 KB wide, so block 2 starts at 0x4000. In the bitmap view this result counts
    // pixels, not bytes.
    return ((uint32_t)(s->regs[SA1_R_BMAP] & 0x7F) << 13) + (addr & 0x1FFF);
}

uint8_t sa1_bus_read(Sa1State* s, uint32_t address)
{
    if (!s) return 0;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t addr = (uint16_t)address;
    // Banks 0x00 to 0x3F and 0x80 to 0xBF share this layout. Addresses that match nothing read as
    // 0.
    if ((bank & 0x40) == 0) {
        if (addr < 0x0800) return s->iram[addr];
        if (addr >= 0x2200 && addr <= 0x23FF) return register_read(s, addr);
        if (addr >= 0x3000 && addr <= 0x37FF) return s->iram[addr & 0x7FF];
        if (addr >= 0x6000 && addr <= 0x7FFF) {
            if (s->regs[SA1_R_BMAP] & 0x80) return bitmap_get(s, window_offset(s, addr));
            // The linear view uses 5 bits of the block number, which reaches 256 KB; the bitmap
            // view above uses 7.
            return bwram_get(s, ((uint32_t)(s->regs[SA1_R_BMAP] & 0x1F) << 13) + (addr & 0x1FFF));
        }
        // This test must come before the ROM test, or the vectors would be read from the
        // cartridge. It covers banks 0x00 and 0x80, and addresses the switch does not list go on
        // to ROM.
        if (addr >= 0xFFE0 && (bank & 0x7F) == 0) {
            // The SA-1's own vectors come from the S-CPU's registers. Taking
            // the NMI acknowledges it (it is an edge, not a level).
            switch (addr) {
            case 0xFFFC: return s->regs[SA1_R_CRV];
            case 0xFFFD: return s->regs[SA1_R_CRV + 1];
            case 0xFFEA:
            case 0xFFFA: s->regs[SA1_R_PEND_NMI] = 0; return s->regs[SA1_R_CNV];
            case 0xFFEB:
            case 0xFFFB: return s->regs[SA1_R_CNV + 1];
            case 0xFFEE:
            case 0xFFFE: return s->regs[SA1_R_CIV];
            case 0xFFEF:
            case 0xFFFF: return s->regs[SA1_R_CIV + 1];
            default: break;
            }
        }
        if (addr >= 0x8000) return sa1_rom_read(s, bank, addr, 0);
        return 0;
    }
    if (bank <= 0x4F) return bwram_get(s, ((uint32_t)(bank & 0x0F) << 16) | addr);
    // The address is a pixel number: 0x610000 is pixel 0x10000, which is byte 0x4000 at 2 bits per
    // pixel and 0x8000 at 4.
    if (bank >= 0x60 && bank <= 0x6F) return bitmap_get(s, ((uint32_t)(bank & 0x0F) << 16) | addr);
    if (bank >= 0xC0) return sa1_rom_read(s, bank, addr, 0);
    return 0;
}

void sa1_bus_write(Sa1State* s, uint32_t address, uint8_t v)
{
    if (!s) return;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t addr = (uint16_t)address;
    if ((bank & 0x40) == 0) {
        if (addr < 0x0800 || (addr >= 0x3000 && addr <= 0x37FF)) {
            // CIWP has one enable bit for each 256-byte page. 0x3512 is page 5 and needs bit 5, as
            // does its mirror 0x0512.
            if ((s->regs[SA1_R_CIWP] >> ((addr >> 8) & 7)) & 1) s->iram[addr & 0x7FF] = v;
        } else if (addr >= 0x2200 && addr <= 0x23FF) {
            register_write(s, addr, v);
        } else if (addr >= 0x6000 && addr <= 0x7FFF) {
            if (s->regs[SA1_R_BMAP] & 0x80) bitmap_put(s, window_offset(s, addr), v);
            else bwram_put(s, ((uint32_t)(s->regs[SA1_R_BMAP] & 0x1F) << 13) + (addr & 0x1FFF), v);
        }
        // Writes to the ROM area of these banks end here without effect.
        return;
    }
    if (bank <= 0x4F) bwram_put(s, ((uint32_t)(bank & 0x0F) << 16) | addr, v);
    else if (bank >= 0x60 && bank <= 0x6F) bitmap_put(s, ((uint32_t)(bank & 0x0F) << 16) | addr, v);
}
