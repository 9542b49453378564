// The main loop end to end, headless: each case runs this test program
// again as a child (LoopChild.Run) that builds a machine around a small fake
// game, starts SDL with the dummy drivers and runs desktop_main_loop_run; the
// parent checks the exit code, the log lines and the files.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/config_internal.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/relaunch.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "launcher/input/keybinds.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/state/statemenu.h"
#include "tests/support/child_process.h"

namespace {

// ---------------------------------------------------------------------------
// The child: a fake game whose frame counts B presses into work RAM $0020 and
// whose render pass fills the picture with one colour.
// ---------------------------------------------------------------------------
const uint32_t k_picture_colour = 0x00336699u;

// Counts frames with B held, not separate presses: B held for five frames adds 5. The script test
// relies on this when it waits for $0020 to reach 5 after "press b 5", and the tap test when it
// expects a count of 1.
void fake_frame_entry()
{
    if (g_snes && (g_snes->pad1 & SNES_BTN_B)) g_ram[0x20]++;
}

// Fills all 256 x 224 pixels on each pass, so that whichever frame a screenshot or a dump catches,
// its picture has the one known colour. XvfbWindowAtScaleAndScreenshotHotkey looks for that colour
// in the middle of its file.
void fake_render_pass()
{
    for (int i = 0; i < 256 * 224; i++) g_framebuffer[i] = k_picture_colour;
}

GameInfo g_fake_info = [] {
    GameInfo gi = {};
    gi.slug = "loop-test";
    gi.frame_entry = fake_frame_entry;
    gi.render_pass = fake_render_pass;
    gi.save_prefix = "save";
    return gi;
}();

// The fallback applies only when the variable is not set at all; a variable set to the empty
// string comes back as the empty string.
const char* env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// A key pressed and released before the loop looks, as a quick typist or an
// input script does: both events are queued at once.
void push_key_tap(const char* name)
{
    // SDL_PushEvent copies the event into the queue, so the one local record can be changed and
    // pushed a second time. Pushing does not touch SDL's keyboard state array: the tap exists only
    // as these two events, and code that merely polls the array would miss it.
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    // Both codes are filled in because the two key paths differ: the keybinds.ini table holds
    // scancodes (see g_keybinds_players in LoopChild.Run), while the bindings of config.ini are
    // packed from key symbols.
    e.key.keysym.scancode = SDL_GetScancodeFromName(name);
    e.key.keysym.sym = SDL_GetKeyFromName(name);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// "menu_tap": after the first frame F11 opens the save-state menu; its first
// picture is followed by a tap of CHILD_TAP (the pad's X: save), its third by
// Escape.
void (*s_real_end_draw)();
// Pictures finished while the menu was open. The game's own pictures are not counted, so the steps
// of the scenario do not depend on how soon F11 takes effect.
int s_menu_pictures;

// Stands in for the output's end_draw once fake_frame_stats has installed it. The real function
// runs first, so a picture is finished before the key that answers it is queued. The picture
// between the tap and Escape gives the menu a turn to act on the tap before it is told to close.
void menu_tap_end_draw()
{
    s_real_end_draw();
    if (!statemenu_is_open()) return;
    s_menu_pictures++;
    if (s_menu_pictures == 1) push_key_tap(env_or("CHILD_TAP", "S"));
    if (s_menu_pictures == 3) push_key_tap("Escape");
}

// The title's per-frame hook, and the child's way to report to the parent: what it prints on
// stderr is what the tests search for. In the menu_tap scenario it also starts the chain of key
// taps.
void fake_frame_stats(const FrameStats* fs)
{
    if (fs->frame == 1 && g_window) {
        int w = 0, h = 0;
        SDL_GetWindowSize(g_window, &w, &h);
        std::fprintf(stderr, "child: window %dx%d\n", w, h);
    }
    const char* scenario = std::getenv("KORVANE_LOOP_CHILD");
    // Printed each frame with the running count, so the line that names the last frame carries the
    // total. "1 of 4 frames" can appear only if B was held once and then stayed up until frame 4.
    if (scenario && std::strcmp(scenario, "tap") == 0)
        std::fprintf(stderr, "child: B held in %u of %u frames\n", g_ram[0x20], fs->frame);
    // The test for frame 1 makes the swap happen once. A second swap would store menu_tap_end_draw
    // as its own "real" function, and the next picture would call itself without end.
    if (scenario && std::strcmp(scenario, "menu_tap") == 0 && fs->frame == 1 && g_output.end_draw) {
        s_real_end_draw = g_output.end_draw;
        g_output.end_draw = menu_tap_end_draw;
        push_key_tap("F11");
    }
}

// A real ROM through the interpreter-driven frame.
GameInfo g_rom_info = [] {
    GameInfo gi = {};
    gi.slug = "loop-rom";
    gi.frame_entry = interp_run_frame;
    gi.render_pass = snes_render_frame;
    gi.reset_hook = interp_reset_pc;
    gi.save_prefix = "save";
    return gi;
}();

// Points at the fake game by default; LoopChild.Run changes game_info to g_rom_info when CHILD_ROM
// is set, before the machine is created.
TitleDescriptor g_child_title = [] {
    TitleDescriptor t = {};
    t.display_name = "Loop Test";
    t.window_title = "Loop Test";
    t.game_info = &g_fake_info;
    t.player_count = 2;
    t.frame_stats = fake_frame_stats;
    return t;
}();

}  // namespace

// The child's side of the tests, steered by environment variables. The order matters: settings and
// bindings first, then the machine, then SDL, then the queued keys, and last the loop. A failed
// ASSERT returns from the test instead of reaching _exit, so the parent gets the test program's
// failure code and not the loop's.
TEST(LoopChild, Run)
{
    const char* scenario = std::getenv("KORVANE_LOOP_CHILD");
    if (!scenario) GTEST_SKIP() << "runs only as the child of the loop tests";
    if (std::strcmp(scenario, "argv") == 0) {
        // The relaunch test: record the argument vector this process got.
        std::string cmdline = read_whole_file("/proc/self/cmdline");
        std::string out = env_or("CHILD_ARGV_FILE", "argv.txt");
        // The parent polls for the final name. Writing under another name and renaming makes the
        // file appear complete, so the parent cannot read half of an argument vector.
        write_whole_file(out + ".tmp", cmdline);
        std::rename((out + ".tmp").c_str(), out.c_str());
        _exit(0);
    }
    // Read from the working directory, which is the test's own folder. The assignments below come
    // after it so that they win over what the file sets.
    config_read("config.ini");
    g_config.autosave = 0;
    // Pacing is off unless a test asks for it, so that most runs do not wait for real time;
    // PacedRunAndStateTrace passes "0" to turn it back on.
    g_config.disable_frame_delay = (uint8_t)std::atoi(env_or("CHILD_NO_PACING", "1"));
    g_config.enable_audio = (uint8_t)std::atoi(env_or("CHILD_AUDIO", "1"));
    // Scale 2 with no explicit size gives the 640x480 window that several tests expect in the log
    // and in the screenshot's header.
    g_config.window_scale = 2;
    g_config.window_width = g_config.window_height = 0;
    g_config.output_method = OUTPUT_METHOD_SDL;
    if (std::strcmp(scenario, "screenshot") == 0)
        config_add_key_binding(config_pack_key(SDLK_PRINTSCREEN, 0), CMD_SCREENSHOT);
    if (std::strcmp(scenario, "menu_tap") == 0)
        config_add_key_binding(config_pack_key(SDLK_F11, 0), CMD_SAVE_STATE_MENU);
    // Player 1's keybinds.ini keys: B on Z as by default, X on D, away from
    // the built-in [KeyMap] key of X (S), so that each road is tried alone.
    g_keybinds_players[0][1] = SDL_SCANCODE_Z;
    g_keybinds_players[0][2] = SDL_SCANCODE_D;
    g_title = &g_child_title;
    std::snprintf(g_window_title, sizeof g_window_title, "%s", g_child_title.window_title);

    std::vector<uint8_t> rom(128 * 1024);
    // A pattern in place of blank data: each byte is the low byte of its offset XORed with the
    // next byte up, so offset 0x0203 holds 0x01. The fake game's two functions do not read it.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i ^ (i >> 8));
    // Replaces both the image and the game functions, which must happen before snes_set_game_info
    // and the creation of the machine below. The fake game would ignore the code in a real ROM.
    if (const char* rom_path = std::getenv("CHILD_ROM")) {
        std::string image = read_whole_file(rom_path);
        ASSERT_FALSE(image.empty()) << rom_path;
        rom.assign(image.begin(), image.end());
        g_child_title.game_info = &g_rom_info;
    }
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    cfg.sram_size = 8192;
    snes_set_game_info(g_child_title.game_info);
    ASSERT_NE(snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg), nullptr);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Keys can be queued only from here on, since SDL_Init starts the event queue. No scancode is
    // needed in this event: the screenshot binding above was made from the key symbol with no
    // modifiers.
    if (std::strcmp(scenario, "screenshot") == 0) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_PRINTSCREEN;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
    }
    if (std::strcmp(scenario, "tap") == 0) push_key_tap(env_or("CHILD_TAP", "Z"));
    MainLoopOptions opts = {};
    // getenv gives null for an unset variable, so a run without CHILD_SCRIPT or CHILD_FRAMEDUMP
    // leaves the option as the zeroed struct had it.
    opts.script_path = std::getenv("CHILD_SCRIPT");
    opts.framedump_dir = std::getenv("CHILD_FRAMEDUMP");
    int code = desktop_main_loop_run(&opts);
    // _exit does not flush the C streams, so unflushed log lines would be lost to the parent. It
    // also skips the test framework's own ending, which makes the loop's code (0, 2 or 3 in
    // ScriptOutcomes) the exit code of the process.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

namespace {

// Gives each test an empty folder that is the child's working directory, so config.ini, saves and
// screenshots with relative names land there. The test name and process id in its name keep tests
// that run at the same time apart.
struct LoopRun : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "/loop_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Takes env by value because it adds to it. The dummy SDL drivers are only defaults: a driver
    // the caller has set stays. An empty script writes no file and leaves a CHILD_SCRIPT from the
    // caller alone, which the missing-script case uses.
    ChildResult run(const char* scenario, std::map<std::string, std::string> env, const std::string& script = "")
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink does not terminate the string, hence the byte kept free above; if it fails, the
        // path becomes empty.
        self[n > 0 ? n : 0] = '\0';
        env["KORVANE_LOOP_CHILD"] = scenario;
        if (!env.count("SDL_VIDEODRIVER")) env["SDL_VIDEODRIVER"] = "dummy";
        if (!env.count("SDL_AUDIODRIVER")) env["SDL_AUDIODRIVER"] = "dummy";
        if (!script.empty()) {
            write_whole_file(dir + "/input.script", script);
            env["CHILD_SCRIPT"] = dir + "/input.script";
        }
        // The argument vector starts with the program's own name, so that the
        // filter reaches the child and it runs the one child test.
        std::string program = self;
        std::vector<std::string> args = {program, "--gtest_filter=LoopChild.Run"};
        // A request to this function, not to the child, so it is erased after use. The vector
        // becomes xvfb-run, -a, the program's path and the filter, and the program started is then
        // xvfb-run.
        if (env.count("CHILD_UNDER_XVFB")) {
            args.insert(args.begin(), {"xvfb-run", "-a"});
            program = "/usr/bin/xvfb-run";
            env.erase("CHILD_UNDER_XVFB");
        }
        return run_child(program, args, dir, env);
    }
};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

TEST_F(LoopRun, RunFramesEndsTheRunWithItsLines)
{
    struct Case {
        const char* frames;
        const char* exit_line;
        const char* totals;
    } cases[] = {
        {"1", "exit: RUN_FRAMES reached after 1 frames", "video totals: simulations=1 presentations=1"},
        {"5", "exit: RUN_FRAMES reached after 5 frames", "video totals: simulations=5 presentations=5"},
    };
    for (const Case& c : cases) {
        ChildResult r = run("frames", {{"KORVANE_RUN_FRAMES", c.frames}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "entering main loop")) << r.err;
        EXPECT_TRUE(has(r.err, "first frame simulated")) << r.err;
        EXPECT_TRUE(has(r.err, c.exit_line)) << r.err;
        EXPECT_TRUE(has(r.err, c.totals)) << r.err;
        EXPECT_TRUE(has(r.err, "frame service: implementation=HLE")) << r.err;
        EXPECT_TRUE(has(r.err, "window created: 640x480")) << r.err;
    }
}

// The only run here with CHILD_NO_PACING at 0. The trace has no header: three frames give exactly
// three lines, and the first line must parse into all ten columns, the frame number in decimal and
// the rest in hexadecimal.
TEST_F(LoopRun, PacedRunAndStateTrace)
{
    std::string trace = dir + "/trace.csv";
    ChildResult r = run("paced", {{"KORVANE_RUN_FRAMES", "3"}, {"CHILD_NO_PACING", "0"}, {"KORVANE_STATE_TRACE", trace}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames")) << r.err;
    std::string t = read_whole_file(trace);
    ASSERT_EQ(std::count(t.begin(), t.end(), '\n'), 3) << t;
    // frame,crc,A,X,Y,S,D,DB,PB,P
    unsigned frame, crc, a, x, y, s, d, db, pb, p;
    ASSERT_EQ(std::sscanf(t.c_str(), "%u,%8x,%4x,%4x,%4x,%4x,%4x,%2x,%2x,%2x", &frame, &crc, &a, &x, &y, &s, &d, &db,
                          &pb, &p),
              10)
        << t;
    EXPECT_EQ(frame, 1u);
}

TEST_F(LoopRun, FrameTimingTableAndProfileLines)
{
    std::string timing = dir + "/timing.csv";
    ChildResult r = run("timing", {{"KORVANE_RUN_FRAMES", "3"}, {"KORVANE_FRAME_TIMING", timing}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string t = read_whole_file(timing);
    const std::string header =
        "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
        "events_ms,wait_ms\n";
    ASSERT_EQ(t.substr(0, header.size()), header);
    // One header line and one row for each of the three frames.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 4) << t;
    EXPECT_EQ(t.substr(header.size(), 2), "1,");
    EXPECT_TRUE(has(r.err, "video profile window: first=1 last=3")) << r.err;
    EXPECT_TRUE(has(r.err, "video profile: stage=guest count=3")) << r.err;
    EXPECT_TRUE(has(r.err, "video profile: stage=upload-present count=3")) << r.err;
}

TEST_F(LoopRun, FramedumpWritesOneBmpPerFrame)
{
    std::string dump = dir + "/frames";
    ChildResult r = run("framedump", {{"KORVANE_RUN_FRAMES", "4"}, {"CHILD_FRAMEDUMP", dump}, {"KORVANE_FRAMEDUMP_PIXELS", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    int bmps = 0;
    // directory_iterator throws on a missing folder; with this check, a run that dumped nothing
    // shows up as a count of 0 together with the child's log.
    if (std::filesystem::exists(dump))
        for (const auto& e : std::filesystem::directory_iterator(dump))
            if (e.path().extension() == ".bmp") bmps++;
    EXPECT_EQ(bmps, 4) << r.err;
}

TEST_F(LoopRun, ScriptOutcomes)
{
    // The exit code tells the outcomes apart: 0 for quit, 3 for a wait that ran out, 2 for a
    // script that cannot be used. In the second case B is held for five frames, so the counter
    // stops at 5 and cannot reach 9 within the wait.
    struct Case {
        const char* what;
        std::string script;
        int exit_code;
        const char* line;
    } cases[] = {
        {"until passes", "press b 5\nuntil 0020 == 5 10\nquit\n", 0, "exit: script quit after"},
        {"until times out", "press b 5\nuntil 0020 == 9 10\n", 3, "exit: script until timed out after"},
        {"malformed line", "press b\nfrobnicate now\n", 2, "script: unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        ChildResult r = run("script", {{"CHILD_AUDIO", "0"}}, c.script);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.line)) << c.what << "\n" << r.err;
    }
    ChildResult r = run("script", {{"CHILD_AUDIO", "0"}, {"CHILD_SCRIPT", dir + "/no-such.script"}});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(has(r.err, "script: cannot open")) << r.err;
}

TEST_F(LoopRun, TestRomRunsThroughTheFrameRunner)
{
    // hello_lorom counts NMIs in $0010: five frames give five.
    std::string rom = std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << "test ROM not built";
    ChildResult r = run("rom", {{"CHILD_ROM", rom}, {"CHILD_AUDIO", "0"}}, "until16 0010 == 5 20\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "until 00010 ok")) << r.err;
    // The same counter cannot get to 500 in 20 frames at one NMI a frame, so this wait must run
    // out.
    r = run("rom", {{"CHILD_ROM", rom}, {"CHILD_AUDIO", "0"}}, "until16 0010 == 500 20\n");
    EXPECT_EQ(r.exit_code, 3) << r.err;

    // A text screen through the framedump: N pictures with something drawn.
    std::string text_rom = std::string(KORVANE_TEST_ROM_DIR) + "/ppu_text_mode0.sfc";
    if (!std::filesystem::exists(text_rom)) return;
    std::string dump = dir + "/frames";
    r = run("rom", {{"CHILD_ROM", text_rom}, {"KORVANE_RUN_FRAMES", "6"}, {"CHILD_FRAMEDUMP", dump},
                    {"KORVANE_FRAMEDUMP_PIXELS", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 6 frames")) << r.err;
    int bmps = 0;
    if (std::filesystem::exists(dump))
        for (const auto& e : std::filesystem::directory_iterator(dump))
            if (e.path().extension() == ".bmp") bmps++;
    EXPECT_EQ(bmps, 6);
    // Dump numbers start at 0, so the sixth picture is number 5. The pixel data starts after 54
    // bytes of BMP headers (14 + 40), and one non-zero byte behind them is enough to pass.
    std::string last = read_whole_file(dump + "/frame_000005.bmp");
    ASSERT_GT(last.size(), 54u);
    bool drawn = false;
    for (size_t i = 54; i < last.size() && !drawn; i++) drawn = last[i] != 0;
    EXPECT_TRUE(drawn) << "the picture is all black";
}

TEST_F(LoopRun, TurboPresentsEverySixteenthFrame)
{
    ChildResult r = run("turbo", {{"CHILD_AUDIO", "0"}}, "turbo on\npress b 32\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // 33 simulated frames contain two whole groups of 16, hence two presentations. Without turbo
    // the two totals are equal, as RunFramesEndsTheRunWithItsLines checks.
    EXPECT_TRUE(has(r.err, "video totals: simulations=33 presentations=2")) << r.err;
}

// A key pressed and released before a frame looks at the keys is held in
// that frame and in no other: through keybinds.ini, and through a
// [KeyMap] Controls row of config.ini.
TEST_F(LoopRun, KeyTappedBeforeAFrameIsHeldInThatFrameOnly)
{
    struct Case {
        const char* what;
        const char* key;
        const char* config;
    } cases[] = {
        {"keybinds.ini key", "Z", ""},
        {"config.ini Controls key", "B",
         "[KeyMap]\nControls = Up, Down, Left, Right, Right Shift, Return, X, B, S, A, C, V\n"},
    };
    for (const Case& c : cases) {
        // Written for both cases, empty in the first, so that each run gets exactly the bindings
        // of its own case. In the second, the eighth entry of Controls puts the pad's B on the
        // keyboard's B.
        write_whole_file(dir + "/config.ini", c.config);
        ChildResult r = run("tap", {{"KORVANE_RUN_FRAMES", "4"}, {"CHILD_TAP", c.key}, {"CHILD_AUDIO", "0"}});
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "child: B held in 1 of 4 frames")) << c.what << "\n" << r.err;
    }
}

// The save-state menu saves on its X key tapped within one of its frames:
// keybinds.ini's, and the built-in [KeyMap] one that steers the menu.
TEST_F(LoopRun, KeyTappedInTheSaveStateMenuSaves)
{
    const char* keys[] = {"D", "S"};
    for (const char* key : keys) {
        // Without this, the file saved by the first key would let the second key pass even if it
        // saved nothing.
        std::filesystem::remove_all(dir + "/saves");
        ChildResult r = run("menu_tap", {{"KORVANE_RUN_FRAMES", "3"}, {"CHILD_TAP", key}, {"CHILD_AUDIO", "0"}});
        EXPECT_EQ(r.exit_code, 0) << key << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "save-state browser CLOSED")) << key << "\n" << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/saves/save1.sav")) << key << " did not save SLOT 01\n" << r.err;
    }
}

TEST_F(LoopRun, XvfbWindowAtScaleAndScreenshotHotkey)
{
    if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // An installed xvfb-run may still be unable to start a server, so a trivial command is tried
    // first; failing that, the test is skipped rather than blamed on the loop.
    ChildResult probe = run_child("/usr/bin/xvfb-run", {"xvfb-run", "-a", "/bin/true"}, dir);
    if (probe.exit_code != 0) GTEST_SKIP() << "Xvfb cannot start here: " << probe.err;
    ChildResult r = run("screenshot", {{"KORVANE_RUN_FRAMES", "3"}, {"SDL_VIDEODRIVER", "x11"}, {"CHILD_UNDER_XVFB", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "child: window 640x480")) << r.err;
    EXPECT_TRUE(has(r.out, "Screenshot saved: screenshots/screenshot_")) << r.out;
    std::vector<std::filesystem::path> shots;
    if (std::filesystem::exists(dir + "/screenshots"))
        for (const auto& e : std::filesystem::directory_iterator(dir + "/screenshots")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u) << r.out << r.err;
    std::string bmp = read_whole_file(shots[0].string());
    ASSERT_GE(bmp.size(), 54u);
    // Reads a little-endian 32-bit value. The casts to uint8_t matter where char is signed: 640 is
    // stored as 80 02 00 00, and without them the 0x80 would widen to 0xFFFFFF80 and spoil the
    // result.
    auto u32 = [&](size_t o) {
        return (uint32_t)(uint8_t)bmp[o] | (uint32_t)(uint8_t)bmp[o + 1] << 8 | (uint32_t)(uint8_t)bmp[o + 2] << 16 |
               (uint32_t)(uint8_t)bmp[o + 3] << 24;
    };
    // A BMP header holds the width at offset 18 and the height at offset 22.
    EXPECT_EQ(u32(18), 640u);
    EXPECT_EQ(u32(22), 480u);
    ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 4u);
    // The picture fills the window (4:3 at 640 x 480): the centre pixel is
    // the game's colour.
    size_t centre = 54 + ((size_t)240 * 640 + 320) * 4;
    // BMP pixels are stored blue first, so the colour 0x00336699 reads back as 99, 66, 33.
    EXPECT_EQ((uint8_t)bmp[centre + 0], 0x99);
    EXPECT_EQ((uint8_t)bmp[centre + 1], 0x66);
    EXPECT_EQ((uint8_t)bmp[centre + 2], 0x33);
}

TEST(LoopProgram, RunFramesThroughTheProgram)
{
    // The korvane program itself needs a game module (a playable build); the
    // setup build stops at SnesInit with its own message.
    std::string dir = ::testing::TempDir() + "/loop_program_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string rom = std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc";
    if (!std::filesystem::exists(KORVANE_PLAYABLE_EXE) || !std::filesystem::exists(rom))
        GTEST_SKIP() << "the program or the test ROM is not built";
    // A private copy keeps what the program writes beside itself (rom.cfg,
    // its run report) in the test's folder.
    std::string program = private_program_copy(KORVANE_PLAYABLE_EXE, dir);
    ChildResult r = run_child(program, {"korvane", "--no-launcher", "--rom", rom}, dir,
                              {{"KORVANE_RUN_FRAMES", "3"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}});
    // The child's output is already held in r, so the folder can go before the checks, and the
    // skip or a failure below leaves nothing behind.
    std::filesystem::remove_all(dir);
    // Must come before the exit code is checked, because a setup build ends early by design and
    // would otherwise count as a failure.
    if (has(r.err, "setup build")) GTEST_SKIP() << "needs a playable build: the setup build has no game module";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 3 frames")) << r.err;
}

TEST(LoopRelaunch, StartsThisProgramWithTheArgumentVector)
{
    std::string file = ::testing::TempDir() + "/relaunch_argv_" + std::to_string(getpid());
    std::remove(file.c_str());
    // The relaunched process inherits these variables and takes the "argv" branch of
    // LoopChild.Run. They are unset straight after the launch: left in place, a later
    // LoopChild.Run in this process would take that branch too and end the whole test run.
    setenv("KORVANE_LOOP_CHILD", "argv", 1);
    setenv("CHILD_ARGV_FILE", file.c_str(), 1);
    // Arguments that are easily damaged if the vector is joined into one command line and split
    // again: a space with quotes, a trailing backslash and an empty string.
    const char* args[] = {"--gtest_filter=LoopChild.Run", "a \"quoted\" arg", "trailing\\", ""};
    bool started = desktop_relaunch_self(4, args);
    unsetenv("KORVANE_LOOP_CHILD");
    unsetenv("CHILD_ARGV_FILE");
    ASSERT_TRUE(started);
    // The child is not waited for; its record appears when it has run.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); i++) SDL_Delay(10);
    std::string got = read_whole_file(file);
    std::remove(file.c_str());
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // /proc/self/cmdline ends each argument with a NUL, so the empty fourth argument shows up as
    // one more NUL straight after the one that ends the third.
    std::string want = std::string(self) + '\0' + args[0] + '\0' + args[1] + '\0' + args[2] + '\0' + '\0';
    EXPECT_EQ(got, want);
}
