// Child processes of the code-generation driver and the cancel request.
//
// Owns: the pipes and process group of the one child that runs at a time,
// the time limit and the cancel flag. Never: runs a shell, leaks a
// descriptor into a child (pipes are close-on-exec and the child closes
// everything above 2), or blocks without a bound once a cancel or a time
// limit has fired.
//
// A timed-out or cancelled child is sent SIGINT as a whole group first (so
// the generator's own clean-up runs: it publishes its module by rename and
// puts the old one back when interrupted), and SIGKILL after the grace.
#include "codegen/codegen_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codegen/codegen_state.h"

double g_codegen_kill_grace_seconds = 3.0;

static std::atomic<bool> s_cancel{false};

void codegen_cancel(int32_t request) { s_cancel.store(request != 0); }

bool codegen_cancel_requested() { return s_cancel.load(); }

static double now_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

namespace {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    std::vector<char*> argv;

    SpawnSetup(const std::vector<std::string>& args)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        env_text = codegen_env_block();
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Signals the program may ignore or block (SIGPIPE, the audio
        // thread's mask) go back to their defaults in the child.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
};

struct LineSplitter {
    std::string line;
    bool dropping = false;
    void (*fn)(void*, const char*) = nullptr;
    void* user = nullptr;

    void feed(const char* data, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            char c = data[i];
            if (c == '\r') continue;
            if (c == '\n') {
                emit();
                continue;
            }
            if (line.size() < CODEGEN_LINE_MAX - 1)
                line.push_back(c);
            else
                dropping = true;
        }
    }
    void emit()
    {
        if (fn) fn(user, line.c_str());
        line.clear();
        dropping = false;
    }
    void finish()
    {
        if (!line.empty()) emit();
    }
};

}  // namespace

CodegenRunResult codegen_run(const CodegenRun& run)
{
    CodegenRunResult r;
    if (run.argv.empty() || run.argv[0].empty()) {
        r.error = "no program to run";
        return r;
    }
    if (codegen_cancel_requested()) {
        r.status = CODEGEN_RUN_CANCELLED;
        return r;
    }
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        r.error = std::string("pipe failed: ") + std::strerror(errno);
        return r;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        r.error = std::string("pipe failed: ") + std::strerror(errno);
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    SpawnSetup s(run.argv);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&s.actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, run.cwd.c_str());
    posix_spawnattr_setpgroup(&s.attr, 0);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, run.argv[0].c_str(), &s.actions, &s.attr, s.argv.data(), s.envp.data());
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        r.error = std::string("cannot start ") + run.argv[0] + ": " + std::strerror(rc);
        return r;
    }
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

    LineSplitter lines;
    lines.fn = run.on_stdout_line;
    lines.user = run.user;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    const double started = now_seconds();
    double interrupted_at = 0, exited_at = 0;
    bool interrupted = false, killed = false, reaped = false, status_known = false;
    int status = 0;
    r.status = CODEGEN_RUN_EXITED;

    while (true) {
        struct pollfd p[2];
        int np = 0;
        for (int fd : fds)
            if (fd >= 0) p[np++] = pollfd{fd, POLLIN, 0};
        if (np > 0)
            poll(p, static_cast<nfds_t>(np), 100);
        else
            usleep(20000);
        for (int k = 0; k < 2; k++) {
            if (fds[k] < 0) continue;
            char buf[512];
            while (true) {
                ssize_t n = read(fds[k], buf, sizeof buf);
                if (n > 0) {
                    if (k == 0)
                        lines.feed(buf, static_cast<size_t>(n));
                    else if (run.on_stderr_data)
                        run.on_stderr_data(run.user, buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EAGAIN) break;
                close(fds[k]);  // end of stream or a read error
                fds[k] = -1;
                break;
            }
        }
        const double t = now_seconds();
        if (!reaped) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid || (w < 0 && errno == ECHILD)) {
                status_known = w == pid;
                reaped = true;
                exited_at = t;
            }
        }
        if (!interrupted && !reaped) {
            bool cancel = codegen_cancel_requested();
            bool late = run.timeout_seconds > 0 && t - started > run.timeout_seconds;
            if (cancel || late) {
                r.status = cancel ? CODEGEN_RUN_CANCELLED : CODEGEN_RUN_TIMED_OUT;
                kill(-pid, SIGINT);
                interrupted = true;
                interrupted_at = t;
            }
        }
        if (interrupted && !killed && !reaped && t - interrupted_at > g_codegen_kill_grace_seconds) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        bool pipes_closed = fds[0] < 0 && fds[1] < 0;
        // Something the child left behind in another group may hold the
        // pipes open; the child's own end is what the run waits for.
        if (reaped && (pipes_closed || t - exited_at > 1.0)) break;
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    if (interrupted) kill(-pid, SIGKILL);  // whatever of the group is left
    lines.finish();
    if (!status_known)
        r.exit_code = 1;
    else if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.exit_code = 128 + WTERMSIG(status);
    else
        r.exit_code = 1;
    return r;
}

bool codegen_spawn_detached(const std::vector<std::string>& argv, const char* cwd, bool new_session,
                            std::string* error)
{
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    SpawnSetup s(argv);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&s.actions, cwd);
    posix_spawnattr_setflags(&s.attr, static_cast<short>((new_session ? POSIX_SPAWN_SETSID : 0) |
                                                         POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &s.actions, &s.attr, s.argv.data(), s.envp.data());
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return false;
    }
    return true;
}
