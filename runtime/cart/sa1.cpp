// SA-1: the S-CPU's view (register writes, I-RAM, BW-RAM, the ROM bank
// controller, character conversion type 1), the DMA unit, the H/V timer,
// the run loop on the SA-1's own 65816, reset and the save chunk.
//
// Every index derived from a guest value is reduced into its array: I-RAM
// by & $7FF, BW-RAM and ROM by the buffer size (remainder, which equals the
// mask for power-of-two sizes).
#include "runtime/cart/sa1.h"

#include <cstring>

#include "runtime/cart/chip_clock.h"
#include "runtime/coverage.h"
#include "runtime/cpu65816.h"
#include "runtime/state_stream.h"

// Both processors work on one static record. S-CPU accesses enter through sa1_cpu_read and
// sa1_cpu_write, which sort addresses into registers, I-RAM, BW-RAM and ROM; the SA-1's own
// accesses arrive through the bus callbacks while sa1_run steps its CPU. Register writes are
// stored decoded in regs, and requests become pending flags there, which sa1_run samples between
// instructions. A DMA finishes inside the register write that starts it and reports its time
// through extra_cycles. sa1_create comes first, then sa1_attach_memory; until then ROM and BW-RAM
// read as open bus.
static Sa1State s_sa1;
static Cpu65816 s_sa1_cpu;

// ---- Small helpers -----------------------------------------------------------

static inline uint16_t reg16(const Sa1State* s, unsigned off) { return (uint16_t)(s->regs[off] | s->regs[off + 1] << 8); }
static inline void set_reg16(Sa1State* s, unsigned off, uint16_t v)
{
    s->regs[off] = (uint8_t)v;
    s->regs[off + 1] = (uint8_t)(v >> 8);
}
static inline uint32_t reg24(const Sa1State* s, unsigned off)
{
    return (uint32_t)(s->regs[off] | s->regs[off + 1] << 8 | s->regs[off + 2] << 16);
}
// Clears the fourth byte too, because regs_valid refuses a saved source or destination address
// whose top byte is not zero.
static inline void set_reg24(Sa1State* s, unsigned off, uint32_t v)
{
    s->regs[off] = (uint8_t)v;
    s->regs[off + 1] = (uint8_t)(v >> 8);
    s->regs[off + 2] = (uint8_t)(v >> 16);
    s->regs[off + 3] = 0;
}

// Must hold before bwram_index is called: with a size of zero the remainder would divide by zero.
static inline bool has_bwram(const Sa1State* s) { return s->bwram && s->bwram_size; }
static inline uint32_t bwram_index(const Sa1State* s, uint32_t offset) { return offset % s->bwram_size; }

// BW-RAM writes from either side: allowed when a write enable is set or
// the offset lies above the protected area.
static inline bool bwram_writable(const Sa1State* s, uint32_t offset)
{
    // The protected area starts at offset 0 and is 256 bytes << BWPA. With BWPA = 2 it is 1024
    // bytes, so $3FF is refused and $400 is written. From 10 up the limit is at least $40000,
    // which no masked offset reaches, so all of BW-RAM is protected until an enable is set.
    return s->regs[SA1_R_SBWE] || s->regs[SA1_R_CBWE] || (offset & 0x3FFFF) >= (256u << (s->regs[SA1_R_BWPA] & 15));
}

// A refused write is dropped silently. Protection is judged on the offset as given, before it is
// reduced to the buffer size.
static void bwram_write(Sa1State* s, uint32_t offset, uint8_t v)
{
    if (!has_bwram(s) || !bwram_writable(s, offset)) return;
    s->bwram[bwram_index(s, offset)] = v;
}

static uint8_t bwram_read_plain(const Sa1State* s, uint32_t offset, uint8_t open_bus)
{
    return has_bwram(s) ? s->bwram[bwram_index(s, offset)] : open_bus;
}

// The window at $6000-$7FFF shows one 8 KiB block of BW-RAM. With BMAPS = 5, address $6123 gives
// $A000 + $123 = $A123. The result may exceed the buffer, so callers reduce it with bwram_index.
static inline uint32_t scpu_window_offset(const Sa1State* s, uint16_t addr)
{
    return ((uint32_t)(s->regs[SA1_R_BMAPS] & 0x1F) << 13) + (addr & 0x1FFF);
}

static uint8_t cpu_bus_read8(void* ctx, uint32_t addr) { return sa1_bus_read((Sa1State*)ctx, addr); }
static void cpu_bus_write8(void* ctx, uint32_t addr, uint8_t v) { sa1_bus_write((Sa1State*)ctx, addr, v); }

// ---- Life cycle ----------------------------------------------------------------

Sa1State* sa1_create()
{
    // Calling this again wipes the record in use, since the storage is static. The memory pointers
    // and the hook start out null.
    s_sa1 = Sa1State{};
    s_sa1_cpu = Cpu65816{};
    s_sa1_cpu.context = &s_sa1;
    s_sa1_cpu.read8 = cpu_bus_read8;
    s_sa1_cpu.write8 = cpu_bus_write8;
    s_sa1.cpu = &s_sa1_cpu;
    // Comes after the callbacks are installed: sa1_reset leaves a CPU without read8 untouched.
    sa1_reset(&s_sa1);
    return &s_sa1;
}

void sa1_destroy(Sa1State* s)
{
    if (!s) return;
    // Saved first, because clearing the record also clears its pointer to the CPU.
    Cpu65816* cpu = s->cpu;
    *s = Sa1State{};
    if (cpu) *cpu = Cpu65816{};
}

// The buffers are borrowed: only the pointers are kept, and sa1_destroy drops them without
// freeing, so they must outlive the record or be replaced. A null pointer forces its size to 0,
// whatever the caller passed.
void sa1_attach_memory(Sa1State* s, const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size)
{
    if (!s) return;
    s->rom = rom;
    s->rom_size = rom ? rom_size : 0;
    s->bwram = bwram;
    s->bwram_size = bwram ? bwram_size : 0;
}

// Clears registers, I-RAM, clock and timer, but keeps the attached ROM and BW-RAM, the contents of
// BW-RAM and the native-routine hook.
void sa1_reset(Sa1State* s)
{
    if (!s) return;
    std::memset(s->regs, 0, sizeof s->regs);
    std::memset(s->iram, 0, sizeof s->iram);
    // The SA-1 starts held: sa1_run only lets time pass until a write to $2200 clears this bit.
    s->regs[SA1_R_CPU_RESET] = 1;
    // Slots 0-3 start on ROM banks 0-3, so the first 4 MiB appear in order.
    for (int i = 0; i < 4; i++) s->regs[SA1_R_SLOT_BANK + i] = (uint8_t)i;
    s->regs[SA1_R_BWPA] = 15;
    // Zero is not a valid step here; regs_valid accepts only 1-16.
    s->regs[SA1_R_VB_WIDTH] = 16;
    if (s->cpu && s->cpu->read8) {
        interp_cpu_reset(s->cpu);
        interp_cpu_set_brk_report(s->cpu, false);
    }
    s->clock = s->instructions = 0;
    s->timer_h = 0;
    s->timer_v = 0;
    s->spare_byte = 0;
    s->char_conv_active = 0;
    s->extra_cycles = 0;
    s->cpu_address = 0;
    s->last_data = 0xFF;
    s->irq_kind = 0;
}

// ---- ROM through the bank controller ---------------------------------------------

// ROM offset behind an address, -1 for no ROM byte (unmapped or no ROM).
static int64_t rom_offset(const Sa1State* s, uint8_t bank, uint16_t addr)
{
    if (!s->rom || s->rom_size == 0) return -1;
    uint32_t off;
    if ((bank & 0x40) == 0) {
        if (addr < 0x8000) return -1;
        // Banks $00-$3F and $80-$BF hold 32 KiB each, so the bank number is joined to the low 15
        // address bits. $21:8123 becomes $42 << 14 | $123 = $108123, and bits 20-21 select slot 1.
        uint32_t l = ((uint32_t)((bank & 0x80) | ((bank & 0x7F) << 1)) << 14) | (addr & 0x7FFF);
        unsigned slot = (l >> 20) & 3;
        // With the slot's map flag clear, the fixed layout is used and the bank number ignored.
        // With it set, the number replaces the upper bits: slot 1 on bank 5 turns $108123 into
        // $508123.
        off = s->regs[SA1_R_SLOT_MAP + slot] ? (((uint32_t)(s->regs[SA1_R_SLOT_BANK + slot] & 7) << 20) | (l & 0xFFFFF)) : l;
    } else if (bank >= 0xC0) {
        uint32_t h = ((uint32_t)bank << 16) | addr;
        unsigned slot = (h >> 20) & 3;
        // Banks $C0-$FF follow the slot's bank number whatever the map flag says. $D2:3456 lies in
        // slot 1; on bank 5 it reads offset $523456.
        off = ((uint32_t)(s->regs[SA1_R_SLOT_BANK + slot] & 7) << 20) | (h & 0xFFFFF);
    } else {
        return -1;
    }
    // A smaller image repeats: offset $508123 in a 1 MiB ROM reads $8123.
    return off % s->rom_size;
}

// S-CPU vector replacement: SNV / SIV instead of the ROM's NMI / IRQ vector.
static bool scpu_vector(const Sa1State* s, uint8_t bank, uint16_t addr, uint8_t* out)
{
    // The vectors are seen only in banks $00 and $80.
    if ((bank & 0x7F) != 0) return false;
    // The low address bit picks the byte: $FFEA takes the low byte of SNV and $FFEB the high one.
    if ((addr == 0xFFEA || addr == 0xFFEB) && s->regs[SA1_R_SNV_SEL]) {
        *out = s->regs[SA1_R_SNV + (addr & 1)];
        return true;
    }
    if ((addr == 0xFFEE || addr == 0xFFEF) && s->regs[SA1_R_SIV_SEL]) {
        *out = s->regs[SA1_R_SIV + (addr & 1)];
        return true;
    }
    return false;
}

uint8_t sa1_rom_read(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t open_bus)
{
    if (!s) return open_bus;
    uint8_t v;
    if (scpu_vector(s, bank, addr, &v)) return v;
    int64_t off = rom_offset(s, bank, addr);
    return off >= 0 ? s->rom[off] : open_bus;
}

// Null also stands for a replaced vector byte, which lives in the registers and not in the ROM.
// The pointer reflects the slot registers at the time of the call, so a later write to $2220-$2223
// can make it stale.
const uint8_t* sa1_rom_byte_pointer(Sa1State* s, uint8_t bank, uint16_t addr)
{
    if (!s) return nullptr;
    uint8_t v;
    if (scpu_vector(s, bank, addr, &v)) return nullptr;
    int64_t off = rom_offset(s, bank, addr);
    return off >= 0 ? s->rom + off : nullptr;
}

// ---- S-CPU side -----------------------------------------------------------------

uint8_t sa1_char_conv_read(Sa1State* s, uint32_t offset)
{
    unsigned d = s->regs[SA1_R_CDMA_DEPTH];
    if (d > 2) d = 2;
    unsigned n = s->regs[SA1_R_CDMA_SIZE];
    if (n > 5) n = 5;
    // Depth codes 0, 1 and 2 mean 8, 4 and 2 bits per pixel. A character is then 64, 32 or 16
    // bytes, and one row of its eight pixels takes 8, 4 or 2 bytes, which is also its number of
    // bitplanes.
    uint32_t char_size = 1u << (6 - d);
    uint32_t row_bytes = 2u << (2 - d);
    // Bytes in one bitmap line, which is 1 << n characters wide: at 4 bits per pixel and n = 2, 32
    // >> 1 = 16.
    uint32_t line_bytes = (8u << n) >> d;
    uint32_t src = reg24(s, SA1_R_SDA);
    uint32_t dst = reg24(s, SA1_R_DDA);
    uint32_t k = offset & (char_size - 1);
    // The whole character is converted when its first byte is read; the other bytes come from the
    // I-RAM copy. A reader that skips the first byte gets whatever I-RAM already holds.
    if (k == 0) {
        uint32_t e = has_bwram(s) ? (offset - src) % s->bwram_size : 0;
        uint32_t c = e >> (6 - d);
        // Turns the character number into a place in the bitmap: column, then rows of eight lines
        // each. At 4 bits per pixel and n = 2, a distance of 192 bytes is character 6, so column 2
        // of row 1, starting at src + 2 * 4 + 16 * 8 = src + 136.
        uint32_t start = src + (c & ((1u << n) - 1)) * row_bytes + (c >> n) * line_bytes * 8;
        for (uint32_t i = 0; i < 8; i++) {
            uint64_t value = 0;
            for (uint32_t b = 0; b < row_bytes; b++)
                value |= (uint64_t)bwram_read_plain(s, start + b, s->last_data) << (8 * b);
            uint8_t planes[8] = {};
            for (uint32_t j = 0; j < 8; j++)
                for (uint32_t p = 0; p < row_bytes; p++) {
                    // The lowest bits hold the leftmost pixel, which goes to bit 7 of each plane.
                    // At 4 bits per pixel a first byte of $21 is pixels 1 and 2: bit 7 of plane 0
                    // and bit 6 of plane 1.
                    planes[p] |= (uint8_t)((value & 1) << (7 - j));
                    value >>= 1;
                }
            for (uint32_t p = 0; p < row_bytes; p++)
                s->iram[(dst + 2 * i + (p & 1) + 16 * ((p >> 1) & 3)) & 0x7FF] = planes[p];
            start += line_bytes;
        }
    }
    return s->iram[(dst + k) & 0x7FF];
}

// While a conversion is active, S-CPU reads of BW-RAM return converted characters. The DMA unit
// calls bwram_read_plain instead and still gets the raw bytes.
static uint8_t scpu_bwram_read(Sa1State* s, uint32_t offset, uint8_t open_bus)
{
    if (s->char_conv_active) return sa1_char_conv_read(s, offset);
    return bwram_read_plain(s, offset, open_bus);
}

uint8_t sa1_cpu_read(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t open_bus)
{
    if (!s) return open_bus;
    // Set before decoding so that a conversion without BW-RAM falls back to this access's open-bus
    // value; the byte finally read replaces it at the end.
    s->last_data = open_bus;
    uint8_t v;
    if ((bank & 0x7F) < 0x40) {
        if (addr >= 0x2200 && addr <= 0x23FF) {
            // $2300 is the one register the S-CPU can read here. An SA-1 interrupt with message 5
            // and no other flag reads $85. Reading does not acknowledge anything; $2202 does.
            if (addr == 0x2300)
                v = (uint8_t)((s->regs[SA1_R_SFR_IRQ] ? 0x80 : 0) | (s->regs[SA1_R_SIV_SEL] ? 0x40 : 0) |
                              (s->regs[SA1_R_SFR_CHDMA] ? 0x20 : 0) | (s->regs[SA1_R_SNV_SEL] ? 0x10 : 0) |
                              (s->regs[SA1_R_MSG_TO_CPU] & 0x0F));
            else
                v = open_bus;
        } else if (addr >= 0x3000 && addr <= 0x37FF) {
            v = s->iram[addr & 0x7FF];
        } else if (addr >= 0x6000 && addr <= 0x7FFF) {
            v = scpu_bwram_read(s, scpu_window_offset(s, addr), open_bus);
        } else {
            // Also takes the addresses below $8000 that nothing above claims; rom_offset finds no
            // ROM there, so they give open bus.
            v = sa1_rom_read(s, bank, addr, open_bus);
        }
    } else if (bank >= 0x40 && bank <= 0x4F) {
        v = scpu_bwram_read(s, ((uint32_t)(bank & 0x0F) << 16) | addr, open_bus);
    } else {
        v = sa1_rom_read(s, bank, addr, open_bus);
    }
    s->last_data = v;
    return v;
}

void sa1_cpu_write(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t value)
{
    if (!s) return;
    // The value counts as last on the bus even if the write is dropped below.
    s->last_data = value;
    if ((bank & 0x7F) < 0x40) {
        if (addr >= 0x2200 && addr <= 0x23FF) {
            sa1_write_register(s, addr, value);
        } else if (addr >= 0x3000 && addr <= 0x37FF) {
            // Each SIWP bit opens one 256-byte page: $3456 needs bit 4. Reset clears them all, so
            // I-RAM is closed to the S-CPU until $2229 is written.
            if ((s->regs[SA1_R_SIWP] >> ((addr >> 8) & 7)) & 1) s->iram[addr & 0x7FF] = value;
        } else if (addr >= 0x6000 && addr <= 0x7FFF) {
            bwram_write(s, scpu_window_offset(s, addr), value);
        }
    } else if (bank >= 0x40 && bank <= 0x4F) {
        bwram_write(s, ((uint32_t)(bank & 0x0F) << 16) | addr, value);
    }
}

// Points at I-RAM, BW-RAM or ROM, whichever the address selects. Reading through it bypasses
// character conversion and last_data, and writing would bypass the write protection. Only the
// addressed byte is covered, as the next address may map elsewhere. Registers and unmapped
// addresses give null.
uint8_t* sa1_rom_pointer(Sa1State* s, uint8_t bank, uint16_t addr)
{
    if (!s) return nullptr;
    if ((bank & 0x7F) < 0x40) {
        if (addr >= 0x3000 && addr <= 0x37FF) return &s->iram[addr & 0x7FF];
        if (addr >= 0x6000 && addr <= 0x7FFF)
            return has_bwram(s) ? &s->bwram[bwram_index(s, scpu_window_offset(s, addr))] : nullptr;
    } else if (bank >= 0x40 && bank <= 0x4F) {
        return has_bwram(s) ? &s->bwram[bwram_index(s, ((uint32_t)(bank - 0x40) << 16) | addr)] : nullptr;
    }
    // The ROM is never written through this pointer; callers only read.
    return const_cast<uint8_t*>(sa1_rom_byte_pointer(s, bank, addr));
}

// A level, not an event: it stays true until $2202 clears the flag or $2201 disables the source.
bool sa1_irq_to_cpu_pending(const Sa1State* s)
{
    if (!s) return false;
    return (s->regs[SA1_R_SIE_IRQ] && s->regs[SA1_R_SFR_IRQ]) || (s->regs[SA1_R_SIE_CHDMA] && s->regs[SA1_R_SFR_CHDMA]);
}

void sa1_set_cpu_address(Sa1State* s, uint32_t address)
{
    // Cut to 24 bits because a saved chunk with a larger value is refused on load.
    if (s) s->cpu_address = address & 0xFFFFFF;
}

static void leave_reset(Sa1State* s)
{
    Cpu65816* c = s->cpu;
    if (c && c->read8) {
        interp_cpu_reset(c);
        // Has to follow interp_cpu_reset, so that the start address is the one the S-CPU put in
        // CRV. The S-CPU must therefore write $2203 and $2204 before releasing the SA-1.
        c->pc = reg16(s, SA1_R_CRV);
        c->pb = 0;
        c->db = 0;
        c->waiting = 0;
        c->stopped = 0;
    }
    s->regs[SA1_R_BMAP] = 0;
}

void sa1_write_register(Sa1State* s, uint16_t addr, uint8_t v)
{
    if (!s) return;
    switch (addr) {
    case 0x2200:
        // Tested before the stored bit is overwritten, because only the change from held to
        // released restarts the CPU. Writing $20 and then $00 starts it; another $00 lets it run
        // on.
        if (s->regs[SA1_R_CPU_RESET] && !(v & 0x20)) leave_reset(s);
        s->regs[SA1_R_CPU_RESET] = (v >> 5) & 1;
        s->regs[SA1_R_MSG_TO_SA1] = v & 0x0F;
        s->regs[SA1_R_CPU_NMI_REQ] = (v >> 4) & 1;
        s->regs[SA1_R_CPU_WAIT] = (v >> 6) & 1;
        s->regs[SA1_R_CPU_IRQ_REQ] = (v >> 7) & 1;
        // Requests are latched: a later write with the bit clear leaves an earlier request
        // pending.
        if (v & 0x80) s->regs[SA1_R_PEND_IRQ] = 1;
        if (v & 0x10) s->regs[SA1_R_PEND_NMI] = 1;
        break;
    case 0x2201:
        s->regs[SA1_R_SIE_CHDMA] = (v >> 5) & 1;
        s->regs[SA1_R_SIE_IRQ] = (v >> 7) & 1;
        break;
    case 0x2202:
        // Writing a one acknowledges; zero bits leave their flags alone.
        if (v & 0x20) s->regs[SA1_R_SFR_CHDMA] = 0;
        if (v & 0x80) s->regs[SA1_R_SFR_IRQ] = 0;
        break;
    case 0x2203: s->regs[SA1_R_CRV] = v; break;
    case 0x2204: s->regs[SA1_R_CRV + 1] = v; break;
    case 0x2205: s->regs[SA1_R_CNV] = v; break;
    case 0x2206: s->regs[SA1_R_CNV + 1] = v; break;
    case 0x2207: s->regs[SA1_R_CIV] = v; break;
    case 0x2208: s->regs[SA1_R_CIV + 1] = v; break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        // $85 sets the map flag and bank 5.
        s->regs[SA1_R_SLOT_MAP + (addr - 0x2220)] = (v >> 7) & 1;
        s->regs[SA1_R_SLOT_BANK + (addr - 0x2220)] = v & 7;
        break;
    case 0x2224: s->regs[SA1_R_BMAPS] = v & 0x1F; break;
    case 0x2226: s->regs[SA1_R_SBWE] = (v >> 7) & 1; break;
    case 0x2228: s->regs[SA1_R_BWPA] = v & 0x0F; break;
    case 0x2229: s->regs[SA1_R_SIWP] = v; break;
    default:
        if (addr >= 0x2231 && addr <= 0x2237) sa1_write_dma_register(s, addr, v);
        break;
    }
}

void sa1_write_dma_register(Sa1State* s, uint16_t addr, uint8_t v)
{
    if (!s) return;
    switch (addr) {
    case 0x2231: {
        uint8_t depth = v & 3;
        uint8_t size = (v >> 2) & 7;
        // Clamped to the range regs_valid accepts, so a state saved after any write here can be
        // loaded again.
        s->regs[SA1_R_CDMA_DEPTH] = depth > 2 ? 2 : depth;
        s->regs[SA1_R_CDMA_SIZE] = size > 5 ? 5 : size;
        s->regs[SA1_R_CDMA_END] = (v >> 7) & 1;
        // Ends the conversion, so S-CPU reads of BW-RAM return raw bytes again.
        if (v & 0x80) s->char_conv_active = 0;
        break;
    }
    case 0x2232: s->regs[SA1_R_SDA] = v; break;
    case 0x2233: s->regs[SA1_R_SDA + 1] = v; break;
    case 0x2234: s->regs[SA1_R_SDA + 2] = v; break;
    case 0x2235: s->regs[SA1_R_DDA] = v; break;
    case 0x2236:
        s->regs[SA1_R_DDA + 1] = v;
        // The middle address byte starts a transfer to I-RAM, whose 11-bit address is complete by
        // then. Source, count and mode must already be set.
        if (!s->regs[SA1_R_DMA_ENABLE]) break;
        if (s->regs[SA1_R_DMA_CHAR]) {
            if (s->regs[SA1_R_DMA_CHAR_TYPE1]) {
                // Type 1 moves nothing yet. It raises the flag that tells the S-CPU to begin
                // reading, and each character is converted when its first byte is read.
                s->char_conv_active = 1;
                s->regs[SA1_R_SFR_CHDMA] = 1;
            }
        } else if (s->regs[SA1_R_DMA_DEST] == 0) {
            sa1_dma_run(s);
        }
        break;
    case 0x2237:
        s->regs[SA1_R_DDA + 2] = v;
        // A BW-RAM destination needs all three address bytes, so this write starts the transfer
        // and $2236 only stores.
        if (s->regs[SA1_R_DMA_ENABLE] && !s->regs[SA1_R_DMA_CHAR] && s->regs[SA1_R_DMA_DEST] == 1) sa1_dma_run(s);
        break;
    default: break;
    }
}

void sa1_dma_run(Sa1State* s)
{
    if (!s) return;
    uint32_t count = reg16(s, SA1_R_DTC);
    // A count of zero means 65536 bytes. The count is left at zero after a transfer, so starting
    // another without setting it moves 65536.
    if (count == 0) count = 65536;
    uint8_t source = s->regs[SA1_R_DMA_SOURCE] & 3;
    bool to_bwram = s->regs[SA1_R_DMA_DEST] != 0;
    // Cost per byte in SA-1 cycles, which sa1_run doubles into master clocks: 256 bytes from
    // BW-RAM to I-RAM cost 512 cycles, or 1024 clocks.
    uint32_t cost = (source == 0 && !to_bwram) ? 1 : 2;
    uint32_t src = reg24(s, SA1_R_SDA);
    uint32_t dst = reg24(s, SA1_R_DDA);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t a = src;
        src = (src + 1) & 0xFFFFFF;
        uint8_t v;
        switch (source) {
        case 0: v = sa1_rom_read(s, (uint8_t)(a >> 16), (uint16_t)a, s->last_data); break;
        case 1: v = bwram_read_plain(s, a, s->last_data); break;
        case 2: v = s->iram[a & 0x7FF]; break;
        default: v = s->last_data; break;
        }
        // BW-RAM protection applies here as well; a refused byte still advances the addresses and
        // costs its time.
        if (to_bwram) bwram_write(s, dst, v);
        else s->iram[dst & 0x7FF] = v;
        s->extra_cycles += cost;
        dst = (dst + 1) & 0xFFFFFF;
    }
    // The addresses end one past the last byte, so a following transfer can carry on from there.
    set_reg24(s, SA1_R_SDA, src);
    set_reg24(s, SA1_R_DDA, dst);
    set_reg16(s, SA1_R_DTC, 0);
    // Raised whether or not the interrupt is enabled; sa1_run checks the enable.
    s->regs[SA1_R_PEND_DMA] = 1;
}

// ---- H/V timer --------------------------------------------------------------------

static inline bool timer_match(const Sa1State* s)
{
    bool h = s->regs[SA1_R_TMC_H], v = s->regs[SA1_R_TMC_V];
    // HCNT counts in units of four master clocks: 100 matches at clock 400. In the 1364-clock
    // line, values from 341 up never match.
    uint32_t hm = (uint32_t)(reg16(s, SA1_R_HCNT) & 0x1FF) * 4;
    uint16_t vm = reg16(s, SA1_R_VCNT) & 0x1FF;
    if (h && v) return s->timer_h == hm && s->timer_v == vm;
    if (h) return s->timer_h == hm;
    // With only V enabled the match is tied to the start of the line; otherwise it would hold for
    // all of that line's clocks.
    if (v) return s->timer_h == 0 && s->timer_v == vm;
    return false;
}

// Moves the counters by n master clocks in one step, looking for no match.
static void timer_skip(Sa1State* s, uint64_t n)
{
    bool linear = s->regs[SA1_R_TMC_LINEAR];
    uint64_t line = linear ? 2048 : 1364;
    uint64_t frame = linear ? 512 : 262;
    uint64_t h = (uint64_t)s->timer_h + n % (line * frame);
    uint64_t lines = h / line;
    s->timer_h = (uint32_t)(h % line);
    s->timer_v = (uint16_t)((s->timer_v + lines) % frame);
}

void sa1_timer_advance(Sa1State* s, uint32_t n)
{
    if (!s) return;
    bool linear = s->regs[SA1_R_TMC_LINEAR];
    uint32_t line = linear ? 2048 : 1364;
    uint32_t frame = linear ? 512 : 262;
    if (!s->regs[SA1_R_TMC_H] && !s->regs[SA1_R_TMC_V]) {
        // No match to look for.
        timer_skip(s, n);
        return;
    }
    // Steps clock by clock because a match is an exact position that a larger step could jump
    // over.
    for (uint32_t i = 0; i < n; i++) {
        // At or above the limit, not just equal: switching from 2048-clock to 1364-clock lines can
        // leave the counter already past the new end.
        if (++s->timer_h >= line) {
            s->timer_h = 0;
            s->timer_v = (uint16_t)(s->timer_v + 1);
            if (s->timer_v >= frame) s->timer_v = 0;
        }
        if (timer_match(s)) s->regs[SA1_R_PEND_TIMER] = 1;
    }
}

// ---- Run loop -----------------------------------------------------------------------

// Whether the next runOpcode executes the instruction at PB:PC (rather than
// staying stopped, idling in WAI or entering an interrupt).
static bool next_step_executes(const Cpu65816* c)
{
    if (c->stopped || c->nmi_pending) return false;
    if (c->irq_line && !c->flag_i) return false;
    // A masked IRQ still ends WAI: the CPU goes on with the next instruction without entering the
    // handler.
    if (c->waiting) return c->irq_line && c->flag_i;
    return true;
}

static void call_hook(Sa1State* s)
{
    Cpu65816* c = s->cpu;
    uint32_t pc = ((uint32_t)c->pb << 16) | c->pc;
    // Never looks past the four address slots, whatever count was set.
    uint64_t count = s->hook_count > 4 ? 4 : s->hook_count;
    for (uint64_t i = 0; i < count; i++) {
        if (s->hook_addresses[i] != pc) continue;
        Sa1HookInfo info = {pc, s->clock, s->iram, s->bwram, sizeof s->iram, has_bwram(s) ? s->bwram_size : 0, c->x};
        // The result is ignored and the instruction still runs afterwards. The hook can change
        // memory through the pointers, but x is only a copy. A duplicate address calls it once, as
        // the search ends here.
        s->hook_fn(s->hook_ctx, &info);
        return;
    }
}

void sa1_run(Sa1State* s, uint64_t target)
{
    if (!s) return;
    Cpu65816* c = s->cpu;
    // A gap longer than one catch-up can hand is a jump of the clock: the
    // SA-1 is moved over the excess (its timer with it) rather than running
    // it, so no call runs more than a second of instructions.
    if (target > s->clock && target - s->clock > CHIP_CLOCK_CATCH_UP_MAX) {
        uint64_t skipped = target - s->clock - CHIP_CLOCK_CATCH_UP_MAX;
        s->clock += skipped;
        timer_skip(s, skipped);
    }
    // The last instruction may carry the clock past target; the next call then has that much less
    // to run.
    while (s->clock < target) {
        if (s->regs[SA1_R_CPU_RESET] || s->regs[SA1_R_CPU_WAIT] || !c || !c->read8) {
            // Held: time passes in steps of 2 master clocks.
            uint64_t steps = (target - s->clock + 1) / 2;
            uint64_t n = steps * 2;
            s->clock += n;
            while (n > 0) {
                // sa1_timer_advance takes a 32-bit count, so a longer gap is handed over in
                // pieces.
                uint32_t piece = n > 0x40000000u ? 0x40000000u : (uint32_t)n;
                sa1_timer_advance(s, piece);
                n -= piece;
            }
            return;
        }
        // Names the interrupt being entered for the duration of runOpcode, where the bus callbacks
        // can see it; cleared again afterwards.
        s->irq_kind = 0;
        if (s->regs[SA1_R_CIE_NMI] && s->regs[SA1_R_PEND_NMI]) {
            s->irq_kind = 1;
            c->nmi_pending = 1;
        } else {
            // A source needs both its enable and its pending flag, so a request latched while
            // disabled takes effect once it is enabled.
            bool irq = (s->regs[SA1_R_CIE_TIMER] && s->regs[SA1_R_PEND_TIMER]) ||
                       (s->regs[SA1_R_CIE_DMA] && s->regs[SA1_R_PEND_DMA]) ||
                       (s->regs[SA1_R_CIE_IRQ] && s->regs[SA1_R_PEND_IRQ]);
            // The line is a level: it drops once the SA-1 program has
            // acknowledged every source, so RTI does not re-enter.
            c->irq_line = irq ? 1 : 0;
            if (irq) s->irq_kind = 2;
        }
        s->extra_cycles = 0;
        // Skipped when the step only idles or enters an interrupt, since the same address would
        // come round again and the hook would run twice for one instruction.
        if (s->hook_fn && s->hook_count && next_step_executes(c)) call_hook(s);
        // Taken before runOpcode, which moves the program counter and may change the register
        // widths.
        uint32_t pc = ((uint32_t)c->pb << 16) | c->pc;
        uint8_t mx = (uint8_t)((c->flag_m << 1) | c->flag_x);
        uint8_t e = c->flag_e;
        int cycles = runOpcode(c);
        // At least one cycle, so the clock moves forward and the loop ends.
        if (cycles < 1) cycles = 1;
        if (tier2_capture_enabled()) tier2_record_cost(true, pc, mx, e, (uint64_t)cycles);
        // One SA-1 cycle is two master clocks. A 4-cycle instruction that starts a 256-byte DMA
        // from ROM to I-RAM takes 2 * (4 + 256) = 520.
        uint64_t step = 2ull * ((uint64_t)cycles + s->extra_cycles);
        s->clock += step;
        sa1_timer_advance(s, (uint32_t)step);
        s->instructions++;
        s->irq_kind = 0;
    }
}

// ---- Save chunk -----------------------------------------------------------------------

// Register-block values the runtime relies on being in range.
static bool regs_valid(const uint8_t* r)
{
    // Register writes store these as 0 or 1, and code compares against those values: a DMA_DEST of
    // 2 would match neither transfer trigger.
    static const uint8_t flags[] = {
        SA1_R_CPU_IRQ_REQ, SA1_R_CPU_WAIT,   SA1_R_CPU_RESET,  SA1_R_CPU_NMI_REQ, SA1_R_SIE_IRQ,    SA1_R_SIE_CHDMA,
        SA1_R_SIV_SEL,     SA1_R_SNV_SEL,    SA1_R_CIE_IRQ,    SA1_R_CIE_TIMER,   SA1_R_CIE_DMA,    SA1_R_CIE_NMI,
        SA1_R_TMC_LINEAR,  SA1_R_TMC_V,      SA1_R_TMC_H,      SA1_R_SBWE,        SA1_R_CBWE,       SA1_R_DMA_ENABLE,
        SA1_R_DMA_CHAR,    SA1_R_DMA_CHAR_TYPE1, SA1_R_DMA_DEST, SA1_R_CDMA_END,  SA1_R_SFR_IRQ,    SA1_R_SFR_CHDMA,
        SA1_R_PEND_IRQ,    SA1_R_PEND_TIMER, SA1_R_PEND_DMA,   SA1_R_PEND_NMI,    SA1_R_SLOT_MAP,   SA1_R_SLOT_MAP + 1,
        SA1_R_SLOT_MAP + 2, SA1_R_SLOT_MAP + 3,
    };
    for (uint8_t f : flags)
        if (r[f] > 1) return false;
    for (int i = 0; i < 4; i++)
        if (r[SA1_R_SLOT_BANK + i] > 7) return false;
    if (r[SA1_R_MSG_TO_SA1] > 15 || r[SA1_R_MSG_TO_CPU] > 15) return false;
    if (r[SA1_R_BMAPS] > 31 || r[SA1_R_BWPA] > 15) return false;
    if (r[SA1_R_CDMA_SIZE] > 5 || r[SA1_R_CDMA_DEPTH] > 2 || r[SA1_R_DMA_SOURCE] > 3) return false;
    if (r[SA1_R_SDA + 3] || r[SA1_R_DDA + 3]) return false; // 24-bit addresses
    if (r[SA1_R_VB_BIT] > 7 || r[SA1_R_VB_WIDTH] < 1 || r[SA1_R_VB_WIDTH] > 16 || r[SA1_R_VDA + 3]) return false;
    return true;
}

// One routine saves and loads. ROM, BW-RAM contents and the hook are not in the chunk, so they
// stay as attached.
void sa1_serialize(Sa1State* s, StateStream* st, uint64_t master_clock)
{
    if (!s || !st) return;
    // Everything passes through a scratch copy; a load is checked before it
    // replaces the live record, so a refused chunk changes nothing.
    Cpu65816 cpu = s->cpu ? *s->cpu : Cpu65816{};
    uint8_t regs[128];
    uint8_t iram[2048];
    std::memcpy(regs, s->regs, sizeof regs);
    std::memcpy(iram, s->iram, sizeof iram);
    uint64_t clock = chip_clock_to_saved(s->clock, master_clock), instructions = s->instructions;
    uint32_t timer_h = s->timer_h;
    uint16_t timer_v = s->timer_v;
    uint8_t spare = s->spare_byte, ccv = s->char_conv_active, last = s->last_data, irq_kind = s->irq_kind;
    uint32_t extra = s->extra_cycles, cpu_address = s->cpu_address;

    // The order and width of these calls are the chunk's format, shared by both directions;
    // changing either makes existing chunks unreadable.
    interp_cpu_serialize(&cpu, st);
    state_bytes(st, regs, sizeof regs);
    state_bytes(st, iram, sizeof iram);
    state_u64(st, clock);
    state_u64(st, instructions);
    state_u32(st, timer_h);
    state_u16(st, timer_v);
    state_u8(st, spare);
    state_u8(st, ccv);
    state_u8(st, last);
    state_u8(st, irq_kind);
    state_u32(st, extra);
    state_u32(st, cpu_address);
    // A save ends here, and so does a load whose stream has already failed.
    if (!state_stream_loading(st) || st->error) return;

    // The timer limits are those of the larger, linear layout, so positions from either mode pass.
    bool ok = regs_valid(regs) && timer_h < 2048 && timer_v < 512 && ccv <= 1 && irq_kind <= 2 &&
              cpu_address <= 0xFFFFFF;
    // In emulation mode the stack lives in page 1.
    ok = ok && (!cpu.flag_e || (cpu.s >> 8) == 0x01);
    if (!ok) {
        st->error = 1;
        return;
    }
    if (s->cpu) {
        // Keep the live callbacks and options; only the registers come from the chunk.
        Cpu65816 keep = *s->cpu;
        *s->cpu = cpu;
        s->cpu->context = keep.context;
        s->cpu->read8 = keep.read8;
        s->cpu->write8 = keep.write8;
        s->cpu->read16 = keep.read16;
        s->cpu->write16 = keep.write16;
        s->cpu->options = keep.options;
        s->cpu->cycles = keep.cycles;
    }
    std::memcpy(s->regs, regs, sizeof regs);
    std::memcpy(s->iram, iram, sizeof iram);
    s->clock = chip_clock_from_saved(clock, master_clock);
    s->instructions = instructions;
    s->timer_h = timer_h;
    s->timer_v = timer_v;
    s->spare_byte = spare;
    s->char_conv_active = ccv;
    s->last_data = last;
    s->irq_kind = irq_kind;
    s->extra_cycles = extra;
    s->cpu_address = cpu_address;
}
