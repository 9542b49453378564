// Damaged save states, swept: for every map type, images with a few bytes
// changed or cut short are either refused with the machine left exactly as
// it was, or accepted and then run and drawn without reaching outside any
// array (the sanitizer pass of the test script watches that part).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/frame_runner.h"
#include "runtime/machine_fixture.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/savestate.h"

namespace {

typedef std::vector<uint8_t> Image;

Image save_image()
{
    uint64_t n = savestate_save_mem(nullptr, 0);
    Image image(n);
    EXPECT_EQ(savestate_save_mem(image.data(), image.size()), n);
    return image;
}

// A small fixed-seed generator: the same damage on every run.
struct Lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

struct SaveStateCorruption : MachineFixture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 240);
    GameInfo info = {};

    void TearDown() override
    {
        interp_reset_pc();
        MachineFixture::TearDown();
        g_cpu = CpuContext{};
    }
};

TEST_F(SaveStateCorruption, DamagedImagesAreRefusedWholeOrRunSafely)
{
    info.slug = "corruption";
    info.frame_entry = interp_run_frame;
    info.state_ext_write = interp_frame_state_write;
    info.state_ext_read = interp_frame_state_read;
    const uint8_t maps[] = {CART_MAP_LOROM,      CART_MAP_HIROM,      CART_MAP_GSU, CART_MAP_CX4,
                            CART_MAP_DSP1_LOROM, CART_MAP_DSP1_HIROM, CART_MAP_SA1, CART_MAP_SDD1};
    int refused = 0, accepted = 0;
    for (uint8_t map : maps) {
        ASSERT_NE(make_machine(map, 8192), nullptr) << "map " << (int)map;
        snes_set_game_info(&info);
        ppu_set_output(g_ppu, pixels.data(), 256 * 4, 0);
        for (int i = 0; i < 3; i++) snes_run_frame(0);
        const Image good = save_image();
        ASSERT_FALSE(good.empty());

        Lcg rng = {0x5EED0000ull + map};
        for (int round = 0; round < 40; round++) {
            Image bad = good;
            if (rng.below(4) == 0) {
                bad.resize(rng.below((uint32_t)bad.size()));
            } else {
                int n = 1 + (int)rng.below(4);
                for (int k = 0; k < n; k++) bad[rng.below((uint32_t)bad.size())] ^= (uint8_t)(1 + rng.below(255));
            }
            const Image before = save_image();
            if (!savestate_load_mem(bad.data(), bad.size())) {
                refused++;
                ASSERT_EQ(save_image(), before) << "map " << (int)map << " round " << round
                                                << ": a refused load changed the machine";
                continue;
            }
            accepted++;
            snes_run_frame(0);
            snes_render_frame();
            ASSERT_TRUE(savestate_load_mem(good.data(), good.size())) << savestate_last_error();
        }
        snes_module_destroy_machine();
        interp_reset_pc();
        g_cpu = CpuContext{};
    }
    // Both outcomes must have been seen, or the sweep tests nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

}  // namespace
