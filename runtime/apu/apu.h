// The APU: SPC700, S-DSP, timers and the CPU-side port queue.
#pragma once
#include <cstdint>

struct ApuState {
    uint8_t ram[65536];
};

ApuState* apu_create();
// Zeroes the CPU-to-APU catch-up state with its reference clock at clock.
void apu_catchup_reset(uint64_t clock);
