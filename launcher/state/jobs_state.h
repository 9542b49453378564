// The jobs and first-run setup block of the launcher state: the setup
// wizard flags, the toolchain answers and the UI side of the background job
// (the job record itself is the job module's, guarded by its own lock). The
// job and setup pages add their own fields here.
//
// Plain data; filled by oui_jobs_state_init.
#pragma once
#include <cstdint>

struct LauncherJobsUi {
    bool setup_wizard_open;
    int32_t setup_gate_open;          // 0: the wizard's toolchain page, 1: its main page
    bool setup_wizard_wanted;
    bool toolchain_ok;
    bool toolchain_outdated;
    bool toolchain_outdated_acknowledged;
    char toolchain_version_text[64];
    char toolchain_latest_text[64];
    bool job_busy;
    float job_spinner;
    float job_progress;               // -1: indeterminate
    char job_title[128];
    char job_status_text[256];
    char job_error_text[256];
    char job_log_tail[1536];          // the end of a failed build's log, "" when none
    // First-run setup (launcher/pages/first_run_setup.cpp) and the job
    // starters (launcher/jobs/setup_job_starters.cpp).
    bool toolchain_auto_download;     // the toolchain page's download checkbox
    char toolchain_zip_path[512];     // a picked cmake-clang-v1 zip
    bool reopen_after_job;            // the starter wants the wizard back after its job
    bool update_check_started;        // the toolchain update query ran in this run
    bool quiet_job;                   // the running job is the update query: no progress modal
    bool checksum_refused;            // the last prepare job stopped only at the ROM's internal checksum
};

struct LauncherState;
// Steps 16, 19 and 20 of the state's construction: job UI defaults, the
// first-run wizard decision and the toolchain answers.
void oui_jobs_state_init(LauncherState* state);
// The job poll of a frame (the first-run setup calls it while it is active).
void oui_job_poll(LauncherState* state);
