// The driver's process-wide state and the helpers its files share: path
// texts, the environment handed to child processes, the build log and the
// cancel request. Internal to codegen/ (and its tests).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegen/codegen.h"

enum {
    CODEGEN_PATH_MAX = 1100,   // install dir, generator script, build dir, executable, helper, pack
    CODEGEN_ROOT_MAX = 1024,   // project root
    CODEGEN_TOOL_MAX = 512,    // Python, CMake, Ninja
    CODEGEN_LOG_PATH_MAX = 1400,
    CODEGEN_RING_ENTRIES = 6,
    CODEGEN_RING_TEXT = 200,
    CODEGEN_HINT_MAX = 240,
    CODEGEN_LINE_MAX = 1024,   // a progress line keeps its first 1,023 characters
};

// Everything install finds stays fixed for the process; the hooks update
// only the tool paths, the log, the ring and the flags. The hooks run one
// at a time (the launcher's single job thread), so only the cancel request,
// the environment overlay and the log file have locks of their own.
struct CodegenState {
    char title[128];
    char cfg_dir[256];
    char out_dir[256];
    char funcs_h[256];
    bool use_funcs_h;
    char build_target[256];
    char exe_name[256];
    bool cfg_roots;
    char expected_crc32[16];
    char expected_sha256[72];
    char install_dir[CODEGEN_PATH_MAX];   // the executable's directory, with its trailing '/'
    char project_root[CODEGEN_ROOT_MAX];
    char generator_script[CODEGEN_PATH_MAX];
    char generator_rel[256];              // the two project markers, relative to the root
    char marker_rel[256];
    char marker_path[CODEGEN_PATH_MAX];   // the generated module's marker file
    char python[CODEGEN_TOOL_MAX];
    char cmake[CODEGEN_TOOL_MAX];
    char ninja[CODEGEN_TOOL_MAX];
    char build_dir[CODEGEN_PATH_MAX];
    char rebuilt_exe[CODEGEN_PATH_MAX];
    char pack_dir[CODEGEN_PATH_MAX];
    char log_path[CODEGEN_LOG_PATH_MAX];
    FILE* log;
    char ring[CODEGEN_RING_ENTRIES][CODEGEN_RING_TEXT];
    int ring_count;
    char hint[CODEGEN_HINT_MAX];
    char last_generator_error[256];       // the generator's last "error" event
    bool refused_bad_checksum;            // the last run stopped only at the ROM's internal checksum
    bool allow_bad_checksum;              // the next run passes --allow-bad-checksum (then cleared)
    bool project_found;
    bool installed;
    double generate_timeout_seconds;      // 0: none
};

extern CodegenState g_codegen;

// ---- texts and paths (codegen_text.cpp) -----------------------------------
// Copies src (null = "") into dst; false (dst still terminated, cut on a
// UTF-8 boundary) when it does not fit.
bool codegen_copy_text(char* dst, size_t size, const char* src);
// left + "/" + right (no slash added when left ends in one); 1 when it fits.
int codegen_path_join(char* buf, size_t size, const char* left, const char* right);
// The lexical parent: trailing separators, the last component and the
// separators before it dropped; "." when nothing is left, "/" for the root.
void codegen_parent_dir(const char* path, char* buf, size_t size);
void codegen_mkdir_p(const char* path);
bool codegen_is_file(const char* path);
bool codegen_is_dir(const char* path);
bool codegen_is_executable_file(const char* path);
int codegen_json_string_field(const char* json, const char* key, char* buf, size_t size);
// 1 when latest names a newer version than installed (a leading v/V
// skipped, dot-separated decimal numbers compared from the left).
int codegen_version_newer(const char* installed, const char* latest);
// The value as one sh word: single-quoted, each ' written as '\''.
bool codegen_sh_quote(const char* value, std::string* out);
// A variable of the real environment, set and non-empty.
const char* codegen_getenv_nonempty(const char* name);

// ---- the children's environment (codegen_env.cpp) -------------------------
// Toolchain variables are kept here instead of being written into the
// process environment from the job thread; every child the driver starts
// gets the process environment with these on top.
void codegen_env_set(const char* name, const char* value);
// Drops the overlay's value: children see the process's own again.
void codegen_env_unset(const char* name);
// Overlay first, then the process environment; false when unset or empty.
bool codegen_env_get(const char* name, char* buf, size_t size);
std::vector<std::string> codegen_env_block();
void codegen_env_clear();
// The file that a command name finds on PATH (the overlay's PATH), as the
// shell would: each whole entry, an executable regular file.
bool codegen_find_on_path(const char* name, char* buf, size_t size);

// ---- cancel (codegen_process.cpp) -----------------------------------------
bool codegen_cancel_requested();

// ---- the build log (codegen_generate.cpp) ---------------------------------
void codegen_log_line(const char* line);
void codegen_log_raw(const char* data, size_t n);
void codegen_log_open_with_header(const char* step);
void codegen_failure_text(char* buf, size_t size, const char* step, int exit_code);
void codegen_progress_line(const char* line, LauncherProgressFn progress, void* user);
int codegen_run_generator(const char* rom_path, LauncherProgressFn progress, void* user, char* error,
                          size_t error_size);

// ---- rebuild and hand-off (codegen_rebuild.cpp) ---------------------------
// A build tool's step line ("[12/345] Building …"): its numbers and the rest.
bool codegen_ninja_step(const char* line, int* done, int* total, const char** rest);
void codegen_setup_handoff(LauncherDescriptor* desc);

// ---- tests ----------------------------------------------------------------
// Forgets everything install found and closes the log (process start).
void codegen_reset_for_tests();
