// The fast line renderer: each enabled layer is drawn across the whole line
// into a 16-bit line buffer, the priority resolved by one comparison per
// pixel; colour math and brightness are table lookups afterwards. Tiled
// layers (modes 0-6) come from the shared background rows, mode 7 from its
// plane sampler. It never allocates, locks or logs, and it leaves EXTBG and
// direct colour to the per-pixel renderer (ppu_fast_renderer_can_draw).
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/ppu/ppu_bg_row.h"
#include "runtime/ppu/ppu_internal.h"
#include "runtime/ppu/ppu_wide_internal.h"

namespace {

// A background has two words here: blend_run takes hi for a tile whose map entry has bit 13 set
// and lo for the rest, so one tile row can hold pixels of both depths.
struct LayerBases {
    uint16_t hi, lo;
};

// Layer base words (z << 8 | palette base); z orders the layers as the
// mode's priority list does, its low nibble names the layer.
LayerBases fast_bases(int mode_index, int layer)
{
    // Sprite entries carry priority p as top nibble p x 4 + 2, so priorities 0-3 sit at 2, 6, A
    // and E and the background words are placed around them. In mode 0, 0xC000 and 0xB120 lie
    // between sprite priorities 3 and 2. The low byte is the palette start: 0x20 for the second
    // background there, 0x40 for the third.
    switch (mode_index) {
    case 0: {
        static const LayerBases b[4] = {{0xC000, 0x8000}, {0xB120, 0x7120}, {0x4240, 0x2240}, {0x3360, 0x1360}};
        return b[layer];
    }
    case 1:
    case 8: {
        static const LayerBases b[3] = {{0xC000, 0x8000}, {0xB100, 0x7100}, {0x3200, 0x1200}};
        // Index 8 differs from mode 1 in the third background's high tiles alone: 0xF200 puts them
        // above sprites of priority 3, whose top nibble is E.
        if (layer == 2 && mode_index == 8) return {0xF200, 0x1200};
        return b[layer];
    }
    default: {
        // Modes 2-5: OBJ3, BG1 hi, OBJ2, BG2 hi, OBJ1, BG1 lo, OBJ0, BG2 lo.
        static const LayerBases b[2] = {{0xC000, 0x4000}, {0x8100, 0x1100}};
        return b[layer & 1];
    }
    }
}

// Gives the line as count spans: span i runs from x[i] up to but not including x[i + 1], and a set
// bit i in mask tells the drawing loops to skip it. Without a window the result is one visible
// span.
void layer_spans(PpuWindowSpans* s, const PpuState* ppu, int screen, int layer, int line)
{
    int ml = ppu->left_ext, mr = ppu->right_ext;
    if (ppu_layer_windowed(ppu, screen, layer)) {
        ppu_build_window_spans(s, ppu, layer, line, ml, mr);
        return;
    }
    // The layer's own margins may differ from the screen's, so they are asked for again when an
    // extension or x offset is in use. With both margins zero the span comes out as 0 to 256.
    if (ml || mr || ppu->x_offset) ppu_wide_layer_margins(ppu, layer, line, &ml, &mr);
    s->x[0] = (int16_t)-ml;
    s->x[1] = (int16_t)(256 + mr);
    s->count = 1;
    s->mask = 0;
}

// One run of a background into a screen's line buffer: an opaque pixel
// whose entry there lies behind the tile's base word replaces it. The CGRAM
// index is the base's palette start, the tile's palette and the pixel; an
// 8 bpp pixel is the index itself.
[[gnu::always_inline]] inline void blend_run(uint16_t* line, int x, int n, uint16_t e, uint64_t pix, LayerBases bases,
                                             bool eight, int pal_shift)
{
    // The mask drops pixels past the run; with n = 3 it is 0xFFFFFF. The test for n < 8 is needed
    // because n = 8 would shift a 64-bit value by 64, which is undefined.
    if (n < 8) pix &= (1ull << (8 * n)) - 1;
    if (!pix) return;
    // The depth test uses base and not word, so palette and pixel value have no part in it. An
    // entry already written by the same layer at the same priority is not below base and stays.
    const uint16_t base = (e & 0x2000) ? bases.hi : bases.lo;
    // Palette bits 10-12 of the map entry are added above the pixel bits. With base 0xB120,
    // palette 3 and pal_shift 2 the word is 0xB12C, and pixel 2 gives 0xB12E, which is CGRAM index
    // 0x2E. At 8 bpp the low byte is cleared so that the pixel fills it.
    const uint16_t word = eight ? (uint16_t)(base & 0xFF00) : (uint16_t)(base + (((e >> 10) & 7) << pal_shift));
    uint16_t* out = line + x;
#if defined(__SSE2__)
    // Eight entries at once, those past the run with pixel 0 (kept), where
    // the line buffer holds eight from x; unsigned 16-bit compares through
    // the sign bit.
    if (x + 8 <= PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) {
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pix), _mm_setzero_si128());
        const __m128i cur = _mm_loadu_si128((const __m128i*)out);
        const __m128i sign = _mm_set1_epi16((short)0x8000);
        // SSE2 compares 16-bit lanes as signed numbers, so both sides get their top bit flipped.
        // Plain 0x7000 and 0x8100 would compare the wrong way round; as 0xF000 and 0x0100 they
        // order correctly.
        const __m128i below = _mm_cmplt_epi16(_mm_xor_si128(cur, sign), _mm_set1_epi16((short)(base ^ 0x8000)));
        const __m128i take = _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()), below);
        const __m128i cand = _mm_add_epi16(v, _mm_set1_epi16((short)word));
        // All eight lanes are written back, but those with pixel 0 or a nearer entry get the value
        // just read, so entries past the run do not change.
        _mm_storeu_si128((__m128i*)out, _mm_or_si128(_mm_and_si128(take, cand), _mm_andnot_si128(take, cur)));
        return;
    }
#endif
    // Handles the runs too close to the end of the buffer for an eight-entry store, and the whole
    // job where SSE2 is absent. The lowest byte of pix is the leftmost pixel.
    for (int i = 0; i < n; i++, pix >>= 8) {
        // Branch-free: tile data is as good as random to the predictor.
        const uint32_t v = (uint32_t)(pix & 0xFF);
        const uint16_t cur = out[i];
        const bool take = (v != 0) & (cur < base);
        out[i] = take ? (uint16_t)(word + v) : cur;
    }
}

// Every background but mode 7 by the shared background rows: the tile's
// base word and colour once per run, eight pixels at once.
void draw_bg_rows(uint16_t* buf, const BgSetup& L, const PpuState* ppu, bool main_screen, LayerBases bases, int x0,
                  int x1)
{
    // The pointer stands at screen x 0, so the negative x of a left margin still indexes inside
    // the buffer.
    uint16_t* line = buf + PPU_LINE_ORIGIN;
    const bool eight = L.bpp == 8;
    const int pal_shift = L.pal_shift;
    ppu_bg_row(L, ppu, main_screen, x0, x1, [line, eight, pal_shift, bases](int x, int n, uint16_t e, uint64_t pix) {
        blend_run(line, x, n, e, pix, bases, eight, pal_shift);
    });
}

// 8x8 tiles of 4 bpp of a BG1 or BG2 whose extension plane is on: as the
// rows draw them, except that a tile not wholly inside x 0-255 asks the
// plane for its entry.
void draw_bg_8x8_widemap(uint16_t* buf, const BgSetup& L, LayerBases bases, int x0, int x1)
{
    const uint16_t* mem = L.mem;
    const int ys = L.yscroll;
    // Map addresses of column 0 at this scroll line, for plane x 0 and plane x 256. The loop picks
    // one by bit 8 of the scrolled x and adds the column: 300 takes the second one and column 5.
    const uint32_t map_row[2] = {ppu_bg_map_address(L.sc, 3, 3, 0, ys), ppu_bg_map_address(L.sc, 3, 3, 256, ys)};
    // The row inside the tile counted from the top and from the bottom; a tile with the vertical
    // flip bit 0x8000 reads row_up.
    const uint32_t row_down = (uint32_t)(ys & 7), row_up = 7u - row_down;
    uint16_t* line = buf + PPU_LINE_ORIGIN;
    int x = x0;
    while (x < x1) {
        const int xs = x + L.hofs;
        // Pixels of the tile that lie left of x. With xs = 13 it is 5, so the run is 3 pixels long
        // and later runs start on a tile edge. The mask also works for negative xs: -3 gives 5.
        const int first = xs & 7;
        const int n = 8 - first < x1 - x ? 8 - first : x1 - x;
        const uint32_t map = (map_row[(xs >> 8) & 1] + (uint32_t)((xs >> 3) & 31)) & 0x7FFF;
        uint16_t e = mem[map];
        // One unsigned comparison catches both sides: a tile starting at -3 wraps to a huge
        // number, and one starting at 249 or later reaches past x 255.
        if ((unsigned)(x - first) > 248u) e = ppu_widemap_fetch_tile(L.layer, x - first, ys, L.hofs, map, e);
        // A 4 bpp tile takes 16 words: eight rows of planes 0 and 1, then eight rows of planes 2
        // and 3, hence the + 8 below. Addresses are masked to 0x7FFF so that they wrap inside the
        // 32K words of video memory.
        const uint32_t a = L.chr + (uint32_t)(e & 0x3FF) * 16u + ((e & 0x8000) ? row_up : row_down);
        const uint16_t p01 = mem[a & 0x7FFF], p23 = mem[(a + 8) & 0x7FFF];
        const uint64_t* t = (e & 0x4000) ? kPpuRowBytes.flipped : kPpuRowBytes.normal;
        // Each lookup spreads one plane's byte into eight bytes, one bit per pixel. Shifting by
        // the plane number and joining them gives eight pixel values of 0-15, mirrored already
        // when the flipped table was taken.
        const uint64_t pix = t[p01 & 0xFF] | t[p01 >> 8] << 1 | t[p23 & 0xFF] << 2 | t[p23 >> 8] << 3;
        // The shift throws away the pixels left of x, so that the lowest byte is the pixel at x as
        // blend_run expects.
        blend_run(line, x, n, e, pix >> (8 * first), bases, false, L.pal_shift);
        x += n;
    }
}

// 8x8 tiles of 2 or 4 bpp without mosaic or offset-per-tile.
void draw_bg_8x8(uint16_t* buf, const BgSetup& L, const PpuState* ppu, bool main_screen, LayerBases bases, int x0,
                 int x1)
{
    if (L.bpp == 4 && ppu_widemap_enabled(L.layer))
        draw_bg_8x8_widemap(buf, L, bases, x0, x1);
    else
        draw_bg_rows(buf, L, ppu, main_screen, bases, x0, x1);
}

// Writes opaque pixels without a depth test, so it must run after the backdrop fill and before
// sprites are merged. The word 0x5000 places the plane above sprite priority 0 (nibble 2) and
// below priority 1 (nibble 6).
void draw_mode7(uint16_t* buf, const PpuState* ppu, int line, int x0, int x1)
{
    const uint16_t* mem = ppu_fetch_memory(ppu);
    int32_t sx, sy;
    ppu_m7_line_start(ppu, ppu_m7_line(ppu, line), &sx, &sy);
    const int32_t a = ppu->regs.m7[0], c = ppu->regs.m7[2];
    const bool flip = ppu->regs.m7sel & 1;
    const int s = ppu_mosaic_size(ppu);
    if ((ppu->regs.mosaic & 1) && s > 1) {
        // No mosaic block starts at 0x7FFFFFFF, so the first pixel is sure to sample. After that v
        // is reused until the block start changes, one sample per block.
        int run = 0x7FFFFFFF, v = 0;
        for (int x = x0; x < x1; x++) {
            int xx = ppu_mosaic_floor(x, s);
            if (xx != run) {
                run = xx;
                int px = flip ? 255 - xx : xx;
                v = ppu_m7_sample(ppu, mem, sx + a * px, sy + c * px);
            }
            if (v) buf[x + PPU_LINE_ORIGIN] = (uint16_t)(0x5000 | v);
        }
        return;
    }
    // The plane position is linear in x, so it is computed once for x0 and then stepped. When
    // mirrored, x0 = 0 starts at column 255 and the steps are negated.
    int px = flip ? 255 - x0 : x0;
    int32_t X = sx + a * px, Y = sy + c * px;
    const int32_t dx = flip ? -a : a, dy = flip ? -c : c;
    if (!(ppu->regs.m7sel & 0x80)) {
        // ppu_m7_sample on a plane that repeats.
        uint16_t* o = buf + x0 + PPU_LINE_ORIGIN;
        // Takes two callbacks that store the same result, one for a vector of pixels and one for a
        // single pixel; a change to the word or to the transparent case must be made in both.
        ppu_m7_row_repeat(
            mem, X, Y, dx, dy, x1 - x0,
#if defined(__SSE2__)
            [&](int x, __m128i v) {
                // Lanes with colour 0 keep the buffer's entry, and the others become 0x5000 with
                // the colour in the low byte.
                const __m128i zero = _mm_setzero_si128(), clear = _mm_cmpeq_epi16(v, zero);
                const __m128i cur = _mm_loadu_si128((const __m128i*)(o + x));
                _mm_storeu_si128((__m128i*)(o + x), _mm_or_si128(_mm_and_si128(clear, cur),
                                                                 _mm_andnot_si128(clear, _mm_or_si128(v, _mm_set1_epi16(0x5000)))));
            },
#else
            [](int, int) {},
#endif
            // Branch-free: the picture is as good as random to the predictor.
            [&](int x, int v) { o[x] = v ? (uint16_t)(0x5000 | v) : o[x]; });
        return;
    }
    // With bit 7 of m7sel set the plane does not repeat, so each position goes through
    // ppu_m7_sample.
    for (int x = x0; x < x1; x++, X += dx, Y += dy) {
        int v = ppu_m7_sample(ppu, mem, X, Y);
        if (v) buf[x + PPU_LINE_ORIGIN] = (uint16_t)(0x5000 | v);
    }
}

// The fast routines behind the widescreen extension's drawing path.
struct FastLayer {
    // Null marks mode 7, which has no background setup. Otherwise it points at a local of
    // draw_screen, so a FastLayer must not outlive the ppu_wide_draw_layer call it is passed to.
    const BgSetup* L;
    const PpuState* ppu;
    LayerBases bases;
    bool simple;
    bool main_screen;
    int line;
};

// Callback given to ppu_wide_draw_layer: draws x0 up to x1 of the layer with its picture moved by
// shift pixels of horizontal scroll. Mode 7 pieces take no shift.
void draw_fast_piece(const PpuWideDrawer* d, uint16_t* buf, int x0, int x1, int shift)
{
    const FastLayer& f = *(const FastLayer*)d->user;
    if (f.L == nullptr) {
        draw_mode7(buf, f.ppu, f.line, x0, x1);
        return;
    }
    // A copy, because the shift is added to hofs below and the setup behind the pointer serves
    // further pieces of the same layer.
    BgSetup L = *f.L;
    if (d->routine == PPU_WIDE_R16 && L.layer < 2 && !L.hires && ppu_widemap_active(L.layer)) {
        // Outside x 0-255 the 16x16 tiles may come from the extension planes.
        int a = x0 < 0 ? x0 : 0, b = x1 < 0 ? x1 : 0;
        // The piece is cut at 0 and 256. For x0 = -16 and x1 = 300 the extension draws -16 to 0
        // and 256 to 300, and 0 to 256 is left for the ordinary path.
        if (a < b) ppu_widemap_draw_bg16(buf, L, f.bases.hi, f.bases.lo, a, b, shift);
        a = x0 > 256 ? x0 : 256;
        if (a < x1) ppu_widemap_draw_bg16(buf, L, f.bases.hi, f.bases.lo, a, x1, shift);
        x0 = x0 < 0 ? 0 : x0;
        x1 = x1 > 256 ? 256 : x1;
        if (x0 >= x1) return;
    }
    // Comes after the extension calls, which receive the shift as an argument of their own; adding
    // it sooner would count it twice there.
    L.hofs += shift;
    if (f.simple)
        draw_bg_8x8(buf, L, f.ppu, f.main_screen, f.bases, x0, x1);
    else
        draw_bg_rows(buf, L, f.ppu, f.main_screen, f.bases, x0, x1);
}

// The order of tests matters because a layer can fit several. An 8 bpp layer with 16x16 tiles
// reports R8BPP, so draw_fast_piece keeps it off the 16x16 extension path, while 16x16 tiles with
// mosaic report R16.
uint8_t fast_routine(const BgSetup& L)
{
    if (L.opt) return PPU_WIDE_ROPT;
    if (L.bpp == 8) return PPU_WIDE_R8BPP;
    if (L.ushift == 4 || L.tshift == 4) return PPU_WIDE_R16;
    if (L.mosaic) return PPU_WIDE_RMOSAIC;
    return PPU_WIDE_R8X8;
}

// Builds one screen (0 main, 1 sub) as 16-bit entries: depth nibble, layer nibble and CGRAM index.
// In the tiled modes sprites go in first and backgrounds test against them; in mode 7 the plane
// goes in first and sprites test against it.
void draw_screen(PpuState* ppu, int screen, int line, uint16_t* buf)
{
    const int ml = ppu->left_ext, mr = ppu->right_ext;
    // Must come first: the later depth tests read what is in the buffer, which still holds the
    // previous line until this fill.
    ppu_fill_backdrop(buf, PPU_LINE_ORIGIN - ml, PPU_LINE_ORIGIN + 256 + mr);
    const int mode = ppu->regs.bgmode & 7;
    const int mi = ppu_mode_index(ppu);
    PpuWindowSpans spans;
    const bool obj = ppu->obj_drawn && ppu_layer_enabled(ppu, screen, PPU_LAYER_OBJ);

    if (mode != 7) {
        if (obj) {
            layer_spans(&spans, ppu, screen, PPU_LAYER_OBJ, line);
            for (int i = 0; i < spans.count; i++) {
                if ((spans.mask >> i) & 1) continue;
                int a = spans.x[i] + PPU_LINE_ORIGIN, b = spans.x[i + 1] + PPU_LINE_ORIGIN;
                // A plain copy is enough because the buffer holds nothing but the backdrop at this
                // point. After a background had been drawn it would erase it.
                std::memcpy(buf + a, ppu->obj_line + a, (size_t)(b - a) * sizeof(uint16_t));
            }
        }
        // The order of this loop does not affect the picture, since blend_run keeps the nearer
        // entry wherever two layers meet.
        for (int layer = 0; layer < 4; layer++) {
            if (!kPpuModeBpp[mi][layer] || !ppu_layer_enabled(ppu, screen, layer)) continue;
            BgSetup L;
            ppu_bg_setup(&L, ppu, layer, line);
            LayerBases bases = fast_bases(mi, layer);
            // Tile shifts of 3 mean 8x8 tiles. Just these layers may go through draw_bg_8x8, whose
            // extension variant handles no mosaic, no larger tiles and no offset-per-tile.
            bool simple = L.bpp != 8 && L.ushift == 3 && L.tshift == 3 && !L.mosaic && !L.opt;
            layer_spans(&spans, ppu, screen, layer, line);
            // Limited to the main screen, so a layer enabled on both screens is passed once per
            // line.
            if (screen == 0 && layer < 2 && (mode == 1 || mode == 2) && ppu->hud.capture_plane_select)
                ppu_capture_planes_pass(ppu, layer, line, &spans);
            // A layer the widescreen extension treats specially is handed over whole. It calls
            // draw_fast_piece back for its parts, so the ordinary span loop must be skipped or the
            // layer would be drawn twice.
            if (ppu_wide_layer_special(ppu, layer, line)) {
                FastLayer f = {&L, ppu, bases, simple, screen == 0, line};
                PpuWideDrawer d = {draw_fast_piece, &f, fast_routine(L), L.bpp};
                ppu_wide_draw_layer(ppu, screen, layer, line, buf, &spans, ppu_layer_windowed(ppu, screen, layer), &d);
                continue;
            }
            for (int i = 0; i < spans.count; i++) {
                if ((spans.mask >> i) & 1) continue;
                if (simple)
                    draw_bg_8x8(buf, L, ppu, screen == 0, bases, spans.x[i], spans.x[i + 1]);
                else
                    draw_bg_rows(buf, L, ppu, screen == 0, bases, spans.x[i], spans.x[i + 1]);
            }
        }
        return;
    }

    // Mode 7: the plane, then OBJ merged where it is in front.
    if (ppu_layer_enabled(ppu, screen, 0)) {
        layer_spans(&spans, ppu, screen, 0, line);
        if (ppu_wide_layer_special(ppu, 0, line)) {
            FastLayer f = {nullptr, ppu, {0, 0}, false, screen == 0, line};
            PpuWideDrawer d = {draw_fast_piece, &f, PPU_WIDE_RM7, 8};
            ppu_wide_draw_layer(ppu, screen, 0, line, buf, &spans, ppu_layer_windowed(ppu, screen, 0), &d);
        } else {
            for (int i = 0; i < spans.count; i++)
                if (!((spans.mask >> i) & 1)) draw_mode7(buf, ppu, line, spans.x[i], spans.x[i + 1]);
        }
    }
    if (obj) {
        layer_spans(&spans, ppu, screen, PPU_LAYER_OBJ, line);
        for (int i = 0; i < spans.count; i++) {
            if ((spans.mask >> i) & 1) continue;
            for (int x = spans.x[i]; x < spans.x[i + 1]; x++) {
                uint16_t o = ppu->obj_line[x + PPU_LINE_ORIGIN];
                // The unsigned comparison settles depth by the top nibble: a sprite of priority 1
                // (6) replaces a plane entry (5), one of priority 0 (2) stays hidden behind it.
                if (o > buf[x + PPU_LINE_ORIGIN]) buf[x + PPU_LINE_ORIGIN] = o;
            }
        }
    }
}

// Together these decode a 2-bit window selector as (kT1 & t) ^ kT2, with t = 1 inside the colour
// window: selector 0 gives 1 everywhere, 1 gives inside, 2 gives outside, 3 gives 0 everywhere.
// The same tables serve for keeping the main colour and for allowing math.
const uint8_t kT1[4] = {0, 1, 1, 0};
const uint8_t kT2[4] = {1, 0, 1, 0};

// Without colour math a pixel's output depends on its CGRAM index alone: the
// 256 outputs are kept from line to line (per thread, as renderers may run
// side by side) while CGRAM and the brightness table stay as they were.
struct DirectPalette {
    // cgram and bright are copies of the inputs that out was built from and act as its key.
    uint16_t cgram[256];
    uint8_t bright[32];
    bool valid;
    uint32_t out[256];
};

// Thread storage starts zeroed, so valid is false until the first build on each thread.
thread_local DirectPalette t_direct;

// Compares contents and not pointers, so code that changes CGRAM or brightness need not announce
// it. The returned array belongs to the thread and is overwritten by a later call there with
// different inputs.
const uint32_t* direct_palette(const uint16_t* cgram, const uint8_t* A)
{
    DirectPalette& d = t_direct;
    if (d.valid && std::memcmp(d.cgram, cgram, sizeof d.cgram) == 0 && std::memcmp(d.bright, A, sizeof d.bright) == 0)
        return d.out;
    std::memcpy(d.cgram, cgram, sizeof d.cgram);
    std::memcpy(d.bright, A, sizeof d.bright);
    for (int i = 0; i < 256; i++) {
        // Dropping bit 15 keeps c >> 10 within 0-31; with it set the index would run past the 32
        // entries compared above.
        const uint32_t c = cgram[i] & 0x7FFFu;
        d.out[i] = (uint32_t)A[c & 31] << 16 | (uint32_t)A[(c >> 5) & 31] << 8 | A[c >> 10];
    }
    d.valid = true;
    return d.out;
}

} // namespace

// Draws one line, 1 to 224, into row line - 1 of the buffer. Screens are built first, then the
// colour window is cut into spans, and each span is turned into output pixels with one decision on
// clipping and math.
void ppu_render_line_fast(PpuState* ppu, int line)
{
    if (!ppu || !ppu->buffer || line < 1 || line > 224) return;
    uint32_t* row = (uint32_t*)((uint8_t*)ppu->buffer + (size_t)(line - 1) * ppu->pitch);
    const PpuRegisters& r = ppu->regs;
    ppu_capture_row_begin(ppu, line);
    // Forced blank clears the row over its full width, including the x offset on both sides, and
    // draws no layer.
    if (r.inidisp & 0x80) {
        std::memset(row, 0, (size_t)(2 * ppu->x_offset + 256) * 4);
        return;
    }
    draw_screen(ppu, 0, line, ppu->main_line);
    ppu_wide_call_screen_hook(ppu, line, 0, ppu->main_line);
    const int ml = ppu->left_ext, mr = ppu->right_ext;
    bool sub_drawn = false;
    // The sub screen is built just when math can use it: selector 3 forbids math everywhere, bit 1
    // picks the sub screen as operand, and the low six bits of cgadsub must name at least one
    // layer.
    if (((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
        if (r.ts) {
            draw_screen(ppu, 1, line, ppu->sub_line);
            ppu_wide_call_screen_hook(ppu, line, 1, ppu->sub_line);
            sub_drawn = true;
        } else {
            // With no layer on the sub screen it is all backdrop, so math falls back to the fixed
            // colour. The fill is still needed, as the loops below read this buffer.
            ppu_fill_backdrop(ppu->sub_line, PPU_LINE_ORIGIN - ml, PPU_LINE_ORIGIN + 256 + mr);
        }
    }

    PpuWindowSpans cw;
    PpuWideRow wide_row = {ml, mr, false, false, false, -1};
    // The row's geometry has to be known before the colour window is built, because the window
    // spans take their outer ends from it.
    if (ppu_wide_geometry_on(ppu)) ppu_wide_row(ppu, line, &wide_row);
    ppu_build_window_spans(&cw, ppu, PPU_LAYER_COLOR, line, wide_row.ml, wide_row.mr);
    if (ppu_wide_geometry_on(ppu)) ppu_wide_widen_color_window(ppu, line, &cw, &wide_row);
    // Beyond the extensions only the HUD pieces show once the row is widened.
    const bool hide_outside = wide_row.widened && (ppu->x_offset > ml || ppu->x_offset > mr);
    const uint8_t* A = ppu_bright_a(ppu);
    const uint8_t* H = ppu_bright_half(ppu);
    const int clip_sel = r.cgwsel >> 6, math_sel = (r.cgwsel >> 4) & 3;
    const bool use_sub = (r.cgwsel & 2) != 0;
    const bool subtract = (r.cgadsub & 0x80) != 0;
    const bool half = (r.cgadsub & 0x40) != 0;
    // Math with a fixed colour of 0, no halving and no drawn sub screen adds or subtracts nothing,
    // so such spans can take the cheaper path without math.
    const bool gate = r.coldata != 0 || half || sub_drawn;
    const int fr = r.coldata & 31, fg = (r.coldata >> 5) & 31, fb = (r.coldata >> 10) & 31;
    // The first span starts at -ml (or -x offset when widened): both land
    // where column x offset + x puts them.
    uint32_t* out = row + ppu->x_offset;

    // This path reads CGRAM directly and has no test for hidden columns. Rows with extra sprites
    // or hidden outer columns go to the last loop, which asks ppu_entry_color and checks each
    // pixel.
    if (!hide_outside && !ppu->extra_obj_count) {
        // The loop below for the common row: channels through table A and
        // the halving table, done on packed channels (each 5-bit channel in
        // a 10-bit field whose bit 5 takes the carry or the borrow); the
        // halving table is table A at half the index, table A saturates.
        const uint32_t kFields = 0x01F07C1Fu, kGuard = 0x02008020u;
        // Moves green from bit 5 to bit 10 and blue from bit 10 to bit 20, so 0x7FFF becomes
        // 0x01F07C1F and each channel has five spare bits above it.
        auto spread = [](uint32_t c) { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); };
        uint32_t out_r[32], out_g[32], out_b[32];
        for (int c = 0; c < 32; c++) {
            out_r[c] = (uint32_t)A[c] << 16;
            out_g[c] = (uint32_t)A[c] << 8;
            out_b[c] = A[c];
        }
        // Sized for the whole layer nibble. Entries 6 to 15 stay false, which exempts sprites
        // marked as layer 6 from math.
        bool layer_math[16] = {};
        for (int k = 0; k < 6; k++) layer_math[k] = (r.cgadsub >> k) & 1;
        const uint32_t fixed = spread((uint32_t)(fr | fg << 5 | fb << 10));
        const uint16_t* cgram = ppu->cgram;
        const uint16_t* main_line = ppu->main_line + PPU_LINE_ORIGIN;
        const uint16_t* sub_line = ppu->sub_line + PPU_LINE_ORIGIN;
        const uint32_t* direct = nullptr;
        for (int i = 0; i < cw.count; i++) {
            int t = (cw.mask >> i) & 1;
            const bool keep = ((kT1[clip_sel] & t) ^ kT2[clip_sel]) != 0;
            const bool math = ((kT1[math_sel] & t) ^ kT2[math_sel]) != 0 && gate;
            if (!math) {
                // Without colour math each channel is table A of the colour.
                if (keep) {
                    // Fetched at the first span that needs it and reused for the rest of the line,
                    // so the memory comparison runs at most once per line.
                    if (!direct) direct = direct_palette(cgram, A);
                    int x = cw.x[i];
                    const int end = cw.x[i + 1];
                    for (; x + 4 <= end; x += 4) {
                        // Four entries in one read, their CGRAM indices its
                        // low bytes.
                        uint64_t m4;
                        // memcpy permits a read at an address that is not 8-byte aligned. The
                        // shifts below rely on a little-endian host, where the first entry lands
                        // in the low 16 bits.
                        std::memcpy(&m4, main_line + x, sizeof m4);
                        out[x] = direct[m4 & 0xFF];
                        out[x + 1] = direct[(m4 >> 16) & 0xFF];
                        out[x + 2] = direct[(m4 >> 32) & 0xFF];
                        out[x + 3] = direct[(m4 >> 48) & 0xFF];
                    }
                    for (; x < end; x++) out[x] = direct[main_line[x] & 0xFF];
                } else {
                    // A clipped span without math is one colour, brightness entry 0 in each
                    // channel.
                    const uint32_t black = out_r[0] | out_g[0] | out_b[0];
                    for (int x = cw.x[i]; x < cw.x[i + 1]; x++) out[x] = black;
                }
                continue;
            }
            int x = cw.x[i];
#if defined(__SSE2__)
            if (cw.x[i + 1] - x >= 8) {
                // Eight pixels at once, a 16-bit lane per pixel and the
                // channels apart; the same arithmetic as the loop below.
                const __m128i k31 = _mm_set1_epi16(31), kFF = _mm_set1_epi16(0xFF), k7FFF = _mm_set1_epi16(0x7FFF);
                const __m128i zero = _mm_setzero_si128();
                const __m128i keepv = keep ? _mm_set1_epi16(-1) : zero;
                const __m128i halfv = half ? _mm_set1_epi16(-1) : zero;
                const __m128i fr_v = _mm_set1_epi16((short)fr), fg_v = _mm_set1_epi16((short)fg),
                              fb_v = _mm_set1_epi16((short)fb);
                int nk = 0;
                __m128i kv[6];
                for (int k = 0; k < 6; k++)
                    if (layer_math[k]) kv[nk++] = _mm_set1_epi16((short)k);
                alignas(16) uint16_t res[8];
                for (; x + 8 <= cw.x[i + 1]; x += 8) {
                    const __m128i m = _mm_loadu_si128((const __m128i*)(main_line + x));
                    // Colours are gathered one by one, as SSE2 has no table lookup. Clipping
                    // zeroes them here, before the math, so a clipped pixel can still receive the
                    // operand colour.
                    const __m128i c = _mm_and_si128(
                        _mm_and_si128(_mm_set_epi16((short)cgram[main_line[x + 7] & 0xFF], (short)cgram[main_line[x + 6] & 0xFF],
                                                    (short)cgram[main_line[x + 5] & 0xFF], (short)cgram[main_line[x + 4] & 0xFF],
                                                    (short)cgram[main_line[x + 3] & 0xFF], (short)cgram[main_line[x + 2] & 0xFF],
                                                    (short)cgram[main_line[x + 1] & 0xFF], (short)cgram[main_line[x] & 0xFF]),
                                      k7FFF),
                        keepv);
                    const __m128i layer = _mm_and_si128(_mm_srli_epi16(m, 8), _mm_set1_epi16(15));
                    // A lane becomes all ones when its layer number equals one of those with math
                    // enabled; the final merge uses this to choose between mixed and c.
                    __m128i mathm = zero;
                    for (int k = 0; k < nk; k++) mathm = _mm_or_si128(mathm, _mm_cmpeq_epi16(layer, kv[k]));
                    __m128i orr = fr_v, og = fg_v, ob = fb_v, halve = halfv;
                    if (use_sub) {
                        const __m128i se = _mm_loadu_si128((const __m128i*)(sub_line + x));
                        // Index 0 on the sub screen means nothing was drawn there. Such lanes take
                        // the fixed colour and are not halved, even when halving is on.
                        const __m128i none = _mm_cmpeq_epi16(_mm_and_si128(se, kFF), zero);
                        const __m128i sc = _mm_and_si128(
                            _mm_set_epi16((short)cgram[sub_line[x + 7] & 0xFF], (short)cgram[sub_line[x + 6] & 0xFF],
                                          (short)cgram[sub_line[x + 5] & 0xFF], (short)cgram[sub_line[x + 4] & 0xFF],
                                          (short)cgram[sub_line[x + 3] & 0xFF], (short)cgram[sub_line[x + 2] & 0xFF],
                                          (short)cgram[sub_line[x + 1] & 0xFF], (short)cgram[sub_line[x] & 0xFF]),
                            k7FFF);
                        orr = _mm_or_si128(_mm_and_si128(none, fr_v), _mm_andnot_si128(none, _mm_and_si128(sc, k31)));
                        og = _mm_or_si128(_mm_and_si128(none, fg_v),
                                          _mm_andnot_si128(none, _mm_and_si128(_mm_srli_epi16(sc, 5), k31)));
                        ob = _mm_or_si128(_mm_and_si128(none, fb_v), _mm_andnot_si128(none, _mm_srli_epi16(sc, 10)));
                        halve = _mm_andnot_si128(none, halfv);
                    }
                    const __m128i cr = _mm_and_si128(c, k31), cg = _mm_and_si128(_mm_srli_epi16(c, 5), k31),
                                  cb = _mm_srli_epi16(c, 10);
                    __m128i r, g, b;
                    if (subtract) {
                        // The saturating subtract stops at 0, so no separate clamp is needed.
                        r = _mm_subs_epu16(cr, orr);
                        g = _mm_subs_epu16(cg, og);
                        b = _mm_subs_epu16(cb, ob);
                    } else {
                        r = _mm_add_epi16(cr, orr);
                        g = _mm_add_epi16(cg, og);
                        b = _mm_add_epi16(cb, ob);
                    }
                    // Halved lanes take the sum or difference over two, the
                    // others saturate at 31.
                    r = _mm_or_si128(_mm_and_si128(halve, _mm_srli_epi16(r, 1)), _mm_andnot_si128(halve, _mm_min_epi16(r, k31)));
                    g = _mm_or_si128(_mm_and_si128(halve, _mm_srli_epi16(g, 1)), _mm_andnot_si128(halve, _mm_min_epi16(g, k31)));
                    b = _mm_or_si128(_mm_and_si128(halve, _mm_srli_epi16(b, 1)), _mm_andnot_si128(halve, _mm_min_epi16(b, k31)));
                    const __m128i mixed = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_slli_epi16(b, 10));
                    _mm_store_si128((__m128i*)res, _mm_or_si128(_mm_and_si128(mathm, mixed), _mm_andnot_si128(mathm, c)));
                    for (int j = 0; j < 8; j++) {
                        const uint32_t v = res[j];
                        out[x + j] = out_r[v & 31] | out_g[(v >> 5) & 31] | out_b[v >> 10];
                    }
                }
            }
#endif
            // Finishes the last pixels of a span, fewer than eight when the vector loop ran, or
            // does the whole span where it did not.
            for (; x < cw.x[i + 1]; x++) {
                const uint16_t m = main_line[x];
                const uint32_t c = keep ? (uint32_t)(cgram[m & 0xFF] & 0x7FFF) : 0u;
                uint32_t f = spread(c);
                if (layer_math[(m >> 8) & 0x0F]) {
                    uint32_t op = fixed;
                    bool halve = half;
                    if (use_sub) {
                        const uint16_t se = sub_line[x];
                        if (se & 0xFF) op = spread(cgram[se & 0xFF] & 0x7FFF);
                        else halve = false;
                    }
                    if (subtract) {
                        // Bit 5 is set beforehand and survives when there is no borrow. For 9 - 5
                        // the field is 0x24, the mask becomes 0x1F and 4 remains; for 3 - 5 it is
                        // 0x1E, the guard is gone, the mask is 0 and so is the channel.
                        f = (f | kGuard) - op;
                        uint32_t g = f & kGuard;
                        f &= g - (g >> 5);
                    } else {
                        f += op;
                        if (!halve) {
                            // A carry into bit 5 turns into 0x1F and fills the channel: 20 + 25 =
                            // 0x2D ends as 31. Without a carry nothing is added.
                            uint32_t g = f & kGuard;
                            f = (f | (g - (g >> 5))) & kFields;
                        }
                    }
                    // Uses the carry bit left in place by the add, so 45 becomes 22. The mask
                    // removes the lowest bit of the next channel, which the shift moves into this
                    // one's spare bits.
                    if (halve) f = (f >> 1) & kFields;
                }
                out[x] = out_r[f & 31] | out_g[(f >> 10) & 31] | out_b[(f >> 20) & 31];
            }
        }
        ppu_capture_row_end(ppu, line);
        return;
    }

    // The general loop, pixel by pixel with the same rules as above. It serves rows with hidden
    // outer columns or extra sprites, whose colours ppu_entry_color looks up from the entry and x.
    for (int i = 0; i < cw.count; i++) {
        int t = (cw.mask >> i) & 1;
        bool keep = ((kT1[clip_sel] & t) ^ kT2[clip_sel]) != 0;
        bool math = ((kT1[math_sel] & t) ^ kT2[math_sel]) != 0 && gate;
        for (int x = cw.x[i]; x < cw.x[i + 1]; x++) {
            uint16_t m = ppu->main_line[x + PPU_LINE_ORIGIN];
            int k = (m >> 8) & 0x0F;
            if (hide_outside && (x < -ml || x >= 256 + mr) && !ppu_wide_row_pixel_shown(wide_row, k)) {
                out[x] = 0;
                continue;
            }
            int cr = 0, cg = 0, cb = 0;
            if (keep) {
                uint16_t c = ppu_entry_color(ppu, m, x);
                cr = c & 31;
                cg = (c >> 5) & 31;
                cb = (c >> 10) & 31;
            }
            if (math && k < 6 && ((r.cgadsub >> k) & 1)) {
                int orr = fr, og = fg, ob = fb;
                // Halving is done by the choice of brightness table: H takes the unhalved sum and
                // gives the level of half of it, A gives the level of the sum capped at 31.
                const uint8_t* tab = half ? H : A;
                if (use_sub) {
                    uint16_t se = ppu->sub_line[x + PPU_LINE_ORIGIN];
                    if (se & 0xFF) {
                        uint16_t c = ppu_entry_color(ppu, se, x);
                        orr = c & 31;
                        og = (c >> 5) & 31;
                        ob = (c >> 10) & 31;
                    } else {
                        // Over an empty sub screen pixel the fixed colour stays as operand and the
                        // halving is dropped.
                        tab = A;
                    }
                }
                if (subtract) {
                    // Stopped at 0 here because the result indexes a table. Sums are left as they
                    // are and reach 62, so both tables must cover that range.
                    cr = cr > orr ? cr - orr : 0;
                    cg = cg > og ? cg - og : 0;
                    cb = cb > ob ? cb - ob : 0;
                } else {
                    cr += orr;
                    cg += og;
                    cb += ob;
                }
                out[x] = ppu_pack_pixel(tab[cr], tab[cg], tab[cb]);
            } else {
                out[x] = ppu_pack_pixel(A[cr], A[cg], A[cb]);
            }
        }
    }
    ppu_capture_row_end(ppu, line);
}
