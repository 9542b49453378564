#include "runtime/frame_runner.h"

#include "runtime/machine.h"

static bool s_hidden_frame;      // run-ahead's hidden frame
static bool s_in_frame;
static uint64_t s_frame_start_clock[2];
static uint64_t s_apu_target_at_frame_start, s_apu_target, s_apu_advance;

void snes_runner_console_reset(uint64_t cpu_clock)
{
    s_in_frame = false;
    s_frame_start_clock[0] = cpu_clock;
    s_frame_start_clock[1] = 0;
    s_apu_target_at_frame_start = 0;
    s_apu_target = 0;
    s_apu_advance = 0;
}

void snes_set_hidden_frame(bool hidden) { s_hidden_frame = hidden; }
bool snes_get_hidden_frame() { return s_hidden_frame; }
