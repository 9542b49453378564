// Background rows: the pixels of one tiled layer across a column range
// [x0, x1) of a line, found a character row at a time. Both renderers draw
// their backgrounds through this; ppu_bg_sample (ppu_internal.h) stays the
// one per-pixel reference that every row here agrees with pixel for pixel.
//
// A row reaches its consumer as runs: up to eight neighbouring screen pixels
// that share one tilemap entry, their pixel numbers (0 for transparent) in
// the bytes of a 64-bit word, byte i for screen x + i (bytes from n on are
// not defined). Each format decides per run, never per pixel:
//   - 8x8 and 16x16 cells of 2, 4 and 8 bpp: a run is a character column,
//     one tilemap word and one character row;
//   - offset-per-tile (modes 2, 4 and 6): the column's BG3 words are read
//     once per run, which moves the whole column;
//   - high resolution (modes 5 and 6): an 8-pixel screen column is one
//     16-pixel cell, two character rows of which every other pixel shows;
//   - mosaic: one sample per block of s pixels, repeated across the block;
//     a character row is decoded again only when a block falls in another.
// Every column range is allowed, so a line can be drawn in pieces. Nothing
// here allocates, locks or logs.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/ppu/ppu_internal.h"

// Plane byte -> eight bytes, byte k holding the plane's bit of screen pixel
// k (bit 7 - k of the byte, or bit k for a horizontally flipped tile).
struct PpuRowBytes {
    uint64_t normal[256];
    uint64_t flipped[256];
    // The half-pixels a high-resolution screen shows: byte i holding the bit
    // of pixel 2i + half of the character, [half][flip].
    uint32_t hires[2][2][256];
};
extern const PpuRowBytes kPpuRowBytes;

// What a layer's character rows share at one scrolled line ys: where the
// memories are, the tilemap row on the left and the right screen, and for
// either vertical flip the row inside the character and the lower half of a
// 16-pixel-high cell. Kept in a local record, so that the row's stores never
// make these be read again.
struct PpuBgLineGeom {
    const uint16_t* mem;
    uint32_t chr;        // character base (words)
    uint32_t words;      // words per character
    uint32_t map_row[2]; // tilemap address of column 0 (before wrapping)
    uint32_t row[2];     // by vertical flip
    uint32_t sub[2];     // by vertical flip: 16 for the lower half, else 0
    int ys;
};

inline void ppu_bg_line_geom(PpuBgLineGeom* g, const BgSetup& L, int ys)
{
    g->mem = L.mem;
    g->chr = L.chr;
    g->words = (uint32_t)(L.bpp * 4);
    g->ys = ys;
    g->map_row[0] = ppu_bg_map_address(L.sc, L.ushift, L.tshift, 0, ys);
    g->map_row[1] = g->map_row[0] + ((L.sc & 1) ? 1024u : 0u);
    g->row[0] = (uint32_t)(ys & 7);
    g->row[1] = 7u - (uint32_t)(ys & 7);
    g->sub[0] = L.tshift == 4 ? 16u * (uint32_t)((ys >> 3) & 1) : 0u;
    g->sub[1] = L.tshift == 4 ? 16u * (uint32_t)(((ys >> 3) ^ 1) & 1) : 0u;
}

// The character row under the scrolled x xs (taken after high resolution
// and offset-per-tile) on the line of g: the pixel numbers of its eight
// pixels in screen order, and the tilemap entry it came from. PLANES is 2,
// 4 or 8, U the log2 of the cell width (3 or 4).
template <int PLANES, int U>
[[gnu::always_inline]] inline uint64_t ppu_bg_char_row(const PpuBgLineGeom& g, int xs, uint16_t* entry)
{
    const uint16_t* mem = g.mem;
    const uint16_t e = mem[(g.map_row[(xs >> (U + 5)) & 1] + (uint32_t)((xs >> U) & 31)) & 0x7FFF];
    *entry = e;
    const unsigned hf = (e >> 14) & 1, vf = e >> 15;
    uint32_t tile = (e & 0x3FFu) + g.sub[vf];
    if (U == 4) tile += (uint32_t)(((xs >> 3) ^ (int)hf) & 1);
    const uint32_t a = g.chr + (tile & 0x3FF) * g.words + g.row[vf];
    if (PLANES == 8) {
        // The eight plane bytes as the rows of an 8x8 bit matrix (byte j
        // plane j, bit c column c), transposed: byte c then holds the eight
        // planes of bit c, which is screen pixel c of a flipped tile and
        // pixel 7 - c of another.
        uint64_t m = (uint64_t)mem[a & 0x7FFF] | (uint64_t)mem[(a + 8) & 0x7FFF] << 16 |
                     (uint64_t)mem[(a + 16) & 0x7FFF] << 32 | (uint64_t)mem[(a + 24) & 0x7FFF] << 48;
        uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAull;
        m ^= t ^ (t << 7);
        t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCull;
        m ^= t ^ (t << 14);
        t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ull;
        m ^= t ^ (t << 28);
        return hf ? m : __builtin_bswap64(m);
    }
    const uint64_t* t = hf ? kPpuRowBytes.flipped : kPpuRowBytes.normal;
    const uint16_t w0 = mem[a & 0x7FFF];
    uint64_t p = t[w0 & 0xFF] | t[w0 >> 8] << 1;
    if (PLANES >= 4) {
        const uint16_t w1 = mem[(a + 8) & 0x7FFF];
        p |= t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
    }
    return p;
}

// The screen pixels of one high-resolution 16-pixel cell at scrolled x
// cell (a multiple of 16) on the line of g: bytes 0-3 from the left
// character, 4-7 from the right, each the half-pixel half of its pixel pair.
template <int PLANES>
[[gnu::always_inline]] inline uint64_t ppu_bg_hires_cell(const PpuBgLineGeom& g, int cell, int half, uint16_t* entry)
{
    const uint16_t* mem = g.mem;
    const uint16_t e = mem[(g.map_row[(cell >> 9) & 1] + (uint32_t)((cell >> 4) & 31)) & 0x7FFF];
    *entry = e;
    const unsigned hf = (e >> 14) & 1, vf = e >> 15;
    const uint32_t tile = (e & 0x3FFu) + g.sub[vf];
    const uint32_t* t = kPpuRowBytes.hires[half][hf];
    // The left character is tile + hf, the right one tile + 1 - hf.
    const uint32_t al = g.chr + ((tile + hf) & 0x3FF) * g.words + g.row[vf];
    const uint32_t ar = g.chr + ((tile + (hf ^ 1)) & 0x3FF) * g.words + g.row[vf];
    const uint16_t l0 = mem[al & 0x7FFF], r0 = mem[ar & 0x7FFF];
    uint32_t left = t[l0 & 0xFF] | t[l0 >> 8] << 1, right = t[r0 & 0xFF] | t[r0 >> 8] << 1;
    if (PLANES >= 4) {
        const uint16_t l1 = mem[(al + 8) & 0x7FFF], r1 = mem[(ar + 8) & 0x7FFF];
        left |= t[l1 & 0xFF] << 2 | t[l1 >> 8] << 3;
        right |= t[r1 & 0xFF] << 2 | t[r1 >> 8] << 3;
    }
    if (PLANES == 8) {
        const uint16_t l2 = mem[(al + 16) & 0x7FFF], l3 = mem[(al + 24) & 0x7FFF];
        const uint16_t r2 = mem[(ar + 16) & 0x7FFF], r3 = mem[(ar + 24) & 0x7FFF];
        left |= t[l2 & 0xFF] << 4 | t[l2 >> 8] << 5 | t[l3 & 0xFF] << 6 | t[l3 >> 8] << 7;
        right |= t[r2 & 0xFF] << 4 | t[r2 >> 8] << 5 | t[r3 & 0xFF] << 6 | t[r3 >> 8] << 7;
    }
    return (uint64_t)left | (uint64_t)right << 32;
}

// Offset-per-tile of one layer on one line: BG3's tilemap rows of the
// horizontal and the vertical words, found once, so that a column's words
// are two reads (ppu_bg_apply_opt, with the rows' part of the address done).
struct PpuOptRows {
    const uint16_t* mem;
    uint32_t row_h, row_v; // tilemap addresses of column 0 (before wrapping)
    int bg3_hofs;
    uint8_t t;             // log2 of BG3's cell size
    uint8_t sc;            // BG3SC
};

inline uint32_t ppu_opt_row_part(uint8_t sc, int t, int py)
{
    uint32_t a = (uint32_t)(sc >> 2) * 1024u + (uint32_t)(((py >> t) & 31) * 32);
    if (((py >> (t + 5)) & 1) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
    return a;
}

inline void ppu_opt_rows_setup(PpuOptRows* o, const PpuState* ppu)
{
    o->mem = ppu_fetch_memory(ppu);
    o->t = (ppu->regs.bgmode & 0x40) ? 4 : 3;
    o->sc = ppu->regs.bgsc[2];
    o->bg3_hofs = ppu->regs.hofs[2];
    o->row_h = ppu_opt_row_part(o->sc, o->t, ppu->regs.vofs[2]);
    o->row_v = ppu_opt_row_part(o->sc, o->t, ppu->regs.vofs[2] + 8);
}

// ppu_bg_apply_opt for the column that holds xs.
[[gnu::always_inline]] inline void ppu_opt_column(const PpuOptRows& o, const BgSetup& L, int& xs, int& ys)
{
    const int c = L.mode == 6 ? (xs - ((L.hofs * 2) & 0xFFF0) - (xs & 15)) >> 4 : (xs - (L.hofs & ~7)) >> 3;
    if (c < 1) return; // the first column keeps the layer's own scroll
    const int bx = o.bg3_hofs + (c - 1) * 8;
    uint32_t col = (uint32_t)((bx >> o.t) & 31);
    if (((bx >> (o.t + 5)) & 1) && (o.sc & 1)) col += 1024;
    const uint16_t bit = L.layer == 0 ? 0x2000 : 0x4000;
    const uint16_t h = o.mem[(o.row_h + col) & 0x7FFF];
    auto horizontal = [&](uint16_t e) {
        if (L.mode == 6)
            xs = (((e & 0x3F8) + c * 8) * 2) | (xs & 15);
        else
            xs = ((e & 0x3F8) + c * 8) | (xs & 7);
    };
    if (L.mode == 4) {
        if (h & bit) {
            if (h & 0x8000)
                ys = (h & 0x3FF) + L.line;
            else
                horizontal(h);
        }
        return;
    }
    const uint16_t v = o.mem[(o.row_v + col) & 0x7FFF];
    if (h & bit) horizontal(h);
    if (v & bit) ys = (v & 0x3FF) + L.line;
}

// The runs of [x0, x1) one per 8-pixel column of the layer's own scrolled x
// (x + hofs): a first part, whole columns, a last part. column(col, &entry)
// gives the eight pixels of the column that starts at scrolled x col.
template <class Column, class Emit>
[[gnu::always_inline]] inline void ppu_bg_row_columns(int x0, int x1, int hofs, Column&& column, Emit& emit)
{
    int x = x0, col = (x0 + hofs) & ~7;
    const int first = (x0 + hofs) & 7;
    uint16_t e = 0;
    if (first) {
        const int n = 8 - first < x1 - x ? 8 - first : x1 - x;
        const uint64_t pix = column(col, &e) >> (8 * first);
        emit(x, n, e, pix);
        x += n;
        col += 8;
    }
    for (; x + 8 <= x1; x += 8, col += 8) {
        const uint64_t pix = column(col, &e);
        emit(x, 8, e, pix);
    }
    if (x < x1) {
        const uint64_t pix = column(col, &e);
        emit(x, x1 - x, e, pix);
    }
}

// ppu_bg_row for a layer of PLANES bit planes and cells 1 << U wide.
template <int PLANES, int U, class Emit>
void ppu_bg_row_planes(const BgSetup& layer, const PpuState* ppu, bool main_screen, int x0, int x1, Emit emit)
{
    // The set-up and the consumer by value: the consumer's stores (SIMD
    // stores may alias anything) then never make them be read again.
    const BgSetup L = layer;
    // The half-pixel a high-resolution screen shows: the main screen's odd
    // one unless the layer's MOSAIC bit is set.
    const int half = (main_screen && !L.mosaic_bit) ? 1 : 0;
    PpuOptRows opt = {};
    if (L.opt) ppu_opt_rows_setup(&opt, ppu);
    PpuBgLineGeom line, moved = {};
    ppu_bg_line_geom(&line, L, L.yscroll);
    moved.ys = L.yscroll;
    // Offset-per-tile may move a column to another line.
    auto geom = [&](int sy) -> const PpuBgLineGeom& {
        if (sy == line.ys) return line;
        if (sy != moved.ys) ppu_bg_line_geom(&moved, L, sy);
        return moved;
    };
    if (L.mosaic) {
        // One sample per block, spread over the block's pixels in a line of
        // pixel numbers; where the tilemap entry changes is noted as the
        // blocks go, and the runs are cut at those points.
        const int s = L.msize; // 2 to 16
        alignas(16) uint8_t pv[PPU_LINE_ENTRIES + 32];
        int cut_at[PPU_LINE_ENTRIES + 1];
        uint16_t cut_entry[PPU_LINE_ENTRIES + 1];
        int cuts = 0;
        const int count = x1 - x0;
        int key_x = INT32_MIN, key_y = L.yscroll;
        uint64_t row = 0;
        uint16_t e = 0;
        // Block bx samples scrolled x sx (doubled in high resolution).
        const int bx0 = ppu_mosaic_floor(x0, s);
        const int sx_step = L.hires ? 2 * s : s;
        int sx0 = bx0 + L.hofs;
        if (L.hires) sx0 = 2 * sx0 + half;
        auto block = [&](int a, int sx, int sy) __attribute__((always_inline)) {
            // A character row depends on the column of sx and on sy alone.
            if ((sx >> 3) != key_x || sy != key_y) {
                row = ppu_bg_char_row<PLANES, U>(sy == L.yscroll ? line : geom(sy), sx, &e);
                key_x = sx >> 3;
                key_y = sy;
                if (!cuts || cut_entry[cuts - 1] != e) {
                    cut_at[cuts] = a;
                    cut_entry[cuts++] = e;
                }
            }
            const uint8_t v = (uint8_t)(row >> (8 * (sx & 7)));
            // Sixteen pixels from a: later blocks overwrite what lies past
            // this one.
#if defined(__SSE2__)
            _mm_storeu_si128((__m128i*)(pv + a), _mm_set1_epi8((char)v));
#else
            std::memset(pv + a, v, 16);
#endif
        };
        if (L.opt) {
            for (int bx = bx0, sx = sx0; bx < x1; bx += s, sx += sx_step) {
                int ox = sx, oy = L.yscroll;
                ppu_opt_column(opt, L, ox, oy);
                block(bx > x0 ? bx - x0 : 0, ox, oy);
            }
        } else {
            block(0, sx0, L.yscroll);
            for (int bx = bx0 + s, sx = sx0 + sx_step; bx < x1; bx += s, sx += sx_step) block(bx - x0, sx, L.yscroll);
        }
        cut_at[cuts] = count;
        for (int k = 0; k < cuts; k++) {
            for (int i = cut_at[k]; i < cut_at[k + 1]; i += 8) {
                uint64_t pix;
                std::memcpy(&pix, pv + i, sizeof pix);
                emit(x0 + i, cut_at[k + 1] - i < 8 ? cut_at[k + 1] - i : 8, cut_entry[k], pix);
            }
        }
        return;
    }
    // A column keeps its own scrolled x inside its character (a 16-pixel
    // cell in high resolution) through offset-per-tile, so each column is
    // one character row (two in high resolution).
    if (!L.opt && !L.hires) {
        ppu_bg_row_columns(
            x0, x1, L.hofs,
            [&](int col, uint16_t* e) __attribute__((always_inline)) {
                return ppu_bg_char_row<PLANES, U>(line, col, e);
            },
            emit);
    } else if (!L.opt) {
        ppu_bg_row_columns(
            x0, x1, L.hofs,
            [&](int col, uint16_t* e) __attribute__((always_inline)) {
                return ppu_bg_hires_cell<PLANES>(line, 2 * col, half, e);
            },
            emit);
    } else if (!L.hires) {
        ppu_bg_row_columns(
            x0, x1, L.hofs,
            [&](int col, uint16_t* e) __attribute__((always_inline)) {
                int sx = col, sy = L.yscroll;
                ppu_opt_column(opt, L, sx, sy);
                return ppu_bg_char_row<PLANES, U>(geom(sy), sx, e);
            },
            emit);
    } else {
        ppu_bg_row_columns(
            x0, x1, L.hofs,
            [&](int col, uint16_t* e) __attribute__((always_inline)) {
                int sx = 2 * col + half, sy = L.yscroll;
                ppu_opt_column(opt, L, sx, sy);
                return ppu_bg_hires_cell<PLANES>(geom(sy), sx & ~15, half, e);
            },
            emit);
    }
}

// The runs of one layer over screen x [x0, x1), handed to
// emit(x, n, entry, pixels) in order from x0.
template <class Emit>
inline void ppu_bg_row(const BgSetup& L, const PpuState* ppu, bool main_screen, int x0, int x1, Emit emit)
{
    if (x0 >= x1) return;
    const bool wide = L.ushift == 4;
    if (L.bpp == 2)
        wide ? ppu_bg_row_planes<2, 4>(L, ppu, main_screen, x0, x1, emit)
             : ppu_bg_row_planes<2, 3>(L, ppu, main_screen, x0, x1, emit);
    else if (L.bpp == 8)
        wide ? ppu_bg_row_planes<8, 4>(L, ppu, main_screen, x0, x1, emit)
             : ppu_bg_row_planes<8, 3>(L, ppu, main_screen, x0, x1, emit);
    else
        wide ? ppu_bg_row_planes<4, 4>(L, ppu, main_screen, x0, x1, emit)
             : ppu_bg_row_planes<4, 3>(L, ppu, main_screen, x0, x1, emit);
}
