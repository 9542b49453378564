// The high-resolution mode-7 pass: the finished row is rendered again with
// n x n samples per pixel into the game module's larger buffer, so that a
// rotated or scaled plane keeps its detail. Where the row uses anything the
// pass does not model, each pixel is simply repeated as an n x n block.
#include <cmath>
#include <cstring>

#include "runtime/ppu/ppu_wide_internal.h"

namespace {

// Bit 12 is the sign: 0x1FFF becomes -1 and 0x1000 becomes -4096.
int32_t sign13(uint16_t v)
{
    v &= 0x1FFF;
    return (v & 0x1000) ? (int32_t)v - 0x2000 : (int32_t)v;
}

// Bit 13 picks the sign and the low ten bits the value, so the result stays within -1024 to 1023:
// 1500 becomes 476 and -1500 becomes -476.
int32_t clip10(int32_t n) { return (n & 0x2000) ? (n | ~0x3FF) : (n & 0x3FF); }

uint32_t* pass_row(const PpuHiresPass& p, uint32_t row)
{
    return (uint32_t*)((uint8_t*)p.out + (size_t)row * p.pitch);
}

// Reduces a plane coordinate to an integer pixel; false when not finite.
bool plane_coord(double v, int64_t* out)
{
    if (!std::isfinite(v)) return false;
    double f = std::floor(v);
    // The plane repeats every 1024 pixels, so the remainder keeps the map position while bringing
    // a huge value into the range of the integer cast.
    if (f < -2147483648.0 || f > 2147483647.0) f = std::fmod(f, 1024.0);
    *out = (int64_t)f;
    return true;
}

// Counterpart of ppu_m7_sample that takes plane pixels as doubles instead of 8.8 fixed point. A
// coordinate that is not finite counts as transparent.
int m7_color(const PpuState* ppu, const uint16_t* mem, double fx, double fy)
{
    int64_t x, y;
    if (!plane_coord(fx, &x) || !plane_coord(fy, &y)) return 0;
    const uint8_t sel = ppu->regs.m7sel;
    int tile;
    // With bit 7 of M7SEL set the plane does not repeat: outside it, bit 6 chooses between tile 0
    // and transparent.
    if ((sel & 0x80) && (x < 0 || x > 1023 || y < 0 || y > 1023)) {
        if (!(sel & 0x40)) return 0;
        tile = 0;
    } else {
        // The low byte of a word holds the map and the high byte the pixels. For x = 20, y = 9 the
        // map word is 130 and the pixel is number 12 of its tile.
        tile = mem[(((y >> 3) & 127) << 7) | ((x >> 3) & 127)] & 0xFF;
    }
    return mem[(tile * 64 + (int)(y & 7) * 8 + (int)(x & 7)) & 0x7FFF] >> 8;
}

// Bits per position: main BG1, sub BG1, main OBJ, sub OBJ, colour window.
void mark_spans(uint8_t* marks, const PpuState* ppu, int screen, int layer, int line, uint8_t bit)
{
    uint8_t bits = screen ? ppu->regs.ts : ppu->regs.tm;
    // A layer switched off on this screen leaves its bit clear, which the pass later reads as not
    // visible here.
    if (!(((bits & g_layer_mask) >> layer) & 1)) return;
    PpuWindowSpans s;
    int ml, mr;
    ppu_wide_layer_margins(ppu, layer, line, &ml, &mr);
    if (ppu_layer_windowed(ppu, screen, layer)) {
        ppu_build_window_spans(&s, ppu, layer, line, ppu->left_ext, ppu->right_ext);
    } else {
        s.x[0] = (int16_t)-ml;
        s.x[1] = (int16_t)(256 + mr);
        s.count = 1;
        s.mask = 0;
    }
    for (int i = 0; i < s.count; i++) {
        // A set mask bit means the window hides the layer in that span.
        if ((s.mask >> i) & 1) continue;
        for (int x = s.x[i]; x < s.x[i + 1]; x++)
            if (x >= -PPU_LINE_ORIGIN && x < PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) marks[x + PPU_LINE_ORIGIN] |= bit;
    }
}

bool supersample_allowed(const PpuState* ppu, int line, uint32_t n)
{
    const PpuRegisters& r = ppu->regs;
    // Besides mode 7 with the screen on, this demands no EXTBG, pseudo-hires, interlace or direct
    // colour, since the sample loop handles none of them.
    if (n <= 1 || (r.bgmode & 7) != 7 || (r.inidisp & 0x80) || (r.setini & 0x49) || (r.cgwsel & 1)) return false;
    if ((r.mosaic & 1) && ppu_mosaic_size(ppu) > 1) return false;
    if (ppu->screen_hook || (ppu->hud.flags & 0x80)) return false;
    // Rectangles count rows from 0, hence line - 1; one active capture covering the row is enough
    // to fall back to repeated pixels.
    for (int i = 0; i < PPU_CAPTURE_COUNT; i++)
        if (ppu_capture_rect_for(ppu, i, line - 1)) return false;
    return true;
}

// Used as (kT1 & window) ^ kT2, the two tables turn a 2-bit selector into always, inside the
// window only, outside only, or never.
const uint8_t kT1[4] = {0, 1, 1, 0};
const uint8_t kT2[4] = {1, 0, 1, 0};

} // namespace

// Needs the finished row in ppu->buffer, because the fallback copies from it. Otherwise visibility
// is marked once per pixel, the plane origin and steps are worked out once per line, and each of
// the n x n samples is composed and colour-mathed on its own.
void ppu_hires_pass(PpuState* ppu, int line)
{
    const PpuHiresPass& p = ppu->hires;
    if (!p.out || !p.samples || line < 1 || line > 224 || (uint32_t)line > p.line_limit) return;
    const uint32_t n = p.samples;
    const uint32_t width = p.width;
    const uint32_t first = (uint32_t)(line - 1) * n;
    // A pass row never reaches past its pitch, whatever width it claims.
    const uint64_t cols64 = (uint64_t)width * n < p.pitch / 4u ? (uint64_t)width * n : p.pitch / 4u;
    const uint32_t cols = (uint32_t)cols64;
    // The source row must have exactly the layout the pass expects, such as x_offset 48 with width
    // 352 and a pitch of at least 1408 bytes; if not, the rows are cleared.
    if (!ppu->buffer || width != 2u * ppu->x_offset + 256u || ppu->pitch < width * 4u) {
        for (uint32_t r = 0; r < n; r++) std::memset(pass_row(p, first + r), 0, (size_t)cols * 4);
        return;
    }
    if (!supersample_allowed(ppu, line, n)) {
        const uint32_t* src = (const uint32_t*)((const uint8_t*)ppu->buffer + (size_t)(line - 1) * ppu->pitch);
        uint32_t* dst = pass_row(p, first);
        for (uint32_t c = 0; c < cols; c++) dst[c] = src[c / n];
        for (uint32_t r = 1; r < n; r++) std::memcpy(pass_row(p, first + r), dst, (size_t)cols * 4);
        return;
    }

    const PpuRegisters& r = ppu->regs;
    uint8_t marks[PPU_LINE_ENTRIES] = {};
    mark_spans(marks, ppu, 0, 0, line, 1);
    mark_spans(marks, ppu, 1, 0, line, 2);
    if (ppu->obj_drawn) {
        mark_spans(marks, ppu, 0, PPU_LAYER_OBJ, line, 4);
        mark_spans(marks, ppu, 1, PPU_LAYER_OBJ, line, 8);
    }
    PpuWindowSpans cw;
    ppu_build_window_spans(&cw, ppu, PPU_LAYER_COLOR, line, ppu->left_ext, ppu->right_ext);
    for (int i = 0; i < cw.count; i++) {
        // The test is the reverse of the one in mark_spans: here the masked spans are the ones
        // wanted, as they lie inside the colour window.
        if (!((cw.mask >> i) & 1)) continue;
        for (int x = cw.x[i]; x < cw.x[i + 1]; x++)
            if (x >= -PPU_LINE_ORIGIN && x < PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) marks[x + PPU_LINE_ORIGIN] |= 16;
    }

    const double t = sign13(r.m7x), w = sign13(r.m7y);
    const double cx = clip10(sign13(r.m7hofs) - (int32_t)t);
    const double cy = clip10(sign13(r.m7vofs) - (int32_t)w) + ((r.m7sel & 2) ? 255 - line : line);
    const double A = r.m7[0], B = r.m7[1], C = r.m7[2], D = r.m7[3];
    // Plane position of screen x = 0 in whole pixels. With A = D = 256, B = C = 0 and no scroll,
    // ox is 0 and oy equals the line, wherever the centre is.
    double ox = (cy * B + cx * A) / 256.0 + t, oy = (cy * D + cx * C) / 256.0 + w;
    double dx = A / 256.0, dy = C / 256.0;
    // A horizontal flip starts at the plane position of x = 255 and steps backwards.
    if (r.m7sel & 1) {
        ox += 255 * dx;
        oy += 255 * dy;
        dx = -dx;
        dy = -dy;
    }
    double lx = B / 256.0, ly = D / 256.0;
    // The flipped line is already in cy; the step between sample rows must be reversed too, or
    // each line's detail would run upside down.
    if (r.m7sel & 2) {
        lx = -lx;
        ly = -ly;
    }

    const uint16_t* mem = ppu_fetch_memory(ppu);
    const uint8_t* Atab = ppu_bright_a(ppu);
    const int clip_sel = r.cgwsel >> 6, math_sel = (r.cgwsel >> 4) & 3;
    const bool use_sub = (r.cgwsel & 2) != 0;
    const bool subtract = (r.cgadsub & 0x80) != 0;
    const bool half = (r.cgadsub & 0x40) != 0;
    const bool sub_drawn = math_sel != 3 && use_sub && (r.cgadsub & 0x3F) && r.ts;
    // Adding or subtracting a zero fixed colour without halving changes nothing, so math is
    // skipped then unless a sub screen takes part.
    const bool gate = r.coldata != 0 || half || sub_drawn;
    const int fr = r.coldata & 31, fg = (r.coldata >> 5) & 31, fb = (r.coldata >> 10) & 31;
    const int le = ppu->left_ext, re = ppu->right_ext, xo = ppu->x_offset;

    for (uint32_t sr = 0; sr < n; sr++) {
        uint32_t* dst = pass_row(p, first + sr);
        const double fy = (double)sr / n;
        for (int x = -le; x < 256 + re; x++) {
            if (x + xo < 0 || x + xo >= (int)width) continue;
            const uint8_t mk = marks[x + PPU_LINE_ORIGIN];
            const uint16_t obj = ppu->obj_line[x + PPU_LINE_ORIGIN];
            const int tw = (mk >> 4) & 1;
            const bool keep = ((kT1[clip_sel] & tw) ^ kT2[clip_sel]) != 0;
            const bool math_ok = ((kT1[math_sel] & tw) ^ kT2[math_sel]) != 0 && gate;
            for (uint32_t j = 0; j < n; j++) {
                if (n * (uint32_t)(x + xo) + j >= cols) break;
                const double fx = x + (double)j / n;
                const int v = m7_color(ppu, mem, ox + fx * dx + fy * lx, oy + fx * dy + fy * ly);
                const uint16_t bg = v ? (uint16_t)(0x5000 + v) : (uint16_t)PPU_BACKDROP_WORD;
                uint16_t m = (mk & 1) ? bg : (uint16_t)PPU_BACKDROP_WORD;
                uint16_t s = (mk & 2) ? bg : (uint16_t)PPU_BACKDROP_WORD;
                // Entries compare as whole words, so the higher word wins; BG1 enters as 0x5000
                // plus its colour number.
                if ((mk & 4) && obj > m) m = obj;
                if ((mk & 8) && obj > s) s = obj;
                if (!sub_drawn) s = PPU_BACKDROP_WORD;
                const int k = (m >> 8) & 0x0F;
                int cr = 0, cg = 0, cb = 0;
                // Clipping only blackens the main colour; the math below may still add to it.
                if (keep) {
                    uint16_t c = ppu_entry_color(ppu, m, x);
                    cr = c & 31;
                    cg = (c >> 5) & 31;
                    cb = (c >> 10) & 31;
                }
                // Code 6, OBJs exempt from colour math, is kept out by k < 6.
                if (math_ok && k < 6 && ((r.cgadsub >> k) & 1)) {
                    int orr = fr, og = fg, ob = fb;
                    bool halve = half;
                    if (use_sub) {
                        if (s & 0xFF) {
                            uint16_t c = ppu_entry_color(ppu, s, x);
                            orr = c & 31;
                            og = (c >> 5) & 31;
                            ob = (c >> 10) & 31;
                        } else {
                            // An empty sub pixel falls back to the fixed colour, and the result is
                            // then not halved.
                            halve = false;
                        }
                    }
                    if (subtract) {
                        cr -= orr;
                        cg -= og;
                        cb -= ob;
                    } else {
                        cr += orr;
                        cg += og;
                        cb += ob;
                    }
                    // Negatives are cut before halving but the top limit comes after it: 31 + 31 =
                    // 62 halves to 31, where limiting first would give 15.
                    cr = cr < 0 ? 0 : cr;
                    cg = cg < 0 ? 0 : cg;
                    cb = cb < 0 ? 0 : cb;
                    if (halve) {
                        cr >>= 1;
                        cg >>= 1;
                        cb >>= 1;
                    }
                    cr = cr > 31 ? 31 : cr;
                    cg = cg > 31 ? 31 : cg;
                    cb = cb > 31 ? 31 : cb;
                }
                dst[n * (uint32_t)(x + xo) + j] = ppu_pack_pixel(Atab[cr], Atab[cg], Atab[cb]);
            }
        }
    }
}
