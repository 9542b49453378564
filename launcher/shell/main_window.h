// The launcher's main window: header (brand, title, console name or
// wordmark, navigation buttons), the body of the current page, the bottom
// bar and the modal popups any part asked for; and the queries and
// confirmations the launcher core owns.
#pragma once

struct LauncherState;
struct ThemePalette;
struct ImVec2;

void oui_launcher_window(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_footer(LauncherState* state, const ThemePalette* theme, float height);
void oui_backdrop(const ImVec2& pos, const ImVec2& size);
// The popups of a frame, in their order (skipped while a commit runs).
void oui_draw_popups(LauncherState* state, const ThemePalette* theme);

bool oui_has_defaults(const LauncherState* state);
void oui_open_restore_defaults(LauncherState* state);
void oui_close_restore_defaults(LauncherState* state);
void oui_skip_launcher_toggled(LauncherState* state);
void oui_close_fmv_optimize_confirm(LauncherState* state);
void oui_close_fmv_timing_confirm(LauncherState* state);
bool oui_play_blocked_by_bios(const LauncherState* state);
// The tooltip of a disabled PLAY button.
const char* oui_play_disabled_reason(const LauncherState* state, char* out, int out_size);
// What pressing PLAY does (also reachable from the keyboard focus).
void oui_play_pressed(LauncherState* state);
