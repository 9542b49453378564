// config.ini: the default text, the dialect (sections, includes, messages),
// the keys, the key and pad bindings, config.local.ini and the environment,
// and the in-place rewrite.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/support/child_process.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/title.h"

namespace {

// Feeds text to the config reader and writer and checks the four places where a result shows:
// g_config, the messages on stderr, the kept notes, and the key and pad lookups. The settings,
// bindings and notes are global to the process, so the fixture resets them around each test, and
// the table tests reset them again before each case. Most tests write a file into the fixture's
// own directory, read it with stderr captured and compare the messages in full, path and line
// number included. The rewrite tests go on to change a setting, mark its key, call a writer and
// compare the file byte for byte.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Title first, then the reset, then a new directory, so a test starts without a title
        // descriptor and can create files without meeting those of another test.
        g_title = nullptr;
        config_reset_for_tests();
        dir_ = fresh_test_dir();
    }
    void TearDown() override
    {
        // Some tests point g_title at a TitleDescriptor on their own stack. That object is gone
        // when the test body returns, so the pointer has to be cleared before anything else looks
        // at it.
        g_title = nullptr;
        config_reset_for_tests();
    }
    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        // Makes the parent folders too, so a name such as "conf/other.ini" works without any
        // preparation. The returned path is the same string the expected messages are built from.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_whole_file(path, text);
        return path;
    }
    // Reads text as config.ini and returns what the reader printed.
    std::string read(const std::string& text)
    {
        // The same config.ini is replaced on each call, and nothing is reset here. A test that
        // reads twice and needs the second reading to start from the built-in values calls
        // config_reset_for_tests itself in between.
        std::string path = file("config.ini", text);
        testing::internal::CaptureStderr();
        config_read(path.c_str());
        return testing::internal::GetCapturedStderr();
    }
    std::string dir_;
};

// The built-in default text, line by line.
const char* const kDefaultLines[] = {
    "[General]",
    "# Automatically save state on quit and reload on start",
    "Autosave = 0",
    "",
    "# Disable the SDL_Delay that happens each frame (slightly better",
    "# perf if your display is set to exactly 60hz)",
    "DisableFrameDelay = 0",
    "",
    "[Graphics]",
    "# Window size (Auto or WidthxHeight)",
    "WindowSize = Auto",
    "",
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)",
    "Fullscreen = 0",
    "",
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)",
    "WindowScale = 3",
    "",
    "# Use the optimized SNES PPU implementation",
    "NewRenderer = 1",
    "",
    "# Don't keep the aspect ratio",
    "IgnoreAspectRatio = 0",
    "",
    "# Remove the sprite limits per scan line",
    "NoSpriteLimits = 1",
    "",
    "[Sound]",
    "EnableAudio = 1",
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.",
    "Volume = 100",
    "AudioFreq = 32000",
    "AudioChannels = 2",
    "AudioSamples = 512",
    "",
    "[KeyMap]",
    "# This section is for system-level shortcuts (save/load state,",
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live",
    "# in keybinds.ini next to the executable.",
    "Fullscreen = Alt+Return",
    "Reset = Ctrl+r",
    "Pause = Shift+p",
    "PauseDimmed = p",
    "Turbo = Tab",
    "WindowBigger = Ctrl+Up",
    "WindowSmaller = Ctrl+Down",
    "VolumeUp = Keypad +",
    "VolumeDown = Keypad -",
    "DisplayPerf = f",
    "ToggleRenderer = r",
    "SaveStateMenu = F11",
    "Rewind = F12",
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10",
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
    "",
    "[GamepadMap]",
    "# Enable each player's gamepad slot. SDL_GameController-compatible",
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect",
    "# when plugged in. Set to false to force keyboard-only.",
    "EnableGamepad1 = true",
    "EnableGamepad2 = true",
    "",
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:",
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R",
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.",
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
};

// Each line gets a line feed, the last one included, so the result ends the way the built-in text
// does. The caller must pass an n no larger than the array.
std::string joined(const char* const* lines, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += std::string(lines[i]) + "\n";
    return s;
}

// Goes through SDL's own key names, so "Keypad +" or "Left Ctrl" can be written as in config.ini.
// A result of 0 means that no command is bound to that key with those modifiers, which is how many
// tests check that a binding is absent.
uint16_t lookup(const char* name, uint32_t sdl_mods = 0) { return input_key_command_lookup(SDL_GetKeyFromName(name), sdl_mods); }

// ---------------------------------------------------------------------------
// The default text
// ---------------------------------------------------------------------------
TEST_F(ConfigTest, DefaultTextIsTheBuiltInSixtySevenLines)
{
    // An assertion rather than an expectation, because joined is then told to read exactly 67
    // entries and a shorter table would be read past its end.
    ASSERT_EQ(sizeof kDefaultLines / sizeof kDefaultLines[0], 67u);
    EXPECT_EQ(config_default_text(), joined(kDefaultLines, 67));
}

TEST_F(ConfigTest, AlternativeHotkeysReplaceTheMenuRewindAndLoadLines)
{
    TitleDescriptor t = {};
    t.alt_hotkeys = 1;
    g_title = &t;
    std::string expected = joined(kDefaultLines, 67);
    // Entry 52 of the table is the Load row, and the two rows before it are SaveStateMenu and
    // Rewind, so the three form one run of text that can be replaced at once. A line added to the
    // table above them moves the index, and the search below then finds nothing.
    const std::string from = "SaveStateMenu = F11\nRewind = F12\n" + std::string(kDefaultLines[52]) + "\n";
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, from.size(), "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
    EXPECT_EQ(config_default_text(), expected);
    // The alternative hotkeys are still switched on here, yet the title's own text comes back as
    // it stands: a default_config replaces the built-in text entirely and gets no hotkey changes.
    t.default_config = "[General]\nAutosave = 1\n";
    EXPECT_STREQ(config_default_text(), "[General]\nAutosave = 1\n");
}

TEST_F(ConfigTest, DefaultTextReadsWithoutAMessage)
{
    EXPECT_EQ(read(config_default_text()), "");
    EXPECT_EQ(g_config.window_scale, 3);
    EXPECT_EQ(g_config.new_renderer, 1);
    EXPECT_EQ(g_config.no_sprite_limits, 1);
    EXPECT_EQ(g_config.audio_freq, 32000);
    EXPECT_EQ(lookup("Return", KMOD_LALT), CMD_FULLSCREEN);
    EXPECT_EQ(lookup("Up", KMOD_LCTRL), CMD_WINDOW_BIGGER);
    EXPECT_EQ(lookup("Keypad +"), CMD_VOLUME_UP);
    // F10 is the tenth item of the Save row, hence CMD_SAVE + 9. The row says just Shift, and the
    // right-hand key satisfies it as well as the left.
    EXPECT_EQ(lookup("F10", KMOD_RSHIFT), CMD_SAVE + 9);
    // The default text has no Controls row under [KeyMap], so this binding has to come from the
    // defaults that a reading fills in. The offset 6 follows the order Up, Down, Left, Right,
    // Select, Start, A.
    EXPECT_EQ(lookup("x"), CMD_CONTROLS_P1 + 6);  // player 1's A, from the defaults
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_UP, 0), CMD_CONTROLS_P1);
    // A pad button of the second seat is the button number plus one PAD_BUTTON_COUNT. The seventh
    // item of ControlsP2 is B, which stands in the place of the console's A, so the command is
    // offset 6 of seat 2.
    EXPECT_EQ(input_pad_binding_lookup(PAD_B + PAD_BUTTON_COUNT, 0), CMD_CONTROLS_P2 + 6);
}

// ---------------------------------------------------------------------------
// Dialect and keys
// ---------------------------------------------------------------------------
TEST_F(ConfigTest, DialectMessagesNameFileAndLine)
{
    std::string path = dir_ + "/config.ini";
    std::string err = read(
        "Orphan = 1\n"
        "[Nope]\n"
        "Ignored = here\n"
        "[Graphics]  # trailing comment\n"
        "WindowScale\n"
        "Bogus = 1\n"
        "[Features]\n"
        "Anything = 1\n"
        "[KeyMap]\n"
        "NoSuchRow = F1\n"
        "Turbo = NoSuchKey\n");
    EXPECT_EQ(err, path + ":1: Expecting [section]: Orphan = 1 comes before any section and is ignored\n" + path +
                       ":2: Invalid .ini section [Nope]: its keys are ignored up to the next section\n" + path +
                       ":5: Expecting 'key=value': 'WindowScale' has no '=' and is ignored\n" + path +
                       ":6: [Graphics] has no key 'Bogus'; the line is ignored\n" + path +
                       ":8: [Features] takes no keys; Anything = 1 is ignored\n" + path +
                       ":10: [KeyMap] has no command 'NoSuchRow'; the line is ignored\n" + path +
                       ":11: Unknown key: 'NoSuchKey' is not a key name; using the default key of Turbo, Tab\n");
    // The notes are kept for the launcher, in order.
    ASSERT_EQ(config_notes_count(), 7);
    EXPECT_EQ(std::string(config_notes_at(1)),
              path + ":2: Invalid .ini section [Nope]: its keys are ignored up to the next section");
    // The joined notes have no line feed at their end while the printed text has one, so adding it
    // makes the two equal.
    EXPECT_EQ(std::string(config_notes_text()) + "\n", err);
    // A reading starts its notes afresh.
    EXPECT_EQ(read("[Sound]\nVolume = 40\n"), "");
    EXPECT_EQ(config_notes_count(), 0);
}

// Every value the reader does not take is said with its file, its line, the
// value, what the key takes and what the run uses instead; a value outside
// what the program supports is refused the same way, and the value before it
// stays. The notes are what the launcher shows.
TEST_F(ConfigTest, RefusedValuesNameFileLineValueAndWhatIsUsed)
{
    // The key rows differ in what a bad item costs. With "Load = F1, Banana, F3" the second slot
    // gets its own default, F2, while F4 stays unbound because the row was given. With "Turbo =
    // Space, Banana" a good key is left, so Space stays and the default Tab is not brought back.
    const struct {
        const char* text;
        const char* note;  // after "<path>:<line>: "
        std::function<bool()> holds;
    } cases[] = {
        {"[Graphics]\nWindowScale = big\n",
         "2: WindowScale = big is refused (it takes 1 to 10, or 0 for the automatic scale); using 2 (the automatic "
         "scale), the value a missing line gets (a new config.ini has WindowScale = 3)",
         [] { return g_config.window_scale == 0; }},
        {"[Graphics]\nWindowScale = 4\nWindowScale = 14\n",
         "3: WindowScale = 14 is refused (it takes 1 to 10, or 0 for the automatic scale); using 4",
         [] { return g_config.window_scale == 4; }},
        {"[Graphics]\nFullscreen = 9\n",
         "2: Fullscreen = 9 is refused (it takes 0 (windowed), 1 or 2 (full screen)); using 0, the value a missing "
         "line gets",
         [] { return g_config.fullscreen == 0; }},
        {"[Sound]\nAudioSamples = -4\n",
         "2: AudioSamples = -4 is refused (it takes a power of two such as 512, 1024 or 2048); using 512, the value a "
         "missing line gets",
         [] { return g_config.audio_samples == 512; }},
        {"[Sound]\nAudioSamples = 1000\n",
         "2: AudioSamples = 1000 is refused (it takes a power of two such as 512, 1024 or 2048); using 512, the value "
         "a missing line gets",
         [] { return g_config.audio_samples == 512; }},
        {"[Sound]\nAudioFreq = 96000\n",
         "2: AudioFreq = 96000 is refused (it takes 11025 to 48000 Hz); using 32040, the value a missing line gets "
         "(a new config.ini has AudioFreq = 32000)",
         [] { return g_config.audio_freq == 32040; }},
        {"[Sound]\nAudioChannels = 0\n",
         "2: AudioChannels = 0 is refused (it takes 1 or 2); using 2, the value a missing line gets",
         [] { return g_config.audio_channels == 2; }},
        {"[Sound]\nVolume = 150\n", "2: Volume = 150 is refused (it takes 0 to 100); using 100, the value a missing "
         "line gets",
         [] { return g_config.volume == 100; }},
        {"[General]\nRunAhead = 9\n",
         "2: RunAhead = 9 is refused (it takes 0 to 4 (frames)); using 0, the value a missing line gets",
         [] { return g_config.run_ahead == 0; }},
        {"[GamepadMap]\nEnableGamepad3 = maybe\n",
         "2: EnableGamepad3 = maybe is refused (it takes 1 or 0 (or true/false, yes/no, on/off)); using 0, the value "
         "a missing line gets",
         [] { return g_config.gamepad_enabled[2] == 0; }},
        {"[KeyMap]\nPause = Ctrl+Banana\n",
         "2: Unknown key: 'Ctrl+Banana' is not a key name; using the default key of Pause, Shift+P",
         [] { return lookup("p", KMOD_LSHIFT) == CMD_PAUSE; }},
        {"[KeyMap]\nLoad = F1, Banana, F3\n",
         "2: Unknown key: 'Banana' is not a key name; using the default key of Load 2, F2",
         [] { return lookup("F2") == CMD_LOAD + 1 && lookup("F4") == 0; }},
        {"[KeyMap]\nTurbo = Space, Banana\n",
         "2: Unknown key: 'Banana' is not a key name; Turbo keeps the other keys the line names",
         [] { return lookup("Space") == CMD_TURBO && lookup("Tab") == 0; }},
        {"[KeyMap]\nTurbo = Tab\nPause = Tab\n",
         "3: Duplicate key: 'Tab' is bound to another command already; Pause does not get it",
         [] { return lookup("Tab") == CMD_TURBO; }},
        {"[GamepadMap]\nPause = Foo\n", "2: Unknown gamepad button: 'Foo' is not a button name; it binds nothing",
         [] { return true; }},
    };
    std::string path = dir_ + "/config.ini";
    for (const auto& c : cases) {
        // The message depends on what the settings held before. With WindowScale = 4 above
        // WindowScale = 14 the note ends in "using 4" and says nothing of a missing line, so a
        // value left by the previous case would change the text.
        config_reset_for_tests();
        std::string err = read(c.text);
        // The note strings begin with their line number, such as "2: ", so just the path and a
        // colon go in front of them.
        EXPECT_EQ(err, path + ":" + c.note + "\n") << c.text;
        EXPECT_TRUE(c.holds()) << c.text;
        ASSERT_EQ(config_notes_count(), 1) << c.text;
        EXPECT_EQ(std::string(config_notes_at(0)), path + ":" + c.note);
    }
    // A value config.ini gave stays when config.local.ini's is refused, and
    // the note names config.local.ini.
    config_reset_for_tests();
    // The overlay is read on top of these settings without a reset in between. Its refused 3
    // therefore falls back to the 2048 given here and not to the built-in 512.
    read("[Sound]\nAudioSamples = 2048\n");
    std::string local = file("config.local.ini", "[Sound]\nAudioSamples = 3\n");
    testing::internal::CaptureStderr();
    config_read_overlay(local.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              local + ":2: AudioSamples = 3 is refused (it takes a power of two such as 512, 1024 or 2048); using "
                      "2048\n");
    EXPECT_EQ(g_config.audio_samples, 2048);
}

TEST_F(ConfigTest, MissingFileRunsWithTheSettingsOfANewConfigIniAndSaysSo)
{
    // What a generated config.ini gives.
    std::string fresh = dir_ + "/fresh.ini";
    write_whole_file(fresh, config_default_text());
    config_read(fresh.c_str());
    // A copy of the record is needed, because the next config_read fills the same global and a
    // reference would compare it with itself.
    const Config generated = g_config;

    std::string path = dir_ + "/absent.ini";
    testing::internal::CaptureStderr();
    config_read(path.c_str());
    // Both lines are expected: the first names the path that could not be read, the second says
    // which settings the run uses instead.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file " + path +
                                                          "\nconfig: running with the settings of a new config.ini\n");
    EXPECT_EQ(g_config.window_scale, generated.window_scale);
    EXPECT_EQ(g_config.window_scale, 3);
    EXPECT_EQ(g_config.audio_freq, generated.audio_freq);
    EXPECT_EQ(g_config.audio_freq, 32000);
    EXPECT_EQ(g_config.new_renderer, 1);
    EXPECT_EQ(g_config.no_sprite_limits, 1);
    EXPECT_EQ(g_config.audio_samples, generated.audio_samples);
    // The default text binds Save to Shift+F1 and onwards, so the key rows of a new config.ini are
    // in force too, not just its values.
    EXPECT_EQ(input_key_command_lookup(SDLK_F1, KMOD_LSHIFT), CMD_SAVE + 0);
    EXPECT_EQ(g_config.volume, 100);
    // VSync, the dead zone, the coverage choice, the input source and the rewind depth have no row
    // in the default text. These checks cover the values that remain when neither a file nor that
    // text names a key.
    EXPECT_EQ(g_config.vsync, 1);
    EXPECT_EQ(g_config.gamepad_deadzone, 3277);
    EXPECT_EQ(g_config.coverage_capture, -1);
    EXPECT_EQ(g_config.source[0], INPUT_SOURCE_KEYBOARD);
    EXPECT_EQ(g_config.gamepad_enabled[1], 1);
    EXPECT_EQ(g_config.gamepad_enabled[2], 0);
    EXPECT_EQ(g_config.rewind_depth, 60);
}

TEST_F(ConfigTest, FallbackSourceIsReadAndARewriteStartsFromIt)
{
    // The config.ini beside a program whose folder cannot be written.
    std::string source = file("program/config.ini", "[Sound]\nVolume = 40\n# the player's note\n[KeyMap]\nReset = F9\n");
    std::string working = dir_ + "/config.ini";
    // The working file does not exist yet, so the reading takes the fallback instead. It is a full
    // substitute: no warning is printed, and both a value and a key binding arrive from it.
    config_set_fallback_source(source.c_str());
    testing::internal::CaptureStderr();
    config_read(working.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.volume, 40);
    EXPECT_EQ(input_key_command_lookup(SDLK_F9, 0), CMD_RESET);
    g_config.volume = 55;
    config_mark_changed("Volume");
    WriteConfigFile(working.c_str());
    std::string written = read_whole_file(working);
    // A search that must match at position 0 is a test for "starts with". The player's comment
    // being there shows that the new file was made from the fallback's text and not from the
    // default text.
    EXPECT_EQ(written.rfind("[Sound]\nVolume = 55\n# the player's note\n", 0), 0u) << written;
    EXPECT_NE(written.find("\n[KeyMap]\nReset = F9\n"), std::string::npos) << written;
    // The fallback is a source to read from and is left untouched by the write.
    EXPECT_EQ(read_whole_file(source), "[Sound]\nVolume = 40\n# the player's note\n[KeyMap]\nReset = F9\n");
    // From now on the working file is the one read.
    config_read(working.c_str());
    // Both files exist now and disagree, 55 against 40, so the value tells which of them was read.
    EXPECT_EQ(g_config.volume, 55);
    config_set_fallback_source(nullptr);
}

// A config.ini damaged by a NUL byte: the settings before it are read, the
// message names the line where reading stopped, and no write goes into it
// (a key written after the NUL would never be read).
TEST_F(ConfigTest, NulByteSaysWhereReadingStoppedAndIsNeverWritten)
{
    std::string path = dir_ + "/config.ini";
    // The length is given because a string built from the bare literal would end at the NUL. The
    // 54 bytes are 8 for the header, 12 for Volume, 16 for the damaged comment and 18 for
    // AudioFreq.
    const std::string damaged("[Sound]\nVolume = 40\n# a note \0 here\nAudioFreq = 22050\n", 54);
    std::string err = read(damaged);
    EXPECT_EQ(err, path + ":3: a NUL byte: this is not a text file, and nothing after it is read\n");
    EXPECT_EQ(g_config.volume, 40);
    EXPECT_NE(g_config.audio_freq, 22050);
    ConfigKeyEdit edit[] = {{"Sound", "AudioFreq", "48000"}};
    char why[256] = "";
    // The key asked for is the one behind the NUL. A write there would report success for a
    // setting that no later reading reaches, so the call returns false and puts the reason into
    // why.
    EXPECT_FALSE(config_write_keys(path.c_str(), edit, 1, why, sizeof why));
    EXPECT_EQ(std::string(why),
              path + " is damaged (it holds a NUL byte, so it is not a text file); it was left as it was.");
    g_config.volume = 55;
    config_mark_changed("Volume");
    testing::internal::CaptureStderr();
    WriteConfigFile(path.c_str());
    testing::internal::GetCapturedStderr();
    // WriteConfigFile has no return value, so the file itself is compared. The string comparison
    // covers all 54 bytes, those behind the NUL included.
    EXPECT_EQ(read_whole_file(path), damaged);
    // Replacing the damaged file is enough to recover: the next reading gives no message.
    EXPECT_EQ(read("[Sound]\nVolume = 40\n"), "");
}

TEST_F(ConfigTest, ValuesOutOfRangeNameTheKeyTheLineAndWhatIsUsed)
{
    std::string path = dir_ + "/config.ini";
    std::string err = read("[Graphics]\nFullscreen = 9\nWindowScale = -3\n# a comment\nWindowScale = 14\n"
                           "[Sound]\nAudioFreq = 12\nAudioSamples = 0\nAudioSamples = 1000\nAudioChannels = 0\n"
                           "Volume = 150\n");
    const char* const lines[] = {
        ":2: Fullscreen = 9 is refused (it takes 0 (windowed), 1 or 2 (full screen)); using 0, the value a missing "
        "line gets",
        ":3: WindowScale = -3 is refused (it takes 1 to 10, or 0 for the automatic scale); using 2 (the automatic "
        "scale), the value a missing line gets (a new config.ini has WindowScale = 3)",
        ":5: WindowScale = 14 is refused (it takes 1 to 10, or 0 for the automatic scale); using 2 (the automatic "
        "scale), the value a missing line gets (a new config.ini has WindowScale = 3)",
        ":7: AudioFreq = 12 is refused (it takes 11025 to 48000 Hz); using 32040, the value a missing line gets (a "
        "new config.ini has AudioFreq = 32000)",
        ":8: AudioSamples = 0 is refused (it takes a power of two such as 512, 1024 or 2048); using 512, the value a "
        "missing line gets",
        ":9: AudioSamples = 1000 is refused (it takes a power of two such as 512, 1024 or 2048); using 512, the value "
        "a missing line gets",
        ":10: AudioChannels = 0 is refused (it takes 1 or 2); using 2, the value a missing line gets",
        ":11: Volume = 150 is refused (it takes 0 to 100); using 100, the value a missing line gets",
    };
    std::string want;
    for (const char* line : lines) want += path + line + "\n";
    EXPECT_EQ(err, want);
    // What runs is what the notes said.
    config_sanitize_audio();
    EXPECT_EQ(g_config.fullscreen, 0);
    EXPECT_EQ(g_config.window_scale, 0);
    EXPECT_EQ(g_config.audio_freq, 32040);
    EXPECT_EQ(g_config.audio_samples, 512);
    EXPECT_EQ(g_config.audio_channels, 2);
    EXPECT_EQ(g_config.volume, 100);
    // Values in range say nothing, and neither does the generated file.
    EXPECT_EQ(read("[Graphics]\nFullscreen = 2\nWindowScale = 0\n[Sound]\nAudioFreq = 48000\nAudioSamples = 4096\n"),
              "");
    EXPECT_EQ(read(config_default_text()), "");
}

// A refusal names the value the run goes on with and calls it what it is:
// the value a missing line gets (a file without the line runs on it too)
// and, where a new config.ini holds another, that one as well (a new file
// runs on it). Every key the notes know, through the run's own values.
TEST_F(ConfigTest, ARefusalNamesTheValueAMissingLineGetsAndWhatANewFileHas)
{
    auto num = [](long v) { return std::to_string(v); };
    const struct {
        const char* section;
        const char* key;
        const char* refused;              // a value the key does not take
        const char* used;                 // what the note names
        // Null where a new config.ini gives the same value as a missing line, or has no such row.
        // NewRenderer is one that differs: a file without the row runs with 0, a new file says 1.
        const char* fresh;                // what a new config.ini holds, where it differs
        // Called three times for each case, after different readings, so it has to look at
        // g_config when it is called and not hold a value from the time the table was built.
        std::function<std::string()> run;  // the value the run holds, in the same words
    } cases[] = {
        {"Graphics", "FrameBlend", "maybe", "0", nullptr, [&] { return num(g_config.frame_blend); }},
        {"Graphics", "VSync", "maybe", "1", nullptr, [&] { return num(g_config.vsync); }},
        {"Graphics", "WindowSize", "big", "Auto", nullptr,
         [&] { return g_config.window_width || g_config.window_height ? std::string("set") : std::string("Auto"); }},
        {"Graphics", "NewRenderer", "maybe", "0", "1", [&] { return num(g_config.new_renderer); }},
        {"Graphics", "IgnoreAspectRatio", "maybe", "0", nullptr, [&] { return num(g_config.ignore_aspect_ratio); }},
        {"Graphics", "DisplayAspect", "16:9", "4:3", nullptr,
         [&] { return g_config.display_aspect == 0 ? std::string("4:3") : num(g_config.display_aspect); }},
        {"Graphics", "Fullscreen", "9", "0", nullptr, [&] { return num(g_config.fullscreen); }},
        // The start-up opens a scale that was never set at 2.
        {"Graphics", "WindowScale", "big", "2 (the automatic scale)", "3",
         [&] { return g_config.window_scale ? num(g_config.window_scale) : std::string("2 (the automatic scale)"); }},
        {"Graphics", "LinearFiltering", "maybe", "0", nullptr, [&] { return num(g_config.linear_filtering); }},
        {"Graphics", "NoSpriteLimits", "maybe", "0", "1", [&] { return num(g_config.no_sprite_limits); }},
        {"Graphics", "Widescreen", "maybe", "0", nullptr, [&] { return num(g_config.widescreen); }},
        {"Sound", "Volume", "150", "100", nullptr, [&] { return num(g_config.volume); }},
        {"Sound", "EnableAudio", "maybe", "1", nullptr, [&] { return num(g_config.enable_audio); }},
        {"Sound", "AudioFreq", "96000", "32040", "32000", [&] { return num(g_config.audio_freq); }},
        {"Sound", "AudioChannels", "3", "2", nullptr, [&] { return num(g_config.audio_channels); }},
        {"Sound", "AudioSamples", "1000", "512", nullptr, [&] { return num(g_config.audio_samples); }},
        {"General", "RunAhead", "9", "0", nullptr, [&] { return num(g_config.run_ahead); }},
        {"General", "Autosave", "x", "0", nullptr, [&] { return num(g_config.autosave); }},
        {"General", "DisplayPerfInTitle", "maybe", "0", nullptr, [&] { return num(g_config.display_perf_title); }},
        {"General", "DisableFrameDelay", "maybe", "0", nullptr, [&] { return num(g_config.disable_frame_delay); }},
        {"General", "EnableSnes9xOracle", "maybe", "1", nullptr, [&] { return num(g_config.snes9x_oracle); }},
        {"General", "SkipLauncher", "maybe", "0", nullptr, [&] { return num(g_config.skip_launcher); }},
        {"GamepadMap", "EnableGamepad1", "maybe", "1", nullptr, [&] { return num(g_config.gamepad_enabled[0]); }},
        {"GamepadMap", "EnableGamepad3", "maybe", "0", nullptr, [&] { return num(g_config.gamepad_enabled[2]); }},
        {"GamepadMap", "GamepadDeadzone", "40000", "3277", nullptr, [&] { return num(g_config.gamepad_deadzone); }},
        {"Controller", "SourceP1", "3", "1", nullptr, [&] { return num(g_config.source[0]); }},
        {"Controller", "SourceP2", "3", "0", nullptr, [&] { return num(g_config.source[1]); }},
        {"Rewind", "Enabled", "maybe", "1", nullptr, [&] { return num(g_config.rewind_enabled); }},
        {"Rewind", "Depth", "x", "60", nullptr, [&] { return num(g_config.rewind_depth); }},
        {"Rewind", "Interval", "x", "6", nullptr, [&] { return num(g_config.rewind_interval); }},
        {"Diagnostics", "ExposeCoverageMod", "maybe", "0", nullptr, [&] { return num(g_config.expose_coverage_mod); }},
        // Without a value of its own, the title's default (or a mod) decides.
        {"Diagnostics", "CoverageCapture", "maybe", "the title's choice (or a mod's)", nullptr,
         [&] {
             // A negative value means that no file has decided, and it is reported in words
             // because the number itself means nothing to a player.
             return g_config.coverage_capture < 0 ? std::string("the title's choice (or a mod's)")
                                                  : num(g_config.coverage_capture);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        const std::string section = std::string("[") + c.section + "]\n";
        config_reset_for_tests();
        read(section + c.key + " = " + c.refused + "\n");
        ASSERT_EQ(config_notes_count(), 1);
        std::string want = std::string("; using ") + c.used + ", the value a missing line gets";
        // For NewRenderer the expected ending becomes "; using 0, the value a missing line gets (a
        // new config.ini has NewRenderer = 1)".
        if (c.fresh) want += std::string(" (a new config.ini has ") + c.key + " = " + c.fresh + ")";
        const std::string note = config_notes_at(0);
        // The start and the end of the note are checked separately. The text between them lists
        // what the key takes, and that is covered word for word by the other refusal tests.
        EXPECT_EQ(note.rfind(dir_ + "/config.ini:2: " + c.key + " = " + c.refused + " is refused (it takes ", 0), 0u)
            << note;
        // The subtraction below is unsigned, so a note shorter than the expected ending would give
        // a huge start position and make substr throw. Stopping here gives a readable failure
        // instead.
        ASSERT_GE(note.size(), want.size());
        EXPECT_EQ(note.substr(note.size() - want.size()), want) << note;
        EXPECT_EQ(c.run(), c.used) << "the run goes on with what the note names";
        // The value a missing line gets, and the one a new config.ini has.
        config_reset_for_tests();
        // Just the section header is read, with the key's line left out, to find out whether the
        // note told the truth about a missing line.
        read(section);
        EXPECT_EQ(c.run(), c.used) << "a file without the line";
        config_reset_for_tests();
        read(config_default_text());
        EXPECT_EQ(c.run(), c.fresh ? c.fresh : c.used) << "a new config.ini";
    }
}

// AudioFreq takes any rate the output converts the console's to, 11,025 to
// 48,000 Hz (a stored file may hold one the launcher does not list); a rate
// outside is refused, the value before it stays and the start-up runs on it.
TEST_F(ConfigTest, AudioFreqTakesEveryRateFrom11025To48000)
{
    // The pairs 11024 and 11025, and 48000 and 48001, fix both ends of the range as inclusive.
    // Rates between the usual ones, such as 24000 and 32040, must pass without being rounded to a
    // listed one.
    const struct {
        const char* value;
        int32_t runs_at;
        bool refused;
    } cases[] = {
        {"11025", 11025, false}, {"22050", 22050, false}, {"24000", 24000, false}, {"32000", 32000, false},
        {"32040", 32040, false}, {"44100", 44100, false}, {"48000", 48000, false}, {"11024", 32040, true},
        {"8000", 32040, true},   {"48001", 32040, true},  {"96000", 32040, true},  {"0", 32040, true},
        {"fast", 32040, true},
    };
    const std::string path = dir_ + "/config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        config_reset_for_tests();
        const std::string err = read(std::string("[Sound]\nAudioFreq = ") + c.value + "\n");
        const std::string note = path + ":2: AudioFreq = " + c.value +
                                 " is refused (it takes 11025 to 48000 Hz); using 32040, the value a missing line "
                                 "gets (a new config.ini has AudioFreq = 32000)\n";
        EXPECT_EQ(err, c.refused ? note : "");
        // A refused rate has already been replaced by 32040 and an accepted one is in range, so
        // the start-up check must change neither.
        config_sanitize_audio();
        EXPECT_EQ(g_config.audio_freq, c.runs_at);
    }
}

// A text value longer than its field is cut where it reads back as written:
// on a character's start, without the blanks before the cut (the reader
// trims a value's end), so a rewritten config.ini rewrites to itself.
TEST_F(ConfigTest, ACutValueReadsBackAsWritten)
{
    // The lengths are chosen around a name field that keeps 63 bytes. Sixty letters and a
    // three-byte character fill it exactly and stay whole. Sixty-two letters and a two-byte
    // character need 64, so the character goes entirely. With 61 letters, a blank and the
    // three-byte character, the cut first drops the character and then the blank before it,
    // leaving 61.
    const std::string a59(59, 'a'), a60(60, 'a'), a61(61, 'a'), a62(62, 'a'), r30(30, 'r');
    const std::string euro = "\xe2\x82\xac", e_acute = "\xc3\xa9";
    const struct {
        const char* what;
        const char* section;
        const char* key;
        std::string value;  // as the file gives it
        std::string kept;
        // Points into the global settings record. A reset or a new reading fills that same record,
        // so the pointer stays good for the whole loop.
        char* field;
    } cases[] = {
        {"a blank before the cut", "Netplay", "PlayerName", a62 + " and more", a62, g_config.player_name},
        {"blanks and a tab before the cut", "Netplay", "PlayerName", a59 + "  \t more", a59, g_config.player_name},
        {"a character across the cut", "Netplay", "PlayerName", a62 + e_acute, a62, g_config.player_name},
        {"a blank before a character across the cut", "Netplay", "PlayerName", a61 + " " + euro, a61,
         g_config.player_name},
        {"a character that ends at the cut", "Netplay", "PlayerName", a60 + euro + "b", a60 + euro,
         g_config.player_name},
        {"a name that fits", "Netplay", "PlayerName", "Ana " + euro + " B", "Ana " + euro + " B", g_config.player_name},
        {"the renderer", "Graphics", "Renderer", r30 + " x", r30, g_config.renderer},
        {"a gesture", "Controller", "RewindGesture", a62 + " R3", a62, g_config.rewind_gesture},
    };
    const std::string path = dir_ + "/config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config_reset_for_tests();
        read(std::string("[") + c.section + "]\n" + c.key + " = " + c.value + "\n");
        EXPECT_EQ(std::string(c.field), c.kept);
        // Every key that differs from an empty record is written, so the
        // writer has to set the cut value itself.
        const Config blank{};
        testing::internal::CaptureStderr();
        config_write_changed(path.c_str(), &blank);
        const std::string first = read_whole_file(path);
        config_reset_for_tests();
        config_read(path.c_str());
        // If the first write had kept a blank at the cut, this reading would trim it and the next
        // write would give a different file. The value and the file are therefore both checked
        // after a second round.
        EXPECT_EQ(std::string(c.field), c.kept);
        config_write_changed(path.c_str(), &blank);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_whole_file(path), first) << "a rewritten config.ini rewrites to itself";
    }
    // The writer cuts a value at a line break the same way.
    config_reset_for_tests();
    read("[Netplay]\nPlayerName = x\n");
    // The text is put into the record directly, past the reader, because a value read from one
    // line of a file cannot contain a line break.
    std::snprintf(g_config.player_name, sizeof g_config.player_name, "%s", "Ana \nVolume = 1");
    config_mark_changed("PlayerName");
    testing::internal::CaptureStderr();
    WriteConfigFile(path.c_str());
    testing::internal::GetCapturedStderr();
    const std::string written = read_whole_file(path);
    // Both the text from the line break on and the blank before it are gone, so "Ana " is written
    // as "Ana". Otherwise the rest would land in the file as a Volume line of its own.
    EXPECT_NE(written.find("[Netplay]\nPlayerName = Ana\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("Volume = 1\n"), std::string::npos) << written;
}

struct KeyCase {
    const char* text;                         // file text
    std::function<bool()> holds;              // what must be true after reading
    // Also true where the message says that the section has no such key, as for GuidP9. False
    // means that the reading must leave no note at all, even if the value was adjusted.
    bool refused;                             // a refusal is noted
};

TEST_F(ConfigTest, KeysAndTheirValues)
{
    // Several rows are accepted with an adjusted value and without a note: Autosave = 7 is stored
    // as 1, an unknown OutputMethod becomes SDL, an overlong Renderer is cut to 31 characters and
    // a GamepadDeadzone of 10000 turns into 3277. SkipLauncher = 2, by contrast, is refused. A
    // WindowScale of 258 would be 2, a valid scale, if it were cut to eight bits before the check.
    const KeyCase cases[] = {
        {"[Graphics]\nWindowSize = 640x480\n", [] { return g_config.window_width == 640 && g_config.window_height == 480; }, false},
        {"[Graphics]\nWindowSize = 0x0x640x480\n", [] { return g_config.window_width == 640 && g_config.window_height == 480; }, false},
        {"[Graphics]\nWindowSize = 800x600\nWindowSize = 640\n", [] { return g_config.window_width == 800 && g_config.window_height == 600; }, true},
        {"[Graphics]\nWindowSize = 800x600\nWindowSize = auto\n", [] { return g_config.window_width == 0 && g_config.window_height == 0; }, false},
        {"[Graphics]\nVSync = adaptive\n", [] { return g_config.vsync == 2; }, false},
        {"[Graphics]\nVSync = off\n", [] { return g_config.vsync == 0; }, false},
        {"[Graphics]\nVSync = maybe\n", [] { return g_config.vsync == 1; }, true},
        {"[Graphics]\nDisplayAspect = squarepixels\n", [] { return g_config.display_aspect == 1; }, false},
        {"[Graphics]\nDisplayAspect = 16:9\n", [] { return g_config.display_aspect == 0; }, true},
        {"[Graphics]\nOutputMethod = opengl\n", [] { return g_config.output_method == OUTPUT_METHOD_OPENGL; }, false},
        {"[Graphics]\nOutputMethod = Vulkan\n", [] { return g_config.output_method == OUTPUT_METHOD_SDL; }, false},
        {"[Graphics]\nRenderer = 0123456789012345678901234567890123456789\n", [] { return std::strlen(g_config.renderer) == 31; }, false},
        {"[Graphics]\nShader = assets/shaders/crt.glslp\n", [] { return g_config.shader && !std::strcmp(g_config.shader, "assets/shaders/crt.glslp"); }, false},
        {"[Graphics]\nShader =\n", [] { return g_config.shader == nullptr; }, false},
        // Outside what the program supports: refused, the default stays.
        {"[Graphics]\nWindowScale = 258\nFullscreen = 256\n", [] { return g_config.window_scale == 0 && g_config.fullscreen == 0; }, true},
        {"[Graphics]\nWindowScale = -3\n", [] { return g_config.window_scale == 0; }, true},
        {"[Sound]\nVolume = 250\n", [] { return g_config.volume == 100; }, true},
        {"[Sound]\nVolume = -5\n", [] { return g_config.volume == 100; }, true},
        {"[Sound]\nAudioFreq = 96000\n", [] { return g_config.audio_freq == 32040; }, true},
        {"[Sound]\nAudioFreq = 44100\n", [] { return g_config.audio_freq == 44100; }, false},
        {"[Sound]\nAudioFreq = fast\n", [] { return g_config.audio_freq == 32040; }, true},
        {"[Sound]\nMsu1Enabled = 1\nMsu1Dir = /packs\n", [] { return true; }, false},
        {"[General]\nAutosave = 7\n", [] { return g_config.autosave == 1; }, false},
        {"[General]\nSkipLauncher = YES\n", [] { return g_config.skip_launcher == 1; }, false},
        {"[General]\nSkipLauncher = 2\n", [] { return g_config.skip_launcher == 0; }, true},
        {"[GamepadMap]\nEnableGamepad3 = on\nEnableGamepad9 = on\n", [] { return g_config.gamepad_enabled[2] == 1; }, false},
        {"[GamepadMap]\nGamepadDeadzone = 10000\n", [] { return g_config.gamepad_deadzone == 3277 && config_deadzone_migrated(); }, false},
        {"[GamepadMap]\nDeadzone = 25\n", [] { return g_config.gamepad_deadzone == 3277; }, false},
        {"[Netplay]\nPlayerName = Ana\n", [] { return !std::strcmp(g_config.player_name, "Ana"); }, false},
        {"[Controller]\nSourceP3 = 2\n", [] { return g_config.source[2] == 2 && config_source_given(2) && !config_source_given(0); }, false},
        {"[Controller]\nSourceP2 = 3\n", [] { return g_config.source[1] == 0 && !config_source_given(1); }, true},
        {"[Controller]\nSourceP9 = 1\nSourceP1x = 2\n", [] { return g_config.source[0] == 1; }, false},
        // The launcher's own keys beside the host's: accepted, without a note.
        {"[Controller]\nGuidP1 = abc\nGuidP8 = def\n", [] { return true; }, false},
        {"[Controller]\nGuidP9 = abc\n", [] { return true; }, true},
        {"[Controller.pad1]\nAnything = 1\n", [] { return true; }, false},
        {"[Video]\nVsync = 0\nLinearFilter = 1\nOther = 1\n", [] { return g_config.vsync == 0 && g_config.linear_filtering == 1; }, false},
        {"[Rewind]\nEnabled = false\nDepth = 120\n", [] { return g_config.rewind_enabled == 0 && g_config.rewind_depth == 120; }, false},
        {"[Diagnostics]\nCoverageCapture = on\n", [] { return g_config.coverage_capture == 1; }, false},
        {"[Diagnostics]\nCoverageCapture = 2\n", [] { return g_config.coverage_capture == -1; }, true},
    };
    for (const KeyCase& c : cases) {
        config_reset_for_tests();
        std::string err = read(c.text);
        EXPECT_TRUE(c.holds()) << c.text;
        EXPECT_EQ(err.find(" is refused (it takes ") != std::string::npos || err.find(" has no key ") != std::string::npos,
                  c.refused)
            << c.text << err;
        // Checked in both directions: a refused case must leave a note for the launcher, and an
        // accepted one must leave none.
        EXPECT_EQ(config_notes_count() > 0, c.refused) << c.text;
    }
}

TEST_F(ConfigTest, AudioFreqOutOfRangeFallsBackAtStartUp)
{
    // Values past a field's width must not wrap into one that passes the
    // check (257 channels into 1, 66,560 samples into 1,024).
    const struct {
        // The values are text because some do not fit the fields they are meant for. 4294999296 is
        // 32000 above two to the power of 32, and -4294923296 would wrap to 44000, so both would
        // look like good rates after a cut to 32 bits. In the same way 513 channels would become 1
        // in eight bits.
        const char* freq;
        const char* channels;
        const char* samples;
        int32_t runs_at;
        uint8_t runs_channels;
        uint16_t runs_samples;
    } cases[] = {
        {"96000", "0", "1000", 32040, 2, 512},     {"8000", "0", "1000", 32040, 2, 512},
        {"48000", "1", "1024", 48000, 1, 1024},    {"11025", "2", "512", 11025, 2, 512},
        {"-1", "-1", "-1", 32040, 2, 512},         {"4294999296", "257", "66560", 32040, 2, 512},
        {"-4294923296", "513", "131072", 32040, 2, 512},
    };
    for (const auto& c : cases) {
        config_reset_for_tests();
        read(std::string("[Sound]\nAudioFreq = ") + c.freq + "\nAudioChannels = " + c.channels +
             "\nAudioSamples = " + c.samples + "\n");
        // The three fields are checked after the start-up check, as the audio output would receive
        // them. A bad field is replaced on its own, and a good row such as 48000, 1 and 1024 comes
        // through unchanged.
        config_sanitize_audio();
        EXPECT_EQ(g_config.audio_freq, c.runs_at) << c.freq;
        EXPECT_EQ(g_config.audio_channels, c.runs_channels) << c.channels;
        EXPECT_EQ(g_config.audio_samples, c.runs_samples) << c.samples;
    }
}

// ---------------------------------------------------------------------------
// Includes, config.local.ini, environment
// ---------------------------------------------------------------------------
TEST_F(ConfigTest, IncludesAreRelativeToTheIncludingFile)
{
    file("conf/other.ini", "[Sound]\nVolume = 40\n");
    file("conf/with space.ini", "[Rewind]\nDepth = 77\n");
    // The includes name their files without a folder, although the files lie in conf, so the
    // lookup has to start from the including file. Quotation marks let a name contain a blank. The
    // [General] lines after the includes show that reading goes on in the outer file.
    std::string top = file("conf/config.ini", "!include other.ini\n!include \"with space.ini\"\n[General]\nRunAhead = 2\n");
    testing::internal::CaptureStderr();
    config_read(top.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.volume, 40);
    EXPECT_EQ(g_config.rewind_depth, 77);
    EXPECT_EQ(g_config.run_ahead, 2);
}

TEST_F(ConfigTest, IncludeChainStopsBelowDepthEleven)
{
    // d0 includes d1 ... each file sets Depth to its own number.
    for (int i = 0; i <= 12; i++)
        file("d" + std::to_string(i) + ".ini",
             "[Rewind]\nDepth = " + std::to_string(i) + "\n!include d" + std::to_string(i + 1) + ".ini\n");
    // Thirteen files exist, d0 to d12, so the last one is missing from the result because of the
    // depth bound and not because it is absent from the disk.
    testing::internal::CaptureStderr();
    config_read((dir_ + "/d0.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dir_ + "/d11.ini:3: Warning: Unable to read " + dir_ + "/d12.ini\n");
    // Each file sets Depth before its include line, so the deepest file that was read has the last
    // word. The value 11 means that d11 was read and d12 was not.
    EXPECT_EQ(g_config.rewind_depth, 11);
}

TEST_F(ConfigTest, SelfIncludeEnds)
{
    std::string path = file("self.ini", "[Sound]\nVolume = 30\n!include self.ini\n");
    testing::internal::CaptureStderr();
    config_read(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // The include is skipped with a message and the rest of the file stands, so Volume keeps the
    // 30 read before it.
    EXPECT_EQ(err, path + ":3: not including " + path + ": it is already being read (it includes itself)\n");
    EXPECT_EQ(g_config.volume, 30);
}

// A file already being read is not read again, however it is reached; a
// file included twice side by side is (it is no cycle), up to a bound on
// what one configuration reads.
TEST_F(ConfigTest, IncludeCyclesAreRefusedAndNamed)
{
    // config.ini including itself three times: once it took 6 s and 450 MB.
    std::string top = file("config.ini", "[Sound]\nVolume = 30\n!include config.ini\n!include config.ini\n"
                                         "!include ./config.ini\n[Rewind]\nDepth = 70\n");
    testing::internal::CaptureStderr();
    config_read(top.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    const std::string cycle = ": it is already being read (it includes itself)\n";
    // Three refusals, one for each include line. The third spells its path with "./" and is still
    // recognised, while the message repeats the path as it was written. Depth is set below the
    // includes, so its value shows that reading continued after them.
    EXPECT_EQ(err, top + ":3: not including " + top + cycle + top + ":4: not including " + top + cycle + top +
                       ":5: not including " + dir_ + "/./config.ini" + cycle);
    EXPECT_EQ(g_config.volume, 30);
    EXPECT_EQ(g_config.rewind_depth, 70);

    // Through another file, and through a second name of the same file.
    std::string a = file("a.ini", "[Sound]\nVolume = 41\n!include b.ini\n");
    std::string b = file("b.ini", "[Rewind]\nDepth = 42\n!include a.ini\n");
    // The link has a different name but leads to a.ini, so a comparison of path strings alone
    // would miss the cycle.
    std::filesystem::create_symlink(a, dir_ + "/a-link.ini");
    file("c.ini", "!include a-link.ini\n");
    testing::internal::CaptureStderr();
    config_read(a.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), b + ":3: not including " + a + cycle);
    EXPECT_EQ(g_config.volume, 41);
    EXPECT_EQ(g_config.rewind_depth, 42);
    // The chain is now a.ini, b.ini, c.ini and through the link back to a.ini. The message has to
    // name c.ini, the file with the offending line, and the link's name as it stands there.
    write_whole_file(b, "!include c.ini\n");
    testing::internal::CaptureStderr();
    config_read(a.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dir_ + "/c.ini:1: not including " + dir_ + "/a-link.ini" + cycle);

    // Side by side: read each time, up to 256 files for one configuration.
    std::string many = "[Sound]\n";
    for (int i = 0; i < 300; i++) many += "!include leaf.ini\n";
    file("leaf.ini", "[Rewind]\nDepth = 9\n");
    std::string wide = file("wide.ini", many);
    testing::internal::CaptureStderr();
    config_read(wide.c_str());
    err = testing::internal::GetCapturedStderr();
    size_t refused = 0;
    // Stepping one place past each match keeps the search from finding the same one again.
    for (size_t at = 0; (at = err.find("would pass 256 files or 16 MiB\n", at)) != std::string::npos; at++) refused++;
    // 45 lines are left over, and each is refused with its own message.
    EXPECT_EQ(refused, 300u - 255u);
    EXPECT_EQ(err.rfind(wide + ":257: not including " + dir_ + "/leaf.ini: this configuration", 0), 0u);
    EXPECT_EQ(g_config.rewind_depth, 9);
}

TEST_F(ConfigTest, IncludeOfADirectoryIsOnlyAWarning)
{
    std::filesystem::create_directories(dir_ + "/conf/sub");
    std::string top = file("conf/config.ini", "!include sub\n[Sound]\nVolume = 20\n");
    testing::internal::CaptureStderr();
    config_read(top.c_str());
    // A folder can be named by mistake, so it is a warning on the include line and nothing more:
    // the Volume line after it is still read.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir_ + "/conf/config.ini:1: Warning: Unable to read " + dir_ + "/conf/sub\n");
    EXPECT_EQ(g_config.volume, 20);
    // The reload of the key map after the launcher reads the include again,
    // and says nothing twice.
    testing::internal::CaptureStderr();
    config_reload_key_map(top.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The one note of the first reading is still there after the reload. It was neither repeated
    // nor cleared, so the launcher can go on showing it.
    EXPECT_EQ(config_notes_count(), 1);
}

TEST_F(ConfigTest, LocalFileOverridesAndBindingsAddUp)
{
    // Values and bindings follow different rules in the local file. WindowSize is replaced by the
    // later 800x600, while Turbo keeps Tab and gains Space.
    std::string top = file("config.ini", "[Graphics]\nWindowSize = 640x480\nFullscreen = 1\n[KeyMap]\nTurbo = Tab\n");
    std::string local = file("config.local.ini", "[Graphics]\nWindowSize = 800x600\n[KeyMap]\nTurbo = Space\nReset = Home\n");
    config_read(top.c_str());
    ASSERT_TRUE(config_read_overlay(local.c_str()));
    EXPECT_EQ(g_config.window_width, 800);
    EXPECT_EQ(g_config.window_height, 600);
    EXPECT_EQ(g_config.fullscreen, 1);  // not named locally: config.ini's value stands
    EXPECT_EQ(lookup("Tab"), CMD_TURBO);
    EXPECT_EQ(lookup("Space"), CMD_TURBO);
    EXPECT_EQ(lookup("Home"), CMD_RESET);
    EXPECT_EQ(lookup("r", KMOD_LCTRL), CMD_RESET);  // Reset's default was bound after config.ini
    // A local file is optional, so a missing one is reported through the return value, and the
    // caller can simply carry on.
    EXPECT_FALSE(config_read_overlay((dir_ + "/none.ini").c_str()));
}

TEST_F(ConfigTest, EnvironmentPrefixesInOrder)
{
    TitleDescriptor t = {};
    t.env_prefix = "THIMBLE";
    g_title = &t;
    // Both variables are removed first, because the test process may have inherited them from the
    // shell that started it.
    unsetenv("KORVANE_CFG_PROBE");
    unsetenv("THIMBLE_CFG_PROBE");
    EXPECT_EQ(desktop_getenv("CFG_PROBE"), nullptr);
    setenv("THIMBLE_CFG_PROBE", "title", 1);
    EXPECT_STREQ(desktop_getenv("CFG_PROBE"), "title");
    setenv("KORVANE_CFG_PROBE", "", 1);  // empty counts as unset
    EXPECT_STREQ(desktop_getenv("CFG_PROBE"), "title");
    setenv("KORVANE_CFG_PROBE", "host", 1);
    EXPECT_STREQ(desktop_getenv("CFG_PROBE"), "host");
    g_title = nullptr;
    unsetenv("KORVANE_CFG_PROBE");
    // THIMBLE_CFG_PROBE is still set at this point. With no title there is no title prefix to try,
    // so it must not be found.
    EXPECT_EQ(desktop_getenv("CFG_PROBE"), nullptr);
    // The environment belongs to the whole process, so the variable is taken out again before
    // other tests run.
    unsetenv("THIMBLE_CFG_PROBE");
}

// ---------------------------------------------------------------------------
// Key and pad bindings
// ---------------------------------------------------------------------------
TEST_F(ConfigTest, KeyListsBindItemByItem)
{
    // Position decides which slot a key goes to. None, (unbound) and an empty item each use up
    // their slot without binding anything, so Shift+Ctrl+F3 is the third Save item and gets
    // CMD_SAVE + 2. Modifier names are accepted in lower case and in any order.
    std::string err = read("[KeyMap]\nLoad = F1, , F3\nTurbo = Tab, Space\nSave = None,(unbound),shift+ctrl+F3\n"
                           "Pause = Tab\n");
    EXPECT_EQ(lookup("F1"), CMD_LOAD);
    EXPECT_EQ(lookup("F2"), 0);  // the empty item used up Load 2
    EXPECT_EQ(lookup("F3"), CMD_LOAD + 2);
    EXPECT_EQ(lookup("Tab"), CMD_TURBO);
    EXPECT_EQ(lookup("Space"), CMD_TURBO);
    EXPECT_EQ(lookup("F3", KMOD_LSHIFT | KMOD_RCTRL), CMD_SAVE + 2);
    EXPECT_EQ(lookup("F1", KMOD_LSHIFT), 0);  // Save was given: no defaults for it
    // Turbo took Tab two lines earlier, so the first command keeps the key. Pause is the one that
    // goes without it, and the message names its line.
    EXPECT_EQ(err, dir_ + "/config.ini:5: Duplicate key: 'Tab' is bound to another command already; Pause does not get "
                          "it\n");
}

TEST_F(ConfigTest, ModifierKeysIgnoreTheirOwnKind)
{
    read("[KeyMap]\nTurbo = Right Shift\nPause = Shift+Left Ctrl\n");
    // While Right Shift is down, SDL reports the Shift modifier as well. The lookup has to leave
    // out the modifier that the key itself stands for, or a binding to the bare key would never
    // match.
    EXPECT_EQ(lookup("Right Shift", KMOD_RSHIFT), CMD_TURBO);
    // Ctrl is left out here as the key's own modifier, while Shift still counts, because the
    // binding asks for it.
    EXPECT_EQ(lookup("Left Ctrl", KMOD_LCTRL | KMOD_LSHIFT), CMD_PAUSE);
    EXPECT_EQ(input_key_command_lookup(0x7FFF, 0), 0);  // outside the packed range
}

TEST_F(ConfigTest, VolumeKeysMigrateFromShiftEqualsAndMinus)
{
    read("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
    // The former pair of volume keys is recognised while reading and replaced in memory by the
    // keypad keys. The file is not touched by this; the rewrite tests cover the write that
    // follows.
    EXPECT_TRUE(config_volume_keys_migrated());
    EXPECT_EQ(lookup("Keypad +"), CMD_VOLUME_UP);
    EXPECT_EQ(lookup("Keypad -"), CMD_VOLUME_DOWN);
    EXPECT_EQ(lookup("=", KMOD_LSHIFT), 0);
}

TEST_F(ConfigTest, AlternativeHotkeysMoveOnlyPlainF7AndF8)
{
    config_use_alt_hotkeys();
    // The six empty items put Shift+F7 into the seventh Save slot. It carries a modifier, so it
    // must stay where it is, while the plain F7 and F8 of the Load row move to F11 and F12. That
    // frees the two keys for the save state menu and the rewind.
    read("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\nSave = ,,,,,,Shift+F7\n");
    EXPECT_EQ(lookup("F11"), CMD_LOAD + 6);
    EXPECT_EQ(lookup("F12"), CMD_LOAD + 7);
    EXPECT_EQ(lookup("F7"), CMD_SAVE_STATE_MENU);  // the menu's default key
    EXPECT_EQ(lookup("F8"), CMD_REWIND);
    EXPECT_EQ(lookup("F7", KMOD_LSHIFT), CMD_SAVE + 6);
}

TEST_F(ConfigTest, MenuAndRewindTakeTheirKeyFromASlot)
{
    // Load 11 claims F11 first; the menu row then takes it over.
    read("[KeyMap]\nLoad = ,,,,,,,,,,F11\nSaveStateMenu = F11\nRewind = F9\nLoad = ,,,,,,,,F9\n");
    EXPECT_EQ(lookup("F11"), CMD_SAVE_STATE_MENU);
    EXPECT_EQ(lookup("F9"), CMD_REWIND);
    EXPECT_EQ(config_add_key_binding(0, CMD_TURBO) & 0xFF, 0u);
}

TEST_F(ConfigTest, OpenLauncherKeyOnlyWhenEnabled)
{
    read("");
    EXPECT_EQ(lookup("l", KMOD_LCTRL), 0);
    // The reset removes the bindings of the first reading. The switch has to be set before the
    // next one, because a reading is what fills in the default keys.
    config_reset_for_tests();
    config_enable_open_launcher_key();
    // An empty file names no key at all, so what the lookup finds now is the default.
    read("");
    EXPECT_EQ(lookup("l", KMOD_LCTRL), CMD_OPEN_LAUNCHER);
}

TEST_F(ConfigTest, PadChordsWinOverPlainButtons)
{
    // The first item makes seat 1's Up a chord, L1 held and A pressed, and the seventh gives plain
    // A to the console's A. The empty items between them leave their buttons unbound. Blanks
    // around the plus sign are allowed, as in the Rewind row.
    std::string err = read("[GamepadMap]\nControls = L1+A, DpadDown, , , , , A\nControlsP2 = Start\n"
                           "Turbo = Guide\nRewind = L1 + R1 + Y\nPause = Foo\nReset = Start+\n");
    // Up of seat 1 is A with L1 held; plain A is seat 1's A.
    EXPECT_EQ(input_pad_binding_lookup(PAD_A, 1u << PAD_L1), CMD_CONTROLS_P1);
    EXPECT_EQ(input_pad_binding_lookup(PAD_A, 0), CMD_CONTROLS_P1 + 6);
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_DOWN, 0), CMD_CONTROLS_P1 + 1);
    EXPECT_EQ(input_pad_binding_lookup(PAD_START + PAD_BUTTON_COUNT, 0), CMD_CONTROLS_P2);
    EXPECT_EQ(input_pad_binding_lookup(PAD_GUIDE, 0), CMD_TURBO);
    EXPECT_EQ(input_pad_binding_lookup(PAD_Y, (1u << PAD_L1) | (1u << PAD_R1)), CMD_REWIND);
    // A chord needs all of its buttons. With R1 missing there is no match, and as Y has no plain
    // binding in this file the result is 0.
    EXPECT_EQ(input_pad_binding_lookup(PAD_Y, 1u << PAD_L1), 0);
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_UP, 0), 0);  // Controls was given: no default Up
    EXPECT_EQ(err, dir_ + "/config.ini:6: Unknown gamepad button: 'Foo' is not a button name; it binds nothing\n" + dir_ +
                       "/config.ini:7: Unknown gamepad button: 'Start+' is not a button name; it binds nothing\n");
}

TEST_F(ConfigTest, DefaultPadMappingCoversSeatsBelowThePlayerCount)
{
    config_set_player_count(4);
    read("");
    // 81 is the Up command of the third seat. A seat has twelve commands, so the fourth starts at
    // 93, and its R, the last of them, is 93 + 11.
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_UP + 2 * PAD_BUTTON_COUNT, 0), 81);
    EXPECT_EQ(input_pad_binding_lookup(PAD_R1 + 3 * PAD_BUTTON_COUNT, 0), 93 + 11);
    // The fifth seat lies above the player count of four and gets no default mapping.
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_UP + 4 * PAD_BUTTON_COUNT, 0), 0);
}

TEST_F(ConfigTest, ReloadsReadOnlyTheirSection)
{
    std::string path = file("config.ini", "[KeyMap]\nTurbo = Space\n[GamepadMap]\nEnableGamepad1 = false\n"
                                          "GamepadDeadzone = 5000\nTurbo = Guide\n");
    config_read(path.c_str());
    // Stands for a choice made in the launcher after the file was read. The file still says
    // otherwise, and the reload below must not bring the file's value back.
    g_config.gamepad_enabled[0] = 1;  // the launcher's value
    g_config.gamepad_deadzone = 4000;
    // Each section now differs from what was loaded, so a reload that reads too much or too little
    // shows up: the Turbo key moved, Guide has another command, and a Volume that must be ignored
    // was added.
    write_whole_file(path, "[KeyMap]\nTurbo = Tab\n[GamepadMap]\nEnableGamepad1 = false\nGamepadDeadzone = 5000\n"
                           "Pause = Guide\n[Sound]\nVolume = 5\n");
    config_reload_key_map(path.c_str());
    config_reload_gamepad_map(path.c_str());
    EXPECT_EQ(lookup("Tab"), CMD_TURBO);
    // A reload replaces the bindings of its map. If it only added to them, Space would still work
    // beside Tab.
    EXPECT_EQ(lookup("Space"), 0);
    EXPECT_EQ(input_pad_binding_lookup(PAD_GUIDE, 0), CMD_PAUSE);
    // The pad reload takes the button bindings and leaves the enable flags and the dead zone of
    // [GamepadMap] alone, although the file gives both.
    EXPECT_EQ(g_config.gamepad_enabled[0], 1);
    EXPECT_EQ(g_config.gamepad_deadzone, 4000);
    EXPECT_EQ(g_config.volume, 100);
}

// A config.ini never ends the program through its pad lists: once it
// stopped at start-up with "Too many joypad keys" after 86 Controls lines.
TEST_F(ConfigTest, AFullPadListSaysWhereAndTheRestIsIgnored)
{
    // The same line over and over binds its buttons once.
    std::string same = "[GamepadMap]\n";
    // A hundred lines of twelve buttons are 1,200 items, more than the list holds. It stays silent
    // because an identical binding is not stored a second time.
    for (int i = 0; i < 100; i++) same += "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
    EXPECT_EQ(read(same), "");
    EXPECT_EQ(input_pad_binding_lookup(PAD_A, 0), CMD_CONTROLS_P1 + 7);
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_UP, 0), CMD_CONTROLS_P1);

    // Distinct chords fill the list: 32 lines of 12 for two seats and 21 for
    // a third, and 4 more, are 1,024 bindings. The Turbo line after them
    // finds it full.
    static const char* const kMods[] = {"Guide", "L3", "R3", "L2", "R2"};
    static const char* const kItems[] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                         "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
    auto line = [&](const char* key, int k, int items) {
        std::string mods;
        // The five low bits of k pick the held buttons, which gives 32 different sets. For k = 5,
        // bits 0 and 2 are set and each item starts with "Guide+R3+". For k = 0 the buttons are
        // plain.
        for (int b = 0; b < 5; b++)
            if (k & (1 << b)) mods += std::string(kMods[b]) + "+";
        std::string l = std::string(key) + " =";
        for (int i = 0; i < items; i++) l += std::string(i ? ", " : " ") + mods + kItems[i];
        return l + "\n";
    };
    std::string text = "[GamepadMap]\n";
    for (int k = 0; k < 32; k++) text += line("Controls", k, 12);
    for (int k = 0; k < 32; k++) text += line("ControlsP2", k, 12);
    for (int k = 0; k < 21; k++) text += line("ControlsP3", k, 12);
    // Two seats with 32 lines of 12 make 768 bindings, and 21 more lines bring them to 1,020.
    // These four fill the list to exactly 1,024, which must still be accepted without a message.
    text += line("ControlsP3", 21, 4);            // line 87: bindings 1,021 to 1,024
    text += "Turbo = Guide\nPause = L1 + R3\n";  // lines 88 and 89
    // Two lines find the list full, but just the first is reported, so a long file cannot flood
    // the output.
    EXPECT_EQ(read(text), dir_ + "/config.ini:88: more than 1024 pad bindings; this one and the rest are ignored\n");
    const uint32_t all_mods = (1u << PAD_GUIDE) | (1u << PAD_L3) | (1u << PAD_R3) | (1u << PAD_L2) | (1u << PAD_R2);
    EXPECT_EQ(input_pad_binding_lookup(PAD_A, 0), CMD_CONTROLS_P1 + 7);
    // Reaches the last line of the second seat, k = 31, where all five buttons are held.
    EXPECT_EQ(input_pad_binding_lookup(PAD_A + PAD_BUTTON_COUNT, all_mods), CMD_CONTROLS_P2 + 7);
    EXPECT_EQ(input_pad_binding_lookup(PAD_DPAD_RIGHT + 2 * PAD_BUTTON_COUNT, 0), CMD_CONTROLS_P3 + 3);
    EXPECT_EQ(input_pad_binding_lookup(PAD_GUIDE, 0), 0) << "Turbo did not fit";
    EXPECT_EQ(input_pad_binding_lookup(PAD_R3, 1u << PAD_L1), 0) << "nor Pause";
}

// ---------------------------------------------------------------------------
// The rewrite
// ---------------------------------------------------------------------------
// A file that already holds every row the writer owns for two players.
const char kFull[] =
    "[Graphics]\n"
    "WindowScale = 3\n"
    "Fullscreen = 0\n"
    "DisplayAspect = 4:3\n"
    "OutputMethod = SDL\n"
    "LinearFiltering = 0\n"
    "Shader = \n"
    "Widescreen = 0\n"
    "FrameBlend = 0\n"
    "VSync = 1\n"
    "Renderer = auto\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "AudioFreq = 32040\n"
    "Volume = 100\n"
    "\n"
    "[GamepadMap]\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "GamepadDeadzone = 3277\n"
    "\n"
    "[General]\n"
    "SkipLauncher = 0\n"
    "RunAhead = 0\n"
    "\n"
    "[Netplay]\n"
    "PlayerName = \n"
    "\n"
    "[Controller]\n"
    "SourceP1 = 1\n"
    "SourceP2 = 0\n";

// Changes the first match and nothing after it, and gives the text back as it was when there is no
// match. The text to look for should therefore be long enough to hit the intended row.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Expects text with bare line feeds. One that already had a carriage return before its line feed
// would end up with two.
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The player changes a key during play: the change, and the key marked.
void changed(const char* key, const std::function<void()>& change)
{
    change();
    // The mark is what puts the key up for writing; the new value alone is not enough.
    config_mark_changed(key);
}

struct RewriteCase {
    const char* name;
    // Left empty for the case where the file must not exist before the reading.
    std::string input;
    std::function<void()> change;  // after reading, before writing
    std::string expected;
};

TEST_F(ConfigTest, RewriteGivesExactFiles)
{
    // Far longer than an ordinary line, to show that the rewrite copies a line whole, however
    // long, instead of cutting or splitting it.
    const std::string long_line = "# " + std::string(3000, 'x');
    // Most inputs and results are kFull with a single edit, so the edit shows what the case is
    // about. The length sizeof kFull - 2 leaves off the terminating NUL and the final line feed.
    // Setting the last line of such a file keeps it without a line feed, while a key added after
    // it ends the old line and gets a line feed itself.
    const RewriteCase cases[] = {
        {"unchanged_file_is_unchanged", kFull, [] {}, kFull},
        {"changed_values", kFull,
         [] {
             changed("Volume", [] { g_config.volume = 55; });
             changed("VSync", [] { g_config.vsync = 2; });
             changed("EnableGamepad2", [] { g_config.gamepad_enabled[1] = 0; });
         },
         replaced(replaced(replaced(kFull, "Volume = 100", "Volume = 55"), "VSync = 1", "VSync = adaptive"),
                  "EnableGamepad2 = true", "EnableGamepad2 = false")},
        {"comment_activation", replaced(kFull, "Shader = \n", "#  Shader=old.glsl\n"),
         [] { changed("Shader", [] { g_config.shader = "crt.glsl"; }); },
         replaced(kFull, "Shader = \n", "Shader = crt.glsl\n")},
        // The reader takes a key's last line, so that is the one set (setting
        // the first would lose the change); earlier ones are copied.
        {"later_duplicate_is_the_one_set", replaced(kFull, "Volume = 100\n", "Volume = 100\nvolume=7\n"),
         [] { changed("Volume", [] { g_config.volume = 55; }); }, replaced(kFull, "Volume = 100\n", "Volume = 100\nVolume = 55\n")},
        {"live_line_before_a_commented_one", replaced(kFull, "Volume = 100\n", "# Volume = 20\nVolume = 100\n"),
         [] { changed("Volume", [] { g_config.volume = 55; }); }, replaced(kFull, "Volume = 100\n", "# Volume = 20\nVolume = 55\n")},
        // A key its section lacks is added there only when it changed, after
        // the section's last line, before the blank line that ends it.
        {"missing_key_not_added_unchanged", replaced(kFull, "AudioFreq = 32040\n", ""), [] {},
         replaced(kFull, "AudioFreq = 32040\n", "")},
        {"missing_key_added_in_its_section", replaced(kFull, "AudioFreq = 32040\n", ""),
         [] { changed("AudioFreq", [] { g_config.audio_freq = 48000; }); },
         replaced(replaced(kFull, "AudioFreq = 32040\n", ""), "Volume = 100\n", "Volume = 100\nAudioFreq = 48000\n")},
        {"appended_section", replaced(kFull, "[Netplay]\nPlayerName = \n\n", ""),
         [] { changed("PlayerName", [] { std::strcpy(g_config.player_name, "Ana"); }); },
         replaced(kFull, "[Netplay]\nPlayerName = \n\n", "") + "\n[Netplay]\nPlayerName = Ana\n"},
        // Lines nobody set keep their endings; a set or added line ends as
        // the file's lines do.
        {"crlf_kept_unchanged", crlf(kFull), [] {}, crlf(kFull)},
        {"crlf_kept_around_a_change", crlf(kFull), [] { changed("Volume", [] { g_config.volume = 55; }); },
         crlf(replaced(kFull, "Volume = 100", "Volume = 55"))},
        {"crlf_added_key", crlf(replaced(kFull, "AudioFreq = 32040\n", "")),
         [] { changed("AudioFreq", [] { g_config.audio_freq = 48000; }); },
         crlf(replaced(replaced(kFull, "AudioFreq = 32040\n", ""), "Volume = 100\n", "Volume = 100\nAudioFreq = 48000\n"))},
        {"no_final_line_feed_kept", std::string(kFull, sizeof kFull - 2), [] {}, std::string(kFull, sizeof kFull - 2)},
        {"no_final_line_feed_and_a_change", std::string(kFull, sizeof kFull - 2),
         [] { changed("SourceP2", [] { g_config.source[1] = 2; }); }, replaced(kFull, "SourceP2 = 0\n", "SourceP2 = 2")},
        {"no_final_line_feed_and_an_added_key", replaced(kFull, "SourceP1 = 1\nSourceP2 = 0\n", "SourceP1 = 1"),
         [] { changed("SourceP2", [] { g_config.source[1] = 2; }); },
         replaced(kFull, "SourceP2 = 0\n", "SourceP2 = 2\n")},
        {"volume_key_migration", std::string(kFull) + "\n[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n", [] {},
         std::string(kFull) + "\n[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n"},
        {"volume_key_migration_keeps_the_other_keys",
         std::string(kFull) + "\n[KeyMap]\nVolumeUp = Keypad 9, Shift+=\nVolumeDown = Ctrl+Down\n", [] {},
         std::string(kFull) + "\n[KeyMap]\nVolumeUp = Keypad 9, Keypad +\nVolumeDown = Ctrl+Down\n"},
        {"deadzone_migration", replaced(kFull, "GamepadDeadzone = 3277", "GamepadDeadzone = 10000"), [] {}, kFull},
        {"unset_window_scale_stays_unset", replaced(kFull, "WindowScale = 3\n", ""), [] {},
         replaced(kFull, "WindowScale = 3\n", "")},
        // Set where the file left it unset, even to the value an unset
        // scale's row would have shown.
        {"unset_window_scale_set_to_three", replaced(kFull, "WindowScale = 3\n", ""),
         [] { changed("WindowScale", [] { g_config.window_scale = 3; }); },
         replaced(replaced(kFull, "WindowScale = 3\n", ""), "Renderer = auto\n", "Renderer = auto\nWindowScale = 3\n")},
        {"long_lines_kept_whole", replaced(kFull, "[General]\n", "[General]\n" + long_line + "\n"), [] {},
         replaced(kFull, "[General]\n", "[General]\n" + long_line + "\n")},
        {"msu1_keys_kept", replaced(kFull, "Volume = 100\n", "Volume = 100\nMsu1Enabled = 1\nMsu1Dir = C:\\packs\n"),
         [] {}, replaced(kFull, "Volume = 100\n", "Volume = 100\nMsu1Enabled = 1\nMsu1Dir = C:\\packs\n")},
        {"seats_below_player_count", kFull,
         [] {
             // The player count decides which seats have rows. With three players the third seat's
             // rows are added to the sections they belong to. The next case makes a similar change
             // without raising the count, and the file stays as it was.
             config_set_player_count(3);
             changed("EnableGamepad3", [] { g_config.gamepad_enabled[2] = 1; });
             changed("SourceP3", [] { g_config.source[2] = 2; });
         },
         replaced(kFull, "GamepadDeadzone = 3277\n", "GamepadDeadzone = 3277\nEnableGamepad3 = true\n") +
             "SourceP3 = 2\n"},
        {"seats_above_player_count", kFull,
         [] { changed("SourceP3", [] { g_config.source[2] = 2; }); }, kFull},
        {"rewind_rows_when_enabled", kFull,
         [] {
             // Without this switch the same change of Depth writes nothing, as the case after this
             // one expects.
             config_enable_rewind_keys();
             changed("Depth", [] { g_config.rewind_depth = 90; });
         },
         std::string(kFull) + "\n[Rewind]\nDepth = 90\n"},
        {"rewind_rows_without_the_option", kFull, [] { changed("Depth", [] { g_config.rewind_depth = 90; }); },
         kFull},
        // A key changed and set back, or changed to what the file holds, is
        // no change.
        {"changed_back", kFull,
         [] {
             changed("Volume", [] { g_config.volume = 55; });
             // The key stays marked, but its value equals the file's again. The writer has to
             // compare the two and not rely on the mark alone.
             g_config.volume = 100;
         },
         kFull},
        // Only marked keys: a value the run changed without the player
        // (a fallback) stays out.
        {"unmarked_change_not_written", kFull,
         [] {
             // Set without a mark, so the OutputMethod row has to keep SDL even though another key
             // is written in the same pass.
             g_config.output_method = OUTPUT_METHOD_OPENGL;
             changed("Volume", [] { g_config.volume = 95; });
         },
         replaced(kFull, "Volume = 100", "Volume = 95")},
        {"value_cannot_forge_lines", kFull,
         [] { changed("Shader", [] { g_config.shader = "a.glsl\n[KeyMap]\nReset = F1"; }); },
         replaced(kFull, "Shader = \n", "Shader = a.glsl\n")},
        // The reader also takes some keys from the former [Video] and
        // [Emulation] sections under their former names, the last line of
        // either winning: the change goes to that last line.
        {"former_section_line_after_the_own_one", std::string(kFull) + "\n[Video]\nLinearFilter = 0\nVsync = 0\n",
         [] { changed("LinearFiltering", [] { g_config.linear_filtering = 1; }); },
         std::string(kFull) + "\n[Video]\nLinearFilter = 1\nVsync = 0\n"},
        {"former_section_line_before_the_own_one", "[Emulation]\nRunAhead = 2\n# Vsync = 0\n\n" + std::string(kFull),
         [] {
             // Both sections hold a live RunAhead, and the one in [General] comes later and wins
             // on reading, so it is the one changed. The commented Vsync line must not be brought
             // to life, because a live VSync row exists.
             changed("RunAhead", [] { g_config.run_ahead = 3; });
             changed("VSync", [] { g_config.vsync = 0; });
         },
         "[Emulation]\nRunAhead = 2\n# Vsync = 0\n\n" +
             replaced(replaced(kFull, "RunAhead = 0", "RunAhead = 3"), "VSync = 1", "VSync = 0")},
        // A missing file is made from the text of a new config.ini with the
        // change of this run, and nothing else.
        {"missing_file", "", [] { changed("Volume", [] { g_config.volume = 40; }); },
         replaced(config_default_text(), "Volume = 100\n", "Volume = 40\n")},
    };
    for (const RewriteCase& c : cases) {
        config_reset_for_tests();
        std::string path = dir_ + "/" + c.name + ".ini";
        // Without a file the reading falls back to the settings of a new config.ini, and the write
        // then has to create the file.
        if (!c.input.empty()) write_whole_file(path, c.input);
        testing::internal::CaptureStderr();
        config_read(path.c_str());
        testing::internal::GetCapturedStderr();
        c.change();
        // As at start-up (the migrations) and at the end of play.
        config_write_migrations(path.c_str());
        WriteConfigFile(path.c_str());
        EXPECT_EQ(read_whole_file(path), c.expected) << c.name;
        // The writer works through a temporary file beside the target, which must be gone once the
        // write has succeeded.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.name;
    }
}

// A header the reader refuses (text after its "]", two on one line, an
// unclosed "[") opens no section: a changed key is never set or added under
// it, by any of the writers, but where the next start reads it; every other
// line stays byte for byte.
TEST_F(ConfigTest, AChangedKeyIsWrittenOnlyUnderAHeaderTheReaderTakes)
{
    const struct {
        const char* name;
        // In each case the line to leave alone is one that looks right but belongs to a refused
        // header. Where no accepted [Sound] exists, a new section is appended after a blank line.
        // Where there are several, the missing key goes into the last accepted one.
        std::string before, after;
    } cases[] = {
        {"text_after_the_bracket",
         "[General]\nAutosave = 1\n[Sound]Startme [General]\nAutosave = 1\n[Sound]\nAudioFreq = 32000\n",
         "[General]\nAutosave = 1\n[Sound]Startme [General]\nAutosave = 1\n[Sound]\nAudioFreq = 32000\nVolume = 95\n"},
        {"two_headers_on_one_line", "[Sound][General]\nVolume = 40\n\n[Sound]\nEnableAudio = 1\n\n[General]\n",
         "[Sound][General]\nVolume = 40\n\n[Sound]\nEnableAudio = 1\nVolume = 95\n\n[General]\n"},
        {"junk_and_no_valid_section", "[Sound]junk\nVolume = 40\n",
         "[Sound]junk\nVolume = 40\n\n[Sound]\nVolume = 95\n"},
        {"unclosed", "[Sound\nVolume = 40\n[Graphics]\nVSync = 0",
         "[Sound\nVolume = 40\n[Graphics]\nVSync = 0\n\n[Sound]\nVolume = 95\n"},
        {"commented_line_under_a_refused_header", "[Sound]x\n# Volume = 20\n[Sound]\nEnableAudio = 1\n",
         "[Sound]x\n# Volume = 20\n[Sound]\nEnableAudio = 1\nVolume = 95\n"},
        {"the_last_section_the_reader_takes",
         "[Sound]\nEnableAudio = 1\n[Sound] junk\nVolume = 40\n[Sound]\nAudioFreq = 32000\n\n[Graphics]\n",
         "[Sound]\nEnableAudio = 1\n[Sound] junk\nVolume = 40\n[Sound]\nAudioFreq = 32000\nVolume = 95\n\n"
         "[Graphics]\n"},
        {"valid_header_with_blanks_and_a_comment", "  [Sound] \t# mine\r\nVolume = 40\r\n",
         "  [Sound] \t# mine\r\nVolume = 95\r\n"},
        {"valid_header_then_a_refused_one_of_its_name", "\t[sound]\nVolume = 40\n[Sound]]\nVolume = 30\n",
         "\t[sound]\nVolume = 95\n[Sound]]\nVolume = 30\n"},
    };
    // The game's exit write, the launcher's write of what it changed and the
    // write of given keys (which the start-up migrations use).
    const struct {
        // Appears in the trace and in the file name, so each case and writer has a file of its
        // own.
        const char* name;
        std::function<void(const char* path)> write;
    } roads[] = {
        {"exit", [](const char* path) { changed("Volume", [] { g_config.volume = 95; }); WriteConfigFile(path); }},
        {"launcher",
         [](const char* path) {
             // This writer finds the changes by comparing two records, so the copy has to be taken
             // before Volume is changed. No key is marked here.
             const Config before = g_config;
             g_config.volume = 95;
             config_write_changed(path, &before);
         }},
        {"keys",
         [](const char* path) {
             // g_config is not changed on this road: the new value is passed as text, so the 95
             // found at the end can have come only through the file.
             const ConfigKeyEdit edit = {"Sound", "Volume", "95"};
             char why[512] = "";
             EXPECT_TRUE(config_write_keys(path, &edit, 1, why, sizeof why)) << why;
         }},
    };
    for (const auto& c : cases)
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(c.name) + " by the " + road.name + " write");
            config_reset_for_tests();
            const std::string path = file(std::string(c.name) + "." + road.name + ".ini", c.before);
            testing::internal::CaptureStderr();
            config_read(path.c_str());
            const std::string said = testing::internal::GetCapturedStderr();
            // If the file already gave 95 there would be nothing to write and the rest of the case
            // would prove nothing.
            ASSERT_NE(g_config.volume, 95);
            road.write(path.c_str());
            EXPECT_EQ(read_whole_file(path), c.after);
            // Clears the 95 that two of the roads put into the settings, so the last check depends
            // on what was written.
            config_reset_for_tests();
            testing::internal::CaptureStderr();
            config_read(path.c_str());
            // The refused headers are still in the file and must give the same messages at the
            // same lines. A different text would mean that the write moved or damaged one of them.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), said) << "the reader says nothing new";
            EXPECT_EQ(g_config.volume, 95) << "the next start reads the change";
        }
}

TEST_F(ConfigTest, FailedRewriteLeavesTheOldFile)
{
    std::string path = file("config.ini", kFull);
    // A folder at that path makes opening the temporary file fail even for a user whom file
    // permissions would not stop.
    std::filesystem::create_directories(path + ".tmp");  // the temporary file cannot be created
    config_read(path.c_str());
    g_config.volume = 10;
    config_mark_changed("Volume");
    testing::internal::CaptureStderr();
    WriteConfigFile(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file " + path + "\n");
    // The old file is replaced only after the temporary one is complete, so a failure this early
    // must leave every byte of it in place.
    EXPECT_EQ(read_whole_file(path), kFull);
}

}  // namespace
