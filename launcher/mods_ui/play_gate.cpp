// The PLAY gate and the launch commit's worker. The mod provider is reached
// only through ModProviderOps; until the mod pages call its check-play and
// commit slots, a title's PLAY goes straight to play and no commit runs
// asynchronously.
#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/mods_ui/launch_commit.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

LaunchCommit* g_launch_commit;

void launch_commit_worker(LaunchCommit* c)
{
    c->ok = true;
    c->done = true;
}

void oui_start_commit_thread(LaunchCommit* c)
{
    if (!c || !c->start_pending) return;
    c->start_pending = false;
    try {
        c->done = false;
        c->running = true;
        c->worker = std::thread(launch_commit_worker, c);
    } catch (const std::exception& e) {
        oui_copy(c->worker_error, e.what()[0] ? e.what() : "The mod operation failed.");
        c->done = true;
    }
}

bool launch_commit_supported(const LauncherState*) { return false; }

bool launch_commit_precheck(LaunchCommit*, LauncherState*, const char*) { return true; }

void launcher_play_pressed(LauncherState* s) { s->action = LAUNCHER_ACTION_PLAY; }

void launcher_check_play_on_close(LauncherState*) {}
