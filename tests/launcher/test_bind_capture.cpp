// Binding capture through real SDL events: keyboard events pushed into SDL's
// queue, and virtual pads (SDL's virtual joystick driver) whose buttons and
// axes SDL turns into game-controller events. Each capture binds through the
// binding model into a file of the test's own folder.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/input/bind_capture.h"
#include "launcher/input/bind_conflicts.h"
#include "launcher/input/bind_model.h"
#include "launcher/input/bind_seats.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"
#include "launcher/input/pad_binds.h"
#include "launcher/input/psx_keybinds.h"
#include "launcher/platform/launcher_gamepads.h"
#include "tests/launcher/test_input_file_helpers.h"
#include "tests/launcher/virtual_pad.h"

using namespace input_files;

namespace {

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The video subsystem brings the keymap that names keys (Escape,
        // Backspace) the way a window's key events carry them.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        dir_ = fresh_test_dir();
        std::memcpy(ext_, g_keybinds_ext_players, sizeof ext_);
        g_psx_keys_loaded = false;
        padbind_forget_stores();
        state_ = new LauncherInputState;
        bind_state_clear(state_);
    }
    void TearDown() override
    {
        oui_gamepads_close();
        for (int dev : pads_) SDL_JoystickDetachVirtual(dev);
        delete state_;
        std::memcpy(g_keybinds_ext_players, ext_, sizeof ext_);
        g_bind_config_path = g_bind_keybinds_path = nullptr;
        g_psx_keys_loaded = false;
        padbind_forget_stores();
        std::memset(held_keys(), 0, SDL_NUM_SCANCODES);
        SDL_Quit();
    }
    static Uint8* held_keys() { return const_cast<Uint8*>(SDL_GetKeyboardState(nullptr)); }

    void open(const char* console, int buttons, int per_action, const char* file)
    {
        state_->console_id = console;
        state_->button_count = buttons;
        state_->bindings_per_action = per_action;
        bindings_ = file ? dir_ + "/" + file : "";
        config_ = dir_ + "/config.ini";
        testing::internal::CaptureStdout();
        bind_init(state_, config_.c_str(), file ? bindings_.c_str() : nullptr, (dir_ + "/korvane").c_str());
        testing::internal::GetCapturedStdout();
    }

    // Pushes the events through SDL's queue and hands every one to the
    // filter, as the frame loop does; returns how many it consumed.
    int deliver(const std::vector<SDL_Event>& events)
    {
        for (const SDL_Event& e : events) {
            SDL_Event copy = e;
            SDL_PushEvent(&copy);
        }
        return pump();
    }
    int pump()
    {
        SDL_GameControllerUpdate();
        int consumed = 0;
        SDL_Event e;
        testing::internal::CaptureStdout();
        while (SDL_PollEvent(&e)) consumed += oui_capture_event_filter(state_, &e) ? 1 : 0;
        testing::internal::GetCapturedStdout();
        return consumed;
    }
    static SDL_Event key(Uint32 type, SDL_Scancode sc, Uint16 mod = 0, Uint8 repeat = 0)
    {
        SDL_Event e = {};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        return e;
    }

    // A virtual game controller, listed as the frame loop would; returns its
    // instance id.
    int attach_pad(const char* name = "Test Pad")
    {
        int dev = virtual_pad_attach(name);
        pads_.push_back(dev);
        int instance = SDL_JoystickGetDeviceInstanceID(dev);
        refresh_pads();
        push_axis(instance, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);  // triggers at rest
        push_axis(instance, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        return instance;
    }
    // The launcher's gamepad layer opens the pads; the model lists them, as
    // the frame loop hands them over.
    void refresh_pads()
    {
        ConnectedPad pads[LAUNCHER_MAX_PADS];
        testing::internal::CaptureStderr();
        int n = oui_gamepads_refresh(pads, LAUNCHER_MAX_PADS, false);
        testing::internal::GetCapturedStderr();
        state_->pad_count = n;
        for (int i = 0; i < n; i++) {
            state_->pads[i].instance = static_cast<int>(pads[i].instance_id);
            std::snprintf(state_->pads[i].name, sizeof state_->pads[i].name, "%s", pads[i].name);
            std::snprintf(state_->pads[i].guid, sizeof state_->pads[i].guid, "%s", pads[i].guid);
        }
    }
    void press(int instance, int button, bool down)
    {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(instance), button, down ? 1 : 0);
        pump();
    }
    // value as the game controller reports it; SDL maps a trigger's raw
    // -32768..32767 onto 0..32767 (rounding down), so the raw value is the
    // smallest that maps onto it.
    void push_axis(int instance, int axis, int value)
    {
        int raw = axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? (value * 65535 + 32766) / 32767 - 32768 : value;
        raw = raw < -32768 ? -32768 : raw > 32767 ? 32767 : raw;
        SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(instance), axis, (Sint16)raw);
        pump();
    }
    void gamepad_seat(int seat, int instance)
    {
        for (int i = 0; i < state_->pad_count; i++)
            if (state_->pads[i].instance == instance)
                oui_assign_controller(state_, seat, BIND_SOURCE_GAMEPAD, instance, state_->pads[i].name,
                                      state_->pads[i].guid);
    }

    std::string dir_, bindings_, config_;
    LauncherInputState* state_ = nullptr;
    std::vector<int> pads_;
    int ext_[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
};

TEST_F(Capture, KeyBindsIsShownAndWritten)
{
    open("snes", 12, 1, nullptr);
    bind_capture_key_start(state_, 4);  // A
    EXPECT_EQ(deliver({key(SDL_KEYDOWN, SDL_SCANCODE_J)}), 1);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[0][0][4], "J");
    EXPECT_NE(read_file(dir_ + "/keybinds.ini").find("a       = J\n"), std::string::npos);
    // No capture: events pass on.
    EXPECT_EQ(deliver({key(SDL_KEYDOWN, SDL_SCANCODE_K)}), 0);
}

TEST_F(Capture, EscapeAndTimeoutCancelWithoutBinding)
{
    open("snes", 12, 1, nullptr);
    const std::string before = read_file(dir_ + "/keybinds.ini");
    bind_capture_key_start(state_, 0);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(state_->capture_active);

    bind_capture_hotkey_start(state_, 2);
    bind_capture_poll(state_, state_->capture_started_ms + BIND_CAPTURE_TIMEOUT_MS - 1);
    EXPECT_TRUE(state_->hotkey_capture_active);
    bind_capture_poll(state_, state_->capture_started_ms + BIND_CAPTURE_TIMEOUT_MS);
    EXPECT_FALSE(state_->hotkey_capture_active);
    EXPECT_EQ(read_file(dir_ + "/keybinds.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(config_));  // no hotkey written
}

// The key that opened the capture (held as it began) is not its binding,
// however long it repeats; once released, it may be pressed and taken.
TEST_F(Capture, NeverBindsTheKeyThatOpenedIt)
{
    open("snes", 12, 1, nullptr);
    held_keys()[SDL_SCANCODE_RETURN] = 1;
    bind_capture_key_start(state_, 10);  // Start
    held_keys()[SDL_SCANCODE_RETURN] = 0;
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, 1), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0, 1)});
    EXPECT_TRUE(state_->capture_active);
    // Its release goes on to the UI as well, which would keep it down
    // otherwise; the next press is the binding.
    EXPECT_EQ(deliver({key(SDL_KEYUP, SDL_SCANCODE_RETURN), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN)}), 1);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[0][0][10], "Return");
}

TEST_F(Capture, BackspaceClearsTheSlotOfATwoKeyConsole)
{
    open("psx", 24, 2, "keybinds.ini");
    bind_capture_key_slot_start(state_, 6, 1);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_SPACE)});
    EXPECT_STREQ(state_->bind_labels[1][0][6], "Space");
    bind_capture_key_slot_start(state_, 6, 1);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)});
    EXPECT_STREQ(state_->bind_labels[1][0][6], "(unbound)");
    // A mouse button is a key on the two-key consoles.
    bind_capture_key_start(state_, 8);
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_MIDDLE;
    deliver({click});
    EXPECT_STREQ(state_->bind_labels[0][0][8], "Mouse2");
    EXPECT_NE(read_file(bindings_).find("l1        = Mouse2\n"), std::string::npos);
}

TEST_F(Capture, PlayStationPadRules)
{
    open("psx", 24, 2, "keybinds.ini");
    int pad = attach_pad();
    gamepad_seat(0, pad);
    bind_capture_pad_start(state_, 0);  // Up takes only the D-pad's up
    press(pad, SDL_CONTROLLER_BUTTON_A, true);
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_TRUE(state_->capture_active);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[2][0][0], "dpup");

    bind_capture_pad_start(state_, 6);  // Cross refuses a stick, takes a trigger
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 30000);
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_TRUE(state_->capture_active);
    push_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[2][0][6], "righttrigger+");
    push_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);

    bind_capture_pad_start(state_, 16);  // L-Stick Up takes the stick, from 20,000 on
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -19999);
    EXPECT_TRUE(state_->capture_active);
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[2][0][16], "lefty-");
    std::string ini = read_file(dir_ + "/input.ini");
    EXPECT_NE(ini.find("cross     = righttrigger+\n"), std::string::npos);
    EXPECT_NE(ini.find("ls_up     = lefty-\n"), std::string::npos);
}

TEST_F(Capture, WalkBindsEveryActionInOrderAndEscapeEndsIt)
{
    open("psx", 24, 2, "keybinds.ini");
    bind_capture_walk_start(state_);
    ASSERT_TRUE(state_->capture_walk);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_I), key(SDL_KEYUP, SDL_SCANCODE_I)});  // Up
    EXPECT_EQ(state_->capture_action, 1);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)});  // Down cleared, on to Left
    EXPECT_EQ(state_->capture_action, 2);
    EXPECT_STREQ(state_->bind_labels[0][0][0], "I");
    EXPECT_STREQ(state_->bind_labels[0][0][1], "(unbound)");
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)});
    EXPECT_FALSE(state_->capture_walk);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[0][0][2], "Left");
}

TEST_F(Capture, ExtraActionChordsAndCodes)
{
    open("snes", 12, 1, nullptr);
    state_->host_bindings = true;
    state_->extra_action_count = 2;
    state_->extra_chord_action = 1;
    int pad = attach_pad();
    bind_capture_extra_start(state_, 0, true);
    press(pad, SDL_CONTROLLER_BUTTON_BACK, true);  // select alone waits for a partner
    EXPECT_TRUE(state_->capture_active);
    press(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_EQ(state_->extra_pads[0], 1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_BACK));
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    press(pad, SDL_CONTROLLER_BUTTON_BACK, false);

    EXPECT_EQ(bind_extra_pad_button_code(state_, 0, 3), 4);
    EXPECT_EQ(bind_extra_pad_button_code(state_, 1, 3), 1000 + 8);
    EXPECT_EQ(bind_extra_pad_button_code(state_, 1, 30), 1000 + (1 << 30));
    EXPECT_EQ(bind_extra_pad_button_code(state_, 1, 31), 0);  // would not fit an int
    EXPECT_EQ(bind_chord_code(0x80000001u), 0);
    EXPECT_EQ(bind_chord_code(0x40000001u), 1000 + 0x40000001);
    EXPECT_EQ(bind_chord_code(1u << 4), 0);  // one button is no chord

    bind_capture_extra_start(state_, 1, false);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_G)});
    EXPECT_EQ(state_->extra_keys[1], SDL_SCANCODE_G);
}

TEST_F(Capture, HotkeyChord)
{
    open("snes", 12, 1, nullptr);
    bind_capture_hotkey_start(state_, 1);  // Reset
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL)});
    EXPECT_TRUE(state_->hotkey_capture_active);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_R, KMOD_LCTRL)});
    EXPECT_FALSE(state_->hotkey_capture_active);
    EXPECT_STREQ(state_->hotkey_labels[1], "Ctrl+R");
    EXPECT_NE(read_file(config_).find("[KeyMap]\nReset = Ctrl+R\n"), std::string::npos);
}

// A captured key that another binding holds is not taken: the capture ends
// with the question in state->move, and only a confirmed move writes: the
// key goes to the binding that asked, the holder is left without it.
TEST_F(Capture, AKeyHeldElsewhereMovesOnlyWhenThePlayerSaysSo)
{
    open("snes", 12, 1, nullptr);
    state_->seats[0].input_source = BIND_SOURCE_KEYBOARD;
    const std::string keybinds = dir_ + "/keybinds.ini", before = read_file(keybinds);
    // The Left arrow (Left's key) pressed for Right: asked, nothing written.
    bind_capture_key_start(state_, 3);
    EXPECT_EQ(deliver({key(SDL_KEYDOWN, SDL_SCANCODE_LEFT)}), 1);
    EXPECT_FALSE(state_->capture_active);
    ASSERT_TRUE(state_->move.pending);
    EXPECT_EQ(state_->move.holder.kind, BIND_HOLDER_BUTTON);
    EXPECT_EQ(state_->move.holder.seat, 0);
    EXPECT_EQ(state_->move.holder.action, 2);
    EXPECT_EQ(read_file(keybinds), before);
    bind_move_cancel(state_);
    EXPECT_FALSE(state_->move.pending);
    EXPECT_EQ(read_file(keybinds), before);
    EXPECT_STREQ(state_->bind_labels[0][0][3], "Right");
    // Asked again and confirmed.
    bind_capture_key_start(state_, 3);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_LEFT)});
    bind_move_confirm(state_);
    EXPECT_FALSE(state_->move.pending);
    EXPECT_STREQ(state_->bind_labels[0][0][3], "Left");
    EXPECT_STREQ(state_->bind_labels[0][0][2], "(unbound)");
    const std::string after = read_file(keybinds);
    EXPECT_NE(after.find("left    = None\n"), std::string::npos) << after;
    EXPECT_NE(after.find("right   = Left\n"), std::string::npos) << after;
    // A key nobody holds is taken at once, and so is the key the row has.
    bind_capture_key_start(state_, 2);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_J)});
    EXPECT_FALSE(state_->move.pending);
    EXPECT_STREQ(state_->bind_labels[0][0][2], "J");
    bind_capture_key_start(state_, 2);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_J)});
    EXPECT_FALSE(state_->move.pending);
}

// Who holds a key: a hotkey the title offers, a slot key, another player
// on the keyboard (not one on a pad); a button holds no key with a
// modifier, so Ctrl+X for a hotkey asks nothing.
TEST_F(Capture, HotkeysSlotKeysAndOtherKeyboardPlayersHoldKeysToo)
{
    open("snes", 12, 1, nullptr);
    write_file(config_, "[KeyMap]\nPauseDimmed = p\nTurboToggle = k\nLoad = F1, F2, F3, F4, F5, F6, F7, F8, F9, F10\n");
    state_->hotkey_mask = 1u << 3 | 1u << 1;  // Pause (dimmed) and Reset; not the turbo toggle
    bind_snes_hotkey_labels(state_);
    state_->seats[0].input_source = BIND_SOURCE_KEYBOARD;
    bind_set_key(state_, 2, 0, SDL_SCANCODE_U);  // player 2's Up
    const struct {
        const char* what;
        bool hotkey_capture;  // else Left's key for player 1
        SDL_Scancode key;
        Uint16 mod;
        int p2_source;
        int holder;  // BindHolderKind, BIND_HOLDER_NONE: taken at once
        int which;   // the holder's hotkey, slot or seat
    } cases[] = {
        {"a hotkey's key for a button", false, SDL_SCANCODE_P, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_HOTKEY, 3},
        {"a hotkey the title does not offer", false, SDL_SCANCODE_K, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_NONE, 0},
        {"a slot key for a button", false, SDL_SCANCODE_F3, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_SLOT_KEY, 2},
        {"player 2 on a pad", false, SDL_SCANCODE_U, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_NONE, 0},
        {"player 2 on the keyboard", false, SDL_SCANCODE_U, 0, BIND_SOURCE_KEYBOARD, BIND_HOLDER_BUTTON, 1},
        {"a button's key for a hotkey", true, SDL_SCANCODE_X, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_BUTTON, 0},
        {"a chord for a hotkey", true, SDL_SCANCODE_X, KMOD_LCTRL, BIND_SOURCE_GAMEPAD, BIND_HOLDER_NONE, 0},
        {"another hotkey's key", true, SDL_SCANCODE_P, 0, BIND_SOURCE_GAMEPAD, BIND_HOLDER_HOTKEY, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keys_before = read_file(dir_ + "/keybinds.ini"), config_before = read_file(config_);
        state_->seats[1].input_source = c.p2_source;
        if (c.hotkey_capture) bind_capture_hotkey_start(state_, 1);
        else bind_capture_key_start(state_, 2);
        deliver({key(SDL_KEYDOWN, c.key, c.mod)});
        EXPECT_EQ(state_->move.pending, c.holder != BIND_HOLDER_NONE);
        if (c.holder == BIND_HOLDER_NONE) {
            // Taken: put back what the row had for the next case.
            if (c.hotkey_capture) bind_snes_set_hotkey(state_, 1, SDLK_r, KMOD_LCTRL);
            else bind_set_key(state_, 1, 2, SDL_SCANCODE_LEFT);
            continue;
        }
        EXPECT_EQ(state_->move.holder.kind, c.holder);
        const int which = c.holder == BIND_HOLDER_HOTKEY ? state_->move.holder.hotkey
                          : c.holder == BIND_HOLDER_SLOT_KEY ? state_->move.holder.slot
                                                             : state_->move.holder.seat;
        EXPECT_EQ(which, c.which);
        EXPECT_EQ(read_file(dir_ + "/keybinds.ini"), keys_before);
        EXPECT_EQ(read_file(config_), config_before);
        bind_move_cancel(state_);
    }
    // Confirmed, a hotkey and a slot key give their keys up in config.ini.
    bind_capture_key_start(state_, 2);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_P)});
    bind_move_confirm(state_);
    bind_capture_key_start(state_, 3);
    deliver({key(SDL_KEYDOWN, SDL_SCANCODE_F3)});
    bind_move_confirm(state_);
    const std::string config = read_file(config_);
    EXPECT_NE(config.find("PauseDimmed = None\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Load = F1, F2, None, F4, F5, F6, F7, F8, F9, F10\n"), std::string::npos) << config;
    EXPECT_STREQ(state_->bind_labels[0][0][2], "P");
    EXPECT_STREQ(state_->bind_labels[0][0][3], "F3");
    EXPECT_STREQ(state_->hotkey_labels[3], "(unbound)");
    EXPECT_STREQ(state_->slot_key_labels[2], "(unbound)");
}

// Two pads of one model share a GUID: each seat still gets its own pad.
TEST_F(Capture, IdenticalPadsGetTheirOwnSeats)
{
    // The bindings file names the folder of the PlayStation pad store below;
    // without it the store would be input.ini in the working directory.
    open("snes", 12, 1, "keybinds.ini");
    int first = attach_pad("Twin");
    int second = attach_pad("Twin");
    ASSERT_STREQ(state_->pads[0].guid, state_->pads[1].guid);
    state_->seats[0].input_source = state_->seats[1].input_source = BIND_SOURCE_GAMEPAD;
    bind_snes_autoassign_pads(state_, state_->pads, state_->pad_count);
    EXPECT_EQ(state_->seats[0].pad_instance, first);
    EXPECT_EQ(state_->seats[1].pad_instance, second);

    // A pad capture of seat 2 takes the second pad only.
    state_->current_player = 1;
    bind_capture_pad_start(state_, 4);
    press(first, SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(state_->capture_active);
    press(second, SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_FALSE(state_->capture_active);
    EXPECT_STREQ(state_->bind_labels[2][1][4], "Y");

    // Every later frame finds the names without reading config.ini again.
    bind_snes_autoassign_pads(state_, state_->pads, state_->pad_count);  // the capture wrote config.ini
    unsigned reads = g_ini_config_reads;
    for (int frame = 0; frame < 100; frame++) bind_snes_autoassign_pads(state_, state_->pads, state_->pad_count);
    EXPECT_EQ(g_ini_config_reads, reads);
    // Renaming writes config.ini: the next frame reads the new name. The
    // profile belongs to the model, so both seats show it.
    bind_snes_rename_profile(state_, 2, "Our Twins");
    bind_snes_autoassign_pads(state_, state_->pads, state_->pad_count);
    EXPECT_STREQ(state_->seats[0].pad_display_name, "Our Twins");
    EXPECT_STREQ(state_->seats[1].pad_display_name, "Our Twins");
    EXPECT_EQ(state_->seats[1].pad_instance, second);

    // PlayStation: three seats and two pads of one model.
    state_->console_id = "psx";
    state_->player_count = 3;
    for (int s = 0; s < 3; s++) oui_assign_controller(state_, s, BIND_SOURCE_GAMEPAD, -1, nullptr, nullptr);
    bind_psx_autoassign_pads(state_, state_->pads, state_->pad_count);
    EXPECT_EQ(state_->seats[0].pad_instance, first);
    EXPECT_EQ(state_->seats[1].pad_instance, second);
    EXPECT_EQ(state_->seats[2].pad_instance, first);  // all pads taken: shares the first
}

// The walk's wait for a released pad and Auto Map's wait between captures
// go by the gamepad layer's idle answer: a stick resting at 8,000 still
// holds them, at 7,999 it is let go.
TEST_F(Capture, ReleaseWaitsAndAutoMapGoByTheIdleRule)
{
    open("psx", 24, 2, "keybinds.ini");
    int pad = attach_pad();
    gamepad_seat(0, pad);
    bind_capture_walk_start(state_);
    ASSERT_TRUE(state_->capture_active && state_->capture_is_pad);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);  // binds Up; Down waits for the release
    ASSERT_EQ(state_->capture_action, 1);
    ASSERT_TRUE(state_->capture_wait_idle);
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 8000);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    EXPECT_FALSE(oui_gamepad_idle(pad));
    EXPECT_TRUE(state_->capture_wait_idle) << "a stick at 8,000 is still held";
    bind_capture_poll(state_, state_->capture_started_ms + 1);
    EXPECT_TRUE(state_->capture_wait_idle);
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 7999);
    EXPECT_TRUE(oui_gamepad_idle(pad));
    EXPECT_FALSE(state_->capture_wait_idle) << "a stick at 7,999 is at rest";
    bind_capture_end(state_);
    push_axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);

    // Auto Map on a SNES pad seat.
    open("snes", 12, 1, nullptr);
    state_->has_pad_bindings = true;
    gamepad_seat(0, pad);
    BindAutoMap map;
    bind_auto_map_start(&map, state_);
    push_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000);
    bind_auto_map_frame(&map, state_, false, nullptr, 12);
    EXPECT_FALSE(state_->capture_active) << "started while a trigger rests at 8,000";
    char status[96];
    bool warn = false;
    bind_auto_map_status(&map, state_, nullptr, 12, nullptr, status, sizeof status, &warn);
    EXPECT_STREQ(status, "Auto Map - release the controller to continue");
    push_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 7999);
    bind_auto_map_frame(&map, state_, false, nullptr, 12);
    EXPECT_TRUE(state_->capture_active);
    EXPECT_EQ(state_->capture_action, 0);
}

// "Auto Map All" over the SNES grid: each frame without a capture starts the
// next one; a held pad makes it wait.
TEST_F(Capture, AutoMapWalksTheGridAndWaitsForAReleasedPad)
{
    open("snes", 12, 1, nullptr);
    static const char* const names[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
    const int grid[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
    BindAutoMap map;
    bind_auto_map_stop(&map);
    bind_auto_map_start(&map, state_);
    char status[96];
    bool warn = false;
    const SDL_Scancode keys[3] = {SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K};
    for (int k = 0; k < 3; k++) {
        bind_auto_map_frame(&map, state_, false, grid, 12);
        ASSERT_TRUE(state_->capture_active);
        EXPECT_EQ(state_->capture_action, grid[k]);
        bind_auto_map_status(&map, state_, grid, 12, names, status, sizeof status, &warn);
        EXPECT_EQ(std::string(status), "Auto Map " + std::to_string(k + 1) + "/12 - press " + names[grid[k]]);
        deliver({key(SDL_KEYDOWN, keys[k]), key(SDL_KEYUP, keys[k])});
    }
    EXPECT_STREQ(state_->bind_labels[0][0][0], "I");
    EXPECT_STREQ(state_->bind_labels[0][0][4], "J");
    EXPECT_STREQ(state_->bind_labels[0][0][8], "K");
    bind_auto_map_frame(&map, state_, true, grid, 12);  // Escape
    EXPECT_FALSE(bind_auto_map_running(&map, state_));

    // Pad mode: the seat's pad held between two captures holds the walk.
    state_->has_pad_bindings = true;
    int pad = attach_pad();
    gamepad_seat(0, pad);
    bind_auto_map_start(&map, state_);
    bind_auto_map_frame(&map, state_, false, nullptr, 2);
    press(pad, SDL_CONTROLLER_BUTTON_X, true);  // binds Up, and stays held
    EXPECT_FALSE(state_->capture_active);
    bind_auto_map_frame(&map, state_, false, nullptr, 2);
    EXPECT_FALSE(state_->capture_active);
    bind_auto_map_status(&map, state_, nullptr, 2, names, status, sizeof status, &warn);
    EXPECT_STREQ(status, "Auto Map - release the controller to continue");
    EXPECT_TRUE(warn);
    press(pad, SDL_CONTROLLER_BUTTON_X, false);
    bind_auto_map_frame(&map, state_, false, nullptr, 2);
    EXPECT_TRUE(state_->capture_active);
    EXPECT_EQ(state_->capture_action, 1);
    bind_auto_map_status(&map, state_, nullptr, 2, names, status, sizeof status, &warn);
    EXPECT_STREQ(status, "Auto Map 2/2 - press Down on the controller");
    press(pad, SDL_CONTROLLER_BUTTON_Y, true);
    press(pad, SDL_CONTROLLER_BUTTON_Y, false);
    bind_auto_map_frame(&map, state_, false, nullptr, 2);
    EXPECT_FALSE(bind_auto_map_running(&map, state_));
    EXPECT_STREQ(state_->bind_labels[2][0][0], "X");
    EXPECT_STREQ(state_->bind_labels[2][0][1], "Y");
}

}  // namespace
