// The launcher's real window under Xvfb, driven by its UI script: every page
// of the navigation opens (clicked, not switched) and its screenshot shows
// it; each console profile's title opens its own palette and sections; the
// host acts on the launcher's results (play with the verified ROM, quit,
// a window that cannot open); a run that changes nothing leaves config.ini
// byte-identical; the boot-timing marks; the remembered window size; clicks
// on a high-density display.
//
// Each run is a private copy of the test-title program (its config.ini,
// rom.cfg and launcher-window.ini stay in the test's folder) on a private
// Xvfb server; without Xvfb the tests skip.
#include <gtest/gtest.h>


#include <dirent.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/profiles/console_profile.h"
#include "launcher/theme/palette.h"
#include "runtime/hash.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

#include "window_test_support.h"

namespace {
TEST(LauncherWindow, EveryNavigationPageOpensAndShowsIt)
{
    const std::string d = fresh_test_dir();
    auto shot = [&](const char* name) { return "wait:3;shot:" + d + "/" + name + ".png;"; };
    std::string script = shot("home") + "click:" + std::to_string(kSettingsX) + "," + std::to_string(kHeaderY) + ";" +
                         shot("settings") + "click:1021,47;" + shot("home2") + "click:" + std::to_string(kAssistX) +
                         ",47;" + shot("assist") + "click:1021,47;wait:2;click:" + std::to_string(kCreditsX) + ",47;" +
                         shot("credits") + "view:controller;" + shot("controller") + "quit";
    // No desktop dialog program on PATH: the game card then says so under
    // Browse, and its picture has the height the checks below expect.
    TitleRun run = run_titles("snes", {"--launcher"}, script, {{"PATH", d + "/nobin"}}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("launcher: action=1"), std::string::npos) << run.child.err;
    const ThemePalette& pal = default_palette();
    std::map<std::string, Image> shots;
    for (const char* name : {"home", "settings", "home2", "assist", "credits", "controller"}) {
        shots[name] = load_png(d + "/" + name + ".png");
        const Image& img = shots[name];
        SCOPED_TRACE(name);
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img.w, 1100);
        EXPECT_EQ(img.h, 880);
        EXPECT_GT(distinct_colours(img), 40) << "a drawn page, not a cleared window";
        // The default palette's backdrop where no card is: the tinted band
        // at the top left and the gradient at the bottom left.
        float want[3];
        backdrop_colour(pal, 10, img.h, want);
        EXPECT_TRUE(near_colour(img.at(4, 10), want, 6));
        backdrop_colour(pal, img.h - 5, img.h, want);
        EXPECT_TRUE(near_colour(img.at(4, img.h - 5), want, 6));
        // The title line in the text colour beside the brand mark.
        EXPECT_GT(count_colour(img, 80, 24, 260, 56, pal.colours[THEME_TEXT]), 60);
        // A section header in the accent colour at the top of the body (at
        // home, the picture's mark).
        EXPECT_GT(count_colour(img, 40, 110, 400, 260, pal.colours[THEME_ACCENT]), 40);
    }
    // The header shows the navigation of the page it is on: three buttons at
    // home, one "< Back" elsewhere.
    for (const char* home : {"home", "home2"}) {
        EXPECT_TRUE(button_at(shots[home], kSettingsX, kHeaderY)) << home;
        EXPECT_TRUE(button_at(shots[home], kAssistX, kHeaderY)) << home;
    }
    for (const char* page : {"settings", "assist", "credits", "controller"}) {
        EXPECT_FALSE(button_at(shots[page], kSettingsX, kHeaderY)) << page;
        EXPECT_TRUE(button_at(shots[page], kBackX, kHeaderY)) << page;
    }
    // Each page logged what it drew, in the order the clicks opened them.
    const std::string& err = run.child.err;
    size_t a = err.find("[dbg] page dashboard: game controller");
    size_t b = err.find("[dbg] page settings: video audio hotkeys", a);
    size_t c = err.find("[dbg] page assist_tools:", b);
    size_t e = err.find("[dbg] page credits:", c);
    size_t f = err.find("[dbg] page controller: controller_config", e);
    EXPECT_NE(a, std::string::npos) << err;
    EXPECT_NE(b, std::string::npos) << err;
    EXPECT_NE(c, std::string::npos) << err;
    EXPECT_NE(e, std::string::npos) << err;
    EXPECT_NE(f, std::string::npos) << err;
}

class LauncherProfile : public ::testing::TestWithParam<const char*> {};

TEST_P(LauncherProfile, OpensItsOwnPaletteAndSections)
{
    const std::string profile = GetParam();
    const std::string d = fresh_test_dir("_" + profile);
    std::string script = "wait:3;shot:" + d + "/home.png;view:settings;wait:3;shot:" + d + "/settings.png;quit";
    TitleRun run = run_titles(profile, {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const ConsoleProfile* p = oui_console_profile_by_id(profile.c_str());
    ASSERT_NE(p, nullptr);
    // The palette of the title's console tag.
    static const std::map<std::string, const char*> kTags = {
        {"snes", nullptr}, {"psx", "psx"}, {"gba", "gba"}, {"n64", "n64"},   {"nes", "nes"},     {"genesis", "genesis"},
        {"gb", "gb"},      {"gbc", "gbc"}, {"nds", "nds"}, {"smsgg", nullptr}, {"vb", nullptr},
    };
    ThemePalette pal;
    oui_console_palette(&pal, kTags.at(profile));
    for (const char* name : {"home", "settings"}) {
        Image img = load_png(d + "/" + name + ".png");
        SCOPED_TRACE(name);
        ASSERT_TRUE(img.ok());
        EXPECT_GT(distinct_colours(img), 40);
        float want[3];
        for (int y : {10, 40, 700, img.h - 5}) {
            backdrop_colour(pal, y, img.h, want);
            const uint8_t* got = img.at(4, y);
            EXPECT_TRUE(near_colour(got, want, 6)) << "y " << y << ": " << int(got[0]) << "," << int(got[1]) << ","
                                                   << int(got[2]) << " want " << want[0] * 255 << ","
                                                   << want[1] * 255 << "," << want[2] * 255;
        }
        EXPECT_GT(count_colour(img, 40, 110, 600, 230, pal.colours[THEME_ACCENT]), 30) << "a section header";
    }
    // The sections drawn are the profile's, as the title makes them visible.
    std::string home = "[dbg] page dashboard:";
    std::string settings = "[dbg] page settings:";
    for (const char* const* id = p->home_sections; *id; id++) {
        std::string s = *id;
        bool shown = s == "game" || s == "controller" || (s == "save" && p->save_kind != 0);
        if (shown) home += " " + s;
    }
    EXPECT_NE(run.child.err.find(home + "\n"), std::string::npos) << run.child.err;
    EXPECT_NE(run.child.err.find(settings + " video audio"), std::string::npos) << run.child.err;
}

INSTANTIATE_TEST_SUITE_P(Profiles, LauncherProfile,
                         ::testing::Values("snes", "psx", "gba", "n64", "nes", "genesis", "gb", "gbc", "nds", "smsgg",
                                           "vb"));

// The window's first picture is the page as it stays, every card at its full
// height and PLAY framed by the focus: on a large screen, on a small one
// (the window fitted to it after it opened) and with a size kept from a small
// screen (grown after it opened). The first picture once showed the cards
// one line tall and PLAY without its frame (a card measures its content on
// the frame before, and the focus is placed during the first frame), and a
// window sized after it opened drew its first page into the corner its first
// size covered.
TEST(LauncherWindow, TheFirstPictureIsTheSettledHomePage)
{
    const struct {
        const char* screen;
        int kept_w, kept_h;  // launcher-window.ini, 0 none
    } cases[] = {{"1280x1024x24", 0, 0}, {"640x480x24", 0, 0}, {"1280x1024x24", 608, 448}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " kept " + std::to_string(c.kept_w));
        const std::string d = fresh_test_dir("_" + std::to_string(&c - cases));
        if (c.kept_w) {
            std::filesystem::create_directories(d + "/bin");
            write_whole_file(d + "/bin/launcher-window.ini", "logical_width=" + std::to_string(c.kept_w) +
                                                                 "\nlogical_height=" + std::to_string(c.kept_h) + "\n");
        }
        const std::string first = d + "/first.png", settled = d + "/settled.png";
        auto env = rom_digests(hello_rom());
        env["PATH"] = d + "/nobin";
        TitleRun run = run_titles("snes", {"--launcher", hello_rom()},
                                  "shot:" + first + ";wait:20;shot:" + settled + ";quit", env, d, c.screen);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        const Image a = load_png(first), b = load_png(settled);
        ASSERT_TRUE(a.ok() && b.ok());
        ASSERT_EQ(a.w, b.w);
        ASSERT_EQ(a.h, b.h);
        int differ = 0;
        for (size_t i = 0; i < a.rgb.size(); i++) differ += std::abs(a.rgb[i] - b.rgb[i]) > 8;
        EXPECT_EQ(differ, 0) << first << " and " << settled << " differ";
        // PLAY, at the bottom right, in its focus frame.
        const ThemePalette& pal = default_palette();
        EXPECT_GT(count_colour(a, a.w / 2, a.h - 110, a.w, a.h, pal.colours[THEME_FOCUS], 40), 200)
            << "PLAY's focus frame is not on " << first;
    }
}

TEST(LauncherHost, PlayWithTheVerifiedRomStartsTheGame)
{
    std::string rom = hello_rom();
    std::string script = "wait:3;click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:5";
    auto env = rom_digests(rom);
    env["KORVANE_RUN_FRAMES"] = "20";
    TitleRun run = run_titles("snes", {"--launcher", rom}, script, env);
    SKIP_WITHOUT_XVFB(run);
    const std::string& err = run.child.err;
    EXPECT_EQ(run.child.exit_code, 0) << err;
    EXPECT_NE(err.find("launcher: action=0 rom=" + rom + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("rom resolved: " + rom + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("exit: RUN_FRAMES reached after 20 frames"), std::string::npos) << err;
    // The verified ROM is remembered for the next start.
    EXPECT_EQ(read_whole_file(run.dir + "/bin/rom.cfg"), rom + "\n");
}

// The dashboard's player card says what the seat plays with now: a Gamepad
// seat without a pad is not "connected", a keyboard seat is the keyboard.
TEST(LauncherWindow, PlayerCardSaysWhetherItsGamepadIsConnected)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini", "[Controller]\nSourceP1 = 2\nSourceP2 = 1\n");
    std::string script = "wait:3;shot:" + d + "/p1.png;click:647,189;wait:3;shot:" + d + "/p2.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const ThemePalette& pal = default_palette();
    // The marker: a circle and its text right of "Configure".
    auto marker = [&](const Image& img, int colour) { return count_colour(img, 800, 412, 1090, 446, pal.colours[colour]); };
    Image p1 = load_png(d + "/p1.png"), p2 = load_png(d + "/p2.png");
    ASSERT_TRUE(p1.ok());
    ASSERT_TRUE(p2.ok());
    EXPECT_GT(marker(p1, THEME_WARNING), 60) << "\"no gamepad connected\" in the warning colour";
    EXPECT_LT(marker(p1, THEME_GOOD), 5) << "no green \"connected\" without a pad";
    EXPECT_GT(marker(p2, THEME_GOOD), 30) << "the keyboard seat";
    EXPECT_LT(marker(p2, THEME_WARNING), 5);
}

// The test-title program started on a display of its own and left running,
// for tests that look at it while it runs (the display goes with the record).
struct LiveTitle {
    XServer x;
    RunningChild child;
    std::string dir, why;
    ~LiveTitle() { xvfb_stop(&x); }
};

// kept: launcher-window.ini, the size a last run kept ("": none).
bool start_live_title(LiveTitle* t, const std::vector<std::string>& args, std::map<std::string, std::string> env,
                      const std::string& config = "", const std::string& suffix = "",
                      const char* screen = "1280x1024x24", const std::string& kept = "")
{
    t->dir = fresh_test_dir(suffix);
    const std::string exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, t->dir);
    if (!config.empty()) write_whole_file(t->dir + "/bin/config.ini", config);
    if (!kept.empty()) write_whole_file(t->dir + "/bin/launcher-window.ini", kept);
    std::error_code ec;
    std::filesystem::create_directory_symlink(KORVANE_ASSETS_DIR, t->dir + "/bin/assets", ec);
    if (!xvfb_start(&t->x, &t->why, screen)) {
        t->why = "no display: " + t->why;
        return false;
    }
    env.insert({{"DISPLAY", xvfb_display(t->x)}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                {"KORVANE_TEST_PROFILE", "snes"}, {"KORVANE_NO_LAUNCHER", "\x01unset"}});
    std::vector<std::string> argv = {"korvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    t->child = start_child(exe, argv, t->dir, env);
    return true;
}

// A launcher nobody touches waits for events instead of redrawing: over ten
// seconds it uses less than 5% of a core (it used more than a whole core on
// software OpenGL), and a quit still ends it at once.
TEST(LauncherWindow, AnIdleLauncherSleepsAndStillAnswers)
{
    LiveTitle t;
    if (!start_live_title(&t, {"--launcher"}, {{"QVX_SCRIPT", "\x01unset"}})) GTEST_SKIP() << t.why;
    RunningChild& c = t.child;
    ASSERT_TRUE(wait_for_text(c, "launcher: opening GUI", 20000)) << child_text(c);
    auto cpu_seconds = [&] {
        std::string stat = read_whole_file("/proc/" + std::to_string(c.pid) + "/stat");
        size_t at = stat.rfind(')');
        if (at == std::string::npos) return -1.0;
        std::istringstream rest(stat.substr(at + 2));
        std::string field;
        double ticks = 0;
        // Fields 14 and 15 (user and system time) are the 12th and 13th after the name.
        for (int i = 3; i <= 15 && rest >> field; i++)
            if (i >= 14) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the window is up and drawn
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = cpu_seconds() - before;
    EXPECT_GE(before, 0);
    std::printf("idle launcher: %.2f s of CPU in 10 s\n", used);
    EXPECT_LT(used, 0.5) << "an idle launcher used " << used << " s of CPU in 10 s";
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 5000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("exit: player quit from the launcher"), std::string::npos) << r.err;
}

// PLAY keeps one window: the launcher's X window goes on as the game's, with
// the game's title and size, centred where the launcher was.
TEST(LauncherHost, PlayKeepsTheLaunchersWindowForTheGame)
{
    std::string xdotool;
    if (!find_program("xdotool", &xdotool)) GTEST_SKIP() << "xdotool is not installed";
    const std::string rom = hello_rom();
    auto env = rom_digests(rom);
    env.insert({{"KORVANE_RUN_FRAMES", "600"},
                {"QVX_SCRIPT", "wait:40;click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:5"}});
    LiveTitle t;
    if (!start_live_title(&t, {"--launcher", rom}, env)) GTEST_SKIP() << t.why;
    RunningChild& c = t.child;
    auto windows = [&](int pid) {
        ChildResult r = run_child(xdotool, {"xdotool", "search", "--pid", std::to_string(pid)}, t.dir,
                                  {{"DISPLAY", xvfb_display(t.x)}});
        return r.out;
    };
    ASSERT_TRUE(wait_for_text(c, "[dbg] page dashboard", 20000)) << child_text(c);
    const std::string launcher_windows = windows(c.pid);
    EXPECT_FALSE(launcher_windows.empty());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    EXPECT_EQ(windows(c.pid), launcher_windows) << "the game opened another window";
    const std::string text = child_text(c);
    // The launcher's 1,100 x 880 window was centred on the 1,280 x 1,024
    // screen: the game's 960 x 720 (scale 3) keeps that centre (640, 512).
    EXPECT_NE(text.find("window: the launcher's goes on as the game's, 960x720 at 160,152"), std::string::npos)
        << text;
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // The OpenGL back end on that window gets the context it asks for (3.3
    // core), not one of the launcher's requests.
    LiveTitle gl;
    if (!start_live_title(&gl, {"--launcher", rom}, env, "[Graphics]\nOutputMethod = OpenGL\n", "_gl"))
        GTEST_SKIP() << gl.why;
    ASSERT_TRUE(wait_for_text(gl.child, "entering main loop", 20000)) << child_text(gl.child);
    const std::string gl_text = child_text(gl.child);
    EXPECT_NE(gl_text.find("window: the launcher's goes on as the game's"), std::string::npos) << gl_text;
    EXPECT_NE(gl_text.find("renderer initialized: opengl"), std::string::npos) << gl_text;
    EXPECT_NE(gl_text.find("(Core Profile)"), std::string::npos) << gl_text;
    kill(gl.child.pid, SIGTERM);
    EXPECT_EQ(finish_child(gl.child, 20000).exit_code, 0);
}

// The scale keys resize the game's window on a 640 x 480 screen after a
// launcher whose kept size (1,100 x 880, from a large screen) the screen
// had no room for, with the new config.ini's WindowScale = 3: the window
// opens at 2x (the largest that fits), Ctrl+Down takes it to 1x and Ctrl+Up
// back, and a key that cannot go further says why on the picture. The
// launcher had maximised its window, and the game's kept the mark, so both
// keys did nothing for the whole run and said nothing.
TEST(LauncherHost, TheScaleKeysResizeTheGameWindowAfterAFittedLauncher)
{
    std::string xdotool;
    if (!find_program("xdotool", &xdotool)) GTEST_SKIP() << "xdotool is not installed";
    const std::string rom = hello_rom();
    auto env = rom_digests(rom);
    // PLAY in the launcher's 608 x 448 window.
    env.insert({{"KORVANE_RUN_FRAMES", "1000000"}, {"QVX_SCRIPT", "wait:20;click:478,386;wait:5"}});
    LiveTitle t;
    if (!start_live_title(&t, {"--launcher", rom}, env, "", "", "640x480x24", "logical_width=1100\nlogical_height=880\n"))
        GTEST_SKIP() << t.why;
    RunningChild& c = t.child;
    auto x = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(xdotool, argv, t.dir, {{"DISPLAY", xvfb_display(t.x)}});
    };
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    EXPECT_NE(child_text(c).find("window: the launcher's goes on as the game's, 640x480"), std::string::npos)
        << child_text(c);
    std::string window = x({"search", "--pid", std::to_string(c.pid)}).out;
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(x({"windowfocus", "--sync", window}).exit_code, 0);
    auto geometry = [&] {
        const std::string g = x({"getwindowgeometry", window}).out;
        const size_t at = g.find("Geometry: ");
        return at == std::string::npos ? std::string() : g.substr(at + 10, g.find('\n', at) - at - 10);
    };
    const struct {
        const char* key;
        const char* size;  // the window afterwards
        bool says_why;     // a toast at the window's top left
    } steps[] = {
        {"ctrl+Down", "320x240", false},
        {"ctrl+Down", "320x240", true},   // 1x is the smallest
        {"ctrl+Up", "640x480", false},
        {"ctrl+Up", "640x480", true},     // 3x is too big for the screen
    };
    for (const auto& st : steps) {
        const std::string name = std::to_string(&st - steps) + "_" + st.key;
        SCOPED_TRACE(name);
        // Held a moment: a tap can fall between two polls of the keyboard.
        x({"keydown", st.key});
        usleep(200 * 1000);
        x({"keyup", st.key});
        std::string now;
        for (int tries = 0; tries < 100 && (now = geometry()) != st.size; tries++) usleep(100 * 1000);
        EXPECT_EQ(now, st.size);
        if (!st.says_why) continue;
        // The toast: light text on a dark box over the (black) picture, in
        // its first lines.
        usleep(300 * 1000);
        Image img = grab_screen(xvfb_display(t.x));
        ASSERT_TRUE(img.ok());
        const std::string shot = t.dir + "/" + name + ".png";
        save_png(img, shot);
        int left = 0, top = 0, w = 0, h = 0;
        const std::string g = x({"getwindowgeometry", window}).out;
        std::sscanf(g.substr(g.find("Position: ") + 10).c_str(), "%d,%d", &left, &top);
        std::sscanf(now.c_str(), "%dx%d", &w, &h);
        const float light[3] = {0.95f, 0.95f, 0.95f};
        EXPECT_GT(count_colour(img, left, top, left + w, top + h, light, 40), 150) << shot;
    }
    kill(c.pid, SIGTERM);
    EXPECT_EQ(finish_child(c, 20000).exit_code, 0);
}

TEST(LauncherHost, AnUnverifiedRomCannotBePlayed)
{
    std::string rom = hello_rom();
    std::string script = "wait:3;click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:5;quit";
    auto env = rom_digests(rom);
    env["KORVANE_TEST_ROM_SHA256"] = std::string(64, 'a');
    env["KORVANE_RUN_FRAMES"] = "20";  // should the game start after all, it ends
    TitleRun run = run_titles("snes", {"--launcher", rom}, script, env);
    SKIP_WITHOUT_XVFB(run);
    EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("launcher: action=1 rom=(none)"), std::string::npos) << run.child.err;
    EXPECT_FALSE(std::filesystem::exists(run.dir + "/bin/rom.cfg")) << "a ROM that does not verify is not remembered";
}

TEST(LauncherHost, QuitEndsTheProgramAndLeavesConfigByteIdentical)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    // Spacing, case and comments of the player's own: a run that changes
    // nothing must not reformat any of it.
    const std::string config = "; my settings\n[Graphics]\nWindowScale=4\nvsync = 1\n  Fullscreen = 0 ; never\n"
                               "[Sound]\nEnableAudio = 1\nVolume=70\nAudioFreq = 48000\n[GamepadMap]\n"
                               "GamepadDeadzone = 6000\nDeadzone = 37\nDeadzoneP2 = 20\n[Rewind]\nDepth = 60\n"
                               "Interval = 6\n";
    write_whole_file(d + "/bin/config.ini", config);
    TitleRun run = run_titles("snes", {"--launcher"}, "wait:3;view:settings;wait:2;quit", {}, d);
    SKIP_WITHOUT_XVFB(run);
    EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("exit: player quit from the launcher"), std::string::npos) << run.child.err;
    EXPECT_EQ(run.child.err.find("rom resolved"), std::string::npos) << "no game after a quit";
    EXPECT_EQ(read_whole_file(d + "/bin/config.ini"), config);
}

TEST(LauncherHost, WindowThatCannotOpenGoesOnWithoutTheLauncher)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        int exit_code;
        const char* says;
    } cases[] = {
        // The window's OpenGL library cannot be loaded: the game runs in its
        // own (SDL-rendered) window.
        {"no_gl", {{"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"}, {"KORVANE_RUN_FRAMES", "10"}}, 0,
         "[launcher] SDL_CreateWindow failed: "},
        // No display at all: the launcher cannot start, and neither can the
        // game's window.
        {"no_display", {{"DISPLAY", "\x01unset"}, {"WAYLAND_DISPLAY", "\x01unset"}}, 1, "[launcher] SDL_Init failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rom = hello_rom();
        TitleRun run = run_titles("snes", {"--launcher", rom}, "quit", c.env, fresh_test_dir(std::string("_") + c.name));
        SKIP_WITHOUT_XVFB(run);
        const std::string& err = run.child.err;
        EXPECT_EQ(run.child.exit_code, c.exit_code) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("launcher: action=2 rom=(none)"), std::string::npos) << err;
        EXPECT_NE(err.find("rom resolved: " + rom + "\n"), std::string::npos) << err;
        if (c.exit_code == 0) {
            EXPECT_NE(err.find("exit: RUN_FRAMES reached after 10 frames"), std::string::npos) << err;
        }
    }
}

TEST(LauncherHost, BootTimingPrintsEveryMarkInOrder)
{
    TitleRun run = run_titles("snes", {"--launcher"}, "wait:1;quit", {{"QVX_BOOT_TIMING", "1"}});
    SKIP_WITHOUT_XVFB(run);
    EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
    static const char* const kMarks[] = {
        "oui:run_window:enter",   "oui:platform_open:begin", "oui:platform_open:window+gl_ready",
        "oui:model+binds_ready",  "oui:backend_run:begin",   "oui:imgui_gl_ready",
        "oui:textures_loaded",    "oui:fonts_built",         "oui:first_swap",
        "oui:action_requested",   "oui:input_closed",        "oui:backend_closed",
        "oui:platform_closed",
    };
    std::vector<std::string> marks;
    std::istringstream in(run.child.err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[boot-timing] +", 0) != 0) continue;
        EXPECT_NE(line.find(" ms  total "), std::string::npos) << line;
        marks.push_back(line.substr(line.rfind(' ') + 1));
    }
    ASSERT_EQ(marks.size(), sizeof kMarks / sizeof kMarks[0]) << run.child.err;
    for (size_t i = 0; i < marks.size(); i++) EXPECT_EQ(marks[i], kMarks[i]);
    // Off when the first variable says so, whatever the second says.
    TitleRun off = run_titles("snes", {"--launcher"}, "quit", {{"QVX_BOOT_TIMING", "1"}, {"PSX_LAUNCHER_BOOT_TIMING", "0"}});
    EXPECT_EQ(off.child.err.find("[boot-timing]"), std::string::npos);
}

TEST(LauncherWindow, WindowSizeIsRememberedBesideConfig)
{
    const std::string d = fresh_test_dir();
    TitleRun first = run_titles("snes", {"--launcher"}, "wait:2;size:1150x900;wait:3;quit", {}, d);
    SKIP_WITHOUT_XVFB(first);
    ASSERT_EQ(first.child.exit_code, 0) << first.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1150\nlogical_height=900\n");
    // The next run opens at that size; the window cannot be made narrower
    // than its minimum (640 units), and the minimum is what is kept.
    TitleRun second = run_titles("snes", {"--launcher"}, "wait:3;shot:" + d + "/second.png;size:150x700;wait:3;quit", {}, d);
    Image img = load_png(d + "/second.png");
    ASSERT_TRUE(img.ok()) << second.child.err;
    EXPECT_EQ(img.w, 1150);
    EXPECT_EQ(img.h, 900);
    EXPECT_EQ(read_whole_file(d + "/bin/launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=640\nlogical_height=700\n");
}

// A size the last run kept on a small screen is not kept on a larger one:
// the window opens at the usual 1,100 x 880 (the home page's cards side by
// side with the box art) where the screen has room, and a kept size larger
// than the screen is fitted to it.
TEST(LauncherWindow, AKeptSizeFitsTheScreenItOpensOn)
{
    const struct {
        int kept_w, kept_h;
        const char* screen;
        int want_w, want_h;
    } cases[] = {
        {608, 448, "1280x1024x24", 1100, 880}, // kept on a 640 x 480 screen
        {608, 448, "640x480x24", 608, 448},    // the same small screen again
        {1100, 880, "640x480x24", 608, 448},   // larger than the screen
        {1150, 900, "1280x1024x24", 1150, 900}, // a larger size the player chose
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept_w) + "x" + std::to_string(c.kept_h) + " on " + c.screen);
        const std::string d = fresh_test_dir("_" + std::to_string(&c - cases));
        std::filesystem::create_directories(d + "/bin");
        write_whole_file(d + "/bin/launcher-window.ini", "logical_width=" + std::to_string(c.kept_w) +
                                                             "\nlogical_height=" + std::to_string(c.kept_h) + "\n");
        TitleRun run = run_titles("snes", {"--launcher", hello_rom()}, "wait:3;shot:" + d + "/home.png;quit",
                                  rom_digests(hello_rom()), d, c.screen);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        Image img = load_png(d + "/home.png");
        ASSERT_TRUE(img.ok()) << run.child.err;
        EXPECT_EQ(img.w, c.want_w);
        EXPECT_EQ(img.h, c.want_h);
        if (c.want_w >= 1100) {
            // The box art: its frame's accent-coloured picture above the
            // verdict in the game card (left column).
            EXPECT_GT(count_colour(img, 30, 120, 420, 400, default_palette().colours[THEME_ACCENT_A], 30), 200)
                << "the box art is shown";
        }
    }
}

TEST(LauncherWindow, DamagedFontFilesBesideTheProgramArePassedOver)
{
    // The program's own assets/fonts holds a main font of random bytes and a
    // symbol font cut short: the launcher names them, uses the system's
    // fonts instead and draws its page (it used to stop on an assertion).
    const std::string d = fresh_test_dir();
    const std::string assets = d + "/bin/assets";
    std::filesystem::create_directories(assets + "/fonts");
    for (const char* sub : {"img", "shaders"})
        std::filesystem::create_directory_symlink(std::string(KORVANE_ASSETS_DIR) + "/" + sub, assets + "/" + sub);
    std::string random(6000, '\0');
    uint32_t seed = 99;
    for (char& c : random) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
    write_whole_file(assets + "/fonts/LatoLatin-Regular.ttf", random);
    const char* symbols = "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";
    std::string cut = read_whole_file(symbols);
    write_whole_file(assets + "/fonts/NotoSansSymbols2-Regular.ttf", cut.substr(0, cut.size() / 3));
    TitleRun run = run_titles("snes", {"--launcher"}, "wait:3;shot:" + d + "/home.png;quit", {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string& err = run.child.err;
    EXPECT_NE(err.find("[oui] " + assets + "/fonts/LatoLatin-Regular.ttf is not a font the launcher can read"),
              std::string::npos)
        << err;
    if (!cut.empty()) {
        EXPECT_NE(err.find("[oui] " + assets + "/fonts/NotoSansSymbols2-Regular.ttf is not a font the launcher can read"),
                  std::string::npos)
            << err;
    }
    Image img = load_png(d + "/home.png");
    ASSERT_TRUE(img.ok()) << err;
    EXPECT_GT(distinct_colours(img), 40);
    EXPECT_GT(count_colour(img, 80, 24, 260, 56, default_palette().colours[THEME_TEXT]), 60) << "the title is drawn";
}

TEST(LauncherWindow, ScriptedClicksLandOnAHighDensityDisplay)
{
    // A forced scale of 2 on a display that reports pixels: the window is
    // twice the logical size, and a click at the logical position of the
    // Settings button opens the settings page.
    const std::string d = fresh_test_dir();
    std::string script = "wait:3;click:" + std::to_string(kSettingsX) + "," + std::to_string(kHeaderY) +
                         ";wait:3;shot:" + d + "/settings.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {{"QVX_FORCE_SCALE", "2"}}, d, "2400x2000x24");
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("[dbg] page settings:"), std::string::npos) << run.child.err;
    Image img = load_png(d + "/settings.png");
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img.w, 2200);
    EXPECT_EQ(img.h, 1760);
}

// The in-game launcher over a running game (opened by its self-test at
// frame 20): RESUME applies the settings and the game goes on; QUIT GAME
// ends the program; a change the running game cannot take restarts the
// program from a saved state.
constexpr int kQuitGameX = 765;

TEST(InGameLauncher, ResumeQuitAndRestart)
{
    const std::string rom = hello_rom();
    const std::vector<std::string> args = {"--no-launcher", "--rom", rom};
    {
        SCOPED_TRACE("resume");
        const std::string d = fresh_test_dir("_resume");
        std::string script = "wait:3;shot:" + d + "/ingame.png;click:" + std::to_string(kPlayX) + "," +
                             std::to_string(kPlayY) + ";wait:2";
        TitleRun run = run_titles("snes", args, script,
                                  {{"KORVANE_INGAME_LAUNCHER_SELFTEST", "20"}, {"KORVANE_RUN_FRAMES", "60"}}, d);
        SKIP_WITHOUT_XVFB(run);
        const std::string& err = run.child.err;
        EXPECT_EQ(run.child.exit_code, 0) << err;
        EXPECT_NE(err.find("in-game launcher OPEN - guest frozen"), std::string::npos) << err;
        EXPECT_NE(err.find("in-game launcher: action=0 rom=" + rom + "\n"), std::string::npos) << err;
        EXPECT_NE(err.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << err;
        EXPECT_NE(err.find("exit: RUN_FRAMES reached after 60 frames"), std::string::npos) << err;
        // The in-game launcher's bar: QUIT GAME beside RESUME.
        Image img = load_png(d + "/ingame.png");
        ASSERT_TRUE(img.ok());
        EXPECT_TRUE(button_at(img, kQuitGameX, kPlayY));
        EXPECT_GT(count_colour(img, kPlayX - 100, kPlayY - 20, kPlayX + 100, kPlayY + 20,
                               default_palette().colours[THEME_ACCENT_A], 20),
                  2000)
            << "RESUME in the accent colour";
    }
    {
        SCOPED_TRACE("quit");
        std::string script = "wait:3;click:" + std::to_string(kQuitGameX) + "," + std::to_string(kPlayY) + ";wait:2";
        TitleRun run = run_titles("snes", args, script,
                                  {{"KORVANE_INGAME_LAUNCHER_SELFTEST", "20"}, {"KORVANE_RUN_FRAMES", "600"}},
                                  fresh_test_dir("_quit"));
        SKIP_WITHOUT_XVFB(run);
        EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
        EXPECT_NE(run.child.err.find("exit: player quit from the in-game launcher after 20 frames"), std::string::npos)
            << run.child.err;
    }
    {
        SCOPED_TRACE("restart");
        std::string script = "wait:3;click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:2";
        TitleRun run = run_titles("snes", args, script,
                                  {{"KORVANE_INGAME_LAUNCHER_SELFTEST", "20"},
                                   {"KORVANE_INGAME_LAUNCHER_SELFTEST_RESTART", "1"},
                                   {"KORVANE_RUN_FRAMES", "30"}},
                                  fresh_test_dir("_restart"), "1280x1024x24", wait_for_program_copies);
        SKIP_WITHOUT_XVFB(run);
        const std::string& err = run.child.err;
        EXPECT_EQ(run.child.exit_code, 0) << err;
        EXPECT_NE(err.find("in-game launcher: the self-test changed, which a running game cannot take; restarting "
                           "from this moment"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("in-game launcher: restarted"), std::string::npos) << err;
        // The program started again loaded the resume state and removed it.
        EXPECT_FALSE(std::filesystem::exists(run.dir + "/bin/saves/resume.sav"));
        EXPECT_TRUE(std::filesystem::exists(run.dir + "/bin/saves")) << "the state was written there first";
    }
}

// The overlay self-test's virtual pad opens the save-state browser and the
// rewind filmstrip by their gestures and closes both from inside them.
TEST(OverlaySelftest, PadOpensAndClosesBothOverlays)
{
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, dir);
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "--rom", hello_rom()}, dir,
                              {{"SDL_VIDEODRIVER", "dummy"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"KORVANE_OVERLAY_SELFTEST_PAD", "30"},
                               {"KORVANE_RUN_FRAMES", "200"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const char* const kLines[] = {
        "[overlay_selftest_pad] virtual gamepad attached",
        "[overlay_selftest_pad] frame 30: holding Select+R on the pad",
        "save-state browser OPEN",
        "save-state browser CLOSED after",
        "[overlay_selftest_pad] frame 90: holding Select+R3 on the pad",
        "rewind filmstrip OPEN",
        "rewind filmstrip CLOSED after",
        "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad",
    };
    size_t at = 0;
    for (const char* line : kLines) {
        at = r.err.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << r.err;
        if (at == std::string::npos) break;
    }
    EXPECT_EQ(r.err.find("FAIL"), std::string::npos) << r.err;
}

}  // namespace
