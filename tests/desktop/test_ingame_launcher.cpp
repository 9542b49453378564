// The in-game launcher: its restart decision (which change a running game
// cannot take, in order: another ROM by contents, audio output, the
// renderer, the audio rate, the mods' state file), the changes it applies
// in place, each only when it changed, and its run over the frozen game
// when no launcher window can open: the guest frozen, then resumed with
// nothing applied and no restart asked for.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/ingame_launcher.h"
#include "desktop/input.h"
#include "desktop/main_loop.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "runtime/state/rewind.h"
#include "runtime/state/runahead.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

// Applying settings reloads keybinds.ini beside the program: a test that
// applies runs again in a child, from a private copy of this program in its
// own folder. Parent: runs the child and checks it passed (true). Child:
// false, the test goes on.
bool ran_in_private_copy(const char* script = nullptr)
{
    if (std::getenv("KORVANE_INGAME_TEST_CHILD")) return false;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    if (n <= 0) return true;
    self[n] = 0;
    const std::string dir = fresh_test_dir("_copy");
    const std::string program = private_program_copy(self, dir);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::map<std::string, std::string> env = {{"KORVANE_INGAME_TEST_CHILD", "1"}, {"SDL_AUDIODRIVER", "dummy"}};
    XServer x;
    if (script) {
        // A real launcher window on a private display, driven by the script;
        // its pictures and fonts come from the build's assets.
        std::string why;
        if (!xvfb_start(&x, &why, "1280x1024x24")) {
            xvfb_stop(&x);
            [&] { GTEST_SKIP() << "no display: " << why; }();
            return true;
        }
        std::error_code ec;
        std::filesystem::create_directory_symlink(std::filesystem::path(self).parent_path().parent_path() / "assets",
                                                  dir + "/bin/assets", ec);
        env["DISPLAY"] = xvfb_display(x);
        env["SDL_VIDEODRIVER"] = "x11";
        env["QVX_SCRIPT"] = script;
    } else {
        env["SDL_VIDEODRIVER"] = "dummy";
    }
    ChildResult r = run_child(program, {program, filter}, dir, env);
    xvfb_stop(&x);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
    return true;
}

void drop_frame_blend()
{
    video_frame_blend_free(g_frame_blend);
    g_frame_blend = nullptr;
}

TEST(InGameRestartReason, FirstChangeARunningGameCannotTake)
{
    config_reset_for_tests();
    const std::string dir = fresh_test_dir();
    const std::string a = dir + "/a.sfc", a_copy = dir + "/copy of a.sfc", b = dir + "/b.sfc";
    write_whole_file(a, std::string(2048, 'a'));
    write_whole_file(a_copy, std::string(2048, 'a'));
    write_whole_file(b, std::string(2048, 'b'));
    const std::string mods = dir + "/state.toml";
    write_whole_file(mods, "[x]\n");
    const std::string before = "[x]\n";
    struct Case {
        const char* name;
        void (*change)(Config*);
        std::string returned, current;
        std::string mods_now;  // "" removes the file
        const char* want;
    } cases[] = {
        {"nothing", [](Config*) {}, a, a, "[x]\n", nullptr},
        {"same ROM by another path", [](Config*) {}, a_copy, a, "[x]\n", nullptr},
        {"another ROM", [](Config*) {}, b, a, "[x]\n", "a different ROM"},
        {"no ROM returned", [](Config*) {}, "", a, "[x]\n", nullptr},
        {"audio output", [](Config* c) { c->enable_audio = 0; }, a, a, "[x]\n", "audio output"},
        {"output method", [](Config* c) { c->output_method = 2; }, a, a, "[x]\n", "the renderer"},
        {"renderer name", [](Config* c) { std::snprintf(c->renderer, sizeof c->renderer, "software"); }, a, a,
         "[x]\n", "the renderer"},
        {"audio rate", [](Config* c) { c->audio_freq = 22050; }, a, a, "[x]\n", "the audio rate"},
        {"mods edited", [](Config*) {}, a, a, "[y]\n", "the mods"},
        {"mods removed", [](Config*) {}, a, a, "", "the mods"},
        {"ROM before audio", [](Config* c) { c->enable_audio = 0; }, b, a, "[x]\n", "a different ROM"},
        {"in place only", [](Config* c) { c->frame_blend = 1, c->run_ahead = 2, c->volume = 10; }, a, a, "[x]\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config_reset_for_tests();
        g_config.enable_audio = 1;
        g_config.audio_freq = 44100;
        Config snapshot = g_config;
        c.change(&g_config);
        if (c.mods_now.empty()) std::remove(mods.c_str());
        else write_whole_file(mods, c.mods_now);
        const char* got = desktop_ingame_restart_reason(&snapshot, c.returned.c_str(), c.current.c_str(), mods.c_str(),
                                                        before.data(), before.size(), true);
        if (c.want) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.want);
        } else {
            EXPECT_EQ(got, nullptr) << got;
        }
    }
    config_reset_for_tests();
}

// Each setting the running game takes is applied when it changed, and left
// as the host has it when it did not: the host's own value is set apart from
// the configured one first, so an application shows.
TEST(InGameApplySettings, EachChangedSettingIsAppliedInPlaceAndOnlyThen)
{
    if (ran_in_private_copy()) return;
    TitleDescriptor title{};
    title.display_name = "Game";
    title.rewind_options = 1;
    const TitleDescriptor* title_before = g_title;
    struct Case {
        const char* name;
        void (*change)(Config*);
        bool (*applied)();
        bool with_rewind_options;
    } const cases[] = {
        {"full screen on", [](Config* c) { c->fullscreen = 1; },
         [] { return (g_window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }, true},
        {"frame blending on", [](Config* c) { c->frame_blend = 1; }, [] { return g_frame_blend != nullptr; }, true},
        {"run-ahead frames", [](Config* c) { c->run_ahead = 2; }, [] { return g_runahead_frames == 2; }, true},
        {"rewind depth", [](Config* c) { c->rewind_depth = 77; }, [] { return g_rewind_ring.host_depth == 77; }, true},
        {"rewind without the title's rewind options", [](Config* c) { c->rewind_depth = 77; },
         [] { return g_rewind_ring.host_depth == 77; }, false},
        {"player 2's input source", [](Config* c) { c->source[1] = c->source[1] ? 0 : 1; },
         [] { return g_gamepad_word == 0; }, true},
        {"player 3's gamepad switch", [](Config* c) { c->gamepad_enabled[2] = !c->gamepad_enabled[2]; },
         [] { return g_gamepad_word == 0; }, true},
    };
    for (const Case& c : cases) {
        for (bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
            config_reset_for_tests();
            title.rewind_options = c.with_rewind_options;
            g_title = &title;
            // The host's state before: nothing of what the cases look for.
            g_window_flags = 0;
            drop_frame_blend();
            runahead_set_frames(0);
            g_rewind_ring.host_depth = 0;
            g_gamepad_word = 0x1234;
            Config snapshot = g_config;
            if (changed) c.change(&g_config);
            testing::internal::CaptureStderr();
            desktop_ingame_apply_settings(&snapshot);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(c.applied(), changed && c.with_rewind_options);
        }
    }
    drop_frame_blend();
    runahead_set_frames(0);
    rewind_reset();
    g_window_flags = 0;
    g_gamepad_word = 0;
    g_title = title_before;
    config_reset_for_tests();
}

// Without a launcher window (no display to open one on), opening the
// in-game launcher freezes the guest (turbo off, the modal flag set, which
// the main loop clears) and says so; the game then resumes as it was: no
// setting is copied back or applied, no restart is asked for.
TEST(InGameLauncherRun, WithoutAWindowTheGameResumesWithNothingApplied)
{
    if (ran_in_private_copy()) return;
    const std::string dir = fresh_test_dir();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string config = dir + "/config.ini";
    write_whole_file(config, "[Graphics]\nFrameBlend = 0\n");
    config_reset_for_tests();
    TitleDescriptor title{};
    title.display_name = "Game";
    title.player_count = 2;
    const TitleDescriptor* title_before = g_title;
    g_title = &title;
    const char* config_before = g_config_path;
    g_config_path = config.c_str();
    const std::string rom = dir + "/game.sfc";
    write_whole_file(rom, std::string(2048, 'r'));
    const char* rom_before = g_current_rom;
    g_current_rom = rom.c_str();
    g_turbo = true;
    g_modal_browser_open = false;
    g_config.frame_blend = 1;  // the running game's value; the file says 0
    const Config before = g_config;

    bool running = true;
    const char* reason = "untouched";
    testing::internal::CaptureStderr();
    desktop_run_ingame_launcher(&running, &reason);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("in-game launcher OPEN - guest frozen until RESUME"), std::string::npos) << err;
    EXPECT_NE(err.find("in-game launcher: action=2 rom=(unchanged)"), std::string::npos) << err;
    EXPECT_EQ(err.find("in-game launcher CLOSED"), std::string::npos) << err;
    EXPECT_FALSE(g_turbo) << "turbo is off while the guest is frozen";
    EXPECT_TRUE(g_modal_browser_open) << "the main loop ends the modal";
    EXPECT_TRUE(running);
    EXPECT_STREQ(reason, "untouched");
    EXPECT_EQ(g_config.frame_blend, before.frame_blend) << "nothing was copied back from the file";
    EXPECT_EQ(read_whole_file(config), "[Graphics]\nFrameBlend = 0\n") << "the file is left alone";
    const char *restart_rom = nullptr, *resume = nullptr;
    EXPECT_FALSE(desktop_ingame_restart(&restart_rom, &resume));

    g_modal_browser_open = false;
    g_current_rom = rom_before;
    g_config_path = config_before;
    g_title = title_before;
    config_reset_for_tests();
    ASSERT_EQ(chdir(cwd), 0);
}

// The launcher window over the frozen game, a setting changed in it, then
// closed by the player: closing it is RESUME, so the settings are copied
// back (config.ini too) and applied in place, and the game goes on; no
// restart is asked for.
TEST(InGameLauncherRun, ClosingTheWindowResumesWithTheSettingsApplied)
{
    // On the settings page, Frame blending's box is clicked before closing.
    if (ran_in_private_copy("wait:5;shot:open.png;view:settings;wait:5;click:493,392;wait:2;shot:settings.png;close"))
        return;
    const std::string dir = fresh_test_dir();
    const std::string config = dir + "/config.ini";
    write_whole_file(config, "[Graphics]\nFrameBlend = 0\n");
    config_reset_for_tests();
    TitleDescriptor title{};
    title.display_name = "Game";
    title.player_count = 2;
    g_title = &title;
    g_config_path = config.c_str();
    testing::internal::CaptureStderr();
    config_read(config.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_config.frame_blend, 0);
    ASSERT_EQ(g_frame_blend, nullptr);
    std::snprintf(g_launcher_title, sizeof g_launcher_title, "Game Launcher");
    const std::string rom = dir + "/game.sfc";
    write_whole_file(rom, std::string(2048, 'r'));
    g_current_rom = rom.c_str();
    g_turbo = true;

    bool running = true;
    const char* reason = "untouched";
    testing::internal::CaptureStderr();
    desktop_run_ingame_launcher(&running, &reason);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("in-game launcher OPEN - guest frozen until RESUME"), std::string::npos) << err;
    EXPECT_NE(err.find("in-game launcher: action=0 rom="), std::string::npos) << err;
    EXPECT_NE(err.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << err;
    EXPECT_FALSE(g_turbo);
    EXPECT_TRUE(running);
    EXPECT_STREQ(reason, "untouched");
    const char *restart_rom = nullptr, *resume = nullptr;
    EXPECT_FALSE(desktop_ingame_restart(&restart_rom, &resume));
    EXPECT_EQ(g_config.frame_blend, 1);
    EXPECT_NE(g_frame_blend, nullptr) << "frame blending applied in place";
    EXPECT_NE(read_whole_file(config).find("FrameBlend = 1"), std::string::npos) << read_whole_file(config);
    EXPECT_TRUE(std::filesystem::exists("open.png") && std::filesystem::exists("settings.png")) << err;
}

}  // namespace
