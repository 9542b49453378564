// Layer captures (one background or a set of OBJs inside a rectangle copied
// to a buffer of their own) and the capture planes of BG1/BG2 colour numbers.
#include <cstring>

#include "runtime/ppu/ppu_bg_row.h"
#include "runtime/ppu/ppu_wide_internal.h"

// Copies captured layers, line by line, from 16-bit line scratch into 32-bit buffers of their own.
// A capture is active once it has both a pitch and a buffer, and the row functions test that
// first. Each line's row must be cleared before the part inside the rectangle is written over it.
// Lines run from 1 to 224, while rectangle rows count from 0. A separate pass samples BG1 and BG2
// again to fill the colour number planes.
bool ppu_capture_active(const PpuState* ppu, int which)
{
    if (!ppu || which < 0 || which >= PPU_CAPTURE_COUNT) return false;
    return ppu->capture_pitch[which] != 0 && ppu->capture_out[which] != nullptr;
}

const PpuCaptureRect* ppu_capture_rect_for(const PpuState* ppu, int which, int y)
{
    if (!ppu_capture_active(ppu, which)) return nullptr;
    const PpuCaptureRect& r = ppu->capture_rect[which];
    if (r.x0 >= r.x1 || r.y0 >= r.y1 || y < r.y0 || y >= r.y1) return nullptr;
    return &r;
}

static uint32_t* capture_row(PpuState* ppu, int which, int line)
{
    return (uint32_t*)((uint8_t*)ppu->capture_out[which] + (size_t)(line - 1) * ppu->capture_pitch[which]);
}

void ppu_capture_row_begin(PpuState* ppu, int line)
{
    if (line < 1 || line > 224) return;
    for (int i = 0; i < PPU_CAPTURE_COUNT; i++)
        if (ppu_capture_active(ppu, i)) std::memset(capture_row(ppu, i, line), 0, ppu->capture_pitch[i]);
}

void ppu_capture_write_row(PpuState* ppu, int which, int line)
{
    const PpuCaptureRect* r = ppu_capture_rect_for(ppu, which, line - 1);
    if (!r || line < 1 || line > 224) return;
    const int w = (int)(ppu->capture_pitch[which] / 4);
    // Width beyond 256 is split into two side margins, so x = 0 lands at column g: a pitch of 1408
    // bytes gives w = 352, g = 48 and x from -48 to 303.
    const int g = w > 256 ? (w - 256) / 2 : 0;
    const int from = r->x0 > -g ? r->x0 : -g;
    const int to = r->x1 < w - g ? r->x1 : w - g;
    if (from >= to || from < -PPU_LINE_ORIGIN || to > PPU_LINE_ENTRIES - PPU_LINE_ORIGIN) return;
    uint32_t* out = capture_row(ppu, which, line);
    const uint16_t* scratch = ppu->capture_line[which];
    const uint8_t* A = ppu_bright_a(ppu);
    for (int x = from; x < to; x++) {
        uint16_t e = scratch[x + PPU_LINE_ORIGIN];
        uint32_t v = 0;
        // A zero low byte is transparent and stays 0, alpha included, which keeps it apart from
        // opaque black, 0xFF000000.
        if (e & 0xFF) {
            uint16_t c = ppu->cgram[e & 0xFF];
            v = 0xFF000000u | ppu_pack_pixel(A[c & 31], A[(c >> 5) & 31], A[(c >> 10) & 31]);
        }
        out[g + x] = v;
    }
}

void ppu_capture_row_end(PpuState* ppu, int line) { ppu_capture_write_row(ppu, PPU_CAPTURE_OBJ, line); }

void ppu_capture_planes_pass(PpuState* ppu, int layer, int line, const PpuWindowSpans* spans)
{
    const int sel = ppu->hud.capture_plane_select;
    if (!sel || layer > 1 || line < 1 || line > 224) return;
    const bool plane_a = sel == layer + 1;
    // Plane b takes BG1's palette bits whichever layer is selected, so with BG2 selected it takes
    // a call for each layer to fill both planes.
    const bool plane_b = layer == 0;
    if (!plane_a && !plane_b) return;
    uint8_t* a = ppu->capture_plane_a[line - 1];
    uint8_t* b = ppu->capture_plane_b[line - 1];
    if (plane_a) std::memset(a, 0, 256);
    if (plane_b) std::memset(b, 0, 256);
    BgSetup L;
    ppu_bg_setup(&L, ppu, layer, line);
    L.mosaic = 0;
    for (int i = 0; i < spans->count; i++) {
        if ((spans->mask >> i) & 1) continue;
        int x0 = spans->x[i] < 0 ? 0 : spans->x[i], x1 = spans->x[i + 1] > 256 ? 256 : spans->x[i + 1];
        ppu_bg_row(L, ppu, true, x0, x1, [a, b, plane_a, plane_b](int x, int n, uint16_t e, uint64_t pix) {
            const uint8_t pal16 = (uint8_t)(((e >> 10) & 7) << 4);
            for (int k = 0; k < n; k++, pix >>= 8) {
                const uint8_t v = (uint8_t)pix;
                // Palette 3 with pixel 5 gives 0x35; pixel 0 stays 0 in plane a, while plane b
                // still records 0x30.
                if (plane_a) a[x + k] = (uint8_t)(v ? pal16 + v : 0);
                if (plane_b) b[x + k] = pal16;
            }
        });
    }
}
