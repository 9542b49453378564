// The "PPU0" save chunk: an 8-byte header (tag and size of what follows),
// the 64-byte register block and CGRAM, OAM, the OAM high table and VRAM,
// each written little-endian field by field. The memories are arrays of
// little-endian words, so a save writes them straight from the PPU and a
// load compares them with the PPU's and rewrites only what differs.
#include <cstdio>
#include <cstring>

#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

namespace {

constexpr uint32_t kBodySize = PPU_CHUNK_SIZE - 8; // 66,656
constexpr uint8_t kTag[4] = {'P', 'P', 'U', '0'};

// The chunk goes through one staging image so that a short or foreign chunk
// leaves the PPU untouched. Main thread only, like every machine operation.
uint8_t s_regs_image[64];
uint8_t s_memory_image[PPU_MEMORY_BYTES];

void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

void encode_registers(const PpuRegisters& r, uint8_t* p)
{
    p[0] = r.inidisp;
    p[1] = r.obsel;
    p[2] = r.oamaddl;
    p[3] = r.oamaddh;
    p[4] = r.bgmode;
    p[5] = r.mosaic;
    for (int i = 0; i < 4; i++) p[6 + i] = r.bgsc[i];
    put16(p + 10, r.char_base);
    p[12] = r.m7sel;
    p[13] = r.setini;
    for (int i = 0; i < 4; i++) put16(p + 14 + 2 * i, r.hofs[i]);
    for (int i = 0; i < 4; i++) put16(p + 22 + 2 * i, r.vofs[i]);
    for (int i = 0; i < 4; i++) put16(p + 30 + 2 * i, (uint16_t)r.m7[i]);
    put16(p + 38, r.m7x);
    put16(p + 40, r.m7y);
    put16(p + 42, r.m7hofs);
    put16(p + 44, r.m7vofs);
    put16(p + 46, r.coldata);
    for (int i = 0; i < 4; i++) p[48 + i] = (uint8_t)(r.wsel >> (8 * i));
    for (int i = 0; i < 4; i++) p[52 + i] = r.wh[i];
    put16(p + 56, r.wlog);
    p[58] = r.tm;
    p[59] = r.ts;
    p[60] = r.tmw;
    p[61] = r.tsw;
    p[62] = r.cgadsub;
    p[63] = r.cgwsel;
}

void decode_registers(const uint8_t* p, PpuRegisters& r)
{
    r.inidisp = p[0];
    r.obsel = p[1];
    r.oamaddl = p[2];
    r.oamaddh = p[3];
    r.bgmode = p[4];
    r.mosaic = p[5];
    for (int i = 0; i < 4; i++) r.bgsc[i] = p[6 + i];
    r.char_base = get16(p + 10);
    r.m7sel = p[12];
    r.setini = p[13];
    for (int i = 0; i < 4; i++) r.hofs[i] = get16(p + 14 + 2 * i);
    for (int i = 0; i < 4; i++) r.vofs[i] = get16(p + 22 + 2 * i);
    for (int i = 0; i < 4; i++) r.m7[i] = (int16_t)get16(p + 30 + 2 * i);
    r.m7x = get16(p + 38);
    r.m7y = get16(p + 40);
    r.m7hofs = get16(p + 42);
    r.m7vofs = get16(p + 44);
    r.coldata = get16(p + 46);
    r.wsel = (uint32_t)p[48] | (uint32_t)p[49] << 8 | (uint32_t)p[50] << 16 | (uint32_t)p[51] << 24;
    for (int i = 0; i < 4; i++) r.wh[i] = p[52 + i];
    r.wlog = get16(p + 56);
    r.tm = p[58];
    r.ts = p[59];
    r.tmw = p[60];
    r.tsw = p[61];
    r.cgadsub = p[62];
    r.cgwsel = p[63];
}

// Layout of the memory image: CGRAM 512, OAM 512, high table 32, VRAM 65536.
constexpr size_t kOamAt = 512, kHighAt = 1024, kVramAt = 1056;

// The words of an image into a PPU memory; true when any of them changed.
bool commit_words(uint16_t* dst, const uint8_t* src, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return state_copy_changed(dst, src, n * 2);
#else
    bool changed = false;
    for (size_t i = 0; i < n; i++) {
        uint16_t w = get16(src + 2 * i);
        if (w != dst[i]) {
            changed = true;
            dst[i] = w;
        }
    }
    return changed;
#endif
}

} // namespace

void ppu_serialize(PpuState* ppu, StateStream* s)
{
    if (!ppu || !s || s->error) return;
    uint8_t header[8];
    if (s->write) {
        std::memcpy(header, kTag, 4);
        for (int i = 0; i < 4; i++) header[4 + i] = (uint8_t)(kBodySize >> (8 * i));
        s->transfer(s, header, 8);
        encode_registers(ppu->regs, s_regs_image);
        s->transfer(s, s_regs_image, 64);
        state_u16_array(s, ppu->cgram, 256);
        state_u16_array(s, ppu->oam, 256);
        s->transfer(s, ppu->oam_hi, 32);
        state_u16_array(s, ppu->vram, PPU_VRAM_WORDS);
        return;
    }

    std::memset(header, 0, sizeof header);
    s->transfer(s, header, 8);
    uint32_t size = (uint32_t)header[4] | (uint32_t)header[5] << 8 | (uint32_t)header[6] << 16 |
                    (uint32_t)header[7] << 24;
    if (s->error) {
        std::fprintf(stderr, "[ppu] state refused: the PPU chunk is missing\n");
        return;
    }
    if (std::memcmp(header, kTag, 4) != 0 || size != kBodySize) {
        std::fprintf(stderr, "[ppu] state refused: the PPU chunk has tag %02X%02X%02X%02X and size %u, not \"PPU0\" and %u\n",
                     header[0], header[1], header[2], header[3], size, kBodySize);
        s->error = 1;
        return;
    }
    s->transfer(s, s_regs_image, 64);
    s->transfer(s, s_memory_image, PPU_MEMORY_BYTES);
    if (s->error) {
        std::fprintf(stderr, "[ppu] state refused: the PPU chunk is cut short\n");
        return;
    }

    const uint8_t* m = s_memory_image;
    bool vram_changed = commit_words(ppu->vram, m + kVramAt, PPU_VRAM_WORDS);
    bool oam_changed = commit_words(ppu->oam, m + kOamAt, 256);
    if (std::memcmp(ppu->oam_hi, m + kHighAt, 32) != 0) {
        oam_changed = true;
        std::memcpy(ppu->oam_hi, m + kHighAt, 32);
    }
    commit_words(ppu->cgram, m, 256);
    decode_registers(s_regs_image, ppu->regs);
    if (vram_changed) ppu->vram_changes++;
    if (oam_changed) ppu->oam_changes++;
}
