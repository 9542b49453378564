// The rebinding model: the one place that knows which file serves which
// console. It holds the binding vocabulary of the controller page (seats,
// key codes, pad inputs, label planes), loads the console's files when the
// launcher opens, routes every "bind this action" and "reset this seat" to
// the right file module, and keeps the page's labels in step with the files.
//
// Key code: 0 unbound, 1..511 an SDL scancode, 513..517 the mouse buttons
// 1..5. Pad input: type 0 none, 1 SDL gamepad button, 2 SDL gamepad axis
// (sign -1 or +1).
//
// Console ids: "snes", "psx", "n64", "nes", "genesis", "gb", "gbc", "gba",
// "nds", "smsgg", "vb"; a state without one behaves like a console without
// a file of its own (keybinds.ini, 12 rows).
#pragma once
#include <cstdint>

enum {
    BIND_SEATS = 8,
    BIND_ROWS = 24,
    BIND_PLANES = 3,  // 0 key, 1 alternate key, 2 pad input
    BIND_LABEL_SIZE = 32,
    BIND_HOTKEY_COUNT = 19,
    BIND_CAMERA_COUNT = 12,
    BIND_EXTRA_ACTIONS = 8,
    BIND_GUID_SIZE = 40,
    BIND_PAD_NAME_SIZE = 64,
    BIND_MODES = 4,
    BIND_SLOT_KEYS = 20,  // [KeyMap] Load 1..10 (0..9), then Save 1..10 (10..19)
    BIND_HOST_KEY_ROWS = 12,  // [KeyMap] Controls .. ControlsP8: a player's 12 buttons
};

enum { BIND_SOURCE_NONE = 0, BIND_SOURCE_KEYBOARD = 1, BIND_SOURCE_GAMEPAD = 2 };

// One seat (player) of the launcher. The first five fields mirror the
// settings record the host keeps; the last two live only in the launcher.
struct BindSeat {
    int input_source;                      // BIND_SOURCE_*
    int pad_deadzone;                      // percent 0..100
    char pad_guid[BIND_GUID_SIZE];         // lower-case SDL joystick GUID, names a pad model
    int pad_slot;                          // the chosen pad's instance id + 1; 0 none
    int controller_type;
    int pad_instance;                      // SDL joystick instance id of the connected pad; -1 none
    char pad_display_name[BIND_PAD_NAME_SIZE];
};

// A controller mode of a console profile (the Genesis 3- and 6-button pads).
struct BindControllerMode {
    int id;
    const char* name;
    int button_count;
};

// A connected pad as the frame loop lists it.
struct BindPad {
    int instance;                     // SDL joystick instance id
    char name[BIND_PAD_NAME_SIZE];    // "Gamepad" when SDL gives none
    char guid[BIND_GUID_SIZE];
};

// A binding that holds a key (see bind_conflicts.h).
// BIND_HOLDER_HOST_BUTTON: a player's button through config.ini's [KeyMap]
// Controls line (seat, action = the launcher's row), which the host reads
// apart from keybinds.ini.
enum BindHolderKind {
    BIND_HOLDER_NONE = 0,
    BIND_HOLDER_BUTTON = 1,
    BIND_HOLDER_HOTKEY = 2,
    BIND_HOLDER_SLOT_KEY = 3,
    BIND_HOLDER_HOST_BUTTON = 4,
};
struct BindHolder {
    int kind;    // BindHolderKind
    int seat;    // a button's seat, 0..7
    int action;  // a button's row
    int slot;    // a button's key slot (0, or 1 for an alternate key); a slot key's index (BIND_SLOT_KEYS)
    int hotkey;  // a hotkey's number
};

// A captured key another binding holds, waiting for the player: moved
// there (the holder loses it) or left as it was.
struct BindMove {
    bool pending;
    BindHolder target;  // the button (seat, action, slot) or hotkey that asked for the key
    int key;            // a button's scancode, or a hotkey's SDL key code
    int modifiers;      // a hotkey's SDL modifier state
    BindHolder holder;  // what holds the key now
};

// A key a confirmed move gave a seat's button, taken from another binding:
// the seat's Reset to Defaults gives it back (bind_reset_seat_giving_back).
struct BindTaken {
    BindHolder holder;  // what lost the key (never a button of the same seat)
    int key;            // the button's scancode
};
enum { BIND_TAKEN_MAX = 8 };

// The input sub-record of the launcher state.
struct LauncherInputState {
    // From the console profile and the descriptor.
    const char* console_id;     // null: no profile
    int button_count;           // rows of the profile's button list (0: no profile, 12 rows)
    int bindings_per_action;    // 2 for the consoles with an alternate key
    bool host_bindings;         // the host keeps the NES keys and the extra actions
    bool has_pad_bindings;      // the profile binds pad inputs per action
    int player_count;           // seats the title plays (2..8)
    bool controller_types_supported, controller_types_per_seat;
    BindControllerMode modes[BIND_MODES];
    int mode_count;

    BindSeat seats[BIND_SEATS];
    char bind_labels[BIND_PLANES][BIND_SEATS][BIND_ROWS][BIND_LABEL_SIZE];
    char hotkey_labels[BIND_HOTKEY_COUNT][BIND_LABEL_SIZE];
    char slot_key_labels[BIND_SLOT_KEYS][BIND_LABEL_SIZE];  // [KeyMap] Load and Save, as the hotkeys
    // [KeyMap] Controls .. ControlsP8, in the launcher's row order (the SNES
    // host's own keys of each player); bit n of host_keys_given: config.ini
    // gives player n's line (without it the host's defaults are shown, and
    // the host reads them only while the seat is not on the keyboard).
    char host_key_labels[BIND_SEATS][BIND_HOST_KEY_ROWS][BIND_LABEL_SIZE];
    uint8_t host_keys_given;
    bool host_keys_read;  // the profile plays on this host's keys (SNES)
    uint32_t hotkey_mask;  // the hotkeys the title offers (bit n: hotkey n); only they hold keys
    char camera_labels[BIND_CAMERA_COUNT][BIND_LABEL_SIZE];
    bool zapper_mouse, zapper_crosshair;
    int zapper_mouse_value, zapper_crosshair_value;  // the settings record's, with host_bindings

    // Binding capture.
    int current_player;  // 0..7: the seat the controller page shows
    bool capture_active;
    int capture_action;
    int capture_slot;
    bool capture_is_pad;
    bool capture_walk;
    bool capture_wait_idle;
    int capture_walk_step;
    bool capture_mouse_ok;
    bool capture_extra;
    bool camera_capture_active;
    int camera_capture_index;
    bool hotkey_capture_active;
    int hotkey_capture_index;
    uint32_t capture_started_ms;    // SDL ticks when the capture began
    uint8_t capture_held_keys[64];  // scancodes (bit per key) held when it began, until released
    uint32_t capture_held_buttons;  // pad buttons held when it began, until released
    bool capture_escaped;           // Escape ended the last capture; cleared by the next start (Auto Map stops on it)
    BindMove move;                  // a captured key held elsewhere, asked about
    // Per seat, the keys its buttons took by moves in this run, oldest first
    // (a move past BIND_TAKEN_MAX is not kept); set by bind_move_confirm,
    // emptied by the seat's bind_reset_seat_giving_back.
    BindTaken taken[BIND_SEATS][BIND_TAKEN_MAX];
    int taken_count[BIND_SEATS];

    // The host's extra actions (with host_bindings).
    int extra_action_count;
    char extra_names[BIND_EXTRA_ACTIONS][BIND_LABEL_SIZE];
    int extra_chord_action;  // -1: none
    int extra_keys[BIND_EXTRA_ACTIONS];
    int extra_pads[BIND_EXTRA_ACTIONS];

    // The pads connected now (refreshed by the frame loop).
    BindPad pads[16];
    int pad_count;
};

// Process-wide paths, set by bind_init.
extern const char* g_bind_keybinds_path;
extern char g_padbind_psx_path[1024];
extern char g_padbind_n64_path[1024];

// A state with every field cleared and no seat holding a pad.
void bind_state_clear(LauncherInputState* state);
bool bind_console_is(const LauncherInputState* state, const char* id);
// The row count of the console: the profile's button count capped at 24,
// or 12 without a profile.
int bind_row_count(const LauncherInputState* state);

// Labels.
const char* bind_key_label(int key);  // "(unbound)", "Mouse1".., the SDL scancode name
void bind_pad_label(int type, int index, int sign, char* out, int size);
void bind_refresh_seat_labels(LauncherInputState* state, int seat);  // seat 1..8
void bind_refresh_all_seats(LauncherInputState* state);

// Setup: config path (the host's config.ini) and the console's binding-file
// path from the descriptor, each may be null (for the SNES, the keybinds.ini
// the host's game reads). Without one, program_path is the running program's
// path, beside which the SNES keybinds.ini lives (null: the program's own
// folder as SDL reports it, or the working directory when SDL cannot tell).
void bind_init(LauncherInputState* state, const char* config_path, const char* bindings_path,
               const char* program_path = nullptr);
const char* bind_psx_padbind_path();
const char* bind_n64_padbind_path();

// Edits: each writes the console's file at once and refreshes its labels.
void bind_set_key(LauncherInputState* state, int seat, int action, int key);
void bind_psx_gb_set_key(LauncherInputState* state, int seat, int action, int slot, int key);
void bind_n64_set_key_slot(LauncherInputState* state, int seat, int action, int slot, int kind, int code);
void bind_set_pad(LauncherInputState* state, int seat, int action, int type, int index, int sign);
void bind_reset_seat(LauncherInputState* state, int seat);
void bind_psx_rewrite_keys(LauncherInputState* state, int seat);
void bind_nes_camera_labels(LauncherInputState* state);
void bind_nes_set_camera_key(LauncherInputState* state, int action, int key);
void bind_nes_camera_reset(LauncherInputState* state);
// The light-gun switches of the controller page: flips one and writes it to
// the NES keybinds.ini, or, with host_bindings, into zapper_*_value (1 on,
// -1 off) for the settings record.
void bind_nes_toggle_zapper(LauncherInputState* state, bool crosshair);

// The SNES config.ini maps, on the state.
int bind_snes_set_control(LauncherInputState* state, int player, int row, int type, int index, int sign);
void bind_snes_hotkey_labels(LauncherInputState* state);
void bind_snes_set_hotkey(LauncherInputState* state, int hotkey, int key_code, int modifiers);
// One key of a player's [KeyMap] Controls line (launcher row); key 0 unbinds it.
void bind_snes_set_player_key(LauncherInputState* state, int seat, int row, int key_code, int modifiers);
// Does the game read seat's [KeyMap] Controls keys? (The SNES host reads a
// player's line unless the player is on the keyboard and config.ini leaves
// the line out.)
bool bind_host_keys_act(const LauncherInputState* state, int seat);
// One slot key of [KeyMap] Load/Save (0..9 load, 10..19 save); key 0 unbinds it.
void bind_snes_set_slot_key(LauncherInputState* state, int slot, int key_code, int modifiers);
