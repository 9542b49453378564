// The command line as the program sees it: the usage text, --help, and the
// bad command lines that end with exit code 2. Each case runs a private
// copy of the program as a child process.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"

namespace {

const char kUsage[] =
    "usage: korvane [options] [<rom>]\n"
    "\n"
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

std::map<std::string, std::string> headless_env()
{
    // SDL's dummy drivers let the child run on a machine without a display or a sound device.
    return {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"KORVANE_NO_LAUNCHER", "\x01unset"}};
}

TEST(CommandLine, HelpPrintsTheUsageAndCreatesNothing)
{
    for (const char* flag : {"--help", "-h"}) {
        std::string dir = fresh_test_dir(flag);
        std::string exe = private_program_copy(KORVANE_EXE, dir);
        // The unknown --bogus stands after the help flag on purpose. On its own it ends the
        // program with code 2, as the table below expects, so exit code 0 here shows that help
        // wins over a later bad option.
        ChildResult r = run_child(exe, {"korvane", "--no-launcher", flag, "--bogus", "x.sfc"}, dir, headless_env());
        EXPECT_EQ(r.exit_code, 0) << flag;
        EXPECT_EQ(without_host_log(r.err), kUsage) << flag;
        EXPECT_FALSE(std::filesystem::exists(dir + "/bin/config.ini")) << flag;
        EXPECT_FALSE(std::filesystem::exists(dir + "/config.ini")) << flag;
    }
}

struct BadLine {
    const char* name;
    std::vector<std::string> args;
    // Ends in a blank line where the usage follows and in a single line feed where it does not, as
    // for --coverage-capture.
    std::string message;  // what precedes the usage
    bool usage;           // the usage follows
};

TEST(CommandLine, BadCommandLinesExitWithTwo)
{
    const BadLine cases[] = {
        {"rom_last", {"--rom"}, "--rom requires a path\n\n", true},
        {"config_last", {"x.sfc", "--config"}, "--config requires a path\n\n", true},
        {"resume_last", {"--resume-state"}, "--resume-state requires a path\n\n", true},
        {"capture_upper", {"--coverage-capture=ON"}, "--coverage-capture requires on or off\n", false},
        {"capture_empty", {"--coverage-capture="}, "--coverage-capture requires on or off\n", false},
        {"both_launchers", {"--launcher", "--no-launcher"}, "--launcher and --no-launcher are mutually exclusive\n\n",
         true},
        {"unknown_short", {"-x"}, "unknown option: -x\n\n", true},
        {"unknown_long", {"a.sfc", "--bogus", "b.sfc"}, "unknown option: --bogus\n\n", true},
    };
    // One directory and one copy serve the whole table, so a config.ini created by one case would
    // also fail the cases after it.
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_EXE, dir);
    for (const BadLine& c : cases) {
        std::vector<std::string> args = {"korvane"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run_child(exe, args, dir, headless_env());
        EXPECT_EQ(r.exit_code, 2) << c.name;
        // The whole text is compared, not a part: -x must give its message, a blank line, the
        // usage and nothing more.
        EXPECT_EQ(without_host_log(r.err), c.message + (c.usage ? kUsage : "")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir + "/bin/config.ini")) << c.name;
    }
}

}  // namespace
