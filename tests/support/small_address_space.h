// Running a piece of code in a child process whose address space can grow
// by only a little: a reader that allocates anything near the size of a
// large file fails there, whatever it does with the failure.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

// The process's mapped size now, from /proc/self/status (VmSize, in bytes).
inline unsigned long long current_address_space()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

// Runs fn in a forked child whose address space may grow by headroom bytes
// at most. fn returns "" when all is as it should be, else what is wrong.
// The result is fn's text, or a line saying how the child ended when it did
// not come back (an allocation it could not get may abort it).
inline std::string in_small_address_space(const std::function<std::string()>& fn,
                                          unsigned long long headroom = 256ull << 20)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        unsigned long long now = current_address_space();
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = now + headroom;
        std::string result = now && setrlimit(RLIMIT_AS, &rl) == 0 ? fn() : "the limit could not be set";
        if (write(fds[1], result.data(), result.size()) < 0) _exit(3);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not come back (status " + std::to_string(status) + "): " + text;
    return text;
}
