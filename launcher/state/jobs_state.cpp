// The jobs block's construction: job UI defaults, the first-run wizard
// decision and the toolchain answers (steps 16, 19 and 20 of the state's
// construction). The job record, its worker and its poll are the job
// module's; until it runs jobs, the poll has nothing to take.
#include <cstring>

#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

void oui_jobs_state_init(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    const LauncherDescriptor& d = s->desc;
    // 16.
    j.setup_gate_open = 1;
    j.job_progress = -1.0f;
    j.job_busy = false;
    j.job_title[0] = j.job_status_text[0] = j.job_error_text[0] = 0;
    // 19.
    j.setup_wizard_wanted = false;
    if (s->setup_tools) {
        const RomGameBlock& g = s->media.game;
        bool no_game = !g.game_selected || std::strcmp(g.game_size_text, "--") == 0;
        bool bios = d.bios_required && !s->media.bios.bios_ready && !s->media.bios.bios_previous_saved;
        j.setup_wizard_wanted = d.setup_required || no_game || bios;
        if (j.setup_wizard_wanted) j.setup_wizard_open = true;
    }
    // 20.
    if (!d.toolchain_check) {
        j.setup_gate_open = 1;
        j.toolchain_ok = true;
        return;
    }
    j.toolchain_ok = d.toolchain_ready && d.toolchain_ready() != 0;
    if (!j.toolchain_ok && d.toolchain_problem) {
        const char* why = d.toolchain_problem();
        if (why && *why) oui_copy(j.job_status_text, why);
    }
    if (j.toolchain_ok && d.toolchain_status) {
        char version[64] = "", latest[64] = "";
        j.toolchain_outdated = d.toolchain_status(version, sizeof version, latest, sizeof latest) != 0;
        version[sizeof version - 1] = latest[sizeof latest - 1] = 0;
        oui_copy(j.toolchain_version_text, version);
        oui_copy(j.toolchain_latest_text, latest);
    }
    bool blocked = (j.setup_wizard_wanted && !j.toolchain_ok) ||
                   (j.toolchain_outdated && !j.toolchain_outdated_acknowledged);
    j.setup_gate_open = blocked ? 0 : 1;
}

