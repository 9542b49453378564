// SuperFX test ROMs through the whole machine: the GSU plots into its RAM,
// the S-CPU copies the RAM to VRAM by DMA under HDMA's forced blank, the
// PPU draws it, and every pixel must be the colour the program plotted
// there, in both renderers. The ROMs also leave the figures of the copy in
// work RAM (where it ended, what the channel HDMA serves moved).
#include <cstdio>
#include <string>

#include "ppu_fixture.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/frame_runner.h"
#include "runtime/machine_fixture.h"

namespace {

struct GsuRom : MachineFixture {
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224, 0);
    GameInfo info = {};

    void TearDown() override
    {
        MachineFixture::TearDown();
        interp_reset_pc();
        g_cpu = CpuContext{};
    }

    // The ROM on a SuperFX cartridge with 64 KiB of GSU RAM, run as the
    // setup build runs a program; `config` goes to $7E:0100 before the
    // first instruction.
    bool boot(const char* name, uint8_t config)
    {
        std::vector<uint8_t> image = korvane_read_test_rom(name);
        if (image.empty()) return false;
        g_cpu = CpuContext{};
        if (!make_machine(CART_MAP_GSU, 0x10000, image)) return false;
        info.slug = "gsu-rom-test";
        info.frame_entry = interp_run_frame;
        info.render_pass = snes_render_frame;
        snes_set_game_info(&info);
        interp_reset_pc();
        g_ram[0x0100] = config;
        return true;
    }

    void run(int frames, uint32_t flags)
    {
        ppu_set_output(g_snes->ppu, frame.data(), 256 * 4, flags);
        for (int i = 0; i < frames; i++) {
            snes_run_frame(0);
            snes_render_frame();
        }
    }

    uint16_t word(uint32_t a) const { return (uint16_t)(g_ram[a] | g_ram[a + 1] << 8); }
    uint32_t px(int line, int x) const { return frame[(size_t)(line - 1) * 256 + (size_t)x]; }

    std::string dump(const std::string& name)
    {
        std::string path = ::testing::TempDir() + "/" + name + ".ppm";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return "(not written)";
        std::fprintf(f, "P6\n256 224\n255\n");
        for (uint32_t p : frame) {
            uint8_t rgb[3] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
        return path;
    }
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
            ASSERT_TRUE(boot("gsu_copy_hdma.sfc", k.config));
            run(12, flags);
            ASSERT_EQ(g_ram[0x0120], 0xA5) << "the GSU did not stop";
            const uint16_t copies = word(0x0118);
            run(20, flags);
            EXPECT_GE(word(0x0118) - copies, 19) << "copies made in 20 frames: one a frame";
            EXPECT_EQ(word(0x0114), 0) << "channel 1's count";
            EXPECT_EQ(word(0x0116), 0) << "channel 0's count";
            const uint16_t end_line = k.height == 128 ? 255 : k.height == 160 ? 5 : 18;
            EXPECT_EQ(word(0x0110), end_line) << "the line on which the copy ended";
            if (k.height == 192)
                EXPECT_LT(word(0x011C) * 4u, (unsigned)SNES_HDMA_HPOS) << "the dot read just after the copy";

            const int mask = (1 << k.bpp) - 1;
            int wrong = 0, first_x = -1, first_line = -1;
            for (int line = 1; line <= 224; line++) {
                for (int x = 0; x < 256; x++) {
                    uint32_t want = 0;
                    int row = line - 20;
                    if (line >= 20 && line <= 204) want = ppu_expect_index(row < k.height ? (x + 2 * row) & mask : 0);
                    if (px(line, x) == want) continue;
                    if (wrong++ == 0) {
                        first_x = x;
                        first_line = line;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << renderer << " renderer: first wrong pixel at x " << first_x << ", line "
                                << first_line << "; picture in "
                                << dump(std::string("gsu_copy_") + std::to_string(k.config) + "_" + renderer);
            snes_module_destroy_machine();
        }
    }
}

} // namespace
