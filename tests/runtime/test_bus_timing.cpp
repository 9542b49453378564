// The machine timeline: H/V position, timer IRQ points, the distance
// queries, the $4210-$4212 flags, the NMI raised by $4200, the multiply/
// divide unit, the $420B cost with its bytes placed on the timeline, and
// the reset values.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/dma.h"
#include "runtime/dma_timing.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

namespace {

// Places the emulated machine at a chosen beam position, drives it through the clock functions or
// register writes, and compares the position, flags and clock it ends with against values worked
// out by hand. The fixture's helpers set the beam and the timers straight in the machine, so a
// case can start anywhere in the frame without running up to it. For DMA the fixture also walks
// the transfer's clocks itself, and tests compare both the cost and the place of each byte with
// that walk, which has to be made before the $420B write moves the machine. The beam position and
// the master clock are separate state: placing the beam leaves the clock alone. Several tests also
// change global hooks, logs or the CPU context and put them back before they end.
struct BusTiming : MachineFixture {
    SnesMachine* m = nullptr;
    void SetUp() override
    {
        m = make_machine();
        ASSERT_NE(m, nullptr);
        snes_set_render(m, false); // HDMA's writes off the clock, as in a frame
    }
    void place(uint16_t vpos, uint16_t hpos)
    {
        m->vpos = vpos;
        m->hpos = hpos;
        m->in_vblank = vpos >= 225;
    }
    // Stores the compare values first, then turns the timers on through $4200 so that the
    // register's own side effects run. The write also leaves bit 7 (NMI) and bit 0 (automatic
    // joypad reading) off.
    void timers(bool h, bool v, uint16_t htime, uint16_t vtime)
    {
        m->htime = htime;
        m->vtime = vtime;
        snes_write_io(m, 0x4200, (uint8_t)((h ? 0x10 : 0) | (v ? 0x20 : 0)));
    }
    // The console's general-purpose DMA from a $420B write made at the
    // machine's clock, one channel of `bytes` (HDMA off the clock): the CPU
    // runs one more bus cycle (8 clocks here), the transfer starts on the
    // 8-clock grid with 8 clocks of set-up, then 8 clocks a byte, and DRAM
    // refresh pauses it for 40 clocks whenever the line reaches H 538. Each
    // byte is logged at the middle of its clocks, kept inside its line.
    struct DmaByte {
        uint16_t vpos, hpos;
    };
    // Walks a copy of the clock and beam, so the machine is untouched and the call must come
    // before the $420B write it predicts. A count of 0 is modelled as no bytes, not as the 65,536
    // the hardware register means. `placed`, when given, receives one entry per byte in transfer
    // order.
    uint64_t model_dma(uint32_t bytes, std::vector<DmaByte>* placed = nullptr) const
    {
        uint64_t clock = m->master_clock;
        uint32_t line = m->vpos, h = m->hpos;
        // Goes clock by clock so that a refresh inside the span is found wherever it falls.
        // Reaching H 538 adds 40 to the clocks still to run, so the pause moves both the clock and
        // the beam.
        auto pass = [&](uint32_t n) {
            while (n--) {
                clock++;
                if (++h == 1364) {
                    h = 0;
                    line = (line + 1) % 262;
                } else if (h == 538) {
                    n += 40;
                }
            }
        };
        pass(8);
        // Clocks up to the next multiple of 8: a clock ending in 3 waits 5. The outer mask turns
        // the 8 of an aligned clock into 0.
        pass((8 - (uint32_t)(clock & 7)) & 7);
        pass(8);
        for (uint32_t i = 0; i < bytes; i++) {
            // A byte in flight at the next place where the transfer may be
            // held (HDMA's set-up at line 0, the refresh, a visible line's
            // HDMA point, the line's end) is logged just before it.
            uint32_t to_stop = line == 0 && h < 12 ? 12 - h
                               : h < 538          ? 538 - h
                               : line < 225 && h < 1104 ? 1104 - h
                                                        : 1364 - h;
            if (placed) placed->push_back({(uint16_t)line, (uint16_t)(to_stop > 4 ? h + 4 : h + to_stop - 1)});
            pass(8);
        }
        return clock - m->master_clock;
    }
};

TEST_F(BusTiming, WholeFrameOfClocksComesBackToTheSamePoint)
{
    // The chunks are a whole frame, a line, a size that does not divide either, a single clock,
    // and a large step over many lines. All must land on the same point, so no event may depend on
    // how the time is cut up.
    const uint32_t chunks[] = {357368, 1364, 997, 1, 65536};
    for (uint32_t chunk : chunks) {
        place(0, 0);
        uint64_t start = m->master_clock;
        uint32_t left = 1364 * 262;
        // Sampled only between steps. The whole-frame step raises and clears the flag inside one
        // call, so nothing is seen and the later check leaves that chunk out. Vblank lasts 37
        // lines, or 50,468 clocks; the fifth step of 65,536 ends at 327,680, past its start at
        // 306,900.
        bool saw_vblank = false;
        while (left) {
            uint32_t n = chunk < left ? chunk : left;
            snes_step_scheduler(m, n);
            saw_vblank |= m->vblank_flag != 0;
            left -= n;
        }
        EXPECT_EQ(m->hpos, 0) << "chunk " << chunk;
        EXPECT_EQ(m->vpos, 0) << "chunk " << chunk;
        EXPECT_EQ(m->master_clock - start, 357368u) << "chunk " << chunk;
        EXPECT_EQ(m->vblank_flag, 0) << "the frame wrap clears the NMI flag";
        if (chunk <= 65536) {
            EXPECT_TRUE(saw_vblank) << "chunk " << chunk;
        }
    }
}

TEST_F(BusTiming, AdvanceStopsOneClockPastTheTimerIrqPoint)
{
    struct Case {
        const char* name;
        bool h, v;
        uint16_t htime, vtime;
        uint16_t vpos, hpos;
        // `n` is the number of clocks asked for and `advanced` the number really run. They differ
        // when an IRQ cuts the advance short: from H 500 with the point at H 414, 864 clocks
        // finish the line and 415 more go one clock past the point on the next.
        uint32_t n;
        uint32_t advanced;
        bool irq;
        uint16_t end_vpos, end_hpos;
    };
    // TIMEUP rises 14 clocks into dot HTIME (HTIME 100: H 414), or 10
    // clocks into line VTIME with V-IRQ alone.
    const Case cases[] = {
        {"V-IRQ line 225: the line before raises nothing", false, true, 0, 225, 224, 0, 1364, 1364, false, 225, 0},
        {"V-IRQ line 225: its first 10 clocks raise nothing", false, true, 0, 225, 225, 0, 10, 10, false, 225, 10},
        {"V-IRQ line 225: its 11th clock raises it", false, true, 0, 225, 225, 10, 1, 1, true, 225, 11},
        {"H-IRQ HTIME 100 from H 0", true, false, 100, 0, 10, 0, 1364, 415, true, 10, 415},
        {"H-IRQ HTIME 100 from H 413", true, false, 100, 0, 10, 413, 1364, 2, true, 10, 415},
        {"H-IRQ HTIME 100 from H 414", true, false, 100, 0, 10, 414, 1, 1, true, 10, 415},
        {"H-IRQ HTIME 100 at H 400 is not there yet", true, false, 100, 0, 10, 400, 1, 1, false, 10, 401},
        {"H-IRQ point behind: next line", true, false, 100, 0, 10, 500, 1364, 864 + 415, true, 11, 415},
        {"H and V: HTIME 100 on line 50", true, true, 100, 50, 0, 0, 357368, 50 * 1364 + 415, true, 50, 415},
        {"HTIME 0: H 14", true, false, 0, 0, 10, 0, 1364, 15, true, 10, 15},
        {"HTIME 339 is kept on its line", true, false, 339, 0, 10, 1300, 1364, 63, true, 10, 1363},
        {"HTIME 340 is past the line: nothing", true, false, 340, 0, 10, 0, 1364, 1364, false, 11, 0},
        {"VTIME 300 is past the frame: nothing", false, true, 0, 300, 0, 0, 357368, 357368, false, 0, 0},
    };
    for (const Case& c : cases) {
        place(c.vpos, c.hpos);
        // The flag and the counters outlive a case, and `fired` is compared with exactly 0 or 1,
        // so both start afresh each time.
        m->irq_flag = 0;
        m->irq_counters = IrqCounters{};
        timers(c.h, c.v, c.htime, c.vtime);
        // The return value can be smaller than the request, so a caller has to use it instead of
        // assuming that the whole span has run.
        uint32_t got = snes_advance_clock(m, c.n);
        EXPECT_EQ(got, c.advanced) << c.name;
        EXPECT_EQ(m->irq_flag != 0, c.irq) << c.name;
        EXPECT_EQ(m->vpos, c.end_vpos) << c.name;
        EXPECT_EQ(m->hpos, c.end_hpos) << c.name;
        EXPECT_EQ(m->irq_counters.fired, c.irq ? 1u : 0u) << c.name;
    }
}

TEST_F(BusTiming, PassedIrqPointCountsLateOnceAndRaisesNothing)
{
    // H 500 is already 86 clocks past the point at H 414, so the timer is switched on too late for
    // this line.
    place(10, 500);
    timers(true, false, 100, 0);
    EXPECT_EQ(snes_advance_clock(m, 30), 30u);
    EXPECT_EQ(m->irq_flag, 0);
    EXPECT_EQ(m->irq_counters.late, 1u);
    EXPECT_EQ(m->irq_counters.late_line, 10);
    EXPECT_EQ(m->irq_counters.late_by, 86);
    // The key packs the line into the upper 16 bits and the point's H position into the lower 16,
    // which identifies one point on one line.
    EXPECT_EQ(m->irq_counters.late_key, (10u << 16) | 414u);
    snes_advance_clock(m, 100); // same point, same line: not counted again
    EXPECT_EQ(m->irq_counters.late, 1u);
}

TEST_F(BusTiming, CatchUpStopsAtAnIrqAndFollowsTheTarget)
{
    place(10, 0);
    timers(true, false, 100, 0);
    uint64_t start = m->master_clock;
    // The target lies beyond the IRQ point, so the call returns with the clock short of it, at 415
    // of the 2,000 clocks.
    snes_catch_up(m, start + 2000);
    EXPECT_EQ(m->master_clock, start + 415) << "stops one clock past the point";
    EXPECT_EQ(m->irq_flag, 1);
    snes_catch_up(m, start + 100); // behind: the clock follows, H/V stay
    EXPECT_EQ(m->master_clock, start + 100);
    EXPECT_EQ(m->hpos, 415);
    // While this global is set, catching up does nothing at all, not even moving the clock. It
    // must be cleared again, or every later catch-up in the process would stand still.
    g_snes_catch_up_suspended = true;
    snes_catch_up(m, start + 5000);
    g_snes_catch_up_suspended = false;
    EXPECT_EQ(m->master_clock, start + 100);
}

TEST_F(BusTiming, CyclesToIrq)
{
    struct Case {
        const char* name;
        bool h, v;
        uint16_t htime, vtime, vpos, hpos;
        uint8_t irq_flag;
        // The distance to the point itself, so 414 where advancing runs 415 clocks to raise the
        // flag. 0 means that no IRQ is to be waited for: the point is unreachable, no timer is on,
        // or the flag is already up.
        uint32_t expect;
    };
    const Case cases[] = {
        {"H only, ahead", true, false, 100, 0, 10, 0, 0, 414},
        {"H only, exactly at the point", true, false, 100, 0, 10, 414, 0, 1364},
        {"H only, passed", true, false, 100, 0, 10, 500, 0, 1364 - 86},
        {"V only, next line", false, true, 0, 225, 224, 0, 0, 1364 + 10},
        {"V only, this line at H 0", false, true, 0, 225, 225, 0, 0, 10},
        {"V only, this line past H 10", false, true, 0, 225, 225, 10, 0, 357368},
        {"V only, wraps", false, true, 0, 5, 260, 4, 0, 7 * 1364 - 4 + 10},
        {"H and V", true, true, 10, 20, 20, 0, 0, 54},
        {"H and V, point passed on its line", true, true, 10, 20, 20, 55, 0, 262 * 1364 + 54 - 55},
        {"VTIME 300 unreachable", false, true, 0, 300, 0, 0, 0, 0},
        {"HTIME 400 unreachable", true, false, 400, 0, 0, 0, 0, 0},
        {"flag already set", true, false, 100, 0, 10, 0, 1, 0},
        {"no timer enabled", false, false, 100, 100, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        place(c.vpos, c.hpos);
        timers(c.h, c.v, c.htime, c.vtime);
        // Set after the $4200 write, because that write can clear the flag.
        m->irq_flag = c.irq_flag;
        EXPECT_EQ(snes_cycles_to_irq(m), c.expect) << c.name;
    }
    EXPECT_EQ(snes_cycles_to_irq(nullptr), 0u);
}

// Measures to H 0 of the wanted line. Here 0 does mean "already there", unlike the IRQ distance,
// but it is also the answer for a line outside the frame such as 262 and for a null machine.
TEST_F(BusTiming, CyclesToLine)
{
    struct Case {
        uint16_t vpos, hpos;
        uint32_t line;
        uint32_t expect;
    };
    const Case cases[] = {
        {225, 0, 225, 0},          {225, 1, 225, 357367},        {224, 5, 225, 1359},
        {0, 0, 225, 225 * 1364},   {261, 1363, 0, 1},            {10, 0, 262, 0},
        {230, 100, 225, 257 * 1364 - 100},
    };
    for (const Case& c : cases) {
        place(c.vpos, c.hpos);
        EXPECT_EQ(snes_cycles_to_line(m, c.line), c.expect) << c.vpos << ":" << c.hpos << " to " << c.line;
    }
    EXPECT_EQ(snes_cycles_to_line(nullptr, 0), 0u);
}

TEST_F(BusTiming, NmiFlagReadsOnceThenClears)
{
    place(224, 1363);
    snes_step_scheduler(m, 1);
    ASSERT_EQ(m->vpos, 225);
    EXPECT_EQ(snes_read(m, 0x004210), 0x82);
    EXPECT_EQ(snes_read(m, 0x004210), 0x02);
    m->nmi_active = 1; // the interpreter entering an NMI handler reports like the flag
    // Read through bank $80, where the register is mirrored. The read clears nmi_active just as it
    // clears the flag, as the next read shows.
    EXPECT_EQ(snes_read(m, 0x804210), 0x82);
    EXPECT_EQ(snes_read(m, 0x804210), 0x02);
}

TEST_F(BusTiming, TimeupReadsOnceThenClearsAndFollowsTheEnables)
{
    m->irq_flag = 1;
    // Bit 7 reports the timer IRQ, and reading it acknowledges it, so a handler that reads $4211
    // twice sees it once.
    EXPECT_EQ(snes_read_io(m, 0x4211), 0x80);
    EXPECT_EQ(snes_read_io(m, 0x4211), 0x00);
    m->irq_flag = 1;
    snes_write_io(m, 0x4200, 0x00); // no timer left enabled
    EXPECT_EQ(m->irq_flag, 0);
}

// Each read of $4212 first moves the beam 64 clocks and then reports on the new position. From H
// 1,032 it reaches 1,096 and sees hblank; from H 1,031 it stops at 1,095 and does not. The move
// may cross a line or the frame's end, with the events that belong there.
TEST_F(BusTiming, HvbjoyPollSeesTheBeamMove)
{
    struct Case {
        uint16_t vpos, hpos;
        uint8_t expect;
        uint16_t end_vpos, end_hpos;
    };
    // Bit 6 (hblank) holds from H 1,096 (dot 274) to H 3 of the next line.
    const Case cases[] = {
        {10, 0, 0x00, 10, 64},
        {10, 1000, 0x00, 10, 1064},
        {10, 1031, 0x00, 10, 1095},
        {10, 1032, 0x40, 10, 1096},
        {10, 1299, 0x40, 10, 1363},
        {10, 1303, 0x40, 11, 3},
        {10, 1304, 0x00, 11, 4},
        {224, 1340, 0x80, 225, 40},
        {261, 1350, 0x00, 0, 50},
    };
    for (const Case& c : cases) {
        place(c.vpos, c.hpos);
        m->vblank_flag = 0;
        uint64_t clock = m->master_clock;
        EXPECT_EQ(snes_read_io(m, 0x4212), c.expect) << c.vpos << ":" << c.hpos;
        EXPECT_EQ(m->vpos, c.end_vpos);
        EXPECT_EQ(m->hpos, c.end_hpos);
        EXPECT_EQ(m->master_clock, clock) << "the machine clock is not moved";
    }
    place(224, 1340);
    snes_read_io(m, 0x4212);
    EXPECT_EQ(m->vblank_flag, 1) << "crossing into line 225 raises the NMI flag";
}

TEST_F(BusTiming, AutoJoypadKeepsHvbjoyBusyFor4224Clocks)
{
    snes_write_io(m, 0x4200, 0x01);
    place(224, 1363);
    snes_step_scheduler(m, 1 + 100);
    EXPECT_EQ(m->autojoy_busy, 4224 - 100);
    EXPECT_EQ(snes_read_io(m, 0x4212) & 0x01, 0x01);
    // Longer than what is left of the count, which must stop at 0 and not run below it.
    snes_step_scheduler(m, 5000);
    EXPECT_EQ(m->autojoy_busy, 0);
}

// Writing $4203 starts the multiplication and writing $4206 the division, so the other operands
// have to be written before them. Results are read back straight away, without letting any clocks
// pass.
TEST_F(BusTiming, MultiplyAndDivide)
{
    struct Mul {
        uint8_t a, b;
        uint16_t product;
    };
    const Mul muls[] = {{0xFF, 0xFF, 0xFE01}, {0x12, 0x34, 0x03A8}, {0, 0xFF, 0}};
    for (const Mul& c : muls) {
        snes_write(m, 0x004202, c.a);
        snes_write(m, 0x004203, c.b);
        EXPECT_EQ(snes_read(m, 0x004216) | snes_read(m, 0x004217) << 8, c.product);
    }
    struct Div {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient, remainder;
    };
    // Division by zero is a defined case: the quotient is $FFFF and the remainder is the dividend.
    const Div divs[] = {{0x1234, 0, 0xFFFF, 0x1234}, {100, 7, 14, 2}, {0xFFFF, 1, 0xFFFF, 0}, {5, 10, 0, 5}};
    for (const Div& c : divs) {
        snes_write(m, 0x004204, (uint8_t)c.dividend);
        snes_write(m, 0x004205, (uint8_t)(c.dividend >> 8));
        snes_write(m, 0x004206, c.divisor);
        EXPECT_EQ(snes_read(m, 0x004214) | snes_read(m, 0x004215) << 8, c.quotient) << c.dividend << "/" << +c.divisor;
        // The remainder comes back in $4216/$4217, the same pair as the product, so a division
        // overwrites an earlier product. The unary plus prints the 8-bit divisor as a number and
        // not as a character.
        EXPECT_EQ(snes_read(m, 0x004216) | snes_read(m, 0x004217) << 8, c.remainder) << c.dividend << "/" << +c.divisor;
    }
}

static uint64_t s_hook_cost;
// Keeps the cost for the test and leaves the machine's clock alone, which is what lets the test
// see that the hook stands in for the clock advance.
static void record_cost(SnesMachine*, uint64_t cost) { s_hook_cost = cost; }

// The H counter: 340 dots a line, 4 clocks each but dots 323 and 327 (6).
TEST_F(BusTiming, HCounterDotsOfTheLine)
{
    // Dot 323 starts at 323 x 4 = 1,292 and lasts six clocks, so dot 324 starts at 1,298 and not
    // at 1,296. Dot 327 then starts at 1,310 and, being six long too, puts dot 328 at 1,316. The
    // two long dots make up 340 x 4 + 4 = 1,364 clocks.
    const uint16_t cases[][2] = {{0, 0},       {3, 0},       {4, 1},       {1291, 322}, {1292, 323}, {1297, 323},
                                 {1298, 324}, {1309, 326},  {1310, 327},  {1315, 327}, {1316, 328}, {1363, 339}};
    for (const auto& c : cases) EXPECT_EQ(snes_hpos_dot(c[0]), c[1]) << "H " << c[0];
    place(20, 1300);
    // Read for its side effect: it latches the H and V counters that the next reads return.
    snes_read(m, 0x002137);
    // H 1,300 is dot 324, or $144, which comes out in two reads: the low byte $44 first, then bit
    // 8.
    EXPECT_EQ(snes_read(m, 0x00213C), 324 & 0xFF);
    EXPECT_EQ(snes_read(m, 0x00213C) & 1, 1);
    EXPECT_EQ(snes_read(m, 0x00213D), 20);
}

// DRAM refresh holds the bus for 40 clocks from H 538 of every line, vblank
// lines included: a running CPU catching up through it is held as long (its
// clock and the target move on), a waiting one is not.
TEST_F(BusTiming, DramRefreshHoldsTheRunningCpuFortyClocksOnEveryLine)
{
    struct Case {
        const char* name;
        uint16_t vpos, hpos;
        uint32_t offset;
        uint64_t held;
    };
    // Reaching H 538 is what triggers the hold: 500 + 38 gets there and 500 + 37 does not, while a
    // start at 538 has already passed it. This way a span cut in two at that point is held once
    // and not twice.
    const Case cases[] = {
        {"across H 538", 10, 500, 100, 40},
        {"ending at H 538", 10, 500, 38, 40},
        {"ending before it", 10, 500, 37, 0},
        {"from H 538 on", 10, 538, 100, 0},
        {"three lines from vblank line 240", 240, 0, 3 * 1364, 3 * 40},
    };
    for (const Case& c : cases) {
        place(c.vpos, c.hpos);
        // g_snes_cpu_held is a running total, so its value is saved here and the difference is
        // compared.
        uint64_t cpu = m->master_clock, start = cpu, held = g_snes_cpu_held;
        snes_catch_up_cpu(m, &cpu, c.offset);
        EXPECT_EQ(cpu - start, c.held) << c.name;
        EXPECT_EQ(g_snes_cpu_held - held, c.held) << c.name;
        EXPECT_EQ(m->master_clock, start + c.offset + c.held) << c.name;
        // The same span again for a waiting CPU, from the same position: the machine must stop
        // exactly at the target with no 40 clocks added.
        place(c.vpos, c.hpos);
        uint64_t waiting = m->master_clock;
        snes_catch_up(m, waiting + c.offset);
        EXPECT_EQ(m->master_clock, waiting + c.offset) << c.name << ", waiting";
    }
}

TEST_F(BusTiming, GeneralDmaCostsItsBytesAndOverhead)
{
    // One more CPU cycle, the 8-clock grid, 8 clocks a channel and 8 a
    // byte, and DRAM refresh's 40 clocks on every line the transfer passes.
    struct Case {
        const char* name;
        uint8_t mask;
        uint16_t count0, count1;
        uint16_t hpos;
        uint64_t holds; // refresh pauses
    };
    const Case cases[] = {
        {"16 bytes after the refresh point", 0x01, 16, 0, 600, 0},
        {"16 bytes across it", 0x01, 16, 0, 500, 1},
        {"65,536 bytes and one, two channels", 0x03, 0, 1, 600, 396},
        {"no channel: no transfer and no overhead", 0x00, 5, 5, 600, 0},
    };
    for (const Case& c : cases) {
        place(0, c.hpos);
        for (int ch = 0; ch < 2; ch++) {
            uint16_t base = (uint16_t)(0x4300 + 0x10 * ch);
            snes_write(m, base + 0, 0x08);  // fixed A address, A to B
            snes_write(m, base + 1, 0xFF);  // $21FF: nothing there
            snes_write(m, base + 4, 0x7E);
            uint16_t count = ch ? c.count1 : c.count0;
            snes_write(m, base + 5, (uint8_t)count);
            snes_write(m, base + 6, (uint8_t)(count >> 8));
        }
        uint64_t start = m->master_clock;
        // The alignment wait is worked out from the clock after the one extra CPU cycle, hence the
        // 8 added first. With a start ending in 3 the wait is 5.
        uint64_t grid = (8 - ((start + 8) & 7)) & 7;
        uint64_t cost = 0;
        for (int ch = 0; ch < 2; ch++) {
            if (!(c.mask & (1 << ch))) continue;
            uint32_t count = ch ? c.count1 : c.count0;
            cost += 8 + 8ull * (count ? count : 65536);
        }
        // The CPU cycle, the wait and the pauses are paid once for the whole transfer, while
        // set-up is paid per channel. An empty mask pays nothing.
        if (c.mask) cost += 8 + grid + 40 * c.holds;
        snes_write(m, 0x00420B, c.mask);
        EXPECT_EQ(m->master_clock - start, cost) << c.name;
        EXPECT_EQ(m->dma->gp_active, 0);
    }
    g_snes_dma_timing_hook = record_cost;
    uint64_t start = m->master_clock;
    // Only the count is written again: it ran down in the transfers above, while the other
    // settings of channel 0 still hold.
    snes_write(m, 0x004305, 4);
    snes_write(m, 0x004306, 0);
    snes_write(m, 0x00420B, 0x01);
    g_snes_dma_timing_hook = nullptr;
    // 12 clocks of overhead, 8 for the one channel and 8 for each of the four bytes, 52 in all.
    EXPECT_EQ(s_hook_cost, 12u + 8 + 32);
    EXPECT_EQ(m->master_clock, start) << "the hook replaces the clock advance";
}

TEST_F(BusTiming, DmaRunsItsWholeCostThroughATimerIrq)
{
    // The IRQ point at H 414 falls inside the transfer: the flag is raised
    // there and the transfer goes on to its end (through the refresh).
    place(0, 0);
    timers(true, false, 100, 0);
    snes_write(m, 0x004300, 0x08);
    snes_write(m, 0x004301, 0xFF);
    snes_write(m, 0x004305, 100);
    snes_write(m, 0x004306, 0);
    uint64_t start = m->master_clock;
    uint64_t cost = model_dma(100);
    snes_write(m, 0x00420B, 0x01);
    EXPECT_EQ(m->master_clock - start, cost);
    // Holds because the transfer starts at H 0 and ends within the line: 100 bytes need 800
    // clocks, plus 16 of set-up, the alignment wait and one refresh of 40, well below 1,364.
    EXPECT_EQ(m->hpos, cost);
    EXPECT_EQ(m->irq_flag, 1);
    EXPECT_EQ(m->irq_counters.fired, 1u);
}

TEST_F(BusTiming, DmaBytesLandOnTheLinesWhereTheyMove)
{
    // 400 bytes to COLDATA ($2132, a logged register) from line 10, H 0:
    // byte i starts 12 + 8 (set-up) + 8 i clocks of the transfer's own time
    // in, plus the refreshes before it, on the line that holds that moment,
    // and is logged at the middle of its 8 clocks; a transfer across the
    // start of vblank puts its later bytes into the next frame's log.
    struct Case {
        const char* name;
        uint16_t vpos;
        uint16_t count;
    } cases[] = {
        {"three lines of the display", 10, 400},
        {"across the start of vblank", 223, 600},
        {"one byte", 100, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The replay logs are global, so entries of the previous case are dropped before capture
        // starts.
        ppu_replay_reset();
        ppu_replay_begin_capture(m->ppu);
        place(k.vpos, 0);
        // Each byte carries its own index modulo 256, so a lost or swapped byte shows up in the
        // value check.
        for (int i = 0; i < k.count; i++) g_ram[0x1000 + i] = (uint8_t)i;
        snes_write(m, 0x004300, 0x00);
        snes_write(m, 0x004301, 0x32);
        snes_write(m, 0x004302, 0x00);
        snes_write(m, 0x004303, 0x10);
        snes_write(m, 0x004304, 0x7E);
        snes_write(m, 0x004305, (uint8_t)k.count);
        snes_write(m, 0x004306, (uint8_t)(k.count >> 8));
        // Saved before the transfer, because entering vblank during it switches logging to the
        // other of the two logs.
        int first_open = g_ppu_replay_state.open_index;
        std::vector<DmaByte> want;
        model_dma(k.count, &want);
        snes_write(m, 0x00420B, 0x01);
        std::vector<PpuReplayEntry> seen;
        // The low bit of the index picks one of two buffers. The log that was open at the start
        // holds the earlier bytes, so it is read first and the transfer's order is kept.
        const PpuReplayLog& a = g_ppu_replay_log[first_open & 1];
        for (int i = 0; i < a.count; i++) seen.push_back(a.entries[i]);
        if (g_ppu_replay_state.open_index != first_open) {
            const PpuReplayLog& b = g_ppu_replay_log[g_ppu_replay_state.open_index & 1];
            for (int i = 0; i < b.count; i++) seen.push_back(b.entries[i]);
        }
        // Has to be an ASSERT: the loop below indexes both vectors up to the count and would run
        // off the end of a shorter one.
        ASSERT_EQ(seen.size(), (size_t)k.count) << "no byte may be lost";
        for (int i = 0; i < k.count; i++) {
            EXPECT_EQ(seen[i].key, ppu_replay_line_key(want[i].vpos)) << "byte " << i;
            EXPECT_EQ(seen[i].hpos, want[i].hpos) << "byte " << i;
            EXPECT_EQ(seen[i].value, (uint8_t)i) << "byte " << i;
        }
        EXPECT_EQ(g_ppu_replay_state.open_index != first_open, want.back().vpos >= 225)
            << "the vblank swap falls inside the transfer";
    }
    ppu_replay_reset();
}

TEST_F(BusTiming, CpuSideDmaMovesTheCpuClockWithTheMachine)
{
    // The CPU is halted while the transfer runs: after the $420B write its
    // clock stands where the machine's does, one transfer later.
    place(50, 0);
    // Both clocks start level, so that a transfer which moved just one of them would be seen.
    g_cpu.master_clock = m->master_clock;
    snes_write(m, 0x004300, 0x09);
    snes_write(m, 0x004301, 0x18);
    snes_write(m, 0x004304, 0x7E);
    snes_write(m, 0x004305, 0x00);
    snes_write(m, 0x004306, 0x40); // 16 KiB
    uint64_t start = g_cpu.master_clock;
    uint64_t cost = model_dma(0x4000);
    snes_cpu_write8(&g_cpu, 0x00, 0x420B, 0x01);
    EXPECT_EQ(g_cpu.master_clock - start, cost);
    EXPECT_EQ(m->master_clock, g_cpu.master_clock);
    EXPECT_EQ(m->vpos, 50 + cost / 1364);
    // An empty write moves nothing.
    snes_cpu_write8(&g_cpu, 0x00, 0x420B, 0x00);
    EXPECT_EQ(g_cpu.master_clock - start, cost);
    // The CPU context is global, so it is put back to its initial state for the tests that follow.
    g_cpu = CpuContext{};
}

TEST_F(BusTiming, VramTakesWritesOnlyUnderForcedBlankOrInVblank)
{
    // The PPU reads VRAM on every line of the display (line 0 included); a
    // byte written then is lost and the address steps on all the same.
    struct Case {
        const char* name;
        uint16_t vpos;
        uint8_t inidisp, setini;
        bool taken;
    } cases[] = {
        {"display, line 100", 100, 0x0F, 0x00, false},
        {"display, line 0", 0, 0x0F, 0x00, false},
        {"display, line 224", 224, 0x0F, 0x00, false},
        {"forced blank, line 100", 100, 0x8F, 0x00, true},
        {"vblank, line 225", 225, 0x0F, 0x00, true},
        {"vblank, line 261", 261, 0x0F, 0x00, true},
        {"overscan, line 230", 230, 0x0F, 0x04, false},
        {"overscan, line 240", 240, 0x0F, 0x04, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        place(k.vpos, 0);
        // Restores a known word, since an accepted write of an earlier case would otherwise pass
        // for this one's result.
        m->ppu->vram[0x0123] = 0x5555;
        snes_write(m, 0x002100, k.inidisp);
        snes_write(m, 0x002133, k.setini);
        // With $80 the address steps after the high byte ($2119). Both bytes go to word $0123 and
        // the address moves on once, to $0124, whether or not they are taken.
        snes_write(m, 0x002115, 0x80);
        snes_write(m, 0x002116, 0x23);
        snes_write(m, 0x002117, 0x01);
        snes_write(m, 0x002118, 0xAA);
        snes_write(m, 0x002119, 0xBB);
        EXPECT_EQ(m->ppu->vram[0x0123], k.taken ? 0xBBAA : 0x5555);
        EXPECT_EQ(m->ppu->vram_addr, 0x0124);
    }
    snes_write(m, 0x002133, 0x00);
}

TEST_F(BusTiming, HdmaForcedBlankOnTheClockOpensVram)
{
    // HDMA writes INIDISP from a table: forced blank for lines 1-10, display
    // from line 11. The render pass makes HDMA's writes, but the clock walks
    // the table and VRAM follows the forced-blank bit it finds.
    static const uint8_t table[] = {0x8A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                    0x81, 0x0F, 0x00};
    for (size_t i = 0; i < sizeof table; i++) g_ram[0x2000 + i] = table[i];
    snes_write(m, 0x004310, 0x00);
    snes_write(m, 0x004311, 0x00);
    snes_write(m, 0x004312, 0x00);
    snes_write(m, 0x004313, 0x20);
    snes_write(m, 0x004314, 0x7E);
    snes_write(m, 0x00420C, 0x02);
    snes_write(m, 0x002100, 0x0F);
    snes_write(m, 0x002115, 0x80);
    place(261, 1300);
    snes_step_scheduler(m, 64 + 1364 * 5); // line 5: HDMA of lines 0-4 wrote forced blank
    EXPECT_EQ(m->vpos, 5);
    EXPECT_EQ(m->ppu->regs.inidisp, 0x80);
    snes_write(m, 0x002116, 0x00);
    snes_write(m, 0x002117, 0x00);
    snes_write(m, 0x002118, 0x11);
    snes_write(m, 0x002119, 0x22);
    EXPECT_EQ(m->ppu->vram[0], 0x2211);
    snes_step_scheduler(m, 1364 * 6); // line 11: the display is on again
    EXPECT_EQ(m->ppu->regs.inidisp, 0x0F);
    // These two bytes are dropped, leaving word 1 at 0, but the address still steps from 1 to 2.
    snes_write(m, 0x002118, 0x33);
    snes_write(m, 0x002119, 0x44);
    EXPECT_EQ(m->ppu->vram[1], 0x0000);
    EXPECT_EQ(m->ppu->vram_addr, 2);
}

// The NMI is raised by bit 7 of $4200 going from 0 to 1 while the vblank flag is up. Writing 1
// over 1 is no change and raises nothing, and without the flag the switch has nothing to report.
TEST_F(BusTiming, SwitchingNmiOnDuringVblankRaisesItAtOnce)
{
    struct Case {
        const char* name;
        bool flag_set;      // the vblank flag ($4210 bit 7) before the write
        uint8_t before, write;
        bool raised;
    } cases[] = {
        {"on while the flag is set", true, 0x00, 0x80, true},
        {"on with the timers while the flag is set", true, 0x20, 0xA1, true},
        {"on while the flag is clear", false, 0x00, 0x80, false},
        {"already on", true, 0x80, 0x81, false},
        {"off", true, 0x80, 0x00, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        snes_write_io(m, 0x4200, k.before);
        // The preparing write can raise an NMI itself, as the flag may still be up from the case
        // before. It is dropped so that the check sees the second write alone.
        snes_clear_nmi_edge();
        m->vblank_flag = k.flag_set;
        snes_write_io(m, 0x4200, k.write);
        EXPECT_EQ(snes_nmi_edge_pending(), k.raised);
        snes_clear_nmi_edge();
    }
    // Reading $4210 clears the flag: switching NMI off and on again then
    // raises nothing.
    snes_write_io(m, 0x4200, 0x00);
    m->vblank_flag = 1;
    snes_read_io(m, 0x4210);
    snes_write_io(m, 0x4200, 0x80);
    EXPECT_FALSE(snes_nmi_edge_pending());
    // Reset forgets a raised NMI.
    snes_write_io(m, 0x4200, 0x00);
    m->vblank_flag = 1;
    snes_write_io(m, 0x4200, 0x80);
    snes_reset(m, false);
    EXPECT_FALSE(snes_nmi_edge_pending());
}

TEST_F(BusTiming, ResetValues)
{
    // Leaves 9 as the product and puts other values in the fields below, so the checks cannot pass
    // on state that was there already.
    snes_write(m, 0x004202, 3);
    snes_write(m, 0x004203, 3);
    m->hpos = 77;
    m->wram_port_addr = 0x1234;
    m->irq_counters.fired = 9;
    snes_reset(m, false);
    EXPECT_EQ(m->mul_a, 0xFF);
    // The results agree with operands of all ones: $FF x $FF is $FE01, and $FFFF / $FF is 257, or
    // $0101.
    EXPECT_EQ(m->mul_result, 0xFE01);
    EXPECT_EQ(m->div_dividend, 0xFFFF);
    EXPECT_EQ(m->div_quotient, 0x0101);
    // 511 lies past the last dot (339) and the last line (261), so a timer enabled without setting
    // a compare value finds no point to fire at.
    EXPECT_EQ(m->htime, 0x1FF);
    EXPECT_EQ(m->vtime, 0x1FF);
    EXPECT_EQ(m->hpos, 0);
    EXPECT_EQ(m->wram_port_addr, 0u);
    EXPECT_EQ(m->irq_counters.fired, 9u) << "statistics survive the reset";
}

TEST_F(BusTiming, WorkRamPortAddressesAndWraps)
{
    snes_write(m, 0x002181, 0xFF);
    snes_write(m, 0x002182, 0xFF);
    // $2183 supplies bit 16, the top bit of the 17-bit address that covers all 128 KiB.
    snes_write(m, 0x002183, 0x01);
    EXPECT_EQ(m->wram_port_addr, 0x1FFFFu);
    snes_write(m, 0x002180, 0xAA);
    // The port steps after each access, so the second byte goes past the end of work RAM and wraps
    // to address 0.
    snes_write(m, 0x002180, 0xBB);
    EXPECT_EQ(g_ram[0x1FFFF], 0xAA);
    EXPECT_EQ(g_ram[0x00000], 0xBB);
    EXPECT_EQ(m->wram_port_addr, 1u);
    m->wram_port_addr = 0x1FFFF;
    EXPECT_EQ(snes_read(m, 0x002180), 0xAA);
    EXPECT_EQ(snes_read(m, 0x802180), 0xBB);
    EXPECT_EQ(snes_read(m, 0x002181), 0x00) << "unmapped B-bus addresses read 0";
    m->wram_port_addr = 0xFFFFFFFFu; // whatever a state put there, the port stays inside work RAM
    snes_write(m, 0x002180, 0xCC);
    EXPECT_EQ(g_ram[0x1FFFF], 0xCC);
}

// Banks $7E and $7F are the two 64 KiB halves of work RAM. The first 8 KiB also appear at the
// bottom of banks such as $3F and $80, so a write through one address must be readable through
// another.
TEST_F(BusTiming, BusReachesWorkRamAndItsMirror)
{
    snes_write(m, 0x7E1234, 0x11);
    snes_write(m, 0x7F1234, 0x22);
    snes_write(m, 0x801FFF, 0x33);
    EXPECT_EQ(g_ram[0x01234], 0x11);
    EXPECT_EQ(g_ram[0x11234], 0x22);
    EXPECT_EQ(g_ram[0x01FFF], 0x33);
    EXPECT_EQ(snes_read(m, 0x3F1234), 0x11);
}

// ---- Stored timing block ---------------------------------------------------------

static uint32_t le(const uint8_t* p, int n)
{
    // Builds the value byte by byte, so the offsets are checked as little-endian whatever the
    // host's order is. `n` may be at most 4, since a shift by 32 or more is undefined.
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// Pins the byte offsets of the stored block as well as the round trip. Saving and loading that
// both moved a field would still agree with each other, but could no longer read states written
// earlier.
TEST_F(BusTiming, TimingBlockLayoutRoundTrips)
{
    place(123, 456);
    // 2.5 has an exact binary form, so it can be compared for equality after the round trip.
    m->apu_credit = 2.5;
    timers(true, true, 0x155, 0x0AA);
    m->irq_counters.fired = 0x01020304;
    m->irq_counters.late_key = 0x00DD0190;
    m->irq_counters.vtime_late_line = 77;
    m->irq_counters.nmi_taken = 0x0A0B0C0D;
    m->autojoy_busy = 999;
    m->mul_result = 0xBEEF;
    m->div_quotient = 0x4321;
    uint8_t buf[SNES_TIMING_STORED_SIZE];
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    EXPECT_TRUE(snes_timing_serialize(m, &s, false));
    ASSERT_EQ(s.pos, (uint64_t)SNES_TIMING_STORED_SIZE);
    EXPECT_EQ(le(buf + 0, 2), 456u);
    EXPECT_EQ(le(buf + 2, 2), 123u);
    EXPECT_EQ(buf[16], 1);
    EXPECT_EQ(buf[17], 1);
    EXPECT_EQ(le(buf + 20, 2), 0x155u);
    EXPECT_EQ(le(buf + 28, 4), 0x01020304u);
    EXPECT_EQ(le(buf + 44, 4), 0x00DD0190u);
    EXPECT_EQ(le(buf + 58, 2), 77u);
    EXPECT_EQ(le(buf + 60, 4), 0x0A0B0C0Du);
    for (int i = 64; i < 80; i++) EXPECT_EQ(buf[i], 0) << "reserved byte " << i;
    EXPECT_EQ(le(buf + 84, 2), 999u);
    EXPECT_EQ(le(buf + 88, 2), 0xBEEFu);
    EXPECT_EQ(le(buf + 92, 2), 0x4321u);

    snes_reset(m, false);
    // Cleared by hand because a reset keeps the counters. Otherwise the old values would still be
    // there and loading would prove nothing about them.
    m->irq_counters = IrqCounters{};
    StateStream l;
    state_stream_mem_init(&l, buf, sizeof buf, false);
    EXPECT_TRUE(snes_timing_serialize(m, &l, false));
    EXPECT_EQ(m->hpos, 456);
    EXPECT_EQ(m->vpos, 123);
    EXPECT_EQ(m->apu_credit, 2.5);
    EXPECT_EQ(m->htime, 0x155);
    EXPECT_EQ(m->irq_counters.fired, 0x01020304u);
    EXPECT_EQ(m->irq_counters.vtime_late_line, 77);
    // A field that sits next to the reserved bytes, loaded back in full.
    EXPECT_EQ(m->irq_counters.nmi_taken, 0x0A0B0C0Du);
    EXPECT_EQ(m->mul_result, 0xBEEF);
}

TEST_F(BusTiming, OlderTimingRecordFillsTheBlock)
{
    uint8_t rec[SNES_TIMING_STORED_OLD_SIZE] = {};
    rec[0] = 0x10;            // hpos 16
    rec[2] = 200;             // vpos 200
    rec[16] = 1;              // hirq_enable
    rec[20] = 0x34;           // htime
    rec[21] = 0x01;
    rec[24] = 1;              // nmi_active
    rec[25] = 1;              // irq_flag
    rec[26] = 5;              // in_vblank, a boolean
    rec[27] = 1;              // autojoy_enable
    // Little-endian: $2C is 44, plus 1 x 256, which gives 300.
    rec[28] = 0x2C;           // autojoy_busy 300
    rec[29] = 0x01;
    rec[32] = 0x01;           // mul_result $FE01
    rec[33] = 0xFE;
    rec[34] = 0xFF;           // div_dividend $00FF
    rec[36] = 0x02;           // div_quotient $0102
    rec[37] = 0x01;
    // These fields are not in the older record. They are given non-zero values so that the checks
    // show loading sets them to zero instead of leaving the machine's old ones.
    m->irq_counters.fired = 5;
    m->mul_a = 9;
    m->hdma_deferred = 1;
    StateStream l;
    state_stream_mem_init(&l, rec, sizeof rec, false);
    EXPECT_TRUE(snes_timing_serialize(m, &l, true));
    // The whole record and nothing more must be consumed, or whatever follows it in the stream
    // would be read from the wrong place.
    EXPECT_EQ(l.pos, (uint64_t)SNES_TIMING_STORED_OLD_SIZE);
    EXPECT_EQ(m->hpos, 16);
    EXPECT_EQ(m->vpos, 200);
    EXPECT_EQ(m->hirq_enable, 1);
    EXPECT_EQ(m->htime, 0x134);
    EXPECT_EQ(m->nmi_active, 1);
    EXPECT_EQ(m->irq_flag, 1);
    // The stored 5 comes back as 1: any non-zero byte counts as true and is brought to 0 or 1 on
    // loading.
    EXPECT_EQ(m->in_vblank, 1);
    EXPECT_EQ(m->autojoy_enable, 1);
    EXPECT_EQ(m->autojoy_busy, 300);
    EXPECT_EQ(m->mul_result, 0xFE01);
    EXPECT_EQ(m->div_dividend, 0x00FF);
    EXPECT_EQ(m->div_quotient, 0x0102);
    EXPECT_EQ(m->irq_counters.fired, 0u) << "fields the record lacks start from zero";
    EXPECT_EQ(m->mul_a, 0);
    EXPECT_EQ(m->hdma_deferred, 0);
}

// A refused block must leave the machine as it was, so the values have to be checked before any is
// stored. The position set before each load is therefore expected to be unchanged after it.
TEST_F(BusTiming, DamagedTimingBlockIsRefused)
{
    struct Case {
        const char* name;
        int offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"hpos past the line", 1, 0x06},   // 1,536
        {"vpos past the frame", 3, 0x01},  // 256 + low byte
        {"htime past 9 bits", 21, 0x02},
        {"apu credit -1.0", 15, 0xBF},
    };
    for (const Case& k : cases) {
        uint8_t buf[SNES_TIMING_STORED_SIZE] = {};
        if (k.offset == 3) buf[2] = 10;
        // Together with $BF in the top byte this is the 64-bit pattern $BFF0000000000000, which is
        // -1.0: a well-formed number that is refused for its sign.
        if (k.offset == 15) buf[14] = 0xF0;
        buf[k.offset] = k.value;
        place(5, 6);
        StateStream l;
        state_stream_mem_init(&l, buf, sizeof buf, false);
        EXPECT_FALSE(snes_timing_serialize(m, &l, false)) << k.name;
        EXPECT_TRUE(l.error) << k.name;
        EXPECT_EQ(m->vpos, 5) << k.name;
        EXPECT_EQ(m->hpos, 6) << k.name;
    }
}

TEST_F(BusTiming, PortMirrorsRoundTripAndCheckTheirPositions)
{
    m->port_strobe = 1;
    // 16 is the highest position accepted, one past the last of 16 bits, so the round trip covers
    // the edge that the damaged value 17 crosses further down.
    m->port_bit_index[0] = 16;
    m->port_bit_index[1] = 3;
    m->port_shift[0] = 0x0ABC;
    m->port_shift[1] = 0x0123;
    uint8_t buf[SNES_PORT_MIRROR_SIZE];
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    EXPECT_TRUE(snes_port_mirror_serialize(m, &s));
    EXPECT_EQ(s.pos, (uint64_t)SNES_PORT_MIRROR_SIZE);
    // Wipes the mirrors so that the values checked after loading must have come from the buffer.
    snes_port_mirror_clear(m);
    StateStream l;
    state_stream_mem_init(&l, buf, sizeof buf, false);
    EXPECT_TRUE(snes_port_mirror_serialize(m, &l));
    EXPECT_EQ(m->port_strobe, 1);
    EXPECT_EQ(m->port_bit_index[1], 3);
    EXPECT_EQ(m->port_shift[0], 0x0ABC);
    buf[2] = 17;
    StateStream b;
    state_stream_mem_init(&b, buf, sizeof buf, false);
    EXPECT_FALSE(snes_port_mirror_serialize(m, &b));
    // The refused load leaves the position from the good one in place.
    EXPECT_EQ(m->port_bit_index[1], 3);
}

} // namespace
