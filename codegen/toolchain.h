// The build tools of "Generate & rebuild": the tools on the PATH (cmake,
// ninja, a C/C++ compiler, python3, the SDL2 and zlib development files),
// or a portable toolchain pack ("cmake-clang-v1": a directory holding
// bin/cmake) found in a few fixed places or installed into a per-user cache
// from a zip the player picked or from a release download.
//
// Pack layout: bin/cmake (marks a pack), bin/ninja, bin/clang and
// bin/clang++ (CC and CXX), python/bin/python3 or python/python3,
// deps/lib/cmake/SDL2 (SDL2_DIR), deps/lib/pkgconfig (PKG_CONFIG_PATH),
// deps/include/zlib.h (ZLIB_ROOT = deps), env.sh (sourced by the rebuild
// helper), dravik-toolchain.json (its "version").
//
// Cache ("+" joins paths): DRAVIK_TOOLCHAIN_CACHE; DRAVIK_DATA_HOME +
// toolchains/cmake-clang-v1; XDG_DATA_HOME + dravik/toolchains/cmake-clang-v1;
// HOME + .local/share/dravik/toolchains/cmake-clang-v1. Inside: "latest"
// (from a download), "offline" (from a picked zip), "selected" (which of the
// two was installed last), "release.json" (the last release query) and "dl"
// (downloads in progress, each in a temporary folder of its own).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launcher_descriptor.h"

// Where the pack comes from. The defaults name the project's release host;
// config.ini's [Toolchain] section may replace them (PackUrl with its
// PackSha256, ReleaseQueryUrl, CheckForUpdates).
struct ToolchainSettings {
    std::string pack_url;       // https address of the pack for a first download
    std::string pack_sha256;    // its pinned digest (64 hex digits); empty: downloads refused
    std::string query_url;      // https address of the release query (JSON with "tag_name")
    std::string asset_name;     // "cmake-clang-v1-linux-x64.zip"
    std::string repository_url; // shown to the player as the manual download page
    bool check_updates = false; // off unless the player turns it on
    // Plain http to 127.0.0.1 or localhost: only for the tests' own server,
    // never reachable from a setting or the environment.
    bool allow_loopback_http = false;
};

extern ToolchainSettings g_toolchain_settings;
void toolchain_settings_defaults(ToolchainSettings* s);
// Reads the [Toolchain] keys of an INI file over the defaults (a missing
// file or key keeps the default; a PackUrl without a valid PackSha256
// leaves downloads refused).
void toolchain_settings_load(const char* ini_path);

// Where the probe looks for development files besides the pack and the
// environment (CPATH, CPLUS_INCLUDE_PATH, PKG_CONFIG_PATH): the system's
// own directories (tests point them elsewhere).
struct ToolchainSystemDirs {
    std::vector<std::string> include_dirs;
    std::vector<std::string> pkgconfig_dirs;
};
extern ToolchainSystemDirs g_toolchain_system_dirs;
void toolchain_system_dirs_defaults(ToolchainSystemDirs* d);

int toolchain_find_pack(char* buf, size_t size);
int toolchain_pack_in_root(const char* dir, char* buf, size_t size);
std::vector<std::string> toolchain_cache_dirs();
int toolchain_writable_cache(char* buf, size_t size);
void toolchain_export_env();
void toolchain_path_prepend(const char* dir);
int toolchain_probe_tools(char* note, size_t size);
int toolchain_tool_path(const char* dir, const char* tool, char* buf, size_t size);
int toolchain_has_cmake(const char* dir);
// The pack's version from its dravik-toolchain.json; 0 without one.
int toolchain_pack_version(const char* pack, char* buf, size_t size);

// Downloads url into dest (a file in a temporary folder the caller made),
// checks its SHA-256 against the expected digest, reporting progress
// between from and to. https only (see allow_loopback_http).
int toolchain_download(const char* url, const char* dest, const char* expected_sha256, LauncherProgressFn progress,
                       void* user, float from, float to, char* error, size_t size);
// Fetches a small answer (at most 64 KiB) into out.
int toolchain_fetch_text(const char* url, std::string* out, char* error, size_t size);
// Unpacks the zip into a staging folder beside dir with the project's own
// ZIP reader, checks that it holds a pack, then puts it in place of dir;
// the old dir stays until the new one is there.
int toolchain_extract_zip(const char* zip, const char* dir, char* error, size_t size);
// True for the addresses downloads may use.
bool toolchain_url_allowed(const char* url);
