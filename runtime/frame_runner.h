// The frame runner: one guest frame per call of snes_run_frame.
#pragma once
#include <cstdint>

// Console-reset share of the runner: clears the in-frame flag and restarts
// the frame-boundary APU bookkeeping at the given CPU clock.
void snes_runner_console_reset(uint64_t cpu_clock);
