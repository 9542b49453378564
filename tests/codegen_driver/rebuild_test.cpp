// The rebuild run for real with a stand-in cmake, as the launcher's job
// runs it: it refuses a folder that is not the project tree, configures
// only when needed (touching files dated in the future), turns the build
// tool's "[n/m]" lines into progress, keeps the end of the log, puts the
// previous program back when the build fails or is cancelled, and sources
// the pack's env.sh without making a value part of a shell script. Then the
// relaunch, which starts only the program the driver built or found, and
// the setup's offer of an already rebuilt program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "codegen/codegen_process.h"
#include "launcher/oui.h"
#include "tests/codegen_driver/driver_fixture.h"

namespace fs = std::filesystem;

namespace {

// The stand-in cmake: "--build" prints the build tool's step lines and
// writes the program (a script that records how it was started) unless the
// file "fail-build" holds an exit code; "slow-build" makes it wait first;
// "-S" configures (CMakeCache.txt, build.ninja). Every call is recorded,
// with PACK_SEEN when the pack's env.sh set it.
const char k_fake_cmake[] = R"SH(#!/bin/sh
log="$KORVANE_TEST_DIR/cmake-calls"
for a in "$@"; do printf '[%s]' "$a" >>"$log"; done; echo "${PACK_SEEN:+ pack}" >>"$log"
if [ "$1" = "--build" ]; then
  echo "note: said on stderr" >&2
  sleep 0.3
  echo "compiling..."
  [ -f "$KORVANE_TEST_DIR/slow-build" ] && sleep 30
  echo "[1/3] Building C object a.o"
  echo "[2/3] Building C object b.o"
  if [ -f "$KORVANE_TEST_DIR/fail-build" ]; then
    [ -f "$KORVANE_TEST_DIR/unlink-exe" ] && rm -f "$KORVANE_TEST_EXE"
    echo "error: it broke"
    echo "ninja: build stopped: subcommand failed."
    exit "$(cat "$KORVANE_TEST_DIR/fail-build")"
  fi
  echo "[3/3] Linking C executable game"
  printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$(pwd)" "$*" >"$KORVANE_TEST_DIR/started"\n' >"$KORVANE_TEST_EXE"
  chmod 755 "$KORVANE_TEST_EXE"
  exit 0
fi
mkdir -p "$4"
: >"$4/CMakeCache.txt"
: >"$4/build.ninja"
)SH";

struct Progress {
    std::vector<std::pair<float, std::string>> calls;
};

void record_progress(void* user, float fraction, const char* text)
{
    static_cast<Progress*>(user)->calls.push_back({fraction, text ? text : ""});
}

[[noreturn]] void rebuild_and_relaunch()
{
    char out[512], error[256];
    if (!codegen_rebuild_program("", out, error, sizeof error, nullptr, nullptr)) std::exit(3);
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

    // One rebuild as the job runs it; the error text in *error.
    int rebuild(std::string* error_out = nullptr, Progress* progress = nullptr)
    {
        char out[512] = "", error[256] = "";
        int ok = codegen_rebuild_program("ignored", out, error, sizeof error, progress ? record_progress : nullptr,
                                         progress);
        if (error_out) *error_out = error;
        if (ok) {
            EXPECT_EQ(std::string(out), exe);
        }
        return ok;
    }
};

}  // namespace

TEST(NinjaStep, StepLinesAndWhatIsNot)
{
    struct Case {
        const char* line;
        bool step;
        int done, total;
        const char* rest;
    } cases[] = {
        {"[12/345] Building CXX object a.o", true, 12, 345, "Building CXX object a.o"},
        {"[0/1] Re-running CMake...", true, 0, 1, "Re-running CMake..."},
        {"[3/3]", true, 3, 3, ""},
        {"[4/3] more than all", false, 0, 0, nullptr},
        {"[1/0] none at all", false, 0, 0, nullptr},
        {"[a/b] words", false, 0, 0, nullptr},
        {"[12] one number", false, 0, 0, nullptr},
        {"compiling...", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int done = 0, total = 0;
        const char* rest = nullptr;
        ASSERT_EQ(codegen_ninja_step(c.line, &done, &total, &rest), c.step);
        if (!c.step) continue;
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(total, c.total);
        EXPECT_STREQ(rest, c.rest);
    }
}

TEST_F(Rebuild, BuildsInPlaceWithTheBuildToolsStepsAsItsProgress)
{
    // A file dated in the future gets today's time at configure.
    std::string future = root + "/src/later.c";
    write_file_mode(future, "int x;\n");
    struct timespec times[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
    utimensat(AT_FDCWD, future.c_str(), times, 0);
    Progress p;
    std::string error;
    ASSERT_EQ(rebuild(&error, &p), 1) << error;
    EXPECT_EQ(read_whole_file(dir + "/cmake-calls"),
              "[-S][" + root + "][-B][" + build + "][-G][Ninja][-DCMAKE_BUILD_TYPE=Release]\n"
              "[--build][" + build + "][--parallel][--target][game]\n");
    struct stat st;
    ASSERT_EQ(stat(future.c_str(), &st), 0);
    EXPECT_LE(st.st_mtime, time(nullptr) + 5);
    // The steps move the bar forward, each saying what it does; the last
    // call says the build is complete.
    std::vector<std::string> steps;
    float last = -1;
    for (const auto& [fraction, text] : p.calls) {
        if (text.rfind("Building ", 0) == 0 && text.find('/') != std::string::npos) {
            steps.push_back(text);
            EXPECT_GT(fraction, last) << text;
            last = fraction;
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Building 1/3: Building C object a.o",
                                               "Building 2/3: Building C object b.o",
                                               "Building 3/3: Linking C executable game"}));
    ASSERT_FALSE(p.calls.empty());
    EXPECT_EQ(p.calls.back(), (std::pair<float, std::string>{1.0f, "Build complete"}));
    std::string log = read_whole_file(build + "/korvane_rebuild.log");
    EXPECT_NE(log.find("==== build game ===="), std::string::npos) << log;
    EXPECT_NE(log.find("compiling..."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(exe + ".previous"));
    // Configured once: the next run only builds; it replaces the program
    // that is there (the one a running launcher was started from).
    write_file_mode(exe, "old program\n", 0755);
    fs::remove(dir + "/cmake-calls");
    ASSERT_EQ(rebuild(&error), 1) << error;
    EXPECT_EQ(read_whole_file(dir + "/cmake-calls"), "[--build][" + build + "][--parallel][--target][game]\n");
    EXPECT_NE(read_whole_file(exe), "old program\n");
    EXPECT_FALSE(fs::exists(exe + ".previous"));
}

TEST_F(Rebuild, NeedsTheTreeItsMarkersAndTheTools)
{
    std::string error;
    g_codegen.build_dir[0] = 0;
    EXPECT_EQ(rebuild(&error), 0);
    EXPECT_EQ(error, "Project tree is not available.");
    std::snprintf(g_codegen.build_dir, sizeof g_codegen.build_dir, "%s", build.c_str());
    fs::rename(root + "/ozmar/bank00.cfg", root + "/ozmar/gone.cfg");
    EXPECT_EQ(rebuild(&error), 0);
    EXPECT_NE(error.find("is not the project tree; nothing was built."), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir + "/cmake-calls"));
    fs::rename(root + "/ozmar/gone.cfg", root + "/ozmar/bank00.cfg");
    // No tools and no way to fetch them: the toolchain's error.
    setenv("PATH", (dir + "/empty").c_str(), 1);
    EXPECT_EQ(rebuild(&error), 0);
    EXPECT_NE(error.find("Toolchain download is not set up"), std::string::npos) << error;
}

TEST_F(Rebuild, FailedBuildKeepsThePreviousProgramAndTheEndOfItsLog)
{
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
        std::string error;
        EXPECT_EQ(rebuild(&error), 0);
        EXPECT_EQ(error.rfind("The build failed (exit 2).", 0), 0u) << error;
        EXPECT_NE(error.find("ninja: build stopped"), std::string::npos) << error;
        EXPECT_EQ(read_whole_file(exe), "old program\n");
        EXPECT_FALSE(fs::exists(exe + ".previous"));
        const std::string log = read_whole_file(build + "/korvane_rebuild.log");
        EXPECT_NE(log.find("error: it broke"), std::string::npos) << log;
        EXPECT_NE(log.find("note: said on stderr"), std::string::npos) << log;
        // Both streams reach the end of the log the setup shows, in the order
        // they arrived.
        char tail[1536];
        ASSERT_EQ(codegen_build_log_tail(tail, sizeof tail), 1);
        const std::string t = tail;
        EXPECT_NE(t.find("note: said on stderr"), std::string::npos) << t;
        const std::string end = "[2/3] Building C object b.o\nerror: it broke\nninja: build stopped: subcommand failed.";
        ASSERT_GE(t.size(), end.size()) << t;
        EXPECT_EQ(t.substr(t.size() - end.size()), end) << t;
        // A small buffer keeps the last whole lines.
        char small[64];
        codegen_build_log_tail(small, sizeof small);
        EXPECT_EQ(std::string(small), "error: it broke\nninja: build stopped: subcommand failed.");
        fs::remove(dir + "/unlink-exe");
    }
}

TEST_F(Rebuild, CancelledBuildKeepsThePreviousProgram)
{
    fs::create_directories(build);
    write_whole_file(build + "/CMakeCache.txt", "");
    write_whole_file(build + "/build.ninja", "");
    write_file_mode(exe, "old program\n", 0755);
    write_whole_file(dir + "/slow-build", "");
    g_codegen_kill_grace_seconds = 0.5;
    std::string error;
    int ok = -1;
    auto t0 = std::chrono::steady_clock::now();
    std::thread job([&] { ok = rebuild(&error); });
    usleep(500000);
    codegen_cancel(1);
    job.join();
    codegen_cancel(0);
    g_codegen_kill_grace_seconds = 3.0;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, "Cancelled; the previous program is unchanged.");
    EXPECT_EQ(read_whole_file(exe), "old program\n");
}

TEST_F(Rebuild, ThePacksEnvShRunsFirstAndNoValueBecomesShell)
{
    // The project folder's name means something to sh (see SetUp); so does
    // the pack's, found in the toolchain cache.
    std::string cache = dir + "/cache $(touch pwned) 'q'";
    setenv("DRAVIK_TOOLCHAIN_CACHE", cache.c_str(), 1);
    write_file_mode(cache + "/latest/bin/cmake", k_fake_cmake, 0755);
    write_file_mode(cache + "/latest/env.sh", "PACK_SEEN=1; export PACK_SEEN\n");
    std::string error;
    ASSERT_EQ(rebuild(&error), 1) << error;
    EXPECT_EQ(read_whole_file(dir + "/cmake-calls"),
              "[-S][" + root + "][-B][" + build + "][-G][Ninja][-DCMAKE_BUILD_TYPE=Release] pack\n"
              "[--build][" + build + "][--parallel][--target][game] pack\n");
    EXPECT_FALSE(fs::exists(root + "/pwned"));
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

TEST_F(Rebuild, RelaunchStartsTheRebuiltProgram)
{
    // Built and relaunched in the process that then exits, as the program
    // does: the rebuilt program starts with --launcher in the project root.
    EXPECT_EXIT(rebuild_and_relaunch(), testing::ExitedWithCode(0), "relaunching");
    ASSERT_TRUE(wait_for_file(dir + "/started", 30));
    EXPECT_EQ(read_whole_file(dir + "/started"), root + "|--launcher\n");
}

TEST_F(Rebuild, RelaunchStartsOnlyWhatTheDriverKnows)
{
    EXPECT_EXIT(codegen_relaunch_after_build(""), testing::ExitedWithCode(1), "relaunch requested but no path");
    write_file_mode(dir + "/elsewhere", "#!/bin/sh\n: >\"$KORVANE_TEST_DIR/elsewhere-ran\"\n", 0755);
    oui_save_relaunch_path((dir + "/elsewhere").c_str());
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
