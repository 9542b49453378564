// The register-write trace ring read by the state dump: every $2100-$2133
// write apart from the data ports, and the $420C writes, with frame and line.
#include <cstring>

#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

PpuTraceRing g_ppu_trace_ring;
int32_t g_ppu_line_marker;
uint32_t g_ppu_line_marker_frame;

void ppu_trace_log_write(uint16_t reg, uint8_t value)
{
    // The index runs on unmasked and is masked at each access, which needs a power-of-two ring
    // size.
    RegisterWriteRecord& r = g_ppu_trace_ring.records[g_ppu_trace_ring.write_index & (PPU_TRACE_RING_SIZE - 1)];
    r.frame = g_guest_frame_counter;
    // A marker left from another frame is stale, so the line becomes 0.
    r.line = (int16_t)(g_guest_frame_counter == g_ppu_line_marker_frame ? g_ppu_line_marker : 0);
    r.reg = reg;
    r.value = value;
    r.source = g_ppu_write_source;
    g_ppu_trace_ring.write_index++;
}

uint32_t ppu_trace_read_frame(uint32_t frame, RegisterWriteRecord* out, uint32_t capacity, uint8_t* truncated)
{
    uint32_t index = g_ppu_trace_ring.write_index;
    uint32_t n = index < PPU_TRACE_RING_SIZE ? index : PPU_TRACE_RING_SIZE;
    uint32_t oldest = index - n;
    uint32_t previous = frame - 1;
    if (truncated) {
        *truncated = 0;
        if (index >= PPU_TRACE_RING_SIZE && n > 0) {
            const RegisterWriteRecord& first = g_ppu_trace_ring.records[oldest & (PPU_TRACE_RING_SIZE - 1)];
            // When the oldest surviving record already lies inside the wanted stretch, earlier
            // ones may have been overwritten.
            if (first.frame > previous || (first.frame == previous && first.line >= 225)) *truncated = 1;
        }
    }
    if (!out) return 0;
    uint32_t copied = 0;
    for (uint32_t i = 0; i < n && copied < capacity; i++) {
        const RegisterWriteRecord& r = g_ppu_trace_ring.records[(oldest + i) & (PPU_TRACE_RING_SIZE - 1)];
        if (r.frame == previous && r.line >= 225) {
            out[copied] = r;
            out[copied].frame = frame;
            out[copied].line = -1;
            copied++;
        } else if (r.frame == frame && r.line < 225) {
            out[copied++] = r;
        }
    }
    return copied;
}

void ppu_trace_clear()
{
    std::memset(&g_ppu_trace_ring, 0, sizeof g_ppu_trace_ring);
}
