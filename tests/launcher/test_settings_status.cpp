// The settings pages' status line: a binding file that could not be written
// is said until a later write succeeds, and a config.ini that cannot take
// the changes waiting for the end of the run is said as soon as the first
// change appears, and no longer once the change is undone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/settings/settings_status.h"
#include "launcher/state/launcher_state.h"
#include "tests/support/child_process.h"

namespace {

struct StatusFixture : ::testing::Test {
    std::unique_ptr<LauncherState> s{new LauncherState};
    DesktopConfig snapshot{};
    std::string dir, config_path;
    LauncherDescriptor d{};
    void SetUp() override
    {
        dir = fresh_test_dir();
        d.system_name = "SUPER NINTENDO";
        config_path = dir + "/config.ini";
        d.config_path = config_path.c_str();
        oui_state_init(s.get(), nullptr, &d, nullptr);
        s->snes_title = true;
        snapshot = s->settings;
        s->settings_ui.snapshot = &snapshot;
    }
};

TEST_F(StatusFixture, ABindingFileFailureShowsUntilALaterWriteSucceeds)
{
    oui_settings_status_poll(s.get());
    EXPECT_STREQ(s->settings_ui.status_text, "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bind_file_write((dir + "/no/such/keybinds.ini").c_str(), "x\n"));
    testing::internal::GetCapturedStderr();
    oui_settings_status_poll(s.get());
    EXPECT_NE(std::string(s->settings_ui.status_text).find("keybinds.ini could not be written"), std::string::npos)
        << s->settings_ui.status_text;
    oui_settings_status_poll(s.get());
    EXPECT_NE(s->settings_ui.status_text[0], 0) << "it stays while nothing else happened";
    EXPECT_TRUE(bind_file_write((dir + "/keybinds.ini").c_str(), "x\n"));
    oui_settings_status_poll(s.get());
    EXPECT_STREQ(s->settings_ui.status_text, "");
}

TEST_F(StatusFixture, AConfigThatCannotTakeTheChangesIsSaidAtTheFirstChange)
{
    config_path = dir + "/missing folder/config.ini";
    d.config_path = config_path.c_str();
    s->desc.config_path = config_path.c_str();
    oui_settings_status_poll(s.get());
    EXPECT_STREQ(s->settings_ui.status_text, "") << "nothing to save yet";
    s->settings.volume = s->settings.volume == 50 ? 40 : 50;
    oui_settings_status_poll(s.get());
    std::string text = s->settings_ui.status_text;
    EXPECT_NE(text.find("config.ini cannot be written"), std::string::npos) << text;
    EXPECT_NE(text.find("Changes made here apply to this run only."), std::string::npos) << text;
    s->settings.volume = snapshot.volume;
    oui_settings_status_poll(s.get());
    EXPECT_STREQ(s->settings_ui.status_text, "");
}

// A config.ini that cannot be written from the start (its folder refuses):
// the line above the settings says so before any change, instead of
// promising that the changes are saved, and a change adds no second line.
TEST_F(StatusFixture, AConfigThatCannotBeWrittenAtAllIsSaidBeforeAnyChange)
{
    config_path = dir + "/missing folder/config.ini";
    d.config_path = config_path.c_str();
    s->desc.config_path = config_path.c_str();
    oui_settings_ui_init(s.get());
    s->settings_ui.snapshot = &snapshot;
    const std::string hint = oui_settings_save_hint(s.get());
    EXPECT_EQ(hint, config_path + " cannot be written (No such file or directory). Changes made here apply to this "
                                  "run only.");
    s->in_game = true;
    EXPECT_EQ(oui_settings_save_hint(s.get()), hint);
    s->settings.volume = s->settings.volume == 50 ? 40 : 50;
    oui_settings_status_poll(s.get());
    EXPECT_STREQ(s->settings_ui.status_text, "");
}

// Over a running game the footer says RESUME: the line names the button the
// player sees.
TEST_F(StatusFixture, TheSaveLineNamesTheButtonTheFooterShows)
{
    EXPECT_STREQ(oui_settings_save_hint(s.get()), "Changes are saved when you press Play or close the launcher.");
    s->in_game = true;
    EXPECT_STREQ(oui_settings_save_hint(s.get()), "Changes are saved when you press RESUME or close the launcher.");
    s->snes_title = false;
    EXPECT_EQ(oui_settings_save_hint(s.get()), nullptr);
}

}  // namespace
