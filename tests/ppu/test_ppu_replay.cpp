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
    // Writes at a line's hblank count from the next line; at() puts them
    // there unless a point of the line is given.
    void at(uint16_t vpos, uint16_t hpos = 1200)
    {
        machine.vpos = vpos;
        machine.hpos = hpos;
    }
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

// A write made while a line is drawn shows from the first pixel drawn after
// it: pixel x is drawn at hpos 88 + 4x. Up to pixel 0's moment it counts for
// the whole line, after pixel 255's from the next line. The backdrop (CGRAM
// 0, no layer on) shows the palette write.
TEST_F(ReplayTest, WriteInsideALineSplitsItAtTheFirstPixelDrawnAfterIt)
{
    struct Case {
        uint16_t hpos;
        int first_x; // first pixel of line 100 with the new colour; 256 for none
    };
    const Case cases[] = {
        {0, 0}, {88, 0}, {89, 1}, {91, 1}, {92, 1}, {93, 2}, {488, 100}, {1108, 255}, {1109, 256}, {1363, 256},
    };
    const uint32_t old_color = ppu_expect_rgb(31, 0, 0), new_color = ppu_expect_rgb(0, 0, 31);
    w(0x2C, 0x00);
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_replay_reset();
            ppu->cgram[0] = 0x001F;
            at(225);
            ppu_replay_begin_capture(ppu);
            at(100, c.hpos);
            w(0x21, 0x00);
            w(0x22, 0x00);
            w(0x22, 0x7C);
            at(225);
            ppu_replay_swap_at_vblank();
            render_pass(fast);
            const char* name = fast ? " fast" : " per-pixel";
            EXPECT_EQ(px(99, 255), old_color) << "hpos " << c.hpos << name;
            EXPECT_EQ(px(101, 0), new_color) << "hpos " << c.hpos << name;
            for (int x = 0; x < 256; x++) {
                uint32_t expect = x >= c.first_x ? new_color : old_color;
                if (px(100, x) != expect) {
                    ADD_FAILURE() << "hpos " << c.hpos << name << ": line 100 x " << x << " is " << std::hex
                                  << px(100, x);
                    break;
                }
            }
            EXPECT_EQ(ppu->cgram[0], 0x7C00) << "the live palette after the pass";
        }
    }
}

// The palette of each row is the one the guest had written when the row was
// drawn; the live palette after the pass is the guest's, and the next frame
// starts from it. A CGRAM read ($213B) moves the port for the writes after
// it, in the replay as in the frame.
TEST_F(ReplayTest, PaletteWritesReachTheRowsAfterThemAndTheLivePaletteStays)
{
    const uint32_t red = ppu_expect_rgb(31, 0, 0), green = ppu_expect_rgb(0, 31, 0), blue = ppu_expect_rgb(0, 0, 31);
    w(0x2C, 0x00);
    ppu->cgram[0] = 0x001F;
    at(225);
    ppu_replay_begin_capture(ppu);
    at(50);
    w(0x21, 0x00);
    w(0x22, 0xE0);
    w(0x22, 0x03); // green from row 51
    at(100);
    w(0x21, 0xFF);
    r(0x3B);
    r(0x3B);       // the port moves on to index 0 (wrapping)
    w(0x22, 0x00);
    w(0x22, 0x7C); // blue from row 101
    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(px(50, 0), red);
    EXPECT_EQ(px(51, 0), green);
    EXPECT_EQ(px(100, 0), green);
    EXPECT_EQ(px(101, 0), blue);
    EXPECT_EQ(ppu->cgram[0], 0x7C00);
    EXPECT_EQ(ppu->cgram_addr, 1);

    at(225);
    ppu_replay_swap_at_vblank();
    render_pass();
    EXPECT_EQ(px(1, 0), blue) << "a frame without writes keeps the last palette";
    EXPECT_EQ(px(224, 0), blue);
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
    w(0x18, 0); // the VRAM and OAM ports are never logged
    w(0x04, 0);
    EXPECT_EQ(g_ppu_replay_log[g_ppu_replay_state.open_index].count, 0);
    w(0x22, 0); // the CGRAM port is
    EXPECT_EQ(g_ppu_replay_log[g_ppu_replay_state.open_index].count, 1);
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
