// Presentation: picture size, aspect rectangle, hit test, window scale,
// frame blending, the present path through a fake back end, PPM and
// screenshot files.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/screenshot.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "runtime/state/osd.h"
#include "tests/support/child_process.h"

namespace {

// The directory is named after the running test, so this works only inside a test body or a
// fixture's SetUp; elsewhere gtest has no current test to ask. The process id keeps parallel runs
// of this program apart.
std::string test_dir()
{
    std::string d = ::testing::TempDir() + "/video_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                    "_" + std::to_string(getpid());
    // Process ids come round again, so a directory left by an earlier run is emptied first; old
    // files could change the names the screenshot test expects.
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace

// Width and height are judged separately, and a value out of range falls back to 256 or 224, not
// to the nearest limit. Width may reach 800 with the wide flag and 1024 without it, height 240: a
// wide 801 x 200 becomes 256 x 200, since only the width is refused.
TEST(VideoSize, ClampTable)
{
    struct Case {
        bool wide;
        int w, h, want_w, want_h;
    } cases[] = {
        {true, 801, 200, 256, 200},
        {false, 1024, 241, 1024, 224},
        {true, 800, 240, 800, 240},
        {false, 1025, 224, 256, 224},
        {true, 200, 224, 256, 224},   // narrower than 256: clamped, never a negative margin
        {false, 100, 224, 256, 224},
        {false, 0, 0, 256, 224},
        {false, -5, 300, 256, 224},
    };
    for (const Case& c : cases) {
        // The clamp writes through its pointers, so it works on copies and the table row stays
        // intact for the failure messages.
        int32_t w = c.w, h = c.h;
        video_clamp_picture_size(c.wide, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

namespace {

// The hook takes no context argument, so a test passes it the wanted size through these globals,
// set before each video_update_output_size call.
int32_t g_hook_w, g_hook_h;
void output_size_hook(int32_t, int32_t, int32_t* w, int32_t* h)
{
    *w = g_hook_w;
    *h = g_hook_h;
}

// Puts a zeroed descriptor behind g_title and a zeroed g_config around each test, so a test sets
// just the fields it is about.
struct VideoTitleTest : ::testing::Test {
    TitleDescriptor title = {};
    const TitleDescriptor* saved = nullptr;
    void SetUp() override
    {
        saved = g_title;
        title.display_name = "video test";
        g_title = &title;
        std::memset(&g_config, 0, sizeof g_config);
    }
    void TearDown() override
    {
        // title is a member of the fixture and dies with it, so g_title must stop pointing at it
        // here. The picture globals go back to 256 x 224 without margins, because later tests
        // index the framebuffer with a row of 256 pixels.
        g_title = saved;
        g_pic_width = 256;
        g_pic_height = 224;
        g_wide_margin = 0;
        g_wide_on = 0;
        std::memset(&g_config, 0, sizeof g_config);
    }
};

}  // namespace

// The margin is half of what the width has beyond 256, rounded down: 800 gives 544 / 2 = 272 and
// 766 gives 510 / 2 = 255. 200 and 801 are both clamped to 256 first, which leaves no margin and
// g_wide_on at 0.
TEST_F(VideoTitleTest, OutputSizeGivesTheWidescreenMargin)
{
    title.widescreen = 1;
    title.output_size = output_size_hook;
    struct Case {
        int w;
        int margin;
    } cases[] = {{800, 272}, {766, 255}, {768, 256}, {256, 0}, {200, 0}, {801, 0}};
    for (const Case& c : cases) {
        g_hook_w = c.w;
        g_hook_h = 224;
        video_update_output_size();
        EXPECT_EQ(g_wide_margin, c.margin) << c.w;
        EXPECT_EQ(g_wide_on != 0, c.margin != 0) << c.w;
        EXPECT_GE(g_pic_width, 256);
    }
}

// The largest rectangle of the chosen shape is centred in the output. Square pixels at 480 high
// need 480 * 256 / 224 = 548.6, so 549 wide, and (640 - 549) / 2 puts x at 45. With an output of 0
// x 0 the result is still 1 x 1, never an empty rectangle.
TEST(VideoAspect, RectangleTable)
{
    struct Case {
        int w, h, ow, oh, row;
        bool ignore;
        TitleRect want;
    } cases[] = {
        {256, 224, 640, 480, 0, false, {0, 0, 640, 480}},    // 4:3 fills a 4:3 window
        {256, 224, 640, 480, 1, false, {45, 0, 549, 480}},   // square pixels
        {256, 224, 640, 480, 2, false, {80, 0, 480, 480}},   // square frame
        {256, 224, 640, 480, 7, false, {0, 0, 640, 480}},    // out-of-range row means 4:3
        {256, 224, 641, 480, 0, false, {0, 0, 641, 480}},    // one pixel left over snaps to the edge
        {256, 224, 1000, 480, 0, false, {180, 0, 640, 480}},
        {256, 224, 640, 1000, 0, false, {0, 260, 640, 480}},
        {256, 224, 640, 480, 1, true, {0, 0, 640, 480}},     // IgnoreAspectRatio
        {256, 224, 0, 0, 0, false, {0, 0, 1, 1}},            // no output size
        {0, 224, 640, 480, 0, false, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        TitleRect r;
        video_aspect_rect(c.w, c.h, c.ow, c.oh, c.row, c.ignore, &r);
        EXPECT_EQ(r.x, c.want.x) << c.ow << "x" << c.oh << " row " << c.row;
        EXPECT_EQ(r.y, c.want.y) << c.ow << "x" << c.oh << " row " << c.row;
        EXPECT_EQ(r.width, c.want.width) << c.ow << "x" << c.oh << " row " << c.row;
        EXPECT_EQ(r.height, c.want.height) << c.ow << "x" << c.oh << " row " << c.row;
    }
}

// On a 100 x 100 window the resize band is 20 pixels deep: 0 to 19 and 80 to 99 on each axis. A
// point in the band on both axes is a corner, so (80, 19) is top right while (79, 79) is still
// inside. Ctrl wins over the band, and fullscreen turns resizing off.
TEST(VideoWindow, HitTestTable)
{
    struct Case {
        int x, y;
        bool fullscreen, ctrl;
        int want;
    } cases[] = {
        {50, 50, false, false, SDL_HITTEST_NORMAL},
        {20, 20, false, false, SDL_HITTEST_NORMAL},
        {79, 79, false, false, SDL_HITTEST_NORMAL},
        {10, 10, false, false, SDL_HITTEST_RESIZE_TOPLEFT},
        {50, 5, false, false, SDL_HITTEST_RESIZE_TOP},
        {80, 19, false, false, SDL_HITTEST_RESIZE_TOPRIGHT},
        {5, 50, false, false, SDL_HITTEST_RESIZE_LEFT},
        {80, 50, false, false, SDL_HITTEST_RESIZE_RIGHT},
        {19, 80, false, false, SDL_HITTEST_RESIZE_BOTTOMLEFT},
        {50, 80, false, false, SDL_HITTEST_RESIZE_BOTTOM},
        {99, 99, false, false, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
        {5, 5, true, false, SDL_HITTEST_NORMAL},
        {50, 50, false, true, SDL_HITTEST_DRAGGABLE},
        {5, 5, false, true, SDL_HITTEST_DRAGGABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(video_hit_test_point(100, 100, c.x, c.y, c.fullscreen, c.ctrl), c.want) << c.x << "," << c.y;
}

// The window borders count against the usable area: 31 + 1 in height and 1 + 1 in width. In 1920 x
// 1040, scale 4 needs 960 + 32 = 992 lines and fits, while 5 would need 1232. A result of 0 means
// that not even the unscaled picture fits.
TEST(VideoWindow, LargestScaleTable)
{
    struct Case {
        int bw, bh, uw, uh, want;
    } cases[] = {
        {320, 240, 1920, 1040, 4},
        {320, 240, 1280, 720, 2},   // 960 x 720 and its title bar would hang over the bottom
        {320, 240, 1280, 752, 3},   // 720 + 31 + 1: just fits
        {320, 240, 300, 200, 0},
        {400, 240, 3840, 2120, 8},
        {320, 240, 642, 512, 2},    // 640 x 480 with its borders
    };
    for (const Case& c : cases) EXPECT_EQ(video_largest_scale(c.bw, c.bh, c.uw, c.uh, 31, 1, 1, 1), c.want);
}

TEST(VideoBlend, ApplyAveragesWithTheLastFrame)
{
    FrameBlendHistory* h = video_frame_blend_create();
    ASSERT_NE(h, nullptr);
    uint32_t a[2] = {0x00000000u, 0x10203040u};
    EXPECT_FALSE(video_frame_blend_apply(h, a, 2, 1, 8));  // first frame is only stored
    EXPECT_EQ(a[1], 0x10203040u);
    uint32_t b[2] = {0xFFFFFFFFu, 0x10203041u};
    // Each byte is averaged by itself, with no carry into its neighbour: (0x00 + 0xFF) / 2 gives
    // 0x7F, and (0x40 + 0x41) / 2 gives 0x40.
    EXPECT_TRUE(video_frame_blend_apply(h, b, 2, 1, 8));
    EXPECT_EQ(b[0], 0x7F7F7F7Fu);  // per-byte average, rounded down
    EXPECT_EQ(b[1], 0x10203040u);
    // Refusals leave the picture untouched.
    uint32_t c[2] = {5, 6};
    // The three refusals are no history, a pitch of 4 where two pixels need 8, and a width of 0.
    EXPECT_FALSE(video_frame_blend_apply(nullptr, c, 2, 1, 8));
    EXPECT_FALSE(video_frame_blend_apply(h, c, 2, 1, 4));  // pitch below w * 4
    EXPECT_FALSE(video_frame_blend_apply(h, c, 0, 1, 8));
    EXPECT_EQ(c[0], 5u);
    // A size change starts over.
    uint32_t d[4] = {0xFFFFFFFFu, 0, 0, 0};
    // The stored frame is 2 x 1 and this one 4 x 1, so there is nothing of the same shape to
    // average with; the call acts like a first frame and returns false.
    EXPECT_FALSE(video_frame_blend_apply(h, d, 4, 1, 16));
    EXPECT_EQ(d[0], 0xFFFFFFFFu);
    // Invalidating drops the stored frame but keeps the object usable: the same size that would
    // now blend is again only stored.
    video_frame_blend_invalidate(h);
    EXPECT_FALSE(video_frame_blend_apply(h, d, 4, 1, 16));
    video_frame_blend_free(h);
    video_frame_blend_free(nullptr);
}

// Apply moves the history on by one frame, while overlay blends with the same earlier frame and
// leaves the history alone. That lets one guest frame be shown several times: 0x20 and 0x40 give
// 0x30 each time.
TEST(VideoBlend, RepeatedPresentShowsTheSameBlendedPicture)
{
    FrameBlendHistory* h = video_frame_blend_create();
    uint32_t a[2] = {0x00000000u, 0x20202020u};
    video_frame_blend_apply(h, a, 2, 1, 8);
    EXPECT_FALSE(video_frame_blend_overlay(h, a, 2, 1, 8)) << "nothing to blend with after one frame";
    uint32_t first[2] = {0xFEFEFEFEu, 0x40404040u};
    // Apply blends in place, so from here on first holds the blended picture that the overlays
    // must reproduce.
    video_frame_blend_apply(h, first, 2, 1, 8);
    uint32_t again[2] = {0xFEFEFEFEu, 0x40404040u};  // the same guest frame composed again
    ASSERT_TRUE(video_frame_blend_overlay(h, again, 2, 1, 8));
    EXPECT_EQ(again[0], first[0]);
    EXPECT_EQ(again[1], first[1]);
    // A fresh copy is needed because again was overwritten with its blend. Had the first overlay
    // stored its input, this one would average the frame with itself and come out as 0xFE instead
    // of 0x7F.
    uint32_t third[2] = {0xFEFEFEFEu, 0x40404040u};
    ASSERT_TRUE(video_frame_blend_overlay(h, third, 2, 1, 8)) << "the history must be unchanged";
    EXPECT_EQ(third[0], first[0]);
    video_frame_blend_free(h);
}

TEST(VideoFiles, PpmWriter)
{
    std::string dir = test_dir();
    std::string path = dir + "/pic.ppm";
    // Pixels are 0xAARRGGBB and the file takes three bytes of each, so the 0xFF on top of the
    // third pixel must not show up in the output.
    uint32_t px[4] = {0x00112233u, 0x00445566u, 0xFF778899u, 0x00AABBCCu};
    video_write_ppm(path.c_str(), px, 8, 2, 2, 7, false);
    std::string data = read_whole_file(path);
    std::string want = "P6\n2 2\n255\n";
    want += std::string("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC", 12);
    EXPECT_EQ(data, want);
    video_write_ppm((dir + "/missing/dir/x.ppm").c_str(), px, 8, 2, 2, 7, false);  // only a log line
    // A write that fails on the way (a full disk) is logged as a failure,
    // never as a written picture.
    if (access("/dev/full", W_OK) == 0) {
        // /dev/full can be opened but refuses every write for lack of space. The whole picture is
        // just 23 bytes, which a buffered writer may not see fail until it flushes or closes.
        testing::internal::CaptureStderr();
        video_write_ppm("/dev/full", px, 8, 2, 2, 7, true);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("screenshot: could not write /dev/full"), std::string::npos) << err;
        EXPECT_EQ(err.find("wrote"), std::string::npos) << err;
    }
}

TEST(VideoFiles, ScreenshotsInOneSecondGetTheirOwnFiles)
{
    // The shots directory does not exist yet, so the first save has to create it.
    std::string dir = test_dir() + "/shots";
    uint8_t px[2 * 2 * 4];
    for (int i = 0; i < 16; i++) px[i] = (uint8_t)i;
    // A fixed time puts all three saves in the same second, so the time alone cannot tell their
    // names apart.
    time_t t = 1700000000;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        char path[SCREENSHOT_PATH_MAX];
        ASSERT_TRUE(screenshot_save_bgra_at(dir.c_str(), t, px, 8, 2, 2, false, path, sizeof path));
        paths.push_back(path);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    EXPECT_NE(paths[0], paths[2]);
    EXPECT_NE(paths[1].find("_2.bmp"), std::string::npos) << paths[1];
    for (const std::string& p : paths) {
        std::string data = read_whole_file(p);
        // 54 bytes of headers and 2 * 2 * 4 bytes of pixels; at 32 bits a pixel the rows need no
        // padding.
        ASSERT_EQ(data.size(), 54u + 16u) << p;
        EXPECT_EQ(data.substr(0, 2), "BM");
        // Reads a little-endian 32-bit field. The cast to uint8_t comes first because char may be
        // signed, and a byte of 0x80 or more would otherwise fill the upper bits with ones.
        auto u32 = [&](size_t o) {
            return (uint32_t)(uint8_t)data[o] | (uint32_t)(uint8_t)data[o + 1] << 8 |
                   (uint32_t)(uint8_t)data[o + 2] << 16 | (uint32_t)(uint8_t)data[o + 3] << 24;
        };
        EXPECT_EQ(u32(2), 70u);
        EXPECT_EQ(u32(10), 54u);
        EXPECT_EQ(u32(14), 40u);
        EXPECT_EQ(u32(18), 2u);
        EXPECT_EQ(u32(22), 2u);  // positive: bottom-up rows
        EXPECT_EQ((uint8_t)data[28], 32);
        EXPECT_EQ(u32(34), 16u);
        // The top row in memory is the last row in the file.
        EXPECT_EQ((uint8_t)data[54], 8);
        // Memory row 0 starts with byte 0 and row 1 with byte 8, so the file holds row 1 at offset
        // 54 and row 0 eight bytes later.
        EXPECT_EQ((uint8_t)data[62], 0);
    }
}

// ---------------------------------------------------------------------------
// The present path through a fake back end.
// ---------------------------------------------------------------------------
namespace {

// Makes the surface rows longer than the picture rows, so a copy that ignores the back end's pitch
// lands in the wrong place.
enum { FAKE_PITCH_PAD = 64 };
std::vector<uint32_t> g_surface;
int g_surface_pitch;
int g_begin_calls, g_end_calls;
bool g_no_surface;

// Stands in for the back end's begin call. The pixels live in g_surface, so a test can still read
// them after the present has ended.
void fake_begin(int w, int h, uint32_t** pixels, int* pitch)
{
    g_begin_calls++;
    if (g_no_surface) {
        *pixels = nullptr;
        *pitch = 0;
        return;
    }
    g_surface_pitch = w * 4 + FAKE_PITCH_PAD;
    // For 256 pixels the pitch is 1088 bytes, or 272 pixels a row. The fill has a non-zero top
    // byte, which the fixture's masked framebuffer pixels never have, so untouched surface can be
    // told from copied picture.
    g_surface.assign((size_t)g_surface_pitch / 4 * (size_t)h, 0xABABABABu);
    *pixels = g_surface.data();
    *pitch = g_surface_pitch;
}
void fake_end() { g_end_calls++; }
void fake_size(int* w, int* h)
{
    *w = 512;
    *h = 448;
}

// Adds the fake back end to the title fixture. The base SetUp runs first and the base TearDown
// last, so the title and the zeroed config are in place for the whole life of the present state.
struct VideoPresentTest : VideoTitleTest {
    std::string dir;
    void SetUp() override
    {
        VideoTitleTest::SetUp();
        dir = test_dir();
        g_output = OutputBackend{nullptr, nullptr, fake_size, fake_begin, fake_end, nullptr};
        g_begin_calls = g_end_calls = 0;
        g_no_surface = false;
        // Present state, on-screen messages and the frame counter are globals that outlive a test,
        // so they are reset both here and in TearDown.
        video_reset_present_state();
        osd_reset_for_tests();
        g_frame_counter = 1;
        // The multiplier is odd, so all 57,344 pixels differ even in their low 24 bits, and a copy
        // from a wrong row or column cannot match by chance.
        for (int i = 0; i < 256 * 224; i++) g_framebuffer[i] = (uint32_t)i * 2654435761u & 0x00FFFFFFu;
    }
    void TearDown() override
    {
        g_output = OutputBackend{};
        // Most tests never create a history; the free accepts null. The pointer is cleared so that
        // the next test does not use or free it again.
        video_frame_blend_free(g_frame_blend);
        g_frame_blend = nullptr;
        // The variable belongs to the process, so leaving it set would make later tests log their
        // presents too.
        unsetenv("KORVANE_PRESENT_LOG");
        video_reset_present_state();
        osd_reset_for_tests();
        g_frame_counter = 0;
        VideoTitleTest::TearDown();
    }
    uint32_t surface_at(int x, int y) const { return g_surface[(size_t)y * (g_surface_pitch / 4) + (size_t)x]; }
};

}  // namespace

TEST_F(VideoPresentTest, CopiesThePictureAtTheBackEndsPitch)
{
    video_present_frame(1.0);
    EXPECT_EQ(g_begin_calls, 1);
    EXPECT_EQ(g_end_calls, 1);
    for (int y = 0; y < 224; y += 37)
        for (int x = 0; x < 256; x += 29) ASSERT_EQ(surface_at(x, y), g_framebuffer[y * 256 + x]) << x << "," << y;
    // Column 256 is the first pixel past the picture and must still hold the fill.
    EXPECT_EQ(surface_at(256, 0), 0xABABABABu) << "wrote into the pitch padding";
    EXPECT_EQ(g_last_frame_width, 256);
    EXPECT_EQ(g_last_frame_height, 224);
    EXPECT_EQ(g_last_frame[223 * 256 + 255], g_framebuffer[223 * 256 + 255]);
}

// The end call is still made when begin hands out no pixels, so the two stay paired.
TEST_F(VideoPresentTest, NoSurfaceSkipsThePresent)
{
    g_no_surface = true;
    video_present_frame(1.0);
    EXPECT_EQ(g_begin_calls, 1);
    EXPECT_EQ(g_end_calls, 1);
}

TEST_F(VideoPresentTest, OverlaysAreBlendedAtHalfSize)
{
    osd_toast("HELLO", 5000);
    video_present_frame(1.0);
    // The toast canvas (opaque 0xFF202020 background) lands at (2, 2).
    EXPECT_EQ(surface_at(2, 2), 0xFF202020u);
    // One pixel up and left of the toast the picture must be unchanged.
    EXPECT_EQ(surface_at(1, 1), g_framebuffer[1 * 256 + 1]);
    // g_last_frame is the picture before the overlays.
    EXPECT_EQ(g_last_frame[2 * 256 + 2], g_framebuffer[2 * 256 + 2]);
}

TEST_F(VideoPresentTest, FrameBlendAcrossPresents)
{
    g_config.frame_blend = 1;
    // Creates g_frame_blend from the config, so the option has to be set before this call.
    video_set_frame_blend();
    ASSERT_NE(g_frame_blend, nullptr);
    std::vector<uint32_t> a(g_framebuffer, g_framebuffer + 256 * 224);
    video_present_frame(1.0);
    EXPECT_EQ(surface_at(10, 10), a[10 * 256 + 10]);
    for (int i = 0; i < 256 * 224; i++) g_framebuffer[i] = 0x00FFFFFFu;
    // The counter is what marks a new guest frame; the last present below leaves it at 2 and so
    // counts as a repeat.
    g_frame_counter = 2;
    video_present_frame(1.0);
    uint32_t blended = surface_at(10, 10);
    // Rounded-down average without overflow: the common bits plus half of the differing ones.
    // Against 0xFF the common bits are the old byte itself, so 0x10 gives 0x10 + 0x77 = 0x87. The
    // mask removes bits shifted in from the next byte.
    uint32_t want = (a[10 * 256 + 10] & 0x00FFFFFFu) + (((a[10 * 256 + 10] ^ 0x00FFFFFFu) >> 1) & 0x7F7F7F7Fu);
    EXPECT_EQ(blended, want);
    video_present_frame(0.5);  // the same guest frame again
    EXPECT_EQ(surface_at(10, 10), blended);
}

TEST_F(VideoPresentTest, PresentLogLines)
{
    std::string log = dir + "/presents.csv";
    setenv("KORVANE_PRESENT_LOG", log.c_str(), 1);
    for (int i = 0; i < 256 * 224; i++) g_framebuffer[i] = 0x00102030u;
    video_present_frame(1.0);
    g_frame_counter = 2;
    video_present_frame(0.25);
    std::string text = read_whole_file(log);
    std::vector<uint32_t> row(256, 0x00102030u);
    uint32_t crc = 0;
    // Declared inside a body at global scope, this names the global function; in an unnamed
    // namespace it would declare a different one.
    extern uint32_t crc32_update(uint32_t, const void*, uint64_t);
    // The checksum runs on from row to row over 1,024 bytes each, so the surface's pitch padding
    // is not part of it. One row buffer serves for all 224 because the picture is a single colour.
    for (int y = 0; y < 224; y++) crc = crc32_update(crc, row.data(), 256 * 4);
    char line[128];
    // The last column is the plain mean of the three channels, (16 + 32 + 48) / 3 = 32.000.
    std::snprintf(line, sizeof line, "0,1,1.0000,%08x,%.3f\n1,2,0.2500,%08x,%.3f\n", crc,
                  (0x10 + 0x20 + 0x30) / 3.0, crc, (0x10 + 0x20 + 0x30) / 3.0);
    EXPECT_EQ(text, std::string("present,frame,alpha,crc32,luma\n") + line);
}

TEST_F(VideoTitleTest, RendererListRequestAndChoice)
{
    ASSERT_GE(video_renderer_count(), 2);
    EXPECT_STREQ(video_renderer_id(0), "auto");
    EXPECT_STREQ(video_renderer_id(1), "opengl");
    EXPECT_STREQ(video_renderer_names()[0], "Auto");
    EXPECT_STREQ(video_renderer_names()[1], "OpenGL");
    for (int i = 2; i < video_renderer_count(); i++) {
        EXPECT_STRNE(video_renderer_id(i), "opengl");
        EXPECT_STRNE(video_renderer_id(i), "opengles2");
        EXPECT_STRNE(video_renderer_id(i), "opengles");
    }
    // The name list ends with a null pointer after its last entry.
    EXPECT_EQ(video_renderer_names()[video_renderer_count()], nullptr);

    struct Case {
        const char* renderer;
        uint8_t output_method;
        int want;  // -1: any index whose id is the request
    } cases[] = {{"", OUTPUT_METHOD_SDL, 0}, {"", OUTPUT_METHOD_OPENGL, 1}, {"no-such-driver", OUTPUT_METHOD_SDL, 0},
                 {"", OUTPUT_METHOD_SDL_SOFTWARE, -1}};
    // An empty renderer name falls back to output_method, and an unknown one ends at Auto. The
    // software driver's index depends on the drivers SDL offers, so that row compares the id
    // instead.
    for (const Case& c : cases) {
        std::snprintf(g_config.renderer, sizeof g_config.renderer, "%s", c.renderer);
        g_config.output_method = c.output_method;
        int got = video_renderer_request();
        if (c.want >= 0) EXPECT_EQ(got, c.want) << c.renderer;
        else EXPECT_STREQ(video_renderer_id(got), "software");
    }
    // A choice writes both the renderer name and the output method, so the two settings agree
    // afterwards.
    video_apply_renderer_choice(1);
    EXPECT_STREQ(g_config.renderer, "opengl");
    EXPECT_EQ(g_config.output_method, OUTPUT_METHOD_OPENGL);
    video_apply_renderer_choice(99);  // outside the list: Auto
    EXPECT_STREQ(g_config.renderer, "auto");
    EXPECT_EQ(g_config.output_method, OUTPUT_METHOD_SDL);
}

namespace {
double decoupled_rate(double) { return 120.0; }
}  // namespace

// Setting 2 asks for -1, SDL's adaptive swap interval. Either disable_frame_delay or a title with
// its own presentation rate forces 0, whatever the vsync setting is; without that hook the
// presentation rate is reported as 0.
TEST_F(VideoTitleTest, VsyncModeTable)
{
    struct Case {
        uint8_t vsync;
        uint8_t no_delay;
        bool decoupled;
        int want;
    } cases[] = {{0, 0, false, 0}, {1, 0, false, 1}, {2, 0, false, -1}, {1, 1, false, 0}, {1, 0, true, 0}};
    for (const Case& c : cases) {
        g_config.vsync = c.vsync;
        g_config.disable_frame_delay = c.no_delay;
        title.presentation_rate = c.decoupled ? decoupled_rate : nullptr;
        EXPECT_EQ(video_vsync_mode(), c.want);
        EXPECT_EQ(video_presentation_rate(60.0), c.decoupled ? 120.0 : 0.0);
    }
}
