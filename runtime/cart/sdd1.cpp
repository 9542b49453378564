// S-DD1 bank controller, DMA hand-off, CPU-read stream and decompressor.
//
// The decompressor is the well-known S-DD1 scheme: an input manager reading
// Golomb-coded run lengths, eight bit generators (one per code length), 32
// adaptive contexts whose probability states walk a fixed evolution table,
// a context model over eight bit-plane histories and an output stage that
// interleaves bit planes into bytes.
#include "runtime/cart/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/state_stream.h"

// The single instance. sdd1_create hands out its address each time, so pointers from an earlier
// call refer to the same record.
static Sdd1State s_sdd1;

// ---- Debug switches ----------------------------------------------------------

static bool sdd1_debug()
{
    // Any value counts, even "0": the switch is whether the variable exists.
    static int cached = -1;
    // The environment is looked up once and the answer kept, because the decoder asks several
    // times for each bit. A later change of the variable is not noticed.
    if (cached < 0) cached = std::getenv("KORVANE_SDD1_DEBUG") ? 1 : 0;
    return cached == 1;
}

static bool mmc_map_trace()
{
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("KORVANE_MMC_MAP");
        // Unlike sdd1_debug, this switch looks at the value: an empty string or one starting with
        // '0' leaves it off.
        cached = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return cached == 1;
}

// Each counter is the number of lines one kind of message may still print. They run down over the
// life of the process, and neither sdd1_reset nor sdd1_create refills them. The per-bit traces in
// the decoder have no such limit.
static int s_write_lines = 30;
static int s_ch_write_lines = 30;
static int s_mmc_lines = 50;
static int s_decomp_lines = 10;
static int s_cpu_read_lines = 20;
static int s_cpu_decomp_lines = 10;

static void print_first16(const uint8_t* buf, uint32_t len)
{
    for (uint32_t i = 0; i < 16 && i < len; i++) std::fprintf(stderr, "%02X ", buf[i]);
    std::fprintf(stderr, "\n");
}

// ---- Buffers -----------------------------------------------------------------

static void channel_free(Sdd1Channel* c)
{
    // The channel owns its buffer. Only the buffer fields are cleared; armed, cursor and remaining
    // survive, which lets sdd1_dma_read call this in the middle of a transfer.
    delete[] c->buffer;
    c->buffer = nullptr;
    c->length = c->position = 0;
}

// Drops the decoded data but keeps dma_address and dma_count, so the stream can be enabled again
// without setting them anew.
static void stream_release(Sdd1Stream* st)
{
    delete[] st->buffer;
    st->buffer = nullptr;
    st->length = st->position = 0;
    st->open = 0;
}

// The enable byte is held twice, here and in reg[1]. Changes made by register writes, finished
// transfers and loaded states go through this function so that the two stay equal.
static void set_decomp_enable(Sdd1State* s, uint8_t v)
{
    s->decomp_enable = v;
    s->reg[1] = v;
}

static void free_all(Sdd1State* s)
{
    for (int i = 0; i < 8; i++) {
        // The buffer has to be freed before the record is overwritten, or its pointer would be
        // lost.
        channel_free(&s->channels[i]);
        s->channels[i] = Sdd1Channel{};
        stream_release(&s->streams[i]);
        s->streams[i] = Sdd1Stream{};
    }
}

Sdd1State* sdd1_create()
{
    // The previous machine may have been dropped without sdd1_destroy.
    free_all(&s_sdd1);
    // This also puts the ROM pointer and size back to their defaults, so the caller has to set
    // them after creation. sdd1_reset leaves them alone.
    s_sdd1 = Sdd1State{};
    sdd1_reset(&s_sdd1);
    return &s_sdd1;
}

void sdd1_destroy(Sdd1State* s)
{
    if (!s) return;
    // The record is static, so only its buffers are freed. A second call finds null pointers and
    // does no harm.
    free_all(s);
    *s = Sdd1State{};
}

// ---- Registers ---------------------------------------------------------------

uint8_t sdd1_read_register(Sdd1State* s, uint16_t addr)
{
    if (!s) return 0;
    // Only the low four bits select a register. 4 to 7 are the bank registers, and the numbers not
    // listed read as 0.
    switch (addr & 0x0F) {
    case 0: return s->dma_enable;
    case 1: return s->decomp_enable;
    case 4:
    case 5:
    case 6:
    case 7: return s->mmc_bank[(addr & 0x0F) - 4];
    default: return 0;
    }
}

void sdd1_write_register(Sdd1State* s, uint16_t addr, uint8_t value)
{
    if (!s) return;
    unsigned r = addr & 0x0F;
    if (r <= 1 && sdd1_debug() && s_write_lines > 0) {
        s_write_lines--;
        std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", (int)r, value, addr);
    }
    switch (r) {
    case 0:
        s->dma_enable = value;
        s->reg[0] = value;
        break;
    case 1:
        set_decomp_enable(s, value);
        for (int i = 0; i < 8; i++) {
            Sdd1Stream* st = &s->streams[i];
            // A stream opens when its bit is set in both enables: with dma_enable 0x03, writing
            // 0x02 opens stream 1 alone. dma_enable must therefore be written first, since writing
            // it opens nothing. A stream whose bits both stay set keeps its buffer and position.
            if ((s->dma_enable >> i) & (value >> i) & 1) st->open = 1;
            else if (st->open) stream_release(st);
        }
        break;
    case 4:
    case 5:
    case 6:
    // Keeps the 4-bit megabyte number and bit 7, which sdd1_lorom_offset tests. sdd1_serialize
    // refuses a saved bank with other bits set.
    case 7: s->mmc_bank[r - 4] = value & 0x8F; break;
    default: break;
    }
}

void sdd1_dma_register_write(Sdd1State* s, uint16_t addr, uint8_t value)
{
    if (!s) return;
    // Bits 4 to 6 of the address give the channel: 0x4323 is channel 2, register 3, the middle
    // byte of the source address.
    unsigned ch = (addr >> 4) & 7;
    unsigned r = addr & 0x0F;
    if (r < 2 || r > 6) return;
    if (sdd1_debug() && s_ch_write_lines > 0) {
        s_ch_write_lines--;
        std::fprintf(stderr, "[SDD1_CH_WRITE] ch%u $%04X=$%02X\n", ch, addr, value);
    }
    // These copies of address and count serve sdd1_cpu_read, which has to recognise a channel by
    // its address. sdd1_dma_begin gets its values as arguments instead.
    Sdd1Stream* st = &s->streams[ch];
    switch (r) {
    case 2: st->dma_address = (st->dma_address & 0xFFFF00) | value; break;
    case 3: st->dma_address = (st->dma_address & 0xFF00FF) | ((uint32_t)value << 8); break;
    case 4: st->dma_address = (st->dma_address & 0x00FFFF) | ((uint32_t)value << 16); break;
    case 5: st->dma_count = (uint16_t)((st->dma_count & 0xFF00) | value); break;
    case 6: st->dma_count = (uint16_t)((st->dma_count & 0x00FF) | (value << 8)); break;
    default: break;
    }
}

// ---- ROM mapping -------------------------------------------------------------

static int64_t mmc_offset(const Sdd1State* s, uint32_t address24)
{
    if (!s->rom || s->rom_size == 0) return -1;
    // Bits 20 and 21 choose one of four 1 MB slots, and the slot's register supplies the megabyte.
    // With mmc_bank[1] = 3, 0xD01234 uses slot 1 and gives 0x301234.
    unsigned slot = (address24 >> 20) & 3;
    int64_t off = ((int64_t)(s->mmc_bank[slot] & 0x0F) << 20) | (address24 & 0xFFFFF);
    // Offsets past the end of the ROM are not mirrored; they give -1.
    return off < (int64_t)s->rom_size ? off : -1;
}

int64_t sdd1_map_address(Sdd1State* s, uint32_t address24)
{
    if (!s) return -1;
    address24 &= 0xFFFFFF;
    int64_t off = mmc_offset(s, address24);
    if (mmc_map_trace()) {
        uint32_t page = address24 & 0xFFF000;
        // Only three 4 KB pages are traced, which holds down the output of a message that has no
        // line limit.
        if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
            std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24,
                         (unsigned)(off < 0 ? 0xFFFFFF : off), s->mmc_bank[0], s->mmc_bank[1], s->mmc_bank[2],
                         s->mmc_bank[3]);
    }
    return off;
}

uint8_t sdd1_mmc_read(Sdd1State* s, uint32_t address24)
{
    if (!s) return 0;
    address24 &= 0xFFFFFF;
    int64_t off = mmc_offset(s, address24);
    // An unmapped address reads as 0. The decompressor reads through this function too, so input
    // running past the ROM continues as zero bytes, and its reads use up the same log lines.
    uint8_t v = off >= 0 ? s->rom[off] : 0;
    if (sdd1_debug() && s_mmc_lines > 0) {
        s_mmc_lines--;
        unsigned slot = (address24 >> 20) & 3;
        unsigned lin = ((unsigned)(s->mmc_bank[slot] & 0x0F) << 20) | (address24 & 0xFFFFF);
        std::fprintf(stderr,
                     "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                     "r4806=%02X r4807=%02X)\n",
                     address24, lin, s->rom_size, off >= 0 ? v : 0xFF, s->mmc_bank[0], s->mmc_bank[1],
                     s->mmc_bank[2], s->mmc_bank[3]);
    }
    return v;
}

int64_t sdd1_lorom_offset(Sdd1State* s, uint8_t bank, uint16_t addr)
{
    // Each bank holds 32 KB in its upper half: bank 0x02, address 0x8010 gives 0x10010. The lower
    // half and banks 0x40 to 0x7F and 0xC0 to 0xFF give -1.
    if (!s || !s->rom || s->rom_size == 0 || addr < 0x8000) return -1;
    uint32_t k = bank & 0x7F;
    if (k >= 0x40) return -1;
    if (k >= 0x20) {
        uint8_t reg = (bank & 0x80) ? s->mmc_bank[3] : s->mmc_bank[1];
        // With bit 7 set in the bank register, the upper 32 banks repeat the lower 32, so bank
        // 0x21 is read as bank 0x01. Register 1 decides this for banks 0x20 to 0x3F and register 3
        // for 0xA0 to 0xBF.
        if (reg & 0x80) k &= 0x1F;
    }
    int64_t off = ((int64_t)k << 15) | (addr & 0x7FFF);
    return off < (int64_t)s->rom_size ? off : -1;
}

// ---- Decompressor ------------------------------------------------------------

namespace {

// One probability state: the code length to use, and the state to enter when a run ends with or
// without the less probable bit.
struct Evolution {
    uint8_t code_num, next_if_mps, next_if_lps;
};

// Entry 0 leads to 25 in either case. From 25 to 32 each full run raises the code number by one
// until 7, which adapts quickly; the first miss drops into the slower chain of 1 to 24. All
// targets are below 33, so a walk that starts inside the table stays inside.
const Evolution k_evolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Run lengths for LPS codewords: entry i (i >= 2, n = floor(log2 i)) is the
// n low bits of ~i in reversed order.
struct RunTable {
    uint8_t v[256];
    RunTable()
    {
        // Entry 1 is the one used with code number 0: no probable bits, then the less probable one
        // at once.
        v[0] = v[1] = 0;
        for (unsigned i = 2; i < 256; i++) {
            unsigned n = 0;
            while ((2u << n) <= i) n++;
            // For i = 6, binary 110, n is 2. The low bits 10 are inverted to 01 and reversed to
            // 10, so the run length is 2. The top set bit of i only marks the length.
            unsigned bits = ~i & ((1u << n) - 1);
            unsigned r = 0;
            for (unsigned b = 0; b < n; b++)
                if (bits & (1u << b)) r |= 1u << (n - 1 - b);
            v[i] = (uint8_t)r;
        }
    }
};

const RunTable k_run_table;

// getRunCount also asks for the byte after the current one, so the address is wrapped to 24 bits
// here.
inline uint8_t src_byte(Sdd1Decoder* d, uint32_t a) { return d->source(d->source_ctx, a & 0xFFFFFF); }

} // namespace

// Takes one codeword from the input and returns it with its first bit in bit 7. A leading 0 is the
// whole codeword and uses one bit; a leading 1 is followed by code_num more. The bits below the
// codeword are leftovers of the input, which generator_bit shifts away.
uint8_t getRunCount(Sdd1Decoder* d, uint8_t code_num)
{
    uint8_t byte0 = src_byte(d, d->address);
    uint8_t codeword = (uint8_t)(byte0 << d->bit_count);
    d->bit_count++;
    bool dbg = sdd1_debug();
    if (dbg)
        std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                     d->address, byte0, d->bit_count, code_num, codeword);
    if (codeword & 0x80) {
        uint8_t byte1 = src_byte(d, d->address + 1);
        // bit_count has already grown by one, so 9 minus it is the shift that fits byte1 in behind
        // byte0. With a count of 4, byte0 = 0x0B and byte1 = 0xC0, 0xB0 is joined with 0x0C to
        // give 0xBC.
        codeword |= (uint8_t)(byte1 >> (9 - d->bit_count));
        d->bit_count = (uint8_t)(d->bit_count + code_num);
        if (dbg)
            std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                         byte0, byte1, d->bit_count, code_num, codeword);
    } else if (dbg) {
        std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d->bit_count,
                     code_num, codeword);
    }
    // The count was at most 7 and grows by at most 8, to 15, so stepping one byte is always
    // enough.
    if (d->bit_count & 0x08) {
        d->address = (d->address + 1) & 0xFFFFFF;
        d->bit_count &= 7;
    }
    return codeword;
}

static uint8_t generator_bit(Sdd1Decoder* d, uint8_t n, uint8_t* end_of_run)
{
    // A generator keeps its unfinished run between calls, and all contexts with the same code
    // number draw from it. New input is read only when that run is used up, so the order of calls
    // decides which bits of the input go where.
    Sdd1Generator* g = &d->gen[n & 7];
    bool dbg = sdd1_debug();
    bool fetch = g->mps_count == 0 && g->lps == 0;
    if (dbg)
        std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
                     n, g->mps_count, g->lps, fetch ? 1u : 0u);
    if (fetch) {
        uint8_t cw = getRunCount(d, n);
        if (cw & 0x80) {
            g->lps = 1;
            // Keeps the leading 1 and the n bits after it. For 0xBC and n = 2 the index is 5, and
            // the table gives a run of 1 before the less probable bit.
            unsigned idx = cw >> (7 - n);
            g->mps_count = k_run_table.v[idx];
            if (dbg)
                std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", n,
                             cw, g->mps_count, idx);
        } else {
            g->lps = 0;
            // A leading 0 stands for a full run with no less probable bit at its end: 8 zeros for
            // n = 3.
            g->mps_count = (uint8_t)(1u << n);
            if (dbg)
                std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", n, cw,
                             g->mps_count);
        }
        if (dbg)
            std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", n, g->mps_count,
                         g->lps);
    }
    uint8_t bit;
    // The zeros of a run come first and a pending less probable bit last. The end is reported with
    // the last zero of a full run or with that final 1, but not with the last zero before a 1,
    // because the run still has a bit to give.
    if (g->mps_count) {
        bit = 0;
        g->mps_count--;
    } else {
        bit = 1;
        g->lps = 0;
    }
    *end_of_run = (g->mps_count == 0 && g->lps == 0) ? 1 : 0;
    if (dbg) {
        std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", n, g->mps_count, g->lps,
                     bit);
        std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", n, g->mps_count,
                     g->lps, bit, *end_of_run);
    }
    return bit;
}

static uint8_t estimate_bit(Sdd1Decoder* d, uint8_t context)
{
    Sdd1Context* c = &d->ctx[context & 31];
    uint8_t s = c->status;
    if (s > 32) s = c->status = 0; // a state is always one of the 33 entries
    // Kept before the update because a flip below applies from the next bit on; this bit must
    // still be decoded with the old value.
    uint8_t mps = c->mps;
    uint8_t code = k_evolution[s].code_num;
    uint8_t eor = 0;
    uint8_t bit = generator_bit(d, code, &eor);
    // The state moves only when a run ends, not with each bit. In states 0 and 1 a miss also swaps
    // which bit value counts as the more probable.
    if (eor) {
        if (bit) {
            if (s < 2) c->mps ^= 1;
            c->status = k_evolution[s].next_if_lps;
        } else {
            c->status = k_evolution[s].next_if_mps;
        }
    }
    if (sdd1_debug())
        std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n",
                     context, s, code, mps, bit, eor);
    // The generator says whether the guess was wrong, so 0 returns the expected bit and 1 its
    // opposite.
    return bit ^ mps;
}

// Decodes the next bit: choose the plane, build a context from that plane's earlier bits, decode,
// then add the result to the history. Each step depends on the one before, so calls cannot be
// skipped or reordered.
static uint8_t model_bit(Sdd1Decoder* d)
{
    switch (d->bitplane_type) {
    case 0x00: d->bitplane ^= 1; break;
    case 0x40:
        d->bitplane ^= 1;
        // Bits alternate between two planes, and every 128 bits, which is 16 bytes, the next pair
        // takes over. At bit 0 the starting plane 7 becomes 6 and then (6 + 2) & 7 = 0, so
        // decoding begins with plane 0.
        if (!(d->bit_number & 0x7F)) d->bitplane = (uint8_t)((d->bitplane + 2) & 7);
        break;
    case 0x80:
        d->bitplane ^= 1;
        if (!(d->bit_number & 0x7F)) d->bitplane ^= 2;
        break;
    default: d->bitplane = (uint8_t)(d->bit_number & 7); break;
    }
    d->bitplane &= 7;
    uint16_t& h = d->history[d->bitplane];
    // Odd planes use contexts 16 to 31 and even planes 0 to 15. The low four bits come from the
    // history: with kind 0x00 and a history of 0x81, bit 7 gives 4 and bit 0 gives 1, so the
    // context is 5, or 21 on an odd plane.
    uint8_t context = (uint8_t)((d->bitplane & 1) << 4);
    switch (d->context_kind) {
    case 0x00: context |= (uint8_t)(((h & 0x1C0) >> 5) | (h & 1)); break;
    case 0x10: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 1)); break;
    case 0x20: context |= (uint8_t)(((h & 0x0C0) >> 5) | (h & 1)); break;
    default: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 3)); break;
    }
    uint8_t bit = estimate_bit(d, context);
    if (sdd1_debug())
        std::fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                     d->bitplane_type, d->context_kind, d->bit_number, d->bitplane, context, bit);
    // The history changes only after decoding, since the context must not include the bit it is
    // used to predict.
    h = (uint16_t)((h << 1) | bit);
    d->bit_number++;
    return bit;
}

void sdd1_decoder_init(Sdd1Decoder* d, Sdd1ByteSource source, void* source_ctx, uint32_t address24,
                       uint32_t output_length)
{
    *d = Sdd1Decoder{};
    d->source = source;
    d->source_ctx = source_ctx;
    d->address = address24 & 0xFFFFFF;
    // The upper half of the first byte is the header, so the coded data starts at its fifth bit.
    d->bit_count = 4;
    // A length of 0 stands for 65536, and larger values are cut to that, so callers must size
    // their buffer from output_length and not from what they asked for.
    d->output_length = (output_length == 0 || output_length > 65536) ? 65536 : output_length;
    uint8_t header = src_byte(d, d->address);
    d->bitplane_type = header & 0xC0;
    d->context_kind = header & 0x30;
    // Each start value is one step before plane 0, because model_bit moves on before it decodes.
    // The last type works its plane out from bit_number.
    switch (d->bitplane_type) {
    case 0x00: d->bitplane = 1; break;
    case 0x40: d->bitplane = 7; break;
    case 0x80: d->bitplane = 3; break;
    default: d->bitplane = 0; break;
    }
}

// Needs a decoder fresh from sdd1_decoder_init and room for output_length bytes. It always decodes
// the whole output in one go.
void sdd1_decompress(Sdd1Decoder* d, uint8_t* out)
{
    uint32_t n = d->output_length;
    if (d->bitplane_type == 0xC0) {
        for (uint32_t i = 0; i < n; i++) {
            uint8_t r = 0;
            // In this mode the eight planes each give one bit of the byte, lowest bit first.
            for (unsigned mask = 1; mask < 0x100; mask <<= 1)
                if (model_bit(d)) r |= (uint8_t)mask;
            out[i] = r;
        }
        return;
    }
    for (uint32_t i = 0; i < n; i += 2) {
        uint8_t r1 = 0, r2 = 0;
        // Two planes are decoded in turn, highest bit first: even planes fill r1 and odd planes
        // r2.
        for (unsigned mask = 0x80; mask; mask >>= 1) {
            if (model_bit(d)) r1 |= (uint8_t)mask;
            if (model_bit(d)) r2 |= (uint8_t)mask;
        }
        out[i] = r1;
        // With an odd length the second byte of the last pair is decoded but not stored, which
        // keeps the write inside the buffer.
        if (i + 1 < n) out[i + 1] = r2;
    }
}

// Lets the decoder read through the bank registers as they stand while it runs. The context
// pointer must be an Sdd1State.
static uint8_t mmc_source(void* ctx, uint32_t address24) { return sdd1_mmc_read((Sdd1State*)ctx, address24); }

// ---- DMA hand-off --------------------------------------------------------------

void sdd1_dma_begin(Sdd1State* s, int channel, uint32_t source, uint32_t count)
{
    if (!s || channel < 0 || channel > 7) return;
    // The channel's bit must be set in both enables and a ROM present; otherwise nothing changes
    // and the DMA is not taken over.
    if (!((s->dma_enable & s->decomp_enable) >> channel & 1) || !s->rom || s->rom_size == 0) return;
    Sdd1Channel* c = &s->channels[channel];
    channel_free(c);
    // This only records the transfer. Decoding waits for the first sdd1_dma_read, so the bank
    // registers must still be right at that time.
    c->armed = 1;
    c->source = c->cursor = source & 0xFFFFFF;
    c->remaining = (count == 0 || count > 65536) ? 65536 : count;
    c->decoded = 0;
}

// Tells whether sdd1_dma_read would take its byte from a running transfer; otherwise that function
// returns 0.
bool sdd1_channel_armed(const Sdd1State* s, int channel)
{
    if (!s || channel < 0 || channel > 7) return false;
    return s->channels[channel].armed && s->channels[channel].remaining > 0;
}

uint8_t sdd1_dma_read(Sdd1State* s, int channel)
{
    if (!s || channel < 0 || channel > 7) return 0;
    Sdd1Channel* c = &s->channels[channel];
    if (!c->armed || c->remaining == 0) return 0;
    // The first read decodes the whole transfer, and the later ones hand out the buffer byte by
    // byte.
    if (!c->decoded) {
        Sdd1Decoder d;
        sdd1_decoder_init(&d, mmc_source, s, c->cursor, c->remaining);
        uint8_t* buf = new (std::nothrow) uint8_t[d.output_length];
        // Without memory the transfer is given up: the channel is disarmed and its enable bit
        // cleared, as if it had finished.
        if (!buf) {
            c->armed = 0;
            set_decomp_enable(s, (uint8_t)(s->decomp_enable & ~(1u << channel)));
            return 0;
        }
        std::memset(buf, 0, d.output_length);
        sdd1_decompress(&d, buf);
        // Must come before the new buffer is attached, because it frees whatever the channel holds
        // and zeroes length and position.
        channel_free(c);
        c->buffer = buf;
        c->length = d.output_length;
        c->position = 0;
        c->decoded = 1;
        // The cursor moves to where the decoder stopped reading, while source keeps the start
        // address.
        c->cursor = d.address;
        if (sdd1_debug() && s_decomp_lines > 0) {
            s_decomp_lines--;
            std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, c->source,
                         c->remaining, c->length);
            print_first16(buf, c->length);
        }
    }
    uint8_t v = 0;
    if (c->buffer && c->position < c->length) v = c->buffer[c->position++];
    // Each read counts, even one that found no data. The last one clears the channel's enable bit,
    // so another transfer needs a new write to the enable register.
    if (--c->remaining == 0) {
        c->armed = 0;
        set_decomp_enable(s, (uint8_t)(s->decomp_enable & ~(1u << channel)));
    }
    return v;
}

// ---- CPU-read stream -----------------------------------------------------------

bool sdd1_cpu_read(Sdd1State* s, uint32_t address24, uint8_t* out)
{
    if (!s || !out) return false;
    address24 &= 0xFFFFFF;
    if (sdd1_debug() && s_cpu_read_lines > 0) {
        s_cpu_read_lines--;
        std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24,
                     s->decomp_enable & s->dma_enable, s->dma_enable, s->decomp_enable);
    }
    uint8_t en = s->decomp_enable & s->dma_enable;
    // False tells the caller that the read is not for a stream and has to be answered in another
    // way; out is then left as it was.
    if (!en) return false;
    for (int i = 0; i < 8; i++) {
        Sdd1Stream* st = &s->streams[i];
        // The read must hit the channel's start address exactly. Repeated reads of that one
        // address give successive bytes, and if two channels share it the lower one answers.
        if (!((en >> i) & 1) || st->dma_address != address24) continue;
        if (!st->buffer) {
            uint32_t len = st->dma_count ? st->dma_count : 65536u;
            uint8_t* buf = new (std::nothrow) uint8_t[len];
            // The stream is left as it was, so the next read of the address tries to decode again.
            if (!buf) return false;
            std::memset(buf, 0, len);
            Sdd1Decoder d;
            sdd1_decoder_init(&d, mmc_source, s, address24, len);
            sdd1_decompress(&d, buf);
            st->buffer = buf;
            st->length = len;
            st->position = 0;
            if (sdd1_debug() && s_cpu_decomp_lines > 0) {
                s_cpu_decomp_lines--;
                std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, address24, len);
                print_first16(buf, len);
            }
        }
        if (st->position < st->length) {
            *out = st->buffer[st->position++];
            // The byte has already been copied to out, so the buffer can be freed. Clearing the
            // enable bit stops a further read from decoding the same data again.
            if (st->position >= st->length) {
                stream_release(st);
                set_decomp_enable(s, (uint8_t)(s->decomp_enable & ~(1u << i)));
            }
        } else {
            *out = 0;
        }
        return true;
    }
    return false;
}

// ---- Reset and state -------------------------------------------------------------

void sdd1_reset(Sdd1State* s)
{
    if (!s) return;
    // Any transfer or stream in progress is dropped with its buffer, while the ROM pointer and
    // size stay.
    free_all(s);
    s->dma_enable = 0;
    set_decomp_enable(s, 0);
    std::memset(s->reg, 0, sizeof s->reg);
    // Slot n shows megabyte n, so after a reset 0xD00000 maps to offset 0x100000.
    for (int i = 0; i < 4; i++) s->mmc_bank[i] = (uint8_t)i;
}

void sdd1_serialize(Sdd1State* s, StateStream* st)
{
    if (!s || !st) return;
    // Work on a copy so that a refused load leaves the live record alone.
    uint8_t dma_enable = s->dma_enable, decomp_enable = s->decomp_enable;
    uint8_t bank[4];
    std::memcpy(bank, s->mmc_bank, 4);
    struct Ch {
        uint8_t armed;
        uint32_t source, cursor, remaining;
        uint8_t decoded;
    } ch[8];
    // The copies are filled first because the same calls serve both directions: a save writes
    // these values and a load replaces them.
    for (int i = 0; i < 8; i++)
        ch[i] = {s->channels[i].armed, s->channels[i].source, s->channels[i].cursor, s->channels[i].remaining,
                 s->channels[i].decoded};
    // The order and width of these calls are the saved format, so changing either breaks existing
    // states.
    state_u8(st, dma_enable);
    state_u8(st, decomp_enable);
    for (int i = 0; i < 4; i++) state_u8(st, bank[i]);
    for (int i = 0; i < 8; i++) {
        state_u8(st, ch[i].armed);
        state_u32(st, ch[i].source);
        state_u32(st, ch[i].cursor);
        state_u32(st, ch[i].remaining);
        state_u8(st, ch[i].decoded);
    }
    // A save is finished here, and a load that has already failed must not go on to change the
    // record.
    if (!state_stream_loading(st) || st->error) return;
    bool ok = true;
    // Accepts only values the register and DMA code can produce: 0x8F passes as a bank, 0x10 does
    // not. remaining may be 65536 but no more.
    for (int i = 0; i < 4; i++) ok = ok && (bank[i] & ~0x8F) == 0;
    for (int i = 0; i < 8; i++)
        ok = ok && ch[i].armed <= 1 && ch[i].decoded <= 1 && ch[i].source <= 0xFFFFFF && ch[i].cursor <= 0xFFFFFF &&
             ch[i].remaining <= 65536;
    if (!ok) {
        st->error = 1;
        return;
    }
    // From here on nothing can fail, so the record is replaced as a whole. The register copies are
    // updated along with the enables.
    s->dma_enable = s->reg[0] = dma_enable;
    set_decomp_enable(s, decomp_enable);
    std::memcpy(s->mmc_bank, bank, 4);
    for (int i = 0; i < 8; i++) {
        Sdd1Channel* c = &s->channels[i];
        c->armed = ch[i].armed;
        c->source = ch[i].source;
        c->cursor = ch[i].cursor;
        c->remaining = ch[i].remaining;
        c->decoded = ch[i].decoded;
    }
}
