// The launcher's single background job: one process-wide record, its lock,
// the worker thread that runs one host hook (generate, rebuild, toolchain,
// PGO, FMV timing, BIOS prepare, update query), the progress callback the
// hook is handed, and the hand-over of the result to the UI thread.
//
// The record owns copies of everything the worker reads (the hook itself,
// the input and archive paths): the starter's stack frame and the launcher
// state may be gone while the worker runs. The worker publishes its result
// under the lock; the UI thread takes it, and joins the worker, through
// oui_job_take; oui_job_cancel_and_wait stops a running job (through the
// host's cancel hook) and joins it before the launcher's state goes away.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_descriptor.h"

struct LauncherState;

enum JobKind : int32_t {
    JOB_PREPARE = 0,
    JOB_REBUILD = 1,
    JOB_TOOLCHAIN = 2,
    JOB_PGO_OPTIMIZE = 3,
    JOB_FMV_TIMING = 4,
    JOB_BIOS_PREPARE = 5,
    // Asks the release host whether a newer toolchain exists; runs here so
    // the query never holds up a frame.
    JOB_TOOLCHAIN_CHECK = 6,
};

// The hooks a job may call, copied into the record when it starts.
struct LauncherJobHooks {
    LauncherJobFn prepare_with_progress;
    LauncherPlainJobFn prepare;
    LauncherJobFn rebuild;
    LauncherToolchainEnsureFn toolchain_ensure;
    LauncherJobFn pgo_optimize;
    LauncherJobFn fmv_timing;
    LauncherBiosJobFn bios_prepare;
    LauncherToolchainStatusFn toolchain_update_query;
    void (*cancel)(int32_t request);
};

enum {
    JOB_PATH_MAX = 512,
    JOB_TEXT_MAX = 256,
    JOB_VERSION_MAX = 64,
};

struct LauncherJob {
    LauncherState* owner;              // the state that started it; null when idle or taken
    char input_path[JOB_PATH_MAX];     // the file or folder the job works on
    char output_path[JOB_PATH_MAX];    // from the hook: prepared image, program to relaunch
    char error_text[JOB_TEXT_MAX];     // from the hook or the worker
    char progress_text[JOB_TEXT_MAX];  // the hook's last progress text
    char zip_path[JOB_PATH_MAX];       // toolchain archive (kind 2), empty for none
    float progress;                    // last fraction; -1 indeterminate
    int32_t kind;                      // JobKind; unknown values run as 0
    int32_t argument;                  // toolchain mode of kind 2
    int32_t ok;                        // the hook's verdict
    int32_t done;                      // set last, under the lock
    int32_t progress_updated;          // a progress call arrived since the last take
    LauncherJobHooks hooks;            // copies, read by the worker only
    char version_text[JOB_VERSION_MAX];  // kind 6: installed and latest versions
    char latest_text[JOB_VERSION_MAX];
};

extern LauncherJob g_launcher_job;

// What the UI thread takes from the record each frame.
struct LauncherJobTaken {
    bool progress_changed;
    float progress;                    // copied only when it is 0 or more
    char progress_text[JOB_TEXT_MAX];  // empty when the last call carried none
    bool finished;                     // the rest is valid only then
    int32_t kind;
    int32_t argument;
    int32_t ok;
    char output_path[JOB_PATH_MAX];
    char error_text[JOB_TEXT_MAX];
    char version_text[JOB_VERSION_MAX];
    char latest_text[JOB_VERSION_MAX];
};

// Start protocol, on the UI thread while no job runs: oui_job_prepare
// zeroes the record and fills it, then oui_job_start starts the worker.
// Returns false (and leaves the record idle) when the worker cannot start.
void oui_job_prepare(LauncherState* owner, int32_t kind, int32_t argument, const char* input_path,
                     const char* zip_path, const LauncherJobHooks* hooks);
bool oui_job_start();
// The progress callback handed to the hooks (user = the job record).
void oui_job_progress(void* job, float fraction, const char* text);
// The worker's body (runs the hook, publishes the result).
void oui_job_thread(LauncherJob* job);
// Takes progress and, once the worker is done, the result for this owner;
// the worker is joined when its result is taken.
void oui_job_take(LauncherState* owner, LauncherJobTaken* out);
// True while a job of this owner is started and its result not taken.
bool oui_job_pending(const LauncherState* owner);
// Asks the running job of this owner to stop (the host's cancel hook),
// waits for the worker and drops the result.
void oui_job_cancel_and_wait(LauncherState* owner);
