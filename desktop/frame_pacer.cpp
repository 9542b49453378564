// When the next guest frame and the next decoupled presentation are due.
//
// Owns: the pacer's deadline arithmetic. Never: reads a clock, sleeps or
// touches the machine; the caller passes every time in.
#include "desktop/frame_pacer.h"

#include <cmath>

void pacer_reset(FramePacer* p, double now, double simulation_rate, double presentation_rate)
{
    if (!std::isfinite(simulation_rate) || !(simulation_rate > 0)) simulation_rate = PACER_DEFAULT_SIMULATION_RATE;
    if (!std::isfinite(presentation_rate) || !(presentation_rate > 0)) presentation_rate = PACER_DEFAULT_PRESENTATION_RATE;
    p->simulation_rate = simulation_rate;
    p->presentation_rate = presentation_rate;
    p->simulation_deadline = now;
    p->presentation_deadline = now;
    p->simulation_steps = 0;
    p->presentations = 0;
    p->skipped_periods = 0;
}

bool pacer_simulation_due(const FramePacer* p, double now) { return now >= p->simulation_deadline; }

bool pacer_presentation_due(const FramePacer* p, double now) { return now >= p->presentation_deadline; }

double pacer_next_wake(const FramePacer* p)
{
    return p->simulation_deadline < p->presentation_deadline ? p->simulation_deadline : p->presentation_deadline;
}

double pacer_alpha(const FramePacer* p, double now)
{
    double a = 1.0 - (p->simulation_deadline - now) * p->simulation_rate;
    if (!(a > 0)) return 0.0;
    return a > 1.0 ? 1.0 : a;
}

double pacer_advance_presentation(FramePacer* p, double now)
{
    double period = 1.0 / p->presentation_rate;
    double late = now - p->presentation_deadline;
    if (!(late > 0)) late = 0;
    double periods = std::floor(late / period);
    // A clock jump of absurd size must not overflow the conversion.
    uint64_t skipped = periods < 1.8e19 ? (uint64_t)periods : UINT64_C(0xFFFFFFFFFFFFFFFF) >> 1;
    p->skipped_periods += skipped;
    p->presentations += 1;
    p->presentation_deadline += ((double)skipped + 1.0) * period;
    return p->presentation_deadline;
}

double pacer_step(FramePacer* p, double now, bool lag, double periods)
{
    double next = p->simulation_deadline + periods / p->simulation_rate;
    if (!lag && now > next) next = now + 1.0 / p->simulation_rate;
    p->simulation_steps += 1;
    p->simulation_deadline = next;
    return next;
}
