// The SNES title's config.ini bridge end to end with the real host: the
// host reads config.ini (and config.local.ini) and builds the records, the
// launcher's settings change through the value model, both writers run as
// after a real launcher run (the launcher's bridge, then the host's apply),
// and the host reads the file again. Every value of every list round-trips
// into the same DesktopConfig value; only changed keys reach the file, so
// values from config.local.ini stay out of it; a run that changes nothing
// writes nothing; values the dialect cannot hold are refused and named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "desktop/launcher_bridge.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/media/game_selection.h"
#include "launcher/settings/settings_model.h"
#include "launcher/settings/shader_presets.h"
#include "launcher/settings/snes_config_bridge.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"
#include "tests/support/child_process.h"

namespace {

class BridgeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buf[4096];
        old_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
        dir_ = fresh_test_dir();
        path_ = dir_ + "/config.ini";
        // config.local.ini and rom.cfg live in the working directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        title_ = TitleDescriptor{};
        title_.display_name = "Game";
        title_.player_count = 2;
        title_.shader_choice = 1;
        title_.rewind_options = 1;
        title_.aspect_choice = 1;
        title_.msu1_options = 1;
        g_title = &title_;
        // The shipped presets, as beside the program.
        oui_set_asset_base_for_tests(KORVANE_SOURCE_DIR);
    }
    void TearDown() override
    {
        oui_set_asset_base_for_tests(nullptr);
        g_title = nullptr;
        config_reset_for_tests();
        (void)!chdir(old_cwd_.c_str());
    }
    // The host's start: config.ini (and config.local.ini), then the records
    // the launcher is given and the launcher's own read.
    void host_start(DesktopConfig* cfg, LauncherDescriptor* desc)
    {
        config_reset_for_tests();
        config_enable_rewind_keys();
        testing::internal::CaptureStderr();
        config_read(path_.c_str());
        if (std::filesystem::exists(CONFIG_LOCAL_FILE)) config_read_overlay(CONFIG_LOCAL_FILE);
        launcher_bridge_build(cfg, desc, path_.c_str(), 0);
        testing::internal::GetCapturedStderr();
        oui_settings_from_config_ini(cfg, desc);
    }
    // A launcher run: the host's records, the edit through the model, both
    // writers. Returns the launcher bridge's error text.
    std::string launcher_run(const std::function<void(LauncherState*)>& edit)
    {
        host_start(&cfg_, &desc_);
        oui_state_init(state_.get(), &cfg_, &desc_, nullptr);
        state_->snes_title = oui_is_snes_title(&desc_);
        DesktopConfig snapshot = state_->settings;
        if (edit) edit(state_.get());
        char error[1400] = "";
        oui_settings_to_config_ini(&state_->settings, &snapshot, &desc_, error, sizeof error);
        cfg_ = state_->settings;
        testing::internal::CaptureStderr();
        launcher_bridge_apply(&cfg_, path_.c_str());
        testing::internal::GetCapturedStderr();
        return error;
    }
    // What the host shows the next launcher after reading the file again.
    DesktopConfig reread()
    {
        DesktopConfig cfg{};
        LauncherDescriptor desc{};
        host_start(&cfg, &desc);
        return cfg;
    }
    static long mtime_ns(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return -1;
        return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
    }
    std::string old_cwd_, dir_, path_;
    TitleDescriptor title_;
    DesktopConfig cfg_{};
    LauncherDescriptor desc_{};
    std::unique_ptr<LauncherState> state_{new LauncherState};
};

struct RoundTripCase {
    std::string name;
    std::function<void(LauncherState*)> edit;
    std::function<std::string(const DesktopConfig&)> value;
};

std::string num(int32_t v) { return std::to_string(v); }

std::vector<RoundTripCase> every_listed_value()
{
    std::vector<RoundTripCase> cases;
    auto add = [&](std::string name, std::function<void(LauncherState*)> edit,
                   std::function<std::string(const DesktopConfig&)> value) {
        cases.push_back({std::move(name), std::move(edit), std::move(value)});
    };
    for (int v = 1; v <= OUI_WINDOW_SCALE_COUNT; v++)
        add("window scale " + num(v), [v](LauncherState* s) { oui_set_window_scale(s, v); },
            [](const DesktopConfig& c) { return num(c.window_scale); });
    for (int v = 0; v <= 2; v++)
        add("fullscreen " + num(v), [v](LauncherState* s) { oui_set_fullscreen(s, v); },
            [](const DesktopConfig& c) { return num(c.fullscreen); });
    for (int v = 1; v <= 3; v++)
        add("vsync " + num(v), [v](LauncherState* s) { oui_set_vsync(s, v); },
            [](const DesktopConfig& c) { return num(c.vsync); });
    for (int v = 0; v <= 4; v++)
        add("run-ahead " + num(v), [v](LauncherState* s) { oui_set_run_ahead(s, v); },
            [](const DesktopConfig& c) { return num(c.run_ahead); });
    for (int steps = 1; steps <= 4; steps++)
        add("sample rate, " + num(steps) + " steps",
            [steps](LauncherState* s) {
                for (int i = 0; i < steps; i++) oui_cycle_sample_rate(s);
            },
            [](const DesktopConfig& c) { return num(c.audio_freq); });
    for (int v = 0; v <= 100; v += 5)
        add("volume " + num(v), [v](LauncherState* s) { oui_adjust_volume(s, v - s->settings.volume); },
            [](const DesktopConfig& c) { return num(c.volume); });
    for (int steps = 1; steps <= 3; steps++)
        add("display aspect, " + num(steps) + " steps",
            [steps](LauncherState* s) {
                for (int i = 0; i < steps; i++) oui_cycle_aspect(s);
            },
            [](const DesktopConfig& c) { return num(c.display_aspect); });
    for (int steps = 1; steps <= 4; steps++)
        add("rewind depth, " + num(steps) + " steps",
            [steps](LauncherState* s) {
                for (int i = 0; i < steps; i++) oui_cycle_rewind_depth(s);
            },
            [](const DesktopConfig& c) { return num(c.rewind_depth); });
    for (int steps = 1; steps <= 5; steps++)
        add("rewind interval, " + num(steps) + " steps",
            [steps](LauncherState* s) {
                for (int i = 0; i < steps; i++) oui_cycle_rewind_interval(s);
            },
            [](const DesktopConfig& c) { return num(c.rewind_interval); });
    // Switches, each both ways (the second toggle starts from the first's file).
    const struct {
        const char* name;
        void (*toggle)(LauncherState*);
        int32_t DesktopConfig::*field;
    } switches[] = {
        {"linear filtering", oui_toggle_linear_filtering, &DesktopConfig::linear_filtering},
        {"frame blending", oui_toggle_frame_blend, &DesktopConfig::frame_blend},
        {"rewind", oui_toggle_rewind, &DesktopConfig::rewind_enabled},
        {"MSU-1 music", oui_toggle_msu1, &DesktopConfig::msu1_enabled},
    };
    for (const auto& sw : switches)
        for (int round = 0; round < 2; round++)
            add(std::string(sw.name) + (round ? " back" : ""), [t = sw.toggle](LauncherState* s) { t(s); },
                [f = sw.field](const DesktopConfig& c) { return num(c.*f); });
    // The output method follows the renderer on the host's side.
    for (int i = 0; i < video_renderer_count(); i++)
        add(std::string("renderer ") + video_renderer_names()[i], [i](LauncherState* s) { oui_set_renderer(s, i); },
            [](const DesktopConfig& c) { return num(c.renderer_index); });
    for (int v : {0, 10, 25, 50, 100}) {
        add("deadzone " + num(v), [v](LauncherState* s) { oui_set_deadzone(s, 0, v); },
            [](const DesktopConfig& c) { return num(c.pad_deadzone[0]); });
        add("second deadzone " + num(v), [v](LauncherState* s) { oui_set_deadzone(s, 1, v); },
            [](const DesktopConfig& c) { return num(c.pad_deadzone[1]); });
    }
    for (int src = 0; src <= 2; src++)
        add("player 1 source " + num(src), [src](LauncherState* s) { s->settings.input_source[0] = src; },
            [](const DesktopConfig& c) { return num(c.input_source[0]); });
    add("MSU-1 folder", [](LauncherState* s) { oui_set_msu1_music_folder(s, "/music/my packs;1"); },
        [](const DesktopConfig& c) { return std::string(c.msu1_dir); });
    add("pad GUIDs",
        [](LauncherState* s) {
            oui_copy(s->settings.pad_guid[0], "030000005e0400008e02000010010000");
            oui_copy(s->settings.pad_guid[1], "050000004c050000cc09000000810000");
        },
        [](const DesktopConfig& c) { return std::string(c.pad_guid[0]) + "|" + c.pad_guid[1]; });
    return cases;
}

TEST_F(BridgeRun, EveryListedValueRoundTripsThroughTheHostsParser)
{
    write_whole_file(path_, config_default_text());
    for (const RoundTripCase& c : every_listed_value()) {
        SCOPED_TRACE(c.name);
        std::string error = launcher_run(c.edit);
        EXPECT_EQ(error, "");
        const std::string want = c.value(state_->settings);
        EXPECT_EQ(c.value(reread()), want);
    }
    launcher_run([](LauncherState* s) { oui_set_renderer(s, 1); });
    ASSERT_STREQ(video_renderer_names()[1], "OpenGL");
    EXPECT_EQ(reread().output_method, 2);
}

TEST_F(BridgeRun, EveryShippedShaderPresetRoundTrips)
{
    write_whole_file(path_, config_default_text());
    oui_shader_preset_scan();
    const std::vector<ShaderPresetEntry> presets = oui_shader_presets();
    ASSERT_GE(presets.size(), 3u) << "the presets under assets/shaders";
    for (const ShaderPresetEntry& e : presets) {
        SCOPED_TRACE(e.name);
        launcher_run([&](LauncherState* s) { oui_set_shader(s, oui_shader_stored_path(s, e.path).c_str()); });
        EXPECT_EQ(state_->settings.output_method, 2) << "a shader needs the OpenGL output";
        DesktopConfig back = reread();
        EXPECT_STREQ(back.shader, state_->settings.shader);
        EXPECT_EQ(std::string(back.shader).rfind("assets/shaders/", 0), 0u) << back.shader;
        EXPECT_EQ(back.output_method, 2);
        EXPECT_TRUE(oui_shader_preset_matches(e.path, back.shader));
    }
    launcher_run([](LauncherState* s) { oui_clear_shader(s); });
    EXPECT_STREQ(reread().shader, "");
    EXPECT_EQ(reread().output_method, 2) << "clearing the shader leaves the output as it is";
}

TEST_F(BridgeRun, OnlyChangedKeysReachConfigIniNotTheLocalLayer)
{
    const std::string config = "[Graphics]\nWindowScale = 3\n\n[Sound]\nVolume = 100\nAudioFreq = 32000\n";
    write_whole_file(path_, config);
    write_whole_file(CONFIG_LOCAL_FILE,
                     "[Sound]\nVolume = 30\nMsu1Dir = /local/msu\n[Graphics]\nFullscreen = 1\nShader = "
                     "assets/shaders/plain.glslp\n[Controller]\nGuidP1 = abcd\n");
    // The launcher shows the layered values.
    DesktopConfig shown{};
    LauncherDescriptor desc{};
    host_start(&shown, &desc);
    EXPECT_EQ(shown.volume, 30);
    EXPECT_STREQ(shown.msu1_dir, "/local/msu");
    EXPECT_STREQ(shown.pad_guid[0], "abcd");
    // A run that changes one setting writes that key alone.
    EXPECT_EQ(launcher_run([](LauncherState* s) { oui_set_window_scale(s, 5); }), "");
    EXPECT_EQ(read_whole_file(path_), "[Graphics]\nWindowScale = 5\n\n[Sound]\nVolume = 100\nAudioFreq = 32000\n");
    // The run itself keeps the local values.
    EXPECT_EQ(g_config.volume, 30);
    EXPECT_EQ(g_config.fullscreen, 1);
    EXPECT_STREQ(g_config.shader, "assets/shaders/plain.glslp");
}

TEST_F(BridgeRun, ARunThatChangesNothingWritesNothing)
{
    const std::string config = std::string(config_default_text()) +
                               "\n[Sound]\nMsu1Enabled = true ; mine\nMsu1Dir=/m\n[Controller]\nGuidP2 = ff\n"
                               "[GamepadMap]\nDeadzone = 37\nDeadzoneP2 = 20\n";
    write_whole_file(path_, config);
    write_whole_file(CONFIG_LOCAL_FILE, "[Sound]\nVolume = 30\n");
    const long t0 = mtime_ns(path_);
    usleep(20000);
    // Looking around the settings changes nothing; neither does a setting
    // changed and changed back.
    launcher_run(nullptr);
    launcher_run([](LauncherState* s) {
        oui_cycle_sample_rate(s);
        for (int i = 0; i < 3; i++) oui_cycle_sample_rate(s);
        oui_toggle_frame_blend(s);
        oui_toggle_frame_blend(s);
    });
    EXPECT_EQ(read_whole_file(path_), config);
    EXPECT_EQ(mtime_ns(path_), t0);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

// A stored AudioFreq the host takes (11,025 to 48,000 Hz, listed by the
// launcher or not) is the rate the launcher shows, and a run that changes
// another setting leaves it as it was; one the host refuses is not shown
// either: the launcher shows the rate the game runs at.
TEST_F(BridgeRun, AStoredRateIsShownAsTheHostRunsItAndKept)
{
    const struct {
        const char* stored;
        int32_t runs_at;
    } cases[] = {
        {"22050", 22050}, {"11025", 11025}, {"44100", 44100}, {"96000", 32040}, {"8000", 32040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string line = std::string("AudioFreq = ") + c.stored + "\n";
        write_whole_file(path_, "[Sound]\n" + line);
        EXPECT_EQ(launcher_run([](LauncherState* s) { oui_adjust_volume(s, -5); }), "");
        EXPECT_EQ(state_->settings.audio_freq, c.runs_at) << "shown";
        EXPECT_EQ(std::string(oui_sample_rate_label(state_.get())), std::to_string(c.runs_at) + " Hz");
        EXPECT_EQ(g_config.audio_freq, c.runs_at) << "run";
        EXPECT_EQ(read_whole_file(path_), "[Sound]\n" + line + "Volume = 95\n");
    }
}

TEST_F(BridgeRun, PlayerOnesGamepadWritesItsSourceAndSwitch)
{
    write_whole_file(path_, "[Controller]\nSourceP1 = 1\n");
    launcher_run([](LauncherState* s) { s->settings.input_source[0] = 2; });
    const std::string text = read_whole_file(path_);
    EXPECT_NE(text.find("SourceP1 = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[GamepadMap]\nEnableGamepad1 = true\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SourceP2"), std::string::npos) << text;
    EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos) << text;
}

TEST_F(BridgeRun, TheLaunchersOwnKeysAreReadByTheHostsDialect)
{
    // A lower-case section and key match; a '#' comment is cut as the host
    // cuts it, and a ';' stays in a text; a value the field cannot hold and a
    // refused word keep the host's values.
    write_whole_file(path_, "[sound]\nMSU1ENABLED = 1 ; on\nmsu1dir = /a;b # note\n[Controller]\nGuidP1 = " +
                                std::string(40, 'a') + "\nGuidP2 = 0123\n[GamepadMap]\nDeadzoneP2 = 140\n");
    DesktopConfig cfg{};
    LauncherDescriptor desc{};
    host_start(&cfg, &desc);
    EXPECT_EQ(cfg.msu1_enabled, 1);
    EXPECT_STREQ(cfg.msu1_dir, "/a;b");
    EXPECT_STREQ(cfg.pad_guid[0], "") << "40 characters do not fit the field";
    EXPECT_STREQ(cfg.pad_guid[1], "0123");
    EXPECT_EQ(cfg.pad_deadzone[1], 10) << "out of range: the host's seeded value stays";
    // Another console, or a name that is not exactly the SNES one: nothing.
    DesktopConfig other{};
    LauncherDescriptor d = desc;
    d.system_name = "SUPER NINTENDO ";
    oui_settings_from_config_ini(&other, &d);
    EXPECT_STREQ(other.msu1_dir, "");
    DesktopConfig changed = other;
    changed.volume = 55;
    EXPECT_FALSE(oui_settings_config_ini_pending(&changed, &other, &d));
    EXPECT_TRUE(oui_settings_to_config_ini(&changed, &other, &d));
    EXPECT_EQ(read_whole_file(path_).find("Volume"), std::string::npos);
}

TEST_F(BridgeRun, ValuesTheDialectCannotHoldAreRefusedAndNamed)
{
    write_whole_file(path_, "[Sound]\nVolume = 100\n");
    std::string error = launcher_run([](LauncherState* s) {
        oui_copy(s->settings.msu1_dir, "/music\n[KeyMap]\nReset = F1");
        oui_copy(s->settings.pad_guid[0], "ab#cd");
        s->settings.volume = 40;
    });
    EXPECT_NE(error.find("Msu1Dir, GuidP1 cannot be kept"), std::string::npos) << error;
    EXPECT_NE(error.find("the other settings were saved"), std::string::npos) << error;
    const std::string text = read_whole_file(path_);
    EXPECT_EQ(text, "[Sound]\nVolume = 40\n") << "the refused values wrote no line";
}

TEST_F(BridgeRun, AWriteThatFailsIsReportedAndLeavesTheFile)
{
    const std::string config = "[Sound]\nVolume = 100\n";
    write_whole_file(path_, config);
    std::filesystem::create_directories(path_ + ".tmp");
    std::string error = launcher_run([](LauncherState* s) { oui_toggle_msu1(s); });
    EXPECT_NE(error.find(path_ + " could not be written"), std::string::npos) << error;
    EXPECT_EQ(read_whole_file(path_), config);
}

}  // namespace
