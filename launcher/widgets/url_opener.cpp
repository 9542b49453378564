// Starts the desktop's opener (xdg-open, found on PATH) on one address with
// an argument vector. Owns the address check; never runs a shell, never
// waits for the opener (a background thread reaps it).
#include "launcher/widgets/url_opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <thread>

extern char** environ;

static bool has_prefix_nocase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// No byte an opener or a terminal could read as something else: controls,
// DEL and spaces.
static bool plain_bytes(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        if (*p <= 0x20 || *p == 0x7F) return false;
    return true;
}

bool oui_url_is_web(const char* url)
{
    if (!url || !plain_bytes(url)) return false;
    const char* rest = nullptr;
    if (has_prefix_nocase(url, "https://")) rest = url + 8;
    else if (has_prefix_nocase(url, "http://")) rest = url + 7;
    if (!rest) return false;
    // A host part: something before the first '/', '?' or '#'.
    return *rest && *rest != '/' && *rest != '?' && *rest != '#';
}

static bool start_opener(const char* address, std::string* error)
{
    char program[] = "xdg-open";
    std::string arg = address;
    char* argv[] = {program, arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session and an empty signal mask: the opener outlives a
    // launcher that closes and ignores the launcher's blocked signals.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = std::string("xdg-open could not be started: ") + std::strerror(rc);
        return false;
    }
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the opener is reaped by nobody until exit; it
        // still opened the address.
    }
    return true;
}

bool oui_open_web_url(const char* url, std::string* error)
{
    if (!oui_url_is_web(url)) {
        if (error) *error = "Only http and https links can be opened.";
        return false;
    }
    return start_opener(url, error);
}

bool oui_open_folder_url(const char* file_url, std::string* error)
{
    if (!file_url || !has_prefix_nocase(file_url, "file:") || !plain_bytes(file_url)) {
        if (error) *error = "Not a folder address.";
        return false;
    }
    return start_opener(file_url, error);
}
