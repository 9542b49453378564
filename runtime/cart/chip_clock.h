// A coprocessor's own clock against the S-CPU's master clock: how far one
// catch-up may move it, and how it travels in a save state.
//
// The master clock is never part of a state: it keeps running through a
// load. A chip clock saved as a master-clock value would, after a load, lie
// as far from the running clock as the time between the save and the load,
// and the chip would either run that whole gap at its next catch-up or wait
// for the master clock to reach it. So the chunks carry each chip clock as
// its distance from the master clock at the save, and a load puts it at the
// same distance from the master clock it meets.
//
// Owns nothing; the chips call these from their catch-up and save chunk.
#pragma once
#include <cstdint>

#include "runtime/bus.h"

enum : uint64_t {
    // The most master clocks one catch-up hands a chip: a second. The frame
    // runner catches every chip up at each frame's end, so a gap of more
    // than a frame is a jump of the clock, never time the chip was owed;
    // the bound keeps one call from running more than a second of the chip.
    CHIP_CLOCK_CATCH_UP_MAX = 21477272,
    // The furthest a saved chip clock lies from the master clock. A chip is
    // level with the master clock at a frame's end, and runs ahead of it by
    // one instruction (with the SA-1's DMA, less than a frame) at most.
    CHIP_CLOCK_SAVED_DISTANCE_MAX = SNES_FRAME_CLOCKS,
};

// The gap from the chip's clock to target that one catch-up covers.
inline uint64_t chip_clock_catch_up_gap(uint64_t chip_clock, uint64_t target)
{
    if (target <= chip_clock) return 0;
    uint64_t gap = target - chip_clock;
    return gap < CHIP_CLOCK_CATCH_UP_MAX ? gap : (uint64_t)CHIP_CLOCK_CATCH_UP_MAX;
}

// The value a chunk stores for a chip clock: its distance from the master
// clock, in two's complement.
inline uint64_t chip_clock_to_saved(uint64_t chip_clock, uint64_t master_clock) { return chip_clock - master_clock; }

// The chip clock a loaded chunk gives. A distance beyond the saved range is
// the master-clock value an older state stored in the same field: the chip
// then starts level with the master clock.
inline uint64_t chip_clock_from_saved(uint64_t saved, uint64_t master_clock)
{
    int64_t distance = (int64_t)saved;
    const int64_t max = (int64_t)CHIP_CLOCK_SAVED_DISTANCE_MAX;
    if (distance > max || distance < -max) return master_clock;
    if (distance < 0 && (uint64_t)-distance > master_clock) return 0;
    return master_clock + (uint64_t)distance;
}

// A chip clock moved with the master clock when that is set from elsewhere
// (run-ahead puts back the clock of its snapshot), keeping its distance.
inline uint64_t chip_clock_moved(uint64_t chip_clock, uint64_t from, uint64_t to)
{
    if (to >= from) return chip_clock + (to - from);
    uint64_t back = from - to;
    return chip_clock > back ? chip_clock - back : 0;
}
