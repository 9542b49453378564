// Test ROMs that draw a mode-0 and a mode-1 text screen, a mode-7 plane and
// sprites. Each ROM sets the PPU up under forced blank, turns the display on
// and waits; the machine's bus carries every register and data-port write.
// The frame is rendered by both renderers and its CRC-32 compared with the
// value of the picture as checked by eye. On a mismatch the picture is
// written as a PPM file and its path reported.
#include <cstdio>
#include <string>

#include "ppu_fixture.h"
#include "runtime/frame_runner.h"
#include "runtime/hash.h"
#include "runtime/machine_fixture.h"

namespace {

struct RomTest : MachineFixture {
    void TearDown() override
    {
        MachineFixture::TearDown();
        interp_reset_pc();
        g_cpu = CpuContext{};
    }
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224, 0);
    GameInfo info = {};

    // The ROM runs as the setup build runs a program: interpreted frames,
    // each followed by the render pass.
    bool boot(const char* name)
    {
        std::vector<uint8_t> image = korvane_read_test_rom(name);
        if (image.empty()) return false;
        g_cpu = CpuContext{}; // the CPU clock starts with the machine's
        if (!make_machine(CART_MAP_LOROM, 0, image)) return false;
        info.slug = "ppu-rom-test";
        info.frame_entry = interp_run_frame;
        info.render_pass = snes_render_frame;
        snes_set_game_info(&info);
        interp_reset_pc();
        return true;
    }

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

    std::string dump(const char* name, const char* renderer)
    {
        std::string path = ::testing::TempDir() + "/" + name + "_" + renderer + ".ppm";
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

} // namespace
