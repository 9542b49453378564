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
int pixels(const std::string& png, int x0, int y0, int x1, int y1, int colour, int tolerance = 12)
{
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(png);
    return img.ok() ? count_colour(img, x0, y0, x1, y1, pal.colours[colour], tolerance) : -1;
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

// Every hotkey the game honours has its row on the hotkeys card, rebindable
// there: "Open launcher" (Ctrl+L, the demo opens the launcher over the game)
// beside "Save states menu", and "Screenshot" (no key by default). A key
// captured for each is written to config.ini's [KeyMap], where the game
// reads it.
TEST_F(DemoKeyPages, EveryHotkeyTheGameHonoursIsListedAndRebindable)
{
    struct Row {
        int hotkey;
        const char* key;      // pressed in the capture
        const char* line;     // written to config.ini
        int x0, x1;           // the row's button, in the fifth row of the card
    };
    const Row rows[] = {{16, "Insert", "\nOpenLauncher = Insert\n", 570, 690},
                        {18, "Home", "\nScreenshot = Home\n", 955, 1075}};
    std::string script = "size:1260x1000;view:settings;wait:5;shot:" + shots + "/hotkeys.png;";
    for (const Row& row : rows)
        script += "caphk:" + std::to_string(row.hotkey) + ";waitcap;key:" + row.key + ";waitcapdone;wait:2;";
    script += "wait:3;shot:" + shots + "/rebound.png;quit";
    ChildResult r;
    if (!launcher(script, &r)) GTEST_SKIP() << "no display";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string config = read_whole_file(bin + "/config.ini");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Without the row the slot keys' plain text (or nothing) stands there.
        for (const char* shot : {"/hotkeys.png", "/rebound.png"})
            EXPECT_GT(pixels(shots + shot, row.x0, 835, row.x1, 850, THEME_CONTROL), 1200) << shot;
        EXPECT_TRUE(has(config, row.line)) << config;
    }
}

// No pad connected and no source chosen: the game plays player 1 on the
// keyboard (keybinds.ini), and the card says so; keybinds.ini's header says
// when the game reads it.
TEST_F(DemoKeyPages, WithoutAPadTheCardShowsPlayerOneOnTheKeyboard)
{
    ChildResult r;
    if (!launcher("size:1260x1000;wait:5;shot:" + shots + "/home.png;quit", &r)) GTEST_SKIP() << "no display";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The marker beside "Configure": "keyboard" in the good colour, not "no
    // gamepad connected" in the warning colour.
    const std::string home = shots + "/home.png";
    EXPECT_GT(pixels(home, 880, 412, 1180, 446, THEME_GOOD, 28), 60);
    EXPECT_LT(pixels(home, 880, 412, 1180, 446, THEME_WARNING, 28), 5);
    const std::string keys = read_whole_file(bin + "/keybinds.ini");
    EXPECT_TRUE(has(keys, "# is Keyboard. Player 1 is on the keyboard until another source is\n")) << keys;
    EXPECT_FALSE(has(keys, "Only a player whose Input")) << keys;
}

// Player 1 put on Gamepad with no pad there still plays with the host's own
// keys ([KeyMap] Controls): the card and the controller page say so.
TEST_F(DemoKeyPages, AGamepadSeatWithoutItsPadSaysTheKeyboardPlays)
{
    write_whole_file(bin + "/config.ini", "[Controller]\nSourceP1 = 2\n");
    ChildResult r;
    if (!launcher("size:1260x1000;wait:5;shot:" + shots + "/home.png;view:controller;wait:4;shot:" + shots + "/page.png;quit", &r))
        GTEST_SKIP() << "no display";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // "no gamepad: the keyboard plays" reaches further right than "no
    // gamepad connected" did; the page's line under the dead zone lists the
    // keys.
    EXPECT_GT(pixels(shots + "/home.png", 1108, 412, 1140, 446, THEME_WARNING, 28), 10);
    EXPECT_GT(pixels(shots + "/page.png", 70, 322, 1180, 352, THEME_TEXT_MUTED, 28), 300);
}

// A hotkey may not silently take a key the game reads for player 1: on the
// keyboard seat (no source chosen) through keybinds.ini, on a Gamepad seat
// through [KeyMap] Controls. Capturing X (player 1's A) for the FPS readout
// asks first; Escape leaves config.ini's key as it was.
TEST_F(DemoKeyPages, AHotkeyCannotSilentlyTakePlayerOnesKey)
{
    struct Case {
        const char* name;
        const char* config;  // "" : none, the program writes its own
    };
    for (const Case& c : {Case{"keyboard", ""}, Case{"gamepad", "[Controller]\nSourceP1 = 2\n"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bin + "/config.ini");
        std::filesystem::remove(bin + "/keybinds.ini");
        if (*c.config) write_whole_file(bin + "/config.ini", c.config);
        const std::string asked = shots + "/" + c.name + "_asked.png";
        ChildResult r;
        if (!launcher("size:1260x1000;view:settings;wait:3;caphk:9;waitcap;key:X;waitcapdone;wait:3;shot:" + asked +
                          ";key:escape;wait:3;quit",
                      &r))
            GTEST_SKIP() << "no display";
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // "Key already in use" across the middle of the window.
        EXPECT_GT(pixels(asked, 410, 450, 860, 530, THEME_TEXT_MUTED, 28), 300);
        const std::string config = read_whole_file(bin + "/config.ini");
        EXPECT_FALSE(has(config, "DisplayPerf = X")) << config;
    }
}

// A key config.ini gives both to a hotkey and to player 1's A on a Gamepad
// seat is shown in the warning colour on the hotkeys card.
TEST_F(DemoKeyPages, AHotkeyOnPlayerOnesKeyIsMarked)
{
    write_whole_file(bin + "/config.ini", "[Controller]\nSourceP1 = 2\n[KeyMap]\nDisplayPerf = x\n");
    ChildResult r;
    if (!launcher("size:1260x1000;view:settings;wait:5;shot:" + shots + "/hotkeys.png;quit", &r))
        GTEST_SKIP() << "no display";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The FPS readout's button (the letter x) and the line naming the pair.
    EXPECT_GT(pixels(shots + "/hotkeys.png", 184, 782, 310, 815, THEME_WARNING, 28), 4);
    EXPECT_LT(pixels(shots + "/hotkeys.png", 184, 745, 310, 778, THEME_WARNING, 28), 2);
}

}  // namespace
