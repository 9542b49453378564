// The setup job starters: each checks its preconditions, fills the single
// job record (kind, argument, input and archive paths, copies of the
// descriptor's hooks), sets the launcher's busy state and texts, and starts
// the worker; blocked actions say why. Also the gate that explains why a
// BIOS action cannot start yet.
#pragma once

struct LauncherState;

// Kind 0 on path: the generate (or disc prepare) step.
bool oui_start_disc_prepare_job(LauncherState* state, const char* path);
// Kind 1 on the selected game: the rebuild, chained after a prepare.
bool oui_start_rebuild_job(LauncherState* state);
// Kind 2: install, download or update the portable toolchain.
bool oui_start_toolchain_job(LauncherState* state);
// Kinds 3 and 4: the FMV optimisations of the title.
bool oui_start_fmv_optimize_job(LauncherState* state);
bool oui_start_fmv_timing_job(LauncherState* state);
// Kind 5 on the BIOS, or kind 0 when the BIOS is built in by a generate.
bool oui_start_bios_prepare_job(LauncherState* state);
// Kind 6: asks the release host for a newer toolchain (only when the title
// offers the query, once per launcher run, never while a job runs).
bool oui_start_toolchain_check_job(LauncherState* state);

// Why the BIOS action cannot start (null: nothing to explain).
const char* oui_play_block_reason(const LauncherState* state);
void oui_start_bios_prepare_checked(LauncherState* state);
// The title can generate and the build is already generated (the setup
// only confirms the picks).
bool oui_generate_available(const LauncherState* state);
