// The rewind filmstrip: the 512 x 176 overlay drawn while the player steps
// through the ring. Six snapshots at a time, oldest leftmost, the newest in
// the window always at the right end (so with fewer than six snapshots the
// strip fills from the right); the selected one framed in white.
#include <cstdio>
#include <cstring>

#include "runtime/state/canvas.h"
#include "runtime/state/rewind.h"

// Each frame is 74 pixels wide, one more than the picture on either side, so a step of 78 leaves a
// gap of 4. 72 x 63 keeps the 128 x 112 proportions exactly.
enum : int32_t {
    STRIP_POSITIONS = 6,
    STRIP_X0 = 11,
    STRIP_STEP = 78,
    STRIP_PIC_W = 72,
    STRIP_PIC_H = 63,
    STRIP_PIC_Y = 42,
};

static OsdCanvas strip_canvas() { return OsdCanvas{g_rewind_ring.canvas, REWIND_CANVAS_WIDTH, REWIND_CANVAS_HEIGHT}; }

void rewind_fill_rect(int x, int y, int width, int height, uint32_t colour)
{
    osd_fill_rect(strip_canvas(), x, y, width, height, colour);
}

void rewind_time_label(int interval, int selection, char* out, int out_size)
{
    if (!out || out_size <= 0) return;
    float t = (float)interval * (float)selection / 60.0f;
    int whole = (int)t;
    int tenth = (int)((t - (float)whole) * 10.0f + 0.5f);
    // Rounding can yield ten tenths, which carry over: 59 frames are 0.983 s, shown as "-1.0S"
    // rather than "-0.10S".
    if (tenth > 9) {
        whole++;
        tenth = 0;
    }
    std::snprintf(out, (size_t)out_size, "-%d.%dS", whole, tenth);
}

static const RewindSlot* strip_snapshot(int j)
{
    const RewindRing& r = g_rewind_ring;
    if (!r.slots || j < 0 || j >= r.count || r.depth <= 0) return nullptr;
    // The remainder of a negative number is negative in C++, hence the added depth: head 2, j 5,
    // depth 60 gives -4, then slot 56.
    return &r.slots[((r.head - j - 1) % r.depth + r.depth) % r.depth];
}

static void draw_picture(const RewindSlot* s, int x)
{
    OsdCanvas c = strip_canvas();
    if (!s->thumbnail_valid) {
        osd_fill_rect(c, x + 1, STRIP_PIC_Y, STRIP_PIC_W, STRIP_PIC_H, 0xFF202028u);
        return;
    }
    for (int row = 0; row < STRIP_PIC_H; row++) {
        int y = STRIP_PIC_Y + row;
        if (y < 0 || y >= REWIND_CANVAS_HEIGHT) continue;
        // Nearest-row scaling without blending; the last row, 62, reads thumbnail row 110, within
        // the 112.
        const uint32_t* src = s->thumbnail + (row * REWIND_THUMB_HEIGHT / STRIP_PIC_H) * REWIND_THUMB_WIDTH;
        for (int col = 0; col < STRIP_PIC_W; col++) {
            int px = x + 1 + col;
            if (px < 0 || px >= REWIND_CANVAS_WIDTH) continue;
            c.pixels[y * REWIND_CANVAS_WIDTH + px] = src[col * REWIND_THUMB_WIDTH / STRIP_PIC_W] | 0xFF000000u;
        }
    }
}

static void draw_frame(int x, bool selected)
{
    // Both thicknesses share the same 74 x 65 outline and grow inwards, so the selected frame
    // covers the picture's outermost pixels and has to be drawn after it.
    int t = selected ? 2 : 1;
    uint32_t colour = selected ? 0xFFFFFFFFu : 0xFF404048u;
    rewind_fill_rect(x, 41, 74, t, colour);
    rewind_fill_rect(x, selected ? 104 : 105, 74, t, colour);
    rewind_fill_rect(x, 41, t, 65, colour);
    rewind_fill_rect(x + 74 - t, 41, t, 65, colour);
}

// While open, every call repaints the whole canvas and hands out the ring's own buffer, so the
// next call overwrites what the caller was given.
int rewind_render(const uint32_t** pixels, int* width, int* height)
{
    RewindRing& r = g_rewind_ring;
    if (!r.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    OsdCanvas c = strip_canvas();
    // 1-2
    // Opaque: nothing of the game under the strip shows through it.
    rewind_fill_rect(0, 0, REWIND_CANVAS_WIDTH, REWIND_CANVAS_HEIGHT, 0xFF101014u);
    osd_draw_text(c, 12, 10, "REWIND", 0xFFFFD24Du, 2);
    // 3
    char label[32];
    rewind_time_label(r.interval, r.selection, label, sizeof label);
    // Right-aligned to x 500, where the bar below ends, at 16 pixels a character: "-0.5S" starts
    // at 420.
    osd_draw_text(c, 500 - 16 * (int)std::strlen(label), 10, label, 0xFFE2E5EBu, 2);
    // 4
    rewind_fill_rect(12, 30, 488, 4, 0xFF303030u);
    // A single snapshot would divide by zero. With 11 held, selection 5 gives 244 of 488 pixels;
    // the oldest gives 0, raised to 2 to stay visible.
    if (r.count > 1) {
        int w = 488 - r.selection * 488 / (r.count - 1);
        rewind_fill_rect(12, 30, w < 2 ? 2 : w, 4, 0xFFE0E0E0u);
    }
    // 5
    rewind_fill_rect(0, 132, REWIND_CANVAS_WIDTH, 44, 0xFF171B25u);
    osd_draw_button(c, 12, 145, 'A', 0xFF6BE06Bu);
    osd_draw_text(c, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
    osd_draw_button(c, 120, 145, 'B', 0xFFFF6B6Bu);
    osd_draw_text(c, 144, 150, "BACK", 0xFFE2E5EBu, 1);
    // 6
    int w = r.selection - 3;
    // The clamp to 0 must come last: with 4 snapshots this line gives -2, and 0 keeps the newest
    // at the right end while the two leftmost positions stay empty. With 20 held and selection 10,
    // the window is 7 to 12.
    if (w > r.count - STRIP_POSITIONS) w = r.count - STRIP_POSITIONS;
    if (w < 0) w = 0;
    for (int k = 0; k < STRIP_POSITIONS; k++) {
        int j = w + STRIP_POSITIONS - 1 - k;
        const RewindSlot* s = strip_snapshot(j);
        if (!s) continue;
        int x = STRIP_X0 + STRIP_STEP * k;
        draw_picture(s, x);
        draw_frame(x, j == r.selection);
    }
    // 7
    if (pixels) *pixels = r.canvas;
    if (width) *width = REWIND_CANVAS_WIDTH;
    if (height) *height = REWIND_CANVAS_HEIGHT;
    return 1;
}
