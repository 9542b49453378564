// Test ROMs that draw a mode-0 and a mode-1 text screen, a mode-7 plane and
// sprites. Each ROM sets the PPU up under forced blank, turns the display on
// and waits; the machine's bus carries every register and data-port write.
// The frame is rendered by both renderers and its CRC-32 compared with the
// value of the picture as checked by eye. On a mismatch the picture is
// written as a PPM file and its path reported.
#include <cstdio>
#include <set>
#include <string>

#include "rom_fixture.h"
#include "runtime/hash.h"

namespace {

struct RomTest : RomMachine {
    bool boot(const char* name) { return RomMachine::boot(name); }
    void run_frames(int frames, uint32_t flags) { RomMachine::run(frames, flags); }

    // Runs frames until the display is on and the picture has stayed the
    // same for two frames.
    uint32_t run(uint32_t flags)
    {
        ppu_set_output(g_snes->ppu, frame.data(), 256 * 4, flags);
        uint32_t last = 0;
        for (int i = 0; i < 120; i++) {
            snes_run_frame(0);
            snes_render_frame();
            uint32_t crc = crc32_compute(frame.data(), frame.size() * 4);
            bool shown = !(g_snes->ppu->regs.inidisp & 0x80);
            if (shown && crc == last) return crc;
            last = shown ? crc : 0;
        }
        return last;
    }

    std::string dump(const char* name, const char* renderer) const
    {
        return RomMachine::dump(std::string(name) + "_" + renderer);
    }
};

TEST_F(RomTest, RenderedFramesMatchTheirCheckedPictures)
{
    struct Case {
        const char* rom;
        uint32_t crc;
    };
    const Case cases[] = {
        {"ppu_text_mode0", 0x0EB23F10u}, // white text with a dark shadow over orange checks, a green bar
        {"ppu_text_mode1", 0xB314C712u}, // BG3 text over 4 bpp stripes and a yellow box, red tint x 64-191
        {"ppu_mode7", 0x27249675u},      // a checked plane rotated by 30 degrees
        {"ppu_sprites", 0xFCD9D84Bu},    // four flipped arrows, overlapping balls, edge clipping, priority
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(boot((std::string(c.rom) + ".sfc").c_str())) << c.rom;
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            uint32_t crc = run(flags);
            const char* renderer = flags ? "fast" : "pixel";
            EXPECT_EQ(crc, c.crc) << c.rom << " (" << renderer << " renderer): picture in " << dump(c.rom, renderer)
                                  << ", CRC " << std::hex << crc;
        }
        snes_module_destroy_machine();
    }
}

TEST_F(RomTest, HeavyPortTrafficInTheDisplayDrawsTheSamePicture)
{
    // The same characters, CGRAM stream and scroll split, once with the
    // characters written under forced blank and once written an eighth per
    // vblank, each followed by a COLDATA flood of 19,456 logged writes from
    // vblank into the display: no write may be lost from the frame's replay
    // log, so the split at line 190 and every later line come out the same.
    struct Picture {
        std::vector<uint32_t> pixels;
        int refused = 0;
        int late_splits = 0;
    };
    auto draw = [&](const char* rom, uint32_t flags) {
        Picture p;
        EXPECT_TRUE(boot(rom)) << rom;
        ppu_set_output(g_snes->ppu, frame.data(), 256 * 4, flags);
        for (int i = 0; i < 12; i++) {
            snes_run_frame(0);
            for (const PpuReplayLog& log : g_ppu_replay_log) p.refused += log.refused;
            snes_render_frame();
        }
        p.pixels = frame;
        p.late_splits = g_ram[0x12] | g_ram[0x13] << 8;
        EXPECT_EQ(g_ram[0x40], 0xA5) << rom << " did not start";
        snes_module_destroy_machine();
        return p;
    };
    for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
        const char* renderer = flags ? "fast" : "pixel";
        Picture blank = draw("ppu_ports_blank.sfc", flags);
        std::string blank_path = dump("ppu_ports_blank", renderer);
        Picture display = draw("ppu_ports_display.sfc", flags);
        EXPECT_EQ(display.refused, 0) << renderer << ": writes refused by the replay log";
        EXPECT_EQ(blank.late_splits + display.late_splits, 0) << "a scroll split came after the display";
        int wrong = 0, first = -1;
        for (size_t i = 0; i < display.pixels.size(); i++) {
            if (display.pixels[i] == blank.pixels[i]) continue;
            if (wrong++ == 0) first = (int)i;
        }
        EXPECT_EQ(wrong, 0) << renderer << ": first difference at line " << first / 256 + 1 << ", x " << first % 256
                            << "; pictures in " << blank_path << " and " << dump("ppu_ports_display", renderer);
        // The picture is not flat: characters in many colours.
        std::set<uint32_t> colours(blank.pixels.begin(), blank.pixels.end());
        EXPECT_GT(colours.size(), 32u);
    }
}


// An HDMA gradient on the backdrop (hdma_gradient.s): channel 0 gives colour
// 0 a new value and channel 1 a new brightness on every line, after the NMI
// handler's own half brightness and white colour 0. Line L shows table
// entry L - 1: HDMA's line 0 step, which follows the handler on the
// timeline, decides line 1, and each later step the line after it.
TEST_F(RomTest, HdmaGradientGivesEveryLineItsColourAndBrightness)
{
    auto expected = [](int line) { return rom_rgb(rom_gradient_colour(line - 1), 15 - (((line - 1) >> 4) % 16)); };
    ASSERT_TRUE(boot("hdma_gradient.sfc"));
    for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
        const char* renderer = flags ? "fast" : "pixel";
        run_frames(4, flags);
        Diff d = diff([&](int line, int) { return expected(line); });
        EXPECT_EQ(d.wrong, 0) << renderer << ": " << where(d, std::string("hdma_gradient_") + renderer);
    }
}

} // namespace