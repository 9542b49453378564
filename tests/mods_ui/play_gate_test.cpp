// The PLAY gate and the launch commit's steps in process, over a provider
// table whose answers the test writes: a check play at once, an armed
// commit and its worker, the quick path (whose "ready" must still run check
// play), the frame loop's pre-check, and every exception a provider may
// throw becoming a text. The window tests show the same outcomes through
// the launcher's result codes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "fake_provider.h"
#include "launcher/mods_ui/launch_commit.h"
#include "launcher/state/launcher_state.h"

namespace {

// Presses PLAY against a fake provider and checks what comes out in the launcher state, the commit
// record and the fake's call log. Each test edits its copy of the table or sets hooks in the
// global fake::mods(), then calls the gate. Without async_commit the press gets its answer in the
// same call; with it the press only arms the commit, and run_commit() then plays the frame loop's
// part: start, work, settle. The gate reaches the commit through the global g_launch_commit, which
// SetUp points at the fixture's record and TearDown clears.
struct Gate : ::testing::Test {
    ModProviderOps table = fake::table();
    std::unique_ptr<LauncherState> s{new LauncherState{}};
    std::unique_ptr<LaunchCommit> commit{new LaunchCommit{}};

    void SetUp() override
    {
        // The fake's hooks and log live outside the fixture, so what one test leaves there would
        // otherwise reach the next.
        fake::reset();
        s->mod_provider = &table;
        // The gate hands this path to the provider, which is why the expected log lines read
        // "check /roms/game.sfc".
        std::snprintf(s->media.game.game_path, sizeof s->media.game.game_path, "/roms/game.sfc");
        g_launch_commit = commit.get();
    }
    void TearDown() override
    {
        // Destroying a thread that is still joinable ends the process, and the worker writes into
        // the commit. Both are settled here, before the fixture's members are destroyed.
        if (commit->worker.joinable()) commit->worker.join();
        g_launch_commit = nullptr;
    }
    // Runs an armed commit's worker here and settles it as the frame loop
    // does.
    void run_commit()
    {
        // A failed ASSERT leaves only this helper and not the calling test, so later expectations
        // there may fail as a consequence.
        ASSERT_TRUE(commit->running);
        ASSERT_TRUE(commit->start_pending);
        commit->start_pending = false;
        // Called as a plain function on this thread, so the outcome is complete on return and no
        // join is needed.
        launch_commit_worker(commit.get());
        ASSERT_TRUE(commit->done);
        commit->running = false;
        // Success alone does not start the game. The commit must also have been armed by a PLAY
        // press, since a passing pre-check has launch_after_commit false.
        if (commit->ok && commit->launch_after_commit) s->action = LAUNCHER_ACTION_PLAY;
    }
};

TEST_F(Gate, WithoutAProviderPlayStartsAtOnce)
{
    s->mod_provider = nullptr;
    launcher_play_pressed(s.get());
    EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
    // A provider that lacks check_play counts as having nothing to ask, just like no provider.
    ModProviderOps no_check = table;
    no_check.check_play = nullptr;
    s->mod_provider = &no_check;
    // The first press left PLAY here; without the reset the last expectation would pass even if
    // the second press did nothing.
    s->action = 0;
    launcher_play_pressed(s.get());
    EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
}

TEST_F(Gate, CheckPlayAtOncePassesOrRefusesWithTheProvidersText)
{
    // The verdict must be the same with and without a commit record; the record only decides
    // whether a refusal also opens the Mods page.
    for (bool with_record : {false, true}) {
        SCOPED_TRACE(with_record ? "in the frame loop" : "without a commit record");
        g_launch_commit = with_record ? commit.get() : nullptr;
        // The round before ended with PLAY and a log entry, and the same state object is used
        // again, so log, action and page start over.
        fake::reset();
        s->action = 0;
        s->page = LAUNCHER_PAGE_HOME;
        // A refusal has two parts: the return value 0, and the text left in fake::mods().error,
        // which must arrive in status_text.
        fake::mods().check = [](const char*) {
            fake::mods().error = "Resolve the highlighted mod conflicts before Play.";
            return 0;
        };
        launcher_play_pressed(s.get());
        EXPECT_EQ(s->action, 0);
        EXPECT_STREQ(s->status_text, "Resolve the highlighted mod conflicts before Play.");
        EXPECT_EQ(s->page, with_record ? LAUNCHER_PAGE_MODS : LAUNCHER_PAGE_HOME);
        EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"check /roms/game.sfc"}));
        // With no hook set the fake's check play passes.
        fake::mods().check = nullptr;
        launcher_play_pressed(s.get());
        EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
        EXPECT_STREQ(s->status_text, "") << "a pass clears the old refusal";
    }
    // A refusal without a text and a thrown one.
    fake::mods().check = [](const char*) -> int32_t { throw std::runtime_error(""); };
    // The loop's last press set PLAY. Both throwing checks below must leave the cleared action at
    // 0, which is tested once at the end.
    s->action = 0;
    launcher_play_pressed(s.get());
    // The exception's what() is empty, so the general text takes its place and the player never
    // sees a blank refusal.
    EXPECT_STREQ(s->status_text, "The mod operation failed.");
    // An int is no std::exception and carries no message to show, so it gets a fixed text of its
    // own.
    fake::mods().check = [](const char*) -> int32_t { throw 42; };
    launcher_play_pressed(s.get());
    EXPECT_STREQ(s->status_text, "The mod operation raised an exception.");
    EXPECT_EQ(s->action, 0);
}

TEST_F(Gate, TheInGameLauncherChecksAtOnceEvenForAnAsyncProvider)
{
    table.async_commit = 1;
    // in_game outweighs async_commit: the check runs inside the press and no commit is armed.
    s->in_game = true;
    launcher_play_pressed(s.get());
    EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
    EXPECT_FALSE(commit->running);
    EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"check /roms/game.sfc"}));
}

TEST_F(Gate, AnAsyncProviderChecksOnTheWorkerAndASecondPressIsIgnored)
{
    table.async_commit = 1;
    launcher_play_pressed(s.get());
    EXPECT_EQ(s->action, 0);
    EXPECT_TRUE(commit->running);
    EXPECT_TRUE(commit->launch_after_commit);
    EXPECT_TRUE(fake::mods().log.empty()) << "nothing runs on the UI thread";
    // The commit is still waiting to start. The single "check" in the log after run_commit() shows
    // that this press did not add another run.
    launcher_play_pressed(s.get());
    EXPECT_TRUE(commit->start_pending) << "ignored while running";
    run_commit();
    EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"check /roms/game.sfc"}));
    EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
}

TEST_F(Gate, AQuickPathThatSaysReadyStillRunsCheckPlay)
{
    table.async_commit = 1;
    table.quick_launch = fake::quick_launch;
    table.prepare_content = fake::prepare_content;
    // The quick path answers 1 for ready and 0 for work still to do; other values refuse.
    fake::mods().quick = [](const char*, int32_t) { return 1; };
    fake::mods().check = [](const char*) {
        fake::mods().error = "The ROM is not the one the enabled mods were made for.";
        return 0;
    };
    launcher_play_pressed(s.get());
    EXPECT_EQ(s->action, 0) << "ready is not a pass";
    EXPECT_TRUE(commit->token_valid);
    // The ready answer is kept with the path it was given for, yet the commit is armed all the
    // same, as run_commit() asserts.
    EXPECT_EQ(commit->prepared_path, "/roms/game.sfc");
    run_commit();
    // The order matters: quick path during the press, check play on the worker. "launch" marks a
    // PLAY press, where a pre-check logs "prepare".
    EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"quick /roms/game.sfc launch", "check /roms/game.sfc"}));
    EXPECT_FALSE(commit->ok);
    EXPECT_STREQ(commit->worker_error, "The ROM is not the one the enabled mods were made for.");
    EXPECT_EQ(s->action, 0);
    // A passing check play after a ready quick path plays.
    fake::mods().check = nullptr;
    fake::mods().log.clear();
    launcher_play_pressed(s.get());
    run_commit();
    EXPECT_EQ(s->action, LAUNCHER_ACTION_PLAY);
}

TEST_F(Gate, QuickPathOutcomes)
{
    table.async_commit = 1;
    table.quick_launch = fake::quick_launch;
    table.prepare_content = fake::prepare_content;
    struct Case {
        const char* name;
        std::function<int32_t(const char*, int32_t)> quick;
        int result;
        // Failures found before the worker starts are put in gate_error; those of the worker
        // itself go to worker_error.
        const char* gate_error;
        // True only when a callback threw. A refusal by return value, such as 7 or -1, leaves it
        // false.
        bool prepare_failed;
    } cases[] = {
        {"must run", [](const char*, int32_t) { return 0; }, 2, "", false},
        {"refused", [](const char*, int32_t) { fake::mods().error = "Pack missing."; return 7; }, 3, "Pack missing.", false},
        {"refused without a text", [](const char*, int32_t) { fake::mods().error.clear(); return -1; }, 3,
         "The mod operation failed.", false},
        {"a standard exception without a message",
         [](const char*, int32_t) -> int32_t { throw std::runtime_error(""); }, 3, "The mod operation failed.", true},
        {"a standard exception", [](const char*, int32_t) -> int32_t { throw std::runtime_error("disk full"); }, 3,
         "disk full", true},
        {"anything else", [](const char*, int32_t) -> int32_t { throw "boom"; }, 3,
         "The mod preparation callback raised an exception.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a commit armed, which must not carry over into the next one.
        launch_commit_reset(commit.get());
        fake::mods().quick = c.quick;
        // Result 2 means the commit was armed for the worker, 3 that the gate failed. The
        // provider's 0 becomes 2, while 7, -1 and the three throws all become 3.
        EXPECT_EQ(launch_commit_try_quick(commit.get(), &table, "/roms/game.sfc", false), c.result);
        EXPECT_STREQ(commit->gate_error, c.gate_error);
        EXPECT_EQ(commit->prepare_failed, c.prepare_failed);
        EXPECT_EQ(commit->running, c.result == 2);
        if (c.result == 2) {
            EXPECT_FALSE(commit->launch_after_commit) << "a pre-check does not launch";
        }
    }
    // Through the gate a failure goes to the status line and the Mods page.
    launch_commit_reset(commit.get());
    fake::mods().quick = [](const char*, int32_t) -> int32_t { throw std::runtime_error("disk full"); };
    launcher_play_pressed(s.get());
    EXPECT_STREQ(s->status_text, "disk full");
    EXPECT_EQ(s->page, LAUNCHER_PAGE_MODS);
    EXPECT_EQ(s->action, 0);
}

TEST_F(Gate, APreparationThatThrowsFailsTheGate)
{
    table.async_commit = 1;
    table.quick_launch = fake::quick_launch;
    table.prepare_content = fake::prepare_content;
    fake::mods().prepare = []() -> void* { throw std::runtime_error("no room"); };
    void* token = nullptr;
    EXPECT_FALSE(launch_commit_prepare(commit.get(), &table, &token));
    EXPECT_STREQ(commit->gate_error, "no room");
    EXPECT_TRUE(commit->prepare_failed);
    // The same failure through a PLAY press, now with a thrown value that has no message.
    fake::mods().prepare = []() -> void* { throw 1; };
    launcher_play_pressed(s.get());
    EXPECT_STREQ(s->status_text, "The mod preparation callback raised an exception.");
    EXPECT_FALSE(commit->running);
    EXPECT_TRUE(fake::mods().log.empty()) << "no quick path after a failed preparation";
}

TEST_F(Gate, TheWorkerTurnsEveryOutcomeIntoAText)
{
    struct Case {
        const char* name;
        std::function<int32_t(const char*)> check;
        // May be null. A refusal then has no text to fetch and gets the general one.
        const char* (*last_error)(void*);
        bool ok;
        const char* error;
    } cases[] = {
        {"pass", [](const char*) { return 1; }, fake::last_error, true, ""},
        {"refusal", [](const char*) { fake::mods().error = "Needs its pack."; return 0; }, fake::last_error, false,
         "Needs its pack."},
        {"refusal without last error", [](const char*) { return 0; }, nullptr, false, "The mod operation failed."},
        {"a standard exception", [](const char*) -> int32_t { throw std::logic_error("bad state"); }, fake::last_error,
         false, "bad state"},
        {"anything else", [](const char*) -> int32_t { throw 3.5; }, fake::last_error, false,
         "The mod operation raised an exception."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch_commit_reset(commit.get());
        // A text left by the case before could otherwise pass for this one's.
        fake::mods().error.clear();
        fake::mods().check = c.check;
        // The path and the callbacks are given to the commit directly, so this test goes round the
        // gate and its state.
        ASSERT_TRUE(launch_commit_arm(commit.get(), fake::check_play, c.last_error, nullptr, "/roms/game.sfc"));
        EXPECT_FALSE(launch_commit_arm(commit.get(), fake::check_play, c.last_error, nullptr, "/other"))
            << "not while one runs";
        // The real thread, joined as the frame loop joins it.
        oui_start_commit_thread(commit.get());
        EXPECT_FALSE(commit->start_pending);
        // The join comes before done, ok and worker_error are read, because the worker writes them
        // without this thread waiting otherwise.
        commit->worker.join();
        EXPECT_TRUE(commit->done);
        EXPECT_EQ(commit->ok, c.ok);
        EXPECT_STREQ(commit->worker_error, c.error);
    }
    // Clears the last case's commit, so the refusal below can come only from the null check play
    // and not from a commit still marked as running.
    launch_commit_reset(commit.get());
    EXPECT_FALSE(launch_commit_arm(commit.get(), nullptr, nullptr, nullptr, "/x")) << "no check play, no commit";
}

TEST_F(Gate, ThePreCheckPreparesAndTriesTheQuickPathWithoutLaunching)
{
    EXPECT_FALSE(launch_commit_supported(s.get()));
    table.async_commit = 1;
    EXPECT_FALSE(launch_commit_supported(s.get())) << "the quick path's members are needed too";
    table.quick_launch = fake::quick_launch;
    table.prepare_content = fake::prepare_content;
    EXPECT_TRUE(launch_commit_supported(s.get()));
    fake::mods().quick = [](const char*, int32_t) { return 1; };
    // True means only that the pre-check did not fail. It is returned both when the quick path is
    // ready and nothing runs, as here, and when a commit was armed, as for other.sfc.
    EXPECT_TRUE(launch_commit_precheck(commit.get(), s.get(), "/roms/game.sfc"));
    EXPECT_FALSE(commit->running);
    // The fake's default preparation returns the address of its own state as the token.
    EXPECT_EQ(commit->prepared_token, &fake::mods());
    fake::mods().quick = [](const char*, int32_t) { return 0; };
    EXPECT_TRUE(launch_commit_precheck(commit.get(), s.get(), "/roms/other.sfc"));
    EXPECT_TRUE(commit->running);
    EXPECT_FALSE(commit->launch_after_commit);
    // Also clears running, so the third pre-check does not meet a busy commit.
    run_commit();
    EXPECT_EQ(s->action, 0) << "a pre-check never plays";
    fake::mods().quick = [](const char*, int32_t) { fake::mods().error = "Stale pack."; return 9; };
    EXPECT_FALSE(launch_commit_precheck(commit.get(), s.get(), "/roms/third.sfc"));
    EXPECT_STREQ(commit->gate_error, "Stale pack.");
    // Check play appears once, for other.sfc, whose quick path answered 0. Ready for game.sfc and
    // the refusal for third.sfc start no worker.
    EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"quick /roms/game.sfc prepare", "quick /roms/other.sfc prepare",
                                                          "check /roms/other.sfc", "quick /roms/third.sfc prepare"}));
}

TEST_F(Gate, ClosingTheInGameLauncherRunsCheckPlay)
{
    fake::mods().check = [](const char*) {
        fake::mods().error = "Needs its pack.";
        return 0;
    };
    // The answer comes back as the return value and needs no worker; false goes with a text in the
    // status line.
    EXPECT_FALSE(launcher_check_play_on_close(s.get()));
    EXPECT_STREQ(s->status_text, "Needs its pack.");
    EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"check /roms/game.sfc"}));
    fake::mods().check = [](const char*) { return 1; };
    EXPECT_TRUE(launcher_check_play_on_close(s.get()));
}

}  // namespace
