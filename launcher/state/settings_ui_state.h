// The settings pages' block of the launcher state: what the display, audio,
// hotkey, system and solar-sensor sections keep between frames beyond the
// DesktopConfig they edit. The settings sections add their own fields here.
//
// Plain data; zeroed by oui_state_init before any section runs.
#pragma once
#include <cstdint>

#include "desktop/desktop_config.h"

struct LauncherSettingsUi {
    // Written by the settings page every frame (two columns of cards), read
    // by the "video" and "audio" section frames.
    bool two_columns;
    // The settings page's last status line (a failed write of config.ini or
    // keybinds.ini, for instance); empty when none.
    char status_text[256];

    // The settings as the launcher started (oui_run_window's copy, which the
    // config.ini bridge compares at the end); null outside a window run.
    const DesktopConfig* snapshot;
    // The binding files' failure and write counts last seen by the status
    // poll, and whether the status shows a binding-file failure.
    unsigned seen_failures;
    unsigned seen_writes;
    bool status_from_files;
    // config.ini's writability, checked when the first unsaved change
    // appears (and again when changes reappear after being undone).
    bool pending_seen;
    bool config_unwritable;
    // config.ini cannot be written at all (its folder refuses, as beside a
    // read-only program started from a read-only folder): why, and that the
    // changes hold for this run only; checked once as the launcher starts,
    // "" when it can be written.
    char config_refusal[320];

    // Graphics presets: the settings as the last preset left them.
    DesktopConfig preset_baseline;
    bool preset_baseline_valid;
    int32_t detected_preset;  // from the descriptor, replaced by Re-detect

    // The light sensor's two text rows while they are being edited.
    bool solar_zip_editing;
    char solar_zip_edit[16];
    bool solar_country_editing;
    char solar_country_edit[8];
};
