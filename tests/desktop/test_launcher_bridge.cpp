// The launcher bridge: what the launcher is shown, what comes back into
// g_config and config.ini, and the console-family table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/child_process.h"
#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "desktop/desktop_main.h"
#include "desktop/launcher_bridge.h"
#include "desktop/title.h"
#include "launcher/launcher_descriptor.h"

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config_reset_for_tests();
        title_ = TitleDescriptor{};
        title_.display_name = "Game";
        title_.region = "USA";
        title_.player_count = 2;
        title_.sram_path = "saves/save.srm";
        title_.rom_sha256 = "7486da8f1e13943fae21a0b043f1e99640d7d8ebafb25266478b5cddae1272b5";
        title_.rom_crc32 = "5e4e1995";
        g_title = &title_;
        dir_ = fresh_test_dir();
        path_ = dir_ + "/config.ini";
    }
    void TearDown() override
    {
        g_title = nullptr;
        config_reset_for_tests();
    }
    void read(const std::string& text)
    {
        write_whole_file(path_, text);
        testing::internal::CaptureStderr();
        config_read(path_.c_str());
        testing::internal::GetCapturedStderr();
    }
    // Build, let the "launcher" edit, apply; returns the rewritten file.
    std::string round_trip(void (*edit)(DesktopConfig*) = nullptr)
    {
        static DesktopConfig cfg;
        static LauncherDescriptor desc;
        testing::internal::CaptureStderr();
        launcher_bridge_build(&cfg, &desc, path_.c_str(), 0);
        if (edit) edit(&cfg);
        launcher_bridge_apply(&cfg, path_.c_str());
        testing::internal::GetCapturedStderr();
        return read_whole_file(path_);
    }
    TitleDescriptor title_;
    std::string dir_, path_;
};

TEST_F(BridgeTest, SettingsShownToTheLauncher)
{
    read("[Sound]\nEnableAudio = 0\nVolume = 40\n[Graphics]\nVSync = adaptive\n[GamepadMap]\nEnableGamepad2 = false\n"
         "EnableGamepad3 = true\n");
    DesktopConfig cfg;
    LauncherDescriptor desc;
    launcher_bridge_build(&cfg, &desc, nullptr, 0);
    EXPECT_EQ(cfg.window_scale, 2);  // never set: shown as what it runs at
    EXPECT_EQ(cfg.enable_audio, 0);
    EXPECT_EQ(cfg.volume, 40);
    EXPECT_EQ(cfg.vsync, DESKTOP_VSYNC_ADAPTIVE);
    // No SourceP1 and no pad connected: the game plays player 1 on the
    // keyboard, and the launcher says so.
    EXPECT_EQ(cfg.input_source[0], INPUT_SOURCE_KEYBOARD);
    EXPECT_EQ(cfg.input_source[1], INPUT_SOURCE_NONE);
    EXPECT_EQ(cfg.input_source[2], INPUT_SOURCE_GAMEPAD);
    // A player's own choice is shown as it is, pad or no pad.
    read("[Controller]\nSourceP1 = 2\n");
    launcher_bridge_build(&cfg, &desc, nullptr, 0);
    EXPECT_EQ(cfg.input_source[0], INPUT_SOURCE_GAMEPAD);
    for (int seat = 0; seat < 8; seat++) EXPECT_EQ(cfg.pad_deadzone[seat], 10);
    EXPECT_EQ(cfg.rewind_depth, 0);  // no rewind options
}

TEST_F(BridgeTest, DescriptorForTheTitle)
{
    read("");
    LauncherDescriptor desc;
    launcher_bridge_build(nullptr, &desc, "my.ini", 0);
    EXPECT_STREQ(desc.display_title, "Game");
    EXPECT_STREQ(desc.subtitle, "(USA)");
    EXPECT_STREQ(desc.system_name, "SUPER NINTENDO");
    EXPECT_EQ(desc.console_tag, nullptr);
    EXPECT_STREQ(desc.media_noun, "ROM");
    EXPECT_EQ(desc.widescreen_row, 0);  // the title's flag replaces the family's 1
    EXPECT_EQ(desc.has_expected_crc32, 1);
    EXPECT_EQ(desc.expected_crc32, 0x5E4E1995u);
    ASSERT_EQ(desc.expected_sha256_count, 1);
    EXPECT_EQ(desc.expected_sha256[0], 0x74);
    EXPECT_EQ(desc.player_count, 2);
    EXPECT_STREQ(desc.save_path, "saves/save.srm");
    EXPECT_STREQ(desc.config_path, "my.ini");
    EXPECT_EQ(desc.renderer_row, 1);
    EXPECT_EQ(desc.vsync_row, 1);
    EXPECT_EQ(desc.aspect_count, 0);
    EXPECT_EQ(desc.in_game, 0);

    title_.aspect_choice = 1;
    title_.region = "";
    launcher_bridge_build(nullptr, &desc, nullptr, 1);
    EXPECT_EQ(desc.subtitle, nullptr);
    EXPECT_EQ(desc.save_path, nullptr);  // the in-game launcher shows no battery save
    EXPECT_EQ(desc.in_game, 1);
    ASSERT_EQ(desc.aspect_count, 3);
    EXPECT_STREQ(desc.aspect_names[1], "8:7 (Square pixels)");
    EXPECT_STREQ(desc.aspect_label, "Display aspect");
    EXPECT_EQ(desc.display_aspect_row, 1);
}

// A title that offers a ROM patch gets the launcher's ROM PATCH block, its
// patched copies in a folder beside its saves; the game window's size at
// scale 1 goes along for the window-scale list, and in the game the scale
// its window has (which a screen too small for the stored one lowers).
TEST_F(BridgeTest, RomPatchAndWindowSizeReachTheDescriptor)
{
    read("");
    LauncherDescriptor desc;
    launcher_bridge_build(nullptr, &desc, nullptr, 0);
    EXPECT_EQ(desc.rom_patch_allowed, 0);
    EXPECT_GT(desc.game_window_width, 0);
    EXPECT_GT(desc.game_window_height, 0);
    EXPECT_EQ(desc.game_window_scale, 0) << "no game runs before PLAY";
    const int32_t kept_scale = g_window_scale;
    g_window_scale = 2;
    launcher_bridge_build(nullptr, &desc, nullptr, 1);
    EXPECT_EQ(desc.game_window_scale, 2);
    g_window_scale = kept_scale;
    title_.rom_patch = 1;
    title_.sram_path = "saves/game/save.srm";
    launcher_bridge_build(nullptr, &desc, nullptr, 0);
    EXPECT_EQ(desc.rom_patch_allowed, 1);
    EXPECT_STREQ(desc.patch_cache_dir, "saves/game/patched");
    ASSERT_NE(desc.patch_note, nullptr);
    EXPECT_NE(std::string(desc.patch_note).find("keeps saves of its own"), std::string::npos);
}

TEST_F(BridgeTest, UntouchedSettingsComeBackUnchanged)
{
    // A deadzone that the percent cannot show exactly, audio off and no
    // WindowScale: none of them may change when the player changed nothing.
    read("[Sound]\nEnableAudio = 0\n[GamepadMap]\nGamepadDeadzone = 5000\n");
    std::string text = round_trip();
    EXPECT_EQ(g_config.enable_audio, 0);
    EXPECT_EQ(g_config.gamepad_deadzone, 5000);
    EXPECT_EQ(g_config.window_scale, 0);
    EXPECT_NE(text.find("EnableAudio = 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GamepadDeadzone = 5000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("WindowScale"), std::string::npos) << text;
}

TEST_F(BridgeTest, AnUnchangedRecordLeavesConfigByteIdentical)
{
    // The player's own spacing, comments and missing keys: a launcher run
    // that changed nothing must not rewrite (or reformat) the file, nor turn
    // an unset Renderer into "auto".
    const std::string text = "; mine\n[Graphics]\nWindowScale=4\n  vsync = 1 ; keep\n[Sound]\nVolume=70\n";
    read(text);
    round_trip();
    EXPECT_EQ(read_whole_file(path_), text);
    EXPECT_STREQ(g_config.renderer, "");
    // One real change rewrites it.
    std::string changed = round_trip([](DesktopConfig* c) { c->volume = 40; });
    EXPECT_NE(changed, text);
    EXPECT_NE(changed.find("Volume = 40\n"), std::string::npos) << changed;
    // Window scales outside the host's range come back inside it.
    round_trip([](DesktopConfig* c) { c->window_scale = 12; });
    EXPECT_EQ(g_config.window_scale, 10);
    round_trip([](DesktopConfig* c) { c->window_scale = -1; });
    EXPECT_EQ(g_config.window_scale, 1);
}

TEST_F(BridgeTest, EditedSettingsComeBack)
{
    read("[Graphics]\nWindowScale = 3\n");
    std::string text = round_trip([](DesktopConfig* c) {
        c->pad_deadzone[0] = 20;
        c->volume = 150;
        c->window_scale = 4;
        c->vsync = DESKTOP_VSYNC_OFF;
        c->enable_audio = 0;
        c->input_source[1] = INPUT_SOURCE_KEYBOARD;  // shown as a gamepad seat (EnableGamepad2)
        c->input_source[2] = INPUT_SOURCE_GAMEPAD;   // seat 3 is above the player count
        c->rewind_depth = 500;                      // no rewind options: ignored
    });
    EXPECT_EQ(g_config.gamepad_deadzone, (20 * 32767 + 50) / 100);
    EXPECT_EQ(g_config.volume, 100);
    EXPECT_EQ(g_config.window_scale, 4);
    EXPECT_EQ(g_config.vsync, 0);
    EXPECT_EQ(g_config.enable_audio, 0);
    EXPECT_EQ(g_config.source[1], INPUT_SOURCE_KEYBOARD);
    EXPECT_EQ(g_config.gamepad_enabled[1], 0);
    EXPECT_EQ(g_config.source[2], 0);
    EXPECT_EQ(g_config.rewind_depth, 60);
    EXPECT_NE(text.find("WindowScale = 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GamepadDeadzone = 6553\n"), std::string::npos) << text;
}

TEST_F(BridgeTest, SeatsShownAsTheyRunStayAsTheyRun)
{
    // Seat 1 runs on the keyboard (no SourceP1) while EnableGamepad1 shows it
    // as a gamepad seat: handing that back unchanged keeps the keyboard.
    read("[GamepadMap]\nEnableGamepad1 = true\n");
    round_trip();
    EXPECT_EQ(g_config.source[0], INPUT_SOURCE_KEYBOARD);
    EXPECT_FALSE(config_source_given(0));
}

TEST_F(BridgeTest, DefaultDeadzoneRoundTrips)
{
    read("");
    round_trip();
    EXPECT_EQ(g_config.gamepad_deadzone, 3277);
}

TEST_F(BridgeTest, PictureChoiceFollowsTheTitlesRow)
{
    title_.widescreen_toggle = 1;
    read("[Graphics]\nWidescreen = 1\n");
    DesktopConfig cfg;
    launcher_bridge_build(&cfg, nullptr, nullptr, 0);
    EXPECT_EQ(cfg.display_aspect, 1);
    round_trip([](DesktopConfig* c) { c->display_aspect = 0; });
    EXPECT_EQ(g_config.widescreen, 0);

    title_.widescreen_toggle = 0;
    title_.aspect_choice = 1;
    round_trip([](DesktopConfig* c) { c->display_aspect = 7; });
    EXPECT_EQ(g_config.display_aspect, 0);
    round_trip([](DesktopConfig* c) { c->display_aspect = 2; });
    EXPECT_EQ(g_config.display_aspect, 2);
}

TEST_F(BridgeTest, RewindAndShaderOnlyWithTheTitlesOptions)
{
    title_.rewind_options = 1;
    title_.shader_choice = 1;
    config_enable_rewind_keys();
    read("");
    std::string text = round_trip([](DesktopConfig* c) {
        c->rewind_depth = 0;  // not above 0: kept
        c->rewind_interval = 3;
        std::strcpy(c->shader, "assets/shaders/crt.glslp");
    });
    EXPECT_EQ(g_config.rewind_depth, 60);
    EXPECT_EQ(g_config.rewind_interval, 3);
    EXPECT_STREQ(g_config.shader, "assets/shaders/crt.glslp");
    EXPECT_NE(text.find("Shader = assets/shaders/crt.glslp\n"), std::string::npos) << text;
    // Only the changed key: the others of the section are not copied in.
    EXPECT_NE(text.find("[Rewind]\nInterval = 3\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Depth"), std::string::npos) << text;
}

TEST(BridgeFamilies, ConsoleFamilyTable)
{
    const struct {
        const char* id;
        int32_t matched;
        const char* name;
        const char* tag;
        const char* noun;
    } cases[] = {
        {"snes", 1, "SUPER NINTENDO", nullptr, "ROM"},   {"SFC", 1, "SUPER NINTENDO", nullptr, "ROM"},
        {"psx", 1, "PLAYSTATION", "psx", "Disc"},        {"MegaDrive", 1, "SEGA GENESIS", "genesis", "ROM"},
        {"gb", 1, "GAME BOY", "gb", "ROM"},              {"cgb", 1, "GAME BOY COLOR", "gbc", "ROM"},
        {"ds", 1, "NINTENDO DS", "nds", "ROM"},          {"vb", 1, "VIRTUAL BOY", nullptr, "ROM"},
        {"snes9x", 0, nullptr, nullptr, "ROM"},          {"", 0, nullptr, nullptr, "ROM"},
    };
    for (const auto& c : cases) {
        LauncherDescriptor d = {};
        EXPECT_EQ(launcher_bridge_platform_info(c.id, &d), c.matched) << c.id;
        EXPECT_STREQ(d.system_name, c.name) << c.id;
        EXPECT_STREQ(d.console_tag, c.tag) << c.id;
        EXPECT_STREQ(d.media_noun, c.noun) << c.id;
    }
    EXPECT_EQ(launcher_bridge_platform_info("snes", nullptr), 0);
    LauncherDescriptor d = {};
    launcher_bridge_platform_info("nds", &d);
    EXPECT_EQ(d.player_count, 1);
    EXPECT_EQ(d.bios_required, 1);
    ASSERT_EQ(d.extra_action_count, 2);
    EXPECT_STREQ(d.extra_action_names[1], "Virtual Stylus Tap");
    EXPECT_TRUE(launcher_bridge_family_nes("Famicom"));
    EXPECT_FALSE(launcher_bridge_family_nes("fami"));
    EXPECT_TRUE(launcher_bridge_family_playstation("PS1"));
    EXPECT_FALSE(launcher_bridge_family_gameboy("gbc"));
}

}  // namespace
