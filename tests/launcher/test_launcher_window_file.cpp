// The launcher's window size: launcher-window.ini beside config.ini (its
// path, values, refused values, a round trip), and fitting the requested
// size into the usable display area.
#include <gtest/gtest.h>

#include <string>

#include "launcher/oui.h"
#include "launcher/platform/launcher_platform.h"
#include "tests/support/child_process.h"

namespace {

TEST(LauncherWindowFile, DimensionValues)
{
    struct Case {
        const char* text;
        int want;
    } cases[] = {
        {"1100", 1100}, {"200", 200},   {"16384", 16384}, {"199", 0},      {"16385", 0},
        {"150", 0},     {"1200 \t\r\n", 1200}, {"1200px", 0}, {"", 0},     {"abc", 0},
        {"-1200", 0},   {"99999999999999999999", 0},           {" 900", 900},
    };
    for (const Case& c : cases) EXPECT_EQ(oui_parse_window_dimension(c.text), c.want) << '"' << c.text << '"';
    EXPECT_EQ(oui_parse_window_dimension(nullptr), 0);
}

TEST(LauncherWindowFile, PathBesideConfig)
{
    struct Case {
        const char* config;
        const char* want;
    } cases[] = {
        {"C:\\Games\\Korvane\\config.ini", "C:\\Games\\Korvane\\launcher-window.ini"},
        {"config.ini", "launcher-window.ini"},
        {nullptr, "launcher-window.ini"},
        {"/a/b\\c/config.ini", "/a/b\\c/launcher-window.ini"},
        {"/a\\b/c\\config.ini", "/a\\b/c\\launcher-window.ini"},
    };
    for (const Case& c : cases) {
        char out[1100];
        oui_window_ini_path(c.config, out, sizeof out);
        EXPECT_STREQ(out, c.want) << (c.config ? c.config : "(null)");
    }
    std::string deep = "/" + std::string(1004, 'd') + "/config.ini";
    char out[1100] = "x";
    oui_window_ini_path(deep.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "") << "too long a folder: no window file at all";
}

TEST(LauncherWindowFile, RoundTripAndRefusedValues)
{
    std::string dir = fresh_test_dir();
    std::string path = dir + "/launcher-window.ini";
    ASSERT_TRUE(oui_write_window_ini(path.c_str(), 1300, 700));
    EXPECT_EQ(read_whole_file(path), "# Launcher dimensions in logical UI units.\nlogical_width=1300\nlogical_height=700\n");
    int w = 0, h = 0;
    ASSERT_TRUE(oui_read_window_ini(path.c_str(), &w, &h));
    EXPECT_EQ(w, 1300);
    EXPECT_EQ(h, 700);
    // Out-of-range sizes are not saved; the old file stays.
    EXPECT_FALSE(oui_write_window_ini(path.c_str(), 199, 700));
    EXPECT_FALSE(oui_write_window_ini(path.c_str(), 1300, 20000));
    EXPECT_EQ(read_whole_file(path), "# Launcher dimensions in logical UI units.\nlogical_width=1300\nlogical_height=700\n");

    struct Case {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {
        {"logical_width=1200\nlogical_height=150\n", false, 0, 0},  // both or neither
        {"logical_height=900\nlogical_width=1000\n", true, 1000, 900},
        {"logical_width=800\nlogical_width=900\nlogical_height=640\n", true, 900, 640},  // later wins
        {"junk\n# comment\nlogical_width=640 \nlogical_height=480\r\n", true, 640, 480},
        {"logical_width=1200px\nlogical_height=900\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        write_whole_file(path, c.text);
        int cw = 1100, ch = 880;
        EXPECT_EQ(oui_read_window_ini(path.c_str(), &cw, &ch), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(cw, c.w);
            EXPECT_EQ(ch, c.h);
        } else {
            EXPECT_EQ(cw, 1100);
            EXPECT_EQ(ch, 880);
        }
    }
    // A line longer than the reader's buffer is not read as two lines.
    write_whole_file(path, std::string(300, 'x') + "logical_width=999\nlogical_width=1000\nlogical_height=700\n");
    ASSERT_TRUE(oui_read_window_ini(path.c_str(), &w, &h));
    EXPECT_EQ(w, 1000);
    EXPECT_FALSE(oui_read_window_ini((dir + "/missing.ini").c_str(), &w, &h));
}

TEST(LauncherWindowFit, RequestedSizeFitsTheUsableArea)
{
    struct Case {
        int area_w, area_h, want_w, want_h;
    } cases[] = {
        {1366, 728, 830, 664},
        {1024, 600, 820, 536},
        {1280, 720, 820, 656},
        {1920, 1080, 1100, 880},  // fits: unchanged
        {64, 900, 1100, 880},     // unusable area: unchanged
    };
    for (const Case& c : cases) {
        int w = 1100, h = 880;
        oui_platform_fit_to_area(&w, &h, c.area_w, c.area_h);
        EXPECT_EQ(w, c.want_w) << c.area_w << "x" << c.area_h;
        EXPECT_EQ(h, c.want_h) << c.area_w << "x" << c.area_h;
    }
}

// A size kept from a smaller screen grows back to the usual 1,100 x 880
// where the screen has room, as far as it has; a size already as large
// stays, whatever the screen.
TEST(LauncherWindowFit, AStoredSmallSizeGrowsWhereTheScreenHasRoom)
{
    struct Case {
        int w, h, area_w, area_h, want_w, want_h;
    } cases[] = {
        {608, 448, 1280, 1024, 1100, 880},  // a run at 640 x 480, then a large screen
        {608, 448, 1024, 768, 960, 704},    // a middling screen: as far as it has room
        {608, 448, 640, 480, 608, 448},     // the same small screen: no room to grow
        {1200, 700, 1920, 1080, 1200, 880}, // only the short side grows
        {1300, 950, 1280, 1024, 1300, 950}, // larger: kept (the fit makes it smaller)
        {608, 448, 64, 900, 608, 448},      // unusable area: unchanged
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        oui_platform_grow_in_area(&w, &h, OUI_WINDOW_WIDTH, OUI_WINDOW_HEIGHT, c.area_w, c.area_h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " on " << c.area_w << "x" << c.area_h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " on " << c.area_w << "x" << c.area_h;
    }
}

}  // namespace
