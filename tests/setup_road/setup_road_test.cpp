// The whole "Generate & rebuild" road on a real X display: a copy of the
// project is configured and built as the setup build, started with the demo
// ROM, and driven through its first-run setup by the launcher's UI script.
// Failure paths first, each leaving no module and the setup program as it
// was: a job cancelled from the progress modal, a launcher quit while its
// job runs, a ROM the generator refuses. Then the road itself: the progress
// shown, the build run in the launcher's window with the build tool's steps
// as its progress, the build log, the hand-over to the rebuilt playable
// build, which then plays the demo headless. Last, a rebuild whose build
// fails is shown in the setup with the end of its log and keeps the
// previous (playable) program.
//
// Long (a full build of the program): label "long".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "runtime/hash.h"
#include "tests/support/child_process.h"
#include "tests/support/x_screenshot.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// Where the launcher's setup draws its "Generate & rebuild…" button and the
// progress modal its "Cancel" (the default 1100 x 880 window).
const char kClickGenerate[] = "click:374,569";
const char kClickCancel[] = "click:383,553";

std::string file_sha256(const std::string& path)
{
    std::string data = read_whole_file(path);
    uint8_t d[32];
    sha256_digest(data.data(), data.size(), d);
    char hex[65];
    hash_hex_lower(d, 32, hex);
    hex[64] = 0;
    return hex;
}

// The project's sources without build trees, version control or a
// generated module.
void copy_project(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        std::string name = e.path().filename().string();
        if (name.rfind("build", 0) == 0 || name == ".git" || name == "src" || name[0] == '.') continue;
        fs::copy(e.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

std::vector<char*> c_strings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a program with stdout and stderr appended to log (kept, so the
// programs it leaves behind can write there too).
pid_t spawn_logged(const std::string& program, std::vector<std::string> args, const std::string& cwd,
                   const std::map<std::string, std::string>& env, const std::string& log)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
        std::string kv = *e, name = kv.substr(0, kv.find('='));
        if (!env.count(name)) env_text.push_back(kv);
    }
    for (const auto& [k, v] : env)
        if (v != "\x01unset") env_text.push_back(k + "=" + v);
    auto argv = c_strings(args);
    auto envp = c_strings(env_text);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// This process adopts what its children leave behind (the rebuilt program
// the first one starts); waits until none is left but the X server.
bool wait_orphans(pid_t keep, double seconds)
{
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        bool any = false;
        if (DIR* d = opendir("/proc")) {
            while (struct dirent* e = readdir(d)) {
                pid_t pid = std::atoi(e->d_name);
                if (pid <= 0 || pid == keep) continue;
                std::string stat = read_whole_file(std::string("/proc/") + e->d_name + "/stat");
                size_t close = stat.rfind(')');
                if (close == std::string::npos) continue;
                if (std::atoi(stat.c_str() + close + 4) == getpid() && stat[close + 2] != 'Z') any = true;
            }
            closedir(d);
        }
        if (!any) return true;
        usleep(100000);
    }
    return false;
}

// The processes running a program (this process adopts the rebuilt one).
std::vector<pid_t> running(const std::string& exe)
{
    std::vector<pid_t> out;
    if (DIR* d = opendir("/proc")) {
        while (struct dirent* e = readdir(d)) {
            pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            char link[4096];
            std::string p = std::string("/proc/") + e->d_name + "/exe";
            ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, static_cast<size_t>(n)) == exe) out.push_back(pid);
        }
        closedir(d);
    }
    return out;
}

// Waits (at most seconds) until the file holds the text at least times times.
bool wait_for_log(const std::string& path, const std::string& text, double seconds, int times = 1)
{
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::string all = read_whole_file(path);
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
        if (n >= times) return true;
        usleep(100000);
    }
    return false;
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

Image load_png(const std::string& path)
{
    Image img;
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (!px) return img;
    img.rgb.assign(px, px + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(px);
    return img;
}

// Pixels close to an RGB colour inside a rectangle.
int count_colour(const Image& img, int r, int g, int b, int x0, int y0, int x1, int y1, int tolerance = 40)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++) {
            const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.w + x) * 3];
            if (std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) <= tolerance) n++;
        }
    return n;
}

// The palette's warning and accent colours.
int warning_pixels(const Image& img, int x0, int y0, int x1, int y1) { return count_colour(img, 245, 178, 60, x0, y0, x1, y1); }
int accent_pixels(const Image& img, int x0, int y0, int x1, int y1) { return count_colour(img, 154, 92, 255, x0, y0, x1, y1); }

class SetupRoad : public ::testing::Test {
protected:
    XServer x;
    std::string dir, proj, build, exe, demo, real_python;

    void SetUp() override
    {
        std::string why;
        if (!xvfb_start(&x, &why, "1280x1024x24")) GTEST_SKIP() << why;
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        dir = fresh_test_dir();
        proj = dir + "/proj";
        build = proj + "/build";
        exe = build + "/korvane";
        demo = dir + "/demo.sfc";
        fs::copy_file(KORVANE_DEMO_ROM, demo);
        ASSERT_TRUE(find_program("python3", &real_python));
    }
    void TearDown() override
    {
        if (x.pid > 0) wait_orphans(x.pid, 30);
        xvfb_stop(&x);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::map<std::string, std::string> env(const std::string& script)
    {
        // A clean-machine build: no compiler cache, the user's files here.
        return {{"DISPLAY", xvfb_display(x)},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"HOME", dir + "/home"},
                {"XDG_DATA_HOME", "\x01unset"},
                {"DRAVIK_TOOLCHAIN_CACHE", dir + "/toolchains"},
                {"CMAKE_CXX_COMPILER_LAUNCHER", "\x01unset"},
                {"CMAKE_C_COMPILER_LAUNCHER", "\x01unset"},
                {"KORVANE_NO_LAUNCHER", "\x01unset"},
                {"KORVANE_PROJECT_ROOT", "\x01unset"},
                {"KORVANE_BUILD_DIR", "\x01unset"},
                {"QVX_SCRIPT", script}};
    }

    int run_tool(std::vector<std::string> args, const std::string& log)
    {
        std::string program;
        if (!find_program(args[0].c_str(), &program)) return -1;
        return wait_exit(spawn_logged(program, args, proj, env(""), log));
    }

    // One launcher run of the program; returns its exit code, the log in out.
    int launch(const std::string& script, const std::string& rom, const std::string& name, std::string* out,
               std::map<std::string, std::string> extra = {})
    {
        std::string log = dir + "/" + name + ".log";
        auto e = env(script);
        for (const auto& [k, v] : extra) e[k] = v;
        pid_t pid = spawn_logged(exe, {exe, "--launcher", "--rom", rom}, build, e, log);
        int code = pid > 0 ? wait_exit(pid) : -1;
        *out = read_whole_file(log);
        return code;
    }
};

}  // namespace

TEST_F(SetupRoad, GenerateAndRebuildFromTheFirstRunSetup)
{
    // ---- the setup build, in a copy of the project ----
    copy_project(KORVANE_SOURCE_DIR, proj);
    ASSERT_EQ(run_tool({"cmake", "-S", proj, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                        "-DCMAKE_CXX_FLAGS_DEBUG=-O0", "-DCMAKE_C_FLAGS_DEBUG=-O0", "-DKORVANE_BENCH=OFF"},
                       dir + "/configure.log"),
              0)
        << read_whole_file(dir + "/configure.log");
    ASSERT_EQ(run_tool({"cmake", "--build", build, "--parallel", "--target", "korvane"}, dir + "/build.log"), 0)
        << read_whole_file(dir + "/build.log");
    ASSERT_EQ(read_whole_file(build + "/korvane_build_kind.txt").rfind("setup ", 0), 0u);
    const std::string setup_sha = file_sha256(exe);
    auto nothing_generated = [&] {
        EXPECT_FALSE(fs::exists(proj + "/src/gen/dispatch_v2.c"));
        EXPECT_EQ(file_sha256(exe), setup_sha);
    };

    // ---- a slow generator, cancelled from the progress modal ----
    std::string bin = dir + "/slow-python";
    fs::create_directories(bin);
    write_whole_file(bin + "/python3", "#!/bin/sh\nsleep 60\nexec '" + real_python + "' \"$@\"\n");
    fs::permissions(bin + "/python3", fs::perms::owner_all);
    std::string slow_path = bin + ":" + std::string(std::getenv("PATH"));
    std::string out;
    auto t0 = std::chrono::steady_clock::now();
    int code = launch(std::string("wait:30;") + kClickGenerate + ";wait:20;shot:" + dir + "/busy-cancel.png;" +
                          kClickCancel + ";waitjobdone;wait:2;shot:" + dir + "/cancelled.png;quit",
                      demo, "cancel-button", &out, {{"PATH", slow_path}});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[launcher] job: cancel requested"), std::string::npos) << out;
    EXPECT_NE(out.find("[launcher] job failed: Cancelled; the previous game module is unchanged."), std::string::npos)
        << out;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 50.0);
    Image cancelled = load_png(dir + "/cancelled.png");
    ASSERT_GT(cancelled.w, 0);
    EXPECT_GT(warning_pixels(cancelled, 230, 200, 870, 720), 20);  // the error line in the setup
    nothing_generated();

    // ---- quitting while the job runs cancels it and waits ----
    t0 = std::chrono::steady_clock::now();
    code = launch(std::string("wait:30;") + kClickGenerate + ";wait:20;quit", demo, "quit-during-job", &out,
                  {{"PATH", slow_path}});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[launcher] job: cancelling and waiting for it to stop"), std::string::npos) << out;
    EXPECT_NE(out.find("exit: player quit from the launcher"), std::string::npos) << out;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 50.0);
    nothing_generated();

    // ---- a ROM the generator refuses: its reason on the setup page ----
    std::string bad = dir + "/truncated.sfc";
    write_whole_file(bad, read_whole_file(demo).substr(0, 4096));
    code = launch(std::string("wait:30;") + kClickGenerate + ";waitjobdone;wait:2;shot:" + dir + "/refused.png;quit", bad,
                  "refused", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[launcher] job failed: ROM verification failed (wrong dump).\n"), std::string::npos) << out;
    Image refused = load_png(dir + "/refused.png");
    ASSERT_GT(refused.w, 0);
    EXPECT_GT(warning_pixels(refused, 230, 200, 870, 720), 20);
    nothing_generated();

    // ---- the road: generate, build in the window, hand over ----
    // One script for both programs: the setup's click starts the job, the
    // launcher's own screenshot is taken while the build configures again
    // (the rebuilt program gives up waiting for that after half a minute),
    // then it only waits; in the rebuilt program the click lands on an
    // empty part of the dashboard.
    std::string log = dir + "/road.log";
    const std::string waiting =
        std::string("wait:30;") + kClickGenerate + ";waitjob:Re-running CMake;shot:building.png;wait:100000";
    pid_t first = spawn_logged(exe, {exe, "--launcher", "--rom", demo}, build, env(waiting), log);
    ASSERT_GT(first, 0);
    // Building, in the launcher's own window: the progress modal with the
    // build tool's steps.
    auto building_step = [&] {
        const std::string all = read_whole_file(log), said = "[launcher] job: Building ";
        for (size_t at = all.find(said); at != std::string::npos; at = all.find(said, at + 1))
            if (std::isdigit(static_cast<unsigned char>(all[at + said.size()]))) return true;
        return false;
    };
    // The first program's shot, kept before the rebuilt one takes its own.
    for (int i = 0; i < 3000 && !fs::exists(build + "/building.png"); i++) usleep(50000);
    ASSERT_TRUE(fs::exists(build + "/building.png")) << read_whole_file(log);
    usleep(200000);
    fs::rename(build + "/building.png", dir + "/building.png");
    for (int i = 0; i < 3000 && !building_step(); i++) usleep(100000);
    ASSERT_TRUE(building_step()) << read_whole_file(log);
    // The build ends in the hand-over (a failure would keep the launcher
    // waiting: it is ended, and the road fails).
    bool handed_over = false;
    for (int i = 0; i < 9000; i++) {
        const std::string all = read_whole_file(log);
        if ((handed_over = all.find("korvane-codegen: relaunching ") != std::string::npos)) break;
        if (all.find("[launcher] job failed:") != std::string::npos) break;
        usleep(100000);
    }
    if (!handed_over) kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 0) << read_whole_file(log);
    ASSERT_TRUE(handed_over) << read_whole_file(log);
    // The rebuilt program's launcher, on the dashboard without the modal.
    ASSERT_TRUE(wait_for_log(log, "launcher: opening GUI", 120, 2)) << read_whole_file(log);
    sleep(3);
    ASSERT_TRUE(x_screenshot(xvfb_display(x), dir + "/relaunched.png"));
    for (pid_t p : running(exe)) kill(p, SIGTERM);
    ASSERT_TRUE(wait_orphans(x.pid, 60)) << read_whole_file(log);
    out = read_whole_file(log);
    for (const char* line : {"[launcher] job: Generating sources…", "[launcher] job: Starting korvane generate…",
                             "[launcher] job: Generate complete", "[launcher] job: Building the game…",
                             "Linking CXX executable korvane", "[launcher] job: Build complete — restarting…",
                             "korvane-codegen: built ", "korvane-codegen: relaunching "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(read_whole_file(build + "/korvane_build_kind.txt"), "playable Korvane Demo\n");
    std::string build_log = read_whole_file(build + "/korvane_rebuild.log");
    EXPECT_NE(build_log.find("==== korvane generate ===="), std::string::npos);
    EXPECT_NE(build_log.find("==== build korvane ===="), std::string::npos);
    EXPECT_NE(build_log.find("Linking CXX executable korvane"), std::string::npos) << build_log;
    EXPECT_TRUE(fs::exists(proj + "/src/gen/dispatch_v2.c"));
    EXPECT_NE(read_whole_file(build + "/rom.cfg").find("demo.sfc"), std::string::npos);
    // The progress modal over the setup while it builds (its title, step
    // text and bar in the accent colour), and the relaunched dashboard
    // without it (a shot of the screen: its window sits at (90, 72)).
    Image building = load_png(dir + "/building.png");
    ASSERT_GT(building.w, 0);
    EXPECT_GT(accent_pixels(building, 310, 290, 790, 600), 200);
    Image relaunched = load_png(dir + "/relaunched.png");
    ASSERT_GT(relaunched.w, 0);
    EXPECT_LT(accent_pixels(relaunched, 90 + 310, 72 + 290, 90 + 790, 72 + 600),
              accent_pixels(building, 310, 290, 790, 600));

    // ---- the rebuilt program plays the demo headless ----
    ChildResult played = run_child(exe, {exe, "--rom", demo}, build,
                                   {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"},
                                    {"KORVANE_RUN_FRAMES", "5"}, {"HOME", dir + "/home"}});
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_NE(played.err.find("RUN_FRAMES reached after 5 frames"), std::string::npos) << played.err;

    // ---- a rebuild whose build fails keeps the playable program ----
    const std::string playable_sha = file_sha256(exe);
    {
        std::ofstream broken(proj + "/runtime/hash.cpp", std::ios::app);
        broken << "\n#error broken on purpose by the test\n";
    }
    log = dir + "/failed-build.log";
    // Forced into its setup: the playable build has its module already.
    auto forced = env(waiting);
    forced["KORVANE_FORCE_SETUP"] = "1";
    pid_t again = spawn_logged(exe, {exe, "--launcher", "--rom", demo}, build, forced, log);
    ASSERT_GT(again, 0);
    // The failure on the setup page, with the end of the build's log; the
    // launcher stays open for another try.
    ASSERT_TRUE(wait_for_log(log, "[launcher] job failed: The build failed (exit", 600)) << read_whole_file(log);
    sleep(2);
    ASSERT_TRUE(x_screenshot(xvfb_display(x), dir + "/build-failed.png"));
    kill(again, SIGTERM);
    EXPECT_EQ(wait_exit(again), 0);
    ASSERT_TRUE(wait_orphans(x.pid, 60));
    out = read_whole_file(log);
    EXPECT_NE(out.find("korvane-codegen: build failed (exit"), std::string::npos) << out;
    EXPECT_NE(out.find("the previous program is unchanged"), std::string::npos) << out;
    EXPECT_EQ(out.find("korvane-codegen: relaunching"), std::string::npos) << out;
    EXPECT_EQ(file_sha256(exe), playable_sha);
    Image failed = load_png(dir + "/build-failed.png");
    ASSERT_GT(failed.w, 0);
    EXPECT_GT(warning_pixels(failed, 90 + 230, 72 + 100, 90 + 870, 72 + 800), 20);  // the error text
    played = run_child(exe, {exe, "--rom", demo}, build,
                       {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"KORVANE_RUN_FRAMES", "5"},
                        {"HOME", dir + "/home"}});
    EXPECT_EQ(played.exit_code, 0) << played.err;
}
