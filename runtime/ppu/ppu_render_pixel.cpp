// The per-pixel renderer: every pixel of the row is resolved through the
// mode's priority list, with the full model (high resolution, offset-per-tile
// in every mode, EXTBG, direct colour).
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

void sample_layer(const RowContext& ctx, const PpuState* ppu, int layer, int x, bool main_screen, LayerPixel* out)
{
    out->done = true;
    out->opaque = false;
    if (ctx.mode == 7) {
        int xx = x;
        int s = ppu_mosaic_size(ppu);
        if (((ppu->regs.mosaic >> layer) & 1) && s > 1) xx = ppu_mosaic_floor(xx, s);
        if (ppu->regs.m7sel & 1) xx = 255 - xx;
        int v = ppu_m7_sample(ppu, ctx.mem, ctx.m7x + ppu->regs.m7[0] * xx, ctx.m7y + ppu->regs.m7[2] * xx);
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

void ppu_render_line_pixels(PpuState* ppu, int line)
{
    if (!ppu || !ppu->buffer || line < 1 || line > 224) return;
    RowContext ctx;
    row_setup(&ctx, ppu, line);
    uint32_t* row = row_pointer(ppu, line);
    for (int x = -(int)ppu->left_ext; x <= 255 + (int)ppu->right_ext; x++) render_pixel(ctx, ppu, x, row);
}
