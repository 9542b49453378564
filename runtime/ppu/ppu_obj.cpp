// Sprites: evaluation with the 32-OBJ and 34-sliver limits, the OBJ line,
// the once-per-frame motion tracking and the game module's extra objects.
#include <cstdlib>
#include <cstring>

#include "runtime/ppu/ppu_bg_row.h"
#include "runtime/ppu/ppu_internal.h"
#include "runtime/ppu/ppu_wide_internal.h"

namespace {

// Width and height of the small and the large OBJ for each OBSEL size: sizes
// 6 and 7 are rectangular (16x32 small; 32x64 or 32x32 large).
const uint8_t kObjWidths[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};
const uint8_t kObjHeights[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {32, 64}, {32, 32}};

// The high table packs four OBJs into a byte, two bits each: the lower bit is bit 8 of X, the
// upper one selects the large size. For n = 5 that is byte 1, bit 3.
inline int obj_large(const PpuState* ppu, int n) { return (ppu->oam_hi[(n >> 2) & 31] >> ((n & 3) * 2 + 1)) & 1; }
int obj_width(const PpuState* ppu, int n) { return kObjWidths[(ppu->regs.obsel >> 5) & 7][obj_large(ppu, n)]; }
int obj_height(const PpuState* ppu, int n) { return kObjHeights[(ppu->regs.obsel >> 5) & 7][obj_large(ppu, n)]; }

// Tests one OBJ's bit in a 16-byte, 128-bit set; the index mask keeps the byte inside the array.
bool bit_of(const uint8_t* bits, int n) { return (bits[(n >> 3) & 15] >> (n & 7)) & 1; }

// Decides whether an OBJ is cut at the left screen edge instead of showing in the margin. Exempt
// OBJs stay whole, and with edge_clip_motion so do those whose countdown from
// ppu_sprite_track_frame is still running, so a sprite moving across the edge isn't cut. The
// environment switch has the last word.
bool edge_clip_subject(const PpuState* ppu, int n)
{
    if (!ppu->edge_clip_enable || bit_of(ppu->edge_clip_exempt, n)) return false;
    if (ppu->edge_clip_motion && ppu->track_countdown[n & 127] > 0) return false;
    return ppu_sprite_edge_clip_env();
}

// The line index: an OBJ is on sprite line y when (y - its Y) AND $FF is
// below its height (half its size with SETINI bit 1), as the evaluation
// tests it. Rebuilt when the memories or bits it comes from changed; the
// comparison with the copies is exact, whoever wrote the OAM.
void obj_index_refresh(PpuState* ppu)
{
    const uint8_t sizes_bits = (ppu->regs.obsel >> 5) & 7;
    const uint8_t half = (ppu->regs.setini & 2) ? 1 : 0;
    if (ppu->obj_index_valid && ppu->obj_index_sizes == sizes_bits && ppu->obj_index_half == half &&
        std::memcmp(ppu->obj_index_oam, ppu->oam, sizeof ppu->oam) == 0 &&
        std::memcmp(ppu->obj_index_hi, ppu->oam_hi, sizeof ppu->oam_hi) == 0)
        return;
    // The index holds two 64-bit masks for each of 256 lines, one bit per OBJ. The loop below only
    // sets bits, so stale ones have to be cleared first.
    std::memset(ppu->obj_index, 0, sizeof ppu->obj_index);
    const uint8_t* heights = kObjHeights[sizes_bits];
    for (int n = 0; n < 128; n++) {
        int height = heights[(ppu->oam_hi[n >> 2] >> ((n & 3) * 2 + 1)) & 1] >> half;
        int oy = ppu->oam[2 * n] >> 8;
        for (int d = 0; d < height; d++) ppu->obj_index[(oy + d) & 0xFF][n >> 6] |= 1ull << (n & 63);
    }
    // The copies are the key for the next call's comparison, so they must be taken from the same
    // OAM contents the index was built from.
    std::memcpy(ppu->obj_index_oam, ppu->oam, sizeof ppu->oam);
    std::memcpy(ppu->obj_index_hi, ppu->oam_hi, sizeof ppu->oam_hi);
    ppu->obj_index_sizes = sizes_bits;
    ppu->obj_index_half = half;
    ppu->obj_index_valid = 1;
}

} // namespace

// The result is read from the environment once and kept, so later changes to the variable have no
// effect. Unset, empty or anything not starting with '0' turns clipping on.
bool ppu_sprite_edge_clip_env()
{
    static int value = -1;
    if (value < 0) {
        const char* env = std::getenv("KORVANE_WS_OBJ_EDGE_CLIP");
        value = (!env || !*env || env[0] != '0') ? 1 : 0;
    }
    return value != 0;
}

// Turns the 9-bit OBJ X into a signed screen position. With right_ext 0, X 504 becomes -8. With
// right_ext 64, X 300 lies in the right margin and stays 300, unless keep_right_enable is set and
// the OBJ's keep bit is clear: then it becomes -212.
int ppu_sprite_screen_x(const PpuState* ppu, int obj)
{
    int n = obj & 127;
    int x = (ppu->oam[2 * n] & 0xFF) | (((ppu->oam_hi[n >> 2] >> ((n & 3) * 2)) & 1) << 8);
    if (x >= 256 + ppu->right_ext) return x - 512;
    if (x >= 256 && ppu->keep_right_enable && !bit_of(ppu->keep_right_bits, n)) return x - 512;
    return x;
}

// Compares each OBJ slot with what the previous call stored and keeps a countdown of recent
// horizontal motion, which edge_clip_subject reads. Calling it more than once a frame would
// compare a frame with itself and run the countdowns down early.
void ppu_sprite_track_frame(PpuState* ppu)
{
    for (int n = 0; n < 128; n++) {
        int x = ppu_sprite_screen_x(ppu, n);
        uint32_t size_bit = (ppu->oam_hi[n >> 2] >> ((n & 3) * 2 + 1)) & 1;
        uint32_t id = (((size_bit << 15) | ppu->oam[2 * n + 1]) << 8) | (uint32_t)(ppu->oam[2 * n] >> 8);
        uint8_t& bits = ppu->track_bits[n >> 3];
        uint8_t mask = (uint8_t)(1u << (n & 7));
        // The slot's bit says that track_x and track_id hold an earlier frame. The id includes Y,
        // so a slot that moved vertically starts over like a new object.
        if ((bits & mask) && ppu->track_id[n] == id) {
            int d = x - ppu->track_x[n];
            // A step of 1 to 31 pixels either way counts as motion and rearms the countdown.
            // Standing still or jumping 32 or more lets it drop by one, so after the last step it
            // reads 4, 3, 2, 1, 0 on successive calls.
            if ((d >= 1 && d <= 31) || (d <= -1 && d >= -31))
                ppu->track_countdown[n] = 4;
            else if (ppu->track_countdown[n] > 0)
                ppu->track_countdown[n]--;
        } else {
            ppu->track_countdown[n] = 0;
            bits |= mask;
        }
        ppu->track_x[n] = (int16_t)x;
        ppu->track_id[n] = id;
    }
}

// Merges the extra objects into a finished OBJ line by depth, where the smaller key is in front.
// The colour goes to direct_line, while obj_line gets an entry that carries priority and colour
// math behaviour. Returns true if at least one pixel was placed.
bool ppu_draw_extra_objects(const ExtraObjRecord* list, uint32_t count, int line, int x_min, int entries,
                            int first_obj, uint16_t* obj_line, uint16_t* direct_line, uint64_t* depth_line)
{
    bool drawn = false;
    if (!list) return false;
    for (uint32_t i = 0; i < count; i++) {
        const ExtraObjRecord& r = list[i];
        // Unusable records are skipped, not reported. A zero order_key is refused because it would
        // tie with the depth of an ordinary OBJ of the same rank.
        if (!r.pixels || !r.order_key || r.priority > 3 || r.rank > 127 || r.stride < r.width) continue;
        if (line < r.y || line >= r.y + (int)r.height) continue;
        // The rank is counted from first_obj, as in the OBJ evaluation, and fills the upper half
        // of the key. With first_obj 10, rank 12 gives 2 << 32 plus order_key: behind OBJ 12,
        // whose depth is exactly 2 << 32, but in front of OBJ 13.
        uint64_t key = ((uint64_t)((r.rank - first_obj) & 127) << 32) | r.order_key;
        int origin = r.x - x_min;
        // j0 and j1 clip the row to the line buffer; an object wholly outside leaves the range
        // empty.
        int j0 = origin > 0 ? origin : 0;
        int j1 = origin + (int)r.width < entries ? origin + (int)r.width : entries;
        const uint16_t* row = r.pixels + (size_t)r.stride * (size_t)(line - r.y);
        for (int j = j0; j < j1; j++) {
            uint16_t px = row[j - origin];
            // Bit 15 marks an opaque pixel. The strict comparison lets the earlier record win when
            // two keys are equal.
            if ((px & 0x8000) && key < depth_line[j]) {
                // The two constants match what ppu_draw_sprite_line builds for palette 4 and
                // palette 0: OBJ palettes 4 to 7 take part in colour math, 0 to 3 don't.
                obj_line[j] = (uint16_t)(r.priority * 0x4000 + (r.color_math ? 0x24C0 : 0x2680));
                direct_line[j] = px;
                depth_line[j] = key;
                drawn = true;
            }
        }
    }
    return drawn;
}

// Works in two passes: the first picks the OBJs on the line in evaluation order, the second draws
// them back to front. Returns true once a sliver was fetched, even if its pixels are all
// transparent, or an extra object was drawn.
bool ppu_draw_sprite_line(PpuState* ppu, int y)
{
    const bool no_limit = (ppu->render_flags & PPU_RENDER_NO_SPRITE_LIMIT) != 0;
    const bool extra = ppu->extra_obj_count != 0 && ppu->extra_objs;
    if (extra) {
        // A depth of all ones is farther than a valid key, so extra objects win wherever no OBJ
        // pixel was drawn.
        std::memset(ppu->direct_line, 0, sizeof ppu->direct_line);
        std::memset(ppu->depth_line, 0xFF, sizeof ppu->depth_line);
    }
    const PpuRegisters& r = ppu->regs;
    // With OAMADDH bit 7 set, evaluation starts at the OBJ that OAMADDL points to. The address
    // counts words and an OBJ has two in the low table, so $14 gives OBJ 10.
    const int first = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) & 127 : 0;
    const bool obj_interlace = (r.setini & 2) != 0;
    const int lm = ppu->left_ext, rm = ppu->right_ext;
    const bool hud7 = (ppu->hud.flags & 0x80) && ppu_wide_geometry_on(ppu);
    const PpuCaptureRect* cap = ppu_capture_rect_for(ppu, PPU_CAPTURE_OBJ, y);
    uint16_t* cap_line = ppu->capture_line[PPU_CAPTURE_OBJ];

    // Room for all 128 OBJs, since PPU_RENDER_NO_SPRITE_LIMIT lifts the cap of 32.
    uint8_t selected[128];
    int count = 0;
    // Which OBJs the line crosses, from the line index (the walk in
    // evaluation order below then visits only those).
    const uint16_t* oam = ppu->oam;
    obj_index_refresh(ppu);
    const uint64_t* on_line = ppu->obj_index[y & 0xFF];
    // The line's OBJs in evaluation order: from the first OBJ up, wrapping.
    uint64_t order[4] = {on_line[0], on_line[1], on_line[0], on_line[1]};
    if (first < 64) {
        // With first = 10, word 0 keeps OBJs 10 to 63, word 1 has 64 to 127 and word 2 the wrapped
        // 0 to 9. With first = 0 word 2 must be empty, or the OBJs would be visited twice.
        order[0] &= ~0ull << first;
        order[2] &= first ? ~(~0ull << first) : 0;
        order[3] = 0;
    } else {
        order[0] = 0;
        order[1] &= ~0ull << (first - 64);
        order[3] &= first > 64 ? ~(~0ull << (first - 64)) : 0;
    }
    for (int w = 0;;) {
        while (w < 4 && !order[w]) w++;
        if (w == 4) break;
        // The lowest set bit is the next OBJ; odd words hold OBJs 64 to 127. The line after clears
        // that bit.
        int n = ((w & 1) << 6) | __builtin_ctzll(order[w]);
        order[w] &= order[w] - 1;
        int size = obj_width(ppu, n);
        int oy = oam[2 * n] >> 8;
        int x = ppu_sprite_screen_x(ppu, n);
        // A HUD OBJ under HUD flags bit 7 may reach the x offset's margin.
        const int obj_lm = (hud7 && ppu_wide_obj_is_hud(ppu, n, oy)) ? (int)ppu->x_offset : lm;
        // An OBJ wholly in the left margin that is subject to clipping is dropped here, before it
        // can use up one of the 32 places.
        if (x < 0 && x + size <= 0 && x + size > -obj_lm && edge_clip_subject(ppu, n)) continue;
        x = ppu_sprite_hud_shift(ppu, n, oy, x);
        // Only the left side needs testing, as ppu_sprite_screen_x has already folded positions
        // beyond the right margin to negative ones.
        if (x + size > -obj_lm) {
            // The 33rd OBJ sets the range flag, which $213E reports, and ends the search.
            if (count == 32 && !no_limit) {
                ppu->range_over = 1;
                break;
            }
            selected[count++] = (uint8_t)n;
        }
    }

    const uint16_t* mem = ppu_fetch_memory(ppu);
    uint16_t* line = ppu->obj_line;
    int slivers = 0;
    bool drawn = false;
    // Going backwards lets OBJs found earlier overwrite later ones. It also spends the sliver
    // budget on the rear OBJs first, so on overflow the front ones lose slivers.
    for (int j = count - 1; j >= 0; j--) {
        int n = selected[j];
        int size = obj_width(ppu, n);
        int height = obj_height(ppu, n);
        int oy = ppu->oam[2 * n] >> 8;
        int x = ppu_sprite_hud_shift(ppu, n, oy, ppu_sprite_screen_x(ppu, n));
        uint16_t w1 = ppu->oam[2 * n + 1];
        int tile = w1 & 0xFF;
        int attr = w1 >> 8;
        bool hflip = attr & 0x40, vflip = attr & 0x80;
        int pal = (attr >> 1) & 7;
        int prio = (attr >> 4) & 3;
        int rr = (y - oy) & 0xFF;
        // In OBJ interlace a field shows every other row, so the row steps by two; this is why the
        // line index halves the heights.
        if (obj_interlace) rr = rr * 2 + (ppu->interlace_field == 0 ? 1 : 0);
        if (vflip) rr = height - rr - 1;
        rr &= 63;
        uint32_t base = (uint32_t)(r.obsel & 7) << 13;
        // Attribute bit 0 picks the second tile table. With OBSEL $02 the first is at word $4000
        // and the second at $5000.
        if (attr & 1) base += (uint32_t)(((r.obsel >> 3) & 3) + 1) << 12;
        // The entry's high byte holds priority in the top two bits plus a mark for palettes 0 to
        // 3; the low byte is the CGRAM index. Priority 2 with palette 3 gives $A6B0, and pixel
        // value 5 makes it $A6B5.
        uint16_t z = (uint16_t)(((prio << 6) | 0x24 | (pal < 4 ? 2 : 0)) << 8);
        uint16_t color_base = (uint16_t)(z | (0x80 + pal * 16));
        bool clip_left = x < 0 && edge_clip_subject(ppu, n);
        int columns = size / 8;
        const bool hud_obj = hud7 && ppu_wide_obj_is_hud(ppu, n, oy);
        const int sl = hud_obj ? (int)ppu->x_offset : lm, sr = hud_obj ? (int)ppu->x_offset : rm;
        const bool captured = cap && n >= cap->first_obj && n < cap->first_obj + cap->obj_count;
        for (int c = 0; c < size; c += 8) {
            int sx = x + c;
            // Slivers wholly outside the visible width and margins are skipped before the count,
            // so they don't use the budget.
            if (!(sx > -sl - 8 && sx < 256 + sr)) continue;
            if (++slivers == 35 && !no_limit) {
                // Leaves both loops at once; the jump still reaches the extra objects, which the
                // limits don't affect.
                ppu->time_over = 1;
                goto done;
            }
            drawn = true;
            int col = c >> 3;
            if (hflip) col = columns - 1 - col;
            // The column wraps within the low digit and the row within 256 tiles: tile $1F, column
            // 1, row 8 gives $20, not $30.
            int t = ((tile & 0xF0) + ((rr >> 3) << 4) + ((tile + col) & 0x0F)) & 0xFF;
            uint32_t a = (base + (uint32_t)t * 16 + (uint32_t)(rr & 7)) & 0x7FFF;
            uint16_t p01 = mem[a], p23 = mem[(a + 8) & 0x7FFF];
            // A transparent sliver has nothing to draw, but it has already counted towards the 34.
            if (!(p01 | p23)) continue;
            // The sliver's eight pixel numbers at once, byte k for sx + k.
            const uint64_t* planes = hflip ? kPpuRowBytes.flipped : kPpuRowBytes.normal;
            uint64_t pix = planes[p01 & 0xFF] | planes[p01 >> 8] << 1 | planes[p23 & 0xFF] << 2 |
                           planes[p23 >> 8] << 3;
#if defined(__SSE2__)
            // Captures, depth values and a cut at x = 0 need decisions per pixel, and the
            // eight-entry load and store must stay inside the line, so those cases use the loop
            // below.
            if (!captured && !extra && !(clip_left && sx < 0) && sx >= -PPU_LINE_ORIGIN &&
                sx + 8 <= PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) {
                // The common sliver: every opaque pixel replaces the entry.
                uint16_t* out = line + sx + PPU_LINE_ORIGIN;
                const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)pix), _mm_setzero_si128());
                const __m128i clear = _mm_cmpeq_epi16(v, _mm_setzero_si128());
                const __m128i cur = _mm_loadu_si128((const __m128i*)out);
                const __m128i word = _mm_add_epi16(v, _mm_set1_epi16((short)color_base));
                _mm_storeu_si128((__m128i*)out, _mm_or_si128(_mm_and_si128(clear, cur), _mm_andnot_si128(clear, word)));
                continue;
            }
#endif
            for (int px = 0; px < 8; px++, pix >>= 8) {
                int xx = sx + px;
                if (xx < -PPU_LINE_ORIGIN || xx >= PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) continue;
                if (clip_left && xx < 0) continue;
                int v = (int)(pix & 15);
                if (!v) continue;
                if (captured && xx >= cap->x0 && xx < cap->x1) {
                    cap_line[xx + PPU_LINE_ORIGIN] = (uint16_t)(color_base + v);
                    // A cut pixel goes to the capture line alone, leaving whatever lies behind it
                    // in the OBJ line.
                    if (cap->flags & PPU_CAPTURE_CUT) continue;
                }
                line[xx + PPU_LINE_ORIGIN] = (uint16_t)(color_base + v);
                // Records the rank counted from the first OBJ, with a zero lower half, for the
                // comparison in ppu_draw_extra_objects.
                if (extra) ppu->depth_line[xx + PPU_LINE_ORIGIN] = (uint64_t)((n - first) & 127) << 32;
            }
        }
    }
done:
    if (extra &&
        ppu_draw_extra_objects(ppu->extra_objs, ppu->extra_obj_count, y, -PPU_LINE_ORIGIN, PPU_LINE_ENTRIES, first,
                               ppu->obj_line, ppu->direct_line, ppu->depth_line))
        drawn = true;
    return drawn;
}
