// Background set-up shared by both renderers: per-line layer geometry,
// offset-per-tile and the mode-7 line start.
#include "runtime/ppu/ppu_internal.h"

// Turns the registers into the values that background drawing works from. ppu_bg_setup fills one
// BgSetup for a layer and line; where it sets opt, ppu_bg_apply_opt can replace the scrolled
// position with offsets read from BG3's tilemap through ppu_opt_entry. Mode 7 has its own path,
// ppu_m7_line and ppu_m7_line_start.
const uint8_t kPpuModeBpp[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
    {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0},
};

void ppu_bg_setup(BgSetup* L, const PpuState* ppu, int layer, int line)
{
    const PpuRegisters& r = ppu->regs;
    int mode = r.bgmode & 7;
    L->mem = ppu_fetch_memory(ppu);
    L->layer = (uint8_t)layer;
    L->mode = (uint8_t)mode;
    L->bpp = kPpuModeBpp[ppu_mode_index(ppu)][layer & 3];
    L->sc = r.bgsc[layer & 3];
    bool big = (r.bgmode >> (4 + layer)) & 1;
    L->hires = (mode == 5 || mode == 6) ? 1 : 0;
    // Modes 5 and 6 use 16-pixel-wide cells whatever the size bit says; the height still follows
    // that bit.
    L->ushift = (big || L->hires) ? 4 : 3;
    L->tshift = big ? 4 : 3;
    L->msize = ppu_mosaic_size(ppu);
    L->mosaic_bit = (uint8_t)((r.mosaic >> layer) & 1);
    L->mosaic = (L->mosaic_bit && L->msize > 1) ? 1 : 0;
    L->opt = ((mode == 2 || mode == 4 || mode == 6) && layer < 2) ? 1 : 0;
    L->pal_shift = L->bpp == 2 ? 2 : L->bpp == 4 ? 4 : 0;
    L->pal_base = (uint8_t)(mode == 0 ? layer * 32 : 0);
    L->map_base = (uint32_t)(L->sc >> 2) * 1024u;
    L->chr = (uint32_t)((r.char_base >> (4 * layer)) & 0xF) * 4096u;
    L->hofs = r.hofs[layer & 3];
    L->vofs = r.vofs[layer & 3];
    int ly = line;
    if (L->mosaic) ly = ppu_mosaic_line(ppu, line);
    // Doubling comes after mosaic has picked the line: 10 becomes 21 in field 0 with the layer's
    // mosaic bit clear, else 20. The raw bit counts here, even at mosaic size 1.
    if (L->hires && (r.setini & 1)) ly = (ppu->interlace_field == 0 && !L->mosaic_bit) ? 2 * ly + 1 : 2 * ly;
    L->line = ly;
    L->yscroll = ly + L->vofs;
}

uint16_t ppu_opt_entry(const PpuState* ppu, int px, int py)
{
    int t = (ppu->regs.bgmode & 0x40) ? 4 : 3;
    return ppu_fetch_memory(ppu)[ppu_bg_map_address(ppu->regs.bgsc[2], t, t, px, py)];
}

void ppu_bg_apply_opt(const BgSetup& L, const PpuState* ppu, int& xs, int& ys)
{
    // Counts columns from the coarse scroll: hofs 13 and xs 16 give (16 - 8) >> 3 = 1, the first
    // column that can move.
    int c = L.mode == 6 ? (xs - ((L.hofs * 2) & 0xFFF0) - (xs & 15)) >> 4 : (xs - (L.hofs & ~7)) >> 3;
    if (c < 1) return; // the first column keeps the layer's own scroll
    int bx = ppu->regs.hofs[2] + (c - 1) * 8;
    int by = ppu->regs.vofs[2];
    uint16_t bit = L.layer == 0 ? 0x2000 : 0x4000;
    uint16_t h = ppu_opt_entry(ppu, bx, by);
    int nx = xs, ny = ys;
    auto horizontal = [&](uint16_t e) {
        if (L.mode == 6)
            nx = (((e & 0x3F8) + c * 8) * 2) | (xs & 15);
        else
            nx = ((e & 0x3F8) + c * 8) | (xs & 7);
    };
    if (L.mode == 4) {
        if (h & bit) {
            if (h & 0x8000)
                ny = (h & 0x3FF) + L.line;
            else
                horizontal(h);
        }
    } else {
        uint16_t v = ppu_opt_entry(ppu, bx, by + 8);
        if (h & bit) horizontal(h);
        // The offset replaces the layer's vertical scroll, so it is added to the line, not to ys.
        if (v & bit) ny = (v & 0x3FF) + L.line;
    }
    xs = nx;
    ys = ny;
}

int ppu_m7_line(const PpuState* ppu, int line)
{
    if ((ppu->regs.mosaic & 1) && ppu_mosaic_size(ppu) > 1) return ppu_mosaic_line(ppu, line);
    return line;
}

static int32_t sign13(uint16_t v)
{
    v &= 0x1FFF;
    return (v & 0x1000) ? (int32_t)v - 0x2000 : (int32_t)v;
}

// A difference of two 13-bit values fits 14 bits, so bit 13 is its sign: 1500 becomes 476, -1500
// becomes -476.
static int32_t clip10(int32_t n) { return (n & 0x2000) ? (n | ~0x3FF) : (n & 0x3FF); }

void ppu_m7_line_start(const PpuState* ppu, int line, int32_t* start_x, int32_t* start_y)
{
    const PpuRegisters& r = ppu->regs;
    int32_t x0 = sign13(r.m7x), y0 = sign13(r.m7y);
    int32_t cx = clip10(sign13(r.m7hofs) - x0);
    int32_t cy = clip10(sign13(r.m7vofs) - y0);
    int32_t y = line;
    if (r.m7sel & 2) y = 255 - y;
    // Each product drops its low six bits before the sum, so terms can't be merged: 63 + 63 gives
    // 0, but 126 would give 64.
    int32_t a = r.m7[0], b = r.m7[1], c = r.m7[2], d = r.m7[3];
    *start_x = ((a * cx) & ~63) + ((b * y) & ~63) + ((b * cy) & ~63) + x0 * 256;
    *start_y = ((c * cx) & ~63) + ((d * y) & ~63) + ((d * cy) & ~63) + y0 * 256;
}
