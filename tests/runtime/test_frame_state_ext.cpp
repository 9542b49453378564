// An interpreter-driven title keeps its CPU registers and its place in the
// program in its state extension, so a loaded state goes on from where it
// was saved instead of from wherever the program stands now.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/state/savestate.h"
#include "test_frame_runner_fixture.h"

namespace {

GameInfo* ext_game_info()
{
    static GameInfo gi = [] {
        GameInfo g = *interp_test_game_info();
        g.state_ext_write = interp_frame_state_write;
        g.state_ext_read = interp_frame_state_read;
        return g;
    }();
    return &gi;
}

std::vector<uint8_t> save_image()
{
    uint64_t n = savestate_save_mem(nullptr, 0);
    std::vector<uint8_t> image(n);
    EXPECT_EQ(savestate_save_mem(image.data(), image.size()), n);
    return image;
}

struct Registers {
    uint16_t a, x, y, s, d;
    uint8_t db, pb, m, xf, e, c;
    uint32_t resume;
    bool operator==(const Registers&) const = default;
};

Registers registers_now()
{
    return {g_cpu.a,      g_cpu.x,      g_cpu.y,      g_cpu.s,      g_cpu.d,      g_cpu.db, g_cpu.pb,
            g_cpu.flag_m, g_cpu.flag_x, g_cpu.flag_e, g_cpu.flag_c, g_interp_resume_pc};
}

using FrameStateExt = InterpFrameFixture;

TEST_F(FrameStateExt, LoadedStateGoesOnFromWhereItWasSaved)
{
    ASSERT_TRUE(boot("frame_busy.sfc"));
    snes_set_game_info(ext_game_info());
    run_frames(5);
    std::vector<uint8_t> saved = save_image();
    Registers at_save = registers_now();
    ASSERT_NE(at_save.resume, 0u);

    run_frames(7);
    ASSERT_FALSE(registers_now() == at_save) << "the program should have moved on";
    ASSERT_TRUE(savestate_load_mem(saved.data(), saved.size())) << savestate_last_error();
    EXPECT_TRUE(registers_now() == at_save);

    // From the loaded state the program's work repeats. (Whole images and the
    // exact instruction a frame ends on may differ: the clocks and the DRAM
    // refresh phase run on across a load.)
    run_frames(3);
    std::vector<uint8_t> wram_first(g_ram, g_ram + SNES_WRAM_SIZE);
    ASSERT_TRUE(savestate_load_mem(saved.data(), saved.size()));
    run_frames(3);
    EXPECT_TRUE(std::equal(wram_first.begin(), wram_first.end(), g_ram));
}

TEST_F(FrameStateExt, DamagedRecordRefusesTheLoadAndChangesNothing)
{
    ASSERT_TRUE(boot("frame_busy.sfc"));
    snes_set_game_info(ext_game_info());
    run_frames(4);
    std::vector<uint8_t> saved = save_image();
    run_frames(2);
    Registers before = registers_now();
    std::vector<uint8_t> machine_before = save_image();

    struct Case {
        const char* what;
        size_t from_end;   // byte counted from the end of the image
        uint8_t value;
    } cases[] = {
        {"tag", 33, 'Z'},
        {"layout", 29, 9},
        {"flag not 0/1", 15, 2},
        {"WAI/STP byte above 3", 1, 7},
        {"WAI/STP byte with an unknown bit", 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = saved;
        bad[bad.size() - c.from_end] = c.value;
        EXPECT_FALSE(savestate_load_mem(bad.data(), bad.size())) << c.what;
        EXPECT_TRUE(registers_now() == before) << c.what;
        EXPECT_EQ(save_image(), machine_before) << c.what;
    }
}

TEST_F(FrameStateExt, AStoppedProgramStaysStoppedAcrossALoad)
{
    ASSERT_TRUE(boot("cpu_stp_wai.sfc"));
    snes_set_game_info(ext_game_info());
    run_frames(12);
    ASSERT_TRUE(interp_frame_stopped());
    std::vector<uint8_t> saved = save_image();
    snes_console_reset(1);
    run_frames(2);
    ASSERT_FALSE(interp_frame_stopped());
    ASSERT_TRUE(savestate_load_mem(saved.data(), saved.size())) << savestate_last_error();
    EXPECT_TRUE(interp_frame_stopped());
    uint16_t nmis = wram16(0x0010);
    run_frames(5);
    EXPECT_EQ(wram16(0x0010), nmis) << "no NMI after the load";
}

}  // namespace
