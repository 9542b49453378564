// The boot handshake driven by a 65816 test ROM through the frame runner,
// the interpreter floor and the CPU-side port paths, and its time against
// the console's.
#include <gtest/gtest.h>

#include "runtime/apu/apu.h"
#include "runtime/test_frame_runner_fixture.h"

namespace {

struct ApuRom : InterpFrameFixture {
    void TearDown() override
    {
        apu_catchup_reset(g_cpu.master_clock);
        g_apu_cpu_clock_mode = false;
        InterpFrameFixture::TearDown();
    }
    // A mark of apu_upload_timing.s (NMI count, latched line and dot) as
    // master clocks since power-on, which is at line 0 of the first frame;
    // an NMI count n says n starts of line 225 have passed.
    static int64_t mark_clock(uint32_t at)
    {
        int64_t nmis = wram16(at), line = wram16(at + 2) & 0x1FF, dot = wram16(at + 4) & 0x1FF;
        int64_t into = line >= 225 ? line - 225 : line + 37; // lines since a start of line 225
        return nmis * 357368 + into * 1364 + dot * 4 - 37 * 1364;
    }
    // Master clocks as SPC700 cycles, on the machine's own time base.
    static double apu_cycles(int64_t clocks) { return (double)clocks * (double)APU_CYCLES_PER_FRAME / (double)APU_MASTER_CLOCKS_PER_FRAME; }
};

TEST_F(ApuRom, IplUploadRunsTheProgramAndReturnsItsResult)
{
    ASSERT_TRUE(boot("apu_ipl.sfc"));
    run_frames(20);
    EXPECT_EQ(g_ram[0x0000], 'A') << "the ROM did not start";
    EXPECT_EQ(g_ram[0x0001], 5) << "handshake stage reached";
    EXPECT_EQ(g_ram[0x0003], 0x5A);
    EXPECT_EQ(g_ram[0x0002], 0x7E);
    EXPECT_GE(g_ram[0x0010], 1) << "the main loop runs after the upload";
    const uint8_t program[] = {0xE8, 0x2A, 0x8D, 0x03, 0xCF, 0xC4, 0xF5, 0x8F, 0x5A, 0xF4, 0x2F, 0xFE};
    for (size_t i = 0; i < sizeof program; i++) EXPECT_EQ(g_snes->apu->ram[0x200 + i], program[i]) << i;
}

// The boot program's own loops, cycle by cycle: the clearing of page 0 and
// the two announcements take 2,404 SPC700 cycles from power-on (MOV X, MOV
// SP, MOV A: 6; 239 rounds of MOV (X),A / DEC X / BNE: 2,388; two MOV
// dp,#imm: 10), and each byte of a block 25 cycles (CMP Y,dp 3, BNE 2, MOV
// A,dp 3, MOV dp,Y 4, MOV (dp)+Y,A 7, INC Y 2, BNE 4), the CPU's loop being
// the quicker side; every 256 bytes INC dp and BPL add 6. With the APU on
// the CPU's clock, as the desktop runs it, the upload takes that time.
TEST_F(ApuRom, IplUploadTakesTheBootProgramsCycles)
{
    ASSERT_TRUE(boot("apu_upload_timing.sfc"));
    snes_enable_audio_clock();
    for (int f = 0; f < 30 && g_ram[0x0000] != 4; f++) run_frames(1);
    ASSERT_EQ(g_ram[0x0000], 4) << "the upload ran to its end";
    // The CPU sees $BBAA a poll and a mark after the boot program wrote it.
    double ready = apu_cycles(mark_clock(0x0106));
    EXPECT_GE(ready, 2404.0) << "the boot program announced itself too early";
    EXPECT_LE(ready, 2404.0 + 30) << "the boot program announced itself late";
    double per_byte = apu_cycles(mark_clock(0x0112) - mark_clock(0x010C)) / 4096.0;
    EXPECT_NEAR(per_byte, 25.0 + 6.0 / 256, 0.05) << "SPC700 cycles per byte of the block";
}

}  // namespace
