// The input block of the launcher state: the gamepads assigned to the eight
// players, the binding label planes of the profile's actions, the hotkey
// labels and the binding-capture fields. The binding pages and the capture
// add their own fields here.
//
// Plain data; zeroed and then labelled by oui_binding_state_init.
#pragma once
#include <cstdint>

enum {
    LAUNCHER_BIND_ACTIONS = 24,
    LAUNCHER_BIND_COLUMNS = 3,
    LAUNCHER_HOTKEYS = 18,
    LAUNCHER_LABEL = 32,
};

enum LauncherCaptureKind : int32_t {
    LAUNCHER_CAPTURE_NONE = 0,
    LAUNCHER_CAPTURE_BUTTON = 1,   // an action of the current player
    LAUNCHER_CAPTURE_HOTKEY = 2,
};

struct LauncherBindingState {
    int32_t pad_instance[8];                   // SDL joystick instance id of each player's pad, -1 none
    char pad_name[8][64];
    char name_label[LAUNCHER_BIND_ACTIONS][LAUNCHER_LABEL];
    char binding_label[LAUNCHER_BIND_ACTIONS][LAUNCHER_BIND_COLUMNS][LAUNCHER_LABEL];
    char hotkey_label[LAUNCHER_HOTKEYS][LAUNCHER_LABEL];
    // Binding capture (started by the pages or the UI script's "capbtn:" and
    // "caphk:"): what is being captured and for which index.
    int32_t capture_kind;                      // LauncherCaptureKind
    int32_t capture_index;                     // action or hotkey index
    int32_t capture_column;                    // binding column of an action
    bool capture_wait_release;                 // a pad capture waits for the pad to be idle
    uint32_t capture_started_ms;
};

struct LauncherState;
// Step 21 of the state's construction: default name labels, "(unbound)"
// binding labels, empty hotkey labels.
void oui_binding_state_init(LauncherState* state);
// Capture entry points used by the UI script; the capture Part fills them.
void oui_capture_start_button(LauncherState* state, int32_t action);
void oui_capture_start_hotkey(LauncherState* state, int32_t hotkey);
// True while a capture (or a capture-like mode) owns the keyboard and pads.
bool oui_capture_active(const LauncherState* state);
