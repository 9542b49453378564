// The environment of the driver's child processes: the process environment
// with the toolchain's variables on top (PATH with the pack's directories,
// DRAVIK_TOOLCHAIN_DIR, CC, CXX, SDL2_DIR, ZLIB_ROOT, PYTHONNOUSERSITE), and
// the PATH lookup of command names.
//
// The toolchain is found on the launcher's job thread, where setenv would
// race with the UI thread's own getenv calls; so the variables live in this
// overlay (under its lock) and are handed to every child the driver starts
// (generator, helper, relaunched program), which is what needs them.
// Never: writes the process environment.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "codegen/codegen_state.h"

extern char** environ;

namespace {
std::mutex s_env_lock;
std::vector<std::pair<std::string, std::string>> s_overlay;
}  // namespace

void codegen_env_set(const char* name, const char* value)
{
    if (!name || !*name || std::strchr(name, '=')) return;
    std::lock_guard<std::mutex> hold(s_env_lock);
    for (auto& kv : s_overlay)
        if (kv.first == name) {
            kv.second = value ? value : "";
            return;
        }
    s_overlay.emplace_back(name, value ? value : "");
}

void codegen_env_unset(const char* name)
{
    if (!name) return;
    std::lock_guard<std::mutex> hold(s_env_lock);
    for (size_t i = 0; i < s_overlay.size(); i++)
        if (s_overlay[i].first == name) {
            s_overlay.erase(s_overlay.begin() + static_cast<long>(i));
            return;
        }
}

bool codegen_env_get(const char* name, char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    if (!name) return false;
    {
        std::lock_guard<std::mutex> hold(s_env_lock);
        for (const auto& kv : s_overlay)
            if (kv.first == name) {
                if (kv.second.empty()) return false;
                return codegen_copy_text(buf, size, kv.second.c_str());
            }
    }
    const char* v = codegen_getenv_nonempty(name);
    return v && codegen_copy_text(buf, size, v);
}

std::vector<std::string> codegen_env_block()
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(s_env_lock);
    for (char** e = environ; e && *e; e++) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        std::string name(*e, static_cast<size_t>(eq - *e));
        bool replaced = false;
        for (const auto& kv : s_overlay)
            if (kv.first == name) replaced = true;
        if (!replaced) out.emplace_back(*e);
    }
    for (const auto& kv : s_overlay) out.push_back(kv.first + "=" + kv.second);
    return out;
}

void codegen_env_clear()
{
    std::lock_guard<std::mutex> hold(s_env_lock);
    s_overlay.clear();
}

bool codegen_find_on_path(const char* name, char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    if (!name || !*name) return false;
    if (std::strchr(name, '/')) {
        if (!codegen_is_executable_file(name)) return false;
        return codegen_copy_text(buf, size, name);
    }
    static thread_local char path[8192];
    if (!codegen_env_get("PATH", path, sizeof path)) codegen_copy_text(path, sizeof path, "/usr/local/bin:/usr/bin:/bin");
    const char* s = path;
    while (true) {
        const char* end = std::strchr(s, ':');
        size_t len = end ? static_cast<size_t>(end - s) : std::strlen(s);
        // An empty entry means the current directory to a shell; a program
        // found that way would come from wherever the player happens to be,
        // so empty and relative entries are skipped.
        if (len > 0 && s[0] == '/') {
            std::string dir(s, len);
            char candidate[CODEGEN_PATH_MAX];
            if (codegen_path_join(candidate, sizeof candidate, dir.c_str(), name) &&
                codegen_is_executable_file(candidate))
                return codegen_copy_text(buf, size, candidate);
        }
        if (!end) break;
        s = end + 1;
    }
    return false;
}
