// Widescreen rules on the drawing side: which layers reach the margins, how
// a layer that does not is filled (wrap, mirror, stretch), and the HUD, split
// and nudge rules that move pieces of a line sideways.
#include <cstring>

#include "runtime/ppu/ppu_wide_internal.h"

namespace {

// Draws background lines that reach past the 256-pixel screen and moves HUD parts out to its
// edges. ppu_wide_draw_layer first offers a line in modes 0 and 1 to fill_layer, which draws it
// into the shared s_fill and copies pixels from there. If no fill rule applies, ppu_wide_pieces
// cuts the visible spans into shifted pieces for the caller's drawing routine. With a capture
// active, both paths draw into the capture line, which is merged into the real buffer at the end.
// The fill and capture merges keep the larger of two entries, so the order of layers does not
// decide who wins.
inline bool in_lines(uint8_t start, uint8_t end, int line) { return start < end && line >= start && line < end; }

int max_ext(const PpuState* ppu) { return ppu->left_ext > ppu->right_ext ? ppu->left_ext : ppu->right_ext; }

// First segment-stretch range of a BG holding the line, or -1.
int stretch_range(const PpuState* ppu, int bg, int line)
{
    // The permission is either 0 or the width passed in, so the wider side is asked about; with
    // both extensions 0 no range is found.
    if (!ppu_margin_allowed(ppu, bg, line, max_ext(ppu))) return -1;
    for (int k = 0; k < 6; k++)
        if (in_lines(ppu->wide.stretch_line_start[k][bg], ppu->wide.stretch_line_end[k][bg], line)) return k;
    return -1;
}

// A range whose low bound is not below its high bound is passed over, so the second one still gets
// its chance.
int mirror_range(const PpuState* ppu, int bg, int line)
{
    if (!ppu_margin_allowed(ppu, bg, line, max_ext(ppu))) return -1;
    for (int k = 0; k < 2; k++)
        if (in_lines(ppu->wide.mirror_line_start[k][bg], ppu->wide.mirror_line_end[k][bg], line) &&
            ppu->wide.mirror_low[k][bg] < ppu->wide.mirror_high[k][bg])
            return k;
    return -1;
}

bool split_range(const PpuState* ppu, int bg, int line, int* c, int* d)
{
    for (int k = 0; k < 2; k++) {
        if (!in_lines(ppu->wide.split_line_start[k][bg], ppu->wide.split_line_end[k][bg], line)) continue;
        int xs = ppu->wide.split_x_start[k][bg], xe = ppu->wide.split_x_end[k][bg];
        // A split at 0 or an empty middle is skipped without ending the search.
        if (xs == 0 || xs >= xe) continue;
        *c = xs;
        *d = xe;
        return true;
    }
    return false;
}

bool bg3_hud_line(const PpuState* ppu, int line)
{
    // The low seven bits of the flags are a line limit, with 0 meaning off; bit 7 is a separate
    // switch, tested elsewhere as hud7.
    int limit = ppu->hud.flags & 0x7F;
    return limit && line < limit && ppu->x_offset;
}

// Scratch line of the fill rules (main thread only, like all rendering).
uint16_t s_fill[PPU_LINE_ENTRIES];

inline bool on_line(int x) { return x >= -PPU_LINE_ORIGIN && x < PPU_LINE_ENTRIES - PPU_LINE_ORIGIN; }

inline void copy_entry(uint16_t* target, int x, int src)
{
    if (!on_line(x) || !on_line(src)) return;
    uint16_t v = s_fill[src + PPU_LINE_ORIGIN];
    uint16_t& t = target[x + PPU_LINE_ORIGIN];
    if (t < v) t = v;
}

// Span i runs from x[i] up to x[i + 1], so there is one more bound than spans, and a set mask bit
// hides its span.
void draw_spans(const PpuWideDrawer* d, uint16_t* buf, const PpuWindowSpans* spans)
{
    for (int i = 0; i < spans->count; i++)
        if (!((spans->mask >> i) & 1)) d->draw(d, buf, spans->x[i], spans->x[i + 1], 0);
}

// The fill rules of modes 0 and 1; false when none applies to the layer.
bool fill_layer(PpuState* ppu, int bg, int line, uint16_t* target, const PpuWindowSpans* spans,
                const PpuWideDrawer* d)
{
    const PpuWideTables& t = ppu->wide;
    const uint8_t bit = (uint8_t)(1u << bg);
    int sr = stretch_range(ppu, bg, line);
    // Stretching takes precedence, so mirror ranges are looked up only when no stretch range holds
    // the line.
    int mr = sr < 0 ? mirror_range(ppu, bg, line) : -1;
    bool mirror_fill = (t.mirror_fill_mask & bit) != 0;
    bool wrap_fill = (t.wrap_fill_mask & bit) != 0;
    bool set2 = in_lines(t.nm_start[1][bg], t.nm_end[1][bg], line);
    bool set3 = in_lines(t.nm_start[2][bg], t.nm_end[2][bg], line);
    // Returning here leaves the target untouched, which lets the caller draw the line in pieces
    // instead.
    if (sr < 0 && mr < 0 && !mirror_fill && !wrap_fill && !set2 && !set3) return false;

    for (int i = 0; i < PPU_LINE_ENTRIES; i++) s_fill[i] = PPU_BACKDROP_WORD;
    // The layer is drawn to scratch first because the rules below read one source pixel for
    // several targets, or from elsewhere on the line.
    draw_spans(d, s_fill, spans);
    const int le = ppu->left_ext, re = ppu->right_ext, h = ppu->x_offset;

    if (sr >= 0) {
        int n = t.stretch_count[sr][bg];
        if (n > 8) n = 8;
        for (int k = 0; k < n; k++) {
            const PpuStretchSegment& s = t.stretch[sr][bg][k];
            if (s.src_start >= s.src_end || s.dst_start >= s.dst_end) continue;
            // Clipping moves only the loop bounds; the scale is still measured from dst_start, so
            // a cut segment keeps its proportions.
            int from = s.dst_start > -le ? s.dst_start : -le;
            int to = s.dst_end < 256 + re ? s.dst_end : 256 + re;
            const int64_t sw = s.src_end - s.src_start, tw = s.dst_end - s.dst_start;
            for (int x = from; x < to; x++) {
                // Samples at pixel centres. With source 0-100 stretched over -50 to 150, x 0 gives
                // 101 * 100 / 400 = 25 and the last pixel, 149, gives 99, still inside the source.
                int64_t sx = s.src_start + ((int64_t)(x - s.dst_start) * 2 + 1) * sw / (tw * 2);
                if (sx >= 0 && sx <= 255) copy_entry(target, x, (int)sx);
            }
        }
        return true;
    }
    if (mr >= 0) {
        // The bounds are BG positions; taking off the scroll turns them into screen x.
        int u = t.mirror_low[mr][bg] - (int)ppu->regs.hofs[bg];
        int v = t.mirror_high[mr][bg] - (int)ppu->regs.hofs[bg];
        for (int x = -le; x < 256 + re; x++) {
            // Reflects about the edge with the edge pixel doubled: for u 16, x 15 reads 16 and x
            // 10 reads 21. It reflects once, so a source beyond the opposite edge leaves the pixel
            // alone.
            int src = x < u ? 2 * u - x - 1 : x >= v ? 2 * v - x - 1 : x;
            if (src < u || src >= v || src < -le || src >= 256 + re) continue;
            copy_entry(target, x, src);
        }
        return true;
    }
    if (set3) {
        for (int x = -h; x < 256 + h; x++) {
            // Spreads the 256 screen pixels over the width including x_offset on both sides. With
            // h 64, x -64 reads 0, x 0 reads 42 and x 319 reads 255.
            int sx = (int)(((int64_t)(x + h) * 256) / (2 * h + 256));
            copy_entry(target, x, sx > 255 ? 255 : sx);
        }
        return true;
    }
    for (int x = 0; x < 256; x++) copy_entry(target, x, x);
    // Set 2 wraps as far as x_offset, whereas the mask-driven fills stop at the extensions.
    const int wl = set2 ? h : le, wr = set2 ? h : re;
    const bool wrap = wrap_fill || set2;
    // At x -1 wrapping reads 255 and mirroring reads 1, so the mirrored edge pixel is not doubled;
    // x 256 likewise reads 0 or 254. Wrapping wins when both are asked for.
    for (int x = -wl; x < 0; x++) copy_entry(target, x, wrap ? x + 256 : -x);
    for (int i = 0; i < wr; i++) copy_entry(target, 256 + i, wrap ? i : 254 - i);
    return true;
}

// Clips a piece to the line buffer and returns the new count. An empty piece, or one beyond the
// array's capacity, is dropped and the count stays as it was.
int add_piece(PpuWidePiece* out, int n, int x0, int x1, int shift)
{
    if (x0 < -PPU_LINE_ORIGIN) x0 = -PPU_LINE_ORIGIN;
    if (x1 > PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) x1 = PPU_LINE_ENTRIES - PPU_LINE_ORIGIN;
    if (x0 >= x1 || n >= PPU_WIDE_MAX_PIECES) return n;
    out[n].x0 = (int16_t)x0;
    out[n].x1 = (int16_t)x1;
    out[n].shift = (int16_t)shift;
    return n + 1;
}

bool single_unmasked(const PpuWindowSpans* s) { return s->count == 1 && s->mask == 0; }

} // namespace

void ppu_wide_layer_margins(const PpuState* ppu, int layer, int line, int* left, int* right)
{
    *left = ppu_margin_allowed(ppu, layer, line, ppu->left_ext);
    *right = ppu_margin_allowed(ppu, layer, line, ppu->right_ext);
    // HUD sprites may move out by x_offset, so their layer needs that much room even where the
    // extensions are smaller. The sprite test counts lines from 0, hence line - 1.
    if (layer == PPU_LAYER_OBJ && (ppu->hud.flags & 0x80) && ppu_wide_obj_hud_line(ppu, line - 1)) {
        *left = ppu->x_offset;
        *right = ppu->x_offset;
    }
}

// Modes 2 and 3 draw without captures.
static const PpuCaptureRect* layer_capture(const PpuState* ppu, int layer, int line)
{
    const int mode = ppu->regs.bgmode & 7;
    if (mode == 2 || mode == 3 || layer < 0 || layer > 3) return nullptr;
    return ppu_capture_rect_for(ppu, layer, line - 1);
}

bool ppu_wide_layer_special(const PpuState* ppu, int layer, int line)
{
    return ppu_wide_geometry_on(ppu) || layer_capture(ppu, layer, line) != nullptr;
}

// Tries the BG3 HUD rule, then the split, then plain or nudged spans; the first that applies
// supplies all the pieces. The clip at the end then trims whichever list came out. In each piece,
// BG x is screen x plus shift.
int ppu_wide_pieces(const PpuState* ppu, int layer, int line, const PpuWindowSpans* spans, bool windowed,
                    uint8_t routine, uint8_t bpp, PpuWidePiece* out)
{
    int n = 0;
    const int h = ppu->x_offset;
    const bool hud7 = (ppu->hud.flags & 0x80) != 0;
    bool moved = false;
    if (layer == 2 && routine == PPU_WIDE_R8X8 && bpp == 2 && bg3_hud_line(ppu, line) &&
        (hud7 || single_unmasked(spans))) {
        int l = ppu->hud.left_bound, r = ppu->hud.right_bound;
        // With bounds 80 and 176 and h 40, BG 0-79 lands at -40 to 39, the middle stays put, and
        // BG 176-255 lands at 216 to 295. The gaps between them stay empty.
        n = add_piece(out, n, -h, l - h, h);
        n = add_piece(out, n, l, r, 0);
        n = add_piece(out, n, r + h, 256 + h, -h);
        moved = true;
    }
    int c, d;
    if (!moved && layer < 4 && ((routine == PPU_WIDE_R8X8 && bpp == 4) || routine == PPU_WIDE_ROPT) && !windowed &&
        stretch_range(ppu, layer, line) < 0 && split_range(ppu, layer, line, &c, &d)) {
        int g = ppu->left_ext, hh = ppu->right_ext;
        // Bit 7 moves the outer parts by the full x_offset in place of the extensions.
        if (hud7 && h) g = hh = h;
        if (g || hh) {
            // The parts left of c and right of d move outwards: with c 100, d 150 and margins of
            // 32 they cover -32 to 67 and 182 to 287.
            n = add_piece(out, n, -g, c - g, g);
            n = add_piece(out, n, c, d, 0);
            n = add_piece(out, n, d + hh, 256 + hh, -hh);
            moved = true;
        }
    }
    if (!moved) {
        const int nl = layer < 4 ? ppu->wide.nudge_left[layer] : 0, nr = layer < 4 ? ppu->wide.nudge_right[layer] : 0;
        const bool nudge = routine == PPU_WIDE_R8X8 && (nl || nr) && (ppu->left_ext || ppu->right_ext);
        for (int i = 0; i < spans->count; i++) {
            if ((spans->mask >> i) & 1) continue;
            int a = spans->x[i], b = spans->x[i + 1];
            if (!nudge) {
                n = add_piece(out, n, a, b, 0);
                continue;
            }
            int pts[4], np = 0;
            pts[np++] = a;
            // Cutting at 0 and 256 makes each piece wholly margin or wholly screen, so one shift
            // fits all of it; -32 to 288 becomes three pieces.
            if (a < 0 && b > 0) pts[np++] = 0;
            if (a < 256 && b > 256) pts[np++] = 256;
            pts[np++] = b;
            for (int k = 0; k + 1 < np; k++) {
                int x0 = pts[k], x1 = pts[k + 1];
                int s = x1 <= 0 ? -nl : x0 > 255 ? nr : 0;
                n = add_piece(out, n, x0, x1, s);
            }
        }
    }
    // Per-BG clip, while a screen hook is set (4 bpp routines and offset-per-tile).
    if (ppu->screen_hook && layer < 4 &&
        (routine == PPU_WIDE_ROPT || (bpp == 4 && routine <= PPU_WIDE_RMOSAIC))) {
        int lc = ppu->wide.clip_left[layer], rc = ppu->wide.clip_right[layer];
        int m = 0;
        for (int i = 0; i < n; i++) {
            // The mosaic routine's clip is worked out as if its pieces were unshifted.
            int s = routine == PPU_WIDE_RMOSAIC ? 0 : out[i].shift;
            int lo, hi;
            if (lc || rc) {
                // The clip is given in BG x, so the shift is taken off to compare with screen x:
                // clip 8 and shift 40 give -32.
                lo = lc - s;
                hi = 256 - rc - s;
            } else if (layer == 0) {
                // Layer 0 without a clip of its own is held to the 256-pixel screen while a hook
                // is set; other layers pass unchanged.
                lo = 0;
                hi = 256;
            } else {
                out[m++] = out[i];
                continue;
            }
            int x0 = out[i].x0 > lo ? out[i].x0 : lo, x1 = out[i].x1 < hi ? out[i].x1 : hi;
            if (x0 >= x1) continue;
            // Compacts the list in place, which works because m does not overtake i.
            out[m] = out[i];
            out[m].x0 = (int16_t)x0;
            out[m].x1 = (int16_t)x1;
            m++;
        }
        n = m;
    }
    return n;
}

// The pixel-by-pixel counterpart of the split pieces, using the extensions even with flag bit 7
// set. With c 100 and a left margin of 32, x 40 samples BG 72, while x 80 falls in the gap and
// returns false.
bool ppu_wide_split_x(const PpuState* ppu, int layer, int line, bool windowed, int x, int* bg_x)
{
    *bg_x = x;
    int c, d;
    if (windowed || layer > 3 || !split_range(ppu, layer, line, &c, &d)) return true;
    const int g = ppu->left_ext, h = ppu->right_ext;
    if (!g && !h) return true;
    if (x < c - g) {
        *bg_x = x + g;
    } else if (x < c) {
        return false;
    } else if (x < d) {
    } else if (x < d + h) {
        return false;
    } else {
        *bg_x = x - h;
    }
    return true;
}

void ppu_wide_draw_layer(PpuState* ppu, int screen, int layer, int line, uint16_t* buf,
                         const PpuWindowSpans* spans, bool windowed, const PpuWideDrawer* drawer)
{
    const PpuCaptureRect* cap = layer_capture(ppu, layer, line);
    uint16_t* target = buf;
    if (cap) {
        target = ppu->capture_line[layer & 3];
        // Cleared before drawing so that zero marks an untouched pixel when the capture is merged
        // below.
        std::memset(target, 0, sizeof ppu->capture_line[0]);
    }
    const int mode = ppu->regs.bgmode & 7;
    bool filled = false;
    if (mode <= 1 && ppu_wide_geometry_on(ppu)) filled = fill_layer(ppu, layer, line, target, spans, drawer);
    if (!filled) {
        PpuWidePiece pieces[PPU_WIDE_MAX_PIECES];
        int n = ppu_wide_geometry_on(ppu)
                    ? ppu_wide_pieces(ppu, layer, line, spans, windowed, drawer->routine, drawer->bpp, pieces)
                    : 0;
        // With no margins the visible spans are used as they are, without the HUD, split, nudge or
        // clip rules.
        if (!ppu_wide_geometry_on(ppu)) {
            for (int i = 0; i < spans->count; i++)
                if (!((spans->mask >> i) & 1)) n = add_piece(pieces, n, spans->x[i], spans->x[i + 1], 0);
        }
        for (int i = 0; i < n; i++) drawer->draw(drawer, target, pieces[i].x0, pieces[i].x1, pieces[i].shift);
    }
    if (!cap) return;
    // Only screen 0 writes the capture's output row; another screen uses the capture line just for
    // its merge.
    if (screen == 0) ppu_capture_write_row(ppu, layer, line);
    // HUD and split pieces can reach x_offset, so the merge covers whichever is wider, that or the
    // extension.
    int lo = ppu->left_ext > ppu->x_offset ? ppu->left_ext : ppu->x_offset;
    int hi = ppu->right_ext > ppu->x_offset ? ppu->right_ext : ppu->x_offset;
    const bool cut = (cap->flags & PPU_CAPTURE_CUT) != 0;
    for (int x = -lo; x < 256 + hi; x++) {
        // A cutting capture keeps the pixels inside its rectangle out of the line buffer; they
        // remain in the capture line.
        if (cut && x >= cap->x0 && x < cap->x1) continue;
        uint16_t v = target[x + PPU_LINE_ORIGIN];
        uint16_t& o = buf[x + PPU_LINE_ORIGIN];
        if (v && o < v) o = v;
    }
}

void ppu_wide_row(const PpuState* ppu, int line, PpuWideRow* out)
{
    out->ml = ppu->left_ext;
    out->mr = ppu->right_ext;
    out->widened = false;
    out->bg3_hud = bg3_hud_line(ppu, line);
    out->obj_hud = ppu_wide_obj_hud_line(ppu, line - 1);
    out->split_bg = -1;
    // The lowest-numbered background with a split on this line is the one recorded.
    for (int bg = 0; bg < 4 && out->split_bg < 0; bg++) {
        int c, d;
        if (split_range(ppu, bg, line, &c, &d)) out->split_bg = bg;
    }
    if ((ppu->hud.flags & 0x80) && (out->bg3_hud || out->obj_hud || out->split_bg >= 0)) {
        out->ml = out->mr = ppu->x_offset;
        out->widened = true;
    }
}

void ppu_wide_widen_color_window(const PpuState* ppu, int line, PpuWindowSpans* cw, PpuWideRow* row)
{
    // A colour window that already has several spans or a masked one is left alone, since its
    // bounds carry real window edges.
    if (row->widened || !ppu->x_offset || !single_unmasked(cw)) return;
    bool widen = (ppu->hud.flags & 0x7F) && line < (ppu->hud.flags & 0x7F);
    for (int bg = 0; bg < 4 && !widen; bg++)
        widen = in_lines(ppu->wide.nm_start[1][bg], ppu->wide.nm_end[1][bg], line) ||
                in_lines(ppu->wide.nm_start[2][bg], ppu->wide.nm_end[2][bg], line);
    if (!widen) return;
    cw->x[0] = (int16_t)-ppu->x_offset;
    cw->x[1] = (int16_t)(256 + ppu->x_offset);
    row->widened = true;
}

bool ppu_wide_obj_hud_line(const PpuState* ppu, int y)
{
    const PpuHudSettings& h = ppu->hud;
    if (!h.obj_line_limit || !ppu->x_offset) return false;
    // Lines from 224 up count as inside the limit along with those above it.
    if (!(y < h.obj_line_limit || y >= 224)) return false;
    return h.obj_range1_count || h.obj_range2_count;
}

bool ppu_wide_obj_is_hud(const PpuState* ppu, int n, int oy)
{
    const PpuHudSettings& h = ppu->hud;
    if (!h.obj_line_limit || !(oy < h.obj_line_limit || oy >= 224)) return false;
    // Object numbers wrap at 128 before being compared with the two ranges, whose ends are
    // exclusive.
    n &= 127;
    return (n >= h.obj_range1_start && n < h.obj_range1_start + h.obj_range1_count) ||
           (n >= h.obj_range2_start && n < h.obj_range2_start + h.obj_range2_count);
}

int ppu_sprite_hud_shift(const PpuState* ppu, int obj, int y, int x)
{
    if (!ppu || !ppu_wide_geometry_on(ppu) || !ppu_wide_obj_is_hud(ppu, obj, y)) return x;
    const bool hud7 = (ppu->hud.flags & 0x80) != 0;
    // The whole object moves by its own x: with a left bound of 80 and a margin of 40, x 16
    // becomes -24. Objects between the bounds, or already off the screen, stay where they are.
    if (x >= 0 && x < ppu->hud.left_bound) return x - (hud7 ? ppu->x_offset : ppu->left_ext);
    if (x >= ppu->hud.right_bound && x <= 255) return x + (hud7 ? ppu->x_offset : ppu->right_ext);
    return x;
}

void ppu_wide_call_screen_hook(PpuState* ppu, int line, int screen, uint16_t* buf)
{
    (void)buf; // the hook reaches the buffer through the PPU
    // An x_offset without an extension does not trigger the hook.
    if (ppu->screen_hook && (ppu->left_ext || ppu->right_ext))
        ppu->screen_hook(ppu, line, screen, ppu->screen_hook_context);
}

void ppu_widemap_draw_bg16(uint16_t* buf, const BgSetup& L, uint16_t base_hi, uint16_t base_lo, int x0, int x1,
                           int shift)
{
    const int bg = L.layer;
    const int32_t ref = ppu_widemap_y_ref(bg), ybase = ppu_widemap_y_base(bg);
    const int64_t xorg = ppu_widemap_x_origin(bg);
    for (int x = x0; x < x1; x++) {
        int xs = x + shift + L.hofs;
        int ys = L.yscroll;
        uint32_t map = ppu_bg_map_address(L.sc, L.ushift, L.tshift, xs, ys);
        uint16_t e = L.mem[map];
        bool from_plane = false;
        // The lookup wants the screen x of the tile's left edge: x 260 with hofs 5 and no shift is
        // 9 pixels into its tile, which starts at 251.
        e = ppu_widemap_fetch_tile_ex(bg, x - (xs & 15), ys, L.hofs, map, e, &from_plane);
        int cx = xs & 15, cy = ys & 15;
        if (from_plane) {
            // Plane tiles are aligned to the world origin, not the current scroll, so the offsets
            // within the tile are taken again from the position the lookup used.
            int64_t px = (int64_t)x + xorg;
            int64_t py = (int64_t)ybase + ((ys - ref) & 0x3FF);
            if (px >= 0) cx = (int)(px & 15);
            if (py >= 0) cy = (int)(py & 15);
        }
        // Flips act on the full 16 pixels, before the 8x8 quarter is chosen, so the quarters swap
        // places too.
        if (e & 0x4000) cx = 15 - cx;
        if (e & 0x8000) cy = 15 - cy;
        // The right half adds 1 and the lower half 16: tile 0x20 at cx 9, cy 12 becomes 0x31,
        // wrapped to 10 bits.
        int tile = ((e & 0x3FF) + (L.ushift == 4 ? (cx >> 3) : 0) + (L.tshift == 4 ? 16 * (cy >> 3) : 0)) & 0x3FF;
        uint32_t a = L.chr + (uint32_t)tile * (uint32_t)(L.bpp * 4) + (uint32_t)(cy & 7);
        int v = ppu_tile_pixel(L.mem, a, L.bpp, 7 - (cx & 7));
        if (!v) continue;
        uint16_t base = (e & 0x2000) ? base_hi : base_lo;
        uint16_t& out = buf[x + PPU_LINE_ORIGIN];
        // An entry already at or above base stays, so a pixel drawn earlier is replaced only by a
        // higher priority.
        if (out < base) out = (uint16_t)((base & 0xFF00) | ppu_bg_color_index(L, e, v));
    }
}
