// The launcher state as oui_state_init builds it: values the host accepts
// survive the normalisation untouched (rewind depth and interval, both
// deadzones, window scale), refused ones are corrected, the descriptor's
// numbers are clamped, the selection takes the host's current content path
// before the pointer file, the page switch calls the page hook once per
// entry and exit of the online pages, and Restore Defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "tests/support/child_process.h"

namespace {

// The state reads pointer files relative to the working directory: each
// test runs in its own.
struct StateFixture : InFreshTestDir {
    std::unique_ptr<LauncherState> state{new LauncherState};
    LauncherDescriptor desc{};
    DesktopConfig config{};

    void SetUp() override
    {
        desc.system_name = "SUPER NINTENDO";
        desc.player_count = 2;
        desc.rewind_row = 1;
        config.rewind_depth = 60;
        config.rewind_interval = 6;
        config.window_scale = 3;
        config.vsync = 1;
        InFreshTestDir::SetUp();
    }
    LauncherState* build(const char* content = nullptr)
    {
        oui_state_init(state.get(), &config, &desc, content);
        return state.get();
    }
};

TEST_F(StateFixture, ValuesTheHostAcceptsSurviveNormalisation)
{
    struct Case {
        const char* name;
        int32_t depth, interval, want_depth, want_interval;
    } cases[] = {
        {"host defaults", 60, 6, 60, 6},
        {"listed values", 100, 12, 100, 12},
        {"host limits", 240, 60, 240, 60},
        {"host minimum", 4, 1, 4, 1},
        {"depth refused", 300, 6, 50, 6},
        {"interval refused", 60, 61, 60, 15},
        {"zero refused", 0, 0, 50, 15},
        {"negative refused", -5, -1, 50, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.rewind_depth = c.depth;
        config.rewind_interval = c.interval;
        LauncherState* s = build();
        EXPECT_EQ(s->settings.rewind_depth, c.want_depth);
        EXPECT_EQ(s->settings.rewind_interval, c.want_interval);
    }
}

TEST_F(StateFixture, WithoutRewindRowsTheUnfilledRewindFieldsStayZero)
{
    desc.rewind_row = 0;
    config.rewind_depth = 0;
    config.rewind_interval = 0;
    LauncherState* s = build();
    EXPECT_EQ(s->settings.rewind_depth, 0);
    EXPECT_EQ(s->settings.rewind_interval, 0);
}

TEST_F(StateFixture, EachSeatKeepsItsOwnDeadzone)
{
    struct Case {
        int32_t p1, p2, want1, want2;
    } cases[] = {
        {10, 25, 10, 25},   // the second seat is never overwritten by the first
        {37, 0, 37, 0},     // not a multiple of five: still a value the host takes
        {100, 55, 100, 55},
        {150, -3, 100, 0},  // outside 0..100: clamped
    };
    for (const Case& c : cases) {
        config.pad_deadzone[0] = c.p1;
        config.pad_deadzone[1] = c.p2;
        LauncherState* s = build();
        EXPECT_EQ(s->settings.pad_deadzone[0], c.want1) << c.p1;
        EXPECT_EQ(s->settings.pad_deadzone[1], c.want2) << c.p2;
    }
}

TEST_F(StateFixture, WindowScaleUsesTheHostRange)
{
    const int32_t cases[][2] = {{0, 0}, {1, 1}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 10}, {-2, 1}};
    for (const auto& c : cases) {
        config.window_scale = c[0];
        EXPECT_EQ(build()->settings.window_scale, c[1]) << c[0];
    }
}

TEST_F(StateFixture, AnUnchangedRecordComesBackAsItWent)
{
    // What the host builds for this title goes through init and write-back
    // untouched: nothing the player did not change reaches config.ini.
    config.output_method = 2;
    config.volume = 80;
    config.audio_freq = 32000;
    config.enable_audio = 1;
    config.input_source[0] = 2;
    config.pad_deadzone[0] = config.pad_deadzone[1] = 10;
    config.run_ahead = 1;
    config.frame_blend = 1;
    std::snprintf(config.shader, sizeof config.shader, "%s", "crt.glslp");
    desc.frame_blend_row = desc.run_ahead_row = desc.vsync_row = desc.renderer_row = 1;
    LauncherState* s = build();
    DesktopConfig back{};
    oui_state_write_back(s, &back);
    // The match record is cleared by design; everything else is unchanged.
    DesktopConfig want = config;
    std::memset(&want.netplay_match_record, 0, sizeof want.netplay_match_record);
    want.memory_card_enabled[0] = want.memory_card_enabled[1] = 1;  // the launcher's own switches: 0 reads as on
    want.assist_level = 2;                                            // and its assist level starts at the range
    EXPECT_EQ(std::memcmp(&back, &want, sizeof back), 0);
}

TEST_F(StateFixture, DescriptorNumbersAreClamped)
{
    struct Case {
        const char* system;
        int32_t players, ports, want_players, want_ports;
    } cases[] = {
        {"SUPER NINTENDO", 0, 0, 2, 0}, {"SUPER NINTENDO", 9, 7, 2, 4}, {"PLAYSTATION", 9, -1, 8, 0},
        {"GAME BOY", 4, 2, 1, 2},       {"PLAYSTATION", -3, 2, 1, 2},
    };
    for (const Case& c : cases) {
        desc.system_name = c.system;
        desc.player_count = c.players;
        desc.pad_port_count = c.ports;
        LauncherState* s = build();
        EXPECT_EQ(s->player_count, c.want_players) << c.system << " " << c.players;
        EXPECT_EQ(s->pad_port_count, c.want_ports) << c.ports;
    }
}

TEST_F(StateFixture, WithoutDescriptorOrConfigTheStateIsASnesLauncher)
{
    oui_state_init(state.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(state->title, "Unknown Game");
    EXPECT_STREQ(state->profile->id, "snes");
    EXPECT_EQ(state->player_count, 2);
    EXPECT_STREQ(state->media_noun, "ROM");
    EXPECT_EQ(state->default_slot_index, -1);
    EXPECT_EQ(state->page, LAUNCHER_PAGE_HOME);
    EXPECT_STREQ(state->media.game.game_size_text, "--");
}

TEST_F(StateFixture, RendererTextSelectsItsIndexOrTheFirst)
{
    static const char* const names[] = {"Vulkan", "OpenGL 3"};
    static const char* const configs[] = {"vulkan", "gl"};
    desc.renderer_row = 1;
    desc.renderer_names = names;
    desc.renderer_config_names = configs;
    desc.renderer_count = 2;
    std::snprintf(config.renderer, sizeof config.renderer, "gl");
    EXPECT_EQ(build()->settings.renderer_index, 1);
    std::snprintf(config.renderer, sizeof config.renderer, "metal");
    LauncherState* s = build();
    EXPECT_EQ(s->settings.renderer_index, 0);
    EXPECT_STREQ(s->settings.renderer, "vulkan");
}

TEST_F(StateFixture, SelectionTakesTheHostPathBeforeThePointerFile)
{
    write_whole_file(dir + "/host.sfc", std::string(4096, 'h'));
    write_whole_file(dir + "/saved.sfc", std::string(4096, 's'));
    write_whole_file(dir + "/rom.cfg", dir + "/saved.sfc\r\n");
    // The host handed over the ROM it resolved: that one is selected.
    EXPECT_STREQ(build((dir + "/host.sfc").c_str())->media.game.game_path, (dir + "/host.sfc").c_str());
    // Without one (or with one that does not open), the pointer file's.
    EXPECT_STREQ(build(nullptr)->media.game.game_path, (dir + "/saved.sfc").c_str());
    EXPECT_STREQ(build((dir + "/gone.sfc").c_str())->media.game.game_path, (dir + "/saved.sfc").c_str());
    // A pointer to a file that is gone selects nothing.
    std::filesystem::remove(dir + "/saved.sfc");
    EXPECT_FALSE(build(nullptr)->media.game.game_selected);
}

TEST_F(StateFixture, PageHookIsCalledOnceEnteringAndLeavingTheOnlinePages)
{
    static std::string calls;
    calls.clear();
    desc.netplay_enabled = 1;
    desc.netplay_hooks = reinterpret_cast<const NetplayHooks*>(&desc);  // any table: only its presence counts here
    desc.page_hook = [](int32_t v) { calls += std::to_string(v); };
    LauncherState* s = build();
    oui_set_page(s, LAUNCHER_PAGE_LOBBY_LIST);
    oui_set_page(s, LAUNCHER_PAGE_LOBBY_ROOM);
    oui_set_page(s, LAUNCHER_PAGE_HOME);
    oui_set_page(s, LAUNCHER_PAGE_SETTINGS);
    EXPECT_EQ(calls, "10");
    oui_set_page(s, 10);  // never stored
    EXPECT_EQ(s->page, LAUNCHER_PAGE_SETTINGS);
    s->netplay.lobby_connecting = true;
    oui_set_page(s, LAUNCHER_PAGE_LOBBY_LIST);
    s->netplay.lobby_connecting = true;
    oui_set_page(s, LAUNCHER_PAGE_HOME);
    EXPECT_FALSE(s->netplay.lobby_connecting);
}

TEST_F(StateFixture, RestoreDefaultsNormalisesRewindAndRunAhead)
{
    DesktopConfig defaults{};
    defaults.rewind_depth = 75;
    defaults.rewind_interval = 12;
    defaults.run_ahead = 9;
    defaults.volume = 55;
    desc.defaults = &defaults;
    LauncherState* s = build();
    s->restore_defaults_confirm_open = true;
    oui_restore_defaults(s);
    EXPECT_EQ(s->settings.rewind_depth, 75);  // the host takes 75
    EXPECT_EQ(s->settings.rewind_interval, 12);
    EXPECT_EQ(s->settings.run_ahead, 4);
    EXPECT_EQ(s->settings.volume, 55);
    EXPECT_FALSE(s->restore_defaults_confirm_open);
    defaults.rewind_depth = 500;
    s = build();
    oui_restore_defaults(s);
    EXPECT_EQ(s->settings.rewind_depth, 50);
}

TEST_F(StateFixture, PendingMatchRecordIsNeverReused)
{
    config.netplay_match_record.settled = 1;
    config.netplay_match_record.local_seat = 2;
    LauncherState* s = build();
    EXPECT_EQ(s->settings.netplay_match_record.settled, 0);
    EXPECT_EQ(s->settings.netplay_match_record.local_seat, 0);
}

TEST_F(StateFixture, SetupToolsDecideTheCodeGenerationBlock)
{
    desc.toolchain_ready = [] { return 1; };
    desc.pgo_optimize = [](const char*, char*, char*, size_t, LauncherProgressFn, void*) { return 1; };
    desc.toolchain_check = 1;
    LauncherState* s = build();
    EXPECT_EQ(s->desc.toolchain_ready, nullptr) << "without setup tools the block is not copied";
    EXPECT_NE(s->desc.pgo_optimize, nullptr) << "PGO stands on its own";
    EXPECT_TRUE(s->jobs.toolchain_ok);
    desc.setup_tools = 1;
    desc.toolchain_ready = [] { return 0; };
    desc.toolchain_problem = [] { return "cmake is missing"; };
    s = build();
    EXPECT_FALSE(s->jobs.toolchain_ok);
    EXPECT_STREQ(s->jobs.job_status_text, "cmake is missing");
    EXPECT_TRUE(s->jobs.setup_wizard_open) << "no game selected";
    EXPECT_EQ(s->jobs.setup_gate_open, 0);
}

TEST_F(StateFixture, TextFieldsOfTheSettingsAreTerminated)
{
    std::memset(config.shader, 'a', sizeof config.shader);
    std::memset(config.netplay_name, 'n', sizeof config.netplay_name);
    config.netplay_name[60] = static_cast<char>(0xE2);  // a three-byte character cut by the end of the field
    config.netplay_name[61] = static_cast<char>(0x80);
    config.netplay_name[62] = static_cast<char>(0xA6);
    LauncherState* s = build();
    EXPECT_EQ(std::strlen(s->settings.shader), sizeof config.shader - 1);
    EXPECT_EQ(std::strlen(s->settings.netplay_name), 63u);
    EXPECT_STREQ(s->netplay.ui.lobby_name + std::strlen(s->netplay.ui.lobby_name) - 8, "'s Lobby");
}

// A memory-card switch through start and write-back, run after run: the
// stored value, the card panel's switch (oui_memory_card_on) and what the
// netplay screens report all say the same, and a card the player switched
// off stays off however often the launcher starts.
TEST_F(StateFixture, AMemoryCardSwitchKeepsItsMeaningAcrossRuns)
{
    desc.system_name = "PLAYSTATION";
    struct Case {
        const char* name;
        int32_t stored;  // slot 1's value in the host's record before the first run
        bool on;
    } cases[] = {
        {"never chosen", 0, true}, {"on", 1, true}, {"off", -1, false},
        {"an old positive value", 5, true}, {"an old negative value", -7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.memory_card_enabled[0] = c.stored;
        for (int run = 0; run < 4; run++) {
            LauncherState* s = build();
            EXPECT_EQ(oui_memory_card_on(s, 0), c.on) << "run " << run;
            EXPECT_EQ(netplay_memcard_code(s), c.on ? 1 : 0) << "run " << run;
            EXPECT_EQ(s->settings.memory_card_enabled[0], c.on ? 1 : -1) << "run " << run;
            oui_state_write_back(s, &config);
        }
    }
    // Switched off in one run, on in a later one: each stays as chosen.
    config.memory_card_enabled[0] = 0;
    LauncherState* s = build();
    oui_toggle_memory_card(s, 0);
    oui_state_write_back(s, &config);
    for (int run = 0; run < 3; run++) {
        s = build();
        EXPECT_FALSE(oui_memory_card_on(s, 0)) << "run " << run;
        EXPECT_EQ(netplay_memcard_code(s), 0);
        oui_state_write_back(s, &config);
    }
    oui_toggle_memory_card(s, 0);
    oui_state_write_back(s, &config);
    for (int run = 0; run < 3; run++) {
        s = build();
        EXPECT_TRUE(oui_memory_card_on(s, 0)) << "run " << run;
        oui_state_write_back(s, &config);
    }
    EXPECT_TRUE(oui_memory_card_on(s, 1)) << "the other slot was never touched";
}

// A PlayStation has two pad ports: with more players the third and the rest
// need the multitap. Its switch decides the player count, and with it the
// binding model's seats; the switch itself stays offered with the multitap
// off, or it could never be turned back on.
TEST_F(StateFixture, APlayStationWithoutTheMultitapHasTwoPlayers)
{
    struct Case {
        const char* system;
        int32_t players, multitap, want;
    } cases[] = {
        {"PLAYSTATION", 4, 0, 2}, {"PLAYSTATION", 4, 1, 4}, {"PLAYSTATION", 3, 0, 2}, {"PLAYSTATION", 8, 1, 8},
        {"PLAYSTATION", 2, 0, 2}, {"PLAYSTATION", 1, 0, 1}, {"NINTENDO 64", 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + std::to_string(c.players) + " multitap " +
                     std::to_string(c.multitap));
        desc.system_name = c.system;
        desc.player_count = c.players;
        desc.pad_port_count = 4;
        config.multitap = c.multitap;
        LauncherState* s = build();
        EXPECT_EQ(oui_player_count(s), c.want);
        oui_binding_seats_in(s);
        EXPECT_EQ(s->input.bind.player_count, c.want) << "the binding model's seats";
        EXPECT_EQ(oui_pad_port_count(s), c.want > 4 ? 4 : c.want);
    }
    desc.system_name = "PLAYSTATION";
    desc.player_count = 4;
    config.multitap = 0;
    LauncherState* s = build();
    EXPECT_TRUE(oui_multitap_shown(s));
    EXPECT_TRUE(oui_multitap_available(s));
    oui_toggle_multitap(s);
    EXPECT_EQ(oui_player_count(s), 4);
    s->current_player = 3;
    oui_toggle_multitap(s);
    EXPECT_EQ(oui_player_count(s), 2);
    EXPECT_EQ(s->current_player, 1) << "the selected tab follows";
}

}  // namespace
