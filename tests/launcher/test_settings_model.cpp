// The settings value model: every cycler steps through its set in order and
// wraps, a value outside the set steps to the second entry, setters clamp,
// labels show the stored value or their fallback, and an operation whose
// row the descriptor does not offer changes nothing. Also the graphics
// presets' Custom tracking and the small shared helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/settings/graphics_preset.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "tests/support/child_process.h"

namespace {

// Gives each test a new state with all gated rows switched on and an empty directory as the
// working directory. Tests then edit s->desc, the state's own descriptor, to take away or add what
// they need.
struct ModelFixture : ::testing::Test {
    std::unique_ptr<LauncherState> s{new LauncherState};
    std::string old_cwd, dir;
    void SetUp() override
    {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        // The directory is changed before the state is set up, so a file opened by a relative path
        // from here on lands in the test's own directory.
        dir = fresh_test_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        LauncherDescriptor d{};
        d.system_name = "PLAYSTATION";
        // Together with the system name this makes the multitap switch appear, which the multitap
        // test requires.
        d.player_count = 4;
        // Every row the model gates on.
        d.window_size_row = d.integer_scaling_row = d.renderer_row = d.supersampling_row = d.antialiasing_row = 1;
        d.texture_filter_row = d.screen_model_row = d.fmv_filter_row = d.scanlines_row = d.frame_blend_row = 1;
        d.vsync_row = d.rewind_row = d.run_ahead_row = d.hd_textures_row = d.affine_smoothing_row = 1;
        d.scaling_filter_row = d.high_quality_spu_row = d.msu1_row = d.stylus = d.motion = d.solar_sensor = 1;
        d.per_port_controller_modes = 1;
        oui_state_init(s.get(), nullptr, &d, nullptr);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { (void)!chdir(old_cwd.c_str()); }
    // Returns a reference, so a write through it changes the live settings that the model
    // functions read.
    DesktopConfig& c() { return s->settings; }
};

// A cycler from a start value, stepped n times.
struct CycleCase {
    const char* name;
    // A pointer to a member lets one loop set and read a different setting for each row.
    int32_t DesktopConfig::*field;
    void (*cycle)(LauncherState*);
    int32_t start;
    // The value expected after each press; the length of the list is the number of presses.
    std::vector<int32_t> steps;
};

TEST_F(ModelFixture, CyclersStepInOrderAndWrap)
{
    // An unlisted value is mostly taken as the first entry: a sample rate of 22050 steps to 32000,
    // the one after 32040. Some cyclers differ and go to the first entry itself: supersampling 7
    // to 1, antialiasing 3 to 0 and fmv filter 0 to 1.
    const CycleCase cases[] = {
        {"sample rate", &DesktopConfig::audio_freq, oui_cycle_sample_rate, 32040, {32000, 44100, 48000, 32040}},
        {"sample rate not listed", &DesktopConfig::audio_freq, oui_cycle_sample_rate, 22050, {32000}},
        {"window width", &DesktopConfig::window_width, oui_cycle_window_width, 960, {1280, 1600, 1920, 960}},
        {"supersampling", &DesktopConfig::supersampling, oui_cycle_supersampling, 1, {2, 3, 4, 1}},
        {"supersampling 0", &DesktopConfig::supersampling, oui_cycle_supersampling, 0, {2}},
        {"supersampling 7", &DesktopConfig::supersampling, oui_cycle_supersampling, 7, {1}},
        {"antialiasing", &DesktopConfig::antialiasing, oui_cycle_antialiasing, 0, {2, 4, 8, 0}},
        {"antialiasing 3", &DesktopConfig::antialiasing, oui_cycle_antialiasing, 3, {0}},
        {"fmv filter", &DesktopConfig::fmv_filter, oui_cycle_fmv_filter, 1, {2, 3, 4, 1}},
        {"fmv filter 0", &DesktopConfig::fmv_filter, oui_cycle_fmv_filter, 0, {1}},
        {"present target", &DesktopConfig::present_target, oui_cycle_present_target, 0, {90, 120, 144, 165, 240, 0}},
        {"present target 100", &DesktopConfig::present_target, oui_cycle_present_target, 100, {90}},
        {"rewind depth", &DesktopConfig::rewind_depth, oui_cycle_rewind_depth, 50, {100, 150, 200, 50}},
        {"rewind depth host default", &DesktopConfig::rewind_depth, oui_cycle_rewind_depth, 60, {100}},
        {"rewind interval", &DesktopConfig::rewind_interval, oui_cycle_rewind_interval, 1, {4, 8, 12, 15, 1}},
        {"rewind interval 30", &DesktopConfig::rewind_interval, oui_cycle_rewind_interval, 30, {4}},
        {"colour mode", &DesktopConfig::colour_mode, oui_cycle_colour_mode, 0, {1, 2, 3, 0}},
        {"colour mode negative", &DesktopConfig::colour_mode, oui_cycle_colour_mode, -3, {1}},
        {"texture filter pair", &DesktopConfig::texture_filter, oui_cycle_texture_filter, 0, {1, 0}},
    };
    for (const CycleCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Set once per case; each press then starts from what the previous one stored, and that is
        // how the wrap at the end is reached.
        c().*k.field = k.start;
        for (int32_t want : k.steps) {
            k.cycle(s.get());
            EXPECT_EQ(c().*k.field, want);
        }
    }
}

TEST_F(ModelFixture, LabelsShowTheValueOrTheirFallback)
{
    // The set function writes the field directly and bypasses the setters, so the labels also meet
    // values outside their set. Supersampling is pulled to the nearer end, 7 to 4x and 0 to 1x,
    // while others fall back to one fixed text.
    const struct {
        const char* name;
        std::function<void(DesktopConfig&)> set;
        const char* (*label)(const LauncherState*);
        const char* want;
    } cases[] = {
        {"supersampling 7", [](DesktopConfig& c) { c.supersampling = 7; }, oui_supersampling_label, "4x"},
        {"supersampling 0", [](DesktopConfig& c) { c.supersampling = 0; }, oui_supersampling_label, "1x"},
        {"antialiasing 3", [](DesktopConfig& c) { c.antialiasing = 3; }, oui_antialiasing_label, "On"},
        {"antialiasing 8", [](DesktopConfig& c) { c.antialiasing = 8; }, oui_antialiasing_label, "8x"},
        {"fmv filter 0", [](DesktopConfig& c) { c.fmv_filter = 0; }, oui_fmv_filter_label, "Bicubic"},
        {"fmv filter 3", [](DesktopConfig& c) { c.fmv_filter = 3; }, oui_fmv_filter_label, "Sharp"},
        {"present 240", [](DesktopConfig& c) { c.present_target = 240; }, oui_present_target_label, "240 fps"},
        {"present 0", [](DesktopConfig& c) { c.present_target = 0; }, oui_present_target_label, "Display refresh"},
        {"vsync 3", [](DesktopConfig& c) { c.vsync = 3; }, oui_vsync_label, "Adaptive"},
        {"vsync 9", [](DesktopConfig& c) { c.vsync = 9; }, oui_vsync_label, "On"},
        // The host's own rewind values are shown as they run; only values it
        // would refuse fall back.
        {"rewind depth host default", [](DesktopConfig& c) { c.rewind_depth = 60; }, oui_rewind_depth_label, "60"},
        {"rewind depth refused", [](DesktopConfig& c) { c.rewind_depth = 0; }, oui_rewind_depth_label, "50"},
        {"rewind interval 30", [](DesktopConfig& c) { c.rewind_interval = 30; }, oui_rewind_interval_label, "30"},
        {"rewind interval refused", [](DesktopConfig& c) { c.rewind_interval = -1; }, oui_rewind_interval_label, "15"},
        {"window 1280 16:9",
         [](DesktopConfig& c) {
             // The height is worked out from the width and the shape: 1280 * 9 / 16 is 720. The
             // two escaped bytes in the label are the UTF-8 multiplication sign.
             c.window_width = 1280;
             c.display_aspect = 1;
         },
         oui_window_size_label, "1280 \xC3\x97 720"},
        {"window 1280 21:9",
         [](DesktopConfig& c) {
             // 1280 * 9 / 21 is 548.57, shown as 548, so the height is cut and not rounded.
             c.window_width = 1280;
             c.display_aspect = 2;
         },
         oui_window_size_label, "1280 \xC3\x97 548"},
        {"window unset", [](DesktopConfig& c) { c.window_width = 0, c.display_aspect = 0; }, oui_window_size_label,
         "960 \xC3\x97 720"},
        {"volume", [](DesktopConfig& c) { c.volume = 35; }, oui_volume_label, "35%"},
        {"sample rate", [](DesktopConfig& c) { c.audio_freq = 44100; }, oui_sample_rate_label, "44100 Hz"},
        {"device default", [](DesktopConfig& c) { c.audio_device[0] = 0; }, oui_audio_device_label, "(system default)"},
        {"scaling nearest",
         [](DesktopConfig& c) {
             // The filter's name is read from two flags together, so both are set here.
             c.linear_filtering = 0;
             c.sharp_fractional = 0;
         },
         oui_scaling_filter_label, "Nearest"},
        {"colour mode 2", [](DesktopConfig& c) { c.colour_mode = 2; }, oui_colour_mode_label, "Composite"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Changes stay in the settings for the cases that follow, so a label that depends on two
        // fields needs both of them set in its own case.
        k.set(c());
        EXPECT_STREQ(k.label(s.get()), k.want);
    }
    // A null state gives the same text as a refused value: "On" as for vsync 9, "50" as for depth
    // 0, "15" as for interval -1.
    EXPECT_STREQ(oui_vsync_label(nullptr), "On");
    EXPECT_STREQ(oui_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(oui_screen_layout_label(nullptr), "Default");
    EXPECT_STREQ(oui_rewind_depth_label(nullptr), "50");
    EXPECT_STREQ(oui_rewind_interval_label(nullptr), "15");
}

TEST_F(ModelFixture, SettersClamp)
{
    oui_adjust_volume(s.get(), 0);
    c().volume = 98;
    // 98 + 5 would be 103 and stops at 100; below, 3 - 5 would be -2 and stops at 0.
    oui_adjust_volume(s.get(), 5);
    EXPECT_EQ(c().volume, 100);
    c().volume = 3;
    oui_adjust_volume(s.get(), -5);
    EXPECT_EQ(c().volume, 0);
    oui_set_window_scale(s.get(), 0);
    EXPECT_EQ(c().window_scale, 1);
    oui_set_window_scale(s.get(), 14);
    EXPECT_EQ(c().window_scale, OUI_WINDOW_SCALE_COUNT);
    oui_set_fullscreen(s.get(), 7);
    EXPECT_EQ(c().fullscreen, 2);
    oui_set_run_ahead(s.get(), -2);
    EXPECT_EQ(c().run_ahead, 0);
    oui_set_run_ahead(s.get(), 9);
    EXPECT_EQ(c().run_ahead, 4);
    c().vsync = 2;
    // A value out of range is ignored here, not clamped: clamping 0 would have stored 1, but the 2
    // set before stays.
    oui_set_vsync(s.get(), 0);  // only 1..3
    EXPECT_EQ(c().vsync, 2);
    // The toggle swaps 2 for 1 and back.
    oui_toggle_vsync(s.get());
    EXPECT_EQ(c().vsync, 1);
    oui_toggle_vsync(s.get());
    EXPECT_EQ(c().vsync, 2);
    // Both arguments are limited: index 12 lands on slot 7 and the value 140 becomes 100.
    oui_set_deadzone(s.get(), 12, 140);
    EXPECT_EQ(c().pad_deadzone[7], 100);
    // The setter's lowest strength is 1. A stored 0 is what the toggle below takes as no strength
    // chosen.
    oui_set_scanline_strength(s.get(), 0);
    EXPECT_EQ(c().scanline_strength, 1);
    // Scanlines turned on with no strength start at half.
    c().scanlines = 0;
    c().scanline_strength = 0;
    oui_toggle_scanlines(s.get());
    EXPECT_EQ(c().scanline_strength, 50);
    c().scanlines = 0;
    // A strength that is already there survives the toggle; the 50 is filled in only for 0.
    c().scanline_strength = 30;
    oui_toggle_scanlines(s.get());
    EXPECT_EQ(c().scanline_strength, 30);
    // The light sensor: clamped, trimmed, cut to the field.
    oui_set_solar_level(s.get(), 11);
    EXPECT_EQ(c().solar_level, 8);
    // The lower limit is 300, so 100 is raised to it.
    oui_set_solar_full_sun(s.get(), 100);
    EXPECT_EQ(c().solar_full_sun, 300);
    oui_set_solar_postal_code(s.get(), "  \t12345 \t");
    EXPECT_STREQ(c().solar_postal_code, "12345");
    // Twenty digits go in and the first fifteen are kept.
    oui_set_solar_postal_code(s.get(), "12345678901234567890");
    EXPECT_STREQ(c().solar_postal_code, "123456789012345");
    oui_set_solar_country(s.get(), nullptr);
    EXPECT_STREQ(c().solar_country, "");
    // A stored 0 lies below the setter's minimum and is read as 900.
    c().solar_full_sun = 0;
    EXPECT_EQ(oui_solar_full_sun(s.get()), 900);
}

TEST_F(ModelFixture, AspectCyclesThroughTheOfferedShapes)
{
    // Each mask bit offers the shape of its number, and shape 0 is in the cycle even when its bit
    // is clear: 0b110 gives 1, 2, 0. From 2, which 0b010 does not offer, the step wraps to 0 and
    // then reaches 1.
    const struct {
        int32_t mask;
        int32_t start;
        std::vector<int32_t> steps;
    } cases[] = {
        {0b100, 0, {2, 0}},
        {0b001, 0, {0, 0}},
        {0b110, 0, {1, 2, 0}},
        {0b010, 2, {0, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mask);
        // With no list of names the cycler works from the mask.
        s->desc.aspect_names = nullptr;
        s->desc.aspect_count = 0;
        s->desc.aspect_mask = k.mask;
        c().display_aspect = k.start;
        for (int32_t want : k.steps) {
            oui_cycle_aspect(s.get());
            EXPECT_EQ(c().display_aspect, want);
        }
    }
    // List mode: an index cycler; the lock holds the shape in full screen.
    static const char* const kNames[] = {"A", "B", "C"};
    s->desc.aspect_names = kNames;
    s->desc.aspect_count = 3;
    // Index 5 is past the three names and goes to 0, not to the second entry as in most of the
    // value cyclers.
    c().display_aspect = 5;
    oui_cycle_aspect(s.get());
    EXPECT_EQ(c().display_aspect, 0);
    EXPECT_STREQ(oui_aspect_label(s.get()), "A");
    // With the descriptor's lock, the player's own setting and full screen all on, the press has
    // no effect; otherwise it would step from 0 to 1.
    s->desc.aspect_lock = 1;
    c().fullscreen_aspect_lock = 1;
    c().fullscreen = 1;
    oui_cycle_aspect(s.get());
    EXPECT_EQ(c().display_aspect, 0);
}

TEST_F(ModelFixture, ScalingFilterTripleAndRenderers)
{
    c().linear_filtering = c().sharp_fractional = 0;
    // Two flags hold three states. Starting with both clear, which is Nearest, the third press is
    // back at the start and the fourth shows that the cycle goes on.
    const char* const kSteps[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    for (const char* want : kSteps) {
        oui_cycle_scaling_filter(s.get());
        EXPECT_STREQ(oui_scaling_filter_label(s.get()), want);
    }
    c().sharp_fractional = 1;
    c().linear_filtering = 0;
    oui_toggle_linear_filtering(s.get());
    EXPECT_EQ(c().sharp_fractional, 0) << "linear filtering clears the sharp filter";

    // Display names only.
    static const char* const kNames[] = {"Auto", "OpenGL", "Vulkan"};
    s->desc.renderer_names = kNames;
    s->desc.renderer_count = 3;
    s->desc.renderer_config_names = nullptr;
    // Index 9 is clamped to the last of the three names. Asking for item 3, just past the end,
    // gives an empty string and not null.
    oui_set_renderer(s.get(), 9);
    EXPECT_EQ(c().renderer_index, 2);
    EXPECT_STREQ(oui_renderer_label(s.get()), "Vulkan");
    EXPECT_STREQ(oui_renderer_item(s.get(), 3), "");
    EXPECT_EQ(oui_renderer_count(s.get()), 3);
    // Configuration names: the renderer text follows the index.
    static const char* const kConfig[] = {"soft", "gl"};
    // The first shown name is empty, so its label falls back to the configuration name "soft",
    // while the second has a name of its own.
    static const char* const kShown[] = {"", "OpenGL 3"};
    s->desc.renderer_config_names = kConfig;
    s->desc.renderer_names = kShown;
    s->desc.renderer_count = 2;
    // Here the setter also writes the renderer's text into the settings, so index and text have to
    // change together.
    oui_set_renderer(s.get(), 0);
    EXPECT_STREQ(c().renderer, "soft");
    EXPECT_STREQ(oui_renderer_label(s.get()), "soft");
    oui_set_renderer(s.get(), 1);
    EXPECT_STREQ(c().renderer, "gl");
    EXPECT_STREQ(oui_renderer_label(s.get()), "OpenGL 3");
    // Neither list: the two fallback names.
    s->desc.renderer_config_names = nullptr;
    s->desc.renderer_names = nullptr;
    EXPECT_EQ(oui_renderer_count(s.get()), 2);
}

TEST_F(ModelFixture, RowsTheDescriptorDoesNotOfferChangeNothing)
{
    // A second init on the same state replaces the fixture's descriptor, which offers all those
    // rows, with one that offers none.
    LauncherDescriptor none{};
    none.system_name = "SUPER NINTENDO";
    oui_state_init(s.get(), nullptr, &none, nullptr);
    // Copied after the init, so values the init itself sets are not counted as changes.
    DesktopConfig before = c();
    oui_cycle_window_width(s.get());
    oui_cycle_supersampling(s.get());
    oui_cycle_antialiasing(s.get());
    oui_cycle_fmv_filter(s.get());
    oui_toggle_rewind(s.get());
    oui_cycle_rewind_depth(s.get());
    oui_toggle_frame_blend(s.get());
    // 3 is a valid vsync value and would be stored if the row were offered, so only the missing
    // row can keep it out.
    oui_set_vsync(s.get(), 3);
    oui_toggle_msu1(s.get());
    oui_toggle_spu_quality(s.get());
    oui_toggle_stylus(s.get());
    oui_set_solar_level(s.get(), 3);
    oui_set_gyro_sensitivity(s.get(), 2.0f);
    oui_cycle_language(s.get());
    oui_cycle_screen_layout(s.get());
    oui_toggle_multitap(s.get());
    // Comparing all the bytes also catches an operation that writes to some field other than its
    // own.
    EXPECT_EQ(std::memcmp(&before, &c(), sizeof before), 0);
}

TEST_F(ModelFixture, MultitapStylusAndLanguage)
{
    // PlayStation with four players: the multitap switch, and a seat beyond
    // two falls back when it goes off.
    ASSERT_TRUE(oui_multitap_shown(s.get()));
    c().multitap = 1;
    // Seats count from 0, so 3 is the fourth player. Without the multitap two seats remain, and
    // the selection moves to 1, the second of them.
    s->current_player = 3;
    oui_toggle_multitap(s.get());
    EXPECT_EQ(c().multitap, 0);
    EXPECT_EQ(s->current_player, 1);
    // A stored -1 counts as not on, so the first toggle switches the stylus on.
    c().stylus = -1;
    oui_toggle_stylus(s.get());
    EXPECT_TRUE(oui_stylus_on(s.get()));
    oui_toggle_stylus(s.get());
    EXPECT_FALSE(oui_stylus_on(s.get()));
    static const char* const kOne[] = {"English"};
    s->desc.language_names = kOne;
    // With a single language the cycle wraps onto itself and the index stays 0.
    s->desc.language_count = 1;
    oui_cycle_language(s.get());
    EXPECT_EQ(c().language, 0);
    EXPECT_STREQ(oui_language_label(s.get()), "English");
}

TEST_F(ModelFixture, GraphicsPresetTurnsCustomOnAManagedChange)
{
    // A static local can be used in the lambda below without being captured.
    static int applied;
    // This mask leaves preset 4 out, and the detection below always reports 4, so detecting and
    // offering disagree on purpose.
    s->desc.preset_mask = 0b0111;
    s->desc.preset_apply = [](int32_t p, DesktopConfig* cfg) {
        applied = p;
        // Antialiasing is the managed setting in this test: preset 2 stores 4, and the later
        // change to 8 departs from it.
        cfg->antialiasing = p * 2;
    };
    s->desc.preset_detect = [](LauncherState*) -> int32_t { return 4; };
    ASSERT_TRUE(oui_preset_available(s.get()));
    EXPECT_FALSE(oui_preset_offered(s.get(), 4));
    oui_preset_apply(s.get(), 2);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(c().graphics_preset, 2);
    // Tracking compares the managed settings with those the preset left behind, so right after
    // applying there is nothing to report.
    oui_preset_track(s.get());
    EXPECT_EQ(c().graphics_preset, 2) << "the frame after applying sees equal values";
    c().window_scale = 5;  // not preset-managed
    oui_preset_track(s.get());
    EXPECT_EQ(c().graphics_preset, 2);
    c().antialiasing = 8;
    oui_preset_track(s.get());
    EXPECT_EQ(c().graphics_preset, OUI_PRESET_CUSTOM);
    // The base remembers which preset the custom settings started from.
    EXPECT_EQ(c().graphics_preset_base, 2);
    // Detected 4 is stored but not applied while Ultra is not offered.
    applied = 0;
    oui_preset_redetect(s.get());
    EXPECT_EQ(s->settings_ui.detected_preset, 4);
    EXPECT_EQ(applied, 0);
    EXPECT_STREQ(oui_preset_name(0), "");
    EXPECT_STREQ(oui_preset_name(5), "Custom");
    // "Not chosen yet" never becomes Custom.
    c().graphics_preset = 0;
    // This is a managed change from 8 to 4, and with a chosen preset it would turn to Custom.
    c().antialiasing = 4;
    oui_preset_track(s.get());
    EXPECT_EQ(c().graphics_preset, 0);
}

TEST(SettingsShared, HotkeyNamesConsoleKindsAndBackups)
{
    // The names are looked up by position, so an entry inserted in the middle shifts those behind
    // it and fails here. Index 19 gives a question mark.
    EXPECT_STREQ(oui_hotkey_name(0), "Fullscreen");
    EXPECT_STREQ(oui_hotkey_name(15), "Save states menu");
    EXPECT_STREQ(oui_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(oui_hotkey_name(18), "Screenshot");
    EXPECT_STREQ(oui_hotkey_name(19), "?");
    // Case is ignored and short names work as well as full ones. "NINTENDO 64" shows that the word
    // Nintendo alone is not enough for kind 3. Unknown, empty and null names give 0.
    const struct {
        const char* name;
        int32_t kind;
    } kinds[] = {{"Sony PlayStation", 1}, {"psx", 1}, {"game boy advance", 2}, {"Super Nintendo", 3},
                 {"snes", 3},             {"NINTENDO 64", 0}, {"", 0},               {nullptr, 0}};
    // Streaming a null char pointer is not allowed, so the message substitutes a word for it.
    for (const auto& k : kinds) EXPECT_EQ(oui_console_kind_from_name(k.name), k.kind) << (k.name ? k.name : "null");
    std::string dir = fresh_test_dir();
    std::string big(20000, 'x');
    // Since 7 is odd, i * 7 runs through all 256 byte values, zero and line ends included, so a
    // copy that stopped at a zero or translated line ends would differ.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
    write_whole_file(dir + "/a.bin", big);
    EXPECT_TRUE(oui_backup_file((dir + "/a.bin").c_str(), (dir + "/b.bin").c_str()));
    EXPECT_EQ(read_whole_file(dir + "/b.bin"), big);
    // A missing source and a missing target folder both fail; the folder is not created on the
    // way.
    EXPECT_FALSE(oui_backup_file((dir + "/none.bin").c_str(), (dir + "/c.bin").c_str()));
    EXPECT_FALSE(oui_backup_file((dir + "/a.bin").c_str(), (dir + "/no/such/c.bin").c_str()));
}

}  // namespace
