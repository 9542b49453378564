// The settings pages' status line: a failed write (or a refused read) of a
// binding file (config.ini's [KeyMap] and pad maps, keybinds.ini, ...) and a
// config.ini that cannot take the changes waiting for the end of the run.
#pragma once

struct LauncherState;

// The block's start values (step of the state's construction).
void oui_settings_ui_init(LauncherState* state);
// Once per frame while a settings or controller page is shown: takes a new
// binding-file failure into settings_ui.status_text (cleared again once a
// later write succeeds) and checks, when the first unsaved change appears,
// that config.ini can be rewritten at the end.
void oui_settings_status_poll(LauncherState* state);
// The line above the settings when the title keeps its settings in
// config.ini (null otherwise): over a running game the button that saves
// them is RESUME, so the line names that one; a config.ini that cannot be
// written at all gives why instead (settings_ui.config_refusal).
const char* oui_settings_save_hint(const LauncherState* state);
