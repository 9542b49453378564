// run.sh, the script a new player starts with, and the sound probe it asks
// before starting the game. run.sh is run for real; the build tools it
// calls (cmake and the generator's python3) are stand-ins on PATH that write
// down how they were called and make what the script then looks for, so a
// case costs no build. The program it finally starts is a stand-in too, one
// that writes down its arguments and its sound driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string run_sh() { return std::string(KORVANE_SOURCE_DIR) + "/run.sh"; }

void write_script(const std::string& path, const std::string& text)
{
    write_whole_file(path, text);
    chmod(path.c_str(), 0755);
}

// The stand-in tools in dir/tools, the build directory dir/build.
void make_tools(const std::string& dir)
{
    std::filesystem::create_directories(dir + "/tools");
    // cmake: records its arguments; a build makes the files run.sh checks.
    write_script(dir + "/tools/cmake", std::string("#!/bin/sh\n") +
                                           "echo \"cmake $*\" >> \"" + dir + "/calls.log\"\n"
                                           "if [ \"$1\" = --build ]; then\n"
                                           "  b=$2\n"
                                           "  mkdir -p \"$b/demo\"\n"
                                           "  : > \"$b/demo/korvane_demo.sfc\"\n"
                                           "  echo 'playable Stand-in' > \"$b/korvane_build_kind.txt\"\n"
                                           "  cp \"" KORVANE_AUDIO_PROBE_EXE "\" \"$b/korvane_audio_probe\"\n"
                                           "  printf '#!/bin/sh\\necho \"program $*\" >> \"" + dir +
                                           "/calls.log\"\\necho \"sound ${SDL_AUDIODRIVER:-}\" >> \"" + dir +
                                           "/calls.log\"\\n' > \"$b/korvane\"\n"
                                           "  chmod +x \"$b/korvane\"\n"
                                           "fi\n");
    write_script(dir + "/tools/python3",
                 std::string("#!/bin/sh\necho \"python3 $*\" >> \"") + dir + "/calls.log\"\nexit 0\n");
}

std::map<std::string, std::string> tool_env(const std::string& dir, std::map<std::string, std::string> more = {})
{
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env = {
        {"PATH", dir + "/tools:" + (path ? path : "/usr/bin:/bin")},
        {"KORVANE_BUILD_DIR", dir + "/build"},
        {"KORVANE_GEN_DIR", dir + "/gen"},
        {"DISPLAY", ":0"},
        {"SDL_VIDEODRIVER", "\x01unset"},
        {"SDL_AUDIODRIVER", "\x01unset"},
        {"KORVANE_RUN_FRAMES", "\x01unset"},
    };
    for (const auto& [k, v] : more) env[k] = v;
    return env;
}

}  // namespace

TEST(AudioProbe, SaysWhetherASoundDeviceOpens)
{
    std::string dir = fresh_test_dir();
    ChildResult ok = run_child(KORVANE_AUDIO_PROBE_EXE, {"korvane_audio_probe"}, dir, {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(ok.exit_code, 0) << ok.out;
    EXPECT_EQ(ok.out, "dummy\n");
    // A machine with no device SDL can use.
    ChildResult none =
        run_child(KORVANE_AUDIO_PROBE_EXE, {"korvane_audio_probe"}, dir, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_FALSE(none.out.empty());
}

TEST(RunScript, HelpPrintsItsUsageAndTheProgramsOptionsWithoutBuilding)
{
    std::string dir = fresh_test_dir();
    make_tools(dir);
    for (const char* flag : {"--help", "-h"}) {
        ChildResult r = run_child("/bin/bash", {"bash", run_sh(), "game.sfc", flag}, dir, tool_env(dir));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.out, "usage: ./run.sh [<rom>] [options]")) << r.out;
        EXPECT_TRUE(has(r.out, "--allow-bad-checksum")) << r.out;
        // The program's own options, exactly as the program prints them.
        ChildResult program = run_child(KORVANE_EXE, {"korvane", "--help"}, dir, {{"SDL_VIDEODRIVER", "dummy"}});
        ASSERT_EQ(program.exit_code, 0);
        std::string usage = without_host_log(program.err);
        ASSERT_FALSE(usage.empty());
        EXPECT_TRUE(has(r.out, "The program's options:\n" + usage)) << r.out << "\n---\n" << usage;
        EXPECT_FALSE(std::filesystem::exists(dir + "/calls.log")) << "something was built or run";
        EXPECT_FALSE(std::filesystem::exists(dir + "/build"));
    }
}

TEST(RunScript, BuildsOnlyTheProgramAndHandsEachOptionToItsOwner)
{
    std::string dir = fresh_test_dir();
    make_tools(dir);
    write_whole_file(dir + "/game.sfc", "rom");
    ChildResult r = run_child(
        "/bin/bash", {"bash", run_sh(), "game.sfc", "--allow-bad-checksum", "--framedump", "out"}, dir,
        tool_env(dir, {{"SDL_AUDIODRIVER", "no-such-driver"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string calls = read_whole_file(dir + "/calls.log");
    // The generator gets its option; the program gets the rest.
    EXPECT_TRUE(has(calls, "python3 korvane/korvane_cli.py generate --project-root " + std::string(KORVANE_SOURCE_DIR) +
                               " --rom " + dir + "/game.sfc --out-dir " + dir + "/gen --allow-bad-checksum\n"))
        << calls;
    EXPECT_TRUE(has(calls, "program --rom " + dir + "/game.sfc --framedump out\n")) << calls;
    // Only the program's targets are built, never everything.
    EXPECT_TRUE(has(calls, "cmake --build " + dir + "/build --target korvane korvane_audio_probe\n")) << calls;
    size_t at = 0;
    while ((at = calls.find("cmake --build ", at)) != std::string::npos) {
        std::string line = calls.substr(at, calls.find('\n', at) - at);
        EXPECT_TRUE(has(line, " --target ")) << line;
        at++;
    }
    // No sound device: one line, and the program plays on the dummy driver.
    EXPECT_TRUE(has(r.err, "run.sh: no sound device can be opened (")) << r.err;
    EXPECT_TRUE(has(r.err, "): playing without sound (SDL_AUDIODRIVER=dummy)\n")) << r.err;
    EXPECT_TRUE(has(calls, "sound dummy\n")) << calls;

    // The demo: its ROM target, its title record; a working sound driver is kept.
    std::filesystem::remove(dir + "/calls.log");
    r = run_child("/bin/bash", {"bash", run_sh()}, dir,
                  tool_env(dir, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir + "/sound.raw"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    calls = read_whole_file(dir + "/calls.log");
    EXPECT_TRUE(has(calls, "cmake --build " + dir + "/build --target korvane_demo_rom\n")) << calls;
    EXPECT_TRUE(has(calls, "--title-ini demo/title.ini")) << calls;
    EXPECT_FALSE(has(r.err, "no sound device")) << r.err;
    EXPECT_TRUE(has(calls, "sound disk\n")) << calls;
}

// A folder named in place of a ROM is said to be one (with the ROM files it
// holds), a missing file as missing; neither builds anything.
TEST(RunScript, AFolderOrAMissingFileIsRefusedBeforeAnythingIsBuilt)
{
    std::string dir = fresh_test_dir();
    make_tools(dir);
    std::filesystem::create_directories(dir + "/games");
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::create_directories(dir + "/many");
    // Four ROM files are all named; of seven, five and how many more.
    for (const char* name : {"d.sfc", "b.smc", "a.sfc", "c.SFC"}) write_whole_file(dir + "/games/" + name, "rom");
    write_whole_file(dir + "/games/notes.txt", "text");
    for (char c = 'a'; c <= 'g'; c++) write_whole_file(dir + "/many/" + std::string(1, c) + ".sfc", "rom");
    const struct {
        const char* arg;
        const char* says;
    } cases[] = {
        {"games", "/games is a folder, not a ROM file; ROM files in it: a.sfc, b.smc, c.SFC, d.sfc\n"},
        {"many", "/many is a folder, not a ROM file; ROM files in it: a.sfc, b.sfc, c.sfc, d.sfc, e.sfc and 2 more "
                 "(7 in all)\n"},
        {"empty", "/empty is a folder, not a ROM file, and holds no .sfc or .smc file\n"},
        {"nothing.sfc", "run.sh: no such ROM file: "},
    };
    for (const auto& c : cases) {
        ChildResult r = run_child("/bin/bash", {"bash", run_sh(), c.arg}, dir, tool_env(dir));
        EXPECT_EQ(r.exit_code, 1) << c.arg << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << c.arg << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/calls.log")) << c.arg << ": something was built or run";
    }
}

// A frame count the program would refuse is refused before anything is
// built, with the program's own words; a good one runs headless with it.
TEST(RunScript, AFrameCountThatIsNotOneIsRefusedBeforeBuilding)
{
    std::string dir = fresh_test_dir();
    make_tools(dir);
    write_whole_file(dir + "/game.sfc", "rom");
    for (const char* frames : {"abc", "0", "000", "-5", "12x", "4294967296", "99999999999"}) {
        ChildResult r = run_child("/bin/bash", {"bash", run_sh(), "game.sfc"}, dir,
                                  tool_env(dir, {{"KORVANE_RUN_FRAMES", frames}, {"DISPLAY", "\x01unset"}}));
        EXPECT_EQ(r.exit_code, 2) << frames << "\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("run.sh: KORVANE_RUN_FRAMES='") + frames +
                                   "' is not a number of frames (a whole number from 1 up; unset it to run until "
                                   "quit); nothing was built\n"))
            << r.err;
        EXPECT_FALSE(has(r.err, "running headless")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/calls.log")) << frames << ": something was built or run";
    }
    for (const char* frames : {"600", "4294967295", "007"}) {
        std::filesystem::remove(dir + "/calls.log");
        ChildResult r = run_child("/bin/bash", {"bash", run_sh(), "game.sfc"}, dir,
                                  tool_env(dir, {{"KORVANE_RUN_FRAMES", frames}, {"DISPLAY", "\x01unset"},
                                                 {"SDL_AUDIODRIVER", "dummy"}}));
        EXPECT_EQ(r.exit_code, 0) << frames << "\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("for ") + frames + " frames")) << r.err;
        EXPECT_TRUE(has(read_whole_file(dir + "/calls.log"), "program --rom")) << frames;
    }
}
