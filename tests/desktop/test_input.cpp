// Input: commands, stick octants, trigger hysteresis, gestures, seats and
// hot-plug.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "desktop/audio_device.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/input.h"
#include "desktop/main_loop.h"
#include "desktop/title.h"
#include "runtime/machine.h"

namespace {

// Checks how key commands, pad buttons, sticks and triggers become SNES button words, hotkey
// actions and seat assignments. Most tests call the input functions directly and then read the
// globals they change: the words for players 1 and 2, the per-player words and the seat slots.
// Because that state is shared, this fixture resets it before and after each test. A derived
// fixture adds SDL virtual gamepads, so attach and remove events take the real path through the
// event queue to the pad handler. Tests of functions whose results need no shared state use no
// fixture.
struct InputTest : ::testing::Test {
    void SetUp() override
    {
        config_reset_for_tests();
        // Zeroing after the reset wipes whatever defaults it left, so a field a test does not set
        // is 0, the volume included. The seats and the dead zone have to be filled in again below.
        std::memset(&g_config, 0, sizeof g_config);
        for (int i = 0; i < 8; i++) g_config.gamepad_enabled[i] = 1;
        // About a tenth of the full stick range of 32767, and the same radius the octant table
        // passes in.
        g_config.gamepad_deadzone = 3277;
        input_reset_for_tests();
        input_init_seats();
        g_turbo = g_paused = false;
        g_volume_changed = false;
        g_restricted_mode = 0;
    }
    void TearDown() override
    {
        input_reset_for_tests();
        config_reset_for_tests();
        g_turbo = g_paused = false;
        g_restricted_mode = 0;
    }
};

}  // namespace

// Positive y points down, as SDL reports it. Each octant spans 45 degrees, so the switch from
// right to down and right lies 22.5 degrees off the axis, between the 12000 and 15000 rows. The
// point (1000, 1000) is about 1414 from the centre, inside the radius of 3277. In the extreme
// corner the squares add up to 2^31, one more than a signed 32-bit int holds, so the distance
// needs a wider type.
TEST(InputStick, OctantTable)
{
    struct Case {
        int x, y;
        uint8_t bits;
    } cases[] = {
        {0, -32767, 0x10},        // up
        {23170, 23170, 0xA0},     // down + right
        {32767, 0, 0x80},         // right
        {0, 32767, 0x20},         // down
        {-32767, 0, 0x40},        // left
        {-23170, -23170, 0x50},   // up + left
        {23170, -23170, 0x90},    // up + right
        {-23170, 23170, 0x60},    // down + left
        {1000, 1000, 0},          // inside the dead zone
        {3277, 0, 0x80},          // on the dead-zone radius counts
        {32767, 12000, 0x80},     // about 20 degrees below the axis: still right
        {32767, 15000, 0xA0},     // about 25 degrees: down + right
        {-32768, -32768, 0x50},   // the extreme corner
    };
    for (const Case& c : cases) EXPECT_EQ(input_stick_octant_bits(c.x, c.y, 3277), c.bits) << c.x << "," << c.y;
}

TEST_F(InputTest, StickAxesFeedTheSeatsDpadBits)
{
    // The x axis is centred first, so that y alone decides the direction: full negative y gives
    // 0x10, up.
    input_stick_to_dpad(0, 0, 0);
    input_stick_to_dpad(0, 1, -32767);
    EXPECT_EQ(g_player_slots[0].stick_dpad, 0x10);
    input_stick_to_dpad(0, 1, 0);
    EXPECT_EQ(g_player_slots[0].stick_dpad, 0);
    input_stick_to_dpad(0, 2, 32767);  // other axes are ignored
    EXPECT_EQ(g_player_slots[0].stick_dpad, 0);
}

// The state depends on the path as well as the value: 13000 stays pressed when coming down from
// 17000, while 14000 on the way up is not yet a press. From these steps the press point lies above
// 14000 and at most at 16000, and the release point from 11000 up to just under 13000. Reordering
// the steps changes what they prove.
TEST_F(InputTest, TriggerHysteresis)
{
    // The mask holds every button that must be down for the binding, the bound button's own bit
    // included.
    config_add_pad_binding(15, 1u << 15, CMD_CONTROLS_P1 + 10);  // left trigger -> player 1 L
    struct Step {
        int16_t value;
        bool pressed;
    } steps[] = {{0, false}, {14000, false}, {17000, true}, {13000, true}, {11000, false}, {12000, false}, {16000, true}};
    for (const Step& s : steps) {
        input_stick_to_dpad(0, 4, s.value);
        EXPECT_EQ((g_player_slots[0].pressed >> 15) & 1, s.pressed ? 1u : 0u) << s.value;
        EXPECT_EQ((g_gamepad_word & SNES_BTN_L) != 0, s.pressed) << s.value;
    }
}

TEST_F(InputTest, ReleaseUndoesTheCommandCapturedAtThePress)
{
    // R1 alone is player 1 R; L1 + R1 is player 1 Start.
    config_add_pad_binding(PAD_R1, 1u << PAD_R1, CMD_CONTROLS_P1 + 11);
    config_add_pad_binding(PAD_R1, (1u << PAD_R1) | (1u << PAD_L1), CMD_CONTROLS_P1 + 5);
    input_pad_button_changed(0, PAD_L1, true);
    // Both bindings fit now. The one asking for more buttons wins, and it alone acts: the word
    // holds Start without R.
    input_pad_button_changed(0, PAD_R1, true);
    EXPECT_EQ(g_gamepad_word, (uint32_t)SNES_BTN_START);
    input_pad_button_changed(0, PAD_L1, false);  // modifier released first
    EXPECT_EQ(g_gamepad_word, (uint32_t)SNES_BTN_START);
    // L1 is already up, so looking the binding up again would find plain R and leave Start stuck
    // down. The release has to undo the command remembered from the press.
    input_pad_button_changed(0, PAD_R1, false);
    EXPECT_EQ(g_gamepad_word, 0u);
    // A repeated state change does nothing.
    input_pad_button_changed(0, PAD_R1, false);
    EXPECT_EQ(g_gamepad_word, 0u);
}

// Players 1 and 2 share one word with 12 bits each, so player 2's A is the A bit shifted left by
// 12. Players 3 to 8 have a word each in g_command_words, indexed from 0. Each row checks both
// places, so a bit landing in the wrong one fails, and the release must clear it again.
TEST_F(InputTest, PlayerCommandsSetTheirBits)
{
    struct Case {
        uint32_t command;
        int player;
        uint32_t keyboard_word;   // bits in the P1/P2 word
        uint16_t command_word;    // bits in the player's command word (players 3-8)
    } cases[] = {
        {CMD_CONTROLS_P1 + 0, 0, SNES_BTN_UP, 0},
        {CMD_CONTROLS_P1 + 7, 0, SNES_BTN_B, 0},
        {CMD_CONTROLS_P2 + 6, 1, (uint32_t)SNES_BTN_A << 12, 0},
        {CMD_CONTROLS_P3 + 9, 2, 0, SNES_BTN_Y},
        {CMD_LAST, 7, 0, SNES_BTN_R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_command_player(c.command), c.player);
        input_handle_command(c.command, true);
        EXPECT_EQ(g_keyboard_word, c.keyboard_word) << c.command;
        EXPECT_EQ(g_command_words[c.player], c.command_word) << c.command;
        input_handle_command(c.command, false);
        EXPECT_EQ(g_keyboard_word, 0u);
        EXPECT_EQ(g_command_words[c.player], 0);
    }
    // Commands that belong to no player give -1, which must not be used as an index.
    EXPECT_EQ(input_command_player(25), -1);
    EXPECT_EQ(input_command_player(80), -1);
    EXPECT_EQ(input_command_player(153), -1);
}

// A button pressed and released before the loop takes the presses (one
// frame's words) is in them once; a button still held is in the words
// themselves, and in the presses only once too.
TEST_F(InputTest, ButtonPressedAndReleasedBetweenTwoLooksIsTakenOnce)
{
    config_add_pad_binding(PAD_A, 1u << PAD_A, CMD_CONTROLS_P1 + 7);   // south -> player 1 B
    // A binding numbers the second seat's buttons from 17, but its mask keeps the plain button
    // bit.
    config_add_pad_binding(17 + PAD_B, 1u << PAD_B, CMD_CONTROLS_P2 + 6);  // east of seat 2 -> player 2 A
    g_player_slots[1].player = 1;
    struct Case {
        const char* what;
        void (*change)(bool down);
        uint32_t ports;      // bits of players 1 and 2
        // Index into the presses of players 3 to 8. Rows for players 1 and 2 look at index 2 and
        // expect 0 there, so a press that leaks into player 3 is caught.
        int seat;
        uint16_t seat_bits;  // bits of players 3-8
    } cases[] = {
        {"player 1 key", [](bool d) { input_handle_command(CMD_CONTROLS_P1 + 7, d); }, SNES_BTN_B, 2, 0},
        {"player 2 key", [](bool d) { input_handle_command(CMD_CONTROLS_P2 + 6, d); }, (uint32_t)SNES_BTN_A << 12, 2,
         0},
        {"player 3 key", [](bool d) { input_handle_command(CMD_CONTROLS_P3 + 9, d); }, 0, 2, SNES_BTN_Y},
        {"player 8 key", [](bool d) { input_handle_command(CMD_LAST, d); }, 0, 7, SNES_BTN_R},
        {"player 1 pad", [](bool d) { input_pad_button_changed(0, PAD_A, d); }, SNES_BTN_B, 2, 0},
        {"player 2 pad", [](bool d) { input_pad_button_changed(1, PAD_B, d); }, (uint32_t)SNES_BTN_A << 12, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(true);
        c.change(false);
        // After the release the live words are empty again, so a loop reading only those would
        // miss the tap. The presses are what still carries it.
        EXPECT_EQ(g_keyboard_word | g_gamepad_word, 0u);
        InputPresses p = input_take_presses();
        EXPECT_EQ(p.ports, c.ports);
        EXPECT_EQ(p.seats[c.seat], c.seat_bits);
        p = input_take_presses();
        EXPECT_EQ(p.ports, 0u) << "taken twice";
        EXPECT_EQ(p.seats[c.seat], 0);
        // Held across two looks: a press at the first only.
        c.change(true);
        EXPECT_EQ(input_take_presses().ports, c.ports);
        EXPECT_EQ(input_take_presses().ports, 0u);
        c.change(false);
        EXPECT_EQ(input_take_presses().ports, 0u) << "a release is no press";
    }
}

// The slot is the command's offset plus 1, so CMD_SAVE + 2 gives slot 3 and the 20 commands of
// each kind cover slots 1 to 20. Slot 0 is never the result, and commands outside both ranges give
// -1.
TEST(InputCommands, NumberedSlotsNeverReachTheAutosaveSlot)
{
    struct Case {
        uint32_t command;
        int slot;
    } cases[] = {{CMD_LOAD, 1}, {CMD_LOAD + 19, 20}, {CMD_SAVE, 1}, {CMD_SAVE + 2, 3}, {CMD_SAVE + 19, 20}, {65, -1}, {24, -1}};
    for (const Case& c : cases) EXPECT_EQ(input_command_slot(c.command), c.slot) << c.command;
}

// Pause toggles on the key going down and ignores the release, while turbo lasts as long as its
// key is held.
TEST_F(InputTest, HotkeysPauseTurboAndRequests)
{
    input_handle_command(CMD_PAUSE, true);
    EXPECT_TRUE(g_paused);
    input_handle_command(CMD_PAUSE, false);  // up does nothing
    EXPECT_TRUE(g_paused);
    input_handle_command(CMD_PAUSE, true);
    EXPECT_FALSE(g_paused);
    input_handle_command(CMD_TURBO, true);
    EXPECT_TRUE(g_turbo);
    input_handle_command(CMD_TURBO, false);
    EXPECT_FALSE(g_turbo);
    // Cleared before the commands so that a flag left set earlier cannot pass the check, and again
    // after it.
    g_request_rewind = g_request_state_browser = false;
    input_handle_command(CMD_REWIND, true);
    input_handle_command(CMD_SAVE_STATE_MENU, true);
    EXPECT_TRUE(g_request_rewind);
    EXPECT_TRUE(g_request_state_browser);
    g_request_rewind = g_request_state_browser = false;

    // Restricted mode: the pause hotkey does nothing, volume still acts.
    g_restricted_mode = 1;
    // The fixture leaves the volume at 0, so a start value is needed here; one step up makes it
    // 55.
    g_config.volume = 50;
    input_handle_command(CMD_PAUSE, true);
    EXPECT_FALSE(g_paused);
    input_handle_command(CMD_VOLUME_UP, true);
    EXPECT_EQ(g_config.volume, 55);
    input_handle_command(CMD_CONTROLS_P1, true);  // player buttons always act
    EXPECT_EQ(g_keyboard_word, (uint32_t)SNES_BTN_UP);
}

// A step is 5 points, held within 0 and 100: 98 + 5 stops at 100 and 3 - 5 at 0. The gain is the
// percentage scaled to 128 and rounded to nearest: 45 gives 57.6, so 58, and 55 gives 70.4, so 70.
// The change flag is raised even when the volume was already at its limit, as in the last row.
TEST_F(InputTest, VolumeStepTable)
{
    struct Case {
        int start, direction, want, gain;
    } cases[] = {{98, +1, 100, 128}, {3, -1, 0, 0}, {50, +1, 55, 70}, {50, -1, 45, 58}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        g_config.volume = c.start;
        g_volume_changed = false;
        audio_step_volume(c.direction);
        EXPECT_EQ(g_config.volume, c.want) << c.start;
        EXPECT_EQ(g_audio_gain.load(), c.gain) << c.start;
        EXPECT_TRUE(g_volume_changed);
    }
    // The last row leaves the gain at 0, and the gain is kept outside g_config, so full volume is
    // set again for whatever runs next.
    g_config.volume = 100;
    audio_set_volume_percent();
}

// Letter case and outer spaces do not matter, and the named buttons' bits are joined: back+l+r is
// 0x004, 0x400 and 0x800 together. Stick clicks go in a mask of their own. Text that cannot be
// used falls back to the whole default, never to the part that was understood.
TEST_F(InputTest, GestureParseTable)
{
    struct Case {
        const char* text;
        uint32_t buttons;
        uint32_t sticks;
        bool enabled;
    } cases[] = {
        {"Select+R3", 0x004, INPUT_STICK_CLICK_R3, true},
        {"select + r3", 0x004, INPUT_STICK_CLICK_R3, true},
        {"  SELECT+R3  ", 0x004, INPUT_STICK_CLICK_R3, true},
        {"back+l+r", 0x004 | 0x400 | 0x800, 0, true},
        {"select r3", 0x004, INPUT_STICK_CLICK_R3, true},   // one name only: the default
        {"start", 0x004, INPUT_STICK_CLICK_R3, true},       // fewer than two names: the default
        {"start+jump", 0x004, INPUT_STICK_CLICK_R3, true},  // unknown name: the default
        {"a+a", 0x100, 0, true},                            // repeats count
        {"", 0x004, INPUT_STICK_CLICK_R3, true},            // empty: the default
        {"none", 0, 0, false},
        {"NONE", 0, 0, false},
        {"l3+r3", 0, INPUT_STICK_CLICK_L3 | INPUT_STICK_CLICK_R3, true},
    };
    for (const Case& c : cases) {
        PadGesture g = {};
        input_parse_gesture(&g, c.text, "Select+R3", "rewind", "RewindGesture");
        EXPECT_EQ(g.buttons, c.buttons) << c.text;
        EXPECT_EQ(g.stick_buttons, c.sticks) << c.text;
        EXPECT_EQ(g.enabled != 0, c.enabled) << c.text;
    }
}

// The gesture fires when its buttons go from not all held to all held, and extra buttons do not
// matter. Letting go of one part is enough to arm it again: in the fifth step R3 stays down and
// only Select is up.
TEST_F(InputTest, GestureFiresOncePerPress)
{
    PadGesture g = {};
    input_parse_gesture(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
    struct Step {
        uint32_t p1, pressed;
        bool fires;
    } steps[] = {
        {0x004, 0, false},                        // Select alone
        {0x004, INPUT_STICK_CLICK_R3, true},      // + R3: fires
        {0x004 | 0x100, INPUT_STICK_CLICK_R3, false},  // still held (extra buttons too)
        {0x004, INPUT_STICK_CLICK_R3, false},
        {0, INPUT_STICK_CLICK_R3, false},         // released: re-armed
        {0x004, INPUT_STICK_CLICK_R3, true},      // fires again
    };
    for (const Step& s : steps) EXPECT_EQ(input_gesture_edge(&g, s.p1, s.pressed), s.fires);
    PadGesture off = {};
    input_parse_gesture(&off, "none", "Select+R3", "rewind", "RewindGesture");
    // A disabled gesture has empty masks, which any input would satisfy, so it is the enabled flag
    // that must stop it even with all these buttons down.
    EXPECT_FALSE(input_gesture_edge(&off, 0xFFF, 0x1FFFF));
}

// The reported index wins if that seat is usable and free; otherwise the first free, enabled seat
// below the usable count is taken. With seats 0 and 1 taken, a pad reporting 0 gets seat 2 when
// four are usable, and a pad reporting 1 gets -1 when only two are.
TEST(InputSeats, ChooseSeatTable)
{
    const bool all_on[8] = {true, true, true, true, true, true, true, true};
    const bool none[8] = {};
    bool seat1_taken[8] = {};
    seat1_taken[1] = true;
    bool seats01_taken[8] = {};
    seats01_taken[0] = seats01_taken[1] = true;
    bool seat0_off[8] = {false, true, true, true, true, true, true, true};
    struct Case {
        const char* what;
        int reported;
        const bool* occupied;
        const bool* enabled;
        int usable;
        int want;
    } cases[] = {
        {"no preference", -1, none, all_on, 2, 0},
        {"reported index taken when free", 1, none, all_on, 2, 1},
        {"reported index never displaces an occupied seat", 1, seat1_taken, all_on, 2, 0},
        {"all usable seats taken", 1, seats01_taken, all_on, 2, -1},
        {"reported index beyond the usable seats", 5, none, all_on, 2, 0},
        {"disabled seat skipped", -1, none, seat0_off, 2, 1},
        {"third seat with four players", 0, seats01_taken, all_on, 4, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(input_choose_seat(c.reported, c.occupied, c.enabled, c.usable), c.want) << c.what;
}

namespace {

// Virtual gamepads through SDL's joystick layer (no devices needed).
struct InputPadTest : InputTest {
    // SDL counts starts and stops of a subsystem, so teardown may stop it only if this start
    // succeeded. The tests skip themselves when it did not.
    bool sdl_ok = false;
    void SetUp() override
    {
        InputTest::SetUp();
        sdl_ok = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    void TearDown() override
    {
        // Our handles are closed while the devices still exist, then the virtual pads are
        // detached, and SDL is stopped last. Detaching index 0 repeatedly reaches them all, since
        // the remaining pads move down.
        input_close_all();
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        if (sdl_ok) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        InputTest::TearDown();
    }
    int attach(const char* name)
    {
        // Six axes, 15 buttons and no hats. The result is a device index, or negative on failure.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        (void)name;
        return index;
    }
    void pump()
    {
        // Attaching and detaching only queue events; nothing reaches the input code until they are
        // polled here.
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) input_handle_pad_event(&e);
    }
};

}  // namespace

TEST_F(InputPadTest, RemovedPadReleasesItsButtonsAndClosesItsHandle)
{
    if (!sdl_ok) GTEST_SKIP() << "SDL gamepad subsystem unavailable: " << SDL_GetError();
    int index = attach("test pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) GTEST_SKIP() << "virtual pad has no gamepad mapping in this SDL";
    pump();  // the added events
    input_open_gamepad(index);
    // Taken while the pad is attached: the device index means nothing after the detach, but the
    // instance id still names this pad.
    int32_t id = SDL_JoystickGetDeviceInstanceID(index);
    ASSERT_EQ(input_player_by_joystick(id), 0);
    // SDL finds a controller by instance id only while it is open, so this tells whether a handle
    // is held.
    ASSERT_NE(SDL_GameControllerFromInstanceID(id), nullptr);

    config_add_pad_binding(PAD_A, 1u << PAD_A, CMD_CONTROLS_P1 + 7);  // south -> B
    input_pad_button_changed(0, PAD_A, true);
    ASSERT_EQ(g_gamepad_word, (uint32_t)SNES_BTN_B);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    pump();
    EXPECT_EQ(g_gamepad_word, 0u) << "the held button was not released";
    EXPECT_EQ(input_player_by_joystick(id), -1);
    EXPECT_EQ(g_player_slots[0].joystick_id, -1);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr) << "the handle stayed open";
}

TEST_F(InputPadTest, PadWithAPlayerIndexKeepsOutOfAnOccupiedSeat)
{
    if (!sdl_ok) GTEST_SKIP() << "SDL gamepad subsystem unavailable: " << SDL_GetError();
    int index = attach("test pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) GTEST_SKIP() << "virtual pad has no gamepad mapping in this SDL";
    // The player index can only be set through an open joystick, so the test holds a handle of its
    // own and closes it at the end.
    SDL_JoystickSetPlayerIndex(SDL_JoystickOpen(index), 1);
    // Seat 1 is held by another device (a raw joystick, say).
    g_player_slots[1].joystick_id = 4242;
    g_player_slots[1].is_raw = 1;
    input_open_gamepad(index);
    int32_t id = SDL_JoystickGetDeviceInstanceID(index);
    EXPECT_EQ(g_player_slots[1].joystick_id, 4242) << "the occupied seat was taken over";
    EXPECT_EQ(input_player_by_joystick(id), 0);
    // The made-up occupant is removed before teardown closes the seats, since no device has that
    // id.
    g_player_slots[1].joystick_id = -1;
    g_player_slots[1].is_raw = 0;
    SDL_JoystickClose(SDL_JoystickFromInstanceID(id));
}

TEST_F(InputPadTest, SecondOpenOfTheSamePadKeepsOneHandle)
{
    if (!sdl_ok) GTEST_SKIP() << "SDL gamepad subsystem unavailable: " << SDL_GetError();
    int index = attach("test pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) GTEST_SKIP() << "virtual pad has no gamepad mapping in this SDL";
    input_open_gamepad(index);
    input_open_gamepad(index);  // the added event after the scan
    int32_t id = SDL_JoystickGetDeviceInstanceID(index);
    EXPECT_EQ(input_player_by_joystick(id), 0);
    EXPECT_EQ(g_player_slots[1].joystick_id, -1);
    input_close_all();
    // SDL counts opens of the same controller. Had the second open kept another reference, one
    // close would leave the controller open and this lookup would still find it.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
}

TEST_F(InputPadTest, NoPadAtStartSaysWhatHappensOnLinuxAndALaterPadIsTaken)
{
    if (!sdl_ok) GTEST_SKIP() << "SDL gamepad subsystem unavailable: " << SDL_GetError();
    // The message depends on an empty device list, so this test needs a machine with no joystick
    // connected.
    ASSERT_EQ(SDL_NumJoysticks(), 0);
    testing::internal::CaptureStdout();
    input_scan_gamepads();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Gamepad] No joysticks detected."), std::string::npos) << out;
    EXPECT_EQ(out.find("Windows"), std::string::npos) << out;
    EXPECT_EQ(out.find("XInput"), std::string::npos) << out;
    EXPECT_NE(out.find("picked up"), std::string::npos) << out;
    // What the line promises: a pad plugged in later takes seat 1.
    int index = attach("late pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) GTEST_SKIP() << "virtual pad has no gamepad mapping in this SDL";
    testing::internal::CaptureStdout();
    // The pad is not opened by hand here: the added event alone must seat it.
    pump();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(input_player_by_joystick(SDL_JoystickGetDeviceInstanceID(index)), 0);
}
