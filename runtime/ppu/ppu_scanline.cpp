// The per-line entry of the render pass: the frame-start step, the OBJ line,
// the sprite pass and the choice of renderer for the row.
#include <algorithm>
#include <cstring>

#include "runtime/machine.h"
#include "runtime/ppu/ppu_internal.h"
#include "runtime/ppu/ppu_wide_internal.h"

void ppu_rebuild_brightness(PpuState* ppu)
{
    int b = ppu->regs.inidisp & 15;
    uint8_t* a = ppu->bright_table;
    for (int c = 0; c < 32; c++) a[c] = (uint8_t)(b * ((c << 3) | (c >> 2)) / 15);
    uint8_t* half = a + 32;
    for (int i = 0; i < 31; i++) half[i] = a[31];
    for (int k = 0; k < 64; k++) half[31 + k] = a[k >> 1];
    ppu->bright_cached = (uint8_t)b;
}

void ppu_rebuild_mosaic_table(PpuState* ppu)
{
    int s = ppu_mosaic_size(ppu);
    for (int x = 0; x < 256; x++) ppu->mosaic_table[x] = (uint8_t)(x - x % s);
    ppu->mosaic_table_size = (uint8_t)s;
}

static void frame_start(PpuState* ppu)
{
    if (ppu->mosaic_table_size != ppu_mosaic_size(ppu)) ppu_rebuild_mosaic_table(ppu);
    ppu->mosaic_start_line = 1;
    ppu->time_over = 0;
    ppu->range_over = 0;
    ppu->interlace_field ^= 1;
}

bool ppu_fast_renderer_can_draw(const PpuState* ppu)
{
    const PpuRegisters& r = ppu->regs;
    int mode = r.bgmode & 7;
    if (mode == 7 && (r.setini & 0x40)) return false;     // EXTBG
    // Direct colour of an 8 bpp layer: the line buffer holds a CGRAM index.
    if ((r.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7)) return false;
    return true;
}

// The row of a line with the registers and palette as they stand: the OBJ
// line, then the renderer the line needs.
static void draw_row(PpuState* ppu, int line)
{
    if ((ppu->regs.inidisp & 15) != ppu->bright_cached) ppu_rebuild_brightness(ppu);
    if (ppu->mosaic_table_size != ppu_mosaic_size(ppu)) ppu_rebuild_mosaic_table(ppu);

    int xo = ppu->x_offset;
    int from = (272 - xo) & ~3;
    int to = xo > 272 ? PPU_LINE_ENTRIES : ((xo + 531) & ~3);
    if (xo > 272) from = 0;
    if (to > PPU_LINE_ENTRIES) to = PPU_LINE_ENTRIES;
    ppu_fill_backdrop(ppu->obj_line, from, to);

    if (ppu_capture_active(ppu, PPU_CAPTURE_OBJ))
        std::memset(ppu->capture_line[PPU_CAPTURE_OBJ], 0, sizeof ppu->capture_line[0]);
    ppu->obj_drawn = 0;
    if (!(ppu->regs.inidisp & 0x80)) ppu->obj_drawn = ppu_draw_sprite_line(ppu, line - 1) ? 1 : 0;

    if (!ppu->buffer) return;
    bool fast = (ppu->render_flags & PPU_RENDER_FAST) != 0;
    if (fast && ppu->left_ext == 0 && ppu->right_ext == 0 && !ppu_fast_renderer_can_draw(ppu)) fast = false;
    ppu->last_line_fast = fast ? 1 : 0;
    if (fast)
        ppu_render_line_fast(ppu, line);
    else
        ppu_render_line_pixels(ppu, line);
    if (ppu->hires.out) ppu_hires_pass(ppu, line);
}

// Writes the guest made while the line was drawn: each one shows from the
// first pixel drawn after it. The row is drawn again with the new state and
// the pixels before that one are kept from the earlier drawing, so only
// lines with such writes pay for them, and each renderer draws whole rows.
static void split_at_writes(PpuState* ppu, int line)
{
    for (;;) {
        int h = ppu_replay_next_hpos(line);
        if (h < 0 || h > PPU_REPLAY_LAST_PIXEL_HPOS) return;
        int x = h <= PPU_REPLAY_FIRST_PIXEL_HPOS ? 0 : (h - PPU_REPLAY_FIRST_PIXEL_HPOS + 3) / 4;
        // Every write up to the moment pixel x is drawn.
        ppu_replay_to_dot(ppu, line, (uint16_t)(PPU_REPLAY_FIRST_PIXEL_HPOS + 4 * x + 1));
        if (!ppu->buffer) continue;
        uint32_t* row = (uint32_t*)((uint8_t*)ppu->buffer + (size_t)(line - 1) * ppu->pitch);
        size_t keep = (size_t)ppu->x_offset + (size_t)x;
        uint32_t before[PPU_LINE_ENTRIES];
        if (keep > PPU_LINE_ENTRIES) keep = PPU_LINE_ENTRIES;
        std::memcpy(before, row, keep * sizeof(uint32_t));
        draw_row(ppu, line);
        std::memcpy(row, before, keep * sizeof(uint32_t));
    }
}

void ppu_render_scanline(PpuState* ppu, int line)
{
    if (!ppu) return;
    g_ppu_line_marker = line + 1;
    g_ppu_line_marker_frame = g_guest_frame_counter;

    if (ppu->track_line < 0 || line < ppu->track_line || (line == 0 && ppu->track_line != 0))
        ppu_sprite_track_frame(ppu);
    ppu->track_line = (int16_t)line;

    if (line == 0) {
        frame_start(ppu);
        ppu->frame_started = 1;
        return;
    }
    if (line < 1 || line > 224) return;
    // The render pass may start a frame at line 1 without a line 0: the
    // frame-start step then runs here, still once per frame.
    if (line == 1 && !ppu->frame_started) frame_start(ppu);
    ppu->frame_started = 0;

    // In the render pass, the writes of this line made before its first
    // pixel count for the whole line.
    const bool replaying = g_ppu_replay_state.replaying != 0;
    if (replaying) ppu_replay_to_dot(ppu, line, PPU_REPLAY_FIRST_PIXEL_HPOS + 1);
    draw_row(ppu, line);
    if (replaying) split_at_writes(ppu, line);
}
