// Starting this program again: posix_spawn of /proc/self/exe with an
// argument vector, and the quoted command line the restart logs.
//
// Owns: the argument quoting and the spawn. Never: goes through a shell,
// trusts argv[0], or hands the child a descriptor beyond stdin, stdout and
// stderr.
#include "desktop/relaunch.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

enum { RELAUNCH_COMMAND_LINE_MAX = 8192 };

static bool quote_put(char* buffer, size_t capacity, size_t* pos, char c)
{
    // Room for c and the terminator.
    if (*pos + 1 >= capacity) return false;
    buffer[(*pos)++] = c;
    buffer[*pos] = '\0';
    return true;
}

bool desktop_quote_arg(char* buffer, size_t capacity, size_t* pos, const char* arg)
{
    if (!buffer || !pos || capacity == 0) return false;
    if (!arg) arg = "";
    if (*pos >= capacity) return false;
    buffer[*pos] = '\0';  // terminated even when nothing of the argument fits
    if (*pos != 0 && !quote_put(buffer, capacity, pos, ' ')) return false;
    if (!quote_put(buffer, capacity, pos, '"')) return false;
    for (const char* s = arg;;) {
        size_t backslashes = 0;
        while (*s == '\\') {
            backslashes++;
            s++;
        }
        if (*s == '\0') {
            // Before the closing quote every backslash is doubled.
            for (size_t i = 0; i < backslashes * 2; i++)
                if (!quote_put(buffer, capacity, pos, '\\')) return false;
            break;
        }
        if (*s == '"') {
            for (size_t i = 0; i < backslashes * 2 + 1; i++)
                if (!quote_put(buffer, capacity, pos, '\\')) return false;
        } else {
            for (size_t i = 0; i < backslashes; i++)
                if (!quote_put(buffer, capacity, pos, '\\')) return false;
        }
        if (!quote_put(buffer, capacity, pos, *s)) return false;
        s++;
    }
    return quote_put(buffer, capacity, pos, '"');
}

static bool self_exe_path(char* out, size_t capacity)
{
    ssize_t n = readlink("/proc/self/exe", out, capacity - 1);
    if (n <= 0 || (size_t)n >= capacity - 1) return false;
    out[n] = '\0';
    return true;
}

bool desktop_relaunch_self(int count, const char* const* args)
{
    char exe[4096];
    if (!self_exe_path(exe, sizeof exe)) {
        std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
        return false;
    }
    if (count < 0) count = 0;
    // The quoted command line is kept for the failure message, and its limit
    // keeps a restart from carrying arguments of unbounded size.
    char line[RELAUNCH_COMMAND_LINE_MAX];
    size_t pos = 0;
    line[0] = '\0';
    if (!desktop_quote_arg(line, sizeof line, &pos, exe)) return false;
    for (int i = 0; i < count; i++)
        if (!desktop_quote_arg(line, sizeof line, &pos, args[i] ? args[i] : "")) return false;

    std::vector<char*> argv;
    argv.reserve((size_t)count + 2);
    argv.push_back(exe);
    for (int i = 0; i < count; i++) argv.push_back(const_cast<char*>(args[i] ? args[i] : ""));
    argv.push_back(nullptr);

    // The child shares stdin, stdout and stderr only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe, &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "[relaunch] posix_spawn failed (%d): %s\n", rc, line);
        return false;
    }
    return true;
}
