// HDMA made by the render pass (the machine's hdma_deferred mode, where the
// clock only walks the tables): the pass starts HDMA with the channels that
// HDMAEN named at the frame's line 0, so a frame that loads a palette and
// then switches HDMA on draws and keeps the palette the guest wrote, as the
// frames whose HDMA runs from the clock do. The demo title, whose palettes
// and backdrop gradient are set up in its start-up, shows its text in its
// palettes' colours in every whole frame, either way. A line's palette and
// brightness writes by HDMA decide the next line together, either way.
#include <cstdio>
#include <string>

#include "rom_fixture.h"
#include "runtime/bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"

namespace {

// The interpreted frame's road with HDMA left to the render pass: the NMI
// at the frame's start, then the main program up to line 225 (or up to its
// WAI). The first frame, power-on included, is the interpreted frame's own;
// the ROMs here switch HDMA on after it.
void deferred_frame()
{
    SnesMachine* m = g_snes;
    if (g_interp_resume_pc == 0) {
        interp_run_frame();
        return;
    }
    uint64_t to_vblank = snes_cycles_to_line(m, 225);
    uint64_t end = m->master_clock + (to_vblank ? to_vblank : 357368);
    snes_set_render(m, false);
    snes_clear_nmi_edge();
    bool waiting = interp_frame_waiting();
    if (m->nmi_enable) {
        m->nmi_active = 1;
        waiting = false;
        uint16_t at = g_cpu.flag_e ? 0xFFFA : 0xFFEA;
        interp_take_interrupt((uint16_t)(snes_read(m, at) | snes_read(m, at + 1u) << 8), end);
        m->nmi_active = 0;
    }
    for (int pass = 0; pass < 256 && !waiting && g_cpu.master_clock < end; pass++) {
        interp_set_deadline(end);
        interp_run_scheduler(&g_cpu, g_interp_resume_pc);
        interp_set_deadline(0);
        if (uint32_t r = interp_get_resume_pc()) g_interp_resume_pc = r;
        if (interp_take_wai_flag()) waiting = true;
        snes_catch_up(m, g_cpu.master_clock);
    }
    interp_set_frame_waiting(waiting);
    if (g_cpu.master_clock < end) g_cpu.master_clock = end;
    snes_catch_up(m, g_cpu.master_clock);
}

struct HdmaRenderPass : RomMachine {
    // Frames as the interpreted frame runs them, HDMA on the clock (false)
    // or in the render pass (true).
    void run_frames(int frames, uint32_t flags, bool deferred)
    {
        info.frame_entry = deferred ? deferred_frame : interp_run_frame;
        RomMachine::run(frames, flags);
        if (deferred && g_guest_frame_counter > 1) {
            EXPECT_EQ(g_snes->hdma_deferred, 1) << "the frames ran with HDMA in the render pass";
        }
    }
};

// hdma_palette_same_frame.s: 256 colours by GP-DMA over three lines' HDMA
// points, then HDMA (colour 0 on every line) switched on, in one frame. A
// render pass that starts HDMA with the frame's last HDMAEN makes HDMA's
// $2121 writes at those points move the palette port under the replayed
// upload: the colours land shifted, and so stay in the live CGRAM.
TEST_F(HdmaRenderPass, PaletteLoadedInTheFrameThatSwitchesHdmaOnStaysWhole)
{
    auto colour = [](int k) { return (uint16_t)((k * 1237 + 7) & 0x7FFF); };
    auto backdrop = [](int line) { return rom_gradient_colour(line - 1); };
    for (bool deferred : {false, true})
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            std::string name = std::string(deferred ? "render-pass" : "clock") + " HDMA, " +
                               (flags ? "fast" : "per-pixel") + " renderer";
            SCOPED_TRACE(name);
            ASSERT_TRUE(boot("hdma_palette_same_frame.sfc"));
            // Frame 1 sets the screen up and waits for the vertical blank;
            // frame 2 loads the palette and switches HDMA and the display on.
            for (int f = 2; f <= 4; f++) {
                run_frames(f == 2 ? 2 : 1, flags, deferred);
                int wrong = 0, first = -1;
                for (int k = 1; k < 256; k++)
                    if (g_snes->ppu->cgram[k] != colour(k) && wrong++ == 0) first = k;
                EXPECT_EQ(wrong, 0) << "after frame " << f << ": CGRAM " << first << " holds $" << std::hex
                                    << g_snes->ppu->cgram[first] << ", not $" << colour(first);
            }
            Diff d = diff([&](int line, int x) {
                int index = 4 * ((x >> 3) & 7) + (x & 3);
                return rom_rgb((x & 3) ? colour(index) : backdrop(line));
            });
            EXPECT_EQ(d.wrong, 0) << where(d, "hdma_palette_same_frame_" + std::to_string(deferred) +
                                                  std::to_string(flags ? 1 : 0));
            snes_module_destroy_machine();
        }
}

// hdma_gradient.s with HDMA in the render pass (the clock's case is a ROM
// test of its own): the NMI handler's colour 0 and brightness in the
// vertical blank come before HDMA's line 0 transfers, which decide row 1.
TEST_F(HdmaRenderPass, VerticalBlankWritesComeBeforeLineZeroTransfers)
{
    auto expected = [](int line) { return rom_rgb(rom_gradient_colour(line - 1), 15 - (((line - 1) >> 4) % 16)); };
    for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
        SCOPED_TRACE(flags ? "fast renderer" : "per-pixel renderer");
        ASSERT_TRUE(boot("hdma_gradient.sfc"));
        run_frames(4, flags, true);
        Diff d = diff([&](int line, int) { return expected(line); });
        EXPECT_EQ(d.wrong, 0) << where(d, std::string("hdma_gradient_render_pass_") + (flags ? "fast" : "pixel"));
        snes_module_destroy_machine();
    }
}

// hdma_red_levels.s: HDMA gives colour 0 a red and the screen a brightness
// on every line, nine bits of red level between them (red = level >> 4,
// brightness = level & 15 or its reverse, level = entry * 511 / 223). Both
// writes of a line's HDMA come in its horizontal blank, after its last
// pixel, and decide the next line together; a line that took one of them a
// line early or late would show a brightness off by a line on most lines,
// and a red off by a line where the red steps up (with the brightness
// falling back there, one shade darker on a few lines only). Whichever
// channel comes first, whether the program waits or keeps the CPU busy,
// with HDMA on the clock or in the render pass, each renderer shows every
// line whole in its own level.
TEST_F(HdmaRenderPass, RedLevelsTakeColourAndBrightnessOfTheSameLine)
{
    struct Case {
        uint8_t config; // bit 0 brightness on channel 0, bit 1 a busy main loop, bit 2 reversed brightness
        const char* name;
    };
    const Case cases[] = {
        {0, "palette first, waiting"},
        {1, "brightness first, waiting"},
        {2, "palette first, busy"},
        {3, "brightness first, busy"},
        {4, "palette first, waiting, reversed brightness"},
        {5, "brightness first, waiting, reversed brightness"},
        {7, "brightness first, busy, reversed brightness"},
    };
    for (const Case& c : cases) {
        auto level = [](int line) { return (line - 1) * 511 / 223; };
        auto expected = [&](int line) {
            int b = level(line) & 15;
            return rom_rgb((uint16_t)(level(line) >> 4), (c.config & 4) ? 15 - b : b);
        };
        for (bool deferred : {false, true})
            for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
                std::string name = std::string(c.name) + ", " + (deferred ? "render-pass" : "clock") + " HDMA, " +
                                   (flags ? "fast" : "per-pixel") + " renderer";
                SCOPED_TRACE(name);
                ASSERT_TRUE(boot("hdma_red_levels.sfc", CART_MAP_LOROM, 0, c.config));
                run_frames(4, flags, deferred);
                EXPECT_GE(word(0x0010), 3) << "NMIs taken";
                if (c.config & 2) {
                    EXPECT_GT(word(0x0012), 0) << "the busy loop ran";
                }
                std::string lines;
                int wrong_lines = 0;
                for (int line = 1; line <= 224; line++) {
                    const uint32_t want = expected(line);
                    int off = -1;
                    for (int x = 0; x < 256 && off < 0; x++)
                        if (px(line, x) != want) off = x;
                    if (off < 0) continue;
                    if (wrong_lines++ < 6)
                        lines += " line " + std::to_string(line) + " (x " + std::to_string(off) + ": red " +
                                 std::to_string((px(line, off) >> 16) & 255) + ", want " +
                                 std::to_string((want >> 16) & 255) + ")";
                }
                Diff d = diff([&](int line, int) { return expected(line); });
                EXPECT_EQ(wrong_lines, 0) << "lines off:" << lines << "; "
                                          << where(d, "hdma_red_levels_" + std::to_string(c.config) +
                                                          (deferred ? "_pass_" : "_clock_") +
                                                          (flags ? "fast" : "pixel"));
                snes_module_destroy_machine();
            }
    }
}

#ifdef KORVANE_DEMO_ROM
std::vector<uint8_t> demo_image()
{
    std::vector<uint8_t> data;
    if (FILE* f = std::fopen(KORVANE_DEMO_ROM, "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// The demo's static text (demo.s): a row of each palette's text colour 1.
// BG1's vertical scroll of -1 puts tile row r on lines 8r + 1 to 8r + 8.
TEST_F(HdmaRenderPass, DemoTitleTextShowsItsPalettesColoursInEveryFrame)
{
    struct Row {
        const char* text;
        int tile_row, first_column, length;
        uint16_t colour; // palette colour 1 of the text's attribute
    };
    const Row rows[] = {
        {"KORVANE DEMO (yellow)", 2, 10, 12, 0x03FF},
        {"A SNES PROGRAM RUN BY THE (white)", 4, 3, 25, 0x7FFF},
        {"D-PAD (cyan)", 9, 3, 5, 0x7FE0},
    };
    std::vector<uint8_t> image = demo_image();
    ASSERT_FALSE(image.empty()) << KORVANE_DEMO_ROM;
    for (bool deferred : {false, true})
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            std::string name = std::string(deferred ? "render-pass" : "clock") + " HDMA, " +
                               (flags ? "fast" : "per-pixel") + " renderer";
            SCOPED_TRACE(name);
            ASSERT_TRUE(boot_image(image, CART_MAP_LOROM, 2048));
            // The frame that switches the display on shows its lower part
            // only; every frame after it shows the whole text.
            int shown = 0;
            bool was_on = false;
            for (int f = 1; f <= 90; f++) {
                run_frames(1, flags, deferred);
                bool on = !(g_snes->ppu->regs.inidisp & 0x80);
                bool whole = was_on && on;
                was_on = on;
                if (!whole) continue;
                shown++;
                for (const Row& r : rows) {
                    int count = 0;
                    for (int line = 8 * r.tile_row + 1; line <= 8 * r.tile_row + 8; line++)
                        for (int x = 8 * r.first_column; x < 8 * (r.first_column + r.length); x++)
                            count += px(line, x) == rom_rgb(r.colour);
                    // Every character has a few pixels of colour 1.
                    if (count < 4 * r.length) {
                        ADD_FAILURE() << "frame " << f << ": " << r.text << " has " << count
                                      << " pixels of its colour; picture in "
                                      << dump("demo_text_" + std::to_string(deferred) + std::to_string(flags ? 1 : 0));
                        f = 1000;
                        break;
                    }
                }
            }
            EXPECT_GT(shown, 60) << "the display came on";
            snes_module_destroy_machine();
        }
}
#endif

} // namespace
