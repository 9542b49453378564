// The first-run setup modal and its "Setup progress" companion, drawn by
// the main window after its pages; and the queries and commits of the
// setup that other pages share.
#pragma once

struct LauncherState;
struct ThemePalette;

// The setup of a frame: polls the job, then draws "Setup progress" while a
// job runs, else "First-run setup" while the wizard is open.
void oui_first_run_setup(LauncherState* state, const ThemePalette* palette);
void oui_setup_busy_modal(LauncherState* state, const ThemePalette* palette);
// Everything needed to play is in place (no job runs, a game is selected
// and measured, the BIOS is ready, a required build completed in this run,
// an accepted disc).
bool oui_setup_complete(const LauncherState* state);
// Commits the picks and closes the setup when it is complete.
void oui_setup_commit(LauncherState* state);
bool oui_toolchain_step_ready(const LauncherState* state);
void oui_keep_current_toolchain(LauncherState* state);
