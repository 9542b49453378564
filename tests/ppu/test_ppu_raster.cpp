// Raster effects on a whole machine: a scroll change made by the guest on
// line 100, through HDMA or through a timed CPU write, moves rows 101 on and
// no row before, in both renderers.
#include "ppu_fixture.h"
#include "runtime/bus.h"
#include "runtime/dma.h"
#include "runtime/frame_runner.h"
#include "runtime/machine_fixture.h"

namespace {

struct RasterTest : MachineFixture {
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224, 0);
    PpuState* ppu = nullptr;

    void SetUp() override
    {
        ASSERT_NE(make_machine(), nullptr);
        ppu = g_snes->ppu;
        ppu_set_output(ppu, frame.data(), 256 * 4, 0);
        // BG1 column x shows CGRAM index 1 + ((x + scroll) & 7).
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)i;
        for (int row = 0; row < 8; row++) {
            // pixel value 1 + i: plane bits of i = 0..7 set column by column
            uint16_t w0 = 0, w1 = 0;
            for (int i = 0; i < 8; i++) {
                int v = 1 + i;
                if (v & 1) w0 |= (uint16_t)(0x80 >> i);
                if (v & 2) w0 |= (uint16_t)(0x8000 >> i);
                if (v & 4) w1 |= (uint16_t)(0x80 >> i);
                if (v & 8) w1 |= (uint16_t)(0x8000 >> i);
            }
            ppu->vram[0x1010 + row] = w0;
            ppu->vram[0x1018 + row] = w1;
        }
        for (int i = 0; i < 2048; i++) ppu->vram[i] = 0x0001;
        bbus(0x00, 0x0F);
        bbus(0x05, 0x01);
        bbus(0x0B, 0x01);
        bbus(0x2C, 0x01);
        snes_set_render(g_snes, false); // HDMA runs in the render pass
    }

    void bbus(uint8_t reg, uint8_t v) { snes_write(g_snes, 0x2100u + reg, v); }
    // HDMA channel 0 from a table at $7E:0100 to B address b, enabled.
    void hdma_channel0(uint8_t control, uint8_t b)
    {
        snes_write(g_snes, 0x4300, control);
        snes_write(g_snes, 0x4301, b);
        snes_write(g_snes, 0x4302, 0x00);
        snes_write(g_snes, 0x4303, 0x01);
        snes_write(g_snes, 0x4304, 0x7E);
        snes_write(g_snes, 0x4307, 0x7E); // the indirect bank, when indirect
        snes_write(g_snes, 0x420C, 0x01);
    }
    int shown_scroll(int line) const
    {
        uint32_t p = frame[(size_t)(line - 1) * 256];
        for (int s = 0; s < 8; s++) {
            int i = 1 + s;
            uint32_t e = (uint32_t)(((i & 31) << 3 | (i & 31) >> 2) << 16);
            if (p == e) return s;
        }
        return -1;
    }

    // The render pass that follows every interpreted frame.
    void render_pass() { snes_render_frame(); }

    void expect_rows(int first_new, int old_scroll, int new_scroll, const char* what)
    {
        for (int line = 1; line <= 224; line++) {
            int expect = line >= first_new ? new_scroll : old_scroll;
            if (shown_scroll(line) != expect) {
                ADD_FAILURE() << what << ": row " << line << " shows scroll " << shown_scroll(line) << ", not "
                              << expect;
                return;
            }
        }
    }
};

TEST_F(RasterTest, TimedWriteOnLine100)
{
    for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
        ppu->render_flags = flags;
        g_snes->vpos = 225;
        ppu_replay_begin_capture(ppu);
        g_snes->vpos = 100;
        g_snes->hpos = 1200; // in the line's hblank: from the next line on
        bbus(0x0D, 0x05);
        bbus(0x0D, 0x00);
        g_snes->vpos = 225;
        ppu_replay_swap_at_vblank();
        render_pass();
        expect_rows(101, 0, 5, flags ? "fast" : "per-pixel");
        ppu_replay_reset();
        bbus(0x0D, 0x00);
        bbus(0x0D, 0x00);
    }
}

// HDMA transfers on line 0 (its first table entry) before row 1 is drawn,
// and line n's transfer is seen from row n + 1 on: an entry of 100 lines
// switches on row 101, as on the console. A render pass that replays line
// 0's writes and then runs a line step after row 1 repeats line 0 and shows
// every HDMA change one row late.
TEST_F(RasterTest, HdmaTableChangeOnLine100)
{
    // HDMA channel 0, mode 2 (two bytes to BG1HOFS): scroll 0 for 100 lines,
    // then scroll 6.
    const uint8_t table[] = {100, 0x00, 0x00, 1, 0x06, 0x00, 0};
    for (size_t i = 0; i < sizeof table; i++) snes_write(g_snes, 0x7E0100u + (uint32_t)i, table[i]);
    for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
        ppu->render_flags = flags;
        g_snes->vpos = 225;
        ppu_replay_begin_capture(ppu);
        g_snes->vpos = 230;
        hdma_channel0(0x02, 0x0D);
        g_snes->vpos = 225;
        ppu_replay_swap_at_vblank();
        render_pass();
        expect_rows(101, 0, 6, flags ? "fast" : "per-pixel");
        ppu_replay_reset();
        snes_write(g_snes, 0x420C, 0x00);
    }
}

// The machine's clock walks HDMA's tables on the same channel records that
// the render pass runs from the frame's start; a frame can end past the
// start of the next (a transfer that runs on), so the pass must hand the
// records back as it found them or the clock goes on from the end of the
// table.
TEST_F(RasterTest, RenderPassHandsTheHdmaChannelsBack)
{
    const uint8_t table[] = {0xFF, 0x00, 0x00, 0, 0}; // 127 lines of scroll 0, then the end
    for (size_t i = 0; i < sizeof table; i++) snes_write(g_snes, 0x7E0100u + (uint32_t)i, table[i]);
    g_snes->vpos = 225;
    ppu_replay_begin_capture(ppu);
    hdma_channel0(0x42, 0x0D); // indirect, two bytes to BG1HOFS
    g_snes->vpos = 261;
    g_snes->hpos = 1300;
    snes_step_scheduler(g_snes, 64 + 1364 * 20); // line 20 of the next frame
    ppu_replay_swap_at_vblank();
    DmaChannel before = g_dma->channel[0];
    uint8_t pending = g_dma->hdma_pending;
    EXPECT_EQ(before.line_counter & 0x7F, 127 - 20) << "the clock walked the table";
    render_pass();
    EXPECT_EQ(std::memcmp(&before, &g_dma->channel[0], sizeof before), 0);
    EXPECT_EQ(g_dma->hdma_pending, pending);
    ppu_replay_reset();
    snes_write(g_snes, 0x420C, 0x00);
}

} // namespace
