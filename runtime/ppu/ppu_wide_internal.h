// What the line renderers ask of the widescreen extension and of the layer
// captures. With every margin at 0 and no capture set, none of these change
// what the renderers draw.
#pragma once
#include <cstdint>

#include "runtime/ppu/ppu_internal.h"

// Which drawing routine a background goes through; the HUD, split, nudge
// and clip rules each apply to some of them only.
enum PpuWideRoutine : uint8_t {
    PPU_WIDE_R8X8 = 0,   // 8x8 tiles, eight pixels at a time
    PPU_WIDE_R16 = 1,    // 16x16 tiles, pixel by pixel
    PPU_WIDE_RMOSAIC = 2,
    PPU_WIDE_ROPT = 3,   // offset-per-tile
    PPU_WIDE_R8BPP = 4,
    PPU_WIDE_RM7 = 5,    // mode-7 plane
};

// One piece of a layer's line: screen x [x0, x1) drawn from BG x + shift.
struct PpuWidePiece {
    int16_t x0, x1, shift;
};
enum { PPU_WIDE_MAX_PIECES = 16 };

// The renderer's drawing routine for one layer, handed to the extension so
// that the margin rules can draw the layer where and how they need it.
struct PpuWideDrawer {
    void (*draw)(const PpuWideDrawer* d, uint16_t* buf, int x0, int x1, int shift);
    const void* user;
    uint8_t routine;     // PpuWideRoutine
    uint8_t bpp;
};

inline bool ppu_wide_geometry_on(const PpuState* ppu)
{
    return (ppu->left_ext | ppu->right_ext | ppu->x_offset) != 0;
}

// Margins of a layer's unwindowed span on a screen and line.
void ppu_wide_layer_margins(const PpuState* ppu, int layer, int line, int* left, int* right);

// Whether a background needs the extension's drawing path on this line
// (a margin in use, or an active capture rectangle containing the line).
bool ppu_wide_layer_special(const PpuState* ppu, int layer, int line);

// Draws one background of a screen through the margin fill rules, the HUD,
// split, nudge and clip pieces, and its capture when one is active.
void ppu_wide_draw_layer(PpuState* ppu, int screen, int layer, int line, uint16_t* buf,
                         const PpuWindowSpans* spans, bool windowed, const PpuWideDrawer* drawer);

// Pieces of a layer's span list after the HUD, split, nudge and clip rules.
int ppu_wide_pieces(const PpuState* ppu, int layer, int line, const PpuWindowSpans* spans, bool windowed,
                    uint8_t routine, uint8_t bpp, PpuWidePiece* out);

// Per-pixel renderer: the BG x a pixel at screen x samples under the split
// rule; false when the split leaves the pixel empty.
bool ppu_wide_split_x(const PpuState* ppu, int layer, int line, bool windowed, int x, int* bg_x);

// Fast renderer output row: the margins the colour window is built with,
// whether the row was widened to the x offset and which layers may show
// beyond the extensions.
struct PpuWideRow {
    int ml, mr;
    bool widened;
    bool bg3_hud;
    bool obj_hud;
    int split_bg; // -1 none
};
void ppu_wide_row(const PpuState* ppu, int line, PpuWideRow* out);
void ppu_wide_widen_color_window(const PpuState* ppu, int line, PpuWindowSpans* cw, PpuWideRow* row);
inline bool ppu_wide_row_pixel_shown(const PpuWideRow& r, int layer_code)
{
    if (layer_code == 2 && r.bg3_hud) return true;
    if (r.split_bg >= 0 && layer_code == r.split_bg) return true;
    return (layer_code == PPU_LAYER_OBJ || layer_code == PPU_LAYER_OBJ_NOMATH) && r.obj_hud;
}

// Whether the OBJ HUD rule applies to a line (0-based sprite line).
bool ppu_wide_obj_hud_line(const PpuState* ppu, int y);
// Whether an OBJ is a HUD OBJ (number n, Y y).
bool ppu_wide_obj_is_hud(const PpuState* ppu, int n, int oy);

// Screen hook call after a screen's layers are drawn.
void ppu_wide_call_screen_hook(PpuState* ppu, int line, int screen, uint16_t* buf);

// Whether BG1's or BG2's extension plane is switched on: then its 8x8 tiles
// not wholly inside x 0-255 ask the plane for their entry.
bool ppu_widemap_enabled(int bg);

// 16x16 tiles of BG1/BG2 beyond x 0-255 drawn through the extension planes
// (pixels x0 to x1 - 1, BG x = screen x + shift).
void ppu_widemap_draw_bg16(uint16_t* buf, const BgSetup& L, uint16_t base_hi, uint16_t base_lo, int x0, int x1,
                           int shift);

// --- Captures ------------------------------------------------------------
bool ppu_capture_active(const PpuState* ppu, int which);
// The capture rectangle of a layer when its capture is active and it holds
// 0-based line y; null otherwise.
const PpuCaptureRect* ppu_capture_rect_for(const PpuState* ppu, int which, int y);
// Start of a fast-renderer row: clears the active captures' output rows.
void ppu_capture_row_begin(PpuState* ppu, int line);
// End of a fast-renderer row: writes the OBJ capture's output row.
void ppu_capture_row_end(PpuState* ppu, int line);
// Writes a capture's output row from its scratch line.
void ppu_capture_write_row(PpuState* ppu, int which, int line);
// Capture planes of the main screen (mode 1 pass and mode 2).
void ppu_capture_planes_pass(PpuState* ppu, int layer, int line, const PpuWindowSpans* spans);
// The high-resolution mode-7 pass for an output line.
void ppu_hires_pass(PpuState* ppu, int line);
