// The PLAY gate and the mod-aware launch commit. PLAY must not start the
// game before the mod provider accepted the selected content: its check
// play runs at once, or (when the provider asks for it) on a worker thread
// while the frame loop shows the "Preparing your game..." modal, and a
// provider may offer a quick path that knows nothing changed since a
// prepared token. Every road to play runs check play: a quick path that
// says "ready" still has its check play run on the worker.
//
// The frame loop owns the record (a local of its run, published through
// g_launch_commit, null otherwise), starts and joins the worker and settles
// the result; the PLAY gate arms it; the worker fills the results.
//
// Life of a commit:
//   idle -> armed (running, start_pending) -> worker running (start_pending
//   cleared by the frame loop) -> done (ok or worker_error) -> settled by
//   the frame loop: play when ok and launch_after_commit, else the error
//   goes to status_text and the Mods page opens.
//
// Threads: while running is set the UI thread leaves the check-play
// function, context and content path alone; the worker writes ok and
// worker_error and then sets done (release), which the UI thread reads
// (acquire) before it looks at the results. close_when_done is set by the
// UI thread and may be read by a provider's check play on the worker.
#pragma once
#include <atomic>
#include <string>
#include <thread>

struct LauncherState;
struct ModProviderOps;

struct LaunchCommit {
    std::thread worker;
    bool running;                   // armed or running; PLAY is ignored meanwhile
    bool start_pending;             // armed: the frame loop starts the worker
    std::atomic<bool> done;         // set last by the worker
    bool ok;                        // the worker's result
    bool launch_after_commit;       // a successful commit ends with play
    bool prepare_failed;            // the preparation failed for this provider and path
    std::atomic<bool> close_when_done;  // a close arrived while the commit ran
    // Copied when armed; read by the worker.
    int (*check_play)(void* ctx, const char* content_path);
    const char* (*last_error)(void* ctx);
    void* context;
    std::string content_path;
    char worker_error[1024];
    // The quick path's preparation.
    const void* prepared_provider;
    std::string prepared_path;
    void* prepared_token;
    bool token_valid;
    char gate_error[1024];
    LauncherState* state;
};

extern LaunchCommit* g_launch_commit;

// Resets a record to idle (no thread may be running on it).
void launch_commit_reset(LaunchCommit* commit);

// ---- the PLAY gate ----
// The footer's PLAY (after the ROM patch was prepared): the provider's
// check play, synchronously or through the commit; on success the action
// becomes play, on refusal status_text says why and the Mods page opens.
void launcher_play_pressed(LauncherState* state);
// In the in-game launcher, closing the window is RESUME: check play runs
// first. False when it refused (the reason in status_text); true without a
// provider or check play.
bool launcher_check_play_on_close(LauncherState* state);

// ---- the commit's steps ----
// Calls the provider's prepare content; false (gate error, prepare failed)
// when it throws.
bool launch_commit_prepare(LaunchCommit* commit, const ModProviderOps* provider, void** token);
bool launch_commit_record_token(LaunchCommit* commit, const ModProviderOps* provider, const char* content_path,
                                void* token);
// 1 ready, 2 commit armed, 3 failed (gate error set).
int launch_commit_try_quick(LaunchCommit* commit, const ModProviderOps* provider, const char* content_path,
                            bool launch);
bool launch_commit_arm(LaunchCommit* commit, int (*check_play)(void*, const char*),
                       const char* (*last_error)(void*), void* context, const char* content_path);
// The worker's body (on its own thread; touches only the record).
void launch_commit_worker(LaunchCommit* commit);
// Starts the worker when start_pending is set; a thread that cannot be made
// fails the commit with its text on the next frame.
void oui_start_commit_thread(LaunchCommit* commit);

// ---- the frame loop's pre-check ahead of PLAY ----
// The provider supports asynchronous commits: the switch and its check
// play, quick launch and prepare content members.
bool launch_commit_supported(const LauncherState* state);
// Prepares the content path and tries the quick path without launching.
// False with the gate error (or worker error) in the record when that
// failed; true when ready or a commit was armed.
bool launch_commit_precheck(LaunchCommit* commit, LauncherState* state, const char* content_path);
