// Finding the build tools: the release settings, the pack search, the
// environment the pack gives every child process, and the tool probe.
//
// Owns: g_toolchain_settings and the tool paths in g_codegen (pack, CMake,
// Ninja, Python). Never: runs a command to find a tool (the PATH is searched
// entry by entry), runs anything from a pack (the probe only looks at
// files), or writes the process environment (see codegen_env.cpp).
//
// Index of this file
//   [SECTION] Settings
//   [SECTION] Pack search and cache
//   [SECTION] Environment
//   [SECTION] Probe and hooks
#include "codegen/toolchain.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_state.h"
#include "desktop/config.h"
#include "runtime/hash.h"

// ---------------------------------------------------------------------------
// [SECTION] Settings
// ---------------------------------------------------------------------------
ToolchainSettings g_toolchain_settings = [] {
    // Runs during static initialization, so the settings already hold the defaults when
    // toolchain_settings_load lays the INI keys over them.
    ToolchainSettings s;
    toolchain_settings_defaults(&s);
    return s;
}();

// These stay plain char arrays: they are constant-initialized, so the initializer of
// g_toolchain_settings above can use them although they are defined after it. As std::string
// objects they would not be constructed yet.
static const char k_release_owner[] = "korvane-project";
static const char k_release_repo[] = "dravik-toolchains";

// Replaces the whole struct, so nothing set earlier survives, allow_loopback_http included.
void toolchain_settings_defaults(ToolchainSettings* s)
{
    *s = ToolchainSettings{};
    // The order matters: pack_url is put together from asset_name and repository_url, so both must
    // be set before it.
    s->asset_name = "cmake-clang-v1-linux-x64.zip";
    s->repository_url = std::string("https://github.com/") + k_release_owner + "/" + k_release_repo;
    s->pack_url = s->repository_url + "/releases/latest/download/" + s->asset_name;
    // No pack has been published with a digest this build could pin, so a
    // download is refused until PackUrl and PackSha256 are set together.
    s->pack_sha256.clear();
    s->query_url = std::string("https://api.github.com/repos/") + k_release_owner + "/" + k_release_repo +
                   "/releases/latest";
    s->check_updates = false;
}

// Changes only what the file names and does not go back to the defaults first, so a second call
// keeps earlier values for absent keys. A null or empty path reads config.ini in the working
// directory.
void toolchain_settings_load(const char* ini_path)
{
    size_t length = 0;
    char* text = text_read_file(ini_path && *ini_path ? ini_path : "config.ini", &length);
    if (!text) return;
    // PackUrl and PackSha256 are only collected during the loop and applied after it, so they may
    // stand in either order in the file.
    bool in_section = false, url_given = false, digest_given = false;
    std::string url, digest;
    char* cursor = text;
    while (char* line = text_next_line(&cursor)) {
        if (!*line || *line == ';') continue;
        if (*line == '[') {
            // Cutting at the bracket turns "[Toolchain]" into "[Toolchain"; the compare then
            // starts one character further on. Text after the bracket is ignored.
            char* end = std::strchr(line, ']');
            if (end) *end = 0;
            in_section = text_equal_nocase(line + 1, "Toolchain");
            continue;
        }
        if (!in_section) continue;
        char* value = text_split_key_value(line);
        if (!value) continue;
        if (text_equal_nocase(line, "CheckForUpdates")) {
            // A value that does not parse as a bool leaves the setting as it was.
            bool on = false;
            if (text_parse_bool(value, &on)) g_toolchain_settings.check_updates = on;
        } else if (text_equal_nocase(line, "PackUrl")) {
            // Copied into a std::string because the file's text is freed before the value is used.
            url = value;
            url_given = true;
        } else if (text_equal_nocase(line, "PackSha256")) {
            digest = value;
            digest_given = true;
        } else if (text_equal_nocase(line, "ReleaseQueryUrl")) {
            // A refused query address keeps the one already set, while a refused PackUrl below
            // empties pack_url.
            if (toolchain_url_allowed(value)) g_toolchain_settings.query_url = value;
        }
    }
    std::free(text);
    // The address and its digest are one setting: a new address never runs
    // with the old digest.
    if (url_given) {
        // A refused address leaves pack_url empty instead of falling back to the default, so the
        // player's choice is not silently swapped for another source.
        g_toolchain_settings.pack_url = toolchain_url_allowed(url.c_str()) ? url : std::string();
        g_toolchain_settings.pack_sha256.clear();
    }
    // Must come after the address block, which clears the digest. A digest given without a PackUrl
    // applies to the address already set.
    if (digest_given) {
        // Only A to F are lowered ('A' is 65, 65 + 32 = 97 is 'a'), since the check accepts
        // lower-case hex alone. A malformed digest becomes empty, which means downloads are
        // refused.
        std::string lower = digest;
        for (char& c : lower)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
        g_toolchain_settings.pack_sha256 = hash_is_sha256_hex_lower(lower.c_str()) ? lower : std::string();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Pack search and cache
// ---------------------------------------------------------------------------
int toolchain_tool_path(const char* dir, const char* tool, char* buf, size_t size)
{
    // Once the join has succeeded, buf holds the path even when the file is missing and 0 is
    // returned, so callers must go by the return value and not by whether buf is empty.
    char rel[128];
    if (!dir || !*dir || !tool) return 0;
    std::snprintf(rel, sizeof rel, "bin/%s", tool);
    if (!codegen_path_join(buf, size, dir, rel)) return 0;
    return codegen_is_file(buf) ? 1 : 0;
}

// The test that makes a directory a pack: bin/cmake is a regular file. The executable bit is not
// looked at.
int toolchain_has_cmake(const char* dir)
{
    char p[CODEGEN_LOG_PATH_MAX];
    return toolchain_tool_path(dir, "cmake", p, sizeof p);
}

// The candidate is built in a local buffer, so a subfolder that holds no pack leaves buf
// untouched.
static int pack_in_subdir(const char* dir, const char* name, char* buf, size_t size)
{
    char sub[CODEGEN_LOG_PATH_MAX];
    if (!codegen_path_join(sub, sizeof sub, dir, name) || !toolchain_has_cmake(sub)) return 0;
    return codegen_copy_text(buf, size, sub) ? 1 : 0;
}

// Tries dir itself, then the subfolder named by "selected", then "latest", "offline" and the rest
// by name. On success buf holds the directory right above bin, which may be dir or one of its
// subfolders.
int toolchain_pack_in_root(const char* dir, char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    if (!codegen_is_dir(dir)) return 0;
    if (toolchain_has_cmake(dir)) return codegen_copy_text(buf, size, dir) ? 1 : 0;
    // The pack installed last wins: a zip the player picked is used even
    // when an older download sits in "latest".
    char selected_path[CODEGEN_LOG_PATH_MAX], selected[32] = "";
    if (codegen_path_join(selected_path, sizeof selected_path, dir, "selected")) {
        if (FILE* f = std::fopen(selected_path, "rb")) {
            // Reads at most 31 bytes, leaving room for the terminator. Trailing line ends and
            // blanks are trimmed so that "offline\n" still compares equal to "offline".
            size_t n = std::fread(selected, 1, sizeof selected - 1, f);
            std::fclose(f);
            selected[n] = 0;
            while (n > 0 && (selected[n - 1] == '\n' || selected[n - 1] == '\r' || selected[n - 1] == ' '))
                selected[--n] = 0;
        }
    }
    // Only the two fixed names are accepted, so other content of the file never becomes part of a
    // path. If the named folder holds no pack, the search simply goes on.
    if ((!std::strcmp(selected, "latest") || !std::strcmp(selected, "offline")) &&
        pack_in_subdir(dir, selected, buf, size))
        return 1;
    if (pack_in_subdir(dir, "latest", buf, size) || pack_in_subdir(dir, "offline", buf, size)) return 1;
    // Else the first subfolder (by name, so the choice does not depend on
    // the file system's listing order) that holds a pack.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir)) {
        // Skipping names with a leading dot drops "." and ".." along with hidden folders. Plain
        // files may enter the list; they fail the bin/cmake test later.
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    // The order is by bytes, not by number: "v10" comes before "v9".
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        if (pack_in_subdir(dir, n.c_str(), buf, size)) return 1;
    return 0;
}

// The order is the priority: toolchain_find_pack searches the list from the front and
// toolchain_writable_cache uses the first entry. An entry whose joined path does not fit is left
// out, and no directory is created or checked here.
std::vector<std::string> toolchain_cache_dirs()
{
    std::vector<std::string> out;
    char v[CODEGEN_LOG_PATH_MAX], joined[CODEGEN_LOG_PATH_MAX];
    if (codegen_env_get("DRAVIK_TOOLCHAIN_CACHE", v, sizeof v)) out.emplace_back(v);
    if (codegen_env_get("DRAVIK_DATA_HOME", v, sizeof v) &&
        codegen_path_join(joined, sizeof joined, v, "toolchains/cmake-clang-v1"))
        out.emplace_back(joined);
    if (codegen_env_get("XDG_DATA_HOME", v, sizeof v) &&
        codegen_path_join(joined, sizeof joined, v, "dravik/toolchains/cmake-clang-v1"))
        out.emplace_back(joined);
    if (codegen_env_get("HOME", v, sizeof v) &&
        codegen_path_join(joined, sizeof joined, v, ".local/share/dravik/toolchains/cmake-clang-v1"))
        out.emplace_back(joined);
    return out;
}

// Only the first cache directory is tried; if it cannot be made, there is no fallback to a later
// one. codegen_mkdir_p reports nothing, hence the directory test after it.
int toolchain_writable_cache(char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    std::vector<std::string> dirs = toolchain_cache_dirs();
    if (dirs.empty()) return 0;
    codegen_mkdir_p(dirs[0].c_str());
    if (!codegen_is_dir(dirs[0].c_str())) return 0;
    return codegen_copy_text(buf, size, dirs[0].c_str()) ? 1 : 0;
}

// Each place goes through toolchain_pack_in_root, so it may be a pack itself or a folder of packs.
// A place without one, even the one the player named, passes the search on to the next: install
// folder, project root, then the caches.
int toolchain_find_pack(char* buf, size_t size)
{
    char joined[CODEGEN_LOG_PATH_MAX];
    // The player's own setting, not the value an earlier export put in the
    // children's environment.
    if (const char* named = codegen_getenv_nonempty("DRAVIK_TOOLCHAIN_DIR"))
        if (toolchain_pack_in_root(named, buf, size)) return 1;
    if (g_codegen.install_dir[0] && codegen_path_join(joined, sizeof joined, g_codegen.install_dir, "toolchain") &&
        toolchain_pack_in_root(joined, buf, size))
        return 1;
    if (g_codegen.project_root[0] && codegen_path_join(joined, sizeof joined, g_codegen.project_root, "toolchain") &&
        toolchain_pack_in_root(joined, buf, size))
        return 1;
    for (const auto& c : toolchain_cache_dirs())
        if (toolchain_pack_in_root(c.c_str(), buf, size)) return 1;
    // A pack path too long for buf counts as not found but leaves a cut copy behind; this clears
    // it.
    if (buf && size) buf[0] = 0;
    return 0;
}

int toolchain_pack_version(const char* pack, char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    char path[CODEGEN_LOG_PATH_MAX];
    if (!pack || !*pack || !codegen_path_join(path, sizeof path, pack, "dravik-toolchain.json")) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    // Only the first 4095 bytes are searched, so the "version" member must lie within them. It
    // must also be written without a blank after the colon, as codegen_json_string_field expects.
    char text[4096];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    return codegen_json_string_field(text, "version", buf, size);
}

// ---------------------------------------------------------------------------
// [SECTION] Environment
// ---------------------------------------------------------------------------
static bool list_has_entry(const char* list, const char* entry)
{
    // Whole entries only: /opt/pack/bin is not in /opt/pack/bin2.
    size_t want = std::strlen(entry);
    for (const char* s = list; s && *s;) {
        const char* end = std::strchr(s, ':');
        size_t len = end ? static_cast<size_t>(end - s) : std::strlen(s);
        // The lengths are compared first because strncmp over len alone would take the entry
        // /opt/pack for /opt/pack/bin.
        if (len == want && !std::strncmp(s, entry, len)) return true;
        if (!end) break;
        s = end + 1;
    }
    return false;
}

// A directory already in the list stays where it is and is not moved to the front. Otherwise
// "/usr/bin" with dir "/p/bin" becomes "/p/bin:/usr/bin".
static void list_prepend(const char* variable, const char* dir)
{
    if (!dir || !*dir) return;
    static thread_local char old[8192];
    bool had = codegen_env_get(variable, old, sizeof old);
    if (had && list_has_entry(old, dir)) return;
    std::string value = dir;
    if (had) value += std::string(":") + old;
    // A longer list would not fit back into old with its terminator at the next call, so the
    // variable is left unchanged instead.
    if (value.size() > 8191) return;
    codegen_env_set(variable, value.c_str());
}

void toolchain_path_prepend(const char* dir) { list_prepend("PATH", dir); }

// The lists start again from the process's own values at every export, so
// a pack that replaced another leaves none of the old one's directories.
static void list_reset(const char* variable)
{
    // Reads the process's own environment; codegen_env_get could return the list an earlier export
    // has already extended.
    const char* v = std::getenv(variable);
    if (v)
        codegen_env_set(variable, v);
    else
        codegen_env_unset(variable);
}

void toolchain_export_env()
{
    // Emptied first, so it stays empty when no pack is found. toolchain_probe_tools takes that as
    // the sign to use the machine's own tools.
    g_codegen.pack_dir[0] = 0;
    char pack[CODEGEN_PATH_MAX];
    if (!toolchain_find_pack(pack, sizeof pack)) return;
    // Both lists must be reset before the first prepend, or the reset would throw away the
    // directories just added.
    list_reset("PATH");
    list_reset("PKG_CONFIG_PATH");
    codegen_copy_text(g_codegen.pack_dir, sizeof g_codegen.pack_dir, pack);
    char p[CODEGEN_LOG_PATH_MAX];
    // PATH ends up starting with python, python/bin, bin.
    if (codegen_path_join(p, sizeof p, pack, "bin")) toolchain_path_prepend(p);
    // Each prepend goes in front of the last. With pack /p, PATH "/usr/bin" and both Python
    // folders present, the result is "/p/python:/p/python/bin:/p/bin:/usr/bin". bin needs no
    // directory test, because a pack has bin/cmake.
    if (codegen_path_join(p, sizeof p, pack, "python/bin") && codegen_is_dir(p)) toolchain_path_prepend(p);
    if (codegen_path_join(p, sizeof p, pack, "python") && codegen_is_dir(p)) toolchain_path_prepend(p);
    codegen_env_set("DRAVIK_TOOLCHAIN_DIR", pack);
    if (toolchain_tool_path(pack, "clang", p, sizeof p)) codegen_env_set("CC", p);
    if (toolchain_tool_path(pack, "clang++", p, sizeof p)) codegen_env_set("CXX", p);
    if (codegen_path_join(p, sizeof p, pack, "deps/lib/cmake/SDL2") && codegen_is_dir(p)) codegen_env_set("SDL2_DIR", p);
    if (codegen_path_join(p, sizeof p, pack, "deps/lib/pkgconfig") && codegen_is_dir(p)) list_prepend("PKG_CONFIG_PATH", p);
    // p is used twice: first for the header that proves zlib is there, then for the deps folder
    // that ZLIB_ROOT must name.
    if (codegen_path_join(p, sizeof p, pack, "deps/include/zlib.h") && codegen_is_file(p) &&
        codegen_path_join(p, sizeof p, pack, "deps"))
        codegen_env_set("ZLIB_ROOT", p);
    // Keeps Python from adding the user's own site-packages, so modules installed there cannot
    // change what the build scripts import.
    codegen_env_set("PYTHONNOUSERSITE", "1");
}

// ---------------------------------------------------------------------------
// [SECTION] Probe and hooks
// ---------------------------------------------------------------------------
#if defined(__x86_64__)
#define CODEGEN_MULTIARCH "x86_64-linux-gnu"
#elif defined(__aarch64__)
// A macro and not a constant, because it is pasted between string literals in the directory lists
// below.
#define CODEGEN_MULTIARCH "aarch64-linux-gnu"
#else
#define CODEGEN_MULTIARCH "unknown-linux-gnu"
#endif

// The directories pkg-config and the compiler search by default, after the
// pack's own and what the environment adds.
static bool found_in(const std::vector<std::string>& dirs, const char* rel)
{
    // A path too long to join counts as not found in that directory, and the search goes on.
    char p[CODEGEN_LOG_PATH_MAX];
    for (const auto& d : dirs)
        if (codegen_path_join(p, sizeof p, d.c_str(), rel) && codegen_is_file(p)) return true;
    return false;
}

// Appends to out without clearing it, so several lists can be collected in turn. Empty entries are
// dropped: "/a::/b" gives /a and /b.
static void split_into(const char* list, std::vector<std::string>* out)
{
    for (const char* s = list; s && *s;) {
        const char* end = std::strchr(s, ':');
        size_t len = end ? static_cast<size_t>(end - s) : std::strlen(s);
        if (len) out->emplace_back(s, len);
        if (!end) break;
        s = end + 1;
    }
}

void toolchain_system_dirs_defaults(ToolchainSystemDirs* d)
{
    d->include_dirs = {"/usr/local/include", "/usr/include/" CODEGEN_MULTIARCH, "/usr/include"};
    d->pkgconfig_dirs = {"/usr/local/lib/" CODEGEN_MULTIARCH "/pkgconfig", "/usr/local/lib/pkgconfig",
                         "/usr/local/share/pkgconfig", "/usr/lib/" CODEGEN_MULTIARCH "/pkgconfig", "/usr/lib/pkgconfig",
                         "/usr/share/pkgconfig"};
}

ToolchainSystemDirs g_toolchain_system_dirs = [] {
    ToolchainSystemDirs d;
    toolchain_system_dirs_defaults(&d);
    return d;
}();

static std::vector<std::string> pkgconfig_dirs()
{
    std::vector<std::string> dirs;
    // Large enough for the longest list that list_prepend stores, 8191 characters and the
    // terminator.
    char v[8192];
    if (codegen_env_get("PKG_CONFIG_PATH", v, sizeof v)) split_into(v, &dirs);
    for (const auto& d : g_toolchain_system_dirs.pkgconfig_dirs) dirs.push_back(d);
    return dirs;
}

static std::vector<std::string> include_dirs(const char* pack)
{
    std::vector<std::string> dirs;
    char v[8192];
    // The pack's headers are named here because toolchain_export_env puts them in neither CPATH
    // nor CPLUS_INCLUDE_PATH; its pkg-config folder, by contrast, arrives through PKG_CONFIG_PATH.
    if (pack && *pack) dirs.push_back(std::string(pack) + "/deps/include");
    if (codegen_env_get("CPATH", v, sizeof v)) split_into(v, &dirs);
    if (codegen_env_get("CPLUS_INCLUDE_PATH", v, sizeof v)) split_into(v, &dirs);
    for (const auto& d : g_toolchain_system_dirs.include_dirs) dirs.push_back(d);
    return dirs;
}

static int probe_fail(char* note, size_t size, const char* text)
{
    codegen_copy_text(note, size, text);
    return 0;
}

// Stops at the first thing missing, and note names only that one. Tool paths found before the
// failure stay in g_codegen: without ninja, cmake and python are still filled in. Only a return of
// 1 means the tools are complete.
int toolchain_probe_tools(char* note, size_t size)
{
    if (note && size) note[0] = 0;
    // Must run first: it sets pack_dir and the variables that the searches below read.
    toolchain_export_env();
    g_codegen.cmake[0] = g_codegen.python[0] = g_codegen.ninja[0] = 0;
    const char* pack = g_codegen.pack_dir;
    char p[CODEGEN_LOG_PATH_MAX], v[CODEGEN_LOG_PATH_MAX];

    // CMake.
    if (pack[0]) {
        // The result needs no check, since toolchain_find_pack only returns a directory that has
        // bin/cmake.
        toolchain_tool_path(pack, "cmake", p, sizeof p);
        codegen_copy_text(g_codegen.cmake, sizeof g_codegen.cmake, p);
    } else if (codegen_env_get("CMAKE", v, sizeof v) && codegen_is_executable_file(v)) {
        // CMAKE counts only without a pack and goes before the PATH. A value that is no executable
        // file is passed over rather than failing the probe.
        codegen_copy_text(g_codegen.cmake, sizeof g_codegen.cmake, v);
    } else if (codegen_find_on_path("cmake", p, sizeof p)) {
        codegen_copy_text(g_codegen.cmake, sizeof g_codegen.cmake, p);
    } else {
        return probe_fail(note, size, "cmake was not found (no toolchain pack, none on PATH).");
    }

    // Python: the pack's own first; a pack without one falls back to the
    // PYTHON variable and the PATH, like a machine without a pack.
    if (pack[0]) {
        for (const char* rel : {"python/bin/python3", "python/python3"})
            if (codegen_path_join(p, sizeof p, pack, rel) && codegen_is_executable_file(p)) {
                codegen_copy_text(g_codegen.python, sizeof g_codegen.python, p);
                break;
            }
    }
    if (!g_codegen.python[0]) {
        if (codegen_env_get("PYTHON", v, sizeof v) && codegen_is_executable_file(v))
            codegen_copy_text(g_codegen.python, sizeof g_codegen.python, v);
        else if (codegen_find_on_path("python3", p, sizeof p))
            codegen_copy_text(g_codegen.python, sizeof g_codegen.python, p);
        else
            return probe_fail(note, size, "python3 was not found (no toolchain pack, none on PATH).");
    }

    // Ninja: the helper configures with the Ninja generator.
    if (pack[0] && toolchain_tool_path(pack, "ninja", p, sizeof p))
        codegen_copy_text(g_codegen.ninja, sizeof g_codegen.ninja, p);
    else if (codegen_find_on_path("ninja", p, sizeof p))
        codegen_copy_text(g_codegen.ninja, sizeof g_codegen.ninja, p);
    else
        return probe_fail(note, size, "ninja was not found (no toolchain pack, none on PATH).");

    // Compilers: C and C++ both.
    bool cc = pack[0] && toolchain_tool_path(pack, "clang", p, sizeof p);
    // C and C++ are looked up separately, so a pack with clang but no clang++ can still be
    // completed by a C++ compiler on the PATH.
    bool cxx = pack[0] && toolchain_tool_path(pack, "clang++", p, sizeof p);
    if (!cc)
        for (const char* name : {"cc", "clang", "gcc"})
            if (codegen_find_on_path(name, p, sizeof p)) cc = true;
    if (!cxx)
        for (const char* name : {"c++", "clang++", "g++"})
            if (codegen_find_on_path(name, p, sizeof p)) cxx = true;
    if (!cc || !cxx) return probe_fail(note, size, "No C/C++ compiler found (toolchain pack incomplete?).");

    // The development files the project's build looks for.
    std::vector<std::string> pc = pkgconfig_dirs();
    // Like the pkg-config list, built only after the export, so it sees the pack and the current
    // environment.
    std::vector<std::string> inc = include_dirs(pack);
    bool sdl_cmake = pack[0] && codegen_path_join(p, sizeof p, pack, "deps/lib/cmake/SDL2") && codegen_is_dir(p);
    // With the pack's SDL2 CMake folder there, SDL2_DIR leads the build to it, so neither
    // pkg-config nor the system's SDL2 files are required.
    if (!sdl_cmake && !codegen_find_on_path("pkg-config", p, sizeof p))
        return probe_fail(note, size, "pkg-config was not found (install pkg-config).");
    if (!sdl_cmake && (!found_in(pc, "sdl2.pc") || !found_in(inc, "SDL2/SDL.h")))
        return probe_fail(note, size, "SDL2 development files were not found (install libsdl2-dev).");
    // Checked even when the pack brings SDL2. The pack's deps/include is the first place searched,
    // so its own zlib.h is enough.
    if (!found_in(inc, "zlib.h"))
        return probe_fail(note, size, "zlib development files were not found (install zlib1g-dev).");
    return 1;
}

// Drops the note but is no mere query: each call runs the whole probe, exporting the environment
// and setting the tool paths in g_codegen anew.
int toolchain_tools_ready()
{
    char note[256];
    return toolchain_probe_tools(note, sizeof note);
}
