// The SDL back end on SDL's software renderer: in a real window (a private
// Xvfb display) the picture is scaled into the aspect rectangle with
// nearest-neighbour rows and black bars around it; on the dummy driver,
// which shows nothing, it is presented at its own size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/sdl_backend.h"
#include "desktop/sdl_compat.h"
#include "desktop/video.h"
#include "runtime/state/osd.h"
#include "tests/support/xvfb.h"

namespace {

// 16 x 14 blocks of 16 x 16 pixels, each its own colour, with a one-pixel
// white frame round the picture so that the edges are checked too.
uint32_t picture_pixel(int x, int y, uint32_t salt)
{
    if (x == 0 || y == 0 || x == 255 || y == 223) return 0x00FFFFFFu;
    uint32_t b = (uint32_t)(y / 16 * 16 + x / 16) + salt;
    return ((b * 2654435761u) >> 8) & 0x00FFFFFFu;
}

struct SdlSoftware : ::testing::Test {
    SDL_Window* window = nullptr;
    void SetUp() override
    {
        std::memset(&g_config, 0, sizeof g_config);
        g_config.output_method = OUTPUT_METHOD_SDL_SOFTWARE;
        g_pic_width = 256;
        g_pic_height = 224;
        video_reset_present_state();
        osd_reset_for_tests();
        g_frame_counter = 1;
    }
    void TearDown() override
    {
        if (g_output.destroy) g_output.destroy();
        g_output = OutputBackend{};
        if (window) SDL_DestroyWindow(window);
        g_window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::memset(&g_config, 0, sizeof g_config);
        video_reset_present_state();
        g_frame_counter = 0;
    }
    bool open(int w, int h)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        window = SDL_CreateWindow("sdl software", 0, 0, w, h, 0);
        if (!window) return false;
        g_window = window;
        g_output = g_sdl_output_backend;
        return g_output.init(window);
    }
    void present(uint32_t salt)
    {
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 256; x++) g_framebuffer[y * 256 + x] = picture_pixel(x, y, salt);
        video_present_frame(1.0);
    }
    // What the renderer holds after the present (the software renderer's
    // window surface keeps it).
    std::vector<uint32_t> read_back(int w, int h)
    {
        std::vector<uint32_t> px((size_t)w * h, 0xDEADBEEFu);
        SDL_Renderer* r = SDL_GetRenderer(window);
        if (!r || SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4) != 0) px.clear();
        for (uint32_t& p : px) p &= 0x00FFFFFFu;
        return px;
    }
};

TEST_F(SdlSoftware, RealWindowShowsThePictureScaledIntoTheAspectRectangle)
{
    XVFB_TEST_NEEDS_DISPLAY();
    const int ow = 800, oh = 480;
    ASSERT_TRUE(open(ow, oh));
    TitleRect r;
    video_aspect_rect(256, 224, ow, oh, g_config.display_aspect, false, &r);
    ASSERT_GT(r.x, 0) << "the default aspect leaves bars at the sides";
    for (uint32_t salt : {0u, 77u}) {
        SCOPED_TRACE(salt);
        present(salt);
        std::vector<uint32_t> got = read_back(ow, oh);
        ASSERT_EQ(got.size(), (size_t)ow * oh);
        int bad = 0;
        for (int y = 0; y < oh && bad < 8; y++) {
            for (int x = 0; x < ow && bad < 8; x++) {
                uint32_t want = 0;
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                    want = picture_pixel((x - r.x) * 256 / r.width, (y - r.y) * 224 / r.height, salt);
                if (got[(size_t)y * ow + x] != want) {
                    bad++;
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got[(size_t)y * ow + x]
                                  << " instead of " << want;
                }
            }
        }
    }
}

TEST_F(SdlSoftware, DummyDriverPresentsThePictureAtItsOwnSize)
{
    ASSERT_TRUE(open(960, 720));
    present(5);
    std::vector<uint32_t> got = read_back(960, 720);
    ASSERT_EQ(got.size(), (size_t)960 * 720);
    for (int y = 0; y < 224; y += 7)
        for (int x = 0; x < 256; x += 5) ASSERT_EQ(got[(size_t)y * 960 + x], picture_pixel(x, y, 5)) << x << "," << y;
}

}  // namespace
