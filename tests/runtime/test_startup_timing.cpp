// The phases of a program's start-up against the console's time, measured
// by the program itself with the beam counters (startup_timing.s): large
// transfers through the WRAM port and to VRAM, CGRAM and OAM cost 8 master
// clocks a byte and the DRAM refresh of every line they run through; a
// counting loop, an MVN and a decompressor's copy loop cost their
// instructions' cycles; a WAI woken by the NMI comes
// round once a frame. And a transfer that holds the CPU across two starts of
// vertical blank (dma_across_vblanks.s) still lets every vertical blank
// close a frame, as the console shows a picture at each.
#include <cmath>
#include <string>

#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/machine.h"
#include "test_frame_runner_fixture.h"

namespace {

constexpr int64_t k_line = 1364;
constexpr int64_t k_frame = 262 * k_line;

struct StartupTiming : InterpFrameFixture {
    void TearDown() override
    {
        apu_catchup_reset(g_cpu.master_clock);
        g_apu_cpu_clock_mode = false;
        InterpFrameFixture::TearDown();
    }
    // Mark n of startup_timing.s as master clocks into its frame.
    static int64_t mark(int n)
    {
        uint32_t at = 0x0100 + 4u * (uint32_t)n;
        return (int64_t)(wram16(at) & 0x1FF) * k_line + (int64_t)(wram16(at + 2) & 0x1FF) * 4;
    }
    // The clocks from mark n - 1 to mark n, taking the whole frames nearest
    // to `about` (the marks give a place in a frame only).
    static int64_t interval(int n, int64_t about)
    {
        int64_t d = ((mark(n) - mark(n - 1)) % k_frame + k_frame) % k_frame;
        int64_t frames = (about - d + k_frame / 2) / k_frame;
        return d + (frames > 0 ? frames : 0) * k_frame;
    }
    // What remains of an interval once the refresh of the lines it ran
    // through (40 clocks a line) is taken out.
    static double without_refresh(int64_t clocks) { return (double)clocks - 40.0 * (double)clocks / (double)k_line; }
};

TEST_F(StartupTiming, TransfersAndLoopsTakeTheConsolesTime)
{
    ASSERT_TRUE(boot("startup_timing.sfc"));
    for (int f = 0; f < 20 && g_ram[0x0000] != 1; f++) run_frames(1);
    ASSERT_EQ(g_ram[0x0000], 1) << "the start-up ran to its end";

    // Mark 1 follows a 1-byte transfer made by the same code as the others:
    // what is left of it beyond its byte is the code's and the transfer's
    // set-up, the same for every phase.
    const double code = without_refresh(interval(1, 600)) - 8;
    EXPECT_GT(code, 100) << "the code between two marks takes time";
    EXPECT_LT(code, 1200);
    struct Phase {
        const char* what;
        int mark;
        int64_t bytes;
    };
    const Phase phases[] = {
        {"57,344 bytes through the WRAM port", 2, 57344},
        {"65,536 bytes through the WRAM port", 3, 65536},
        {"65,536 bytes to VRAM", 4, 65536},
        {"512 bytes to CGRAM", 5, 512},
        {"544 bytes to OAM", 6, 544},
    };
    for (const Phase& p : phases) {
        double expected = 8.0 * (double)p.bytes;
        int64_t about = (int64_t)((expected + code) * k_line / (k_line - 40));
        double got = without_refresh(interval(p.mark, about)) - code;
        // A refresh more or less (40) and the transfer's 8-clock grid.
        EXPECT_NEAR(got, expected, 48.0) << p.what;
    }
    // The CPU's own work, from slow ROM (8 clocks a fetch) on work RAM (8),
    // internal cycles 6; the loops' last BNE falls through (-6).
    struct Loop {
        const char* what;
        int mark;
        double clocks;
    };
    const Loop loops[] = {
        // INX 14, CPX #imm with 16-bit X 24, BNE taken 22.
        {"counting loop", 7, 4096 * 60 - 6},
        // Seven cycles a byte: opcode and both banks fetched again, the
        // read, the write, two internal ones.
        {"MVN", 8, 4096 * 52},
        // LDA [d],Y 48 (no index cycle), STA al,X 40, INY 14, INX 14,
        // CPX #imm 24, BNE 22.
        {"decompressor's copy", 9, 2048 * 162 - 6},
    };
    for (const Loop& l : loops) {
        double got = without_refresh(interval(l.mark, (int64_t)(l.clocks * 1.03)));
        // Beyond the loop: its set-up and the marks' own code, under 600
        // clocks; one clock a round more or less is thousands.
        EXPECT_GT(got, l.clocks) << l.what;
        EXPECT_LT(got, l.clocks + 600) << l.what << " and the code around it";
    }
    // The second WAI wakes one frame after the first, at the same point.
    EXPECT_EQ(((mark(11) - mark(10)) % k_frame + k_frame) % k_frame, 0);
    EXPECT_EQ(wram16(0x0100 + 4 * 10) & 0x1FF, 225) << "the first NMI handler ran at the start of the vertical blank";
}

// dma_across_vblanks.s: a 64 KB transfer from line 200 holds the CPU until
// line 72 of the frame after next. The console shows a frame at each of the
// two vertical blanks it passed; the machine's frames end at the console's
// vertical blanks again from the one after the transfer: frame k ends at
// the k-th start of line 225 since power-on. The APU, on the CPU's clock,
// ran the transfer's time with the frame that made it: the frame after it
// adds nothing.
TEST_F(StartupTiming, ATransferAcrossTwoVerticalBlanksLeavesEveryFrameItsOwn)
{
    ASSERT_TRUE(boot("dma_across_vblanks.sfc"));
    snes_enable_audio_clock();
    const uint64_t power_on = g_snes->master_clock;
    uint64_t apu_target = 0;
    for (int f = 1; f <= 6; f++) {
        run_frames(1);
        if (f == 1) apu_target = g_apu_target;
        if (f == 1) {
            EXPECT_EQ(g_snes->vpos, 72) << "the transfer ran into the frame after next";
            continue;
        }
        uint64_t vblank = power_on + 225 * k_line + (uint64_t)(f - 1) * k_frame;
        if (f == 2) {
            EXPECT_GE(g_snes->master_clock, vblank) << "frame 2's vertical blank passed inside the transfer";
            EXPECT_EQ(g_cpu.master_clock, g_snes->master_clock) << "nothing ran in frame 2";
            EXPECT_EQ(g_apu_target, apu_target) << "the APU's time of frame 2 was run in frame 1";
            EXPECT_EQ(g_apu_advance, 0u);
            continue;
        }
        EXPECT_EQ(g_snes->master_clock, vblank) << "frame " << f << " ends at its own vertical blank";
        EXPECT_EQ(g_snes->vpos, 225);
        EXPECT_EQ(g_snes->hpos, 0);
        // The NMI, switched on after the transfer, from frame 4 on.
        EXPECT_EQ(wram16(0x0010), f - 3) << "NMIs after frame " << f;
    }
    EXPECT_EQ(wram16(0x0100) & 0x1FF, 72) << "the line latched after the transfer";
}

} // namespace
