// The background-job record and its worker: the worker runs on copies (the
// starter's buffers and hook table may be gone), results and progress are
// handed over under the lock to the owner only, each kind calls its hook
// with its arguments or fails with its missing-hook text, and a running job
// is cancelled and waited for before its owner goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "launcher/jobs/launcher_job.h"

namespace {

// Only the addresses of these ints matter: they stand as two distinct owners. No LauncherState
// lies behind them, so job code run from these tests may compare an owner pointer but must not
// dereference it.
int g_owner_a, g_owner_b;
LauncherState* const kOwner = reinterpret_cast<LauncherState*>(&g_owner_a);
LauncherState* const kOther = reinterpret_cast<LauncherState*>(&g_owner_b);

// Plain variables written by the hooks on the worker thread; a test reads them only after
// wait_done has handed over the finished job.
std::string g_seen_input, g_seen_zip;
int g_seen_mode;
// Atomic because the test thread sets or polls them while a hook is still running.
std::atomic<bool> g_release{false}, g_cancelled{false}, g_in_hook{false};
// Index 0 counts cancel_hook calls with request 0, index 1 those with any other request.
std::atomic<int> g_cancel_calls[2];

// Polls up to 500 times with a 2 ms sleep, so about one second, and returns the record of the take
// that saw the end. On a timeout it adds a non-fatal failure and returns a record whose finished
// is false.
LauncherJobTaken wait_done(LauncherState* owner = kOwner)
{
    LauncherJobTaken t{};
    for (int i = 0; i < 500; i++) {
        oui_job_take(owner, &t);
        if (t.finished) return t;
        usleep(2000);
    }
    ADD_FAILURE() << "the job did not finish";
    return t;
}

// The hook gets no size for out, so the 512 written here is a contract: the caller's buffer must
// hold at least that many bytes.
int prepare_hook(const char* input, char* out, char* error, size_t error_size, LauncherProgressFn progress, void* user)
{
    g_seen_input = input;
    progress(user, 0.25f, "quarter");
    progress(user, -0.5f, nullptr);  // no text: the last one stays
    std::snprintf(out, 512, "%s.out", input);
    std::snprintf(error, error_size, "note");
    return 1;
}

// Fills both buffers without a NUL, so any terminator found in the taken texts must come from the
// job code.
int failing_hook(const char*, char* out, char* error, size_t error_size, LauncherProgressFn, void*)
{
    std::memset(out, 'x', 512);            // never terminated
    std::memset(error, 'y', error_size);
    return 0;
}

int ensure_hook(int mode, const char* zip, char*, size_t, LauncherProgressFn, void*)
{
    g_seen_mode = mode;
    // Makes a null archive path distinguishable from an empty string.
    g_seen_zip = zip ? zip : "(null)";
    return 1;
}

// Parks the worker until the test releases or cancels it. g_in_hook goes up first, so a test that
// waits for it knows the job is running. If both flags are set, cancellation wins and the hook
// returns 0.
int blocking_hook(const char*, char*, char* error, size_t error_size, LauncherProgressFn, void*)
{
    g_in_hook = true;
    while (!g_release && !g_cancelled) usleep(1000);
    std::snprintf(error, error_size, "%s", g_cancelled ? "Cancelled." : "released");
    return g_cancelled ? 0 : 1;
}

// Request 0 is only counted and does not lower g_cancelled, so a test that runs a second job after
// a cancel must lower it itself.
void cancel_hook(int32_t request)
{
    g_cancel_calls[request ? 1 : 0]++;
    if (request) g_cancelled = true;
}

int query_hook(char* installed, size_t isize, char* latest, size_t lsize)
{
    std::snprintf(installed, isize, "1.0");
    std::snprintf(latest, lsize, "1.1");
    return 1;
}

class LauncherJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen_input.clear();
        g_seen_zip.clear();
        // 0 is a mode the tests pass, so -1 marks a hook that was not called.
        g_seen_mode = -1;
        g_release = g_cancelled = g_in_hook = false;
        g_cancel_calls[0] = g_cancel_calls[1] = 0;
    }
    // A test that ends early may leave its job running; waiting here keeps that worker from
    // writing the globals while the next SetUp resets them.
    void TearDown() override { oui_job_cancel_and_wait(kOwner); }
};

// Fills a hook table and an input path on a frame that is gone, and
// scribbled over, by the time the worker runs.
__attribute__((noinline)) bool start_from_a_frame_that_goes_away(int32_t kind)
{
    char input[512];
    std::snprintf(input, sizeof input, "/roms/game.sfc");
    LauncherJobHooks hooks{};
    hooks.prepare_with_progress = prepare_hook;
    oui_job_prepare(kOwner, kind, 0, input, nullptr, &hooks);
    bool ok = oui_job_start();
    std::memset(input, 0, sizeof input);
    std::memset(&hooks, 0, sizeof hooks);
    return ok;
}

}  // namespace

TEST_F(LauncherJobTest, WorkerRunsOnCopiesAndHandsOverTheResult)
{
    ASSERT_TRUE(start_from_a_frame_that_goes_away(JOB_PREPARE));
    LauncherJobTaken other{};
    // A take by another owner must come back empty and also leave the result in place, since
    // wait_done still has to find it below.
    oui_job_take(kOther, &other);
    EXPECT_FALSE(other.progress_changed);
    EXPECT_FALSE(other.finished);
    LauncherJobTaken t = wait_done();
    EXPECT_EQ(g_seen_input, "/roms/game.sfc");
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.kind, JOB_PREPARE);
    EXPECT_STREQ(t.output_path, "/roms/game.sfc.out");
    EXPECT_STREQ(t.error_text, "note");
    // Taking the finished result also releases the record, shown by its owner going back to null.
    EXPECT_FALSE(oui_job_pending(kOwner));
    EXPECT_EQ(g_launcher_job.owner, nullptr);
}

TEST_F(LauncherJobTest, ProgressKeepsTheLastTextAndPassesTheFraction)
{
    LauncherJobHooks hooks{};
    hooks.rebuild = blocking_hook;
    oui_job_prepare(kOwner, JOB_REBUILD, 0, "in", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    while (!g_in_hook) usleep(1000);
    // The worker is parked in blocking_hook, which reports nothing itself, so these two calls are
    // the only progress. Both fall before one take, which therefore sees the second fraction,
    // -0.5, with the first text.
    oui_job_progress(&g_launcher_job, 0.25f, "quarter");
    oui_job_progress(&g_launcher_job, -0.5f, nullptr);
    LauncherJobTaken t{};
    oui_job_take(kOwner, &t);
    EXPECT_TRUE(t.progress_changed);
    EXPECT_FLOAT_EQ(t.progress, -0.5f);  // the poll leaves the bar alone for it
    EXPECT_STREQ(t.progress_text, "quarter");
    EXPECT_FALSE(t.finished);
    oui_job_take(kOwner, &t);
    EXPECT_FALSE(t.progress_changed);  // nothing new since
    // This table has no cancel hook, so only this flag lets the worker go. The checks above are
    // EXPECTs, so a failed one still reaches this line.
    g_release = true;
    t = wait_done();
    EXPECT_TRUE(t.ok);
    EXPECT_STREQ(t.error_text, "released");
}

TEST_F(LauncherJobTest, EachKindCallsItsHookOrNamesTheMissingOne)
{
    struct Case {
        int32_t kind;
        const char* error;
    } cases[] = {
        {JOB_PREPARE, "No prepare callback."},
        {JOB_REBUILD, "No rebuild callback."},
        {JOB_TOOLCHAIN, "No toolchain ensure callback."},
        {JOB_PGO_OPTIMIZE, "No PGO optimize callback."},
        {JOB_FMV_TIMING, "No FMV timing optimize callback."},
        {JOB_BIOS_PREPARE, "No BIOS prepare callback."},
        {JOB_TOOLCHAIN_CHECK, "No toolchain update check callback."},
        {7, "No prepare callback."},
        {-3, "No prepare callback."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        LauncherJobHooks none{};
        oui_job_prepare(kOwner, c.kind, 0, "x", nullptr, &none);
        // A missing hook does not stop the start; it shows up later as a finished job with ok
        // false and the text from the table.
        ASSERT_TRUE(oui_job_start());
        LauncherJobTaken t = wait_done();
        EXPECT_FALSE(t.ok);
        EXPECT_STREQ(t.error_text, c.error);
    }
    // Kind 7 runs as kind 0.
    LauncherJobHooks hooks{};
    hooks.prepare_with_progress = prepare_hook;
    oui_job_prepare(kOwner, 7, 0, "/r", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    LauncherJobTaken t = wait_done();
    EXPECT_TRUE(t.ok);
    // The taken record names the kind that ran, not the 7 that was asked for.
    EXPECT_EQ(t.kind, JOB_PREPARE);
    EXPECT_EQ(g_seen_input, "/r");
}

TEST_F(LauncherJobTest, ToolchainAndUpdateQueryArguments)
{
    LauncherJobHooks hooks{};
    hooks.toolchain_ensure = ensure_hook;
    hooks.toolchain_update_query = query_hook;
    oui_job_prepare(kOwner, JOB_TOOLCHAIN, 2, "", "", &hooks);
    ASSERT_TRUE(oui_job_start());
    EXPECT_TRUE(wait_done().ok);
    EXPECT_EQ(g_seen_mode, 2);
    EXPECT_EQ(g_seen_zip, "(null)");  // an empty archive path is none
    oui_job_prepare(kOwner, JOB_TOOLCHAIN, 0, "", "/dl/pack.zip", &hooks);
    ASSERT_TRUE(oui_job_start());
    EXPECT_TRUE(wait_done().ok);
    EXPECT_EQ(g_seen_mode, 0);
    EXPECT_EQ(g_seen_zip, "/dl/pack.zip");
    oui_job_prepare(kOwner, JOB_TOOLCHAIN_CHECK, 0, "", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    LauncherJobTaken t = wait_done();
    EXPECT_TRUE(t.ok);
    // The two versions differ, so swapped fields would be noticed.
    EXPECT_STREQ(t.version_text, "1.0");
    EXPECT_STREQ(t.latest_text, "1.1");
}

TEST_F(LauncherJobTest, UnterminatedHookTextsArriveTerminated)
{
    LauncherJobHooks hooks{};
    hooks.fmv_timing = failing_hook;
    oui_job_prepare(kOwner, JOB_FMV_TIMING, 0, "x", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    LauncherJobTaken t = wait_done();
    EXPECT_FALSE(t.ok);
    // A length of exactly one less than the field means that only the last byte was given up for
    // the NUL and nothing was cut earlier.
    EXPECT_EQ(std::strlen(t.output_path), sizeof t.output_path - 1);
    EXPECT_EQ(std::strlen(t.error_text), sizeof t.error_text - 1);
}

TEST_F(LauncherJobTest, CancelAndWaitStopsTheJobBeforeItsOwnerGoes)
{
    LauncherJobHooks hooks{};
    hooks.prepare_with_progress = blocking_hook;
    hooks.cancel = cancel_hook;
    oui_job_prepare(kOwner, JOB_PREPARE, 0, "x", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    EXPECT_EQ(g_cancel_calls[0].load(), 1);  // a new job clears an old request
    while (!g_in_hook) usleep(1000);
    EXPECT_TRUE(oui_job_pending(kOwner));
    oui_job_cancel_and_wait(kOther);  // not its job: nothing happens
    EXPECT_EQ(g_cancel_calls[1].load(), 0);
    EXPECT_TRUE(oui_job_pending(kOwner));
    // This sends request 1, which raises g_cancelled; blocking_hook then leaves its loop and the
    // wait can end.
    oui_job_cancel_and_wait(kOwner);
    EXPECT_EQ(g_cancel_calls[1].load(), 1);
    EXPECT_FALSE(oui_job_pending(kOwner));
    // The worker has ended: the record is free and the result is dropped.
    LauncherJobTaken t{};
    oui_job_take(kOwner, &t);
    EXPECT_FALSE(t.finished);
    // Left set, this flag would make blocking_hook return 0 at once, and the second job would
    // fail.
    g_cancelled = false;
    g_release = true;
    oui_job_prepare(kOwner, JOB_PREPARE, 0, "x", nullptr, &hooks);
    ASSERT_TRUE(oui_job_start());
    EXPECT_TRUE(wait_done().ok);
    // One request 0 per started job makes two; cancelling in between added none.
    EXPECT_EQ(g_cancel_calls[0].load(), 2);
}
