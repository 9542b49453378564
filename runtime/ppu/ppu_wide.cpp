// Widescreen geometry and margin permission, plus the extension planes that
// remember the tiles a game wrote to its BG1/BG2 tilemaps at their world
// position so that scenery beyond the 256-pixel screen can be drawn later.
#include <cstring>

#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

// Sets the margin widths, decides how much margin a layer may use on a line, and keeps a plane of
// tile words for each of two backgrounds. ppu_widemap_vram_write files a tilemap word under the
// world position worked out from the plane's origins. ppu_widemap_fetch_tile_ex looks up a tile
// that is not wholly on the 256-pixel screen, then tries a repeating row, a fixed fallback and
// last the caller's own entry. Storing and fetching share x_origin and the tile shift, so these
// must describe the same scroll position.
WidemapPlane g_widemap[2];
uint64_t g_widemap_stats[2][WIDEMAP_COUNTERS];
uint8_t g_ppu_fast_renderer_mirror = 0;

void ppu_clear_wide_tables(PpuState* ppu)
{
    if (!ppu) return;
    std::memset(&ppu->wide, 0, sizeof ppu->wide);
}

void ppu_set_widescreen_margin(PpuState* ppu, uint16_t margin)
{
    if (!ppu) return;
    uint16_t m = margin > PPU_MAX_MARGIN ? (uint16_t)PPU_MAX_MARGIN : margin;
    ppu->left_ext = m;
    ppu->right_ext = m;
    ppu->x_offset = m;
    // Even an unchanged margin wipes the tables, so per-layer rules have to be set after this
    // call.
    ppu_clear_wide_tables(ppu);
}

// The end is exclusive and start >= end is empty, so a zeroed table matches no line.
static bool in_range(uint8_t start, uint8_t end, int line) { return start < end && line >= start && line < end; }

int ppu_margin_allowed(const PpuState* ppu, int layer, int line, int margin)
{
    if (!ppu || layer < 0 || layer > 3) return margin;
    const PpuWideTables& t = ppu->wide;
    const uint8_t bit = (uint8_t)(1u << layer);
    // A zero mask restricts nothing; a nonzero one lists the layers that may have margins.
    if (ppu->hud.bg_margin_mask && !(ppu->hud.bg_margin_mask & bit)) return 0;
    // Wrapped and mirrored layers get no margin of their own, as fill_layer builds it from their
    // on-screen pixels.
    if ((t.no_margin_mask | t.mirror_fill_mask | t.wrap_fill_mask) & bit) return 0;
    for (int set = 0; set < 3; set++)
        if (in_range(t.nm_start[set][layer], t.nm_end[set][layer], line)) return 0;
    if (layer == 2 && (ppu->hud.bg3_margin_start_line == 0 || line < ppu->hud.bg3_margin_start_line)) return 0;
    return margin;
}

// --- Extension planes ----------------------------------------------------

namespace {

inline int plane_shift(const WidemapPlane& p) { return p.tile_shift ? (p.tile_shift & 7) : 3; }

inline bool bit_get(const uint8_t* bits, uint32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void bit_put(uint8_t* bits, uint32_t i, bool v)
{
    if (v)
        bits[i >> 3] |= (uint8_t)(1u << (i & 7));
    else
        bits[i >> 3] &= (uint8_t)~(1u << (i & 7));
}

// Word of tilemap column c (0-63, 32-63 in the right-hand screen) of row t.
inline uint16_t repeat_word(const WidemapPlane& p, int t, int c)
{
    uint32_t a = (uint32_t)p.tilemap_base + ((c & 32) ? 1024u : 0u) + (uint32_t)(t & 31) * 32u + (uint32_t)(c & 31);
    return p.vram_words[a & 0x7FFF];
}

// Finds the smallest period of 4, 8 or 16 columns with which the 32 columns from g repeat, or 0.
// For 4 it compares columns g to g + 27 with those four further on.
int repeat_period(WidemapPlane& p, int t, int g)
{
    WidemapRepeatRow& row = p.repeat_cache[t & 31];
    // The key is the start column alone, so a row whose words have changed is searched again only
    // once valid is cleared.
    if (row.valid && row.start_column == g) return row.period;
    int period = 0;
    static const int kPeriods[3] = {4, 8, 16};
    for (int k = 0; k < 3 && !period; k++) {
        int q = kPeriods[k];
        bool holds = true;
        for (int w = g; w <= g + 31 - q && holds; w++)
            holds = repeat_word(p, t, w & 63) == repeat_word(p, t, (w + q) & 63);
        if (holds) period = q;
    }
    row.valid = 1;
    row.start_column = (uint8_t)g;
    row.period = (uint8_t)period;
    return period;
}

} // namespace

void ppu_widemap_vram_write(uint32_t word_address, uint16_t word)
{
    for (int k = 0; k < 2; k++) {
        WidemapPlane& p = g_widemap[k];
        if (!p.enabled || !p.plane) continue;
        // An address below the base wraps to a large value, so the one comparison below rejects
        // both sides.
        uint16_t d = (uint16_t)(word_address - p.tilemap_base);
        if (d >= (p.wide_tilemap ? 2048u : 1024u)) continue;
        int shift = plane_shift(p);
        int64_t screen = (int64_t)(p.x_origin >> (shift + 5));
        // A word in the other half of a wide map belongs to a neighbouring screen, chosen by
        // scroll direction. With x_origin 600 and 8-pixel tiles the screen is 2; offset 1029 is in
        // the odd half, so it goes to screen 3, column 101, or to screen 1 when the direction is
        // negative.
        if (p.wide_tilemap && (int64_t)((d >> 10) & 1) != (screen & 1)) screen += p.scroll_direction < 0 ? -1 : 1;
        int64_t col = screen * 32 + (d & 31);
        int64_t r0 = (int64_t)(p.y_origin >> shift);
        // Takes the first world row at or below the origin that shares the tilemap row modulo 32:
        // origin row 40 and map row 3 give 40 + 27 = 67.
        int64_t row = r0 + ((((int64_t)(d >> 5)) - r0) & 31);
        if (col < 0 || col >= WIDEMAP_COLUMNS || row < 0 || row >= WIDEMAP_ROWS) continue;
        uint32_t i = (uint32_t)row * WIDEMAP_COLUMNS + (uint32_t)col;
        p.plane[i] = word;
        if (p.written) bit_put(p.written, i, true);
        if (p.cleared_on_write) bit_put(p.cleared_on_write, i, false);
        if (p.frame_stamps_on && p.frame_stamps) p.frame_stamps[i] = (uint8_t)g_guest_frame_counter;
    }
}

bool ppu_widemap_enabled(int bg) { return bg >= 0 && bg <= 1 && g_widemap[bg].enabled; }

bool ppu_widemap_active(int bg)
{
    if (bg < 0 || bg > 1) return false;
    const WidemapPlane& p = g_widemap[bg];
    return p.enabled && (p.plane || (p.repeat_detection && p.vram_words));
}

int32_t ppu_widemap_y_ref(int bg) { return (bg < 0 || bg > 1) ? 0 : g_widemap[bg].ref_vscroll; }

int32_t ppu_widemap_y_base(int bg)
{
    if (bg < 0 || bg > 1) return 0;
    const WidemapPlane& p = g_widemap[bg];
    // Relative planes keep just the offset within a tile: a reference scroll of 101 with 8-pixel
    // tiles gives 5.
    if (p.y_relative) return p.ref_vscroll & ((1 << plane_shift(p)) - 1);
    return (int32_t)p.y_origin;
}

uint32_t ppu_widemap_x_origin(int bg) { return (bg < 0 || bg > 1) ? 0 : g_widemap[bg].x_origin; }

uint16_t ppu_widemap_fetch_tile(int bg, int tile_x, int scrolled_y, int hofs, uint32_t map_address, uint16_t entry)
{
    bool from_plane;
    return ppu_widemap_fetch_tile_ex(bg, tile_x, scrolled_y, hofs, map_address, entry, &from_plane);
}

uint16_t ppu_widemap_fetch_tile_ex(int bg, int tile_x, int scrolled_y, int hofs, uint32_t map_address,
                                   uint16_t entry, bool* from_plane)
{
    *from_plane = false;
    if (bg < 0 || bg > 1) return entry;
    WidemapPlane& p = g_widemap[bg];
    if (!p.enabled) return entry;
    const int shift = plane_shift(p);
    const int size = 1 << shift;
    if (tile_x >= 0 && tile_x + size <= 256) return entry;
    const int side = tile_x < 0 ? 0 : 1; // counters: left first, right second
    uint64_t* stats = g_widemap_stats[bg];

    if (p.plane) {
        int64_t px = (int64_t)p.x_origin + tile_x;
        // The difference wraps at 10 bits, so a reference of 1020 and a scrolled y of 4 are 8
        // lines apart.
        int64_t py = (int64_t)ppu_widemap_y_base(bg) + ((scrolled_y - p.ref_vscroll) & 0x3FF);
        bool hit = false;
        if (px >= 0 && py >= 0) {
            int64_t col = px >> shift, row = py >> shift;
            if (col < WIDEMAP_COLUMNS && row < WIDEMAP_ROWS) {
                uint32_t i = (uint32_t)row * WIDEMAP_COLUMNS + (uint32_t)col;
                hit = p.written && bit_get(p.written, i);
                if (hit) {
                    stats[side ? WIDEMAP_RIGHT_HITS : WIDEMAP_LEFT_HITS]++;
                    *from_plane = true;
                    return p.plane[i];
                }
            }
        }
        // A miss is counted here and the search goes on, so the same tile may also raise a later
        // counter.
        stats[side ? WIDEMAP_RIGHT_MISSES : WIDEMAP_LEFT_MISSES]++;
    }

    uint32_t rel = (uint32_t)(map_address - p.tilemap_base) & 0xFFFF;
    if (p.repeat_detection && p.vram_words && rel < 2048) {
        int t = (int)((rel >> 5) & 31);
        int g = (hofs >> shift) & 63;
        int period = repeat_period(p, t, g);
        if (period) {
            int o = (int)((((rel >> 10) << 5) | (rel & 31)) - (uint32_t)g) & 63;
            // Columns within the 32 that were scanned already hold a current entry and need no
            // substitute.
            if (o < 32) return entry;
            stats[side ? WIDEMAP_RIGHT_REPEATS : WIDEMAP_LEFT_REPEATS]++;
            // With g 10, o 34 and period 8 the word comes from column 12.
            return repeat_word(p, t, (g + o % period) & 63);
        }
    }
    // Stored plus one, so 0 means no fallback while entry word 0 can still be chosen.
    if (p.fallback_entry) {
        stats[side ? WIDEMAP_RIGHT_FALLBACKS : WIDEMAP_LEFT_FALLBACKS]++;
        return (uint16_t)(p.fallback_entry - 1);
    }
    stats[side ? WIDEMAP_RIGHT_UNRESOLVED : WIDEMAP_LEFT_UNRESOLVED]++;
    return entry;
}
