// The in-game launcher's restart decision: which change a running game
// cannot take, in order (another ROM by contents, audio output, the
// renderer, the audio rate, the mods' state file), and which changes apply
// in place.
#include <gtest/gtest.h>

#include <string>

#include "desktop/config.h"
#include "desktop/ingame_launcher.h"
#include "tests/support/child_process.h"

namespace {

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

}  // namespace
