// The settings pages' block of the launcher state: what the display, audio,
// hotkey, system and solar-sensor sections keep between frames beyond the
// DesktopConfig they edit. The settings sections add their own fields here.
//
// Plain data; zeroed by oui_state_init before any section runs.
#pragma once
#include <cstdint>

struct LauncherSettingsUi {
    // Written by the settings page every frame (two columns of cards), read
    // by the "video" and "audio" section frames.
    bool two_columns;
    // The settings page's last status line (a failed write of config.ini or
    // keybinds.ini, for instance); empty when none.
    char status_text[256];
};
