// The launcher driven with the keyboard alone: real key presses from
// xdotool into the test title's window on a private Xvfb display, and the X
// server's own picture of the screen to see where the focus is drawn. Tab
// walks every control, Enter presses the focused one, Escape closes a dialog
// or goes back a page, and PLAY starts the game with what the keys set.
//
// Without Xvfb or xdotool the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/launcher_window/window_test_support.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// True once the child has written what n times (10 s at most).
bool wait_for_nth(const RunningChild& c, const std::string& what, int n)
{
    for (int waited = 0; waited <= 10000; waited += 50) {
        std::string text = child_text(c);
        int seen = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) seen++;
        if (seen >= n) return true;
        usleep(50 * 1000);
    }
    return false;
}

struct KeyboardWindow : ::testing::Test {
    XServer x;
    std::string dir, exe, xdotool_program;
    RunningChild child;
    int ox = 0, oy = 0;  // the launcher window's place on the screen
    int shots = 0;

    void SetUp() override
    {
        if (!find_program("xdotool", &xdotool_program)) GTEST_SKIP() << "xdotool is not installed";
        std::string why;
        if (!xvfb_start(&x, &why, "1280x1024x24")) {
            xvfb_stop(&x);
            GTEST_SKIP() << why;
        }
        dir = fresh_test_dir();
        exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, dir);
        std::error_code ec;
        std::filesystem::create_directory_symlink(KORVANE_ASSETS_DIR, dir + "/bin/assets", ec);
    }
    void TearDown() override
    {
        if (child.pid > 0) finish_child(child, 0);
        xvfb_stop(&x);
    }
    // The SNES test title's launcher on the ROM it verifies. The UI script
    // only waits: it makes the launcher log each page it opens.
    void start(std::map<std::string, std::string> env = {}, const std::string& script = "wait:1000000",
               const std::string& first_page = "[dbg] page dashboard", bool with_rom = true)
    {
        const std::string rom = hello_rom();
        for (const auto& kv : rom_digests(rom)) env[kv.first] = kv.second;
        env["DISPLAY"] = xvfb_display(x);
        env["SDL_VIDEODRIVER"] = "x11";
        env["SDL_AUDIODRIVER"] = "dummy";
        env["KORVANE_TEST_PROFILE"] = "snes";
        env["KORVANE_NO_LAUNCHER"] = "\x01unset";
        env["QVX_SCRIPT"] = script;
        // The home page's layout (and so its Tab order) has the built-in
        // browser's button only where no desktop dialog program is on PATH.
        env.emplace("PATH", dir + "/nobin");
        env.emplace("KORVANE_RUN_FRAMES", "20");
        std::vector<std::string> argv = {"korvane", "--launcher"};
        if (with_rom) argv.push_back(rom);
        child = start_child(exe, argv, dir, env);
        ASSERT_TRUE(wait_for_text(child, first_page, 30000)) << child_text(child);
        ASSERT_TRUE(focus_window()) << child_text(child);
    }
    ChildResult xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(xdotool_program, argv, dir, {{"DISPLAY", xvfb_display(x)}});
    }
    // Gives the window the keyboard (there is no window manager) and reads
    // where it stands.
    bool focus_window()
    {
        return xdotool({"search", "--sync", "--name", "Test SNES Title", "windowfocus", "--sync"}).exit_code == 0 &&
               read_window_place();
    }
    bool read_window_place()
    {
        ChildResult r = xdotool({"search", "--name", "Test SNES Title", "getwindowgeometry"});
        size_t at = r.out.find("Position: ");
        return at != std::string::npos && std::sscanf(r.out.c_str() + at, "Position: %d,%d", &ox, &oy) == 2;
    }
    // One key at a time, as a player taps them: xdotool presses and releases
    // it at once, often within one frame of the launcher.
    void keys(const std::vector<std::string>& names)
    {
        for (const std::string& k : names) {
            xdotool({"key", k});
            usleep(150 * 1000);
        }
    }
    // Focus-colour pixels in a band around a control (its centre and size in
    // window units): the focus frame is drawn just outside it.
    int focus_pixels(const Image& img, int cx, int cy, int w, int h)
    {
        const float* c = default_palette().colours[THEME_FOCUS];
        const int x0 = ox + cx - w / 2 - 8, y0 = oy + cy - h / 2 - 8, x1 = ox + cx + w / 2 + 8, y1 = oy + cy + h / 2 + 8;
        return count_colour(img, x0, y0, x1, y1, c, 40);
    }
    // Waits (10 s at most) until the focus frame is drawn around the control,
    // and keeps that picture as <name>.png in the test's folder.
    bool focus_on(int cx, int cy, int w, int h, const std::string& name, int tries_left = 100)
    {
        Image img;
        for (int tries = 0; tries < tries_left; tries++) {
            read_window_place();  // a scripted size moves it
            img = grab_screen(xvfb_display(x));
            if (focus_pixels(img, cx, cy, w, h) > 2 * (w + h)) break;
            usleep(100 * 1000);
        }
        save_png(img, dir + "/" + name + ".png");
        return focus_pixels(img, cx, cy, w, h) > 2 * (w + h);
    }
    // Tab, one press at a time (at most max), until the focus frame is
    // drawn around the control.
    bool tab_to(int cx, int cy, int w, int h, const std::string& name, int max)
    {
        for (int i = 0; i < max; i++) {
            keys({"Tab"});
            if (focus_on(cx, cy, w, h, name, 5)) return true;
        }
        return false;
    }
    std::string config() { return read_whole_file(dir + "/bin/config.ini"); }
};

// Controls of the SNES test title (window units, 1,100 x 880 window).
constexpr int kPlayW = 210, kPlayH = 46;
constexpr int kNavW = 110, kNavH = 34;
constexpr int kScaleComboX = 436, kScaleComboY = 224, kComboW = 150, kComboH = 30;
constexpr int kSmallScaleX = 563, kSmallConfigureX = 190, kSmallConfigureY = 362;  // in the 700 x 500 window
constexpr int kSkipX = 115, kSkipY = 818, kSkipW = 180, kSkipH = 34;
constexpr int kDialogCancelX = 401, kDialogOkX = 547, kDialogY = 492, kDialogButtonH = 34;
// The save row's Import and Clear; the player card's tabs.
constexpr int kImportX = 257, kClearX = 357, kClearY = 663, kClearW = 84, kClearH = 30;
// The game card's Browse For ROM with no game picked (and no desktop
// dialog program, so a note stands under it and Browse opens the built-in
// browser).
constexpr int kBrowseX = 224, kBrowseY = 557, kBrowseW = 352, kBrowseH = 34;
constexpr int kPlayer1X = 523, kPlayer2X = 647, kPlayerTabY = 190, kPlayerTabW = 120, kPlayerTabH = 30;
// The controller page: the input source list, Up's button.
constexpr int kSourceX = 270, kSourceY = 252, kSourceW = 190;
// The open list's "Keyboard" (an entry's focus frame is one pixel: the size
// is taken a little under the entry's, for the count of its pixels).
constexpr int kSourceKeyboardY = 308, kListEntryW = 176, kListEntryH = 18;
constexpr int kUpBindX = 230, kUpBindY = 403, kBindW = 152, kBindH = 30;

TEST_F(KeyboardWindow, APageAndPlayWithKeysAlone)
{
    start();
    // PLAY, the home page's default, shows the focus from the start.
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "play_focused")) << child_text(child);
    // Tab goes on from PLAY, the last control, to the first: Settings.
    keys({"Tab"});
    ASSERT_TRUE(focus_on(kSettingsX, kHeaderY, kNavW, kNavH, "settings_focused"));
    keys({"Return"});
    ASSERT_TRUE(wait_for_text(child, "[dbg] page settings", 10000)) << child_text(child);
    // The page opens with its first control focused: the window scale list.
    ASSERT_TRUE(focus_on(kScaleComboX, kScaleComboY, kComboW, kComboH, "settings_page"));
    // Enter opens the list, Down and Enter take the next scale.
    keys({"Return", "Down", "Return"});
    // Escape goes back home, where PLAY has the focus again.
    keys({"Escape"});
    ASSERT_TRUE(wait_for_nth(child, "[dbg] page dashboard:", 2)) << child_text(child);
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "home_again"));
    keys({"Return"});
    ChildResult r = finish_child(child, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "launcher: action=0 rom=" + hello_rom() + "\n")) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 20 frames")) << r.err;
    EXPECT_TRUE(has(config(), "WindowScale = 4\n")) << config();
}

// The launcher opens with PLAY focused and the focus shown: the first key a
// player presses acts (it once only revealed the focus), on a small screen
// (the window fitted to 608 x 448) as on a large one.
TEST_F(KeyboardWindow, TheFirstEnterOrSpacePressesPlay)
{
    const struct {
        const char* key;
        const char* usable;  // the screen's usable area, "" the whole 1280 x 1024
        int play_x, play_y;
    } cases[] = {
        {"Return", "", kPlayX, kPlayY},
        {"space", "", kPlayX, kPlayY},
        {"Return", "640x480", 478, 386},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.usable);
        std::map<std::string, std::string> env;
        if (c.usable[0]) env["QVX_FORCE_USABLE_BOUNDS"] = c.usable;
        start(env);
        ASSERT_TRUE(focus_on(c.play_x, c.play_y, kPlayW, kPlayH, std::string("at_launch_") + c.key + c.usable))
            << child_text(child);
        keys({c.key});
        ChildResult r = finish_child(child, 30000);
        child = RunningChild{};
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "launcher: action=0 rom=" + hello_rom() + "\n")) << r.err;
    }
}

// With no game picked PLAY is greyed: the launcher opens with the game
// card's Browse focused and the focus shown, and the first Enter opens the
// file browser (it once opened with no focus at all, so Enter did nothing).
TEST_F(KeyboardWindow, WithNoGameTheFirstEnterBrowses)
{
    start({}, "wait:1000000", "[dbg] page dashboard", false);
    ASSERT_TRUE(focus_on(kBrowseX, kBrowseY, kBrowseW, kBrowseH, "browse_focused")) << child_text(child);
    EXPECT_EQ(focus_pixels(grab_screen(xvfb_display(x)), kPlayX, kPlayY, kPlayW, kPlayH), 0);
    const Image before = grab_screen(xvfb_display(x));
    keys({"Return"});
    // The built-in browser (no desktop dialog program on PATH) over the page.
    bool opened = false;
    Image after;
    for (int tries = 0; tries < 50 && !opened; tries++) {
        usleep(100 * 1000);
        after = grab_screen(xvfb_display(x));
        opened = changed_pixels(before, after, ox + 300, oy + 300, ox + 800, oy + 600) > 20000;
    }
    save_png(after, dir + "/after_enter.png");
    EXPECT_TRUE(opened) << child_text(child);
}

TEST_F(KeyboardWindow, EscapeClosesADialogAndEnterConfirmsIt)
{
    start();
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "play_focused"));
    // Shift+Tab walks back to "Skip launcher on boot"; Space ticks it, which
    // asks first.
    keys({"shift+Tab", "space"});
    ASSERT_TRUE(focus_on(kDialogCancelX, kDialogY, 120, kDialogButtonH, "dialog_open")) << "Tab and the dialog's focus";
    // Tab stays inside the dialog: Cancel, "Skip on Boot", Cancel.
    keys({"Tab"});
    ASSERT_TRUE(focus_on(kDialogOkX, kDialogY, 140, kDialogButtonH, "dialog_tab"));
    keys({"Tab"});
    ASSERT_TRUE(focus_on(kDialogCancelX, kDialogY, 120, kDialogButtonH, "dialog_tab_again"));
    // Escape closes it as Cancel does, and the focus is back on the box.
    keys({"Escape"});
    ASSERT_TRUE(focus_on(kSkipX, kSkipY, kSkipW, kSkipH, "dialog_closed"));
    // Asked again, Tab and Enter confirm.
    keys({"space", "Tab", "Return"});
    ASSERT_TRUE(focus_on(kSkipX, kSkipY, kSkipW, kSkipH, "confirmed"));
    // Escape on the home page goes nowhere; Tab and Enter press PLAY, which
    // writes the settings.
    keys({"Escape", "Tab"});
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "play_again"));
    keys({"Return"});
    ChildResult r = finish_child(child, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "launcher: action=0 rom=")) << r.err;
    EXPECT_TRUE(has(config(), "SkipLauncher = 1\n")) << config();
}

// Tab and Shift+Tab move on from a control that greyed itself out while it
// had the focus: the save row's Clear, once its file is gone (the focus
// stayed on it, and Tab did not move).
TEST_F(KeyboardWindow, TabMovesOnFromAControlThatBecameDisabled)
{
    std::filesystem::create_directories(dir + "/bin/saves");
    write_whole_file(dir + "/bin/saves/test.srm", std::string(8192, '\x5a'));
    start();
    ASSERT_TRUE(tab_to(kClearX, kClearY, kClearW, kClearH, "clear_focused", 12)) << child_text(child);
    // The save goes (another program, or Clear's own dialog): Clear greys out.
    std::filesystem::remove(dir + "/bin/saves/test.srm");
    // Tab goes on to the player card's first tab, and on from there.
    keys({"Tab"});
    ASSERT_TRUE(focus_on(kPlayer1X, kPlayerTabY, kPlayerTabW, kPlayerTabH, "tab_from_greyed"));
    EXPECT_EQ(focus_pixels(grab_screen(xvfb_display(x)), kClearX, kClearY, kClearW, kClearH), 0);
    keys({"Tab"});
    ASSERT_TRUE(focus_on(kPlayer2X, kPlayerTabY, kPlayerTabW, kPlayerTabH, "tab_after"));
    keys({"shift+Tab"});
    ASSERT_TRUE(focus_on(kPlayer1X, kPlayerTabY, kPlayerTabW, kPlayerTabH, "shift_tab_after"));
    // Shift+Tab passes over the greyed Clear to Import.
    keys({"shift+Tab"});
    EXPECT_TRUE(focus_on(kImportX, kClearY, kClearW, kClearH, "over_clear"));
}

// Clear answered with the keys greys Clear out, and the focus moves on at
// once to the next control, as a Tab from it would (the frame stayed on the
// greyed button until a key was pressed).
TEST_F(KeyboardWindow, ClearMovesTheFocusOnAtOnce)
{
    std::filesystem::create_directories(dir + "/bin/saves");
    write_whole_file(dir + "/bin/saves/test.srm", std::string(8192, '\x5a'));
    start();
    ASSERT_TRUE(tab_to(kClearX, kClearY, kClearW, kClearH, "clear_focused", 12)) << child_text(child);
    // Enter asks; the question has Cancel first and focused, Tab goes on to
    // its Clear, and Enter clears.
    keys({"Return", "Tab", "Return"});
    for (int waited = 0; waited < 10000 && std::filesystem::exists(dir + "/bin/saves/test.srm"); waited += 100)
        usleep(100 * 1000);
    ASSERT_FALSE(std::filesystem::exists(dir + "/bin/saves/test.srm")) << child_text(child);
    // No key since: the frame is on the player card's first tab, not on the
    // greyed Clear.
    ASSERT_TRUE(focus_on(kPlayer1X, kPlayerTabY, kPlayerTabW, kPlayerTabH, "after_clear")) << child_text(child);
    EXPECT_EQ(focus_pixels(grab_screen(xvfb_display(x)), kClearX, kClearY, kClearW, kClearH), 0);
}

// The pointer moved over the window (no button pressed) hovers what it is
// over, button after button. Moves injected through XTEST, as xdotool, remote
// desktops and input tools make them, left the hover where the pointer had
// been when the window opened: the window took SDL's global pointer position,
// which X11 updates only from XInput raw events.
TEST_F(KeyboardWindow, ThePointerMovedOverAButtonHoversIt)
{
    start();
    const float* hover = default_palette().colours[THEME_CONTROL_HOVER];
    // The button's fill beside its label has the hover colour.
    auto hovered = [&](const Image& img, int cx) {
        return near_colour(img.at(ox + cx - 46, oy + kHeaderY - 12), hover, 10);
    };
    struct {
        int x;
        const char* name;
    } buttons[] = {{kSettingsX, "settings"}, {kAssistX, "assist"}, {kCreditsX, "credits"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        xdotool({"mousemove", std::to_string(ox + b.x), std::to_string(oy + kHeaderY)});
        Image img;
        for (int tries = 0; tries < 50; tries++) {
            img = grab_screen(xvfb_display(x));
            if (hovered(img, b.x)) break;
            usleep(100 * 1000);
        }
        save_png(img, dir + "/hover_" + b.name + ".png");
        for (const auto& other : buttons) {
            EXPECT_EQ(hovered(img, other.x), &other == &b) << other.name;
        }
    }
}

// A binding captured from the keyboard: Enter opens the capture, the next key
// is taken, and Enter works at once afterwards (its release, which came
// while the capture listened, had kept it down for the UI, and the next
// Enter was lost).
TEST_F(KeyboardWindow, EnterPressesAtOnceAfterAKeyIsCaptured)
{
    write_whole_file(dir + "/bin/config.ini", "[Controller]\nSourceP1 = 1\n");
    start({}, "view:controller;wait:1000000", "[dbg] page controller");
    // Tab by Tab from the player tabs over the input source to Up's button,
    // the binding table's first.
    ASSERT_TRUE(tab_to(kSourceX, kSourceY, kSourceW, kBindH, "source_focused", 4)) << child_text(child);
    ASSERT_TRUE(tab_to(kUpBindX, kUpBindY, kBindW, kBindH, "up_focused", 1));
    keys({"Return", "q"});
    std::string binds;
    for (int waited = 0; waited < 10000 && !has(binds, "= Q\n"); waited += 100) {
        usleep(100 * 1000);
        binds = read_whole_file(dir + "/bin/keybinds.ini");
    }
    ASSERT_TRUE(has(binds, "up      = Q\n")) << binds;
    // Backspace takes the focus to PLAY; one Enter presses it.
    keys({"BackSpace"});
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "play_focused"));
    keys({"Return"});
    ChildResult r = finish_child(child, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "launcher: action=0 rom=")) << r.err;
}

// A list opened with the keys starts on the value it holds: Enter opens the
// input source list and Enter again keeps what was chosen (the list opened
// on its first entry, "None", and Enter, Enter took player 1's keyboard).
TEST_F(KeyboardWindow, AListOpensOnItsCurrentValue)
{
    write_whole_file(dir + "/bin/config.ini", "[Controller]\nSourceP1 = 1\n");
    start({}, "view:controller;wait:1000000", "[dbg] page controller");
    ASSERT_TRUE(tab_to(kSourceX, kSourceY, kSourceW, kBindH, "source_focused", 4)) << child_text(child);
    keys({"Return"});
    // The open list's focus is on "Keyboard", the second entry, under "None".
    ASSERT_TRUE(focus_on(kSourceX, kSourceKeyboardY, kListEntryW, kListEntryH, "list_open")) << child_text(child);
    keys({"Return"});
    ASSERT_TRUE(focus_on(kSourceX, kSourceY, kSourceW, kBindH, "list_closed")) << child_text(child);
    keys({"BackSpace"});
    ASSERT_TRUE(focus_on(kPlayX, kPlayY, kPlayW, kPlayH, "play_focused"));
    keys({"Return"});
    ChildResult r = finish_child(child, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(config(), "SourceP1 = 1\n")) << config();
}

TEST_F(KeyboardWindow, APageOpensAtItsTop)
{
    // A window small enough for the home page's cards to stand one under
    // the other and scroll (700 x 500).
    start({}, "size:700x500;wait:1000000");
    // Shift+Tab from PLAY up to Configure scrolls the page to its end.
    keys({"shift+Tab", "shift+Tab"});
    ASSERT_TRUE(focus_on(kSmallConfigureX, kSmallConfigureY, 290, kComboH, "home_scrolled"));
    // On to PLAY and round to Settings: the settings page opens at its top
    // (not where the home page was scrolled to), its first control focused.
    keys({"Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(wait_for_text(child, "[dbg] page settings", 10000)) << child_text(child);
    EXPECT_TRUE(focus_on(kSmallScaleX, kScaleComboY, kComboW, kComboH, "settings_top"));
}

// The mouse on a window that cannot show a page whole (640 x 480, the
// smallest it can be made): the wheel scrolls every page to its end, where
// its last controls are whole and in reach.
struct SmallWindow : KeyboardWindow {
    // Pixels of the controls' fill inside a control (window units).
    int fill_pixels(const Image& img, int cx, int cy, int w, int h)
    {
        return count_colour(img, ox + cx - w / 2 + 4, oy + cy - h / 2 + 4, ox + cx + w / 2 - 4, oy + cy + h / 2 - 4,
                            default_palette().colours[THEME_CONTROL], 12);
    }
};

TEST_F(SmallWindow, TheWheelScrollsEveryPageToItsEnd)
{
    const struct {
        const char* page;
        const char* last;  // the control that ends the page
        int x, y, w, h;    // where it stands once the page is scrolled to its end
        int edge_x;        // a strip at the card's right edge that no control may be cut at (0: none)
    } cases[] = {
        {"dashboard", "Configure", 176, 301, 250, 30, 0},
        {"settings", "the Save states menu key, above the slot keys", 245, 245, 126, 30, 0},
        // The binding table takes the columns that fit: Select's button ends
        // a column, and no third column is cut off at the card's edge.
        {"controller", "Select's button", 229, 247, 156, 30, 546},
        {"controller", "Reset to Defaults", 281, 299, 142, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.last);
        // The window opens at that size (as the last run left it): the cards
        // below the first never showed before the player scrolls to them.
        // A screen with room for no more (on a larger one the window would
        // grow to the comfortable 820 x 600).
        write_whole_file(dir + "/bin/launcher-window.ini", "logical_width=640\nlogical_height=480\n");
        start({{"QVX_FORCE_USABLE_BOUNDS", "704x544"}}, std::string("view:") + c.page + ";wait:1000000", std::string("[dbg] page ") + c.page);
        ASSERT_TRUE(read_window_place());
        xdotool({"mousemove", std::to_string(ox + 320), std::to_string(oy + 240)});
        xdotool({"click", "--repeat", "30", "--delay", "30", "5"});
        Image img;
        for (int tries = 0; tries < 50; tries++) {
            img = grab_screen(xvfb_display(x));
            if (fill_pixels(img, c.x, c.y, c.w, c.h) > (c.w - 8) * (c.h - 8) / 2) break;
            usleep(100 * 1000);
        }
        save_png(img, dir + "/" + c.page + "_end_" + std::to_string(&c - cases) + ".png");
        EXPECT_GT(fill_pixels(img, c.x, c.y, c.w, c.h), (c.w - 8) * (c.h - 8) / 2);
        if (c.edge_x) { EXPECT_LT(fill_pixels(img, c.edge_x, 190, 24, 148), 20) << "a column cut at the card's edge"; }
        finish_child(child, 0);
    }
}

}  // namespace
