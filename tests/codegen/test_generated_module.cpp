// End to end: the build generated a game module for the codegen_e2e test ROM
// with korvane_cli.py and linked it into this program. Each case boots the
// ROM through the module's SnesInit, runs frames headless through the frame
// runner and the module's render pass, and checks the picture (CRC-32 of the
// whole frame against a frame worked out here from the ROM's description)
// and the results the ROM leaves in work RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/hash.h"
#include "runtime/interp_bridge.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/savestate.h"

extern GameInfo g_module_game_info;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

std::vector<uint8_t> read_file(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

uint16_t wram16(uint32_t addr) { return (uint16_t)(g_ram[addr] | (g_ram[addr + 1] << 8)); }

// Full brightness: each 5-bit channel c becomes (c << 3) | (c >> 2); the
// pixel's bytes are B, G, R, 0.
uint32_t pixel_of(uint16_t bgr555)
{
    auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
    uint32_t r = expand(bgr555 & 31), g = expand((bgr555 >> 5) & 31), b = expand((bgr555 >> 10) & 31);
    return b | (g << 8) | (r << 16);
}

// What codegen_e2e.s draws: a checkerboard of 4x4 cells over rows 0-111
// (red on even cells, green on odd), the blue backdrop below.
std::vector<uint32_t> expected_frame()
{
    std::vector<uint32_t> f((size_t)kWidth * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint16_t c = 0x7C00;
            if (y < 112) c = (((x >> 2) + (y >> 2)) & 1) ? 0x03E0 : 0x001F;
            f[(size_t)y * kWidth + x] = pixel_of(c);
        }
    return f;
}

struct GeneratedModule : ::testing::Test {
    std::vector<uint8_t> rom;
    std::vector<uint32_t> frame = std::vector<uint32_t>((size_t)kWidth * kHeight, 0xDEADBEEFu);

    void SetUp() override
    {
        rom = read_file(KORVANE_E2E_ROM);
        ASSERT_FALSE(rom.empty()) << "missing " << KORVANE_E2E_ROM;
        snes_set_game_info(&g_module_game_info);
        ASSERT_NE(SnesInit(rom.data(), (uint32_t)rom.size()), nullptr);
        ppu_set_output(g_ppu, frame.data(), kWidth * 4, 0);
    }
    void TearDown() override
    {
        snes_module_destroy_machine();
        snes_set_game_info(nullptr);
        // The interpreter-driven frame keeps where the program stopped and
        // the CPU block its clock; the next case's machine must start from
        // its reset vector at clock 0, as in a fresh process.
        interp_reset_pc();
        interp_bridge_reset();
        g_cpu = CpuContext{};
        g_guest_frame_counter = 0;
        std::snprintf(g_save_dir, sizeof g_save_dir, "%s", "saves");  // the module names its own
    }
    void run_frames(int n)
    {
        for (int i = 0; i < n; i++) {
            snes_run_frame(0);
            g_game_info->render_pass();
        }
    }
    // Where the picture first differs, for a readable failure.
    std::string first_difference(const std::vector<uint32_t>& want) const
    {
        for (size_t i = 0; i < want.size(); i++)
            if (frame[i] != want[i]) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "first difference at x=%zu y=%zu: got %06X, want %06X", i % kWidth,
                              i / kWidth, frame[i], want[i]);
                return buf;
            }
        return "none";
    }
};

TEST_F(GeneratedModule, ModuleDescribesTheTestRom)
{
    EXPECT_STREQ(g_module_game_info.slug, "korvane-e2e");
    EXPECT_EQ(g_module_game_info.frame_entry, &interp_run_frame);
    EXPECT_EQ(g_module_game_info.render_pass, &snes_render_frame);
    ASSERT_NE(g_snes->cart, nullptr);
    EXPECT_EQ(g_snes->cart->map_type, CART_MAP_LOROM);
    EXPECT_EQ(g_snes->cart->sram_size, 0u);
    EXPECT_EQ(g_snes->cart->rom_size, (uint32_t)rom.size());
}

TEST_F(GeneratedModule, RunsHeadlessToTheExpectedFrameAndWorkRam)
{
    const int frames = 30;
    run_frames(frames);

    EXPECT_EQ(g_ram[0], 'E');
    EXPECT_EQ(g_ram[1], '2');
    EXPECT_EQ(wram16(0x0002), 5050);  // loop
    EXPECT_EQ(wram16(0x0004), 5535);  // multiplier
    EXPECT_EQ(wram16(0x0006), 790);   // divider quotient
    EXPECT_EQ(wram16(0x0008), 5);     // and remainder
    EXPECT_EQ(g_ram[0x000A], 1) << "the sound CPU's boot ROM never answered";
    // The first frame starts at the reset vector and takes no NMI; every
    // later frame begins with one.
    EXPECT_EQ(wram16(0x0010), frames - 1);

    std::vector<uint32_t> want = expected_frame();
    EXPECT_EQ(crc32_compute(frame.data(), frame.size() * 4), crc32_compute(want.data(), want.size() * 4))
        << first_difference(want);
}

TEST_F(GeneratedModule, ConsoleResetStartsTheProgramAgain)
{
    run_frames(10);
    ASSERT_EQ(g_ram[0], 'E');
    snes_console_reset(1);
    EXPECT_EQ(g_ram[0], 0) << "console reset clears work RAM";
    run_frames(5);
    // The program starts again from its reset vector: the set-up runs again
    // and the NMI count starts over.
    EXPECT_EQ(g_ram[0], 'E');
    EXPECT_EQ(wram16(0x0002), 5050);
    EXPECT_EQ(wram16(0x0010), 4);
}

}  // namespace
