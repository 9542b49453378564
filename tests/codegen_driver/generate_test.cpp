// The generate hook against a stand-in generator (a sh script run by a
// "python3" that hands it to /bin/sh): the command line, the JSON-lines
// progress, the build log with the generator's standard error whole, the
// error-line ring and the failure texts, exit 3 with the generator's own
// message, the time limit and the cancel that interrupt the whole process
// group, and the descriptors a child gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codegen/codegen_process.h"
#include "tests/codegen_driver/driver_fixture.h"

namespace fs = std::filesystem;

namespace {

// Keeps every progress call in order, so a test can compare the whole sequence. A null text is
// stored as "(null)" to tell it apart from an empty one.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void fn(void* user, float f, const char* text)
    {
        static_cast<Progress*>(user)->calls.emplace_back(f, text ? text : "(null)");
    }
};

// A process that has gone (or is only waiting to be reaped).
bool process_gone(pid_t pid)
{
    // In this file the state letter follows the command name, as in "123 (sleep) Z 1". The name
    // may itself contain spaces or parentheses, so the search starts from the last ')' and the
    // state is two characters further on.
    std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Fills g_codegen by hand, as if a project had been found, so the tests exercise the generate step
// without the search for a project.
class Generate : public DriverTest {
protected:
    std::string root, rom;

    void SetUp() override
    {
        DriverTest::SetUp();
        // python3 is left out because it needs a different script from the one fake_tools writes.
        // The call also narrows PATH to this directory, which is why PATH is set again below.
        fake_tools({"cmake", "ninja", "cc", "c++", "pkg-config"});
        fake_dev_files();
        // python3 runs its script with sh, so the generator can be a script.
        write_file_mode(dir + "/tools/bin/python3", "#!/bin/sh\nexec /bin/sh \"$@\"\n", 0755);
        // The fake directory stays first, so its python3 is found before a real one.
        setenv("PATH", (dir + "/tools/bin:/usr/bin:/bin").c_str(), 1);  // the scripts use sleep, tr
        root = make_project();
        // The space and the apostrophe would break a command line put together for a shell; the
        // path has to reach the generator as one argument.
        rom = dir + "/My Game's ROM.sfc";
        write_whole_file(rom, "rom");
        CodegenState& g = g_codegen;
        g.project_found = true;
        std::snprintf(g.project_root, sizeof g.project_root, "%s", root.c_str());
        std::snprintf(g.generator_script, sizeof g.generator_script, "%s/korvane/korvane_cli.py", root.c_str());
        // The configuration, output and header paths are relative to the project root and are
        // passed on unchanged, as the command-line test shows.
        std::snprintf(g.cfg_dir, sizeof g.cfg_dir, "ozmar");
        std::snprintf(g.out_dir, sizeof g.out_dir, "src/gen");
        std::snprintf(g.funcs_h, sizeof g.funcs_h, "ozmar/funcs.h");
        g.use_funcs_h = true;
        g.cfg_roots = true;
        std::snprintf(g.build_dir, sizeof g.build_dir, "%s/build", root.c_str());
        g.generate_timeout_seconds = 60;
        // Shortens the wait between interrupting a process group and killing it, so the tests that
        // stop a generator finish quickly.
        g_codegen_kill_grace_seconds = 0.5;
    }

    void TearDown() override
    {
        // The grace period is a global, so it goes back to 3 seconds for the tests that follow.
        g_codegen_kill_grace_seconds = 3.0;
        DriverTest::TearDown();
    }

    void generator(const std::string& body) { write_file_mode(root + "/korvane/korvane_cli.py", body); }

    // Runs the hook with local buffers and copies the texts out. The error is overwritten on every
    // run, so a text from an earlier run cannot satisfy a later check.
    int run(Progress* p, std::string* error, std::string* out = nullptr)
    {
        char e[1024] = "", o[512] = "";
        int r = codegen_generate(rom.c_str(), o, e, sizeof e, Progress::fn, p);
        *error = e;
        if (out) *out = o;
        return r;
    }

    std::string log() { return read_whole_file(root + "/build/korvane_rebuild.log"); }
};

}  // namespace

// The script writes to $PWD/args and the test reads root/args, so this also checks that the
// generator runs in the project root.
TEST_F(Generate, CommandLineProgressAndLog)
{
    // The last event has no newline after it, so it arrives only if the driver also handles an
    // unfinished line at the end of the output.
    generator(R"SH(printf 'ARGS' >"$PWD/args"; for a in "$@"; do printf '[%s]' "$a" >>"$PWD/args"; done
echo '{"event":"phase","phase":"read","pct":0.05,"message":"Reading the ROM"}'
echo '{"event":"phase","phase":"verify","message":"Verifying"}'
echo '{"event":"phase","phase":"emit","pct": 0.7,"message":""}'
echo '{"event":"log","message":"a log line"}'
echo '{"event": "log","message":"spaced event"}'
echo '{"event":"other","message":"ignored"}'
echo 'plain text line'
printf 'to stderr\nwhole\n' >&2
printf '{"event":"phase","phase":"done","pct":1.0,"message":"Module written"}')SH");
    Progress p;
    std::string error, out;
    ASSERT_EQ(run(&p, &error, &out), 1) << error;
    // On success the hook hands back the path of the ROM it used.
    EXPECT_EQ(out, rom);
    std::string args = read_whole_file(root + "/args");
    EXPECT_EQ(args, "ARGS[generate][--project-root=" + root + "][--rom=" + rom +
                        "][--cfg-dir=ozmar][--out-dir=src/gen][--funcs-h=ozmar/funcs.h][--cfg-roots][--json-progress]");
    // The first and last entries come from the driver itself, the five between from the script. A
    // missing pct becomes -1, an empty message falls back to the phase name ("emit"), and plain
    // text or an unknown event makes no call.
    std::vector<std::pair<float, std::string>> want = {
        {0.02f, "Starting korvane generate…"}, {0.05f, "Reading the ROM"}, {-1.0f, "Verifying"},
        {0.7f, "emit"},                       {-1.0f, "a log line"},      {1.0f, "Module written"},
        {1.0f, "Generate complete"}};
    ASSERT_EQ(p.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_FLOAT_EQ(p.calls[i].first, want[i].first) << i;
        EXPECT_EQ(p.calls[i].second, want[i].second) << i;
    }
    std::string l = log();
    EXPECT_NE(l.find("\n==== korvane generate ====\n"), std::string::npos);
    EXPECT_NE(l.find("a log line\n"), std::string::npos);
    EXPECT_NE(l.find("plain text line\n"), std::string::npos);
    EXPECT_NE(l.find("to stderr\nwhole\n"), std::string::npos);
    // The log event with a space after its "event" colon is neither reported nor logged, though a
    // space after "pct" is accepted.
    EXPECT_EQ(l.find("spaced event"), std::string::npos);
    EXPECT_EQ(l.find("ignored"), std::string::npos);
    // A later run appends a new header to the same, still open, log.
    ASSERT_EQ(run(&p, &error), 1);
    // Searching from one past the first header finds the second only if the log was appended to
    // and not started afresh.
    size_t first = log().find("==== korvane generate ====");
    EXPECT_NE(log().find("==== korvane generate ====", first + 1), std::string::npos);
}

// Each switch turned off must drop its option, and each expected digest must add one; the digests
// are empty in the other tests, so no such option appears there.
TEST_F(Generate, OptionsFollowTheDescriptor)
{
    generator(R"SH(for a in "$@"; do printf '[%s]' "$a"; done >"$PWD/args")SH");
    g_codegen.use_funcs_h = false;
    g_codegen.cfg_roots = false;
    std::snprintf(g_codegen.expected_crc32, sizeof g_codegen.expected_crc32, "1234abcd");
    std::snprintf(g_codegen.expected_sha256, sizeof g_codegen.expected_sha256, "%s", std::string(64, 'e').c_str());
    // A ROM path that looks like an option stays the --rom value.
    rom = dir + "/-rf";
    write_whole_file(rom, "rom");
    Progress p;
    std::string error;
    ASSERT_EQ(run(&p, &error), 1) << error;
    // The path is joined to --rom= in a single argument, so a name starting with a dash cannot be
    // read as an option of its own.
    EXPECT_EQ(read_whole_file(root + "/args"), "[generate][--project-root=" + root + "][--rom=" + rom +
                                                   "][--cfg-dir=ozmar][--out-dir=src/gen][--expected-crc32=1234abcd]"
                                                   "[--expected-sha256=" + std::string(64, 'e') + "][--json-progress]");
}

// Exit code 3 means the ROM was refused. The message of the error event is shown instead of the
// plain "error:" line, and there is no log path.
TEST_F(Generate, RefusedRomShowsTheGeneratorsReason)
{
    generator(R"SH(echo 'error: something'
echo '{"event":"error","message":"ROM is truncated (100 bytes)"}'
exit 3)SH");
    Progress p;
    std::string error;
    EXPECT_EQ(run(&p, &error), 0);
    EXPECT_EQ(error, "ROM verification failed (wrong dump).\nROM is truncated (100 bytes)");
}

// A refusal for the internal checksum alone: said without the generator's
// command-line hint, and "Generate anyway" passes --allow-bad-checksum to
// the next run only.
TEST_F(Generate, ChecksumRefusalCanBeLiftedForOneRun)
{
    // Every run adds a line to the runs file, which shows afterwards which runs were given the
    // option.
    generator(R"SH(for a in "$@"; do [ "$a" = --allow-bad-checksum ] && { printf 'allowed\n' >>"$PWD/runs"; exit 0; }; done
printf 'refused\n' >>"$PWD/runs"
echo '{"event":"error","message":"internal checksum $1234 does not match the image ($5678): the ROM is damaged or modified; pass --allow-bad-checksum to generate anyway","reason":"bad-checksum"}'
exit 3)SH");
    Progress p;
    std::string error;
    EXPECT_EQ(run(&p, &error), 0);
    // The text from the second colon on, with its advice about the option, is cut off and a full
    // stop is added.
    EXPECT_EQ(error, "ROM verification failed: the internal checksum $1234 does not match the image ($5678).");
    EXPECT_EQ(codegen_refused_bad_checksum(), 1);
    codegen_allow_bad_checksum_once();
    EXPECT_EQ(run(&p, &error), 1) << error;
    // A successful run clears the refusal, so the offer to generate anyway does not stay on.
    EXPECT_EQ(codegen_refused_bad_checksum(), 0);
    // The permission was used up by the run before, so the same ROM is refused again.
    EXPECT_EQ(run(&p, &error), 0);
    EXPECT_EQ(read_whole_file(root + "/runs"), "refused\nallowed\nrefused\n");
    // Any other refusal cannot be lifted.
    generator(R"SH(echo '{"event":"error","message":"SHA-256 abc does not match"}'
exit 3)SH");
    EXPECT_EQ(run(&p, &error), 0);
    // The previous run ended in a checksum refusal, so this also shows that another kind of
    // refusal replaces that state.
    EXPECT_EQ(codegen_refused_bad_checksum(), 0);
}

// Seven failures go into a ring of six, and the message quotes only the two newest, newest first.
// The "still dirty" line adds the hint about file dates.
TEST_F(Generate, FailureTextNewestErrorsHintAndLogPath)
{
    std::string body;
    for (int i = 1; i <= 7; i++) body += "echo 'FAILED: step " + std::to_string(i) + "'\n";
    body += "echo 'make: warning still dirty after 100 tries'\necho 'all fine here'\nexit 5\n";
    generator(body);
    Progress p;
    std::string error;
    EXPECT_EQ(run(&p, &error), 0);
    EXPECT_EQ(error, "korvane generate failed (exit 5).\n"
                     "Files in this folder are dated in the future (zip from another time zone). In this folder run: "
                     "find . -exec touch {} +\nFAILED: step 7\nFAILED: step 6\nLog: " +
                         root + "/build/korvane_rebuild.log");
    EXPECT_EQ(g_codegen.ring_count, 6);
    // The ring is kept oldest first: after step 7 the first slot holds step 2. The two lines after
    // the failures are not stored, or step 2 would have been pushed out.
    EXPECT_STREQ(g_codegen.ring[0], "FAILED: step 2");
}

TEST_F(Generate, LongLinesAreCutAndNoBuildDirMeansNoLog)
{
    // printf pads an empty string to 2000 spaces and tr turns them into x, which makes one line
    // longer than the driver's line limit.
    generator("printf '%2000s\\n' '' | tr ' ' 'x'\nprintf 'error: no newline at the end'\nexit 1\n");
    // An empty build directory leaves no place for a log, so the output goes to standard error and
    // the failure text has no log line.
    g_codegen.build_dir[0] = 0;
    Progress p;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(&p, &error), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "korvane generate failed (exit 1).\nerror: no newline at the end");
    // The long line is cut to 1023 characters and printed with an indent of two spaces.
    EXPECT_NE(err.find("  " + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(err.find(std::string(1024, 'x')), std::string::npos);
    EXPECT_FALSE(fs::exists(root + "/build"));
}

// Passes no progress function, so this also covers a caller that wants none. Each refusal leaves
// the state usable for the next case.
TEST_F(Generate, PreconditionsAndAMissingPython)
{
    std::string error;
    char e[256], o[512];
    EXPECT_EQ(codegen_generate("", o, e, sizeof e, nullptr, nullptr), 0);
    EXPECT_STREQ(e, "No ROM selected.");
    g_codegen.project_found = false;
    EXPECT_EQ(codegen_generate(rom.c_str(), o, e, sizeof e, nullptr, nullptr), 0);
    EXPECT_STREQ(e, "Local codegen tools are not available.");
    g_codegen.project_found = true;
    fs::remove(dir + "/tools/bin/python3");
    // Drops /usr/bin from PATH, where a real python3 might be found in place of the one just
    // removed.
    setenv("PATH", (dir + "/tools/bin").c_str(), 1);
    EXPECT_EQ(codegen_generate(rom.c_str(), o, e, sizeof e, nullptr, nullptr), 0);
    EXPECT_STREQ(e, "python3 was not found (no toolchain pack, none on PATH).");
}

// The script starts a sleep and waits for it. Stopping only the script would leave that sleep
// running for 30 seconds, so its pid is saved and checked.
TEST_F(Generate, TimeLimitEndsTheWholeGroup)
{
    generator("sleep 30 &\necho $! >\"$PWD/child.pid\"\nwait\n");
    g_codegen.generate_timeout_seconds = 0.5;
    Progress p;
    std::string error;
    EXPECT_EQ(run(&p, &error), 0);
    EXPECT_EQ(error, "korvane generate took longer than 0.5 s and was stopped.");
    pid_t child = std::stoi(read_whole_file(root + "/child.pid"));
    // The sleep may vanish a little after the hook returns, so this polls for up to 100 x 20 ms,
    // or 2 seconds.
    for (int i = 0; i < 100 && !process_gone(child); i++) usleep(20000);
    EXPECT_TRUE(process_gone(child));
}

TEST_F(Generate, CancelInterruptsSoTheGeneratorCleansUp)
{
    // The trap is set before the started file is written, so the interrupt cannot come too early.
    // A shell runs its trap once the current command ends, so the sleeps are short enough to fit
    // well within the grace period.
    generator("trap 'echo cleaned >\"$PWD/cleanup\"; exit 130' INT\necho started >\"$PWD/started\"\n"
              "while :; do sleep 0.05; done\n");
    Progress p;
    std::string error;
    // The cancel comes from another thread because the hook blocks this one until the generator
    // has ended.
    std::thread canceller([&] {
        while (!fs::exists(root + "/started")) usleep(5000);
        codegen_cancel(1);
    });
    EXPECT_EQ(run(&p, &error), 0);
    canceller.join();
    EXPECT_EQ(error, "Cancelled; the previous game module is unchanged.");
    // This file exists only if the generator got an interrupt it could handle and had time to act
    // on it.
    EXPECT_EQ(read_whole_file(root + "/cleanup"), "cleaned\n");
    // Refused until a new job clears the request.
    EXPECT_EQ(run(&p, &error), 0);
    EXPECT_EQ(error, "Cancelled; the previous game module is unchanged.");
    codegen_cancel(0);
    generator("exit 0\n");
    // With the request cleared, the same state can generate again.
    EXPECT_EQ(run(&p, &error), 1);
}

// Calls codegen_run directly, below the generate hook, to look at how a child process is started.
TEST_F(Generate, ChildGetsOnlyItsThreeStreams)
{
    int leak = open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
    ASSERT_GE(leak, 0);
    // The copy made by dup2 is not close-on-exec, so a plain exec would pass it on. The high
    // number cannot be confused with the streams or with what ls opens.
    ASSERT_EQ(dup2(leak, 57), 57);
    close(leak);
    CodegenRun run;
    run.argv = {"/bin/ls", "-1", "/proc/self/fd"};
    std::vector<std::string> lines;
    // A lambda without captures converts to the plain function pointer the field takes, so the
    // vector travels through user.
    run.on_stdout_line = [](void* u, const char* line) { static_cast<std::vector<std::string>*>(u)->push_back(line); };
    run.user = &lines;
    CodegenRunResult r = codegen_run(run);
    close(57);
    ASSERT_EQ(r.status, CODEGEN_RUN_EXITED);
    EXPECT_EQ(r.exit_code, 0);
    // 0, 1, 2 and the directory ls itself opened to list.
    EXPECT_EQ(lines, (std::vector<std::string>{"0", "1", "2", "3"}));
    CodegenRun missing;
    missing.argv = {dir + "/no-such-program"};
    r = codegen_run(missing);
    // A program that cannot be executed is reported as not started, apart from one that ran and
    // returned a failing exit code.
    EXPECT_EQ(r.status, CODEGEN_RUN_NOT_STARTED);
    EXPECT_NE(r.error.find("no-such-program"), std::string::npos);
}
