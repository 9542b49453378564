// Damaged config.ini files, swept: a known-good file with flipped bytes, cut
// short, with random bytes, very long lines or chains of includes put in is
// read without reaching outside any buffer (the sanitizer pass of the test
// script watches that part), leaves every value in its range, and rewrites
// to a file that rewrites to itself. A rewrite that cannot write keeps the
// old file byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "desktop/config.h"
#include "desktop/title.h"
#include "tests/support/damage.h"

namespace {

const char kGood[] =
    "[General]\n"
    "Autosave = 0\n"
    "RunAhead = 1\n"
    "SkipLauncher = 0\n"
    "!include extra.ini\n"
    "[Graphics]\n"
    "WindowSize = 640x480\n"
    "WindowScale = 3\n"
    "Fullscreen = 0\n"
    "DisplayAspect = 4:3\n"
    "OutputMethod = OpenGL\n"
    "Shader = shaders/crt.glslp\n"
    "VSync = adaptive\n"
    "Renderer = auto\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "AudioFreq = 48000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 1024\n"
    "Volume = 80\n"
    "[KeyMap]\n"
    "Controls = Up, Down, Left, Right, Right Shift, Return, x, z, s, a, c, v\n"
    "Load = F1, F2, F3, Shift+F4, Ctrl+F5\n"
    "Reset = Ctrl+r\n"
    "Turbo = Tab\n"
    "[GamepadMap]\n"
    "EnableGamepad1 = true\n"
    "GamepadDeadzone = 4000\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L1, R1\n"
    "Pause = Guide\n"
    "Rewind = Back+L1\n"
    "[Netplay]\n"
    "PlayerName = Sweeper\n"
    "[Controller]\n"
    "SourceP1 = 1\n"
    "SourceP2 = 2\n"
    "RewindGesture = Select+R3\n"
    "[Rewind]\n"
    "Enabled = 1\n"
    "Depth = 30\n"
    "Interval = 4\n";

const char kExtra[] = "[Diagnostics]\nCoverageCapture = 1\n[Graphics]\nFrameBlend = 1\n";

std::string damaged(const std::string& good, Lcg& rng)
{
    std::string bad = good;
    if (bad.empty()) return bad;
    switch (rng.below(6)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 6, (uint32_t)bad.size()); break;
    case 2: damage_insert(bad, rng, 200, (uint32_t)bad.size()); break;  // zeros included
    case 3: {  // a very long line: a key, a value, a section name or a list
        static const char* const heads[] = {"Volume = ", "PlayerName = ", "[", "Controls = ", "Shader = ",
                                            "Load = F1,", "!include ", "# "};
        std::string line = heads[rng.below(8)];
        size_t n = 200 + rng.below(9000);
        for (size_t i = 0; i < n; i++) line += (char)(rng.below(3) ? 'a' + rng.below(26) : ",+= "[rng.below(4)]);
        size_t at = bad.find('\n', rng.below((uint32_t)bad.size()));
        bad.insert(at == std::string::npos ? bad.size() : at + 1, line + "\n");
        break;
    }
    case 4: {  // lines moved between sections
        size_t a = bad.find('\n', rng.below((uint32_t)bad.size()));
        size_t b = bad.find('\n', rng.below((uint32_t)bad.size()));
        if (a != std::string::npos && b != std::string::npos && a != b) {
            size_t lo = a < b ? a : b, hi = a < b ? b : a;
            std::string moved = bad.substr(lo + 1, hi - lo);
            bad.erase(lo + 1, hi - lo);
            bad += moved;
        }
        break;
    }
    default:  // line ends changed: CR, CRLF, none
        for (char& c : bad)
            if (c == '\n' && rng.below(3) == 0) c = rng.below(2) ? '\r' : ' ';
        break;
    }
    return bad;
}

void expect_in_range(const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_LT(strnlen(g_config.player_name, sizeof g_config.player_name), sizeof g_config.player_name);
    EXPECT_LT(strnlen(g_config.rewind_gesture, sizeof g_config.rewind_gesture), sizeof g_config.rewind_gesture);
    EXPECT_LT(strnlen(g_config.launcher_gesture, sizeof g_config.launcher_gesture),
              sizeof g_config.launcher_gesture);
    EXPECT_LT(strnlen(g_config.renderer, sizeof g_config.renderer), sizeof g_config.renderer);
    EXPECT_GE(g_config.volume, 0);
    EXPECT_LE(g_config.volume, 100);
    EXPECT_LE(g_config.vsync, 2);
    EXPECT_LE(g_config.fullscreen, 2);
    EXPECT_LE(g_config.display_aspect, 2);
    EXPECT_LE(g_config.output_method, OUTPUT_METHOD_OPENGL);
}

class ConfigSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_title = nullptr;
        config_reset_for_tests();
        dir_ = fresh_test_dir();
    }
    void TearDown() override
    {
        g_title = nullptr;
        config_reset_for_tests();
    }
    // Reads path as config.ini, quietly.
    void read(const std::string& path)
    {
        config_reset_for_tests();
        testing::internal::CaptureStderr();
        config_read(path.c_str());
        testing::internal::GetCapturedStderr();
    }
    // Writes every key whose value differs from an empty record: most of
    // the writer's rows, whatever the damage left.
    void write(const std::string& path)
    {
        const Config blank{};
        testing::internal::CaptureStderr();
        config_write_changed(path.c_str(), &blank);
        testing::internal::GetCapturedStderr();
    }
    std::string dir_;
};

TEST_F(ConfigSweep, DamagedFilesReadSafelyAndRewriteToAFixedPoint)
{
    write_whole_file(dir_ + "/extra.ini", kExtra);
    const std::string path = dir_ + "/config.ini";
    Lcg rng = {0xC0F16000ull};
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string bad = damaged(kGood, rng);
        if (rng.below(4) == 0) bad = damaged(bad, rng);
        write_whole_file(path, bad);
        read(path);
        expect_in_range("damaged file");
        write(path);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        // The rewritten file reads back to a file the writer leaves alone.
        const std::string once = read_whole_file(path);
        read(path);
        expect_in_range("rewritten file");
        write(path);
        ASSERT_EQ(read_whole_file(path), once) << "a second rewrite changed the file; damaged input was:\n" << bad;
        // The same damage read as the local overlay and by the section reloads.
        write_whole_file(path, bad);
        testing::internal::CaptureStderr();
        config_read_overlay(path.c_str());
        config_reload_key_map(path.c_str());
        config_reload_gamepad_map(path.c_str());
        testing::internal::GetCapturedStderr();
        expect_in_range("overlay and reloads");
    }
}

TEST_F(ConfigSweep, DeepAndLoopingIncludesEnd)
{
    // Chains and rings of includes, some broken, some naming missing files or
    // directories, some with long names: every read ends.
    Lcg rng = {0x1C1D0000ull};
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string sub = dir_ + "/r" + std::to_string(round);
        std::filesystem::create_directories(sub + "/dir.ini");
        int files = 2 + (int)rng.below(20);
        for (int i = 0; i < files; i++) {
            std::string text = "[Sound]\nVolume = " + std::to_string(rng.below(120)) + "\n";
            int includes = 1 + (int)rng.below(3);
            for (int k = 0; k < includes; k++) {
                switch (rng.below(5)) {
                case 0: text += "!include dir.ini\n"; break;
                case 1: text += "!include missing" + std::to_string(k) + ".ini\n"; break;
                case 2: text += "!include \"" + std::string(300 + rng.below(5000), 'n') + ".ini\"\n"; break;
                default: text += "!include f" + std::to_string(rng.below((uint32_t)files)) + ".ini\n"; break;
                }
            }
            if (rng.below(3) == 0) text.resize(rng.below((uint32_t)text.size()));
            write_whole_file(sub + "/f" + std::to_string(i) + ".ini", text);
        }
        read(sub + "/f0.ini");
        expect_in_range("include web");
    }
}

TEST_F(ConfigSweep, RefusedRewriteKeepsTheOldFile)
{
    write_whole_file(dir_ + "/extra.ini", kExtra);
    const std::string path = dir_ + "/config.ini";
    std::filesystem::create_directories(path + ".tmp");  // the temporary file cannot be created
    Lcg rng = {0x01DF0000ull};
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bad = damaged(kGood, rng);
        write_whole_file(path, bad);
        read(path);
        g_config.volume = (int32_t)rng.below(101);
        std::strcpy(g_config.player_name, "changed");
        write(path);
        ASSERT_EQ(read_whole_file(path), bad);
    }
}

}  // namespace
