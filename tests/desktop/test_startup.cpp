// Start-up from the descriptor check to the title's SnesInit: the checks
// that end with exit code 2, the setup build's stop, and the ROM choice with
// its SHA-256 check (copier header skipped), the "Wrong ROM" box that does
// not stop the run, and rom.cfg.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "runtime/game_info.h"
#include "runtime/game_module.h"

// This test program has no game module; only the descriptor checks below
// enter korvane_desktop_main in-process, and they return before SnesInit.
SnesMachine* SnesInit(const uint8_t*, uint32_t) { return nullptr; }

namespace {

const char kSetupStop[] =
    "This is a setup build: it has no translated game code.\n"
    "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; the rebuilt executable in build/ "
    "is the playable one.\n";

std::map<std::string, std::string> headless_env()
{
    return {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"KORVANE_NO_LAUNCHER", "\x01unset"}};
}

// The test title's ROM: 4,096 bytes, byte i = (i * 7 + 3) & 0xFF.
std::string test_title_image()
{
    std::string s(4096, '\0');
    for (int i = 0; i < 4096; i++) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// A SNES ROM of another game: 32 KiB, LoROM, with a header where a
// cartridge keeps one (the start refuses a file that is none).
std::string other_snes_rom()
{
    std::string s(0x8000, '\0');
    for (int i = 0; i < 0x8000; i++) s[i] = static_cast<char>((i * 13 + 1) & 0xFF);
    std::string title = "OTHER GAME           ";
    s.replace(0x7FC0, 21, title);
    s[0x7FD5] = 0x20;  // LoROM
    s[0x7FD7] = 0x05;  // 32 KiB
    s[0x7FD8] = 0x00;
    s[0x7FD9] = 0x01;
    s[0x7FDC] = s[0x7FDD] = static_cast<char>(0xFF);
    s[0x7FDE] = s[0x7FDF] = 0;
    s[0x7FFC] = 0x00;
    s[0x7FFD] = static_cast<char>(0x80);  // reset at $8000
    return s;
}

TEST(Startup, DescriptorWithoutDisplayNameOrGameInfoExitsWithTwo)
{
    static GameInfo info = {};
    TitleDescriptor no_name = {};
    no_name.game_info = &info;
    TitleDescriptor no_info = {};
    no_info.display_name = "X";
    const TitleDescriptor* cases[] = {nullptr, &no_name, &no_info};
    char arg0[] = "korvane";
    char* argv[] = {arg0, nullptr};
    for (const TitleDescriptor* t : cases) {
        testing::internal::CaptureStderr();
        int rc = korvane_desktop_main(t, 1, argv);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(err, "korvane_desktop_main: descriptor needs display_name and game_info\n");
    }
}

TEST(Startup, SetupBuildAskedToRunARomStopsWithTheRebuildMessage)
{
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_EXE, dir);
    write_whole_file(dir + "/game.sfc", other_snes_rom());
    // A lone "-" and a second positional ROM are not options.
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "game.sfc", "-", "other.sfc"}, dir, headless_env());
    EXPECT_EQ(r.exit_code, 1);
    // The documented stop: one message, not a crash (no fatal record, no
    // crash report beside the program).
    size_t said = r.err.find(kSetupStop);
    EXPECT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("This is a setup build", said + 1), std::string::npos) << "said more than once:\n" << r.err;
    EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("crash report"), std::string::npos) << r.err;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/bin"))
        EXPECT_NE(e.path().filename().string().rfind("crash_", 0), 0u) << e.path();
    EXPECT_NE(r.out.find("[Launcher] ROM: " + dir + "/game.sfc\n"), std::string::npos) << r.out;
    // The title names no digest, so any ROM is remembered.
    EXPECT_EQ(read_whole_file(dir + "/bin/rom.cfg"), dir + "/game.sfc\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/keybinds.ini"));
}

TEST(Startup, WithoutAnyRomTheUsageAndTheOwnershipNoteEndTheRun)
{
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_EXE, dir);
    ChildResult r = run_child(exe, {"korvane", "--no-launcher"}, dir, headless_env());
    EXPECT_EQ(r.exit_code, 1);
    std::string err = without_host_log(r.err);
    EXPECT_NE(err.find("[Launcher] No ROM selected - exiting.\nusage: korvane [options] [<rom>]\n"), std::string::npos)
        << err;
    const std::string tail = "\nYou must legally own a copy of Korvane Demo.\n";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

struct RomCase {
    const char* name;
    std::string bytes;
    bool verified;
};

TEST(Startup, RomCheckSkipsTheCopierHeaderAndAWrongRomStillRuns)
{
    const std::string image = test_title_image();
    const std::string wrong = other_snes_rom();
    const RomCase cases[] = {
        {"plain", image, true},
        {"copier_header", std::string(512, '\xEE') + image, true},
        {"wrong", wrong, false},
        {"wrong_with_header", std::string(512, '\0') + wrong, false},
    };
    for (const RomCase& c : cases) {
        std::string dir = fresh_test_dir(std::string("_") + c.name);
        std::string exe = private_program_copy(KORVANE_TEST_TITLE_EXE, dir);
        std::string rom = dir + "/rom.sfc";
        write_whole_file(rom, c.bytes);
        ChildResult r = run_child(exe, {"korvane", "--no-launcher", rom}, dir, headless_env());
        // Right or wrong, the run goes on to the title's SnesInit.
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_NE(r.err.find(kSetupStop), std::string::npos) << c.name << r.err;
        const bool box = r.err.find("[Wrong ROM] ROM SHA-256 mismatch.\n\nExpected:\n"
                                    "7486da8f1e13943fae21a0b043f1e99640d7d8ebafb25266478b5cddae1272b5\n\nGot:\n") !=
                         std::string::npos;
        const bool warned =
            r.err.find("[Launcher] Warning: SHA-256 mismatch for '" + rom + "' - continuing anyway\n") !=
            std::string::npos;
        EXPECT_EQ(box, !c.verified) << c.name << r.err;
        EXPECT_EQ(warned, !c.verified) << c.name;
        // Only a ROM that verified is remembered.
        EXPECT_EQ(std::filesystem::exists(dir + "/bin/rom.cfg"), c.verified) << c.name;
        if (c.verified) {
            EXPECT_EQ(read_whole_file(dir + "/bin/rom.cfg"), rom + "\n") << c.name;
        }
        // The catalog gets the title's digest as lower-case hex, so the
        // identity is valid and it opens; with no mod switched on, a wrong
        // ROM is the host's warning alone, not a refused plan.
        EXPECT_EQ(r.err.find("mods: unavailable"), std::string::npos) << c.name << r.err;
        EXPECT_EQ(r.err.find("mods: plan rejected"), std::string::npos) << c.name << r.err;
        EXPECT_TRUE(std::filesystem::is_directory(dir + "/bin/mods/preloaded/packages")) << c.name;
    }
}

TEST(Startup, ConfigOptionKeepsTheRunsFilesBesideTheProgramAndCreatesNoConfig)
{
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_EXE, dir);
    std::filesystem::create_directories(dir + "/work/conf");
    write_whole_file(dir + "/work/conf/my.ini", "[Sound]\nAudioFreq = 44100\n");
    write_whole_file(dir + "/work/game.sfc", other_snes_rom());
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "--config", "conf/my.ini", "game.sfc"},
                              dir + "/work", headless_env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/config.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/work/config.ini"));
    // The run's files go where a run without --config puts them, beside
    // the program, not where the player started it.
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/last_run_report.json"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/work/last_run_report.json"));
    // The named file is the one read.
    EXPECT_NE(r.err.find("freq=44100 "), std::string::npos) << r.err;
}

TEST(Startup, FirstRunWritesTheDefaultConfigBesideTheProgram)
{
    std::string dir = fresh_test_dir();
    std::string exe = private_program_copy(KORVANE_EXE, dir);
    write_whole_file(dir + "/game.sfc", other_snes_rom());
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", dir + "/game.sfc"}, dir, headless_env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos);
    EXPECT_NE(r.err.find("[Launcher] Config/saves anchored to '" + dir + "/bin/'.\n"), std::string::npos) << r.err;
    g_title = nullptr;
    EXPECT_EQ(read_whole_file(dir + "/bin/config.ini"), config_default_text());
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/last_run_report.json"));
}

struct LauncherCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string config;   // appended to the generated config.ini
    std::string rom_cfg;  // rom.cfg beside the program, when non-empty
    bool opens;           // "launcher: opening GUI"
    bool cached;          // "launcher skipped (SkipLauncher=1, cached rom)"
};

TEST(Startup, LauncherDecisionAndGoingOnWithoutIt)
{
    const LauncherCase cases[] = {
        {"forced_with_rom", {"--launcher", "@rom"}, {}, "", "", true, false},
        {"rom_named", {"@rom"}, {}, "", "", false, false},
        {"paused", {"--paused", "--launcher", "@rom"}, {}, "", "", false, false},
        {"no_launcher_env", {"--launcher", "@rom"}, {{"KORVANE_NO_LAUNCHER", "1"}}, "", "", false, false},
        {"dummy_video", {"--launcher", "@rom"}, {{"SDL_VIDEODRIVER", "dummy"}}, "", "", false, false},
        {"skip_with_cache", {}, {}, "[General]\nSkipLauncher = 1\n", "@rom", false, true},
        {"skip_with_deleted_cache", {}, {}, "[General]\nSkipLauncher = 1\n", "@gone", true, false},
    };
    for (const LauncherCase& c : cases) {
        std::string dir = fresh_test_dir(std::string("_") + c.name);
        std::string exe = private_program_copy(KORVANE_EXE, dir);
        const std::string rom = dir + "/game.sfc";
        write_whole_file(rom, other_snes_rom());
        auto subst = [&](const std::string& a) { return a == "@rom" ? rom : a == "@gone" ? dir + "/gone.sfc" : a; };
        if (!c.config.empty()) write_whole_file(dir + "/bin/config.ini", std::string(config_default_text()) + c.config);
        if (!c.rom_cfg.empty()) write_whole_file(dir + "/bin/rom.cfg", subst(c.rom_cfg) + "\n");
        std::vector<std::string> args = {"korvane"};
        for (const auto& a : c.args) args.push_back(subst(a));
        // A video driver that is not the dummy one lets the launcher run; an
        // OpenGL library that cannot be loaded keeps its window from opening,
        // so the run goes on without it.
        std::map<std::string, std::string> env = {
            {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", "\x01unset"},
            {"WAYLAND_DISPLAY", "\x01unset"}, {"KORVANE_NO_LAUNCHER", "\x01unset"},
            {"SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so"}};
        for (const auto& [k, v] : c.env) env[k] = v;
        ChildResult r = run_child(exe, args, dir, env);
        EXPECT_EQ(r.err.find("launcher: opening GUI") != std::string::npos, c.opens) << c.name << r.err;
        EXPECT_EQ(r.err.find("launcher skipped (SkipLauncher=1, cached rom)") != std::string::npos, c.cached)
            << c.name;
        if (c.opens) {
            // The launcher's window cannot open: it says why and the run goes on without it.
            EXPECT_NE(r.err.find("[launcher] SDL_CreateWindow failed: "), std::string::npos) << c.name << r.err;
            EXPECT_NE(r.err.find("launcher: action=2 rom=(none)"), std::string::npos) << c.name;
        }
        if (std::string(c.name) != "skip_with_deleted_cache") {
            EXPECT_NE(r.err.find("rom resolved: " + rom + "\n"), std::string::npos) << c.name << r.err;
            EXPECT_EQ(r.exit_code, 1) << c.name;
        }
    }
}

}  // namespace
