// The background-job record, its lock and its worker thread.
//
// Owns: g_launcher_job, the lock guarding it and the one worker thread.
// Never: lets the worker read the starter's frame or the launcher state
// (the hook and its inputs are copies in the record), writes a result field
// outside the lock, or lets a worker outlive the state that started it
// (oui_job_take joins a finished worker, oui_job_cancel_and_wait a running
// one).
//
// Lifecycle of the record:
//   idle      owner null, no worker
//   running   owner set, worker started, done 0
//   finished  owner set, done 1 (result not yet taken)
//   taken     owner null again, worker joined
#include "launcher/jobs/launcher_job.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/widgets/text_utils.h"

LauncherJob g_launcher_job;

static std::mutex s_lock;
static std::thread s_worker;
static char s_last_logged[JOB_TEXT_MAX];  // the last progress text written to stderr

// A worker that has finished (or was waited for) is joined before the
// record is reused.
static void join_worker()
{
    if (s_worker.joinable() && s_worker.get_id() != std::this_thread::get_id()) s_worker.join();
}

void oui_job_prepare(LauncherState* owner, int32_t kind, int32_t argument, const char* input_path,
                     const char* zip_path, const LauncherJobHooks* hooks)
{
    join_worker();
    std::lock_guard<std::mutex> hold(s_lock);
    LauncherJob& j = g_launcher_job;
    j = LauncherJob{};
    j.owner = owner;
    j.kind = kind;
    j.argument = argument;
    j.progress = -1.0f;
    oui_copy_text(j.input_path, sizeof j.input_path, input_path);
    oui_copy_text(j.zip_path, sizeof j.zip_path, zip_path);
    if (hooks) j.hooks = *hooks;
    s_last_logged[0] = 0;
}

bool oui_job_start()
{
    join_worker();
    // A new job clears a cancel request left by an earlier one; both happen
    // on the UI thread, so a later request cannot be lost.
    if (g_launcher_job.hooks.cancel) g_launcher_job.hooks.cancel(0);
    try {
        s_worker = std::thread(oui_job_thread, &g_launcher_job);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(s_lock);
        g_launcher_job.owner = nullptr;
        return false;
    }
    return true;
}

void oui_job_progress(void* job, float fraction, const char* text)
{
    LauncherJob* j = static_cast<LauncherJob*>(job);
    if (!j) return;
    std::lock_guard<std::mutex> hold(s_lock);
    j->progress = fraction;
    if (text && *text) oui_copy_text(j->progress_text, sizeof j->progress_text, text);
    j->progress_updated = 1;
}

static const char* missing_hook_text(int32_t kind)
{
    switch (kind) {
    case JOB_REBUILD: return "No rebuild callback.";
    case JOB_TOOLCHAIN: return "No toolchain ensure callback.";
    case JOB_PGO_OPTIMIZE: return "No PGO optimize callback.";
    case JOB_FMV_TIMING: return "No FMV timing optimize callback.";
    case JOB_BIOS_PREPARE: return "No BIOS prepare callback.";
    case JOB_TOOLCHAIN_CHECK: return "No toolchain update check callback.";
    default: return "No prepare callback.";
    }
}

void oui_job_thread(LauncherJob* job)
{
    // Inputs are copied out under the lock; the hook runs without it and
    // writes into these locals, which are published under the lock.
    LauncherJobHooks hooks;
    int32_t kind, argument;
    char input[JOB_PATH_MAX], zip[JOB_PATH_MAX];
    {
        std::lock_guard<std::mutex> hold(s_lock);
        hooks = job->hooks;
        kind = job->kind;
        argument = job->argument;
        std::memcpy(input, job->input_path, sizeof input);
        std::memcpy(zip, job->zip_path, sizeof zip);
        job->output_path[0] = 0;
        job->error_text[0] = 0;
        job->ok = 0;
    }
    if (kind < JOB_PREPARE || kind > JOB_TOOLCHAIN_CHECK) kind = JOB_PREPARE;
    char output[JOB_PATH_MAX] = "", error[JOB_TEXT_MAX] = "";
    char version[JOB_VERSION_MAX] = "", latest[JOB_VERSION_MAX] = "";
    int result = 0;
    bool ran = true;
    switch (kind) {
    case JOB_PREPARE:
        if (hooks.prepare_with_progress)
            result = hooks.prepare_with_progress(input, output, error, sizeof error, oui_job_progress, job);
        else if (hooks.prepare)
            result = hooks.prepare(input, output, error, sizeof error);
        else
            ran = false;
        break;
    case JOB_REBUILD:
    case JOB_PGO_OPTIMIZE:
    case JOB_FMV_TIMING: {
        LauncherJobFn fn = kind == JOB_REBUILD ? hooks.rebuild : kind == JOB_PGO_OPTIMIZE ? hooks.pgo_optimize
                                                                                         : hooks.fmv_timing;
        if (fn)
            result = fn(input, output, error, sizeof error, oui_job_progress, job);
        else
            ran = false;
        break;
    }
    case JOB_TOOLCHAIN:
        if (hooks.toolchain_ensure)
            result = hooks.toolchain_ensure(argument, zip[0] ? zip : nullptr, error, sizeof error, oui_job_progress, job);
        else
            ran = false;
        break;
    case JOB_BIOS_PREPARE:
        if (hooks.bios_prepare)
            result = hooks.bios_prepare(input, error, sizeof error, oui_job_progress, job);
        else
            ran = false;
        break;
    case JOB_TOOLCHAIN_CHECK:
        if (hooks.toolchain_update_query)
            result = hooks.toolchain_update_query(version, sizeof version, latest, sizeof latest);
        else
            ran = false;
        break;
    }
    if (!ran) oui_copy_text(error, sizeof error, missing_hook_text(kind));
    // Hooks are asked to terminate their texts; a hook that filled a buffer
    // to the brim still hands over a terminated text.
    output[sizeof output - 1] = error[sizeof error - 1] = 0;
    version[sizeof version - 1] = latest[sizeof latest - 1] = 0;
    std::lock_guard<std::mutex> hold(s_lock);
    std::memcpy(job->output_path, output, sizeof output);
    std::memcpy(job->error_text, error, sizeof error);
    std::memcpy(job->version_text, version, sizeof version);
    std::memcpy(job->latest_text, latest, sizeof latest);
    job->ok = ran && result != 0;
    job->done = 1;
}

void oui_job_take(LauncherState* owner, LauncherJobTaken* out)
{
    *out = LauncherJobTaken{};
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        LauncherJob& j = g_launcher_job;
        if (!owner || j.owner != owner) return;
        if (j.progress_updated) {
            out->progress_changed = true;
            out->progress = j.progress;
            oui_copy_text(out->progress_text, sizeof out->progress_text, j.progress_text);
            j.progress_updated = 0;
            if (j.progress_text[0] && std::strcmp(j.progress_text, s_last_logged) != 0) {
                oui_copy_text(s_last_logged, sizeof s_last_logged, j.progress_text);
                std::fprintf(stderr, "[launcher] job: %s\n", j.progress_text);
            }
        }
        if (!j.done) return;
        finished = true;
        out->finished = true;
        out->kind = (j.kind < JOB_PREPARE || j.kind > JOB_TOOLCHAIN_CHECK) ? JOB_PREPARE : j.kind;
        out->argument = j.argument;
        out->ok = j.ok;
        oui_copy_text(out->output_path, sizeof out->output_path, j.output_path);
        oui_copy_text(out->error_text, sizeof out->error_text, j.error_text);
        oui_copy_text(out->version_text, sizeof out->version_text, j.version_text);
        oui_copy_text(out->latest_text, sizeof out->latest_text, j.latest_text);
        j.owner = nullptr;
    }
    if (finished) join_worker();
}

bool oui_job_pending(const LauncherState* owner)
{
    std::lock_guard<std::mutex> hold(s_lock);
    return owner && g_launcher_job.owner == owner;
}

void oui_job_cancel_and_wait(LauncherState* owner)
{
    bool running;
    void (*cancel)(int32_t) = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        // Another state's job (or none) is not this owner's to stop; a
        // finished worker whose result nobody took is still joined.
        if (!owner || g_launcher_job.owner != owner) {
            if (g_launcher_job.owner) return;
            running = false;
        } else {
            running = !g_launcher_job.done;
            cancel = g_launcher_job.hooks.cancel;
        }
    }
    if (running) {
        std::fprintf(stderr, "[launcher] job: cancelling and waiting for it to stop\n");
        if (cancel) cancel(1);
    }
    join_worker();
    std::lock_guard<std::mutex> hold(s_lock);
    if (g_launcher_job.owner == owner) g_launcher_job.owner = nullptr;
}
