// What the launcher binds in config.ini is what the host plays with: a pad
// button bound on the controller page for any seat, read back by the host's
// own config.ini reader.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "desktop/config.h"
#include "launcher/input/bind_model.h"
#include "launcher/input/ini_edit.h"
#include "tests/support/child_process.h"

TEST(LauncherPadLists, HostReadsTheButtonsTheLauncherBinds)
{
    std::string dir = fresh_test_dir();
    std::string config = dir + "/config.ini";
    LauncherInputState* state = new LauncherInputState;
    bind_state_clear(state);
    state->console_id = "snes";
    state->button_count = 12;
    testing::internal::CaptureStdout();
    bind_init(state, config.c_str(), nullptr, (dir + "/korvane").c_str());
    struct Case {
        int seat, row, button;
        uint16_t command;  // the host command the button must give
    } cases[] = {
        {1, 4, SDL_CONTROLLER_BUTTON_Y, 1 + 6},      // player 1's A
        {2, 0, SDL_CONTROLLER_BUTTON_X, 13 + 0},     // player 2's Up
        {5, 4, SDL_CONTROLLER_BUTTON_Y, 105 + 6},    // player 5's A
        {8, 11, SDL_CONTROLLER_BUTTON_LEFTSTICK, 141 + 4},  // player 8's Select
    };
    for (const Case& c : cases) bind_set_pad(state, c.seat, c.row, 1, c.button, 0);
    testing::internal::GetCapturedStdout();
    delete state;
    g_bind_config_path = nullptr;

    config_read(config.c_str());
    for (const Case& c : cases) {
        int list = c.button + PAD_BUTTON_COUNT * (c.seat - 1);
        EXPECT_EQ(input_pad_binding_lookup(list, 1u << c.button), c.command) << "seat " << c.seat;
    }
    std::filesystem::remove_all(dir);
}
