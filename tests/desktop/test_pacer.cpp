// The frame pacer: due frames, presentation periods, hitch reset and lag
// catch-up, driven with explicit times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/frame_pacer.h"

// Each test resets a pacer to a start time and two rates, passes in clock values by hand and
// checks the deadlines that result, so nothing here waits on a real clock. Times are in seconds
// and a period is one divided by its rate. Simulation and presentation each have their own
// deadline; a reset puts both at the start time, and stepping or presenting then moves one of them
// on.
TEST(Pacer, ResetReplacesUnusableRates)
{
    struct Case {
        double sim, pres, want_sim, want_pres;
    } cases[] = {
        {50.0, 75.0, 50.0, 75.0},
        {0.0, 0.0, PACER_DEFAULT_SIMULATION_RATE, PACER_DEFAULT_PRESENTATION_RATE},
        {-1.0, -60.0, PACER_DEFAULT_SIMULATION_RATE, PACER_DEFAULT_PRESENTATION_RATE},
        {std::nan(""), std::numeric_limits<double>::infinity(), PACER_DEFAULT_SIMULATION_RATE,
         PACER_DEFAULT_PRESENTATION_RATE},
    };
    for (const Case& c : cases) {
        FramePacer p;
        // Non-zero counters beforehand, so the zeros checked below can only come from the reset.
        p.simulation_steps = p.presentations = p.skipped_periods = 9;
        pacer_reset(&p, 3.0, c.sim, c.pres);
        EXPECT_EQ(p.simulation_rate, c.want_sim);
        EXPECT_EQ(p.presentation_rate, c.want_pres);
        EXPECT_EQ(p.simulation_deadline, 3.0);
        EXPECT_EQ(p.presentation_deadline, 3.0);
        EXPECT_EQ(p.simulation_steps, 0u);
        EXPECT_EQ(p.presentations, 0u);
        EXPECT_EQ(p.skipped_periods, 0u);
    }
}

TEST(Pacer, DueAndWake)
{
    FramePacer p;
    pacer_reset(&p, 10.0, 50.0, 100.0);
    // The reset left both deadlines at 10.0; setting them apart lets one case have presentation
    // due alone. A deadline equal to the clock already counts as due.
    p.simulation_deadline = 10.02;
    p.presentation_deadline = 10.01;
    struct Case {
        double now;
        bool sim_due, pres_due;
    } cases[] = {{10.0, false, false}, {10.01, false, true}, {10.02, true, true}, {11.0, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(pacer_simulation_due(&p, c.now), c.sim_due) << c.now;
        EXPECT_EQ(pacer_presentation_due(&p, c.now), c.pres_due) << c.now;
    }
    // The earlier of the two deadlines, here the presentation's.
    EXPECT_EQ(pacer_next_wake(&p), 10.01);
}

TEST(Pacer, AlphaIsTheShareOfThePeriodPassed)
{
    FramePacer p;
    pacer_reset(&p, 0.0, 50.0, 60.0);
    // The period runs from 0.98 to 1.0, so 0.99 gives 0.01 / 0.02 = 0.5. Times outside it are held
    // at 0 or 1.
    p.simulation_deadline = 1.0;  // period 0.02
    struct Case {
        double now, alpha;
    } cases[] = {{0.5, 0.0}, {0.98, 0.0}, {0.99, 0.5}, {1.0, 1.0}, {1.5, 1.0}};
    for (const Case& c : cases) EXPECT_NEAR(pacer_alpha(&p, c.now), c.alpha, 1e-9) << c.now;
}

TEST(Pacer, PresentationSkipsWholePeriodsThatPassed)
{
    struct Case {
        double now;
        uint64_t skipped;
        double next_deadline;
    } cases[] = {
        {0.0, 0, 0.1},     // on time
        {0.05, 0, 0.1},    // late within the period
        {0.25, 2, 0.3},    // two whole periods passed unpresented
        {-1.0, 0, 0.1},    // early (clock before the deadline): no negative skip
    };
    for (const Case& c : cases) {
        FramePacer p;
        pacer_reset(&p, 0.0, 60.0, 10.0);
        // The deadline is 0.0 and the period 0.1: at 0.25 two whole periods are skipped and the
        // next deadline is the third, 0.3, still on the original grid.
        double d = pacer_advance_presentation(&p, c.now);
        EXPECT_EQ(p.skipped_periods, c.skipped) << c.now;
        EXPECT_EQ(p.presentations, 1u);
        EXPECT_NEAR(d, c.next_deadline, 1e-12) << c.now;
        EXPECT_EQ(d, p.presentation_deadline);
    }
}

TEST(Pacer, StepKeepsScheduleOrRestartsFromNow)
{
    const double rate = 50.0, period = 1.0 / rate;
    struct Case {
        const char* what;
        double now;
        bool lag;
        double periods;
        double want;
    } cases[] = {
        {"on time", 1.0, false, 1.0, 1.0 + period},
        {"half-speed frame counts two periods", 1.0, false, 2.0, 1.0 + 2 * period},
        {"late normal frame restarts from now", 1.5, false, 1.0, 1.5 + period},
        {"late lag frame keeps the old schedule", 1.5, true, 1.0, 1.0 + period},
        {"lag frame on time", 1.0, true, 1.0, 1.0 + period},
    };
    for (const Case& c : cases) {
        FramePacer p;
        pacer_reset(&p, 1.0, rate, 60.0);
        // Half a second late, a normal frame gives 1.52 and forgets the delay, while a lag frame
        // gives 1.02, which is already past.
        double d = pacer_step(&p, c.now, c.lag, c.periods);
        EXPECT_NEAR(d, c.want, 1e-12) << c.what;
        EXPECT_EQ(p.simulation_deadline, d) << c.what;
        EXPECT_EQ(p.simulation_steps, 1u) << c.what;
    }
}

TEST(Pacer, LagFramesCatchUpBackToBack)
{
    // A burst of late lag frames stays on the old schedule, so each next
    // frame is already due: the pacer catches up instead of drifting.
    FramePacer p;
    pacer_reset(&p, 0.0, 50.0, 60.0);
    double now = 0.2;  // ten periods late
    int due_in_a_row = 0;
    // The cap of 100 ends the loop if the deadline ever stops advancing.
    while (pacer_simulation_due(&p, now) && due_in_a_row < 100) {
        pacer_step(&p, now, true, 1.0);
        due_in_a_row++;
    }
    // Deadlines 0.00, 0.02 and so on up to 0.20 are eleven, as both ends count.
    EXPECT_EQ(due_in_a_row, 11);
    EXPECT_NEAR(p.simulation_deadline, 0.22, 1e-9);
}
