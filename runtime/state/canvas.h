// The software drawing kit for overlay canvases: rectangles, circles, the
// round button badge, two 8 x 8 bitmap fonts and nearest-neighbour blits.
// Pixels are 0xAARRGGBB words. Every operation clips to its canvas: nothing
// outside it is read or written. No allocation, no locking, no logging.
#pragma once
#include <cstdint>

struct OsdCanvas {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
};

void osd_fill_rect(OsdCanvas c, int x, int y, int w, int h, uint32_t colour);
void osd_rect_outline(OsdCanvas c, int x, int y, int w, int h, uint32_t colour);
void osd_fill_circle(OsdCanvas c, int cx, int cy, int r, uint32_t colour);
void osd_draw_button(OsdCanvas c, int x, int y, char letter, uint32_t colour);

// Font 1: codes 32..90, lower-case letters drawn as capitals, anything else
// as '?'. Each set bit becomes a scale x scale block.
void osd_draw_char(OsdCanvas c, int x, int y, char ch, uint32_t colour, int scale);
void osd_draw_text(OsdCanvas c, int x, int y, const char* text, uint32_t colour, int scale);
// Font 2: codes 32..126, others as '?'; at most 64 glyphs at scale 2, x and
// y given in units of 2 pixels.
void osd_draw_text_2x(OsdCanvas c, int x, int y, const char* text, uint32_t colour);

// Glyph rows (bit 0 = leftmost pixel) as the two fonts draw them.
const uint8_t* osd_font1_glyph(char ch);
const uint8_t* osd_font2_glyph(char ch);

// Scales the whole source onto the w x h destination, no alpha.
void osd_blit_nearest(uint32_t* dst, int dst_pitch, int w, int h, const uint32_t* src, int src_pitch,
                      int src_w, int src_h);
// Draws the whole source (rows src_w apart) scaled to w x h at (x0, y0) of
// the destination with per-pixel alpha.
void osd_blit_scaled_alpha(uint32_t* dst, int dst_pitch, int dst_w, int dst_h, const uint32_t* src, int src_w,
                           int src_h, int x0, int y0, int w, int h);
// Largest centred fit keeping the source's aspect ratio: where it lands
// (false when nothing would show), and the source drawn there.
bool osd_fit_rect(int dst_w, int dst_h, int src_w, int src_h, int* x0, int* y0, int* w, int* h);
void osd_blit_fit(uint32_t* dst, int dst_pitch, int dst_w, int dst_h, const uint32_t* src, int src_w, int src_h);
