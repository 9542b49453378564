// The PLAY gate and the launch commit's steps (launch_commit.h). The mod
// provider is reached only through ModProviderOps. Provider calls may throw
// (a provider written in C++); every exception becomes a text in the gate or
// worker error and from there in status_text, and the launcher goes on.
//
// PLAY, by provider:
//   no provider / no check play        -> play
//   in-game launcher or no async       -> check play now; ok -> play
//   async with quick path              -> prepare, record, quick launch:
//                                           ready or "must run" -> commit
//                                           (check play on the worker)
//   async without quick path           -> commit
//   refusal anywhere                   -> status_text, Mods page
#include <cstring>
#include <exception>

#include "launcher/mods_ui/launch_commit.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"
#include "mods/provider.h"

// Null means there is no frame loop to run a commit; launcher_play_pressed then checks play
// directly.
LaunchCommit* g_launch_commit;

static const char* const kFailed = "The mod operation failed.";

// Null and empty text both become the general message, so a refusal always has something to show.
// report also relies on this, since it takes an empty gate_error to mean there is no gate text.
static const char* text_or_failed(const char* text) { return text && text[0] ? text : kFailed; }

// The provider's last_error may throw too, so call this only inside a try block, as both callers
// do.
static const char* provider_error(const ModProviderOps* m)
{
    return m->last_error ? text_or_failed(m->last_error(m->context)) : kFailed;
}

// Does not touch the worker thread. Call it only when no worker is running, since the worker reads
// the callbacks, context and path cleared here.
void launch_commit_reset(LaunchCommit* c)
{
    c->running = c->start_pending = c->ok = c->launch_after_commit = c->prepare_failed = false;
    c->done = false;
    c->close_when_done = false;
    c->check_play = nullptr;
    c->last_error = nullptr;
    c->context = nullptr;
    c->content_path.clear();
    c->worker_error[0] = c->gate_error[0] = 0;
    c->prepared_provider = nullptr;
    c->prepared_path.clear();
    c->prepared_token = nullptr;
    c->token_valid = false;
}

// ---------------------------------------------------------------------------
// [SECTION] The commit's steps
// ---------------------------------------------------------------------------
bool launch_commit_prepare(LaunchCommit* c, const ModProviderOps* m, void** token)
{
    // Only an exception counts as failure; a null token is still a success. The caller must have
    // made sure that prepare_content is set.
    try {
        *token = m->prepare_content(m->context);
        return true;
    } catch (const std::exception& e) {
        oui_copy(c->gate_error, text_or_failed(e.what()));
    } catch (...) {
        oui_copy(c->gate_error, "The mod preparation callback raised an exception.");
    }
    c->prepare_failed = true;
    return false;
}

bool launch_commit_record_token(LaunchCommit* c, const ModProviderOps* m, const char* content_path, void* token)
{
    try {
        // The path is copied first because it is the only step that can throw. If it does, the
        // provider, token and valid flag of the earlier record are still unchanged.
        c->prepared_path = content_path ? content_path : "";
    } catch (const std::exception& e) {
        oui_copy(c->gate_error, text_or_failed(e.what()));
        return false;
    }
    c->prepared_provider = m;
    c->prepared_token = token;
    c->token_valid = true;
    c->prepare_failed = false;
    return true;
}

// Only fills in the record; the thread starts when oui_start_commit_thread sees start_pending. The
// path is copied, but the context is kept as a pointer and must stay alive until the worker is
// done.
bool launch_commit_arm(LaunchCommit* c, int (*check_play)(void*, const char*), const char* (*last_error)(void*),
                       void* context, const char* content_path)
{
    // Refusing while a commit runs keeps the path and callbacks from changing under the worker
    // that is reading them.
    if (c->running || !check_play) return false;
    try {
        c->content_path = content_path ? content_path : "";
    } catch (const std::exception& e) {
        oui_copy(c->worker_error, text_or_failed(e.what()));
        return false;
    }
    c->check_play = check_play;
    c->last_error = last_error;
    c->context = context;
    c->worker_error[0] = 0;
    c->ok = false;
    // Cleared before the thread exists, so the finished mark of an earlier commit is not taken for
    // this one.
    c->done = false;
    c->running = true;
    c->start_pending = true;
    return true;
}

static bool arm_for(LaunchCommit* c, const ModProviderOps* m, const char* content_path)
{
    return launch_commit_arm(c, m->check_play, m->last_error, m->context, content_path);
}

// Returns 1 when the provider is ready, 2 when a commit has been armed and 3 on refusal or
// failure. The provider's 0 leads to arming, so it gives 2, or 3 if arming fails; any other value,
// such as -1, gives 3 with the provider's error text. On 1 nothing is armed, and the next step is
// the caller's.
int launch_commit_try_quick(LaunchCommit* c, const ModProviderOps* m, const char* content_path, bool launch)
{
    c->gate_error[0] = 0;
    try {
        const int32_t r = m->quick_launch(m->context, content_path, content_path, launch ? 1 : 0);
        if (r == 1) return 1;
        if (r == 0) {
            c->launch_after_commit = launch;
            return arm_for(c, m, content_path) ? 2 : 3;
        }
        oui_copy(c->gate_error, provider_error(m));
        return 3;
    } catch (const std::exception& e) {
        oui_copy(c->gate_error, text_or_failed(e.what()));
    } catch (...) {
        oui_copy(c->gate_error, "The mod preparation callback raised an exception.");
    }
    // Reached only after an exception; an ordinary refusal has returned above without setting this
    // flag.
    c->prepare_failed = true;
    return 3;
}

// Runs on its own thread, where an escaping exception would end the whole process, so everything
// is caught and turned into worker_error.
void launch_commit_worker(LaunchCommit* c)
{
    try {
        const int r = c->check_play(c->context, c->content_path.c_str());
        c->ok = r != 0;
        if (!c->ok) {
            const char* e = c->last_error ? c->last_error(c->context) : nullptr;
            oui_copy(c->worker_error, text_or_failed(e));
        }
    } catch (const std::exception& e) {
        c->ok = false;
        oui_copy(c->worker_error, text_or_failed(e.what()));
    } catch (...) {
        c->ok = false;
        oui_copy(c->worker_error, "The mod operation raised an exception.");
    }
    // Must stay the last write: the release store makes ok and worker_error visible to a thread
    // that reads done with acquire and finds it true.
    c->done.store(true, std::memory_order_release);
}

void oui_start_commit_thread(LaunchCommit* c)
{
    if (!c || !c->start_pending) return;
    // Cleared before the attempt, so calling this every frame starts one thread per armed commit.
    c->start_pending = false;
    try {
        // Assigning to a std::thread that is still joinable terminates the process, so the worker
        // of an earlier commit must have been joined by now.
        c->worker = std::thread(launch_commit_worker, c);
    } catch (const std::exception& e) {
        oui_copy(c->worker_error, text_or_failed(e.what()));
        c->ok = false;
        // A thread that could not start is recorded like a finished, failed commit, so that code
        // waiting for done does not wait forever.
        c->done.store(true, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The gate
// ---------------------------------------------------------------------------
// Check play on the UI thread: 1 passed, 0 refused (text in gate_error).
static bool check_now(const ModProviderOps* m, const char* content_path, char* error, size_t error_size)
{
    try {
        // A pass leaves the error buffer as it was, so old text in it has to be cleared by the
        // caller.
        if (m->check_play(m->context, content_path)) return true;
        oui_copy_text(error, error_size, provider_error(m));
    } catch (const std::exception& e) {
        oui_copy_text(error, error_size, text_or_failed(e.what()));
    } catch (...) {
        oui_copy_text(error, error_size, "The mod operation raised an exception.");
    }
    return false;
}

// The worker_error fallback covers an arm that failed while copying the path, as launch_commit_arm
// puts its text there and not in gate_error.
static void report(LauncherState* s, const LaunchCommit* c)
{
    oui_copy(s->status_text, c->gate_error[0] ? c->gate_error : c->worker_error);
    oui_set_page(s, LAUNCHER_PAGE_MODS);
}

static void play(LauncherState* s)
{
    s->status_text[0] = 0;
    s->action = LAUNCHER_ACTION_PLAY;
}

// Each press ends in one of three ways: the PLAY action is set, a refusal is shown, or a commit is
// armed. In the last case it returns without setting an action, and launch_after_commit records
// that the game is to follow.
void launcher_play_pressed(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    const char* path = oui_selected_content_path(s);
    LaunchCommit* c = g_launch_commit;
    // 1. Outside the frame loop: check play at once.
    if (!c) {
        // With no commit record to hold a gate error, the refusal goes straight to status_text and
        // the page is not changed.
        if (m && m->check_play && !check_now(m, path, s->status_text, sizeof s->status_text)) return;
        play(s);
        return;
    }
    // 2.
    if (c->running) return;
    c->prepare_failed = false;
    c->gate_error[0] = 0;
    // 4.
    if (!m || !m->check_play) {
        play(s);
        return;
    }
    // 3.1
    if (s->in_game || !m->async_commit) {
        // This check runs on the calling thread, so the launcher does not respond until the
        // provider returns.
        if (check_now(m, path, c->gate_error, sizeof c->gate_error)) play(s);
        else report(s, c);
        return;
    }
    int r;
    if (m->quick_launch && m->prepare_content) {
        // 3.2
        void* token = nullptr;
        // The token is recorded before the quick launch is tried. Either step leaves its message
        // in gate_error when it fails.
        if (!launch_commit_prepare(c, m, &token) || !launch_commit_record_token(c, m, path, token)) {
            report(s, c);
            return;
        }
        r = launch_commit_try_quick(c, m, path, true);
        // "Ready" means the provider's own preparation has nothing left to
        // do; its check play still has to pass before the game starts, so
        // it runs on the worker like any commit.
        if (r == 1) {
            // launch_commit_try_quick sets this flag only when the provider answers 0, so the
            // ready case has to set it here.
            c->launch_after_commit = true;
            r = arm_for(c, m, path) ? 2 : 3;
        }
    } else {
        // 3.3
        c->launch_after_commit = true;
        r = arm_for(c, m, path) ? 2 : 3;
    }
    // 3.4
    if (r == 3) report(s, c);
}

// Without a provider or its check there is nothing to refuse, so the answer is true. Otherwise the
// check runs at once on the calling thread and a refusal's text goes to status_text.
bool launcher_check_play_on_close(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m || !m->check_play) return true;
    return check_now(m, oui_selected_content_path(s), s->status_text, sizeof s->status_text);
}

// ---------------------------------------------------------------------------
// [SECTION] The frame loop's pre-check
// ---------------------------------------------------------------------------
bool launch_commit_supported(const LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    return m && m->async_commit && m->check_play && m->quick_launch && m->prepare_content;
}

// Prepares as PLAY does but passes launch as false, so a commit armed here is not marked to start
// the game. False means a failure whose text is in gate_error or worker_error.
bool launch_commit_precheck(LaunchCommit* c, LauncherState* s, const char* content_path)
{
    const ModProviderOps* m = s->mod_provider;
    // This return must come before the error texts are cleared, because a running worker may be
    // writing worker_error.
    if (c->running || !launch_commit_supported(s)) return true;
    c->gate_error[0] = 0;
    c->worker_error[0] = 0;
    void* token = nullptr;
    if (!launch_commit_prepare(c, m, &token)) return false;
    if (!launch_commit_record_token(c, m, content_path, token)) return false;
    // Ready (1) and armed (2) both count as passed; an armed commit has yet to deliver its result.
    return launch_commit_try_quick(c, m, content_path, false) != 3;
}
