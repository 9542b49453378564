// The per-frame job poll: takes the progress and, once the worker is done,
// the result of the background job, and turns it into the launcher's
// status texts, a selected game, a chained build, a re-opened first-run
// setup or the relaunch action.
//
// Owns nothing; runs on the UI thread only. Never: touches the job record
// except through oui_job_take (the record's lock is the job module's).
//
// What a finished job does, by kind (a build-like kind succeeds only with a
// non-empty output path):
//   2 toolchain  ok: tools ready, main page of the setup; else the error
//   5 BIOS       ok: BIOS ready and checked again; else the error
//   0 prepare    ok: the output becomes the game; then the chained rebuild
//                starts, or the build counts as done; else the error
//   1, 3, 4      ok: relaunch path kept, build done, the relaunch action when
//                the title asks for it; else the error
//   6 update     the installed and latest versions and the update offer
// Failures (and BIOS results) re-open the setup when the starter or the
// title wants it.
#include <cstdio>
#include <cstring>

#include "launcher/jobs/launcher_job.h"
#include "launcher/jobs/setup_job_starters.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/selection_files.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

static const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

static void fail(LauncherState* s, const char* error, const char* fallback)
{
    LauncherJobsUi& j = s->jobs;
    j.job_status_text[0] = 0;
    oui_copy(j.job_error_text, text_or(error, fallback));
    std::fprintf(stderr, "[launcher] job failed: %s\n", j.job_error_text);
    // stderr is fully buffered: the launcher may stay open long after this.
    std::fflush(stderr);
}

// A BIOS switch that was waiting on this job is settled: the new BIOS
// stays and the selection files say so.
static void end_bios_switch(LauncherState* s)
{
    BiosBlock& b = s->media.bios;
    if (!b.bios_previous_saved && !b.bios_pending_path[0]) return;
    b.bios_previous_saved = false;
    b.bios_previous_path[0] = 0;
    b.bios_pending_path[0] = 0;
    b.bios_switch_request = false;
    oui_save_selection(s);
}

// A failed job puts the BIOS it was to build in back to the previous one.
static void roll_back_bios_switch(LauncherState* s)
{
    if (s->media.bios.bios_previous_saved) oui_restore_previous_bios(s);
}

static void reopen_setup(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    if (j.reopen_after_job || s->media.bios.bios_return_to_setup || s->desc.reopen_setup_after_job) {
        j.setup_wizard_open = true;
        j.setup_gate_open = 1;
    }
    j.reopen_after_job = false;
    s->media.bios.bios_return_to_setup = false;
}

void oui_job_poll(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    if (!j.job_busy) return;
    j.job_spinner += 0.02f;
    if (j.job_spinner > 1.0f) j.job_spinner = 0.0f;
    LauncherJobTaken t;
    oui_job_take(s, &t);
    if (t.progress_changed) {
        if (t.progress >= 0.0f) j.job_progress = t.progress;
        if (t.progress_text[0]) oui_copy(j.job_status_text, t.progress_text);
    }
    if (!t.finished) return;
    j.job_busy = false;
    j.quiet_job = false;
    j.job_progress = -1.0f;
    const LauncherDescriptor& d = s->desc;
    switch (t.kind) {
    case JOB_TOOLCHAIN:
        if (t.ok) {
            j.toolchain_ok = true;
            j.toolchain_outdated = false;
            j.toolchain_outdated_acknowledged = false;
            j.setup_gate_open = 1;
            j.job_error_text[0] = 0;
            oui_copy(j.job_status_text, "Build tools ready — continue with BIOS and disc.");
        } else {
            fail(s, t.error_text, "Toolchain install failed.");
        }
        return;
    case JOB_TOOLCHAIN_CHECK:
        // Only news: no setup page changes unless an update is on offer and
        // the player has not chosen to keep the current tools.
        if (t.version_text[0]) oui_copy(j.toolchain_version_text, t.version_text);
        if (t.latest_text[0]) oui_copy(j.toolchain_latest_text, t.latest_text);
        if (t.ok) {
            j.toolchain_outdated = true;
            if (j.setup_wizard_open && !j.toolchain_outdated_acknowledged) j.setup_gate_open = 0;
        }
        return;
    case JOB_BIOS_PREPARE:
        if (t.ok) {
            end_bios_switch(s);
            oui_verify_bios(s);
            j.job_error_text[0] = 0;
            oui_copy(j.job_status_text, text_or(d.bios_done_text, "BIOS ready."));
        } else {
            roll_back_bios_switch(s);
            fail(s, t.error_text, "BIOS prepare failed.");
        }
        reopen_setup(s);
        return;
    case JOB_PREPARE:
        j.checksum_refused = false;
        if (t.ok && t.output_path[0]) {
            oui_select_game_file(s, t.output_path);
            j.job_error_text[0] = 0;
            if (d.chain_build_after_prepare && d.rebuild) {
                oui_copy(j.job_status_text, text_or(d.prepare_done_text, "Sources ready — starting build…"));
                oui_start_rebuild_job(s);
                return;
            }
            end_bios_switch(s);
            j.reopen_after_job = false;
            s->build_succeeded = true;
            oui_copy(j.job_status_text, text_or(d.prepare_done_text, "Disc ready."));
            return;
        }
        roll_back_bios_switch(s);
        fail(s, t.error_text, "Disc prepare failed.");
        j.checksum_refused = d.prepare_checksum_refused && d.prepare_checksum_refused();
        reopen_setup(s);
        return;
    default: {
        // The build kinds: 1 rebuild, 3 PGO optimise, 4 FMV timing.
        const char* done = t.kind == JOB_REBUILD ? text_or(d.rebuild_done_text, "Build complete.")
                           : t.kind == JOB_PGO_OPTIMIZE ? text_or(d.pgo_done_text, "FMV optimize complete.")
                                                         : text_or(d.fmv_done_text, "FMV timing applied.");
        if (t.ok && t.output_path[0]) {
            oui_copy(s->relaunch_path, t.output_path);
            end_bios_switch(s);
            j.reopen_after_job = false;
            oui_save_selection(s);
            s->build_succeeded = true;
            oui_copy(j.job_status_text, done);
            j.job_error_text[0] = 0;
            if (d.relaunch_after_build) {
                oui_copy(j.job_status_text, t.kind == JOB_REBUILD        ? "Build complete — restarting…"
                                            : t.kind == JOB_PGO_OPTIMIZE ? "FMV optimize complete — restarting…"
                                                                         : "FMV timing applied — restarting…");
                std::fprintf(stderr, "[launcher] job: %s\n", j.job_status_text);
                s->action = LAUNCHER_ACTION_RELAUNCH;
            }
            return;
        }
        roll_back_bios_switch(s);
        fail(s, t.error_text,
             t.kind == JOB_REBUILD        ? "Rebuild failed."
             : t.kind == JOB_PGO_OPTIMIZE ? "FMV optimize failed."
                                          : "FMV timing apply failed.");
        // What the build printed last says what broke; the setup shows it.
        if (d.job_log_tail) d.job_log_tail(j.job_log_tail, sizeof j.job_log_tail);
        reopen_setup(s);
        return;
    }
    }
}
