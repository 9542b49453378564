// The settings page in the real window under Xvfb, driven by the UI
// script: each section opens, a click on its combos, cyclers and buttons
// changes the setting on screen, config.ini receives exactly the keys that
// changed, and the game started afterwards (a headless run of a few frames)
// honours them: its window scale, audio rate, renderer and shader preset.
// A run that changes nothing leaves config.ini untouched; a binding file
// that cannot be written is said on the page. The sibling consoles' own
// sections (input, system, light sensor, presets, devices) draw and react.
//
// Each run is a private copy of the test-title program in the test's folder
// on a private Xvfb server; without Xvfb the tests skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/launcher_window/window_test_support.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The game's window size from the host's log ("window created: WxH").
bool window_size(const std::string& log, int* w, int* h)
{
    std::smatch m;
    static const std::regex kSize("window created: ([0-9]+)x([0-9]+)");
    if (!std::regex_search(log, m, kSize)) return false;
    *w = std::stoi(m[1]);
    *h = std::stoi(m[2]);
    return true;
}

long mtime_ns(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
}

// A headless start of the game from the same folder: a few frames, then the
// host's own log says what it ran with.
TitleRun play_a_few_frames(const std::string& dir, const std::map<std::string, std::string>& rows)
{
    std::map<std::string, std::string> env = rows;
    env["KORVANE_RUN_FRAMES"] = "5";
    return run_titles("snes", {"--no-launcher", "--rom", hello_rom()}, "", env, dir, "1920x1600x24");
}

// Points of the SNES settings page with the shader, rewind, aspect and MSU-1
// rows (1,100 x 880 units). The scale list opens whole, 1x at its top: 5x is
// its fifth row (a list that scrolled to the selected 3x would put 7x there).
constexpr int kScaleX = 436, kScaleY = 224, kScale5Y = 358;
constexpr int kRendererY = 266, kOpenGlX = 404, kOpenGlY = 322;
constexpr int kRateX = 962, kRateY = 224, kRate44100Y = 306;  // the list's third row
constexpr int kRateListY = 254, kRateRowH = 26;    // the open list's first row, a row's height
constexpr int kVolumeDownX = 904, kVolumeY = 266;
constexpr int kShaderX = 244, kShaderY = 476, kScanlinesX = 230, kScanlinesY = 610;
constexpr int kRewindBufferX = 436, kRewindBufferY = 640;

std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:2;"; }

TEST(SettingsWindow, ChangesReachConfigIniAndTheGameHonoursThem)
{
    const std::string d = fresh_test_dir();
    const std::map<std::string, std::string> rows = {{"KORVANE_TEST_ROWS", "shader,rewind,aspect,msu1"}};
    // The game as a new config.ini runs it: the size its scale 3 gives.
    TitleRun first = play_a_few_frames(d, rows);
    SKIP_WITHOUT_XVFB(first);
    ASSERT_EQ(first.child.exit_code, 0) << first.child.err;
    int w3 = 0, h3 = 0;
    ASSERT_TRUE(window_size(first.child.err, &w3, &h3)) << first.child.err;
    EXPECT_TRUE(has(first.child.err, "audio device opened: freq=32000")) << first.child.err;
    const std::string config_path = d + "/bin/config.ini";
    const std::string before = read_whole_file(config_path);
    ASSERT_TRUE(has(before, "WindowScale = 3\n")) << before;

    const std::string script = "wait:3;click:" + std::to_string(kSettingsX) + "," + std::to_string(kHeaderY) +
                               ";wait:3;shot:" + d + "/before.png;" + click(kScaleX, kScaleY) + "shot:" + d +
                               "/scale_open.png;" + click(385, kScale5Y) + click(kRateX, kRateY) + "shot:" + d + "/rate_open.png;" + click(kRateX, kRate44100Y) +
                               click(kVolumeDownX, kVolumeY) + click(kScaleX, kRendererY) + click(kOpenGlX, kOpenGlY) +
                               click(kShaderX, kShaderY) + "shot:" + d + "/shader_open.png;" +
                               click(kScanlinesX, kScanlinesY) + click(kRewindBufferX, kRewindBufferY) + "wait:2;shot:" +
                               d + "/after.png;quit";
    // The screen the game plays on (1920 x 1600): the scale list offers what
    // its window fits, up to 6x.
    std::map<std::string, std::string> env = rows;
    env["QVX_FORCE_USABLE_BOUNDS"] = "1920x1600";
    TitleRun run = run_titles("snes", {"--launcher"}, script, env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_TRUE(has(run.child.err, "[dbg] page settings: video audio hotkeys")) << run.child.err;

    // On screen: the window-scale list opened over its card, the shader list
    // listed the shipped presets, and each changed control shows another
    // value than before.
    Image a = load_png(d + "/before.png"), b = load_png(d + "/after.png");
    Image scale_open = load_png(d + "/scale_open.png"), shader_open = load_png(d + "/shader_open.png");
    ASSERT_TRUE(a.ok() && b.ok() && scale_open.ok() && shader_open.ok());
    EXPECT_GT(changed_pixels(a, scale_open, 362, 240, 510, 430), 2000) << "the 1x..6x list";
    EXPECT_GT(changed_pixels(a, scale_open, 362, 372, 510, 398), 100) << "the list reaches down to 6x";
    EXPECT_EQ(changed_pixels(a, scale_open, 362, 400, 470, 430), 0) << "and no further: 7x would not fit";
    EXPECT_GT(changed_pixels(a, shader_open, 186, 500, 510, 680), 2000) << "the preset list";
    const struct {
        const char* what;
        int x0, y0, x1, y1;
    } controls[] = {
        {"window scale", 362, 210, 470, 240},  {"renderer", 362, 252, 470, 282}, {"sample rate", 890, 210, 1036, 240},
        {"volume", 930, 252, 1000, 282},       {"shader", 186, 462, 470, 492},   {"rewind buffer", 362, 626, 510, 656},
    };
    for (const auto& c : controls) EXPECT_GT(changed_pixels(a, b, c.x0, c.y0, c.x1, c.y1), 20) << c.what;
    EXPECT_EQ(changed_pixels(a, b, 362, 294, 510, 324), 0) << "Fullscreen was not touched";

    // config.ini: the changed keys, nothing else of the settings.
    const std::string after = read_whole_file(config_path);
    for (const char* line : {"WindowScale = 5\n", "AudioFreq = 44100\n", "Volume = 95\n", "Renderer = opengl\n",
                             "OutputMethod = OpenGL\n", "Shader = assets/shaders/scanlines.glslp\n", "Depth = 100\n"})
        EXPECT_TRUE(has(after, line)) << line << after;
    for (const char* key : {"Msu1", "DisplayAspect", "Interval", "FrameBlend", "VSync", "SkipLauncher", "RunAhead"})
        EXPECT_FALSE(has(after, key)) << key << " was not changed\n" << after;
    EXPECT_TRUE(has(after, "Fullscreen = 0\n"));

    // The game started with that config.ini honours the changes.
    TitleRun game = play_a_few_frames(d, rows);
    ASSERT_EQ(game.child.exit_code, 0) << game.child.err;
    const std::string& log = game.child.err;
    int w5 = 0, h5 = 0;
    ASSERT_TRUE(window_size(log, &w5, &h5)) << log;
    EXPECT_EQ(w5 * 3, w3 * 5) << log;
    EXPECT_EQ(h5 * 3, h3 * 5) << log;
    EXPECT_TRUE(has(log, "audio device opened: freq=44100 (want 44100)")) << log;
    EXPECT_TRUE(has(log, "renderer initialized: opengl")) << log;
    EXPECT_TRUE(has(log, "shader preset loaded: assets/shaders/scanlines.glslp (")) << log;
    EXPECT_TRUE(has(log, "exit: RUN_FRAMES reached after 5 frames")) << log;
}

TEST(SettingsWindow, AHotkeyButtonCapturesTheNextKey)
{
    const std::string d = fresh_test_dir();
    // Reset's button in the hotkeys card below display and audio; Insert is
    // no other binding's key (F6 would be: it loads slot 6).
    const std::string script = "wait:3;view:settings;wait:3;" + click(576, 642) + "waitcap;shot:" + d +
                               "/listening.png;key:Insert;waitcapdone;shot:" + d + "/after.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string config = read_whole_file(d + "/bin/config.ini");
    EXPECT_TRUE(has(config, "\nReset = Insert\n")) << config;
    // While it listens the button turns to the accent colour; after, not.
    Image listening = load_png(d + "/listening.png"), after = load_png(d + "/after.png");
    ASSERT_TRUE(listening.ok() && after.ok());
    const float* accent = default_palette().colours[THEME_ACCENT_A];
    EXPECT_GT(count_colour(listening, 514, 628, 640, 656, accent, 20), 400);
    EXPECT_LT(count_colour(after, 514, 628, 640, 656, accent, 20), 50);
}

TEST(SettingsWindow, ARunThatChangesNothingLeavesConfigIniUntouched)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    const std::string config = "; mine\n[Graphics]\nWindowScale=4\nvsync = 1\nShader = assets/shaders/plain.glslp\n"
                               "[Sound]\nVolume=70\nAudioFreq = 48000\nMsu1Enabled = 1\nMsu1Dir = /m\n"
                               "[Controller]\nGuidP1 = 0300\n[GamepadMap]\nDeadzone = 37\nDeadzoneP2 = 20\n";
    write_whole_file(d + "/bin/config.ini", config);
    // config.local.ini beside it (read from the working directory) sets values
    // of its own; none of them may reach config.ini.
    write_whole_file(d + "/bin/config.local.ini", "[Sound]\nVolume = 30\n[Graphics]\nFullscreen = 1\n");
    const long t0 = mtime_ns(d + "/bin/config.ini");
    // Every section seen; a combo opened and closed; the sample rate stepped
    // round to where it was.
    const std::string script = "wait:3;view:settings;wait:3;" + click(436, 224) + "key:escape;wait:2;" +
                               click(kRateX, kRateY) + click(kRateX, kRateY) + click(kRateX, kRateY) +
                               click(kRateX, kRateY) + "shot:" + d + "/seen.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {{"KORVANE_TEST_ROWS", "shader,msu1"}}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_TRUE(has(run.child.err, "exit: player quit from the launcher")) << run.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/config.ini"), config);
    EXPECT_EQ(mtime_ns(d + "/bin/config.ini"), t0);
    EXPECT_FALSE(std::filesystem::exists(d + "/bin/config.ini.tmp"));
    EXPECT_TRUE(load_png(d + "/seen.png").ok());
}

// A rate config.ini holds that the list does not offer (the host plays any
// from 11,025 to 48,000 Hz): the sample-rate row shows it, its list has it
// as the first, selected entry above the four offered, closing the list
// leaves config.ini as it was, and the game plays at that rate.
TEST(SettingsWindow, AStoredRateOffTheListIsShownAndKept)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    const std::string config = "[Sound]\nAudioFreq = 22050\n";
    write_whole_file(d + "/bin/config.ini", config);
    const std::string script = "wait:3;view:settings;wait:3;shot:" + d + "/closed.png;" + click(kRateX, kRateY) +
                               "shot:" + d + "/open.png;key:escape;wait:2;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_FALSE(has(run.child.err, "is refused")) << run.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/config.ini"), config);

    Image closed = load_png(d + "/closed.png"), open = load_png(d + "/open.png");
    ASSERT_TRUE(closed.ok() && open.ok());
    // The row shows the stored rate in the text colour.
    const float* text = default_palette().colours[THEME_TEXT];
    EXPECT_GT(count_colour(closed, kRateX - 70, kRateY - 12, kRateX + 40, kRateY + 12, text, 40), 20);
    // The list: the stored rate on its first row, drawn selected (the row's
    // blank end in the selection colour, the next row's not), and the four
    // offered below it, the last on a fifth row.
    const float* selected = default_palette().colours[THEME_CONTROL_HOVER];
    EXPECT_GT(count_colour(open, 990, kRateListY - 8, 1025, kRateListY + 8, selected, 6), 400) << "first row";
    EXPECT_LT(count_colour(open, 990, kRateListY + kRateRowH - 8, 1025, kRateListY + kRateRowH + 8, selected, 6), 20)
        << "second row";
    EXPECT_GT(count_colour(open, 900, kRateListY + 4 * kRateRowH - 10, 980, kRateListY + 4 * kRateRowH + 10, text, 40),
              20)
        << "fifth row";

    TitleRun game = play_a_few_frames(d, {});
    ASSERT_EQ(game.child.exit_code, 0) << game.child.err;
    EXPECT_TRUE(has(game.child.err, "audio device opened: freq=22050 (want 22050)")) << game.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/config.ini"), config);
}

TEST(SettingsWindow, AFailedHotkeyWriteIsSaidOnThePage)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini", "[KeyMap]\nReset = Ctrl+r\n");
    // The temporary file of the rewrite cannot be made: every write fails.
    std::filesystem::create_directories(d + "/bin/config.ini.tmp");
    const std::string script = "wait:3;view:settings;wait:3;shot:" + d + "/before.png;" + click(576, 642) +
                               "waitcap;key:Insert;waitcapdone;shot:" + d + "/after.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/config.ini"), "[KeyMap]\nReset = Ctrl+r\n");
    // The status line, in the warning colour, under the page's first line.
    const float* warning = default_palette().colours[THEME_WARNING];
    Image before = load_png(d + "/before.png"), after = load_png(d + "/after.png");
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_LT(count_colour(before, 24, 130, 1060, 160, warning, 24), 10);
    EXPECT_GT(count_colour(after, 24, 130, 1060, 160, warning, 24), 40);
    // The button shows the new key, which holds for this run.
    const float* text = default_palette().colours[THEME_TEXT];
    EXPECT_GT(count_colour(after, 514, 654, 640, 682, text, 40), 20);
    EXPECT_TRUE(has(run.child.err, "config.ini could not be written")) << run.child.err;
    EXPECT_TRUE(has(run.child.err, "The new key applies to this run only.")) << run.child.err;
}

// What the host refused in config.ini is said on the settings page, with
// the file, the line, the value and what runs instead; a file it took whole
// shows no such block.
TEST(SettingsWindow, RefusedConfigLinesAreSaidOnTheSettingsPage)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini",
                     "[Graphics]\nWindowScale = big\n[Sound]\nAudioFreq = 96000\nAudioSamples = -4\n"
                     "[KeyMap]\nPause = Ctrl+Banana\n");
    TitleRun run = run_titles("snes", {"--launcher"}, "wait:3;view:settings;wait:3;shot:" + d + "/notes.png;quit", {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    const std::string cfg = "config.ini";
    for (const char* note : {":2: WindowScale = big is refused (it takes 1 to 10, or 0 for the automatic scale); "
                             "using 2 (the automatic scale), the value a missing line gets (a new config.ini has "
                             "WindowScale = 3)",
                             ":4: AudioFreq = 96000 is refused (it takes 11025 to 48000 Hz); using 32040, the value "
                             "a missing line gets (a new config.ini has AudioFreq = 32000)",
                             ":5: AudioSamples = -4 is refused (it takes a power of two such as 512, 1024 or 2048); "
                             "using 512, the value a missing line gets",
                             ":7: Unknown key: 'Ctrl+Banana' is not a key name; using the default key of Pause, "
                             "Shift+P"})
        EXPECT_TRUE(has(run.child.err, cfg + note)) << note << "\n" << run.child.err;

    // The same run with the file mended: nothing to say.
    const std::string clean = d + "/clean";
    std::filesystem::create_directories(clean + "/bin");
    write_whole_file(clean + "/bin/config.ini", "[Graphics]\nWindowScale = 2\n[Sound]\nAudioFreq = 44100\n");
    TitleRun quiet = run_titles("snes", {"--launcher"}, "wait:3;view:settings;wait:3;shot:" + clean + "/plain.png;quit",
                                {}, clean);
    ASSERT_EQ(quiet.child.exit_code, 0) << quiet.child.err;
    EXPECT_FALSE(has(quiet.child.err, "is refused")) << quiet.child.err;

    // The header in the warning colour and the four notes under it, above the
    // sections; the mended file's page has neither.
    const float* warning = default_palette().colours[THEME_WARNING];
    Image notes = load_png(d + "/notes.png"), plain = load_png(clean + "/plain.png");
    ASSERT_TRUE(notes.ok() && plain.ok());
    EXPECT_GT(count_colour(notes, 24, 110, 1060, 170, warning, 24), 40);
    EXPECT_LT(count_colour(plain, 24, 110, 1060, 170, warning, 24), 10);
    // The page below moved down by the block: the two shots differ there.
    int differing = 0;
    for (int y = 140; y < 300; y += 2)
        for (int x = 24; x < 1060; x += 2) {
            const uint8_t *a = notes.at(x, y), *b = plain.at(x, y);
            differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    EXPECT_GT(differing, 500);
}

TEST(SettingsWindow, AFailedKeybindsWriteIsSaidOnTheControllerPage)
{
    const std::string d = fresh_test_dir();
    // A first run makes keybinds.ini; then its rewrite has nowhere to go.
    TitleRun first = run_titles("snes", {"--launcher"}, "quit", {}, d);
    SKIP_WITHOUT_XVFB(first);
    ASSERT_TRUE(std::filesystem::exists(d + "/bin/keybinds.ini"));
    const std::string keys = read_whole_file(d + "/bin/keybinds.ini");
    std::filesystem::create_directories(d + "/bin/keybinds.ini.tmp");
    // Player 2 goes on the keyboard through the input-source list, then a key
    // is captured for Right: its keybinds.ini write fails.
    const std::string script = "view:controller;player:1;wait:3;" + click(270, 252) + click(220, 300) + "shot:" + d +
                               "/before.png;capbtn:3;waitcap;key:D;waitcapdone;shot:" + d + "/after.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_TRUE(has(run.child.err, "keybinds.ini could not be written")) << run.child.err;
    EXPECT_EQ(read_whole_file(d + "/bin/keybinds.ini"), keys);
    const float* warning = default_palette().colours[THEME_WARNING];
    Image before = load_png(d + "/before.png"), after = load_png(d + "/after.png");
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_LT(count_colour(before, 24, 110, 1060, 140, warning, 24), 10);
    EXPECT_GT(count_colour(after, 24, 110, 1060, 140, warning, 24), 40);
}

// The sibling consoles' own sections and the rows only some titles offer:
// each is listed, draws, and a click on one of its controls changes what it
// shows.
TEST(SettingsWindow, SectionsOfOtherConsolesAndTitlesReact)
{
    const struct {
        const char* profile;
        const char* rows;
        const char* page;            // "view:" name
        const char* sections;        // what the page log lists
        std::vector<std::pair<int, int>> clicks;
        int x0, y0, x1, y1;          // where the change shows
    } cases[] = {
        // PlayStation: the virtual stylus switch of the input section.
        {"psx", "stylus", "settings", "video audio input system hotkeys", {{591, 430}}, 576, 416, 608, 446},
        // Game Boy Advance: "Fixed" light brings the level slider.
        {"gba", "solar", "settings", "video audio system solar hotkeys", {{989, 602}}, 560, 620, 1060, 700},
        // A host with presets: "Low" from the preset list.
        {"gba", "presets", "settings", "video audio system hotkeys", {{348, 190}, {323, 240}}, 294, 176, 402, 206},
        // A title with languages: the language cycler.
        {"snes", "audio", "settings", "video audio hotkeys", {{962, 440}}, 890, 426, 1036, 454},
        // The assist tools page of a host that keeps its shortcuts: the reset
        // puts the title's default key on the first action.
        {"snes", "hosted", "assist_tools", "", {{133, 556}}, 206, 460, 376, 488},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.rows);
        const std::string d = fresh_test_dir(std::string("_") + c.profile + "_" + c.rows);
        std::string script = std::string("wait:3;view:") + c.page + ";wait:3;shot:" + d + "/before.png;";
        for (const auto& xy : c.clicks) script += click(xy.first, xy.second);
        script += "wait:2;shot:" + d + "/after.png;quit";
        TitleRun run = run_titles(c.profile, {"--launcher"}, script, {{"KORVANE_TEST_ROWS", c.rows}}, d);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        std::string logged = std::string("[dbg] page ") + c.page + ":" + (c.sections[0] ? " " : "") + c.sections + "\n";
        EXPECT_TRUE(has(run.child.err, logged)) << run.child.err;
        Image before = load_png(d + "/before.png"), after = load_png(d + "/after.png");
        ASSERT_TRUE(before.ok() && after.ok());
        EXPECT_GT(distinct_colours(before), 40);
        EXPECT_GT(changed_pixels(before, after, c.x0, c.y0, c.x1, c.y1), 40);
    }
}


// The window scale row on a screen that cannot hold the stored scale: the
// list marks it "(too big)" and a line under the row says the scale the
// game opens at ("Opens at 2x" for the new config.ini's 3x on a 640 x 480
// screen, whose game window can be 2x at most). Where the stored scale
// fits, the row is as before: no mark, no line.
TEST(SettingsWindow, TheScaleRowMarksWhatDoesNotFitAndSaysTheScaleThatOpens)
{
    const struct {
        const char* screen;
        const char* config;  // "": the new config.ini (WindowScale = 3)
        int combo_x0;        // the scale list's left edge in the window
        bool too_big;
    } cases[] = {
        {"640x480x24", "", 394, true},
        {"1280x1024x24", "", 359, false},
        {"1280x1024x24", "[Graphics]\nWindowScale = 5\n", 359, true},
    };
    const ThemePalette& pal = default_palette();
    for (const auto& c : cases) {
        const std::string name = std::to_string(&c - cases) + "_" + c.screen;
        SCOPED_TRACE(name + " " + c.config);
        const std::string d = fresh_test_dir("_" + name);
        std::filesystem::create_directories(d + "/bin");
        if (c.config[0]) write_whole_file(d + "/bin/config.ini", c.config);
        const std::string row = d + "/row.png", list = d + "/list.png";
        TitleRun run = run_titles("snes", {"--launcher"},
                                  "wait:3;view:settings;wait:5;shot:" + row + ";click:" + std::to_string(c.combo_x0 + 70) +
                                      ",224;wait:4;shot:" + list + ";quit",
                                  {}, d, c.screen);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        Image img = load_png(row);
        ASSERT_TRUE(img.ok());
        // "(too big)" right of the scale's "3x" in the list's box.
        const int mark = count_colour(img, c.combo_x0 + 45, 212, c.combo_x0 + 110, 236, pal.colours[THEME_TEXT], 40);
        // The line under the row, in the muted colour, at the list's right.
        const int line = count_colour(img, c.combo_x0 + 60, 251, c.combo_x0 + 152, 266, pal.colours[THEME_TEXT_MUTED], 12);
        if (c.too_big) {
            EXPECT_GT(mark, 30) << row;
            EXPECT_GT(line, 30) << row;
        } else {
            EXPECT_LT(mark, 10) << row;
            EXPECT_LT(line, 10) << row;
        }
        EXPECT_TRUE(load_png(list).ok());
    }
}

}  // namespace
