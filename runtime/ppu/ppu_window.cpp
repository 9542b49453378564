// Windows: the span lists the fast renderer skips and the per-pixel test.
#include "runtime/ppu/ppu_internal.h"

namespace {

// Decides where a layer's two windows apply on a line, either as spans or pixel by pixel. Each
// route decodes the layer's selection bits, tests position against the window edges, inverts each
// result as selected, then combines the two. The span builder first cuts the line at the window
// edges, so one test at a span's left end holds for the whole span. Spans can reach into the side
// margins, while the pixel tests use the register edges as they are.
struct WindowSelect {
    bool en1, inv1, en2, inv2;
    int logic;
};

WindowSelect window_select(const PpuState* ppu, int layer)
{
    // Each layer owns four bits of wsel, so layer 1 reads bits 4-7; a nibble of 3 means window 1
    // enabled and inverted.
    unsigned sel = (ppu->regs.wsel >> (4 * layer)) & 0xF;
    WindowSelect w;
    w.en1 = sel & 2;
    w.inv1 = sel & 1;
    w.en2 = sel & 8;
    w.inv2 = sel & 4;
    w.logic = (ppu->regs.wlog >> (2 * layer)) & 3;
    return w;
}

bool combine(const WindowSelect& w, bool in1, bool in2)
{
    // The logic applies only when both windows are enabled; otherwise the enabled one decides
    // alone, and with neither the result is false.
    if (w.en1 && w.en2) {
        switch (w.logic) {
        case 0: return in1 || in2;
        case 1: return in1 && in2;
        case 2: return in1 != in2;
        default: return in1 == in2;
        }
    }
    return (w.en1 && in1) || (w.en2 && in2);
}

void insert_breakpoint(PpuWindowSpans* s, int x)
{
    // Only inside the line, sorted, no duplicates.
    if (x <= s->x[0] || x >= s->x[s->count]) return;
    int i = 1;
    while (i < s->count && s->x[i] < x) i++;
    if (s->x[i] == x) return;
    if (s->count >= 7) return; // two windows give at most four edges
    // Shifts from the end so nothing is overwritten, and moves the closing right edge at x[count]
    // too.
    for (int j = s->count; j >= i; j--) s->x[j + 1] = s->x[j];
    s->x[i] = (int16_t)x;
    s->count++;
}

} // namespace

void ppu_build_window_spans(PpuWindowSpans* out, const PpuState* ppu, int layer, int line, int left_margin,
                            int right_margin)
{
    int ml = ppu_margin_allowed(ppu, layer, line, left_margin);
    int mr = ppu_margin_allowed(ppu, layer, line, right_margin);
    out->x[0] = (int16_t)-ml;
    // Right ends are exclusive, hence 256 here and r + 1 for the window edges below.
    out->x[1] = (int16_t)(256 + mr);
    out->count = 1;
    out->mask = 0;
    WindowSelect w = window_select(ppu, layer);
    int l1 = ppu->regs.wh[0], r1 = ppu->regs.wh[1], l2 = ppu->regs.wh[2], r2 = ppu->regs.wh[3];
    if (ml || mr) {
        if (l1 == 0) l1 = -ml;
        if (l2 == 0) l2 = -ml;
        if (r1 == 255) r1 = 255 + mr;
        if (r2 == 255) r2 = 255 + mr;
    }
    if (layer >= 0 && layer < 6 && ((ppu->wide.widen_mask >> layer) & 1)) {
        // Widened windows reach into the margins by the full margin widths.
        auto widen = [&](int& l, int& r, int w0, int w1) {
            // An empty window must stay empty: 100 to 90 widened by 48 each side would become 52
            // to 138.
            if (w1 < w0) return;
            l = w0 - left_margin > -ml ? w0 - left_margin : -ml;
            r = w1 + right_margin < 255 + mr ? w1 + right_margin : 255 + mr;
        };
        if (ppu->wide.widen_flags & 1) widen(l1, r1, ppu->regs.wh[0], ppu->regs.wh[1]);
        if (ppu->wide.widen_flags & 2) widen(l2, r2, ppu->regs.wh[2], ppu->regs.wh[3]);
    }
    if (w.en1 && r1 >= l1) {
        insert_breakpoint(out, l1);
        insert_breakpoint(out, r1 + 1);
    }
    if (w.en2 && r2 >= l2) {
        insert_breakpoint(out, l2);
        insert_breakpoint(out, r2 + 1);
    }
    // Bit i covers x[i] up to, not including, x[i + 1]. With no margins, window 1 alone at 50-99
    // gives edges 0, 50, 100, 256 and mask 2, or 5 when inverted.
    uint8_t mask = 0;
    for (int i = 0; i < out->count; i++) {
        int a = out->x[i];
        bool in1 = (r1 >= l1 && a >= l1 && a <= r1) != w.inv1;
        bool in2 = (r2 >= l2 && a >= l2 && a <= r2) != w.inv2;
        if (combine(w, in1, in2)) mask |= (uint8_t)(1u << i);
    }
    out->mask = mask;
}

int ppu_window_covers(const PpuState* ppu, int layer, int x)
{
    WindowSelect w = window_select(ppu, layer);
    if (!w.en1 && !w.en2) return 0;
    bool on_screen = x >= 0 && x <= 255;
    // Off-screen x counts as outside before the inversion, so an enabled inverted window covers
    // it.
    bool in1 = (on_screen && ppu->regs.wh[0] <= x && x <= ppu->regs.wh[1]) != w.inv1;
    bool in2 = (on_screen && ppu->regs.wh[2] <= x && x <= ppu->regs.wh[3]) != w.inv2;
    return combine(w, in1, in2) ? 1 : 0;
}

void ppu_window_covers_row(const PpuState* ppu, int layer, uint8_t* out)
{
    // ppu_window_covers for x = 0-255, with the selection read once.
    WindowSelect w = window_select(ppu, layer);
    if (!w.en1 && !w.en2) {
        for (int x = 0; x < 256; x++) out[x] = 0;
        return;
    }
    for (int x = 0; x < 256; x++) {
        bool in1 = (ppu->regs.wh[0] <= x && x <= ppu->regs.wh[1]) != w.inv1;
        bool in2 = (ppu->regs.wh[2] <= x && x <= ppu->regs.wh[3]) != w.inv2;
        out[x] = combine(w, in1, in2) ? 1 : 0;
    }
}
