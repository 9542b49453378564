// FramePacer: decides when the next guest frame and the next decoupled
// presentation are due. Plain arithmetic on caller-supplied times (seconds
// on the host's monotonic clock), so it can be driven from tests.
#pragma once
#include <cstdint>

struct FramePacer {
    double simulation_deadline;    // when the next guest frame is due
    double presentation_deadline;  // when the next decoupled presentation is due
    double simulation_rate;        // guest frames per second
    double presentation_rate;      // presentations per second
    uint64_t simulation_steps;     // frames stepped
    uint64_t presentations;        // presentations counted
    uint64_t skipped_periods;      // presentation periods that passed unpresented
};

constexpr double PACER_DEFAULT_SIMULATION_RATE = 60.098811862;
constexpr double PACER_DEFAULT_PRESENTATION_RATE = 60.0;

void pacer_reset(FramePacer* p, double now, double simulation_rate, double presentation_rate);
bool pacer_simulation_due(const FramePacer* p, double now);
bool pacer_presentation_due(const FramePacer* p, double now);
double pacer_next_wake(const FramePacer* p);
// How far the clock has advanced into the next simulation period, 0..1.
double pacer_alpha(const FramePacer* p, double now);
double pacer_advance_presentation(FramePacer* p, double now);
// periods: the frame's length in simulation periods (the emulated speed
// ratio). A lag frame keeps its schedule even when late, so it catches up.
double pacer_step(FramePacer* p, double now, bool lag, double periods);
