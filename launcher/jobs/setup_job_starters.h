// The setup job starters the launcher core's popups call (PGO training and
// the FMV timing rebuild). Each checks the busy flag first and follows the
// job module's start protocol.
#pragma once

struct LauncherState;

bool oui_start_fmv_optimize_job(LauncherState* state);
bool oui_start_fmv_timing_job(LauncherState* state);
