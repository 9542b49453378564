// The game-media pages' drawing entries that other screens call: the
// built-in browser (as the main window's modal, or inside the first-run
// setup), the BIOS row and picker, the BIOS modals, the disc verdict and
// the setup's disc list.
#pragma once
#include <cstddef>

struct LauncherState;
struct ThemePalette;

void oui_builtin_browser(LauncherState* state, const ThemePalette* theme, bool in_popup);
void oui_builtin_browser_modal(LauncherState* state, const ThemePalette* theme);
void oui_bios_row(LauncherState* state, const ThemePalette* theme);
void oui_bios_picker(LauncherState* state, const char* title, bool setup_window);
void oui_switch_bios_popup(LauncherState* state, const ThemePalette* theme);
void oui_bios_not_ready_popup(LauncherState* state, const ThemePalette* theme);
void oui_disc_verdict_rows(LauncherState* state, const ThemePalette* theme, float width);
void oui_setup_disc_list(LauncherState* state, const ThemePalette* theme, const char* const* patterns, int count,
                         const char* description, const char* help, char* progress_text, size_t progress_size);
