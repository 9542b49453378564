// Helpers shared by the PPU's own files; nothing outside runtime/ppu uses them.
// Both renderers sample backgrounds through the same functions here, so the
// fast renderer's special routines only have to agree with these.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/ppu/ppu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint16_t ppu_vram_remap(uint16_t address, uint8_t mode);
// Hands a $21xx write to the frame's replay log (when it is a logged one).
void ppu_replay_log_ppu_write(PpuState* ppu, uint8_t reg, uint8_t value);
// A $213B read moves the CGRAM port as a write does: the log keeps it.
void ppu_replay_log_cgram_read(PpuState* ppu);

enum {
    PPU_LAYER_OBJ = 4,
    PPU_LAYER_COLOR = 5,     // the colour window; also the backdrop's layer code
    PPU_LAYER_OBJ_NOMATH = 6,
};

// A line buffer's worth of backdrop words, for filling lines by copy.
struct PpuBackdropLine {
    uint16_t w[PPU_LINE_ENTRIES];
    constexpr PpuBackdropLine() : w()
    {
        for (int i = 0; i < PPU_LINE_ENTRIES; i++) w[i] = PPU_BACKDROP_WORD;
    }
};
inline constexpr PpuBackdropLine kPpuBackdropLine{};
inline void ppu_fill_backdrop(uint16_t* buf, int from, int to)
{
    if (to > from) std::memcpy(buf + from, kPpuBackdropLine.w + from, (size_t)(to - from) * sizeof(uint16_t));
}

inline const uint16_t* ppu_fetch_memory(const PpuState* ppu)
{
    return ppu->vram_source ? ppu->vram_source : ppu->vram;
}

inline int ppu_mosaic_size(const PpuState* ppu) { return (ppu->regs.mosaic >> 4) + 1; }

// x - (x mod s) with the remainder taken towards minus infinity.
inline int ppu_mosaic_floor(int x, int s)
{
    int r = x % s;
    if (r < 0) r += s;
    return x - r;
}

// The line a mosaic layer fetches on: blocks of s lines counted from the
// mosaic start line (1 at frame start, 0 after a MOSAIC write).
inline int ppu_mosaic_line(const PpuState* ppu, int line)
{
    int s = ppu_mosaic_size(ppu);
    if (s <= 1) return line;
    int d = line - ppu->mosaic_start_line;
    int r = d % s;
    if (r < 0) r += s;
    return line - r;
}

// Bits per pixel of each layer by mode (0 = no layer); mode 8 is mode 1 with
// BG3 priority, mode 9 mode 7 with EXTBG.
extern const uint8_t kPpuModeBpp[10][4];

inline int ppu_mode_index(const PpuState* ppu)
{
    int mode = ppu->regs.bgmode & 7;
    if (mode == 1 && (ppu->regs.bgmode & 0x08)) return 8;
    if (mode == 7 && (ppu->regs.setini & 0x40)) return 9;
    return mode;
}

// Per-line set-up of one tiled background layer.
struct BgSetup {
    const uint16_t* mem;
    uint8_t layer;
    uint8_t mode;        // BGMODE bits 0-2
    uint8_t bpp;         // 2, 4 or 8
    uint8_t sc;          // BGnSC
    uint8_t ushift;      // log2 of the cell width (3 or 4)
    uint8_t tshift;      // log2 of the cell height
    uint8_t mosaic;      // mosaic on for the layer with a size above 1
    uint8_t mosaic_bit;  // the layer's MOSAIC bit
    uint8_t hires;       // modes 5 and 6
    uint8_t opt;         // offset-per-tile applies (modes 2, 4, 6; BG1/BG2)
    uint8_t pal_shift;   // palette multiplier as a shift (2 or 4), 0 for 8 bpp
    uint8_t pal_base;    // mode 0: layer x 32
    int msize;
    uint32_t map_base;   // (BGnSC >> 2) x 1024
    uint32_t chr;        // character base in words
    int hofs, vofs;
    int line;            // the line after mosaic and interlace, before scrolling
    int yscroll;         // line + vertical scroll
};

void ppu_bg_setup(BgSetup* out, const PpuState* ppu, int layer, int line);

inline uint32_t ppu_bg_map_address(uint8_t sc, int ushift, int tshift, int xs, int ys)
{
    uint32_t a = (uint32_t)(sc >> 2) * 1024u + (uint32_t)(((ys >> tshift) & 31) * 32 + ((xs >> ushift) & 31));
    if (((xs >> (ushift + 5)) & 1) && (sc & 1)) a += 1024;
    if (((ys >> (tshift + 5)) & 1) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
    return a & 0x7FFF;
}

// BG3's tilemap entry at a BG3 position, for offset-per-tile.
uint16_t ppu_opt_entry(const PpuState* ppu, int px, int py);

// Applies offset-per-tile to the scrolled coordinates of a BG1/BG2 pixel.
void ppu_bg_apply_opt(const BgSetup& L, const PpuState* ppu, int& xs, int& ys);

// Pixel number (0 = transparent) of the tile row word set at character word
// address a, bit b (7 = leftmost).
inline int ppu_tile_pixel(const uint16_t* mem, uint32_t a, int bpp, int b)
{
    uint16_t w0 = mem[a & 0x7FFF];
    int p = ((w0 >> b) & 1) | (((w0 >> (8 + b)) & 1) << 1);
    if (bpp >= 4) {
        uint16_t w1 = mem[(a + 8) & 0x7FFF];
        p |= (((w1 >> b) & 1) << 2) | (((w1 >> (8 + b)) & 1) << 3);
        if (bpp == 8) {
            uint16_t w2 = mem[(a + 16) & 0x7FFF];
            uint16_t w3 = mem[(a + 24) & 0x7FFF];
            p |= (((w2 >> b) & 1) << 4) | (((w2 >> (8 + b)) & 1) << 5) | (((w3 >> b) & 1) << 6) |
                 (((w3 >> (8 + b)) & 1) << 7);
        }
    }
    return p;
}

// Samples a tiled background at screen x: returns the pixel number (0 for
// transparent) and the tilemap entry it came from.
inline int ppu_bg_sample(const BgSetup& L, const PpuState* ppu, int x, bool main_screen, uint16_t* entry_out)
{
    int xs = x;
    if (L.mosaic) xs = ppu_mosaic_floor(xs, L.msize);
    xs += L.hofs;
    if (L.hires) xs = (main_screen && !L.mosaic_bit) ? 2 * xs + 1 : 2 * xs;
    int ys = L.yscroll;
    if (L.opt) ppu_bg_apply_opt(L, ppu, xs, ys);
    uint16_t e = L.mem[ppu_bg_map_address(L.sc, L.ushift, L.tshift, xs, ys)];
    *entry_out = e;
    int hf = (e >> 14) & 1, vf = (e >> 15) & 1;
    int tile = e & 0x3FF;
    if (L.ushift == 4) tile += ((xs >> 3) ^ hf) & 1;
    if (L.tshift == 4) tile += 16 * (((ys >> 3) ^ vf) & 1);
    tile &= 0x3FF;
    int row = vf ? 7 - (ys & 7) : (ys & 7);
    uint32_t a = L.chr + (uint32_t)tile * (uint32_t)(L.bpp * 4) + (uint32_t)row;
    int b = hf ? (xs & 7) : 7 - (xs & 7);
    return ppu_tile_pixel(L.mem, a, L.bpp, b);
}

// CGRAM index of a background pixel.
inline int ppu_bg_color_index(const BgSetup& L, uint16_t entry, int pixel)
{
    if (L.bpp == 8) return pixel;
    return L.pal_base + (((entry >> 10) & 7) << L.pal_shift) + pixel;
}

// Mode-7 line start (fixed point 8.8) for a line.
void ppu_m7_line_start(const PpuState* ppu, int line, int32_t* start_x, int32_t* start_y);
// The line a mode-7 plane is computed for (mosaic applied when BG1's bit is set).
int ppu_m7_line(const PpuState* ppu, int line);

// Mode-7 colour number (0 transparent) at plane position X, Y (8.8).
inline int ppu_m7_sample(const PpuState* ppu, const uint16_t* mem, int32_t X, int32_t Y)
{
    uint8_t sel = ppu->regs.m7sel;
    int tile;
    if ((sel & 0x80) && ((uint32_t)X > 0x3FFFF || (uint32_t)Y > 0x3FFFF)) {
        if (!(sel & 0x40)) return 0;
        tile = 0;
    } else {
        tile = mem[(((Y >> 11) & 127) << 7) | ((X >> 11) & 127)] & 0xFF;
    }
    return mem[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
}

// Mode-7 colour numbers of n pixels on a plane that repeats (ppu_m7_sample
// without the outside rule), from X, Y stepping by dx, dy per pixel, handed
// to put8(x, eight 16-bit lanes) and put1(x, value). Eight pixels at once
// where SSE2 is there: the map and tile offsets of each come from 32-bit
// lanes of X and Y (coordinates wrap as in the scalar loop), the two fetches
// per pixel stay scalar.
template <class Put8, class Put1>
inline void ppu_m7_row_repeat(const uint16_t* mem, int32_t X, int32_t Y, int32_t dx, int32_t dy, int n, Put8 put8,
                              Put1 put1)
{
    int x = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        __m128i xa = _mm_set_epi32((int)((uint32_t)X + 3u * (uint32_t)dx), (int)((uint32_t)X + 2u * (uint32_t)dx),
                                   (int)((uint32_t)X + (uint32_t)dx), X);
        __m128i ya = _mm_set_epi32((int)((uint32_t)Y + 3u * (uint32_t)dy), (int)((uint32_t)Y + 2u * (uint32_t)dy),
                                   (int)((uint32_t)Y + (uint32_t)dy), Y);
        const __m128i dx4 = _mm_set1_epi32((int)(4u * (uint32_t)dx)), dy4 = _mm_set1_epi32((int)(4u * (uint32_t)dy));
        __m128i xb = _mm_add_epi32(xa, dx4), yb = _mm_add_epi32(ya, dy4);
        const __m128i dx8 = _mm_add_epi32(dx4, dx4), dy8 = _mm_add_epi32(dy4, dy4);
        const __m128i m127 = _mm_set1_epi32(127), mrow = _mm_set1_epi32(127 << 7), m7 = _mm_set1_epi32(7),
                      m38 = _mm_set1_epi32(0x38);
        alignas(16) uint16_t ti[8], to[8];
        for (; x + 8 <= n; x += 8) {
            const __m128i ta =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(ya, 4), mrow), _mm_and_si128(_mm_srli_epi32(xa, 11), m127));
            const __m128i tb =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(yb, 4), mrow), _mm_and_si128(_mm_srli_epi32(xb, 11), m127));
            const __m128i oa =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(ya, 5), m38), _mm_and_si128(_mm_srli_epi32(xa, 8), m7));
            const __m128i ob =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(yb, 5), m38), _mm_and_si128(_mm_srli_epi32(xb, 8), m7));
            _mm_store_si128((__m128i*)ti, _mm_packs_epi32(ta, tb));
            _mm_store_si128((__m128i*)to, _mm_packs_epi32(oa, ob));
            xa = _mm_add_epi32(xa, dx8);
            xb = _mm_add_epi32(xb, dx8);
            ya = _mm_add_epi32(ya, dy8);
            yb = _mm_add_epi32(yb, dy8);
            auto fetch = [&](int j) { return (short)(mem[(mem[ti[j]] & 0xFF) * 64 + to[j]] >> 8); };
            put8(x, _mm_set_epi16(fetch(7), fetch(6), fetch(5), fetch(4), fetch(3), fetch(2), fetch(1), fetch(0)));
        }
        X = (int32_t)((uint32_t)X + (uint32_t)x * (uint32_t)dx);
        Y = (int32_t)((uint32_t)Y + (uint32_t)x * (uint32_t)dy);
    }
#endif
    for (; x < n; x++, X = (int32_t)((uint32_t)X + (uint32_t)dx), Y = (int32_t)((uint32_t)Y + (uint32_t)dy)) {
        int tile = mem[(((Y >> 11) & 127) << 7) | ((X >> 11) & 127)] & 0xFF;
        put1(x, mem[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8);
    }
}

// Direct colour from an 8-bit pixel and the tile's palette bits, as 5-bit
// channels packed BGR555.
inline uint16_t ppu_direct_color(int p, int q)
{
    int r = ((p & 7) << 2) | ((q & 1) << 1);
    int g = (((p >> 3) & 7) << 2) | (q & 2);
    int b = (((p >> 6) & 3) << 3) | (q & 4);
    return (uint16_t)(r | (g << 5) | (b << 10));
}

// Brightness lookups: A saturates an index 0-62, the halving table from B's
// position 31 halves one.
inline const uint8_t* ppu_bright_a(const PpuState* ppu) { return ppu->bright_table; }
inline const uint8_t* ppu_bright_half(const PpuState* ppu) { return ppu->bright_table + 32 + 31; }

inline uint32_t ppu_pack_pixel(int r, int g, int b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }

// Screen layer enable: TM/TS and the layer mask.
inline bool ppu_layer_enabled(const PpuState* ppu, int screen, int layer)
{
    uint8_t bits = screen ? ppu->regs.ts : ppu->regs.tm;
    return ((bits & g_layer_mask) >> layer) & 1;
}

inline bool ppu_layer_windowed(const PpuState* ppu, int screen, int layer)
{
    uint8_t bits = screen ? ppu->regs.tsw : ppu->regs.tmw;
    return (bits >> layer) & 1;
}

// Colour of a screen entry (direct colour of an extra OBJ, else CGRAM).
inline uint16_t ppu_entry_color(const PpuState* ppu, uint16_t entry, int x)
{
    int k = (entry >> 8) & 0x0F;
    if (ppu->extra_obj_count && (k == PPU_LAYER_OBJ || k == PPU_LAYER_OBJ_NOMATH)) {
        uint16_t d = ppu->direct_line[x + PPU_LINE_ORIGIN];
        if (d & 0x8000) return (uint16_t)(d & 0x7FFF);
    }
    return (uint16_t)(ppu->cgram[entry & 0xFF] & 0x7FFF);
}

// KORVANE_WS_OBJ_EDGE_CLIP, read once: unset, empty or not starting with "0".
bool ppu_sprite_edge_clip_env();
// The once-per-frame update of the sprite motion-tracking tables.
void ppu_sprite_track_frame(PpuState* ppu);
