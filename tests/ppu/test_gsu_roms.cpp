// SuperFX test ROMs through the whole machine: the GSU plots into its RAM,
// the S-CPU copies the RAM to VRAM by DMA, the PPU draws it, and every pixel
// must be the colour the program plotted there, in both renderers.
// gsu_copy_hdma.s copies under HDMA's forced blank and leaves the figures of
// the copy in work RAM (where it ended, what the channel HDMA serves
// moved); gsu_plot_modes.s plots in every depth, height and the OBJ layout,
// and under the colour rules of POR, and reads its pixels back by RPIX.
#include <string>

#include "rom_fixture.h"
#include "runtime/bus.h"

namespace {

// The ROMs on a SuperFX cartridge with 64 KiB of GSU RAM.
struct GsuRom : RomMachine {
    bool boot_gsu(const char* name, uint8_t config) { return boot(name, CART_MAP_GSU, 0x10000, config); }
};

TEST_F(GsuRom, FrameBufferCopiedUnderHdmaBlankShowsWhatWasPlotted)
{
    // Each copy starts early on line 205 and is held on every line by DRAM
    // refresh (40 clocks) and, on the lines HDMA serves, by HDMA (34 clocks:
    // 18, 8 for channel 1, 8 for its byte). A copy of 8 KiB ends in vblank
    // on line 255, one of 10 KiB on line 5 and one of 12 KiB on line 18 of
    // the next frame, before HDMA turns the display on at line 18's HDMA
    // point: every word lands. Channel 1 never moves a byte, so one copy is
    // made every frame (its 65,536 bytes would take a frame and a half).
    struct Case {
        const char* name;
        uint8_t config; // colour mode in bits 0-1, height in bits 2-3
        int bpp;
        int height;
    } cases[] = {
        {"2bpp, 128 lines", 0x00, 2, 128}, {"4bpp, 128 lines", 0x01, 4, 128}, {"8bpp, 128 lines", 0x03, 8, 128},
        {"2bpp, 160 lines", 0x04, 2, 160}, {"4bpp, 160 lines", 0x05, 4, 160}, {"8bpp, 160 lines", 0x07, 8, 160},
        {"2bpp, 192 lines", 0x08, 2, 192}, {"4bpp, 192 lines", 0x09, 4, 192}, {"8bpp, 192 lines", 0x0B, 8, 192},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            const char* renderer = flags ? "fast" : "pixel";
            ASSERT_TRUE(boot_gsu("gsu_copy_hdma.sfc", k.config));
            run(12, flags);
            ASSERT_EQ(g_ram[0x0120], 0xA5) << "the GSU did not stop";
            const uint16_t copies = word(0x0118);
            run(20, flags);
            EXPECT_GE(word(0x0118) - copies, 19) << "copies made in 20 frames: one a frame";
            EXPECT_EQ(word(0x0114), 0) << "channel 1's count";
            EXPECT_EQ(word(0x0116), 0) << "channel 0's count";
            const uint16_t end_line = k.height == 128 ? 255 : k.height == 160 ? 5 : 18;
            EXPECT_EQ(word(0x0110) & 0x1FF, end_line) << "the line on which the copy ended";
            if (k.height == 192) {
                EXPECT_LT((word(0x011C) & 0x1FFu) * 4, (unsigned)SNES_HDMA_HPOS) << "the dot read just after the copy";
            }

            const int mask = (1 << k.bpp) - 1;
            Diff d = diff([&](int line, int x) {
                int row = line - 20;
                if (line < 20 || line > 204) return 0u;
                return ppu_expect_index(row < k.height ? (x + 2 * row) & mask : 0);
            });
            EXPECT_EQ(d.wrong, 0) << renderer << " renderer: "
                                  << where(d, "gsu_copy_" + std::to_string(k.config) + "_" + renderer);
            snes_module_destroy_machine();
        }
    }
}

// The colour PLOT writes at (x, y) of program B's bands when COLOR is given
// x under POR `por` after COLR was set to `colr`, or -1 when it plots
// nothing: COLOR keeps COLR's high nibble and takes x's high nibble with
// POR bit 2, x's low nibble with bit 3 (bit 2 first); PLOT dithers with
// bit 1 (not in 256 colours: the nibble of COLR by the pixel's parity),
// then, unless bit 0 is set, plots nothing for a colour of 0: the low
// nibble counts, the whole byte in 256 colours unless bit 3 is set.
int band_colour(int x, int y, uint8_t colr, uint8_t por, bool eight)
{
    int c = (por & 4) ? (colr & 0xF0) | (x >> 4) : (por & 8) ? (colr & 0xF0) | (x & 15) : x;
    if ((por & 2) && !eight) c = ((x ^ y) & 1) ? c >> 4 : c & 15;
    if (!(por & 1)) {
        int tested = (eight && !(por & 8)) ? c : c & 15;
        if (tested == 0) return -1;
    }
    return c;
}

TEST_F(GsuRom, PlotsInEveryDepthHeightAndLayoutComeBackThroughRpixAndThePpu)
{
    struct Case {
        const char* name;
        uint8_t config; // depth bits 0-1, SCMR height bits 2-3, POR OBJ bit 4, program B bit 5, lines bits 6-7
        int bpp;
        int lines;
    } cases[] = {
        {"2bpp, 128 lines", 0x00, 2, 128},
        {"2bpp, 160 lines", 0x44, 2, 160},
        {"2bpp, 192 lines", 0x88, 2, 192},
        {"2bpp, OBJ layout by POR, 192 lines", 0x90, 2, 192},
        {"2bpp, OBJ layout by POR over the 192-line height, 128 lines", 0x18, 2, 128},
        {"2bpp, OBJ layout by SCMR's height, 192 lines", 0x8C, 2, 192},
        {"4bpp, OBJ layout by SCMR's height, 192 lines", 0x8D, 4, 192},
        {"4bpp, OBJ layout by POR, 160 lines", 0x51, 4, 160},
        {"8bpp, 128 lines", 0x03, 8, 128},
        {"8bpp, 160 lines", 0x47, 8, 160},
        {"8bpp, 192 lines", 0x8B, 8, 192},
        {"8bpp, OBJ layout by POR, 192 lines", 0x93, 8, 192},
        {"8bpp, OBJ layout by SCMR's height, 128 lines", 0x0F, 8, 128},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            const char* renderer = flags ? "fast" : "pixel";
            ASSERT_TRUE(boot_gsu("gsu_plot_modes.sfc", k.config));
            run(40, flags);
            ASSERT_EQ(g_ram[0x0120], 0xA5) << "the GSU did not stop";
            EXPECT_EQ(word(0x0110), 0) << "pixels RPIX found different from what was plotted";
            const int mask = (1 << k.bpp) - 1;
            Diff d = diff([&](int line, int x) {
                int y = line - 1;
                return ppu_expect_index(y < k.lines ? (x + 2 * y) & mask : 0);
            });
            EXPECT_EQ(d.wrong, 0) << renderer << " renderer: "
                                  << where(d, "gsu_plot_" + std::to_string(k.config) + "_" + renderer);
            snes_module_destroy_machine();
        }
    }
}

TEST_F(GsuRom, ColourRulesOfEachDepthComeBackThroughRpixAndThePpu)
{
    struct Band {
        uint8_t colr, por;
    };
    // The ROM's eight bands of 16 lines, by depth.
    const Band four[8] = {{0x21, 0x02}, {0x30, 0x02}, {0x03, 0x02}, {0x30, 0x03},
                          {0x00, 0x00}, {0xA0, 0x08}, {0x00, 0x04}, {0x5A, 0x06}};
    const Band eight[8] = {{0x00, 0x00}, {0x50, 0x08}, {0x30, 0x04}, {0x00, 0x02},
                           {0x70, 0x0A}, {0x00, 0x01}, {0x90, 0x0C}, {0x00, 0x09}};
    struct Case {
        const char* name;
        uint8_t config;
        int bpp;
    } cases[] = {{"2bpp", 0x20, 2}, {"4bpp", 0x21, 4}, {"8bpp", 0x23, 8}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int mask = (1 << k.bpp) - 1;
        const Band* bands = k.bpp == 8 ? eight : four;
        std::vector<int> expect(256 * 128);
        uint16_t sum = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 256; x++) {
                const Band& b = bands[y / 16];
                int c = band_colour(x, y, b.colr, b.por, k.bpp == 8);
                expect[(size_t)y * 256 + (size_t)x] = (c < 0 ? 0xFF : c) & mask;
                sum = (uint16_t)(sum + expect[(size_t)y * 256 + (size_t)x]);
            }
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            const char* renderer = flags ? "fast" : "pixel";
            ASSERT_TRUE(boot_gsu("gsu_plot_modes.sfc", k.config));
            run(40, flags);
            ASSERT_EQ(g_ram[0x0120], 0xA5) << "the GSU did not stop";
            EXPECT_EQ(word(0x0110), sum) << "the colours RPIX read back, summed";
            Diff d = diff([&](int line, int x) {
                int y = line - 1;
                return ppu_expect_index(y < 128 ? expect[(size_t)y * 256 + (size_t)x] : 0);
            });
            EXPECT_EQ(d.wrong, 0) << renderer << " renderer: "
                                  << where(d, "gsu_colour_" + std::to_string(k.config) + "_" + renderer);
            snes_module_destroy_machine();
        }
    }
}

} // namespace
