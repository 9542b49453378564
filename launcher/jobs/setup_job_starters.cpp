// The setup job starters (see the header).
//
// Owns nothing; runs on the UI thread only. Every starter follows the start
// protocol: refuse while a job runs (the chained rebuild comes from the
// poll, which has just taken the previous result), fill the job record with
// copies of the hooks, set the busy state and its texts, start the worker.
// Never: starts a second job, or leaves the busy flag set when the worker
// could not start.
#include "launcher/jobs/setup_job_starters.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/jobs/launcher_job.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

// Null and empty count the same, so a title that leaves a descriptor text unset gets the built-in
// wording.
static const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// The value-initialised struct leaves a hook the descriptor lacks as null. A hook added to
// LauncherJobHooks must also be copied here, or the worker sees null for it.
static LauncherJobHooks hooks_of(const LauncherDescriptor& d)
{
    LauncherJobHooks h{};
    h.prepare_with_progress = d.prepare_with_progress;
    h.prepare = d.prepare;
    h.rebuild = d.rebuild;
    h.toolchain_ensure = d.toolchain_ensure;
    h.pgo_optimize = d.pgo_optimize;
    h.fmv_timing = d.fmv_timing;
    h.bios_prepare = d.bios_prepare;
    h.toolchain_update_query = d.toolchain_update_query;
    h.cancel = d.job_cancel;
    return h;
}

// The common start sequence of kind K with input I.
static bool start(LauncherState* s, int32_t kind, int32_t argument, const char* input, const char* zip,
                  const char* title, const char* status)
{
    // The hooks live on this stack frame; that is enough because oui_job_prepare copies them into
    // the record before the worker exists. Callers have already checked job_busy, since preparing
    // zeroes the shared record.
    LauncherJobsUi& j = s->jobs;
    LauncherJobHooks hooks = hooks_of(s->desc);
    oui_job_prepare(s, kind, argument, input, zip, &hooks);
    j.job_error_text[0] = 0;
    j.job_log_tail[0] = 0;
    j.job_busy = true;
    j.job_spinner = 0.0f;
    // -1 means indeterminate, so no fraction is shown until the hook reports one of 0 or more.
    j.job_progress = -1.0f;
    // Cleared here because an earlier update query may have left it set, and this job has to show
    // its title and status.
    j.quiet_job = false;
    oui_copy(j.job_title, title);
    oui_copy(j.job_status_text, status);
    if (!oui_job_start()) {
        // Without this reset each later starter would refuse, as they all test job_busy first.
        j.job_busy = false;
        j.job_status_text[0] = 0;
        oui_copy(j.job_error_text, "Failed to start prepare thread.");
        return false;
    }
    if (status && *status) std::fprintf(stderr, "[launcher] job: %s\n", status);
    return true;
}

static bool has_prepare(const LauncherState* s) { return s->desc.prepare_with_progress || s->desc.prepare; }

// A size text of "--" counts as not measured, so a selected game with a path still fails here
// until its size is known.
static bool game_measured(const LauncherState* s)
{
    const RomGameBlock& g = s->media.game;
    return g.game_selected && g.game_path[0] && std::strcmp(g.game_size_text, "--") != 0;
}

// Two tests in turn: a set of two or more discs must be fully located (2 of 3 fails), then disc
// media must have a status other than unknown or failed. Media that is not a disc passes the
// second test whatever its status.
static bool discs_accepted(const LauncherState* s)
{
    if (oui_disc_count(s) >= 2 && oui_discs_located(s) < oui_disc_count(s)) return false;
    int32_t status = s->media.disc_info.status;
    return !oui_is_disc_media(s) || (status != DISC_STATUS_UNKNOWN && status != DISC_STATUS_FAILED);
}

bool oui_generate_available(const LauncherState* s)
{
    return s->setup_tools && !s->desc.reopen_setup_after_job && has_prepare(s);
}

bool oui_start_disc_prepare_job(LauncherState* s, const char* path)
{
    if (s->jobs.job_busy || !has_prepare(s) || !path || !*path) return false;
    // Selects only when the path differs from the current one. A caller may therefore pass
    // game_path itself, and that selection is left untouched.
    if (std::strcmp(path, s->media.game.game_path) != 0) oui_select_game_file(s, path);
    // Saved before the worker starts, so the picks are stored even when the start fails.
    oui_save_selection(s);
    return start(s, JOB_PREPARE, 0, path, nullptr, "", text_or(s->desc.prepare_busy_text, "Preparing disc image…"));
}

// Takes no path: it builds whatever game is selected at this moment, so the selection must still
// be the one the preceding prepare worked on.
bool oui_start_rebuild_job(LauncherState* s)
{
    if (s->jobs.job_busy) return false;
    return start(s, JOB_REBUILD, 0, s->media.game.game_path, nullptr, "",
                 text_or(s->desc.rebuild_busy_text, "Building game…"));
}

bool oui_start_fmv_optimize_job(LauncherState* s)
{
    if (s->jobs.job_busy || !s->desc.pgo_optimize) return false;
    // The confirmation closes before the selection is checked, so a refusal shows its error text
    // without the dialog. A refusal because of a running job or a missing hook returns earlier and
    // leaves the dialog open.
    s->fmv_optimize_confirm_open = false;
    if (!s->media.game.game_selected || !s->media.game.game_path[0]) {
        oui_copy(s->jobs.job_error_text, "Select a disc image before optimizing FMV.");
        return false;
    }
    return start(s, JOB_PGO_OPTIMIZE, 0, s->media.game.game_path, nullptr, "Optimize FMV Playback",
                 "Optimizing FMV (instrument → train → rebuild)…");
}

bool oui_start_fmv_timing_job(LauncherState* s)
{
    if (s->jobs.job_busy || !s->desc.fmv_timing) return false;
    s->fmv_timing_confirm_open = false;
    if (!s->media.game.game_selected || !s->media.game.game_path[0]) {
        oui_copy(s->jobs.job_error_text, "Select a disc image before applying FMV timing.");
        return false;
    }
    return start(s, JOB_FMV_TIMING, 0, s->media.game.game_path, nullptr, "Apply FMV Timing Opt",
                 "Regenerating sources and rebuilding…");
}

// False means that no worker was started, not that something failed: when the title needs no
// toolchain, or a usable one exists, setup_gate_open is set and the result is still false.
bool oui_start_toolchain_job(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    if (j.job_busy) return false;
    if (!s->desc.toolchain_check) {
        j.toolchain_ok = true;
        j.setup_gate_open = 1;
        return false;
    }
    // An update the player has acknowledged no longer counts, so the existing toolchain is then
    // accepted as it is.
    bool update = j.toolchain_outdated && !j.toolchain_outdated_acknowledged;
    // The host is asked only while the toolchain is not yet known to be good; a positive answer is
    // kept in toolchain_ok.
    if (!j.toolchain_ok && s->desc.toolchain_ready && s->desc.toolchain_ready()) j.toolchain_ok = true;
    if (j.toolchain_ok && !update) {
        j.setup_gate_open = 1;
        j.job_error_text[0] = 0;
        oui_copy(j.job_status_text, "Using existing portable toolchain.");
        return false;
    }
    if (!s->desc.toolchain_ensure) {
        oui_copy(j.job_error_text, "Toolchain install is not available in this build.");
        return false;
    }
    if (!j.toolchain_auto_download && !j.toolchain_zip_path[0]) {
        oui_copy(j.job_error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return false;
    }
    // Mode 0 installs from the zip, 1 downloads, 2 downloads an update. With automatic download
    // on, outdated set and not acknowledged, update is true and the mode is 2; with automatic
    // download off it is 0 even for an update.
    int32_t mode = !j.toolchain_auto_download ? 0 : update ? 2 : 1;
    const char* status = j.toolchain_auto_download
                             ? (update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…")
                             : "Installing toolchain from zip…";
    return start(s, JOB_TOOLCHAIN, mode, "", j.toolchain_auto_download ? "" : j.toolchain_zip_path,
                 update ? "Updating build tools…" : "Installing build tools…", status);
}

bool oui_start_toolchain_check_job(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    if (j.job_busy || j.update_check_started || !s->desc.toolchain_update_query || !j.toolchain_ok) return false;
    // Set before the start and not cleared on failure, so the query is attempted once and a failed
    // start is not retried.
    j.update_check_started = true;
    // Quiet: the setup's pages stay as they are while it asks.
    LauncherJobHooks hooks = hooks_of(s->desc);
    // Bypasses start(), which would clear the error text and log tail, replace the title and
    // status, and turn quiet_job off.
    oui_job_prepare(s, JOB_TOOLCHAIN_CHECK, 0, "", nullptr, &hooks);
    j.job_busy = true;
    j.quiet_job = true;
    j.job_progress = -1.0f;
    if (!oui_job_start()) {
        j.job_busy = j.quiet_job = false;
        return false;
    }
    return true;
}

// Null covers two cases: the BIOS needs no preparing, or nothing stands in the way. With a
// bios_prepare hook the game is not looked at, because only the full generate reads it.
const char* oui_play_block_reason(const LauncherState* s)
{
    if (!s->setup_tools || !oui_bios_needs_prepare(s)) return nullptr;
    if (s->jobs.job_busy) return "Wait for the current job to finish";
    if (s->desc.bios_prepare) return nullptr;
    if (!has_prepare(s)) return "Generate is unavailable (project/SDK not found)";
    if (!game_measured(s)) return "Select a disc image first";
    // Tested ahead of discs_accepted, which also fails for a missing disc but would give the less
    // precise reason.
    if (oui_disc_count(s) >= 2 && oui_discs_located(s) < oui_disc_count(s)) return "Locate every disc of the set first";
    if (!discs_accepted(s)) return "Disc image not accepted";
    return nullptr;
}

// Tries the title's own BIOS hook first, otherwise falls back to a full generate of the selected
// game. When setup tools, toolchain or game are lacking it starts nothing and either restores the
// previous BIOS, reopens the setup wizard, or both.
bool oui_start_bios_prepare_job(LauncherState* s)
{
    LauncherJobsUi& j = s->jobs;
    BiosBlock& b = s->media.bios;
    if (j.job_busy) return false;
    if (!s->setup_tools) {
        oui_restore_previous_bios(s);
        b.bios_return_to_setup = false;
        return false;
    }
    // Closed up front, so further down the wizard is open only if this function reopened it.
    j.setup_wizard_open = false;
    b.bios_switch_request = false;
    b.bios_not_ready_request = false;
    // With the hook present but no BIOS path set, control falls through to the generate below.
    if (s->desc.bios_prepare && s->settings.bios_path[0])
        return start(s, JOB_BIOS_PREPARE, 0, s->settings.bios_path, nullptr,
                     text_or(s->desc.bios_prepare_title, "Prepare this BIOS"), "Compiling your BIOS for this build…");
    // The BIOS is built in by a full generate from the game.
    if (s->desc.toolchain_check) {
        if (s->desc.toolchain_ready && s->desc.toolchain_ready()) j.toolchain_ok = true;
        if (!j.toolchain_ok) {
            // Coming from the setup, or with a title that reopens it after jobs, the player goes
            // back to the wizard with setup_gate_open at 0 and the new BIOS pick is kept.
            // Otherwise the previous BIOS is restored.
            if (b.bios_return_to_setup || s->desc.reopen_setup_after_job) {
                j.setup_wizard_open = true;
                j.setup_gate_open = 0;
            }
            b.bios_return_to_setup = false;
            if (!j.setup_wizard_open) oui_restore_previous_bios(s);
            return false;
        }
    }
    // Here the toolchain is no obstacle but the game is, so the wizard opens with setup_gate_open
    // at 1, and the BIOS pick is undone.
    if (!game_measured(s) || !has_prepare(s)) {
        oui_restore_previous_bios(s);
        j.setup_wizard_open = true;
        j.setup_gate_open = 1;
        b.bios_return_to_setup = false;
        return false;
    }
    oui_save_selection(s);
    return start(s, JOB_PREPARE, 0, s->media.game.game_path, nullptr, "",
                 text_or(s->desc.prepare_busy_text, "Preparing disc image…"));
}

void oui_start_bios_prepare_checked(LauncherState* s)
{
    if (!s->setup_tools || !oui_bios_needs_prepare(s) || s->jobs.job_busy) return;
    if (!s->desc.bios_prepare && (oui_play_block_reason(s) || !has_prepare(s) || !game_measured(s))) return;
    // Must be recorded before the call below, which closes the wizard and would lose the fact that
    // the request came from it.
    if (s->jobs.setup_wizard_open) s->media.bios.bios_return_to_setup = true;
    oui_start_bios_prepare_job(s);
}
