// The input block's construction (step 21 of the state's construction) and
// the capture entry points. The capture itself (events, timeouts, writing the
// binding) is the binding pages'; here a started capture only records what it
// is for.
#include <cstring>

#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

void oui_binding_state_init(LauncherState* s)
{
    static const char* const kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};
    LauncherBindingState& b = s->input;
    int actions = s->profile ? s->profile->button_count : 12;
    if (actions > LAUNCHER_BIND_ACTIONS) actions = LAUNCHER_BIND_ACTIONS;
    for (int i = 0; i < 8; i++) b.pad_instance[i] = -1;
    for (int a = 0; a < actions; a++) {
        oui_copy(b.name_label[a], a < 12 ? kKeys[a] : "(unbound)");
        for (int c = 0; c < LAUNCHER_BIND_COLUMNS; c++) oui_copy(b.binding_label[a][c], "(unbound)");
    }
    for (int h = 0; h < LAUNCHER_HOTKEYS; h++) b.hotkey_label[h][0] = 0;
}

void oui_capture_start_button(LauncherState* s, int32_t action)
{
    int actions = s->profile ? s->profile->button_count : 12;
    if (action < 0 || action >= actions || action >= LAUNCHER_BIND_ACTIONS) return;
    s->input.capture_kind = LAUNCHER_CAPTURE_BUTTON;
    s->input.capture_index = action;
    s->input.capture_column = 0;
}

void oui_capture_start_hotkey(LauncherState* s, int32_t hotkey)
{
    if (hotkey < 0 || hotkey >= LAUNCHER_HOTKEYS) return;
    s->input.capture_kind = LAUNCHER_CAPTURE_HOTKEY;
    s->input.capture_index = hotkey;
}

bool oui_capture_active(const LauncherState* s) { return s->input.capture_kind != LAUNCHER_CAPTURE_NONE; }
