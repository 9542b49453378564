// Input: keyboard keys and pad buttons become joypad words for up to eight
// players and hotkey commands. Owns the player seats for gamepads and raw
// joysticks (start-up scan, hot-plug, rescan), the analog stick's d-pad
// octants, the trigger buttons, the volume step and the pad gestures.
// Main thread only.
#pragma once
#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;

enum : int {
    INPUT_SEATS = 8,
    INPUT_PAD_BUTTONS = 17,        // 15 SDL buttons, left trigger 15, right trigger 16
    INPUT_TRIGGER_PRESS = 16000,
    INPUT_TRIGGER_RELEASE = 12000,
    INPUT_STICK_CLICK_L3 = 128,    // `pressed` bits of the stick clicks
    INPUT_STICK_CLICK_R3 = 256,
};

struct PlayerSlot {
    uint32_t pressed;              // bit b while pad button b is down
    int32_t joystick_id;           // SDL instance id; -1 = seat empty
    _SDL_Joystick* raw_joystick;   // only for raw (unmapped) joysticks
    uint8_t is_raw;
    uint8_t player;
    uint8_t stick_dpad;            // joypad bits 4-7 from the left stick
    uint16_t bound_command[INPUT_PAD_BUTTONS];  // captured when each button went down
    int16_t stick_x, stick_y;
};
extern PlayerSlot g_player_slots[INPUT_SEATS];

// Joypad words (12 bits per player, SNES order).
extern uint32_t g_keyboard_word;        // P1 bits 0-11, P2 bits 12-23
extern uint32_t g_gamepad_word;         // same layout, fed by pad buttons
extern uint16_t g_command_words[INPUT_SEATS];   // players 3-8 (entries 2..7)
extern uint16_t g_gamepad_words[INPUT_SEATS];   // players 3-8 (entries 2..7)

// Player buttons pressed since the loop last took them, by keyboard command
// or pad button, released since or not. The loop ORs them into the words it
// reads for one frame, so that a button pressed and released between two
// frames (a quick tap, a script) is held in that frame and in no other.
struct InputPresses {
    uint32_t ports;                // players 1 and 2, laid out as g_keyboard_word
    uint16_t seats[INPUT_SEATS];   // players 3-8 (entries 2..7)
};
// A press of joypad bit (12-bit layout) of player 0..7.
void input_note_press(int player, uint32_t bit);
// The presses noted since the last call; they are forgotten.
InputPresses input_take_presses();

struct PadGesture {
    uint32_t buttons;        // joypad bits of player 1
    uint32_t stick_buttons;  // `pressed` bits of seat 0 (L3 128, R3 256)
    uint8_t enabled;
    uint8_t latched;
};
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// Commands.
void input_handle_command(uint32_t command, bool down);
// The command of a key event. A keyboard seat of player 1 or 2 takes its
// button keys from keybinds.ini, so the built-in [KeyMap] keys of its buttons
// give no command (a rebound or "None" button stays so); a Controls or
// ControlsP2 line that config.ini gives itself still counts.
uint16_t input_key_event_command(int32_t sdl_key_code, uint32_t sdl_mod_state);
int input_command_player(uint32_t command);
// Joypad bit of a player-button command (1-24, 81-152), else 0.
uint32_t input_command_bit(uint32_t command);
// Save-state slot of a Load (25-44) or Save (45-64) command: 1..20, so that
// no numbered command reaches the autosave slot 0; -1 for anything else.
int input_command_slot(uint32_t command);
// A Load or Save hotkey on slot: does it and shows the outcome as a toast
// named like the save-state menu's row ("Slot 3 saved", "Slot 3 empty",
// "Slot 3 not loaded: <why>"). An empty slot is not loaded at all.
void input_slot_hotkey(bool save, int slot);

// Pads.
bool input_handle_pad_event(const SDL_Event* event);
void input_init_seats();
void input_scan_gamepads();
void input_rescan_gamepads();
void input_open_gamepad(int device_index);
void input_open_raw_joystick(int device_index);
int input_player_by_joystick(int32_t instance_id);
void input_pad_button_changed(int seat, int button, bool down);
void input_stick_to_dpad(int seat, int axis, int16_t value);
// Seats usable: the title's player count (below 3 means 2), at most 8.
int input_usable_seats();
// The seat a new gamepad takes: the player index it reports, then 0, 1, ...;
// only a usable, enabled and empty seat is taken. -1 when none.
int input_choose_seat(int reported_index, const bool occupied[INPUT_SEATS], const bool enabled[INPUT_SEATS],
                      int usable);
// The d-pad bits of a stick position (0 inside the dead zone).
uint8_t input_stick_octant_bits(int x, int y, int deadzone);
// Closes every pad handle and empties the seats (shutdown, tests).
void input_close_all();
// Instance id of the self-test's virtual pad, -1 when there is none.
extern int32_t g_selftest_pad_id;

// Volume step of the VolumeUp and VolumeDown hotkeys.
void audio_step_volume(int direction);

// Gestures.
bool input_parse_gesture(PadGesture* gesture, const char* text, const char* default_text, const char* tag,
                         const char* key_name);
// Joypad bit (or stick-click bit with *stick set) of a button name; 0 when unknown.
uint32_t input_gesture_button(const char* name, bool* stick);
// True once per press: all of the gesture held now and not on the last call.
bool input_gesture_edge(PadGesture* gesture, uint32_t p1_bits, uint32_t seat0_pressed);
// Start-up: the rewind gesture and, with the in-game launcher, its gesture.
void input_setup_gestures();

// Back to the state at process start (tests).
void input_reset_for_tests();
