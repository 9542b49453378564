// The input block of the launcher state: the binding model of launcher/input
// (seats, label planes, binding capture; see launcher/input/bind_model.h)
// kept for the launcher's run. The seats mirror the settings record's
// input fields; the binding entry points (launcher/binding/) copy them in
// and out around every model call.
//
// Plain data; zeroed and then labelled by oui_binding_state_init.
#pragma once
#include <cstdint>

#include "launcher/input/bind_capture.h"
#include "launcher/input/bind_model.h"

enum {
    LAUNCHER_BIND_ACTIONS = BIND_ROWS,
    LAUNCHER_HOTKEYS = BIND_HOTKEY_COUNT,
    LAUNCHER_LABEL = BIND_LABEL_SIZE,
};

struct LauncherBindingState {
    LauncherInputState bind;
    BindAutoMap auto_map;
};

struct LauncherState;
// Step 21 of the state's construction: the model's record from the profile,
// the descriptor and the settings, every label "(unbound)" until bind_init.
void oui_binding_state_init(LauncherState* state);
// Capture entry points used by the pages and the UI script ("capbtn:",
// "caphk:"): an action of the current player (a pad capture on a pad seat of
// a console with pad bindings), or a desktop hotkey.
void oui_capture_start_button(LauncherState* state, int32_t action);
void oui_capture_start_hotkey(LauncherState* state, int32_t hotkey);
// True while a capture owns the keyboard and pads.
bool oui_capture_active(const LauncherState* state);
// The settings record's seats into the model, and back.
void oui_binding_seats_in(LauncherState* state);
void oui_binding_seats_out(LauncherState* state);
