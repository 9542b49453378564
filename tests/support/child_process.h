// Runs a program as a child process with an argument vector (no shell),
// in a chosen directory, with extra environment entries, and collects its
// exit code, standard output and standard error (through files, so neither
// stream can fill up and stall the child).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// Every test program links tests/support/test_env.cpp, which removes the
// folders of a test that did not fail when it ends.
void test_dir_created(const std::string& dir);

struct ChildResult {
    int exit_code = -1;  // 128 + signal for a signal death
    std::string out;
    std::string err;
};

inline std::string read_whole_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_whole_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Starts program with the argument vector args in cwd, standard input from
// /dev/null and standard output and error into the files out_path and
// err_path; env: entries to set ("NAME" -> value), a value of "\x01unset"
// removes it. The child's id, or -1 when it could not be started.
inline pid_t spawn_child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::map<std::string, std::string>& env, const std::string& out_path,
                         const std::string& err_path)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        if (env.count(kv.substr(0, kv.find('=')))) continue;
        env_text.push_back(kv);
    }
    for (const auto& [name, value] : env)
        if (value != "\x01unset") env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs the child to its end (see spawn_child for env).
inline ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, const std::map<std::string, std::string>& env = {})
{
    ChildResult r;
    std::string out_path = cwd + "/.child_stdout";
    std::string err_path = cwd + "/.child_stderr";
    pid_t pid = spawn_child(program, args, cwd, env, out_path, err_path);
    if (pid < 0) return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_whole_file(out_path);
    r.err = read_whole_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

// A child left running while the test acts on it (keys into its window,
// files beside it): start_child starts it like run_child, child_text reads
// what it wrote so far, wait_for_text polls for a line, and finish_child
// waits for the exit, ending the child (SIGKILL) after the time limit.
struct RunningChild {
    pid_t pid = -1;
    std::string out_path, err_path;
};

inline RunningChild start_child(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd, const std::map<std::string, std::string>& env = {})
{
    RunningChild c;
    // Names of its own: run_child in the same folder meanwhile uses the others.
    c.out_path = cwd + "/.running_child_stdout";
    c.err_path = cwd + "/.running_child_stderr";
    c.pid = spawn_child(program, args, cwd, env, c.out_path, c.err_path);
    return c;
}

// stdout and stderr so far, one after the other.
inline std::string child_text(const RunningChild& c) { return read_whole_file(c.out_path) + read_whole_file(c.err_path); }

// True once the child's output holds what; false after timeout_ms or when
// the child ended without it.
inline bool wait_for_text(const RunningChild& c, const std::string& what, int timeout_ms)
{
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (child_text(c).find(what) != std::string::npos) return true;
        int status;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return child_text(c).find(what) != std::string::npos;
        usleep(20 * 1000);
    }
    return false;
}

inline ChildResult finish_child(RunningChild& c, int timeout_ms)
{
    ChildResult r;
    if (c.pid <= 0) return r;
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        pid_t got = waitpid(c.pid, &status, WNOHANG);
        if (got == c.pid) {
            ended = true;
            break;
        }
        if (got < 0) break;
        usleep(20 * 1000);
    }
    if (!ended) {
        kill(c.pid, SIGKILL);
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.exit_code = -1;  // did not end in time
    } else {
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    c.pid = -1;
    r.out = read_whole_file(c.out_path);
    r.err = read_whole_file(c.err_path);
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
    return r;
}

// Standard error without the host log's time-stamped lines.
inline std::string without_host_log(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("[host +", 0) == 0) continue;
        out += line;
        out += '\n';
    }
    if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

// A fresh directory under the test temp dir, named after the running test.
inline std::string fresh_test_dir(const std::string& suffix = "")
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps concurrent runs of the same test (several build
    // trees, repeated ctest runs) out of each other's directories.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("korvane_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    test_dir_created(dir.string());
    return dir.string();
}

// A fixture base for code that reads and writes files relative to the
// working directory: each test runs in a fresh directory of its own (dir)
// and the old working directory comes back after it.
struct InFreshTestDir : ::testing::Test {
    std::string old_cwd, dir;
    void SetUp() override
    {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        dir = fresh_test_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override { (void)!chdir(old_cwd.c_str()); }
};

// A private copy of a program in dir/bin, so that everything it keeps
// beside itself (config.ini, rom.cfg, keybinds.ini) stays in the test's
// directory. A hard link when possible.
inline std::string private_program_copy(const std::string& program, const std::string& dir)
{
    std::filesystem::path bin = std::filesystem::path(dir) / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::path dst = bin / std::filesystem::path(program).filename();
    std::error_code ec;
    std::filesystem::create_hard_link(program, dst, ec);
    if (ec) std::filesystem::copy_file(program, dst, std::filesystem::copy_options::overwrite_existing);
    return dst.string();
}
