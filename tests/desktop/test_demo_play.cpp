// The demo as a player meets it: the playable demo program (its module
// generated at build time) run as a child from a private copy, headless or
// in a real window on a private Xvfb display with keys pressed by xdotool.
// Each case is a road a new player takes: a ROM with a copier header, a ROM
// path that is wrong, options and settings that cannot work, starting
// paused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

#if defined(KORVANE_DEMO_PLAY_EXE) && defined(KORVANE_DEMO_ROM)
const char* const k_demo_exe = KORVANE_DEMO_PLAY_EXE;
const char* const k_demo_rom = KORVANE_DEMO_ROM;
#else
const char* const k_demo_exe = "";
const char* const k_demo_rom = "";
#endif

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::map<std::string, std::string> headless(std::map<std::string, std::string> more = {})
{
    std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "dummy"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                              {"KORVANE_RUN_FRAMES", "\x01unset"}};
    for (const auto& [k, v] : more) env[k] = v;
    return env;
}

struct DemoPlay : ::testing::Test {
    std::string dir, exe;
    void SetUp() override
    {
        if (!std::filesystem::exists(k_demo_exe) || !std::filesystem::exists(k_demo_rom))
            GTEST_SKIP() << "the demo program or its ROM is not built";
        dir = fresh_test_dir();
        exe = private_program_copy(k_demo_exe, dir);
    }
    ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> argv = {"korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(exe, argv, dir, env);
    }
    std::vector<std::string> crash_files() const
    {
        std::vector<std::string> found;
        for (const std::string& d : {dir, dir + "/bin"})
            for (const auto& e : std::filesystem::directory_iterator(d)) {
                std::string name = e.path().filename().string();
                if (name.rfind("crash_", 0) == 0) found.push_back(name);
            }
        return found;
    }
};

std::string demo_image() { return read_whole_file(k_demo_rom); }

}  // namespace

TEST_F(DemoPlay, RomWithACopierHeaderPlaysTheSameFramesAsWithout)
{
    write_whole_file(dir + "/plain.sfc", demo_image());
    write_whole_file(dir + "/headed.smc", std::string(512, '\0') + demo_image());
    for (const char* name : {"plain.sfc", "headed.smc"}) {
        std::filesystem::remove_all(dir + "/bin/saves");
        ChildResult r = run({"--no-launcher", "--rom", dir + "/" + name, "--framedump", dir + "/frames_" + name},
                            headless({{"KORVANE_RUN_FRAMES", "40"}, {"KORVANE_FRAMEDUMP_PIXELS", "1"}}));
        ASSERT_EQ(r.exit_code, 0) << name << r.err;
        EXPECT_FALSE(has(r.err, "this module was generated for")) << name << r.err;
        EXPECT_FALSE(has(r.err, "BRK")) << name << r.err;
        EXPECT_TRUE(has(r.err, "rom loaded: 131072 bytes")) << name << r.err;
    }
    // Frame for frame the same work RAM and the same picture.
    for (int f = 0; f < 40; f += 13) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "/frame_%06d", f);
        for (const char* ext : {".json", "_wram.bin", ".bmp"}) {
            std::string a = read_whole_file(dir + "/frames_plain.sfc" + stem + ext);
            std::string b = read_whole_file(dir + "/frames_headed.smc" + stem + ext);
            ASSERT_FALSE(a.empty()) << stem << ext;
            EXPECT_EQ(a, b) << stem << ext;
        }
    }
    // And the picture is the demo's, not a black screen.
    std::string last = read_whole_file(dir + "/frames_headed.smc/frame_000039.bmp");
    ASSERT_GT(last.size(), 54u);
    bool drawn = false;
    for (size_t i = 54; i < last.size() && !drawn; i++) drawn = last[i] != 0;
    EXPECT_TRUE(drawn);
}

TEST_F(DemoPlay, RomThatCannotBeOpenedIsOneMessageAndExitOne)
{
    std::filesystem::create_directories(dir + "/a_folder.sfc");
    write_whole_file(dir + "/empty.sfc", "");
    struct Case {
        const char* path;
        const char* why;
    } cases[] = {
        {"missing.sfc", "No such file or directory"},
        {"a_folder.sfc", "it is a directory"},
        {"empty.sfc", "the file is empty"},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.path;
        for (bool flag : {false, true}) {
            std::vector<std::string> args = {"--no-launcher"};
            if (flag) args.push_back("--rom");
            args.push_back(path);
            ChildResult r = run(args, headless());
            std::string err = without_host_log(r.err);
            EXPECT_EQ(r.exit_code, 1) << c.path << err;
            EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + dir + "/bin/'.\nCannot open the ROM '" + path +
                               "': " + c.why + ".\n")
                << c.path;
            for (const char* never : {"SHA-256", "continuing anyway", "unable to load rom", "Please select", "usage:"})
                EXPECT_FALSE(has(r.err + r.out, never)) << c.path << ": " << never;
            EXPECT_EQ(crash_files(), std::vector<std::string>{}) << c.path;
            EXPECT_FALSE(std::filesystem::exists(dir + "/bin/rom.cfg")) << c.path;
        }
    }
}

TEST_F(DemoPlay, WrongRomNamedOnTheCommandLineRunsWithoutBeingAskedToPickAnother)
{
    std::string image = demo_image();
    image[0x100] ^= 1;
    write_whole_file(dir + "/wrong.sfc", image);
    ChildResult r = run({"--no-launcher", dir + "/wrong.sfc"}, headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "ROM SHA-256 mismatch.")) << r.err;
    EXPECT_TRUE(has(r.err, "This is not the ROM this program was built for; it runs anyway.")) << r.err;
    EXPECT_FALSE(has(r.err, "Please select")) << r.err;
}

TEST_F(DemoPlay, OptionsThatCannotWorkAreRefusedWithExitTwo)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* message;
    } cases[] = {
        {"letters", {}, {{"KORVANE_RUN_FRAMES", "abc"}}, "KORVANE_RUN_FRAMES='abc' is not a number of frames"},
        {"negative", {}, {{"KORVANE_RUN_FRAMES", "-5"}}, "KORVANE_RUN_FRAMES='-5' is not a number of frames"},
        {"zero", {}, {{"KORVANE_RUN_FRAMES", "0"}}, "KORVANE_RUN_FRAMES='0' is not a number of frames"},
        {"trailing", {}, {{"KORVANE_RUN_FRAMES", "12x"}}, "KORVANE_RUN_FRAMES='12x' is not a number of frames"},
        {"too large", {}, {{"KORVANE_RUN_FRAMES", "99999999999"}}, "is not a number of frames"},
        {"missing resume state", {"--resume-state", "nothing_here.sav"}, {{"KORVANE_RUN_FRAMES", "2"}},
         "--resume-state: no save state file at '"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-launcher", k_demo_rom};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run(args, headless(c.env));
        EXPECT_EQ(r.exit_code, 2) << c.what << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << c.what << r.err;
        EXPECT_FALSE(has(r.err, "entering main loop")) << c.what;
    }
    // The same run with a good value plays its frames.
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 2 frames")) << r.err;
}

TEST_F(DemoPlay, ResumeStateLoadsOrSaysWhyItDidNot)
{
    // A state of the running demo: the autosave a run with Autosave on leaves.
    write_whole_file(dir + "/bin/config.ini", "[General]\nAutosave = 1\n");
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir + "/bin/saves/save0.sav")) << r.out << r.err;
    std::filesystem::rename(dir + "/bin/saves/save0.sav", dir + "/resume.sav");
    std::filesystem::remove(dir + "/bin/config.ini");
    r = run({"--no-launcher", k_demo_rom, "--resume-state", dir + "/resume.sav"},
            headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "resume state loaded: " + dir + "/resume.sav")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/resume.sav"));
    // A file that is there but is no save state is kept, and the player is told.
    write_whole_file(dir + "/resume.sav", "not a state at all");
    r = run({"--no-launcher", k_demo_rom, "--resume-state", dir + "/resume.sav"},
            headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "The save state '" + dir + "/resume.sav' could not be loaded (not a save state")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/resume.sav"));
}

TEST_F(DemoPlay, MissingConfigFileRunsWithNewConfigSettingsAndKeepsTheSavesBesideTheProgram)
{
    std::filesystem::create_directories(dir + "/elsewhere");
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "--config", "nothere.ini", k_demo_rom},
                              dir + "/elsewhere", headless({{"KORVANE_RUN_FRAMES", "3"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Warning: Unable to read config file " + dir + "/elsewhere/nothere.ini\n")) << r.err;
    // The settings of a generated config.ini: scale 3, 32000 Hz.
    EXPECT_TRUE(has(r.err, "config parsed: output=0 new_renderer=1 scale=3 fullscreen=0 audio=1 freq=32000 "
                           "samples=512"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/saves/save.srm"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/saves"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/config.ini"));
}

// ---------------------------------------------------------------------------
// In a real window.
// ---------------------------------------------------------------------------
namespace {

struct DemoWindow : DemoPlay {
    XServer x;
    void SetUp() override
    {
        DemoPlay::SetUp();
        if (IsSkipped()) return;
        std::string why, program;
        if (!find_program("xdotool", &program)) GTEST_SKIP() << "xdotool is not installed";
        if (!xvfb_start(&x, &why)) {
            xvfb_stop(&x);
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override { xvfb_stop(&x); }
    std::map<std::string, std::string> windowed(std::map<std::string, std::string> more = {})
    {
        std::map<std::string, std::string> env = headless(more);
        env["SDL_VIDEODRIVER"] = "x11";
        env["DISPLAY"] = xvfb_display(x);
        return env;
    }
    RunningChild start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> argv = {"korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_child(exe, argv, dir, env);
    }
    // xdotool on this display, waiting for it to finish.
    ChildResult xdotool(const std::vector<std::string>& args)
    {
        std::string program;
        find_program("xdotool", &program);
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(program, argv, dir, {{"DISPLAY", xvfb_display(x)}});
    }
    // Gives the game window the keyboard (there is no window manager).
    bool focus_window()
    {
        ChildResult r = xdotool({"search", "--sync", "--name", "Korvane Demo", "windowfocus", "--sync"});
        return r.exit_code == 0;
    }
};

}  // namespace

TEST_F(DemoWindow, PausedStartWaitsForThePauseKey)
{
    RunningChild c = start({"--no-launcher", "--paused", k_demo_rom}, windowed({{"KORVANE_RUN_FRAMES", "30"}}));
    ASSERT_TRUE(wait_for_text(c, "Started paused (--paused): press Shift+P to play.", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(400 * 1000);
    EXPECT_FALSE(has(child_text(c), "first frame simulated")) << child_text(c);
    xdotool({"key", "shift+p"});
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 30 frames")) << r.out << r.err;
}
