// The in-game launcher's bottom bar at every size the window can take:
// "Skip launcher on boot" (whole, on two lines, or the box alone) keeps clear
// of QUIT GAME and RESUME. At the size a small screen leaves, the label once
// ran under QUIT GAME.
#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

struct BarRun {
    Image img;
    std::string err;
};

// The in-game launcher (opened by its self-test at frame 20) made w x h by
// its script (0: the size it opens at), its picture, then QUIT GAME.
BarRun in_game_bar(const char* screen, int w, int h, const std::string& name)
{
    const std::string d = fresh_test_dir("_" + name);
    std::string script = "wait:3;";
    if (w) script += "size:" + std::to_string(w) + "x" + std::to_string(h) + ";wait:4;";
    script += "shot:" + d + "/bar.png;quit";
    TitleRun run = run_titles("snes", {"--no-launcher", "--rom", hello_rom()}, script,
                              {{"KORVANE_INGAME_LAUNCHER_SELFTEST", "20"}, {"KORVANE_RUN_FRAMES", "600"}}, d, screen);
    BarRun r;
    r.err = run.child.exit_code == -2 ? "" : run.child.err;
    if (run.child.exit_code == -2) return r;
    r.img = load_png(d + "/bar.png");
    return r;
}

}  // namespace

TEST(InGameLauncherBar, TheSkipBoxKeepsClearOfQuitGameAtEverySize)
{
    const struct {
        const char* screen;
        int w, h;  // 0: as the window opens on that screen (608 x 448, fitted)
    } cases[] = {
        {"640x480x24", 0, 0},
        {"1280x1024x24", 640, 480},  // the smallest the window can be made
        {"1280x1024x24", 700, 520},
        {"1280x1024x24", 800, 600},
        {"1280x1024x24", 1100, 880},
    };
    const ThemePalette& pal = default_palette();
    for (const auto& c : cases) {
        const std::string name = std::string(c.screen) + "_" + std::to_string(c.w);
        SCOPED_TRACE(name);
        BarRun r = in_game_bar(c.screen, c.w, c.h, name);
        if (!r.img.ok() && r.err.empty()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(r.img.ok()) << r.err;
        const int W = r.img.w, H = r.img.h;
        // QUIT GAME's left edge and the bar's row (PLAY's centre is 61 units
        // above the window's bottom edge).
        const int quit_x0 = W - 24 - 210 - 16 - 170, row = H - 61;
        ASSERT_TRUE(button_at(r.img, quit_x0 + 85, row)) << "QUIT GAME where it belongs";
        // The label's text: its rightmost pixel stands clear of QUIT GAME.
        int right = -1, text = 0;
        for (int y = row - 30; y < row + 30; y++)
            for (int x = 24; x < quit_x0; x++)
                if (near_colour(r.img.at(x, y), pal.colours[THEME_TEXT], 40)) {
                    right = std::max(right, x);
                    text++;
                }
        if (text > 0) { EXPECT_LT(right, quit_x0 - 8) << "the label runs into QUIT GAME"; }
        // Where the whole label fits, it is shown.
        if (W >= 1000) { EXPECT_GT(text, 200); }
    }
}
