// The plane-byte table of the background rows (ppu_bg_row.h); the rows
// themselves are inline there, one copy per consumer.
#include "runtime/ppu/ppu_bg_row.h"

namespace {

constexpr PpuRowBytes make_row_bytes()
{
    PpuRowBytes t = {};
    for (int b = 0; b < 256; b++) {
        for (int k = 0; k < 8; k++) {
            if ((b >> (7 - k)) & 1) t.normal[b] |= 1ull << (8 * k);
            if ((b >> k) & 1) t.flipped[b] |= 1ull << (8 * k);
        }
        for (int half = 0; half < 2; half++) {
            for (int i = 0; i < 4; i++) {
                const int k = 2 * i + half;
                if ((b >> (7 - k)) & 1) t.hires[half][0][b] |= 1u << (8 * i);
                if ((b >> k) & 1) t.hires[half][1][b] |= 1u << (8 * i);
            }
        }
    }
    return t;
}

} // namespace

const PpuRowBytes kPpuRowBytes = make_row_bytes();
