// Running a test on a real X display: the test runs itself again in a child
// process on a private Xvfb server (started with -displayfd, so parallel runs
// never pick the same display) and skips cleanly when no server can be had.
//
//   TEST(Suite, Name) {
//       XVFB_TEST_NEEDS_DISPLAY();   // parent: runs the child, returns
//       ...                          // child: DISPLAY is set, SDL uses x11
//   }
//
// xvfb_start/xvfb_stop are also usable on their own, for tests that start a
// program (a child korvane) on the display themselves.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

inline const char* const k_xvfb_child_env = "KORVANE_XVFB_TEST_CHILD";

inline bool find_program(const char* name, std::string* out)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            *out = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

struct XServer {
    pid_t pid = -1;
    int display = -1;
};

// Starts Xvfb with one screen of the given size and reads back the display
// number it chose.
inline bool xvfb_start(XServer* x, std::string* why, const char* screen = "640x480x24")
{
    std::string program;
    if (!find_program("Xvfb", &program)) {
        *why = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: a server without a window manager resets when its last
    // client disconnects, refusing connections meanwhile; a program that
    // closes SDL and opens it again (the launcher, then the game) would
    // find no display for a moment.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        *why = "Xvfb could not be started";
        return false;
    }
    x->pid = pid;
    std::string number;
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;  // a server that never answers
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb gave no display";
        return false;
    }
    x->display = std::atoi(number.c_str());
    return true;
}

inline void xvfb_stop(XServer* x)
{
    if (x->pid <= 0) return;
    kill(x->pid, SIGTERM);
    int status = 0;
    while (waitpid(x->pid, &status, 0) < 0 && errno == EINTR) {
    }
    x->pid = -1;
}

// The DISPLAY value of a started server.
inline std::string xvfb_display(const XServer& x) { return ":" + std::to_string(x.display); }

enum XvfbWhere { XVFB_RUN_HERE, XVFB_RAN_IN_CHILD, XVFB_SKIP };

// Parent side: starts a server, runs the current test alone in a child on
// it and checks that the child passed. Child side: says "run here".
inline XvfbWhere xvfb_dispatch(std::string* why, const char* screen = "640x480x24")
{
    if (std::getenv(k_xvfb_child_env)) return XVFB_RUN_HERE;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *why = "own executable unknown";
        return XVFB_SKIP;
    }
    self[n] = 0;
    XServer x;
    if (!xvfb_start(&x, why, screen)) {
        xvfb_stop(&x);
        return XVFB_SKIP;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string dir = fresh_test_dir();
    ChildResult r = run_child(self, {self, filter}, dir,
                              {{k_xvfb_child_env, "1"},
                               {"DISPLAY", xvfb_display(x)},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"SDL_AUDIODRIVER", "dummy"}});
    xvfb_stop(&x);
    if (r.out.find("[  SKIPPED ]") != std::string::npos && r.out.find("[  FAILED  ]") == std::string::npos) {
        *why = "child skipped:\n" + r.out;
        return XVFB_SKIP;
    }
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
    return XVFB_RAN_IN_CHILD;
}

#define XVFB_TEST_NEEDS_DISPLAY_SIZED(screen)                        \
    do {                                                             \
        std::string why_;                                            \
        XvfbWhere where_ = xvfb_dispatch(&why_, screen);             \
        if (where_ == XVFB_SKIP) GTEST_SKIP() << why_;               \
        if (where_ == XVFB_RAN_IN_CHILD) return;                     \
    } while (0)
#define XVFB_TEST_NEEDS_DISPLAY() XVFB_TEST_NEEDS_DISPLAY_SIZED("640x480x24")
