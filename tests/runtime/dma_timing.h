// The time of a general-purpose DMA on the console's rules, for tests that
// check where a transfer's bytes land.
#pragma once
#include <cstdint>

// Master clocks from the start of a transfer at H position h to the moment
// it has spent `own` clocks of its own: DRAM refresh holds the bus for 40
// clocks at H 538 of every line, after the byte in flight.
inline uint64_t dma_refreshed(uint32_t h, uint64_t own)
{
    const uint64_t first = h < 538 ? 538 - h : 538 + 1364 - h;
    uint64_t t = own;
    for (;;) {
        uint64_t points = t >= first ? (t - first) / 1364 + 1 : 0;
        uint64_t next = own + 40 * points;
        if (next == t) return t;
        t = next;
    }
}
