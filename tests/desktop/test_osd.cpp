// On-screen display: toast and badge canvases, the volume gauge, the two
// fonts and the drawing kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"

namespace {

uint32_t g_fake_ms;
uint64_t g_fake_counter;
uint32_t fake_ms() { return g_fake_ms; }
uint64_t fake_counter() { return g_fake_counter; }
uint64_t fake_frequency() { return 1000; }

struct OsdTest : ::testing::Test {
    void SetUp() override
    {
        osd_reset_for_tests();
        g_fake_ms = 100000;
        g_fake_counter = 0;
        osd_set_clocks(fake_ms, fake_counter, fake_frequency);
    }
    void TearDown() override { osd_reset_for_tests(); }
};

// Pixel (x, y) of a canvas returned by a getter.
uint32_t px(const uint32_t* p, int w, int x, int y) { return p[y * w + x]; }

}  // namespace

TEST_F(OsdTest, ToastCanvasSizes)
{
    struct Case {
        const char* toast;   // null: none
        bool fps;
        bool turbo;
        int w, h;
    };
    static const std::string hundred(100, 'x');
    const Case cases[] = {
        {"Slot 3 saved", false, false, 12 * 16 + 8, 24},
        {"123456789012", true, true, 13 * 16 + 8, 42},  // "60 FPS  TURBO" is 13 characters
        {nullptr, false, true, 5 * 16 + 8, 24},         // "TURBO"
        {hundred.c_str(), false, false, 63 * 16 + 8, 24},
    };
    for (const Case& c : cases) {
        osd_reset_for_tests();
        osd_set_clocks(fake_ms, fake_counter, fake_frequency);
        if (c.turbo) osd_set_turbo(true);
        if (c.fps) {
            osd_set_fps_visible(true);
            // Steps of 16 and 17 ms: about 60 FPS, two digits.
            for (int i = 0; i < 70; i++) {
                g_fake_counter += (i % 3 == 0) ? 17 : 16;
                osd_fps_tick();
            }
            ASSERT_EQ(std::strlen(osd_badge_text()), c.turbo ? 13u : 6u) << osd_badge_text();
        }
        if (c.toast) osd_toast(c.toast, 1000);
        const uint32_t* p;
        int w, h;
        ASSERT_EQ(osd_get_toast_canvas(&p, &w, &h), 1);
        EXPECT_EQ(w, c.w) << (c.toast ? c.toast : "(badge)");
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(px(p, w, 0, 0), 0xFF202020u);
    }
}

TEST_F(OsdTest, ToastKeepsSixtyThreeCharactersAndExpires)
{
    osd_toast(std::string(100, 'A').c_str(), 0);
    EXPECT_EQ(std::strlen(osd_toast_text()), 63u);
    // Duration 0 lasts 2,000 ms.
    g_fake_ms += 1999;
    EXPECT_EQ(osd_get_toast_canvas(nullptr, nullptr, nullptr), 1);
    g_fake_ms += 1;
    const uint32_t* p = (const uint32_t*)1;
    int w = -1, h = -1;
    EXPECT_EQ(osd_get_toast_canvas(&p, &w, &h), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(osd_overlay_expired());
    osd_ack_toast_expired();
    EXPECT_FALSE(osd_overlay_expired());
}

TEST_F(OsdTest, EmptyToastIsIgnored)
{
    osd_toast("", 500);
    osd_toast(nullptr, 500);
    EXPECT_EQ(osd_get_toast_canvas(nullptr, nullptr, nullptr), 0);
}

TEST_F(OsdTest, ToastTextIsDrawnWithFontTwoAtDoubleSize)
{
    osd_toast("!", 1000);
    const uint32_t* p;
    int w, h;
    ASSERT_EQ(osd_get_toast_canvas(&p, &w, &h), 1);
    // '!' row 0 is 0x18: columns 3 and 4 set, each a 2 x 2 block at (4, 4).
    const uint8_t* g = osd_font2_glyph('!');
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            uint32_t want = (g[row] >> col) & 1 ? 0xFFFFFFFFu : 0xFF202020u;
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                    ASSERT_EQ(px(p, w, 4 + col * 2 + dx, 4 + row * 2 + dy), want) << row << "," << col;
        }
}

namespace {

// The toast canvas the getter gives now, against the lines it should hold
// (top down, white on the grey box, each a font-2 line 18 pixels under the
// one before): 0 when it shows exactly them, else the pixels that differ
// (or -1 for a wrong size or a canvas given when none was due).
int toast_lines_mismatch(const std::vector<std::string>& lines)
{
    const uint32_t* p = nullptr;
    int w = 0, h = 0;
    const int shown = osd_get_toast_canvas(&p, &w, &h);
    if (lines.empty()) return shown == 0 ? 0 : -1;
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    const int want_w = 16 * (int)longest + 8, want_h = 6 + 18 * (int)lines.size();
    if (!shown || w != want_w || h != want_h) return -1;
    std::vector<uint32_t> want((size_t)w * h, 0xFF202020u);
    for (size_t i = 0; i < lines.size(); i++)
        osd_draw_text_2x(OsdCanvas{want.data(), w, h}, 2, 2 + 9 * (int)i, lines[i].c_str(), 0xFFFFFFFFu);
    int bad = 0;
    for (size_t i = 0; i < want.size(); i++) bad += p[i] != want[i];
    return bad;
}

}  // namespace

// A line longer than the picture holds breaks at its last blank that fits
// (a word longer than a line is cut), so no toast runs off the picture's
// right edge; a new width redraws the canvas, and the widest is 64.
TEST_F(OsdTest, ALongToastBreaksAtItsBlanksIntoLinesThePictureHolds)
{
    const std::string x40(40, 'x');
    const struct {
        const char* what;
        int chars;
        const char* warning;
        std::string toast;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits", 31, nullptr, "Window scale 3x too big: 2x", {"Window scale 3x too big: 2x"}},
        {"breaks at a blank", 31, nullptr, "Slot 3 not saved: the save folder cannot be written",
         {"Slot 3 not saved: the save", "folder cannot be written"}},
        {"a blank right at the width", 10, nullptr, "0123456789 abc", {"0123456789", "abc"}},
        {"blanks around the break", 10, nullptr, "abcd    efghijkl", {"abcd", "efghijkl"}},
        {"a word longer than a line", 31, nullptr, x40, {x40.substr(0, 31), x40.substr(31)}},
        {"under a warning", 31, "NOTHING WILL BE SAVED", "Slot 3 not saved: the save folder cannot be written",
         {"NOTHING WILL BE SAVED", "Slot 3 not saved: the save", "folder cannot be written"}},
        {"no limit", 0, nullptr, "Slot 3 not saved: the save folder cannot be written",
         {"Slot 3 not saved: the save folder cannot be written"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        osd_reset_for_tests();
        osd_set_clocks(fake_ms, fake_counter, fake_frequency);
        if (c.warning) osd_toast_warning(c.warning, 10000);
        osd_toast(c.toast.c_str(), 1000);
        osd_set_toast_line_chars(c.chars);
        EXPECT_EQ(toast_lines_mismatch(c.lines), 0);
    }
    // The width changes while the toast is shown: the canvas follows.
    osd_reset_for_tests();
    osd_toast("Slot 3 not saved: the save folder cannot be written", 1000);
    EXPECT_EQ(toast_lines_mismatch({"Slot 3 not saved: the save folder cannot be written"}), 0);
    osd_set_toast_line_chars(31);
    EXPECT_EQ(toast_lines_mismatch({"Slot 3 not saved: the save", "folder cannot be written"}), 0);
}

// A warning (saves that are lost) stays for its own time: ordinary toasts
// said after it stand on the line under it and replace one another there,
// and hiding the ordinary toast leaves it; a later warning waits for it and
// then has its whole time; the same warning again restarts the one shown.
TEST_F(OsdTest, AWarningStaysForItsTimeAndLaterToastsStandUnderItOrWait)
{
    enum Act { WARN, TOAST, HIDE, FPS, NONE };
    struct Step {
        uint32_t at;  // ms after the start
        Act act;
        const char* text;
        int ms;
        std::vector<std::string> shown;  // top down, after the step
    };
    const Step steps[] = {
        {0, WARN, "NOTHING WILL BE SAVED", 10000, {"NOTHING WILL BE SAVED"}},
        {5, TOAST, "Window scale 3x too big: 2x", 6000, {"NOTHING WILL BE SAVED", "Window scale 3x too big: 2x"}},
        {100, TOAST, "Slot 3 saved", 2000, {"NOTHING WILL BE SAVED", "Slot 3 saved"}},
        {200, FPS, nullptr, 0, {"0 FPS", "NOTHING WILL BE SAVED", "Slot 3 saved"}},
        {300, WARN, "BATTERY SAVE COULD NOT BE READ", 8000, {"0 FPS", "NOTHING WILL BE SAVED", "Slot 3 saved"}},
        {400, HIDE, nullptr, 0, {"0 FPS", "NOTHING WILL BE SAVED"}},
        {500, WARN, "BATTERY SAVE COULD NOT BE READ", 8000, {"0 FPS", "NOTHING WILL BE SAVED"}},  // waits once
        {9999, NONE, nullptr, 0, {"0 FPS", "NOTHING WILL BE SAVED"}},
        {10000, NONE, nullptr, 0, {"0 FPS", "BATTERY SAVE COULD NOT BE READ"}},
        {12000, WARN, "BATTERY SAVE COULD NOT BE READ", 8000, {"0 FPS", "BATTERY SAVE COULD NOT BE READ"}},
        {12001, FPS, nullptr, 0, {"BATTERY SAVE COULD NOT BE READ"}},
        {19999, TOAST, "Paused", 60000, {"BATTERY SAVE COULD NOT BE READ", "Paused"}},
        {20000, NONE, nullptr, 0, {"Paused"}},
        {20001, WARN, "SAVES IN ANOTHER FOLDER", 0, {"SAVES IN ANOTHER FOLDER", "Paused"}},
        {22001, NONE, nullptr, 0, {"Paused"}},  // 0 lasts 2,000 ms
    };
    const uint32_t start = g_fake_ms;
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(st.at) + " ms");
        g_fake_ms = start + st.at;
        if (st.act == WARN) osd_toast_warning(st.text, st.ms);
        else if (st.act == TOAST) osd_toast(st.text, st.ms);
        else if (st.act == HIDE) osd_toast_hide();
        else if (st.act == FPS) osd_toggle_fps();
        EXPECT_EQ(toast_lines_mismatch(st.shown), 0);
    }
    EXPECT_STREQ(osd_toast_warning_text(), "");
    EXPECT_STREQ(osd_toast_text(), "Paused");
    // Each change that takes a line away asks for a redraw without it.
    EXPECT_TRUE(osd_overlay_expired());
}

// Warnings waiting keep their order; with every place taken the newest
// takes the last one; empty texts are ignored and a warning keeps 63
// characters.
TEST_F(OsdTest, WarningsWaitInTheirOrder)
{
    osd_toast_warning("", 1000);
    osd_toast_warning(nullptr, 1000);
    EXPECT_EQ(osd_get_toast_canvas(nullptr, nullptr, nullptr), 0);
    osd_toast_warning(std::string(100, 'W').c_str(), 1000);
    EXPECT_EQ(std::strlen(osd_toast_warning_text()), 63u);
    std::vector<std::string> waiting;
    for (int i = 0; i < OSD_WARNINGS_WAITING + 1; i++) {
        waiting.push_back("WARNING " + std::to_string(i));
        osd_toast_warning(waiting.back().c_str(), 1000);
    }
    waiting.erase(waiting.end() - 2);  // the place of the one before the newest
    for (const std::string& w : waiting) {
        g_fake_ms += 1000;
        EXPECT_EQ(toast_lines_mismatch({w}), 0) << w;
    }
    g_fake_ms += 1000;
    EXPECT_EQ(toast_lines_mismatch({}), 0);
}

TEST_F(OsdTest, BadgeTextTable)
{
    EXPECT_STREQ(osd_badge_text(), "");
    osd_set_turbo(true);
    EXPECT_STREQ(osd_badge_text(), "TURBO");
    osd_set_fps_visible(true);
    EXPECT_STREQ(osd_badge_text(), "0 FPS  TURBO");
    // Two samples of 1/50 s: the mean of the samples so far.
    osd_fps_tick();
    g_fake_counter += 20;
    osd_fps_tick();
    g_fake_counter += 20;
    osd_fps_tick();
    EXPECT_STREQ(osd_badge_text(), "50 FPS  TURBO");
    osd_set_turbo(false);
    EXPECT_STREQ(osd_badge_text(), "50 FPS");
    osd_toggle_fps();
    EXPECT_STREQ(osd_badge_text(), "");
    EXPECT_TRUE(osd_overlay_expired());  // the badge just disappeared
}

TEST_F(OsdTest, VolumeGaugeRowsAndLabel)
{
    struct Case {
        int volume;
        int filled_rows;
        const char* label;
    } cases[] = {{100, 128, "100%"}, {1, 2, "1%"}, {0, 0, "0%"}, {50, 64, "50%"}, {150, 128, "100%"}, {-3, 0, "0%"}};
    for (const Case& c : cases) {
        osd_show_volume(c.volume);
        const uint32_t* p;
        int w, h;
        ASSERT_EQ(osd_get_volume_canvas(&p, &w, &h), 1);
        ASSERT_EQ(w, OSD_VOLUME_WIDTH);
        ASSERT_EQ(h, OSD_VOLUME_HEIGHT);
        int filled = 0;
        for (int y = 4; y <= 131; y++) {
            uint32_t v = px(p, w, 30, y);
            if (v == 0xFFFFFFFFu) filled++;
            else EXPECT_EQ(v, 0xFF505050u) << "track row " << y;
        }
        EXPECT_EQ(filled, c.filled_rows) << c.volume;
        EXPECT_EQ(px(p, w, 0, 0), 0xC0202020u);
        EXPECT_EQ(px(p, w, 20, 36), 0xFFC0C0C0u);
        EXPECT_EQ(px(p, w, 39, 101), 0xFFC0C0C0u);
        // The label starts at pixel row 138, centred: its first lit pixel
        // comes from the first glyph at x = (30 - 8 * len) / 2 * 2.
        int len = (int)std::strlen(c.label);
        int x0 = (30 - 8 * len) / 2 * 2;
        const uint8_t* g = osd_font2_glyph(c.label[0]);
        bool any = false;
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if ((g[row] >> col) & 1) {
                    int x = x0 + col * 2, y = 138 + row * 2;
                    if (x >= 0 && x < w) {
                        EXPECT_EQ(px(p, w, x, y), 0xFFFFFFFFu) << c.label;
                        any = true;
                    }
                }
        EXPECT_TRUE(any);
    }
}

TEST_F(OsdTest, VolumeGaugeHidesAfterItsDeadline)
{
    osd_show_volume(40);
    g_fake_ms += 1499;
    EXPECT_EQ(osd_get_volume_canvas(nullptr, nullptr, nullptr), 1);
    g_fake_ms += 1;
    EXPECT_EQ(osd_get_volume_canvas(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(osd_overlay_expired());
}

TEST(OsdFonts, FontOneCapitalisesAndFontTwoDoesNot)
{
    EXPECT_EQ(std::memcmp(osd_font1_glyph('g'), osd_font1_glyph('G'), 8), 0);
    EXPECT_NE(std::memcmp(osd_font2_glyph('g'), osd_font2_glyph('G'), 8), 0);
    EXPECT_EQ(std::memcmp(osd_font1_glyph('{'), osd_font1_glyph('?'), 8), 0);
    EXPECT_NE(std::memcmp(osd_font2_glyph('{'), osd_font2_glyph('?'), 8), 0);
    EXPECT_EQ(std::memcmp(osd_font2_glyph('\x7F'), osd_font2_glyph('?'), 8), 0);
    EXPECT_EQ(std::memcmp(osd_font1_glyph('\x80'), osd_font1_glyph('?'), 8), 0);
    // A few rows of the public-domain shapes.
    static const uint8_t k_A[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    static const uint8_t k_g[8] = {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F};
    EXPECT_EQ(std::memcmp(osd_font1_glyph('A'), k_A, 8), 0);
    EXPECT_EQ(std::memcmp(osd_font2_glyph('g'), k_g, 8), 0);
}

TEST(OsdCanvas, DrawingClipsToTheCanvas)
{
    std::vector<uint32_t> buf(10 * 6 + 8, 0xDEADBEEFu);  // guard words after the canvas
    OsdCanvas c = {buf.data(), 10, 6};
    osd_fill_rect(c, -5, -5, 100, 100, 1);
    for (int i = 0; i < 60; i++) ASSERT_EQ(buf[i], 1u);
    for (size_t i = 60; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xDEADBEEFu);
    osd_fill_circle(c, 9, 5, 50, 2);
    osd_draw_text(c, 8, 4, "WWW", 3, 4);
    osd_draw_text_2x(c, 3, 2, "HELLO", 4);
    osd_draw_button(c, 5, 2, 'A', 5);
    osd_rect_outline(c, -1, -1, 30, 30, 6);
    for (size_t i = 60; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xDEADBEEFu);
}

TEST(OsdCanvas, OutlineCircleAndButton)
{
    std::vector<uint32_t> buf(20 * 20, 0);
    OsdCanvas c = {buf.data(), 20, 20};
    osd_rect_outline(c, 2, 3, 5, 4, 7);
    int count = 0;
    for (uint32_t v : buf) count += v == 7;
    EXPECT_EQ(count, 2 * 5 + 2 * 2);
    EXPECT_EQ(buf[3 * 20 + 2], 7u);
    EXPECT_EQ(buf[6 * 20 + 6], 7u);
    EXPECT_EQ(buf[4 * 20 + 3], 0u);

    std::fill(buf.begin(), buf.end(), 0);
    osd_fill_circle(c, 10, 10, 2, 9);
    count = 0;
    for (uint32_t v : buf) count += v == 9;
    EXPECT_EQ(count, 13);  // dx^2 + dy^2 <= 4

    std::vector<uint32_t> b2(24 * 24, 0);
    OsdCanvas c2 = {b2.data(), 24, 24};
    osd_draw_button(c2, 0, 0, 'X', 0xFF00FF00u);
    EXPECT_EQ(b2[9 * 24 + 0], 0xFF00FF00u);   // the 1-pixel ring
    EXPECT_EQ(b2[9 * 24 + 1], 0xFF171B25u);   // inner disc
    EXPECT_EQ(b2[0], 0u);                     // outside the disc
}

TEST(OsdCanvas, AlphaBlitBlendsAndKeepsTransparentPixels)
{
    uint32_t dst[4] = {0xFF000000u, 0xFF000000u, 0xFF102030u, 0xFF102030u};
    uint32_t src[4] = {0x80FF8040u, 0x00FFFFFFu, 0xFFABCDEFu, 0x80000000u};
    osd_blit_scaled_alpha(dst, 4 * 4, 4, 1, src, 4, 1, 0, 0, 4, 1);
    EXPECT_EQ(dst[0], 0xFF000000u | ((0xFFu * 128 / 255) << 16) | ((0x80u * 128 / 255) << 8) | (0x40u * 128 / 255));
    EXPECT_EQ(dst[1], 0xFF000000u);
    EXPECT_EQ(dst[2], 0xFFABCDEFu);
    uint32_t r = 0x10 * 127 / 255, g = 0x20 * 127 / 255, b = 0x30 * 127 / 255;
    EXPECT_EQ(dst[3], 0xFF000000u | (r << 16) | (g << 8) | b);
}

TEST(OsdCanvas, NearestAndFitScaling)
{
    uint32_t src[4] = {1, 2, 3, 4};  // 2 x 2
    uint32_t dst[16];
    osd_blit_nearest(dst, 4 * 4, 4, 4, src, 2 * 4, 2, 2);
    const uint32_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    for (int i = 0; i < 16; i++) EXPECT_EQ(dst[i], want[i]) << i;

    // A 2 x 1 opaque source fitted into 4 x 4: 4 x 2 centred at row 1.
    uint32_t wide[2] = {0xFF000001u, 0xFF000002u};
    uint32_t canvas[16] = {};
    osd_blit_fit(canvas, 16, 4, 4, wide, 2, 1);
    const uint32_t fit[16] = {0, 0, 0, 0, 0xFF000001u, 0xFF000001u, 0xFF000002u, 0xFF000002u,
                              0xFF000001u, 0xFF000001u, 0xFF000002u, 0xFF000002u, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) EXPECT_EQ(canvas[i], fit[i]) << i;
}
