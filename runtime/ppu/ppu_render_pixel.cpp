// The per-pixel renderer: every pixel of the row is resolved through the
// mode's priority list, with the full model (high resolution, offset-per-tile
// in every mode, EXTBG, direct colour).
#include <algorithm>
#include <cstring>

#include "runtime/ppu/ppu_bg_row.h"
#include "runtime/ppu/ppu_internal.h"
#include "runtime/ppu/ppu_wide_internal.h"

namespace {

struct PriorityEntry {
    int8_t layer;   // 0-3 BG, 4 OBJ
    int8_t prio;    // tile or OBJ priority; -1 any (mode-7 BG1)
};

struct PriorityList {
    uint8_t count;
    PriorityEntry e[12];
};

const PriorityList kLists[10] = {
    {12, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {10, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {6, {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {5, {{4, 3}, {4, 2}, {4, 1}, {0, -1}, {4, 0}}},
    {10, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {7, {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, -1}, {4, 0}, {1, 0}}},
};

// Everything about the row that does not change from pixel to pixel.
struct RowContext {
    int line;
    int mode;
    int mi;
    bool has[4];
    BgSetup bg[4];
    const uint16_t* mem;
    int32_t m7x, m7y;
};

void row_setup(RowContext* ctx, PpuState* ppu, int line)
{
    ctx->line = line;
    ctx->mode = ppu->regs.bgmode & 7;
    ctx->mi = ppu_mode_index(ppu);
    ctx->mem = ppu_fetch_memory(ppu);
    for (int layer = 0; layer < 4; layer++) {
        ctx->has[layer] = kPpuModeBpp[ctx->mi][layer] != 0;
        if (ctx->has[layer] && ctx->mode != 7) ppu_bg_setup(&ctx->bg[layer], ppu, layer, line);
    }
    if (ctx->mode == 7) {
        ppu_m7_line_start(ppu, ppu_m7_line(ppu, line), &ctx->m7x, &ctx->m7y);
        ppu->m7_line_x = ctx->m7x;
        ppu->m7_line_y = ctx->m7y;
    }
}

struct LayerPixel {
    bool done;
    bool opaque;
    int8_t prio;
    uint16_t color; // BGR555
};

// The mode-7 plane's colour number at screen x for BG1 or EXTBG's BG2.
inline int m7_pixel(const RowContext& ctx, const PpuState* ppu, int layer, int x)
{
    int xx = x;
    int s = ppu_mosaic_size(ppu);
    if (((ppu->regs.mosaic >> layer) & 1) && s > 1) xx = ppu_mosaic_floor(xx, s);
    if (ppu->regs.m7sel & 1) xx = 255 - xx;
    return ppu_m7_sample(ppu, ctx.mem, ctx.m7x + ppu->regs.m7[0] * xx, ctx.m7y + ppu->regs.m7[2] * xx);
}

void sample_layer(const RowContext& ctx, const PpuState* ppu, int layer, int x, bool main_screen, LayerPixel* out)
{
    out->done = true;
    out->opaque = false;
    if (ctx.mode == 7) {
        int v = m7_pixel(ctx, ppu, layer, x);
        if (layer == 0) {
            if (!v) return;
            out->opaque = true;
            out->prio = -1;
            out->color = (ppu->regs.cgwsel & 1) ? ppu_direct_color(v, 0) : (uint16_t)(ppu->cgram[v] & 0x7FFF);
        } else {
            if (!(v & 0x7F)) return;
            out->opaque = true;
            out->prio = (int8_t)(v >> 7);
            out->color = (uint16_t)(ppu->cgram[v & 0x7F] & 0x7FFF);
        }
        return;
    }
    const BgSetup& L = ctx.bg[layer];
    uint16_t e;
    if (ppu->left_ext || ppu->right_ext) {
        // The widescreen split moves status-bar pieces into the margins.
        if (!ppu_wide_split_x(ppu, layer, ctx.line, ppu_layer_windowed(ppu, main_screen ? 0 : 1, layer), x, &x))
            return;
    }
    int v = ppu_bg_sample(L, ppu, x, main_screen, &e);
    if (!v) return;
    out->opaque = true;
    out->prio = (int8_t)((e >> 13) & 1);
    if (L.bpp == 8 && (ppu->regs.cgwsel & 1))
        out->color = ppu_direct_color(v, (e >> 10) & 7);
    else
        out->color = (uint16_t)(ppu->cgram[ppu_bg_color_index(L, e, v) & 0xFF] & 0x7FFF);
}

struct ScreenPixel {
    uint16_t color;
    uint8_t layer; // 0-3 BG, 4/6 OBJ, 5 backdrop
};

ScreenPixel resolve(const RowContext& ctx, const PpuState* ppu, int screen, int x)
{
    LayerPixel cache[4] = {};
    const PriorityList& list = kLists[ctx.mi];
    for (int i = 0; i < list.count; i++) {
        const PriorityEntry& pe = list.e[i];
        int layer = pe.layer;
        if (!ppu_layer_enabled(ppu, screen, layer)) continue;
        if (ppu_layer_windowed(ppu, screen, layer) && ppu_window_covers(ppu, layer, x)) continue;
        if (layer == PPU_LAYER_OBJ) {
            uint16_t o = ppu->obj_line[x + PPU_LINE_ORIGIN];
            if ((o >> 12) != pe.prio * 4 + 2) continue;
            return {ppu_entry_color(ppu, o, x),
                    (uint8_t)((o & 0xFF) < 192 ? PPU_LAYER_OBJ_NOMATH : PPU_LAYER_OBJ)};
        }
        if (!ctx.has[layer]) continue;
        LayerPixel& lp = cache[layer];
        if (!lp.done) sample_layer(ctx, ppu, layer, x, screen == 0, &lp);
        if (lp.opaque && (pe.prio < 0 || lp.prio == pe.prio)) return {lp.color, (uint8_t)layer};
    }
    return {(uint16_t)(ppu->cgram[0] & 0x7FFF), (uint8_t)PPU_LAYER_COLOR};
}

bool clip_black(int sel, bool in_window)
{
    switch (sel & 3) {
    case 0: return false;
    case 1: return !in_window;
    case 2: return in_window;
    default: return true;
    }
}

bool math_allowed(int sel, bool in_window)
{
    switch (sel & 3) {
    case 0: return true;
    case 1: return in_window;
    case 2: return !in_window;
    default: return false;
    }
}

void render_pixel(const RowContext& ctx, PpuState* ppu, int x, uint32_t* row)
{
    const PpuRegisters& r = ppu->regs;
    int cr = 0, cg = 0, cb = 0;
    if (!(r.inidisp & 0x80)) {
        ScreenPixel m = resolve(ctx, ppu, 0, x);
        cr = m.color & 31;
        cg = (m.color >> 5) & 31;
        cb = (m.color >> 10) & 31;
        bool in_window = ppu_window_covers(ppu, PPU_LAYER_COLOR, x) != 0;
        if (clip_black(r.cgwsel >> 6, in_window)) cr = cg = cb = 0;
        bool math = m.layer < 6 && ((r.cgadsub >> m.layer) & 1) && math_allowed(r.cgwsel >> 4, in_window);
        bool sub_backdrop = true;
        ScreenPixel s = {0, PPU_LAYER_COLOR};
        if ((math && (r.cgwsel & 2)) || (r.setini & 0x08) || ctx.mode == 5 || ctx.mode == 6) {
            s = resolve(ctx, ppu, 1, x);
            sub_backdrop = s.layer == PPU_LAYER_COLOR;
        }
        if (math) {
            uint16_t op = (!(r.cgwsel & 2) || sub_backdrop) ? r.coldata : s.color;
            int orr = op & 31, og = (op >> 5) & 31, ob = (op >> 10) & 31;
            if (r.cgadsub & 0x80) {
                cr -= orr;
                cg -= og;
                cb -= ob;
            } else {
                cr += orr;
                cg += og;
                cb += ob;
            }
            if ((r.cgadsub & 0x40) && !((r.cgwsel & 2) && sub_backdrop)) {
                cr >>= 1;
                cg >>= 1;
                cb >>= 1;
            }
            cr = cr < 0 ? 0 : cr > 31 ? 31 : cr;
            cg = cg < 0 ? 0 : cg > 31 ? 31 : cg;
            cb = cb < 0 ? 0 : cb > 31 ? 31 : cb;
        }
    }
    const int b = r.inidisp & 15;
    auto level = [b](int c) { return b * ((c << 3) | (c >> 2)) / 15; };
    row[ppu->x_offset + x] = (r.inidisp & 0x80) ? 0 : ppu_pack_pixel(level(cr), level(cg), level(cb));
}

uint32_t* row_pointer(PpuState* ppu, int line)
{
    return (uint32_t*)((uint8_t*)ppu->buffer + (size_t)(line - 1) * ppu->pitch);
}

} // namespace

void ppu_render_pixel(PpuState* ppu, int x, int line)
{
    if (!ppu || !ppu->buffer || line < 1 || line > 224) return;
    if (x < -(int)ppu->left_ext || x > 255 + (int)ppu->right_ext) return;
    RowContext ctx;
    row_setup(&ctx, ppu, line);
    render_pixel(ctx, ppu, x, row_pointer(ppu, line));
}

namespace {

// ---- The row at once --------------------------------------------------------
// The same resolution as render_pixel, organised by row: the decisions that
// hold for the whole line (which priority entries are live, which layers
// are windowed, the brightness levels) are taken once, every live layer is
// sampled across the row through the background rows (a character row per
// run in every format), the windows are evaluated once per layer and pixel;
// each pixel then only walks the live entries. The widescreen margins keep
// the pixel path.

enum : int { ROW_W = 256 };

struct LayerRow {
    uint8_t opaque[ROW_W];
    int8_t prio[ROW_W];
    uint16_t color[ROW_W];
};

// A resolved screen row, colour and layer in arrays of their own.
struct ScreenRow {
    uint16_t color[ROW_W];
    uint8_t layer[ROW_W];
};

struct RowScratch {
    LayerRow bg[4];
    uint8_t win[6][ROW_W]; // window coverage of layers 0-5
    bool win_done[6];
};

// A tiled layer across the row as sample_layer gives it pixel by pixel,
// through the shared background rows: the tile's priority, palette and
// colour source once per run, in every format.
void sample_bg_row(const RowContext& ctx, const PpuState* ppu, int layer, bool main_screen, LayerRow* out)
{
    const BgSetup& L = ctx.bg[layer];
    const bool direct = L.bpp == 8 && (ppu->regs.cgwsel & 1);
    const uint16_t* cgram = ppu->cgram;
    ppu_bg_row(L, ppu, main_screen, 0, ROW_W, [&](int x, int n, uint16_t e, uint64_t pix) {
        const int8_t prio = (int8_t)((e >> 13) & 1);
        // ppu_bg_color_index without the pixel: the tile's palette start.
        const int pal = L.bpp == 8 ? 0 : L.pal_base + (((e >> 10) & 7) << L.pal_shift);
        const int q = (e >> 10) & 7;
        for (int i = 0; i < n; i++, pix >>= 8) {
            const int v = (int)(pix & 0xFF);
            out->opaque[x + i] = v != 0;
            out->prio[x + i] = prio;
            out->color[x + i] =
                !v ? 0 : direct ? ppu_direct_color(v, q) : (uint16_t)(cgram[(pal + v) & 0xFF] & 0x7FFF);
        }
    });
}

const uint8_t* window_row(RowScratch* sc, const PpuState* ppu, int layer)
{
    if (!sc->win_done[layer]) {
        ppu_window_covers_row(ppu, layer, sc->win[layer]);
        sc->win_done[layer] = true;
    }
    return sc->win[layer];
}

// Mode 7 across the row: BG1 (any priority) or EXTBG's BG2.
void sample_m7_row(const RowContext& ctx, const PpuState* ppu, int layer, LayerRow* out)
{
    const bool direct = (ppu->regs.cgwsel & 1) != 0;
    const bool mosaic = ((ppu->regs.mosaic >> layer) & 1) && ppu_mosaic_size(ppu) > 1;
    const bool flip = ppu->regs.m7sel & 1;
    const int32_t a = ppu->regs.m7[0], c = ppu->regs.m7[2];
    // Without mosaic the plane position steps by M7A and M7C per pixel,
    // which is m7_pixel's product form added up.
    int32_t X = ctx.m7x + a * (flip ? 255 : 0), Y = ctx.m7y + c * (flip ? 255 : 0);
    const int32_t dx = flip ? -a : a, dy = flip ? -c : c;
    const uint16_t* mem = ctx.mem;
    const bool wraps = !(ppu->regs.m7sel & 0x80);
    uint8_t v[ROW_W];
    if (mosaic) {
        for (int x = 0; x < ROW_W; x++) v[x] = (uint8_t)m7_pixel(ctx, ppu, layer, x);
    } else if (wraps) {
        ppu_m7_row_repeat(
            mem, X, Y, dx, dy, ROW_W,
#if defined(__SSE2__)
            [&](int x, __m128i p) { _mm_storel_epi64((__m128i*)(v + x), _mm_packus_epi16(p, p)); },
#else
            [](int, int) {},
#endif
            [&](int x, int p) { v[x] = (uint8_t)p; });
    } else {
        for (int x = 0; x < ROW_W; x++, X += dx, Y += dy) v[x] = (uint8_t)ppu_m7_sample(ppu, mem, X, Y);
    }
    if (layer == 0) {
        for (int x = 0; x < ROW_W; x++) {
            out->opaque[x] = v[x] != 0;
            out->prio[x] = -1;
            out->color[x] = direct ? ppu_direct_color(v[x], 0) : (uint16_t)(ppu->cgram[v[x]] & 0x7FFF);
        }
    } else {
        for (int x = 0; x < ROW_W; x++) {
            out->opaque[x] = (v[x] & 0x7F) != 0;
            out->prio[x] = (int8_t)(v[x] >> 7);
            out->color[x] = (uint16_t)(ppu->cgram[v[x] & 0x7F] & 0x7FFF);
        }
    }
}

// resolve() for every pixel of the row on one screen. The first live
// entry of the priority list that a layer's pixel answers wins; each layer
// is passed over the row once, keeping for each pixel the answer with the
// lowest place in the list.
void resolve_row(const RowContext& ctx, const PpuState* ppu, int screen, RowScratch* sc, ScreenRow* out)
{
    enum : uint8_t { NONE = 0xFF };
    uint8_t bg_rank[4][2];  // place of (layer, priority); NONE: not live
    uint8_t obj_rank[4];    // place of OBJ priority 0-3
    uint8_t bg_any[4];      // place of a mode-7 BG1 entry (any priority)
    std::memset(bg_rank, NONE, sizeof bg_rank);
    std::memset(obj_rank, NONE, sizeof obj_rank);
    std::memset(bg_any, NONE, sizeof bg_any);
    const uint8_t* win[5] = {};
    bool live_layer[5] = {};
    const PriorityList& list = kLists[ctx.mi];
    for (int i = 0; i < list.count; i++) {
        const PriorityEntry& pe = list.e[i];
        int layer = pe.layer;
        if (!ppu_layer_enabled(ppu, screen, layer)) continue;
        if (layer != PPU_LAYER_OBJ && !ctx.has[layer]) continue;
        if (!live_layer[layer]) {
            live_layer[layer] = true;
            if (ppu_layer_windowed(ppu, screen, layer)) win[layer] = window_row(sc, ppu, layer);
            if (layer != PPU_LAYER_OBJ) {
                if (ctx.mode == 7) sample_m7_row(ctx, ppu, layer, &sc->bg[layer]);
                else sample_bg_row(ctx, ppu, layer, screen == 0, &sc->bg[layer]);
            }
        }
        if (layer == PPU_LAYER_OBJ) obj_rank[pe.prio & 3] = (uint8_t)i;
        else if (pe.prio < 0) bg_any[layer] = (uint8_t)i;
        else bg_rank[layer][pe.prio & 1] = (uint8_t)i;
    }
    const uint16_t backdrop = (uint16_t)(ppu->cgram[0] & 0x7FFF);
    int live_bgs = 0, only = -1;
    for (int layer = 0; layer < 4; layer++)
        if (live_layer[layer]) live_bgs++, only = layer;
    if (live_bgs == 1 && !live_layer[PPU_LAYER_OBJ] && !win[only]) {
        // One background alone: every pixel it draws wins.
        const LayerRow& lr = sc->bg[only];
        for (int x = 0; x < ROW_W; x++) {
            out->color[x] = lr.opaque[x] ? lr.color[x] : backdrop;
            out->layer[x] = lr.opaque[x] ? (uint8_t)only : (uint8_t)PPU_LAYER_COLOR;
        }
        return;
    }
    uint8_t best[ROW_W];
    std::memset(best, NONE, sizeof best);
    std::fill(out->color, out->color + ROW_W, backdrop);
    std::memset(out->layer, PPU_LAYER_COLOR, sizeof out->layer);
    for (int layer = 0; layer < 4; layer++) {
        if (!live_layer[layer]) continue;
        const LayerRow& lr = sc->bg[layer];
        const uint8_t* w = win[layer];
        for (int x = 0; x < ROW_W; x++) {
            if (!lr.opaque[x] || (w && w[x])) continue;
            uint8_t r = bg_any[layer] != NONE ? bg_any[layer] : bg_rank[layer][lr.prio[x] & 1];
            if (r < best[x]) {
                best[x] = r;
                out->color[x] = lr.color[x];
                out->layer[x] = (uint8_t)layer;
            }
        }
    }
    if (live_layer[PPU_LAYER_OBJ]) {
        const uint8_t* w = win[PPU_LAYER_OBJ];
        for (int x = 0; x < ROW_W; x++) {
            uint16_t o = ppu->obj_line[x + PPU_LINE_ORIGIN];
            int nib = o >> 12;
            if ((nib & 3) != 2 || (w && w[x])) continue; // priority p is stored as p x 4 + 2
            uint8_t r = obj_rank[nib >> 2];
            if (r < best[x]) {
                best[x] = r;
                out->color[x] = ppu_entry_color(ppu, o, x);
                out->layer[x] = (uint8_t)((o & 0xFF) < 192 ? PPU_LAYER_OBJ_NOMATH : PPU_LAYER_OBJ);
            }
        }
    }
}

void render_row(const RowContext& ctx, PpuState* ppu, uint32_t* row)
{
    const PpuRegisters& r = ppu->regs;
    uint32_t* dst = row + ppu->x_offset;
    if (r.inidisp & 0x80) {
        for (int x = 0; x < ROW_W; x++) dst[x] = 0;
        return;
    }
    RowScratch sc;
    for (bool& d : sc.win_done) d = false;
    ScreenRow main_row, sub_row;
    resolve_row(ctx, ppu, 0, &sc, &main_row);
    bool sub_done = false;
    const uint8_t* cwin = window_row(&sc, ppu, PPU_LAYER_COLOR);
    const int b = r.inidisp & 15;
    uint8_t level[32];
    for (int c = 0; c < 32; c++) level[c] = (uint8_t)(b * ((c << 3) | (c >> 2)) / 15);
    // The line's decisions by colour-window state and by layer.
    const bool clip[2] = {clip_black(r.cgwsel >> 6, false), clip_black(r.cgwsel >> 6, true)};
    const bool allowed[2] = {math_allowed(r.cgwsel >> 4, false), math_allowed(r.cgwsel >> 4, true)};
    bool layer_math[8] = {};
    for (int k = 0; k < 6; k++) layer_math[k] = (r.cgadsub >> k) & 1;
    // The registers as locals: the loop below stores pixels, which the
    // compiler could not otherwise keep apart from them.
    const bool use_sub = (r.cgwsel & 2) != 0;
    const bool subtract = (r.cgadsub & 0x80) != 0, half = (r.cgadsub & 0x40) != 0;
    const uint16_t fixed = r.coldata;
    uint32_t out_r[32], out_g[32], out_b[32];
    for (int c = 0; c < 32; c++) {
        out_r[c] = (uint32_t)level[c] << 16;
        out_g[c] = (uint32_t)level[c] << 8;
        out_b[c] = level[c];
    }
    // Colour math on the three channels at once: each 5-bit channel sits in
    // a 10-bit field (red at bit 0, green 10, blue 20) whose bit 5 catches
    // the carry of an add and the borrow of a subtract.
    const uint32_t kFields = 0x01F07C1Fu, kGuard = 0x02008020u;
    auto spread = [](uint32_t c) { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); };
    const uint32_t fixed_spread = spread(fixed);
    if (!use_sub) {
        // No sub screen on this line: the operand is the fixed colour. (High
        // resolution shows the sub screen only through colour math here, so
        // it is resolved only for a pixel whose math takes it.)
        const uint32_t add = fixed_spread, sub = fixed_spread;
        for (int x = 0; x < ROW_W; x++) {
            const int in_window = cwin[x] != 0;
            const uint32_t c = clip[in_window] ? 0 : main_row.color[x];
            uint32_t f = spread(c);
            if (layer_math[main_row.layer[x] & 7] && allowed[in_window]) {
                if (subtract) {
                    f = (f | kGuard) - sub;
                    uint32_t g = f & kGuard;
                    f &= g - (g >> 5);
                } else {
                    f += add;
                    if (!half) {
                        uint32_t g = f & kGuard;
                        f = (f | (g - (g >> 5))) & kFields;
                    }
                }
                if (half) f = (f >> 1) & kFields;
            }
            dst[x] = out_r[f & 31] | out_g[(f >> 10) & 31] | out_b[(f >> 20) & 31];
        }
        return;
    }
    for (int x = 0; x < ROW_W; x++) {
        const int in_window = cwin[x] != 0;
        const uint32_t c = clip[in_window] ? 0 : main_row.color[x];
        const bool math = layer_math[main_row.layer[x] & 7] && allowed[in_window];
        bool sub_backdrop = true;
        uint16_t sub_color = 0;
        if (math) {
            if (!sub_done) {
                resolve_row(ctx, ppu, 1, &sc, &sub_row);
                sub_done = true;
            }
            sub_color = sub_row.color[x];
            sub_backdrop = sub_row.layer[x] == PPU_LAYER_COLOR;
        }
        if (!math) {
            dst[x] = out_r[c & 31] | out_g[(c >> 5) & 31] | out_b[(c >> 10) & 31];
            continue;
        }
        const uint32_t op = (!use_sub || sub_backdrop) ? fixed_spread : spread(sub_color);
        const bool halve = half && !(use_sub && sub_backdrop);
        uint32_t f;
        if (subtract) {
            // Channels below 0 are 0, halved or not.
            f = (spread(c) | kGuard) - op;
            uint32_t g = f & kGuard;
            f &= g - (g >> 5);
        } else {
            f = spread(c) + op;
            if (!halve) {
                // Channels above 31 are 31.
                uint32_t g = f & kGuard;
                f = (f | (g - (g >> 5))) & kFields;
            }
        }
        if (halve) f = (f >> 1) & kFields;
        dst[x] = out_r[f & 31] | out_g[(f >> 10) & 31] | out_b[(f >> 20) & 31];
    }
}

} // namespace

void ppu_render_line_pixels(PpuState* ppu, int line)
{
    if (!ppu || !ppu->buffer || line < 1 || line > 224) return;
    RowContext ctx;
    row_setup(&ctx, ppu, line);
    uint32_t* row = row_pointer(ppu, line);
    if (!ppu->left_ext && !ppu->right_ext) {
        render_row(ctx, ppu, row);
        return;
    }
    for (int x = -(int)ppu->left_ext; x <= 255 + (int)ppu->right_ext; x++) render_pixel(ctx, ppu, x, row);
}
