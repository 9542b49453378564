// The setup jobs on a real launcher state with stand-in hooks: the start
// protocol and its refusals, the poll's texts per kind, the chained rebuild
// that keeps the launcher busy until it ends, the relaunch action with the
// new program's path, failures that re-open the setup, the toolchain page's
// starter, the quiet update query, and the setup's completion rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/jobs/launcher_job.h"
#include "launcher/jobs/setup_job_starters.h"
#include "launcher/pages/first_run_setup.h"
#include "launcher/state/launcher_state.h"
#include "tests/support/child_process.h"

namespace {

// The tests start jobs whose hooks run beside the test thread, and oui_job_poll carries progress
// and results into the LauncherState that the test checks. The call counters and g_hold are atomic
// because both sides touch them while a job runs. The plain globals are set before a job starts,
// or read after run_to_end has seen it finish. A test adjusts desc, calls build(), starts a job,
// polls it to its end and then checks texts, flags and action.
std::atomic<int> g_prepare_calls, g_rebuild_calls, g_ensure_calls;
std::atomic<bool> g_hold{false};
std::string g_rebuild_out = "/build/helper.sh";
int g_ensure_mode;
std::string g_ensure_zip;
bool g_fail_prepare;

// Echoes the chosen path as its output, or fails with a two-line error text. Which of the two is
// decided by g_fail_prepare, set before the job starts.
int prepare_hook(const char* in, char* out, char* error, size_t error_size, LauncherProgressFn progress, void* user)
{
    g_prepare_calls++;
    progress(user, 0.5f, "half way");
    // A negative fraction carries no bar position, and the null text no new line; the job has to
    // get through such a report too.
    progress(user, -0.5f, nullptr);
    if (g_fail_prepare) {
        std::snprintf(error, error_size, "ROM verification failed (wrong dump).\nbad header");
        return 0;
    }
    // The signature gives a size for error but none for out, so the bound is written here.
    std::snprintf(out, 512, "%s", in);
    return 1;
}

int rebuild_hook(const char*, char* out, char*, size_t, LauncherProgressFn progress, void* user)
{
    // Counted before the wait, so a test can see that the rebuild has begun while g_hold still
    // keeps it from ending.
    g_rebuild_calls++;
    while (g_hold) usleep(1000);
    progress(user, 1.0f, "Exiting so the program can be rebuilt…");
    // With g_rebuild_out empty this still returns 1: success without a named program, which the
    // failure test relies on.
    std::snprintf(out, 512, "%s", g_rebuild_out.c_str());
    return 1;
}

int ensure_hook(int mode, const char* zip, char*, size_t, LauncherProgressFn, void*)
{
    g_ensure_calls++;
    g_ensure_mode = mode;
    // A null zip is stored as "", so a check against "" covers both no path and an empty one.
    g_ensure_zip = zip ? zip : "";
    return 1;
}

int ready_yes() { return 1; }
int ready_no() { return 0; }

int query_hook(char* installed, size_t isize, char* latest, size_t lsize)
{
    // Two differing versions, so that the query has an update to offer.
    std::snprintf(installed, isize, "1.2");
    std::snprintf(latest, lsize, "1.3");
    return 1;
}

class SetupJobs : public ::testing::Test {
protected:
    std::unique_ptr<LauncherState> state{new LauncherState};
    LauncherDescriptor desc{};
    DesktopConfig config{};
    std::string dir, rom, old_cwd;

    void SetUp() override
    {
        g_prepare_calls = g_rebuild_calls = g_ensure_calls = 0;
        g_hold = false;
        g_fail_prepare = false;
        g_rebuild_out = "/build/helper.sh";
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        dir = fresh_test_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        rom = dir + "/game.sfc";
        write_whole_file(rom, std::string(131072, '\0'));
        // The baseline is a game that needs a build in this run, with tools ready and prepare,
        // rebuild and relaunch chained. Tests override single fields before build().
        desc.system_name = "SUPER NINTENDO";
        desc.display_title = "Test Game";
        desc.player_count = 2;
        desc.no_selection_files = 1;  // nothing written beside the test program
        desc.setup_tools = 1;
        desc.toolchain_check = 1;
        desc.toolchain_ready = ready_yes;
        desc.toolchain_ensure = ensure_hook;
        desc.prepare_with_progress = prepare_hook;
        desc.rebuild = rebuild_hook;
        desc.prepare_busy_text = "Generating sources…";
        desc.prepare_done_text = "Sources ready — building…";
        desc.rebuild_busy_text = "Scheduling rebuild…";
        desc.chain_build_after_prepare = 1;
        desc.relaunch_after_build = 1;
        desc.generate_uses_selection = 1;
        desc.setup_required = 1;
        desc.reopen_setup_after_job = 1;
    }
    void TearDown() override
    {
        // The job has to be over before the fixture frees the state and descriptor it works with.
        oui_job_cancel_and_wait(state.get());
        (void)!chdir(old_cwd.c_str());
    }
    // Initialises the same LauncherState on each call, from desc and rom as they are then, so
    // changes to either belong before it.
    LauncherState* build() { return oui_state_init(state.get(), &config, &desc, rom.c_str()), state.get(); }

    // Polls until the job is no longer busy (or the action is set).
    void run_to_end(LauncherState* s)
    {
        // Gives up after 2000 polls a millisecond apart, about two seconds, without failing by
        // itself; the checks after the call then report a stuck job.
        for (int i = 0; i < 2000 && s->jobs.job_busy && s->action == 0; i++) {
            oui_job_poll(s);
            usleep(1000);
        }
    }
};

}  // namespace

TEST_F(SetupJobs, GenerateChainsTheRebuildThenRelaunches)
{
    LauncherState* s = build();
    ASSERT_TRUE(s->jobs.setup_wizard_open);
    EXPECT_EQ(s->jobs.setup_gate_open, 1);  // tools ready: the main page
    // False with setup_required and reopen_setup_after_job set; the last test clears both and gets
    // true.
    EXPECT_FALSE(oui_generate_available(s));
    ASSERT_TRUE(oui_start_disc_prepare_job(s, rom.c_str()));
    EXPECT_TRUE(s->jobs.job_busy);
    EXPECT_STREQ(s->jobs.job_status_text, "Generating sources…");
    // Still without a fraction even if the hook has already reported 0.5, since no poll has
    // brought that report over yet.
    EXPECT_FLOAT_EQ(s->jobs.job_progress, -1.0f);
    EXPECT_FALSE(oui_start_disc_prepare_job(s, rom.c_str()));  // one job at a time
    // Set before the first poll, because a poll starts the rebuild, which could otherwise finish
    // before the checks on its busy state.
    g_hold = true;
    // The prepare ends, the rebuild starts from the poll and holds.
    for (int i = 0; i < 2000 && g_rebuild_calls == 0; i++) {
        oui_job_poll(s);
        usleep(1000);
    }
    ASSERT_EQ(g_rebuild_calls.load(), 1);
    EXPECT_TRUE(s->jobs.job_busy);
    EXPECT_STREQ(s->jobs.job_status_text, "Scheduling rebuild…");
    EXPECT_FALSE(oui_setup_complete(s));
    g_hold = false;
    run_to_end(s);
    // Still one call: the refused second start did not run the hook.
    EXPECT_EQ(g_prepare_calls.load(), 1);
    EXPECT_EQ(s->action, LAUNCHER_ACTION_RELAUNCH);
    EXPECT_STREQ(s->relaunch_path, "/build/helper.sh");
    EXPECT_TRUE(s->build_succeeded);
    // The launcher's own closing text replaces the hook's last progress line.
    EXPECT_STREQ(s->jobs.job_status_text, "Build complete — restarting…");
    EXPECT_FALSE(s->jobs.job_busy);
}

TEST_F(SetupJobs, ProgressWithoutAFractionKeepsTheBar)
{
    LauncherState* s = build();
    // Holding the hook before its own report leaves the test's reports as the only ones until the
    // release.
    g_hold = true;
    ASSERT_TRUE(oui_start_rebuild_job(s));
    while (g_rebuild_calls == 0) usleep(1000);
    oui_job_progress(&g_launcher_job, 0.5f, "half way");
    oui_job_poll(s);
    EXPECT_FLOAT_EQ(s->jobs.job_progress, 0.5f);
    oui_job_progress(&g_launcher_job, -0.5f, "text only");
    oui_job_poll(s);
    EXPECT_FLOAT_EQ(s->jobs.job_progress, 0.5f);
    EXPECT_STREQ(s->jobs.job_status_text, "text only");
    g_hold = false;
    run_to_end(s);
    EXPECT_EQ(s->action, LAUNCHER_ACTION_RELAUNCH);
}

TEST_F(SetupJobs, PrepareWithoutAChainCountsAsTheBuild)
{
    desc.chain_build_after_prepare = 0;
    desc.prepare_done_text = nullptr;
    LauncherState* s = build();
    ASSERT_TRUE(oui_start_disc_prepare_job(s, rom.c_str()));
    run_to_end(s);
    EXPECT_STREQ(s->jobs.job_status_text, "Disc ready.");
    EXPECT_TRUE(s->build_succeeded);
    // No relaunch although relaunch_after_build is set: no rebuild ran to name a program.
    EXPECT_EQ(s->action, 0);
    EXPECT_EQ(g_rebuild_calls.load(), 0);
}

TEST_F(SetupJobs, FailuresShowTheHooksTextAndReopenTheSetup)
{
    LauncherState* s = build();
    g_fail_prepare = true;
    // Closed by hand, so that finding it open afterwards proves the failure reopened it.
    s->jobs.setup_wizard_open = false;
    ASSERT_TRUE(oui_start_disc_prepare_job(s, rom.c_str()));
    run_to_end(s);
    EXPECT_STREQ(s->jobs.job_error_text, "ROM verification failed (wrong dump).\nbad header");
    EXPECT_STREQ(s->jobs.job_status_text, "");
    EXPECT_TRUE(s->jobs.setup_wizard_open);
    EXPECT_EQ(g_rebuild_calls.load(), 0);
    // A rebuild that succeeds without naming its output is a failure.
    g_fail_prepare = false;
    g_rebuild_out = "";
    ASSERT_TRUE(oui_start_disc_prepare_job(s, rom.c_str()));
    run_to_end(s);
    // The hook wrote no error text, so the launcher's default appears.
    EXPECT_STREQ(s->jobs.job_error_text, "Rebuild failed.");
    EXPECT_EQ(s->action, 0);
    EXPECT_FALSE(s->build_succeeded);
}

TEST_F(SetupJobs, MissingHookAndKindSevenRunAsPrepare)
{
    desc.prepare_with_progress = nullptr;
    LauncherState* s = build();
    EXPECT_FALSE(oui_start_disc_prepare_job(s, rom.c_str()));  // refused: nothing to run
    LauncherJobHooks none{};
    oui_job_prepare(s, 7, 0, rom.c_str(), nullptr, &none);
    // The starter is bypassed here, so the test marks the job busy itself; run_to_end would
    // otherwise return without polling.
    s->jobs.job_busy = true;
    ASSERT_TRUE(oui_job_start());
    run_to_end(s);
    EXPECT_STREQ(s->jobs.job_error_text, "No prepare callback.");
}

TEST_F(SetupJobs, ToolchainStarterRules)
{
    desc.toolchain_ready = ready_no;
    LauncherState* s = build();
    EXPECT_EQ(s->jobs.setup_gate_open, 0);  // tools missing: the toolchain page
    EXPECT_FALSE(oui_toolchain_step_ready(s));
    EXPECT_FALSE(oui_start_toolchain_job(s));
    EXPECT_STREQ(s->jobs.job_error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    EXPECT_EQ(g_ensure_calls.load(), 0);
    std::snprintf(s->jobs.toolchain_zip_path, sizeof s->jobs.toolchain_zip_path, "/dl/pack.zip");
    EXPECT_TRUE(oui_toolchain_step_ready(s));
    ASSERT_TRUE(oui_start_toolchain_job(s));
    EXPECT_FALSE(oui_start_toolchain_job(s));  // a second press finds the launcher busy
    EXPECT_STREQ(s->jobs.job_title, "Installing build tools…");
    EXPECT_STREQ(s->jobs.job_status_text, "Installing toolchain from zip…");
    run_to_end(s);
    EXPECT_EQ(g_ensure_calls.load(), 1);
    EXPECT_EQ(g_ensure_mode, 0);
    EXPECT_EQ(g_ensure_zip, "/dl/pack.zip");
    // ready_no still answers 0, so this comes from the job's success and not from asking the hook
    // again.
    EXPECT_TRUE(s->jobs.toolchain_ok);
    EXPECT_EQ(s->jobs.setup_gate_open, 1);
    EXPECT_STREQ(s->jobs.job_status_text, "Build tools ready — continue with BIOS and disc.");
    // Ready and nothing offered: Next goes straight on.
    s->jobs.setup_gate_open = 0;
    // False here means that no job was needed, not that something failed: the page still moves on.
    EXPECT_FALSE(oui_start_toolchain_job(s));
    EXPECT_EQ(s->jobs.setup_gate_open, 1);
    EXPECT_STREQ(s->jobs.job_status_text, "Using existing portable toolchain.");
    // With download on and an update offered: mode 2.
    s->jobs.toolchain_outdated = true;
    s->jobs.toolchain_auto_download = true;
    ASSERT_TRUE(oui_start_toolchain_job(s));
    EXPECT_STREQ(s->jobs.job_title, "Updating build tools…");
    run_to_end(s);
    EXPECT_EQ(g_ensure_mode, 2);
    // The zip installed earlier is not handed over again for the download.
    EXPECT_EQ(g_ensure_zip, "");
}

TEST_F(SetupJobs, UpdateQueryRunsOnceQuietlyAndOffersTheUpdate)
{
    desc.toolchain_update_query = query_hook;
    LauncherState* s = build();
    ASSERT_TRUE(oui_start_toolchain_check_job(s));
    EXPECT_TRUE(s->jobs.quiet_job);
    run_to_end(s);
    EXPECT_FALSE(s->jobs.quiet_job);
    EXPECT_TRUE(s->jobs.toolchain_outdated);
    EXPECT_STREQ(s->jobs.toolchain_version_text, "1.2");
    EXPECT_STREQ(s->jobs.toolchain_latest_text, "1.3");
    // The tools are ready, yet the offered update brings the toolchain page back until the player
    // decides.
    EXPECT_EQ(s->jobs.setup_gate_open, 0);  // the update page
    EXPECT_FALSE(oui_start_toolchain_check_job(s));  // once per run
    oui_keep_current_toolchain(s);
    EXPECT_EQ(s->jobs.setup_gate_open, 1);
    EXPECT_STREQ(s->jobs.job_status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

TEST_F(SetupJobs, CompletionNeedsTheGameAndTheBuildOfThisRun)
{
    LauncherState* s = build();
    EXPECT_FALSE(oui_setup_complete(s));  // a build is required
    // Set by hand in place of a finished build job.
    s->build_succeeded = true;
    EXPECT_TRUE(oui_setup_complete(s));
    oui_setup_commit(s);
    EXPECT_FALSE(s->jobs.setup_wizard_open);
    // An already generated build only confirms the pick.
    desc.reopen_setup_after_job = 0;
    desc.setup_required = 0;
    s = build();
    EXPECT_TRUE(oui_generate_available(s));
    EXPECT_TRUE(oui_setup_complete(s));
    // Only the path changes from the passing case above, so the missing file alone makes the setup
    // incomplete.
    rom = dir + "/missing.sfc";
    s = build();
    EXPECT_FALSE(oui_setup_complete(s));
    EXPECT_TRUE(s->jobs.setup_wizard_open);  // no game: the wizard is wanted
}
