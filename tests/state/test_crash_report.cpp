// Crash reports: their JSON escaping and cutting, the breadcrumb ring, the
// per-title work-RAM probes, real crashes in a child and the host log under
// many threads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "json_mini.h"
#include "state_files.h"
#include "runtime/quirks.h"
#include "runtime/state/crash_report.h"
#include "runtime/state/host_log.h"

namespace {

// Runs the escaper into a local buffer and returns the text it ended with a NUL. The limit is
// handed on as the size of the output, so it must not pass the 1024 bytes of the buffer.
std::string escape(const char* text, uint32_t limit = 256)
{
    char out[1024];
    crash_json_escape(text, out, limit);
    return out;
}

std::string case_dir(const std::string& name) { return fresh_dir("kvcrash_", name); }

// Returns full paths, in whatever order readdir gives them, so callers may rely on the count but
// not on the order. A directory that cannot be opened gives an empty list, the same as one without
// a match.
std::vector<std::string> files_starting(const std::string& dir, const char* prefix)
{
    std::vector<std::string> out;
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* e = readdir(dp))
            if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) out.push_back(dir + "/" + e->d_name);
        closedir(dp);
    }
    return out;
}

// Runs body in a child process and returns its wait status.
int run_child(const std::function<void()>& body)
{
    // Text still buffered here would be copied into the child by fork and could be printed twice,
    // so both streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Reached only when the body returns. _exit skips the atexit handlers and the stdio flush,
        // so the child cannot run on into the rest of the test program or its teardown.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The keys are in the order the report writes them, since the tests compare whole vectors: a key
// that is missing, added or moved fails. "fatal" has its place between "breadcrumbs" and "seh",
// which is why it is pushed between the two lists.
std::vector<std::string> expected_keys(bool fatal)
{
    std::vector<std::string> k = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs"};
    if (fatal) k.push_back("fatal");
    for (const char* s : {"seh", "status", "cpu", "wram", "ozmar_stack", "stack_balance", "stack_balance_disabled",
                          "unresolved_abandons", "dispatch_log", "ppu_frames", "wram_probes", "dma_events",
                          "trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire", "threads"})
        k.push_back(s);
    return k;
}

// "threads_error" may or may not be in a report, so it is taken off before the comparison, but
// only as the last key. Anywhere else it stays in the list and makes the comparison fail.
std::vector<std::string> top_keys_without_threads_error(const JsonValue& v)
{
    std::vector<std::string> k = v.keys();
    if (!k.empty() && k.back() == "threads_error") k.pop_back();
    return k;
}

}  // namespace

TEST(CrashJson, EscapesEveryByteIntoValidJson)
{
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"q\"t\tb\x01", "q\\\"t\\tb\\u0001"},
        {"back\\slash\r\n", "back\\\\slash\\r\\n"},
        {"\x1f", "\\u001f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"bad \xff byte", "bad \\ufffd byte"},
        {"stray \x80 continuation", "stray \\ufffd continuation"},
        {"overlong \xc0\xaf", "overlong \\ufffd\\ufffd"},
        {"surrogate \xed\xa0\x80", "surrogate \\ufffd\\ufffd\\ufffd"},
        {"cut \xe2\x82", "cut \\ufffd\\ufffd"},
        {"past max \xf4\x90\x80\x80", "past max \\ufffd\\ufffd\\ufffd\\ufffd"},
        {"\x7f", "\x7f"},
    };
    for (const Case& c : cases) {
        std::string got = escape(c.in);
        EXPECT_EQ(got, c.want) << c.in;
        JsonValue v;
        std::string err;
        // The escaper adds no quotes of its own, so they are put around its output to make a
        // complete JSON string for the reader.
        JsonReader r("\"" + got + "\"");
        EXPECT_TRUE(r.parse(&v, &err)) << c.in << ": " << err;
    }
}

TEST(CrashJson, LimitCutsBeforeACharacterNeverInsideAnEscape)
{
    // With limit L the output stops once it plus 6 would pass L - 1.
    EXPECT_EQ(escape("abcdefghij", 10), "abcd");
    // Each quote becomes two bytes. At 4 bytes written, 4 + 6 = 10 is within 11 and the third
    // quote goes in; at 6 bytes, 12 passes 11 and the fourth is dropped.
    EXPECT_EQ(escape("\"\"\"\"", 12), "\\\"\\\"\\\"");
    EXPECT_EQ(escape("\x01\x01", 12), "\\u0001");
    std::string all;
    // Starts at 1 because a zero byte would end the C string. The 255 bytes include control
    // characters, quotes and malformed UTF-8, so the limits below fall at many different places
    // within the output.
    for (int b = 1; b < 256; b++) all.push_back((char)b);
    for (uint32_t limit = 1; limit < 64; limit++) {
        std::string got = escape(all.c_str(), limit);
        EXPECT_LT(got.size(), limit);
        JsonReader r("\"" + got + "\"");
        JsonValue v;
        EXPECT_TRUE(r.parse(&v, nullptr)) << limit;
    }
}

namespace {
// The hook writes straight into the open report object, so its text must be a whole member with
// the trailing comma; without the comma the next key would make the report unparsable.
void title_section(FILE* f) { std::fprintf(f, "  \"title_section\": {\"ok\": true},\n"); }
}  // namespace

TEST(CrashReport, ReportKeepsTheLast160BreadcrumbsInOrder)
{
    std::string dir = case_dir("breadcrumbs");
    std::string report = dir + "/last_run_report.json";
    std::snprintf(g_report_dir, sizeof g_report_dir, "%s", dir.c_str());
    const char* old_path = g_last_run_report_path;
    // The global holds a pointer into this string and not a copy, so the old path must be put back
    // before the string goes out of scope. The report directory above is copied into its array
    // instead.
    g_last_run_report_path = report.c_str();
    g_crash_report_hook = title_section;

    // Other tests in this process may have logged already, so the index is checked relative to
    // this start. It counts lines written and does not wrap at the size of the ring.
    uint32_t base = host_log_write_index();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 200; i++) host_log("line %d \"q\" \t \x01 \xff", i);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("] line 199 "), std::string::npos);
    EXPECT_EQ(err.compare(0, 7, "[host +"), 0);
    post_mortem("atexit");
    g_crash_report_hook = nullptr;
    g_last_run_report_path = old_path;

    JsonValue v;
    std::string perr;
    ASSERT_TRUE(json_parse_file(report, &v, &perr)) << perr;
    // Whether a fatal message was recorded is state of the whole process, so the expected keys ask
    // for it rather than assume that none was. The check for preserved copies below makes the same
    // allowance.
    std::vector<std::string> want = expected_keys(crash_fatal_recorded());
    // The hook's section belongs directly before "stack_balance".
    auto at = std::find(want.begin(), want.end(), "stack_balance");
    want.insert(at, "title_section");
    EXPECT_EQ(top_keys_without_threads_error(v), want);
    EXPECT_EQ(v.get("reason")->str, "atexit");
    const JsonValue* bc = v.get("breadcrumbs");
    ASSERT_TRUE(bc);
    EXPECT_EQ(bc->get("write_idx")->num, (double)(base + 200));
    const JsonValue* events = bc->get("events");
    ASSERT_EQ(events->items.size(), 160u);
    // Of 200 lines the last 160 remain, so the oldest is 200 - 160 = 40. The reader turns the
    // escapes back into the tab and the 0x01 byte, but the 0xFF byte comes back as the three bytes
    // of U+FFFD, because the report replaced it.
    EXPECT_EQ(events->items.front().get("msg")->str, "line 40 \"q\" \t \x01 \xef\xbf\xbd");
    EXPECT_EQ(events->items.back().get("msg")->str, "line 199 \"q\" \t \x01 \xef\xbf\xbd");
    EXPECT_TRUE(files_starting(dir, "crash_report_").empty() || crash_fatal_recorded());
    EXPECT_TRUE(files_starting(dir, "crash_minidump_").empty());
}

TEST(CrashReport, WorkRamProbesOnlyForTheTitleThatAsksForThem)
{
    std::string dir = case_dir("probes");
    std::string report = dir + "/r.json";
    const char* old_path = g_last_run_report_path;
    g_last_run_report_path = report.c_str();
    uint32_t old_quirks = g_title_quirks;
    // Both passes write the same path, so the second parse also shows that a later report replaces
    // the earlier one. Without the quirk the "wram" object is still there, only the probes are
    // absent.
    for (bool on : {false, true}) {
        snes_set_title_quirks(on ? (uint32_t)QUIRK_CRASH_WRAM_PROBES : 0u);
        post_mortem("atexit");
        JsonValue v;
        std::string err;
        ASSERT_TRUE(json_parse_file(report, &v, &err)) << err;
        const JsonValue* wram = v.get("wram");
        ASSERT_TRUE(wram);
        if (on) {
            ASSERT_TRUE(wram->get("GameMode_0100"));
            EXPECT_EQ(wram->get("GameMode_0100")->items.size(), 16u);
            EXPECT_EQ(wram->get("init_sig_7F8000")->items.size(), 4u);
        } else {
            EXPECT_FALSE(wram->get("GameMode_0100"));
        }
    }
    snes_set_title_quirks(old_quirks);
    g_last_run_report_path = old_path;
}

namespace {

// One way for a child to end and what it must leave behind. A crash leaves a dump and a preserved
// copy of the report, a fatal exit leaves the copy and a "fatal" key but no dump, and a normal
// exit leaves the last-run report alone.
struct CrashCase {
    const char* name;
    std::function<void()> trigger;
    int exit_code;
    const char* reason;
    bool crash;   // dump file and preserved copy
    bool fatal;
};

// Volatile, so that the compiler has to load the address and emit the faulting write instead of
// reasoning about a constant. The value comes back as "fault_addr" in the report, where the test
// expects 16.
volatile uintptr_t g_bad_address = 16;

}  // namespace

TEST(CrashReport, CrashesLeaveReportsThatParseAndEndWithTheRightCode)
{
    const CrashCase cases[] = {
        {"abort", [] { std::abort(); }, 128 + SIGABRT, "signal", true, false},
        {"segv", [] { *(volatile int*)g_bad_address = 1; }, 128 + SIGSEGV, "seh", true, false},
        {"drill_fault",
         [] {
             // Set in the child only, so the environment of the test process and of the later
             // cases stays as it was.
             setenv("KORVANE_CRASH_TEST", "1", 1);
             // The drill must go off within these 200 ticks. If it did not, the loop would end,
             // the child would leave with code 0 and the exit code check would fail.
             for (int i = 0; i < 200; i++) crash_drill_tick();
         },
         128 + SIGSEGV, "seh", true, false},
        {"drill_die",
         [] {
             setenv("KORVANE_CRASH_TEST", "die", 1);
             for (int i = 0; i < 200; i++) crash_drill_tick();
         },
         1, "atexit", false, true},
        {"normal_exit", [] { std::exit(0); }, 0, "atexit", false, false},
    };
    for (const CrashCase& c : cases) {
        std::string dir = case_dir(c.name);
        std::string report = dir + "/last_run_report.json";
        int status = run_child([&] {
            std::snprintf(g_report_dir, sizeof g_report_dir, "%s", dir.c_str());
            g_last_run_report_path = report.c_str();
            // Keep the child's stderr out of the test log.
            FILE* quiet = getenv("KV_LOUD") ? nullptr : std::freopen("/dev/null", "w", stderr);
            (void)quiet;
            // Installed after the paths are set and only in the child, so the test process keeps
            // its own signal handling.
            crash_install_handlers();
            host_log("child %s starting", c.name);
            c.trigger();
        });
        // Even after a signal the child must exit by itself, with 128 plus the signal number, as
        // in 128 + 11 = 139 for SIGSEGV on Linux. A child killed by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.name;

        JsonValue v;
        std::string err;
        ASSERT_TRUE(json_parse_file(report, &v, &err)) << c.name << ": " << err;
        EXPECT_EQ(top_keys_without_threads_error(v), expected_keys(c.fatal)) << c.name;
        EXPECT_EQ(v.get("reason")->str, c.reason) << c.name;
        const JsonValue* seh = v.get("seh");
        if (std::strcmp(c.reason, "seh") == 0) {
            ASSERT_EQ(seh->kind, JsonValue::Object) << c.name;
            EXPECT_EQ(seh->get("code")->num, (double)SIGSEGV);
            EXPECT_EQ(seh->get("access")->str, "write") << c.name;
            EXPECT_EQ(seh->get("fault_addr")->num, 16.0) << c.name;
        } else {
            EXPECT_EQ(seh->kind, JsonValue::Null) << c.name;
        }
        if (c.fatal) {
            EXPECT_EQ(v.get("fatal")->str, "KORVANE_CRASH_TEST=die drill");
        }
        const JsonValue* threads = v.get("threads");
        ASSERT_TRUE(threads && threads->kind == JsonValue::Array) << c.name;
        if (c.crash) {
            // One thread with frames is enough, since other entries in the list may have none.
            bool frames = false;
            for (const JsonValue& t : threads->items) frames = frames || !t.get("frames")->items.empty();
            EXPECT_TRUE(frames) << c.name << ": the crashing thread's frames";
        }

        std::vector<std::string> copies = files_starting(dir, "crash_report_");
        std::vector<std::string> dumps = files_starting(dir, "crash_minidump_");
        EXPECT_EQ(copies.size(), (c.crash || c.fatal) ? 1u : 0u) << c.name;
        EXPECT_EQ(dumps.size(), c.crash ? 1u : 0u) << c.name;
        for (const std::string& copy : copies) {
            JsonValue cv;
            EXPECT_TRUE(json_parse_file(copy, &cv, &err)) << copy << ": " << err;
        }
        for (const std::string& dump : dumps) {
            FILE* f = std::fopen(dump.c_str(), "rb");
            ASSERT_TRUE(f);
            char magic[8] = {};
            EXPECT_EQ(std::fread(magic, 1, 8, f), 8u);
            std::fclose(f);
            // Compared with memcmp because the magic contains a zero byte, at which a string
            // comparison would stop before the final 1.
            EXPECT_EQ(std::memcmp(magic, "KVDUMP\0\1", 8), 0) << dump;
        }
    }
}

TEST(HostLog, ManyThreadsLogWithoutLosingALine)
{
    uint32_t before = host_log_write_index();
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; i++) host_log("thread %d line %d", t, i);
        });
    for (std::thread& th : threads) th.join();
    std::string err = ::testing::internal::GetCapturedStderr();
    // Eight threads of 100 lines each must move the index by exactly 800; two threads that took
    // the same slot would leave it short.
    EXPECT_EQ(host_log_write_index(), before + 800);
    BreadcrumbEntry last[HOST_LOG_RING_SIZE];
    ASSERT_EQ(host_log_breadcrumbs(last, HOST_LOG_RING_SIZE), (uint32_t)HOST_LOG_RING_SIZE);
    // With 800 lines just written, the whole ring must hold lines of these threads. An older,
    // empty or half-written entry would not start with "thread ".
    for (const BreadcrumbEntry& e : last) EXPECT_EQ(std::strncmp(e.msg, "thread ", 7), 0) << e.msg;
    // A text longer than the entry is cut to 191 characters.
    ::testing::internal::CaptureStderr();
    host_log("%s", std::string(500, 'x').c_str());
    ::testing::internal::GetCapturedStderr();
    // Asked for a single entry, the ring gives the newest one, which is the long text just logged.
    ASSERT_EQ(host_log_breadcrumbs(last, 1), 1u);
    EXPECT_EQ(std::strlen(last[0].msg), 191u);
}
