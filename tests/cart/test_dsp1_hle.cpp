// DSP-1 command protocol without firmware: command/input/output phases on the
// data register, RQM latency counted in DSP cycles, polling penalty, the
// Raster line sequence, stopping on bad commands, and the maths primitives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cart/dsp1.h"
#include "runtime/state_stream.h"

namespace {

// The helpers play the host side byte by byte, and time passes only through advance(). The cycle
// total has to be set to 0 whenever the chip is reset, because the reset also takes the chip's
// clock reference back to 0.
struct Dsp1HleTest : ::testing::Test {
    Dsp1State* d = nullptr;
    uint64_t cycles = 0;  // DSP cycles since reset
    void SetUp() override
    {
        d = dsp1_create();
        ASSERT_NE(d, nullptr);
        dsp1_set_hle(d, 1);
    }
    void TearDown() override { dsp1_destroy(d); }
    // Moves the DSP-1 on by n DSP cycles through the master clock.
    void advance(uint64_t n)
    {
        cycles += n;
        // This rounds up to the first master clock at which the total is reached: 1 cycle needs
        // clock 3, 2 need 6 and 3 need 9. Working from the total keeps rounding from adding up, so
        // n advances the chip by exactly n cycles.
        uint64_t clock = (cycles * 21477272 + 7600000 - 1) / 7600000;
        dsp1_catch_up(d, clock);
    }
    bool rqm() { return (dsp1_host_read(d, 1) & 0x80) != 0; }
    // Waits for RQM, bounded, and returns the cycles it took.
    uint64_t wait_rqm()
    {
        uint64_t n = 0;
        // Reaching the limit is not a failure here. The test for bad commands relies on that, as
        // RQM stays low there and the wait just runs out.
        while (!rqm() && n < 100000) {
            advance(1);
            n++;
        }
        return n;
    }
    void write_word(uint16_t w)
    {
        dsp1_host_write(d, 0, (uint8_t)w);
        dsp1_host_write(d, 0, (uint8_t)(w >> 8));
        // After the last input this wait also covers the calculation, so a test that measures that
        // latency has to send the final word by hand.
        wait_rqm();
    }
    uint16_t read_word()
    {
        // Two separate statements fix the order of the reads; inside one expression the compiler
        // could fetch the high byte first.
        uint16_t lo = dsp1_host_read(d, 0);
        uint16_t hi = dsp1_host_read(d, 0);
        return (uint16_t)(lo | hi << 8);
    }
    std::vector<uint16_t> run(uint8_t command, const std::vector<uint16_t>& inputs, size_t outputs)
    {
        EXPECT_TRUE(rqm());
        dsp1_host_write(d, 0, command);
        wait_rqm();
        for (uint16_t w : inputs) write_word(w);
        std::vector<uint16_t> out;
        // The wait after the last word takes the chip back to accepting a command, or for Raster
        // on to the next line.
        for (size_t i = 0; i < outputs; i++) {
            out.push_back(read_word());
            wait_rqm();
        }
        return out;
    }
};

TEST_F(Dsp1HleTest, MultiplyLatencyAndResult)
{
    EXPECT_EQ(dsp1_host_read(d, 1), 0x84);  // RQM, 8-bit mode
    dsp1_host_write(d, 0, 0x00);
    EXPECT_FALSE(rqm());
    advance(2);
    EXPECT_TRUE(rqm());
    EXPECT_EQ(dsp1_host_read(d, 1) & 0x04, 0);  // 16-bit mode for the inputs
    dsp1_host_write(d, 0, 0x00);
    EXPECT_EQ(dsp1_host_read(d, 1) & 0x10, 0x10);  // DRS mid-word
    dsp1_host_write(d, 0, 0x40);
    advance(2);
    dsp1_host_write(d, 0, 0x00);
    dsp1_host_write(d, 0, 0x20);
    // The multiply takes four cycles after its last input byte: RQM is still low after three and
    // up after the fourth.
    advance(3);
    EXPECT_FALSE(rqm());
    advance(1);
    EXPECT_TRUE(rqm());
    EXPECT_EQ(dsp1_host_read(d, 0), 0x00);
    EXPECT_EQ(dsp1_host_read(d, 0), 0x10);
    EXPECT_EQ(wait_rqm(), 3u);
    EXPECT_EQ(dsp1_host_read(d, 1), 0x84);  // back to waiting for a command
    EXPECT_EQ(d->command_counts[0x00], 1u);
}

TEST_F(Dsp1HleTest, CommandResults)
{
    // Radius gives twice the sum of squares, low word first: 2 * (1 + 4 + 9) = 28. Range halves
    // nothing but shifts by 15: 0x100² - 0x80² is 49152, which gives 1. Rotating by zero still
    // loses one unit, because the cosine of 0 is 0x7FFF and not a full 1.
    struct Case {
        const char* name;
        uint8_t command;
        std::vector<uint16_t> in, out;
    } cases[] = {
        {"multiply", 0x00, {0x4000, 0x2000}, {0x1000}},
        {"multiply variant", 0x20, {0x4000, 0x2000}, {0x1001}},
        {"multiply negative", 0x00, {0xC000, 0x4000}, {0xE000}},
        {"triangle", 0x04, {0x4000, 0x4000}, {0x3FFF, 0x0000}},
        {"inverse of one half", 0x10, {0x4000, 0x0000}, {0x7FFF, 0x0001}},
        {"inverse of zero", 0x10, {0x0000, 0x0000}, {0x7FFF, 47}},
        {"radius", 0x08, {1, 2, 3}, {28, 0}},
        {"radius high word", 0x08, {0x4000, 0, 0}, {0x0000, 0x2000}},
        {"range", 0x18, {0x100, 0, 0, 0x80}, {1}},
        {"rotate by zero", 0x0C, {0, 0x1000, 0x2000}, {0x0FFF, 0x1FFF}},
        {"distance of zero", 0x28, {0, 0, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp1_reset(d);
        cycles = 0;
        EXPECT_EQ(run(c.command, c.in, c.out.size()), c.out);
        EXPECT_EQ(d->hle_state.state, DSP1_HLE_WAIT);
    }
}

TEST_F(Dsp1HleTest, NoOperationNeedsNoInputs)
{
    dsp1_host_write(d, 0, 0x80);
    EXPECT_FALSE(rqm());
    // The two cycles are those of taking in a command; the chip then waits for the next one
    // straight away.
    advance(2);
    EXPECT_EQ(dsp1_host_read(d, 1), 0x84);
    EXPECT_EQ(d->hle_state.state, DSP1_HLE_WAIT);
}

TEST_F(Dsp1HleTest, StopsOnBadCommands)
{
    // The unknown command stops at once, the others only after their last input. Raster and
    // Project need an earlier Parameter, which the reset before each case removes. The distance
    // would be about 46,340, more than a signed word holds.
    struct Case {
        const char* name;
        uint8_t command;
        std::vector<uint16_t> in;
    } cases[] = {
        {"unknown command", 0x01, {}},
        {"raster before parameter", 0x0A, {0x0000}},
        {"project before parameter", 0x06, {1, 2, 3}},
        {"parameter with Azs out of range", 0x02, {0, 0, 0, 0x100, 0x100, 0, 0x3900}},
        {"distance overflow", 0x28, {0x7FFF, 0x7FFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp1_reset(d);
        cycles = 0;
        // The capture has to span the input words as well, since most cases report only when their
        // inputs are complete.
        testing::internal::CaptureStderr();
        dsp1_host_write(d, 0, c.command);
        wait_rqm();
        for (uint16_t w : c.in) write_word(w);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command"), std::string::npos);
        EXPECT_NE(err.find("[dsp1-host] master="), std::string::npos);
        EXPECT_EQ(d->hle_state.state, DSP1_HLE_STOPPED);
        EXPECT_EQ(d->hle_state.stop_command, c.command);
        // RQM never rises again; further writes are ignored.
        advance(1000);
        EXPECT_EQ(dsp1_host_read(d, 1), 0x04);
        dsp1_host_write(d, 0, 0x00);
        advance(1000);
        EXPECT_EQ(dsp1_host_read(d, 1), 0x04);
        EXPECT_EQ(dsp1_host_read(d, 0), 0x00);
    }
    // Reset brings the protocol back.
    dsp1_reset(d);
    EXPECT_EQ(dsp1_host_read(d, 1), 0x84);
}

TEST_F(Dsp1HleTest, PollingAtOneClockCountsAsTime)
{
    advance(5);
    d->hle_state.latency = 10;
    d->status[DSP1_RQM] = 0;
    dsp1_host_read(d, 0);
    dsp1_host_read(d, 0);
    // The first two reads at this clock together take 6 off the latency. The third uses up the
    // remaining 4, stopping at 0, and RQM rises although the master clock has not moved.
    EXPECT_EQ(d->hle_state.latency, 4u);
    dsp1_host_read(d, 0);
    EXPECT_EQ(d->hle_state.latency, 0u);
    EXPECT_TRUE(rqm());
}

std::vector<uint16_t> parameter_inputs() { return {0x0000, 0x0000, 0x0100, 0x0200, 0x0100, 0x0000, 0x1000}; }

TEST_F(Dsp1HleTest, RasterContinuesLineByLine)
{
    // Raster works from what Parameter computed, so this has to come first; without it the command
    // stops the chip.
    std::vector<uint16_t> p = run(0x02, parameter_inputs(), 4);
    ASSERT_EQ(p.size(), 4u);
    ASSERT_EQ(d->hle_state.valid, 1);
    EXPECT_EQ(p[0], 0);  // Vof

    // The command is sent by hand because run() would swallow the waits: 130 cycles for the first
    // line, 2 between its words and 121 for the next line.
    dsp1_host_write(d, 0, 0x0A);
    wait_rqm();
    dsp1_host_write(d, 0, 0x40);
    dsp1_host_write(d, 0, 0x00);
    EXPECT_EQ(wait_rqm(), 130u);
    std::vector<uint16_t> first;
    for (int i = 0; i < 4; i++) {
        first.push_back(read_word());
        if (i < 3) {
            EXPECT_EQ(wait_rqm(), 2u);
        }
    }
    // The next line's outputs follow without another command.
    EXPECT_EQ(wait_rqm(), 121u);
    EXPECT_EQ(d->hle_state.state, DSP1_HLE_OUTPUT);
    // The chip has moved the line number on by itself, from 0x40 to 0x41.
    EXPECT_EQ(d->hle_state.input[0], 0x41);
    std::vector<uint16_t> second;
    for (int i = 0; i < 4; i++) {
        second.push_back(read_word());
        wait_rqm();
    }

    // A write during the output phase counts as an output access and ends the
    // sequence when that output completes.
    for (int i = 0; i < 3; i++) {
        read_word();
        wait_rqm();
    }
    dsp1_host_read(d, 0);
    dsp1_host_write(d, 0, 0x00);
    EXPECT_EQ(wait_rqm(), 3u);
    EXPECT_EQ(d->hle_state.state, DSP1_HLE_WAIT);
    EXPECT_EQ(dsp1_host_read(d, 1), 0x84);

    // The continued line equals a fresh Raster of that line.
    EXPECT_EQ(run(0x0A, {0x41}, 4), second);
}

TEST_F(Dsp1HleTest, ProjectAfterParameter)
{
    run(0x02, parameter_inputs(), 4);
    dsp1_host_write(d, 0, 0x06);
    wait_rqm();
    write_word(0x0010);
    write_word(0x0020);
    // The last input goes out as two bytes so that write_word() does not wait through the latency
    // measured next.
    dsp1_host_write(d, 0, 0x30);
    dsp1_host_write(d, 0, 0x00);
    EXPECT_EQ(wait_rqm(), 338u);  // latency for a Parameter w0 of 0
    for (int i = 0; i < 3; i++) {
        read_word();
        wait_rqm();
    }
    EXPECT_EQ(d->hle_state.state, DSP1_HLE_WAIT);
}

TEST_F(Dsp1HleTest, CommandResumesAfterStateLoad)
{
    // Save in the middle of a Multiply's inputs; a fresh chip that loads the
    // chunk finishes the command with the same result.
    dsp1_host_write(d, 0, 0x00);
    wait_rqm();
    write_word(0x4000);
    dsp1_host_write(d, 0, 0x00);
    // The size matches the 716-byte chunk. At this point the chip holds one whole input and the
    // low byte of the second.
    std::vector<uint8_t> buf(716);
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    dsp1_serialize(d, &s);
    ASSERT_FALSE(s.error);

    Dsp1State* other = dsp1_create();
    ASSERT_NE(other, nullptr);
    dsp1_set_hle(other, 1);
    state_stream_mem_init(&s, buf.data(), buf.size(), false);
    dsp1_serialize(other, &s);
    ASSERT_FALSE(s.error);
    // The helpers act on d, so the restored chip has to take its place. Its clock reference is not
    // in the chunk and starts fresh, hence the cycle total of 0.
    std::swap(d, other);
    cycles = 0;
    // Only the high byte is sent. It completes 0x2000 if the half-received word came through the
    // load, and the usual four cycles follow.
    dsp1_host_write(d, 0, 0x20);
    EXPECT_EQ(wait_rqm(), 4u);
    EXPECT_EQ(read_word(), 0x1000);
    // Swapping back leaves the original chip for TearDown and the restored one to be destroyed
    // here.
    std::swap(d, other);
    dsp1_destroy(other);
}

TEST(Dsp1HleMaths, SineCosineAndInverse)
{
    // A full turn is 65536, so 0x4000 is a quarter and 0x2000 an eighth: 0.7071 * 32768 is 23170.
    // The limits are uneven: the sine stops at -0x7FFF, while the cosine of a half turn is
    // -0x8000.
    struct Trig {
        int16_t a, sin, cos;
    } trig[] = {
        {0x0000, 0, 0x7FFF}, {0x4000, 0x7FFF, 0}, {(int16_t)0xC000, -0x7FFF, 0}, {(int16_t)0x8000, 0, (int16_t)0x8000},
        {0x2000, 23170, 23170},
    };
    for (const Trig& t : trig) {
        SCOPED_TRACE(t.a);
        EXPECT_EQ(dsp1_hle_sin(t.a), t.sin);
        EXPECT_EQ(dsp1_hle_cos(t.a), t.cos);
    }
    // Values are c / 32768 * 2^e. 0x2000 is 0.25, so its reciprocal 4 is nearly 1 * 2^2. With
    // exponent 3, 0x4000 stands for 4 and gives exponent -2. Zero has no reciprocal and yields the
    // largest coefficient with exponent 47.
    struct Inv {
        int16_t c, e, c_out, e_out;
    } inv[] = {
        {0x4000, 0, 0x7FFF, 1},
        {0x0000, 0, 0x7FFF, 47},
        {0x2000, 0, 0x7FFF, 2},
        {(int16_t)0xC000, 0, (int16_t)0xC000, 2},
        {0x4000, 3, 0x7FFF, -2},
    };
    for (const Inv& i : inv) {
        SCOPED_TRACE(i.c);
        int16_t c, e;
        dsp1_hle_inverse(i.c, i.e, &c, &e);
        EXPECT_EQ(c, i.c_out);
        EXPECT_EQ(e, i.e_out);
    }
    // Between the exact cases the reciprocal stays within a few units and
    // keeps its sign: 1 / 0.75 = 0.6667 * 2.
    const int16_t ms[] = {0x4080, 0x6000, 0x7FFF, (int16_t)0xA000, (int16_t)0x8000};
    for (int16_t m : ms) {
        SCOPED_TRACE(m);
        int16_t c, e;
        dsp1_hle_inverse(m, 0, &c, &e);
        // The most negative input is handled as -0x7FFF, so the expected value is worked out from
        // that.
        double x = (m == (int16_t)0x8000 ? -0x7FFF : m) / 32768.0;
        // The shift needs an exponent of at least 0. That holds because these reciprocals are
        // larger than 1 in magnitude and the coefficient alone cannot exceed 1.
        double got = c / 32768.0 * (double)(1 << e);
        EXPECT_NEAR(got, 1.0 / x, 0.002);
    }
}

}  // namespace
