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

#include "runtime/ppu/ppu_internal.h"

// Plane byte -> eight bytes, byte k holding the plane's bit of screen pixel
// k (bit 7 - k of the byte, or bit k for a horizontally flipped tile).
struct PpuRowBytes {
    uint64_t normal[256];
    uint64_t flipped[256];
};
extern const PpuRowBytes kPpuRowBytes;

// The character row under the scrolled position (xs, ys), both taken after
// high resolution and offset-per-tile: the pixel numbers of its eight pixels
// in screen order, and the tilemap entry it came from.
inline uint64_t ppu_bg_char_row(const BgSetup& L, int xs, int ys, uint16_t* entry)
{
    const uint16_t* mem = L.mem;
    const uint16_t e = mem[ppu_bg_map_address(L.sc, L.ushift, L.tshift, xs, ys)];
    *entry = e;
    const int hf = (e >> 14) & 1, vf = (e >> 15) & 1;
    int tile = e & 0x3FF;
    if (L.ushift == 4) tile += ((xs >> 3) ^ hf) & 1;
    if (L.tshift == 4) tile += 16 * (((ys >> 3) ^ vf) & 1);
    tile &= 0x3FF;
    const int row = vf ? 7 - (ys & 7) : (ys & 7);
    const uint32_t a = L.chr + (uint32_t)tile * (uint32_t)(L.bpp * 4) + (uint32_t)row;
    const uint64_t* t = hf ? kPpuRowBytes.flipped : kPpuRowBytes.normal;
    const uint16_t w0 = mem[a & 0x7FFF];
    uint64_t p = t[w0 & 0xFF] | t[w0 >> 8] << 1;
    if (L.bpp >= 4) {
        const uint16_t w1 = mem[(a + 8) & 0x7FFF];
        p |= t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
        if (L.bpp == 8) {
            const uint16_t w2 = mem[(a + 16) & 0x7FFF], w3 = mem[(a + 24) & 0x7FFF];
            p |= t[w2 & 0xFF] << 4 | t[w2 >> 8] << 5 | t[w3 & 0xFF] << 6 | t[w3 >> 8] << 7;
        }
    }
    return p;
}

// Bytes 0, 2, 4, 6 (half 0) or 1, 3, 5, 7 (half 1) of a character row,
// packed into the low four bytes: the pixels a high-resolution screen shows.
inline uint64_t ppu_bg_hires_half(uint64_t row, int half)
{
    uint64_t t = (row >> (8 * half)) & 0x00FF00FF00FF00FFull;
    t = (t | (t >> 8)) & 0x0000FFFF0000FFFFull;
    return (t | (t >> 16)) & 0xFFFFFFFFull;
}

// The runs of one layer over screen x [x0, x1), handed to
// emit(x, n, entry, pixels) in order from x0.
template <class Emit>
void ppu_bg_row(const BgSetup& L, const PpuState* ppu, bool main_screen, int x0, int x1, Emit&& emit)
{
    if (x0 >= x1) return;
    // The half-pixel a high-resolution screen shows: the main screen's odd
    // one unless the layer's MOSAIC bit is set.
    const int half = (main_screen && !L.mosaic_bit) ? 1 : 0;
    if (L.mosaic) {
        const int s = L.msize;
        int key_x = 0, key_y = 0;
        bool have = false;
        uint64_t row = 0;
        uint16_t e = 0;
        for (int bx = ppu_mosaic_floor(x0, s); bx < x1; bx += s) {
            int sx = bx + L.hofs, sy = L.yscroll;
            if (L.hires) sx = 2 * sx + half;
            if (L.opt) ppu_bg_apply_opt(L, ppu, sx, sy);
            // A character row depends on the column of sx and on sy alone.
            if (!have || (sx >> 3) != key_x || sy != key_y) {
                row = ppu_bg_char_row(L, sx, sy, &e);
                key_x = sx >> 3;
                key_y = sy;
                have = true;
            }
            const uint64_t run = ((row >> (8 * (sx & 7))) & 0xFF) * 0x0101010101010101ull;
            int a = bx > x0 ? bx : x0;
            const int b = bx + s < x1 ? bx + s : x1;
            for (; a < b; a += 8) emit(a, b - a < 8 ? b - a : 8, e, run);
        }
        return;
    }
    int x = x0;
    while (x < x1) {
        const int xs = x + L.hofs;
        const int first = xs & 7;
        const int n = 8 - first < x1 - x ? 8 - first : x1 - x;
        int sy = L.yscroll;
        uint16_t e;
        uint64_t pix;
        if (L.hires) {
            // Offset-per-tile keeps the position inside the 16-pixel cell.
            int sx = 2 * xs + half;
            if (L.opt) ppu_bg_apply_opt(L, ppu, sx, sy);
            const int cell = sx & ~15;
            uint64_t left = 0, right = 0;
            if (first < 4) left = ppu_bg_hires_half(ppu_bg_char_row(L, cell, sy, &e), half);
            if (first + n > 4) right = ppu_bg_hires_half(ppu_bg_char_row(L, cell | 8, sy, &e), half);
            pix = (left | right << 32) >> (8 * first);
        } else {
            // Offset-per-tile keeps the position inside the character.
            int sx = xs;
            if (L.opt) ppu_bg_apply_opt(L, ppu, sx, sy);
            pix = ppu_bg_char_row(L, sx, sy, &e) >> (8 * first);
        }
        emit(x, n, e, pix);
        x += n;
    }
}
