// The boot handshake driven by a 65816 test ROM through the frame runner,
// the interpreter floor and the CPU-side port paths.
#include <gtest/gtest.h>

#include "runtime/apu/apu.h"
#include "runtime/test_frame_runner_fixture.h"

namespace {

struct ApuRom : InterpFrameFixture {
    void TearDown() override
    {
        apu_catchup_reset(g_cpu.master_clock);
        InterpFrameFixture::TearDown();
    }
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

}  // namespace
