// The rebuild helper run for real with a stand-in cmake: it refuses a
// folder that is not the project tree, waits for its parent by pid,
// configures only when needed (touching files dated in the future), builds
// with the build's own exit status deciding, puts the previous program back
// when the build fails, and starts the rebuilt program with "--launcher"
// from the project root; values that would mean something to sh stay
// literal. Then the relaunch, which starts only what the driver wrote or
// found, and the setup's offer of an already rebuilt program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "codegen/codegen_process.h"
#include "launcher/oui.h"
#include "tests/codegen_driver/driver_fixture.h"

namespace fs = std::filesystem;

namespace {

// The stand-in cmake: "--build" writes the program (a script that records
// how it was started) unless the file "fail-build" holds an exit code;
// "-S" configures (CMakeCache.txt, build.ninja). Every call is recorded.
const char k_fake_cmake[] = R"SH(#!/bin/sh
log="$KORVANE_TEST_DIR/cmake-calls"
for a in "$@"; do printf '[%s]' "$a" >>"$log"; done; echo >>"$log"
if [ "$1" = "--build" ]; then
  echo "compiling..."
  if [ -f "$KORVANE_TEST_DIR/fail-build" ]; then
    [ -f "$KORVANE_TEST_DIR/unlink-exe" ] && rm -f "$KORVANE_TEST_EXE"
    echo "error: it broke"
    exit "$(cat "$KORVANE_TEST_DIR/fail-build")"
  fi
  printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$(pwd)" "$*" >"$KORVANE_TEST_DIR/started"\n' >"$KORVANE_TEST_EXE"
  chmod 755 "$KORVANE_TEST_EXE"
  exit 0
fi
mkdir -p "$4"
: >"$4/CMakeCache.txt"
: >"$4/build.ninja"
)SH";

bool process_gone(pid_t pid)
{
    std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

[[noreturn]] void schedule_and_relaunch()
{
    char out[512], error[256];
    if (!codegen_schedule_rebuild("", out, error, sizeof error, nullptr, nullptr)) std::exit(3);
    oui_save_relaunch_path(out);
    codegen_relaunch_after_build("");
}

bool wait_for_file(const std::string& path, double seconds)
{
    for (int i = 0; i < seconds * 50; i++) {
        if (fs::exists(path)) return true;
        usleep(20000);
    }
    return fs::exists(path);
}

class Rebuild : public DriverTest {
protected:
    std::string root, build, exe;

    void SetUp() override
    {
        DriverTest::SetUp();
        // A project folder whose name means something to sh.
        root = make_project("pro j's $HOME `x` 100%");
        build = root + "/build";
        exe = build + "/game";
        std::string bin = dir + "/tools/bin";
        fake_tools({"ninja", "cc", "c++", "python3", "pkg-config"});
        write_file_mode(bin + "/cmake", k_fake_cmake, 0755);
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        fake_dev_files();
        setenv("KORVANE_TEST_DIR", dir.c_str(), 1);
        setenv("KORVANE_TEST_EXE", exe.c_str(), 1);
        CodegenState& g = g_codegen;
        g.project_found = true;
        std::snprintf(g.project_root, sizeof g.project_root, "%s", root.c_str());
        std::snprintf(g.generator_rel, sizeof g.generator_rel, "korvane/korvane_cli.py");
        std::snprintf(g.marker_rel, sizeof g.marker_rel, "ozmar/bank00.cfg");
        std::snprintf(g.build_dir, sizeof g.build_dir, "%s", build.c_str());
        std::snprintf(g.rebuilt_exe, sizeof g.rebuilt_exe, "%s", exe.c_str());
        std::snprintf(g.build_target, sizeof g.build_target, "game");
        std::snprintf(g.title, sizeof g.title, "Tom's \"Game\" $1 100%%");
    }

    void TearDown() override
    {
        unsetenv("KORVANE_TEST_DIR");
        unsetenv("KORVANE_TEST_EXE");
        oui_save_relaunch_path(nullptr);
        DriverTest::TearDown();
    }

    std::string schedule()
    {
        char out[512] = "", error[256] = "";
        EXPECT_EQ(codegen_schedule_rebuild("ignored", out, error, sizeof error, nullptr, nullptr), 1) << error;
        EXPECT_TRUE(g_codegen.rebuild_scheduled);
        return out;
    }

    // The helper as written, waiting for another process than this one.
    CodegenRunResult run_helper(pid_t parent, std::string* output)
    {
        std::string text = read_whole_file(g_codegen.helper_path);
        size_t at = text.find("PARENT_PID='");
        size_t end = text.find('\n', at);
        text.replace(at, end - at, "PARENT_PID='" + std::to_string(parent) + "'");
        std::string path = dir + "/helper-copy.sh";
        write_whole_file(path, text);
        CodegenRun run;
        run.argv = {"/bin/sh", path};
        run.cwd = root;
        run.timeout_seconds = 60;
        run.on_stdout_line = [](void* u, const char* l) { *static_cast<std::string*>(u) += std::string(l) + "\n"; };
        run.on_stderr_data = [](void* u, const char* d, size_t n) { static_cast<std::string*>(u)->append(d, n); };
        run.user = output;
        return codegen_run(run);
    }
};

}  // namespace

TEST_F(Rebuild, ScheduleWritesAQuotedHelperThroughATempFile)
{
    std::string helper = schedule();
    EXPECT_EQ(helper, build + "/ozmar_deferred_rebuild.sh");
    EXPECT_FALSE(fs::exists(helper + ".tmp"));
    std::string text = read_whole_file(helper);
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(text.find("\nPARENT_PID='" + std::to_string(getpid()) + "'\n"), std::string::npos);
    EXPECT_NE(text.find("\nTITLE='Tom'\\''s \"Game\" $1 100%'\n"), std::string::npos);
    EXPECT_NE(text.find("\nROOT='" + dir + "/pro j'\\''s $HOME `x` 100%'\n"), std::string::npos);
    EXPECT_NE(text.find("\nTARGET='game'\n"), std::string::npos);
    EXPECT_NE(text.find("set -o pipefail"), std::string::npos);
    EXPECT_NE(text.find("exec \"$EXE\" --launcher"), std::string::npos);
    // A value with a line break is refused rather than written.
    std::snprintf(g_codegen.title, sizeof g_codegen.title, "two\nlines");
    char out[512], error[256];
    EXPECT_EQ(codegen_schedule_rebuild("", out, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("line break"), std::string::npos);
    EXPECT_FALSE(g_codegen.rebuild_scheduled);
}

TEST_F(Rebuild, ScheduleNeedsTheTreeAndTheTools)
{
    char out[512], error[256];
    g_codegen.build_dir[0] = 0;
    EXPECT_EQ(codegen_schedule_rebuild("", out, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "Project tree is not available.");
    std::snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s", build.c_str());
    // No tools and no way to fetch them: the toolchain's error.
    setenv("PATH", (dir + "/empty").c_str(), 1);
    EXPECT_EQ(codegen_schedule_rebuild("", out, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("Toolchain download is not set up"), std::string::npos) << error;
}

TEST_F(Rebuild, HelperWaitsConfiguresBuildsAndStartsTheProgram)
{
    schedule();
    // A file dated in the future gets today's time at configure.
    std::string future = root + "/src/later.c";
    write_file_mode(future, "int x;\n");
    struct timespec times[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
    utimensat(AT_FDCWD, future.c_str(), times, 0);
    pid_t parent = -1;
    const char* argv[] = {"/bin/sleep", "1", nullptr};
    ASSERT_EQ(posix_spawn(&parent, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    std::jthread reaper([parent] { waitpid(parent, nullptr, 0); });
    auto t0 = std::chrono::steady_clock::now();
    std::string output;
    CodegenRunResult r = run_helper(parent, &output);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    reaper.join();
    ASSERT_EQ(r.status, CODEGEN_RUN_EXITED);
    EXPECT_EQ(r.exit_code, 0) << output;
    EXPECT_GE(waited, 0.9);
    EXPECT_TRUE(process_gone(parent));
    EXPECT_EQ(read_whole_file(dir + "/started"), root + "|--launcher\n");
    EXPECT_EQ(read_whole_file(dir + "/cmake-calls"),
              "[-S][" + root + "][-B][" + build + "][-G][Ninja][-DCMAKE_BUILD_TYPE=Release]\n"
              "[--build][" + build + "][--parallel][--target][game]\n");
    struct stat st;
    ASSERT_EQ(stat(future.c_str(), &st), 0);
    EXPECT_LE(st.st_mtime, time(nullptr) + 5);
    std::string log = read_whole_file(build + "/korvane_rebuild.log");
    EXPECT_NE(log.find("compiling..."), std::string::npos);
    EXPECT_NE(output.find("compiling..."), std::string::npos);
    EXPECT_FALSE(fs::exists(exe + ".previous"));
    // Configured once: the next run only builds.
    fs::remove(dir + "/cmake-calls");
    r = run_helper(999999, &output);
    EXPECT_EQ(r.exit_code, 0) << output;
    EXPECT_EQ(read_whole_file(dir + "/cmake-calls"), "[--build][" + build + "][--parallel][--target][game]\n");
}

TEST_F(Rebuild, FailedBuildKeepsThePreviousProgramAndStartsNothing)
{
    schedule();
    fs::create_directories(build);
    write_whole_file(build + "/CMakeCache.txt", "");
    write_whole_file(build + "/build.ninja", "");
    struct Case {
        const char* name;
        bool unlink_exe;
    } cases[] = {{"compile error", false}, {"link removed the program", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file_mode(exe, "old program\n", 0755);
        write_whole_file(dir + "/fail-build", "2");
        if (c.unlink_exe) write_whole_file(dir + "/unlink-exe", "");
        std::string output;
        CodegenRunResult r = run_helper(999999, &output);
        EXPECT_EQ(r.exit_code, 1) << output;
        EXPECT_NE(output.find("build failed (exit 2); the previous program is unchanged"), std::string::npos) << output;
        EXPECT_EQ(read_whole_file(exe), "old program\n");
        EXPECT_FALSE(fs::exists(dir + "/started"));
        EXPECT_NE(read_whole_file(build + "/korvane_rebuild.log").find("error: it broke"), std::string::npos);
    }
}

TEST_F(Rebuild, HelperRefusesAFolderThatIsNotTheTree)
{
    schedule();
    fs::remove(root + "/ozmar/bank00.cfg");
    std::string output;
    CodegenRunResult r = run_helper(999999, &output);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(output.find("is not the project tree; nothing was built"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir + "/cmake-calls"));
}

TEST_F(Rebuild, RelaunchStartsTheHelperWhichStartsTheRebuiltProgram)
{
    // Scheduled and relaunched in the process that then exits, as the
    // program does; the helper sees it go and carries on.
    EXPECT_EXIT(schedule_and_relaunch(), testing::ExitedWithCode(0), "starting deferred rebuild helper");
    ASSERT_TRUE(wait_for_file(dir + "/started", 30));
    EXPECT_EQ(read_whole_file(dir + "/started"), root + "|--launcher\n");
}

TEST_F(Rebuild, RelaunchStartsOnlyWhatTheDriverKnows)
{
    EXPECT_EXIT(codegen_relaunch_after_build(""), testing::ExitedWithCode(1), "relaunch requested but no path");
    write_file_mode(dir + "/elsewhere", "#!/bin/sh\n: >\"$KORVANE_TEST_DIR/elsewhere-ran\"\n", 0755);
    oui_save_relaunch_path((dir + "/elsewhere").c_str());
    EXPECT_EXIT(codegen_relaunch_after_build(""), testing::ExitedWithCode(1), "refusing to start");
    // The helper path is only good once a rebuild was scheduled.
    oui_save_relaunch_path((build + "/ozmar_deferred_rebuild.sh").c_str());
    EXPECT_EXIT(codegen_relaunch_after_build(""), testing::ExitedWithCode(1), "refusing to start");
    // The rebuilt program, offered by the setup: started with --launcher.
    fs::create_directories(build);
    write_file_mode(exe, "#!/bin/sh\nprintf '%s|%s\\n' \"$(pwd)\" \"$*\" >\"$KORVANE_TEST_DIR/started\"\n", 0755);
    oui_save_relaunch_path(exe.c_str());
    EXPECT_EXIT(codegen_relaunch_after_build(""), testing::ExitedWithCode(0), "relaunching");
    ASSERT_TRUE(wait_for_file(dir + "/started", 10));
    EXPECT_EQ(read_whole_file(dir + "/started"), root + "|--launcher\n");
    usleep(100000);
    EXPECT_FALSE(fs::exists(dir + "/elsewhere-ran"));
}
