// The mod-aware launch commit that the PLAY gate may run on a worker thread
// while the frame loop shows the "Preparing your game..." modal. The frame
// loop owns the record (a local of its run, published through
// g_launch_commit), joins the worker and acts on its flags; the PLAY gate
// arms it and the worker fills the results.
#pragma once
#include <thread>

struct LauncherState;

struct LaunchCommit {
    std::thread worker;
    bool running;               // the worker was started and not yet joined
    bool start_pending;         // armed by the PLAY gate: start the worker next frame
    bool done;                  // set last by the worker
    bool ok;
    bool launch_after_commit;   // a successful commit ends with play
    bool prepare_failed;        // the pre-check failed for this provider and path
    bool close_when_done;       // a close arrived while the commit ran
    char worker_error[1024];
    char gate_error[1024];
    const void* prepared_provider;
    char prepared_path[1024];
    unsigned long long prepared_token;
    LauncherState* state;
};

extern LaunchCommit* g_launch_commit;

// The worker's body (runs on its own thread; touches only the record).
void launch_commit_worker(LaunchCommit* commit);
// Starts the worker when start_pending is set; a thread that cannot be made
// fails the commit with its text on the next frame.
void oui_start_commit_thread(LaunchCommit* commit);
// The pre-check ahead of PLAY: whether the provider supports asynchronous
// commits, and the preparation for a content path. False with the gate's
// error text in the record when the provider refuses.
bool launch_commit_supported(const LauncherState* state);
bool launch_commit_precheck(LaunchCommit* commit, LauncherState* state, const char* content_path);
// The PLAY gate: the provider's check play, synchronously or on the commit
// worker; on success the action becomes play.
void launcher_play_pressed(LauncherState* state);
// In the in-game launcher, closing the window resumes the game: the
// provider's check play runs first; a refusal goes to the status text.
void launcher_check_play_on_close(LauncherState* state);
