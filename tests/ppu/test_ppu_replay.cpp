// The register-write replay log: writes logged with their line during the
// guest frame are replayed line by line by the render pass, so raster effects
// land on the right rows, and the live registers end up as the guest left
// them. Also the once-per-frame frame-start step.
#include "ppu_fixture.h"
#include "runtime/machine.h"

namespace {

struct ReplayTest : PpuMachineFixture {
    void SetUp() override
    {
        PpuMachineFixture::SetUp();
        // BG1: column x of every line shows CGRAM index 1 + (x & 7), so a
        // horizontal scroll of s moves the index to 1 + ((x + s) & 7).
        identity_palette();
        uint8_t ramp[8][8];
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) ramp[j][i] = (uint8_t)(1 + i);
        pattern_tile(0x1000, 1, 4, ramp);
        fill_map(0x0000, 0x0001, 2048);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
    }
    void at(uint16_t vpos) { machine.vpos = vpos; }
    void hofs(int v)
    {
        w(0x0D, (uint8_t)v);
        w(0x0D, (uint8_t)(v >> 8));
    }
    int shown_scroll(int line) const
    {
        for (int s = 0; s < 8; s++)
            if (px(line, 0) == ppu_expect_index(1 + (s & 7))) return s;
        return -1;
    }
    // The render pass, as the frame runner runs it (HDMA aside).
    std::vector<int> hdmaen_lines;
    void render_pass(bool fast = true)
    {
        ppu->render_flags = fast ? PPU_RENDER_FAST : 0;
        ppu_replay_begin(ppu);
        for (int line = 1; line <= 224; line++) {
            ppu_replay_to_line(ppu, line - 1);
            uint8_t v;
            if (ppu_replay_take_hdmaen(&v)) hdmaen_lines.push_back(line * 256 + v);
            ppu_render_scanline(ppu, line);
        }
        ppu_replay_end(ppu);
    }
};

TEST_F(ReplayTest, TimedScrollWriteMovesTheRowsAfterItsLine)
{
    struct Case {
        const char* name;
        uint16_t vpos;
        int first_row; // first row showing the new scroll, 225 for none
    };
    const Case cases[] = {
        {"line 100", 100, 101},
        {"line 0", 0, 1},
        {"vertical blank (line 230)", 230, 1},
        {"line 223", 223, 224},
        {"line 224 (after the last row)", 224, 225},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_replay_reset();
            hofs(0);
            at(225);
            ppu_replay_begin_capture(ppu);
            at(c.vpos);
            hofs(3);
            at(225);
            ppu_replay_swap_at_vblank();
            render_pass(fast);
            for (int line = 1; line <= 224; line++) {
                int expect = line >= c.first_row ? 3 : 0;
                if (shown_scroll(line) != expect) {
                    ADD_FAILURE() << c.name << (fast ? " fast" : " per-pixel") << ": row " << line << " shows "
                                  << shown_scroll(line);
                    break;
                }
            }
        }
    }
}

TEST_F(ReplayTest, LiveRegistersAfterThePassIncludeTheLastLinesWrites)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    at(100);
    hofs(2);
    at(224);
    hofs(5); // on the last line: never replayed for a row
    w(0x2C, 0x13);
    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(shown_scroll(224), 2);
    EXPECT_EQ(ppu->regs.hofs[0], 5);
    EXPECT_EQ(ppu->regs.tm, 0x13);

    // The next frame starts from those registers.
    at(10);
    w(0x2C, 0x01);
    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(shown_scroll(1), 5);
    EXPECT_EQ(ppu->regs.hofs[0], 5);
    // A frame without writes still shows what the line-224 write left.
    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(shown_scroll(1), 5);
}

TEST_F(ReplayTest, WritesAfterTheSwapWaitForTheNextFrame)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    at(225);
    ppu_replay_swap_at_vblank();
    at(226);
    hofs(4); // belongs to the frame after
    render_pass();
    EXPECT_EQ(shown_scroll(1), 0);
    EXPECT_EQ(ppu->regs.hofs[0], 4);
}

TEST_F(ReplayTest, BeforeTheFirstSwapTheOpenBufferIsReplayed)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    at(50);
    hofs(1);
    render_pass();
    EXPECT_EQ(shown_scroll(50), 0);
    EXPECT_EQ(shown_scroll(51), 1);
    EXPECT_EQ(ppu->regs.hofs[0], 1);
}

TEST_F(ReplayTest, HdmaEnableIsHandedOutOnceBeforeTheNextRow)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    at(50);
    ppu_replay_log_cpu_write(0x420C, 50, 0x05);
    at(120);
    ppu_replay_log_cpu_write(0x420C, 120, 0x01);
    at(225);
    ppu_replay_swap_at_vblank();
    hdmaen_lines.clear();
    render_pass();
    ASSERT_EQ(hdmaen_lines.size(), 2u);
    EXPECT_EQ(hdmaen_lines[0], 51 * 256 + 0x05);
    EXPECT_EQ(hdmaen_lines[1], 121 * 256 + 0x01);
}

TEST_F(ReplayTest, NothingIsLoggedDuringThePassOrForAnotherPpu)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    PpuState* other = ppu_create();
    ppu_write_register(other, 0x0D, 1);
    EXPECT_EQ(g_ppu_replay_log[g_ppu_replay_state.open_index].count, 0);
    w(0x18, 0); // data ports are never logged
    w(0x22, 0);
    w(0x04, 0);
    EXPECT_EQ(g_ppu_replay_log[g_ppu_replay_state.open_index].count, 0);
    at(225);
    ppu_replay_swap_at_vblank();
    ppu_replay_begin(ppu);
    for (uint8_t source : {PPU_SOURCE_CPU, PPU_SOURCE_DMA, PPU_SOURCE_HDMA}) {
        g_ppu_write_source = source;
        w(0x0F, 1);
    }
    g_ppu_write_source = PPU_SOURCE_CPU;
    ppu_replay_end(ppu);
    EXPECT_EQ(g_ppu_replay_log[g_ppu_replay_state.open_index].count, 0);
    delete other;
}

TEST_F(ReplayTest, OverflowIsReportedOnceAndLosesNoWriteFromTheLiveState)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    ::testing::internal::CaptureStderr();
    at(20);
    for (int i = 0; i < PPU_REPLAY_LOG_CAPACITY; i++) w(0x2C, 0x01);
    at(30);
    w(0x2D, 0x01); // refused
    w(0x2E, 0x01); // refused
    std::string err = ::testing::internal::GetCapturedStderr();
    const PpuReplayLog& log = g_ppu_replay_log[g_ppu_replay_state.open_index];
    EXPECT_EQ(log.count, PPU_REPLAY_LOG_CAPACITY);
    EXPECT_EQ(log.refused, 2);
    size_t first = err.find("replay log full");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("replay log full", first + 1), std::string::npos) << "reported once";
    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(ppu->regs.ts, 0x01);
    EXPECT_EQ(ppu->regs.tmw, 0x01);
}

TEST_F(ReplayTest, ResetStopsCaptureUntilTheNextFrameStart)
{
    at(225);
    ppu_replay_begin_capture(ppu);
    ppu_replay_reset();
    at(50);
    hofs(2);
    EXPECT_EQ(g_ppu_replay_state.capturing, 0);
    ppu_replay_begin(ppu); // nothing to replay
    EXPECT_EQ(g_ppu_replay_state.replaying, 0);
    ppu_replay_begin_capture(ppu);
    EXPECT_EQ(g_ppu_replay_state.capturing, 1);
    EXPECT_EQ(g_ppu_replay_state.open_index, 0);
}

// The frame-start step (interlace field, mosaic start line, OBJ limit flags)
// runs once per frame whether or not the pass hands in line 0.
TEST_F(ReplayTest, FrameStartRunsOncePerFrame)
{
    for (bool with_line_0 : {false, true}) {
        ppu_reset(ppu);
        hide_all_obj();
        int field = r(0x3F) >> 7;
        for (int frame = 0; frame < 3; frame++) {
            w(0x06, 0x00); // a MOSAIC write zeroes the start line
            ppu->range_over = 1;
            if (with_line_0) ppu_render_scanline(ppu, 0);
            for (int line = 1; line <= 224; line++) {
                ppu_render_scanline(ppu, line);
                if (line == 1) {
                    EXPECT_EQ(ppu->mosaic_start_line, 1);
                    EXPECT_EQ(ppu->range_over, 0);
                }
            }
            int now = r(0x3F) >> 7;
            EXPECT_NE(now, field) << "frame " << frame << (with_line_0 ? " with line 0" : "");
            field = now;
        }
    }
}

} // namespace
