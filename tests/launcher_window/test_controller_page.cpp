// The controller page in the real window under Xvfb, driven by the UI
// script: a key and a hotkey captured through SDL events are shown on the
// page and written to keybinds.ini beside the program and to config.ini.
// Each run is a private copy of the test-title program on a private Xvfb
// server; without Xvfb the tests skip.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "launcher/theme/palette.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

struct PageRun {
    ChildResult child;
    std::string dir;
    bool skipped = false;
    std::string why;
};

// before (when given) prepares the program's folder (dir/bin) first.
PageRun run_launcher(const std::string& profile, const std::string& script,
                     const std::function<void(const std::string& bin)>& before = {})
{
    PageRun run;
    run.dir = fresh_test_dir("_" + profile);
    std::string exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, run.dir);
    if (before) before(run.dir + "/bin");
    std::error_code ec;
    std::filesystem::create_directory_symlink(KORVANE_ASSETS_DIR, run.dir + "/bin/assets", ec);
    XServer x;
    if (!xvfb_start(&x, &run.why, "1280x1024x24")) {
        xvfb_stop(&x);
        run.skipped = true;
        return run;
    }
    std::map<std::string, std::string> env = {{"DISPLAY", xvfb_display(x)},
                                              {"SDL_VIDEODRIVER", "x11"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"KORVANE_TEST_PROFILE", profile},
                                              {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                              {"QVX_SCRIPT", script}};
    run.child = run_child(exe, {"korvane", "--launcher"}, run.dir + "/bin", env);
    xvfb_stop(&x);
    return run;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Pixels near an RGB colour (within tolerance on each channel) in a
// rectangle of a screenshot; -1 when the picture cannot be read.
int rgb_pixels(const std::string& png, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 12)
{
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    int count = 0;
    for (int y = y0; y < y1 && y < h; y++)
        for (int x = x0; x < x1 && x < w; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 3;
            count += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        }
    stbi_image_free(px);
    return count;
}

// The same for a colour of the default palette.
int colour_pixels(const std::string& png, int x0, int y0, int x1, int y1, int colour)
{
    ThemePalette pal;
    oui_default_palette(&pal);
    const float* c = pal.colours[colour];
    return rgb_pixels(png, x0, y0, x1, y1, static_cast<int>(std::lround(c[0] * 255)),
                      static_cast<int>(std::lround(c[1] * 255)), static_cast<int>(std::lround(c[2] * 255)), 28);
}

TEST(ControllerPage, CapturedKeyAndHotkeyAreShownAndWritten)
{
    const std::string shots = fresh_test_dir("_shots");
    // Player 2 is put on the keyboard through the input-source list (on a
    // pad, the capture would wait for a pad button).
    const std::string script = "view:controller;player:1;wait:3;click:270,252;wait:2;shot:" + shots +
                               "/list.png;click:220,300;wait:2;shot:" + shots + "/before.png;capbtn:3;waitcap;wait:2;shot:" +
                               shots + "/listening.png;key:D;waitcapdone;shot:" + shots +
                               "/after.png;caphk:1;waitcap;key:Insert;waitcapdone;quit";
    // Player 2 gets keys of its own: with the defaults it would share
    // player 1's, whom the game reads on the keyboard too, and the page
    // would show those keys as bound twice.
    PageRun run = run_launcher("snes", script, [](const std::string& bin) {
        write_whole_file(bin + "/keybinds.ini", "[player2]\nup = I\ndown = K\nleft = J\nright = L\na = N\nb = M\n"
                                                "x = U\ny = O\nl = T\nr = G\nstart = H\nselect = B\n");
    });
    if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string keys = read_whole_file(run.dir + "/bin/keybinds.ini");
    size_t p2 = keys.find("[player2]");
    ASSERT_NE(p2, std::string::npos) << keys;
    EXPECT_EQ(keys.find("right   = D\n"), keys.find("right   = ", p2)) << keys;
    // The hotkey went to config.ini's [KeyMap]; the seat's new source to
    // [Controller] when the launcher closed.
    const std::string config = read_whole_file(run.dir + "/bin/config.ini");
    EXPECT_TRUE(has(config, "\nReset = Insert\n")) << config;
    EXPECT_TRUE(has(config, "\nSourceP2 = 1\n")) << config;
    // While listening, the prompt and the "Listening..." line show in the
    // accent and warning colours; before and after, neither does.
    const int kPromptX0 = 118, kPromptY0 = 518, kPromptX1 = 278, kPromptY1 = 550;   // Right's button
    const int kLineX0 = 70, kLineY0 = 608, kLineX1 = 400, kLineY1 = 634;             // below the table
    EXPECT_GT(colour_pixels(shots + "/listening.png", kPromptX0, kPromptY0, kPromptX1, kPromptY1, THEME_ACCENT), 30);
    EXPECT_GT(colour_pixels(shots + "/listening.png", kLineX0, kLineY0, kLineX1, kLineY1, THEME_WARNING), 60);
    for (const char* name : {"before", "after"}) {
        const std::string png = shots + "/" + name + ".png";
        ASSERT_GE(colour_pixels(png, 0, 0, 1, 1, THEME_TEXT), 0) << name;
        EXPECT_LT(colour_pixels(png, kPromptX0, kPromptY0, kPromptX1, kPromptY1, THEME_ACCENT), 10) << name;
        EXPECT_LT(colour_pixels(png, kLineX0, kLineY0, kLineX1, kLineY1, THEME_WARNING), 10) << name;
    }
}

}  // namespace

namespace {

// The PlayStation's own key table: a key captured for Cross lands in its
// keybinds.ini; the same key for Circle is asked about first (Escape keeps
// it on Cross), and keys bound twice (the D-pad's and the left stick's, by
// default) show in the warning colour.
TEST(ControllerPage, PlayStationKeyTable)
{
    const std::string shots = fresh_test_dir("_shots");
    const std::string script = "view:controller;wait:3;shot:" + shots + "/psx_before.png;capbtn:6;waitcap;key:K;waitcapdone;" +
                               "capbtn:5;waitcap;key:K;waitcapdone;wait:3;shot:" + shots + "/psx_asked.png;key:escape;wait:3;shot:" +
                               shots + "/psx_after.png;quit";
    PageRun run = run_launcher("psx", script);
    if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string keys = read_whole_file(run.dir + "/bin/keybinds.ini");
    EXPECT_TRUE(has(keys, "cross     = K\n")) << keys;
    EXPECT_TRUE(has(keys, "circle    = S\n")) << keys;
    // The question's line across the middle while it is asked.
    EXPECT_GT(colour_pixels(shots + "/psx_asked.png", 330, 426, 780, 466, THEME_TEXT_MUTED), 300);
    // The middle group (Cross, Circle, ...) holds no key twice before or
    // after; the D-pad's Up (also the left stick's) is marked.
    EXPECT_LT(colour_pixels(shots + "/psx_before.png", 490, 395, 580, 470, THEME_WARNING), 3);
    EXPECT_LT(colour_pixels(shots + "/psx_after.png", 490, 395, 580, 470, THEME_WARNING), 3);
    EXPECT_GT(colour_pixels(shots + "/psx_after.png", 190, 398, 276, 426, THEME_WARNING), 10);
}

}  // namespace

namespace {

// A keyboard seat has no stick, so no dead-zone slider; its profile buttons
// (a profile belongs to a gamepad) are greyed and the row where the slider
// stood says why. A gamepad seat whose pad is not connected keeps the slider
// and says why beside it.
TEST(ControllerPage, AKeyboardSeatHasNoDeadzoneAndSaysWhyItsProfileButtonsAreGreyed)
{
    const std::string shots = fresh_test_dir("_shots");
    const std::string script = "view:controller;player:1;wait:3;shot:" + shots +
                               "/gamepad.png;click:270,252;wait:2;click:220,300;wait:3;shot:" + shots +
                               "/keyboard.png;quit";
    PageRun run = run_launcher("snes", script);
    if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string gamepad = shots + "/gamepad.png", keyboard = shots + "/keyboard.png";
    // The slider's grab (the accent colour) at 10%, and the muted text beside
    // the slider or on its row.
    const int kGrab[4] = {195, 278, 220, 310}, kBeside[4] = {410, 284, 860, 304}, kRow[4] = {72, 276, 820, 298};
    EXPECT_GT(colour_pixels(gamepad, kGrab[0], kGrab[1], kGrab[2], kGrab[3], THEME_ACCENT_A), 100);
    EXPECT_GT(colour_pixels(gamepad, kBeside[0], kBeside[1], kBeside[2], kBeside[3], THEME_TEXT_MUTED), 100);
    EXPECT_EQ(colour_pixels(keyboard, kGrab[0], kGrab[1], kGrab[2], kGrab[3], THEME_ACCENT_A), 0);
    EXPECT_GT(colour_pixels(keyboard, kRow[0], kRow[1], kRow[2], kRow[3], THEME_TEXT_MUTED), 150);
}

}  // namespace

namespace {

// A key another binding holds is asked about in the window ("Key already in
// use"): Cancel stands first and has the focus, the arrow on to "Move" and
// Enter move it. A key a hotkey holds too shows in the warning colour on
// both pages, and the settings page names the pair.
TEST(ControllerPage, AKeyBoundElsewhereIsAskedAboutAndMarked)
{
    const std::string shots = fresh_test_dir("_shots");
    const std::string script = "view:controller;wait:3;click:270,252;wait:2;click:220,300;wait:3;capbtn:3;wait:2;"
                               "key:Left;wait:3;shot:" + shots + "/asked.png;key:Right;wait:2;key:Return;wait:3;shot:" +
                               shots + "/moved.png;capbtn:2;wait:2;key:P;wait:3;key:Right;wait:2;key:Return;wait:3;" +
                               "view:settings;wait:3;shot:" + shots + "/settings.png;quit";
    PageRun run = run_launcher("snes", script);
    if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    // Right took the Left arrow from Left; then Left took P from the
    // Pause (dimmed) hotkey.
    const std::string keys = read_whole_file(run.dir + "/bin/keybinds.ini");
    EXPECT_TRUE(has(keys, "left    = P\n")) << keys;
    EXPECT_TRUE(has(keys, "right   = Left\n")) << keys;
    const std::string config = read_whole_file(run.dir + "/bin/config.ini");
    EXPECT_TRUE(has(config, "\nPauseDimmed = None\n")) << config;
    // The question: a dialog over the page, its explaining line in the
    // muted colour across the middle of the window; gone once answered.
    EXPECT_GT(colour_pixels(shots + "/asked.png", 330, 426, 780, 466, THEME_TEXT_MUTED), 300);
    EXPECT_LT(colour_pixels(shots + "/moved.png", 330, 426, 780, 466, THEME_TEXT_MUTED), 100);
    // Its title bar is in the theme's colours, not Dear ImGui's own blue.
    EXPECT_EQ(rgb_pixels(shots + "/asked.png", 320, 346, 780, 374, 41, 74, 122), 0);
    // On the settings page the hotkey that lost P shows no key, and no pair
    // is marked; before the move, P was both.
    EXPECT_LT(colour_pixels(shots + "/settings.png", 180, 664, 310, 698, THEME_WARNING), 5);
}

// A key a file gives both to a keyboard player's button and to a hotkey (P:
// Left and Pause (dimmed)) is marked on both pages, with a line naming the
// pair.
TEST(ControllerPage, AKeyGivenTwiceByTheFilesIsMarkedOnBothPages)
{
    const std::string shots = fresh_test_dir("_shots");
    const std::string script = "view:controller;wait:4;shot:" + shots + "/controller.png;view:settings;wait:4;shot:" +
                               shots + "/settings.png;quit";
    PageRun run = run_launcher("snes", script, [](const std::string& bin) {
        write_whole_file(bin + "/config.ini", "[Controller]\nSourceP1 = 1\n");
        write_whole_file(bin + "/keybinds.ini", "[player1]\nleft = P\n");
    });
    if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    // Left's button (P) and the line under the table; the hotkey's button.
    EXPECT_GT(colour_pixels(shots + "/controller.png", 150, 466, 310, 494, THEME_WARNING), 4);  // the letter P
    EXPECT_GT(colour_pixels(shots + "/controller.png", 72, 540, 500, 566, THEME_WARNING), 200);
    EXPECT_GT(colour_pixels(shots + "/settings.png", 180, 664, 310, 698, THEME_WARNING), 4);
}

}  // namespace

namespace {

// How many columns of a rectangle hold text (pixels near the text colour,
// or as light): the width a label takes there.
int text_columns(const std::string& png, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    int columns = 0;
    for (int x = x0; x < x1 && x < w; x++) {
        bool text = false;
        for (int y = y0; y < y1 && y < h && !text; y++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 3;
            text = p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
        columns += text;
    }
    stbi_image_free(px);
    return columns;
}

// "Reset to Defaults" under the bindings after "Move" gave a hotkey's key to
// a button: the player's buttons are back to their defaults, the hotkey has
// its key again (config.ini and the settings page say so), and a line in the
// accent colour under the buttons says what the reset did; a reset with
// nothing moved says only the first part.
TEST(ControllerPage, ResetToDefaultsGivesBackWhatAMoveTookAndSaysSo)
{
    const struct {
        const char* name;
        const char* before_reset;   // script steps on the controller page
        const char* display_perf;   // config.ini's DisplayPerf after the reset
        int note_min, note_max;     // accent pixels of the note under the buttons
    } cases[] = {
        // A (row 4) captures F, which the FPS readout holds; "Move F", right of
        // Cancel.
        {"after_a_move", "capbtn:4;wait:2;key:F;wait:3;key:Right;wait:2;key:Return;wait:3;", "\nDisplayPerf = F\n", 400, 100000},
        {"nothing_moved", "", "\nDisplayPerf = f\n", 150, 380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shots = fresh_test_dir(std::string("_shots_") + c.name);
        const std::string script = std::string("view:controller;wait:3;") + c.before_reset + "shot:" + shots +
                                   "/before.png;click:281,570;wait:3;shot:" + shots + "/reset.png;view:settings;wait:3;shot:" +
                                   shots + "/settings.png;quit";
        PageRun run = run_launcher("snes", script);
        if (run.skipped) GTEST_SKIP() << "no display: " << run.why;
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        const std::string keys = read_whole_file(run.dir + "/bin/keybinds.ini");
        EXPECT_TRUE(has(keys, "a       = X\n")) << keys;
        const std::string config = read_whole_file(run.dir + "/bin/config.ini");
        EXPECT_TRUE(has(config, c.display_perf)) << config;
        // The note under "Auto Map All" and "Reset to Defaults": none before.
        const int note = colour_pixels(shots + "/reset.png", 60, 592, 1040, 618, THEME_ACCENT);
        EXPECT_GE(note, c.note_min);
        EXPECT_LE(note, c.note_max);
        EXPECT_LT(colour_pixels(shots + "/before.png", 60, 592, 1040, 618, THEME_ACCENT), 5);
        // The FPS readout's button on the settings page shows its one-letter
        // key, not the far wider "(unbound)".
        const int columns = text_columns(shots + "/settings.png", 180, 744, 310, 772);
        EXPECT_GT(columns, 2);
        EXPECT_LT(columns, 20);
    }
}

}  // namespace
