// Setup job starters (see the header). Without the hook a job needs, or
// while a job runs, nothing starts and the job error line says why.
#include "launcher/jobs/setup_job_starters.h"

#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

static bool refuse(LauncherState* s, const char* why)
{
    oui_copy(s->jobs.job_error_text, why);
    return false;
}

bool oui_start_fmv_optimize_job(LauncherState* s)
{
    if (s->jobs.job_busy) return refuse(s, "Wait for the current setup job to finish.");
    return refuse(s, "This build cannot run PGO training.");
}

bool oui_start_fmv_timing_job(LauncherState* s)
{
    if (s->jobs.job_busy) return refuse(s, "Wait for the current setup job to finish.");
    return refuse(s, "This build cannot regenerate the game.");
}
