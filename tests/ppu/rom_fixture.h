// A whole machine running a test ROM as the setup build runs a program:
// interpreted frames, each followed by the render pass into a 256x224
// picture. Helpers read work RAM and pixels back, compare the picture with
// what a test expects and write it as a PPM file in the test's temporary
// folder when it differs.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "ppu_fixture.h"
#include "runtime/frame_runner.h"
#include "runtime/machine_fixture.h"

// A BGR555 colour as the picture shows it at brightness 0-15.
inline uint32_t rom_rgb(uint16_t bgr, int brightness = 15)
{
    auto level = [brightness](int c) { return (uint32_t)(brightness * ((c << 3) | (c >> 2)) / 15); };
    return level(bgr & 31) << 16 | level((bgr >> 5) & 31) << 8 | level((bgr >> 10) & 31);
}

// Colour k of the HDMA test ROMs' gradient table (tests/roms/gradient.inc).
inline uint16_t rom_gradient_colour(int k)
{
    return (uint16_t)(((k >> 3) & 31) | (((k * 3) & 31) << 5) | (((31 - (k >> 3)) & 31) << 10));
}

struct RomMachine : MachineFixture {
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224, 0);
    GameInfo info = {};

    void TearDown() override
    {
        MachineFixture::TearDown();
        interp_reset_pc();
        g_cpu = CpuContext{};
    }

    // The ROM on a cartridge of `map` with `sram` bytes of battery (or
    // coprocessor) RAM; a `config` from 0 goes to $7E:0100 before the
    // first instruction.
    bool boot(const char* name, uint8_t map = CART_MAP_LOROM, uint32_t sram = 0, int config = -1)
    {
        return boot_image(korvane_read_test_rom(name), map, sram, config);
    }
    bool boot_image(std::vector<uint8_t> image, uint8_t map = CART_MAP_LOROM, uint32_t sram = 0, int config = -1)
    {
        if (image.empty()) return false;
        g_cpu = CpuContext{}; // the CPU clock starts with the machine's
        if (!make_machine(map, sram, image)) return false;
        info.slug = "rom-test";
        info.frame_entry = interp_run_frame;
        info.render_pass = snes_render_frame;
        snes_set_game_info(&info);
        interp_reset_pc();
        if (config >= 0) g_ram[0x0100] = (uint8_t)config;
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

    std::string dump(const std::string& name) const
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

    // Pixels of lines 1-224 other than want(line, x), and the first of them.
    struct Diff {
        int wrong = 0, x = -1, line = -1;
    };
    template <class Want>
    Diff diff(Want want) const
    {
        Diff d;
        for (int line = 1; line <= 224; line++)
            for (int x = 0; x < 256; x++) {
                if (px(line, x) == want(line, x)) continue;
                if (d.wrong++ == 0) {
                    d.x = x;
                    d.line = line;
                }
            }
        return d;
    }

    // The failure text of a picture that differs: where, and the picture.
    std::string where(const Diff& d, const std::string& name) const
    {
        return "first wrong pixel at x " + std::to_string(d.x) + ", line " + std::to_string(d.line) + "; picture in " +
               dump(name);
    }
};
