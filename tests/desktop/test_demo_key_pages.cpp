// The launcher's key pages of the playable demo, in a real window on a
// private Xvfb display driven by the UI script: what the hotkeys page lists
// and what the controller card says are what the game does with the keys.
// Each run is a private copy of the demo program; without Xvfb or the demo
// the tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/theme/palette.h"
#include "tests/support/child_process.h"
#include "tests/support/png_image.h"
#include "tests/support/xvfb.h"

namespace {

#if defined(KORVANE_DEMO_PLAY_EXE) && defined(KORVANE_DEMO_ROM)
const char* const k_demo_exe = KORVANE_DEMO_PLAY_EXE;
#else
const char* const k_demo_exe = "";
#endif

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Pixels of a screenshot near a palette colour in a rectangle; -1 when the
// picture does not load.
int pixels(const std::string& png, int x0, int y0, int x1, int y1, int colour)
{
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(png);
    return img.ok() ? count_colour(img, x0, y0, x1, y1, pal.colours[colour], 12) : -1;
}

struct DemoKeyPages : ::testing::Test {
    std::string dir, bin, shots;
    void SetUp() override
    {
        if (!std::filesystem::exists(k_demo_exe)) GTEST_SKIP() << "the demo program is not built";
        dir = fresh_test_dir();
        private_program_copy(k_demo_exe, dir);
        bin = dir + "/bin";
        shots = dir + "/shots";
        std::filesystem::create_directories(shots);
    }
    // The launcher (no game) with a script; false when there is no display.
    bool launcher(const std::string& script, ChildResult* out)
    {
        XServer x;
        std::string why;
        if (!xvfb_start(&x, &why, "1280x1024x24")) {
            xvfb_stop(&x);
            return false;
        }
        std::map<std::string, std::string> env = {{"DISPLAY", xvfb_display(x)},
                                                  {"SDL_VIDEODRIVER", "x11"},
                                                  {"SDL_AUDIODRIVER", "dummy"},
                                                  {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                                  {"KORVANE_RUN_FRAMES", "\x01unset"},
                                                  {"QVX_SCRIPT", script}};
        *out = run_child(bin + "/korvane", {"korvane", "--launcher"}, dir, env);
        xvfb_stop(&x);
        return true;
    }
};

// The demo opens the launcher over the game with Ctrl+L: the hotkeys card
// lists "Open launcher" with its key beside "Save states menu", and a key
// captured there is written to config.ini's [KeyMap], where the game reads
// it.
TEST_F(DemoKeyPages, TheOpenLauncherHotkeyIsListedAndRebindable)
{
    ChildResult r;
    const std::string script = "size:1260x1000;view:settings;wait:5;shot:" + shots + "/hotkeys.png;caphk:16;waitcap;" +
                               "key:Insert;waitcapdone;wait:3;shot:" + shots + "/rebound.png;quit";
    if (!launcher(script, &r)) GTEST_SKIP() << "no display";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The row's button, in the middle column of the fifth row (without the
    // row, the slot keys' plain text stands there).
    for (const char* shot : {"/hotkeys.png", "/rebound.png"})
        EXPECT_GT(pixels(shots + shot, 570, 835, 690, 850, THEME_CONTROL), 1200) << shot;
    const std::string config = read_whole_file(bin + "/config.ini");
    EXPECT_TRUE(has(config, "\nOpenLauncher = Insert\n")) << config;
}

}  // namespace
