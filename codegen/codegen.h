// The code-generation driver: what lets a setup build regenerate and
// rebuild itself. The host calls two entries (codegen_setup_for_title while
// it builds the launcher's descriptor, codegen_relaunch_after_build when the
// launcher ends with its relaunch result); the launcher reaches the rest
// only through the hooks that the install step puts into its descriptor.
//
// Every driver message on stderr begins with "korvane-codegen: ".
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_descriptor.h"

// The code-generation settings of a title. A null or empty text means the
// default that follows it.
struct CodegenDescriptor {
    const char* title;                  // "Game": shown in messages
    const char* project_root_variable;  // "KORVANE_PROJECT_ROOT"
    const char* build_dir_variable;     // "KORVANE_BUILD_DIR"
    const char* force_setup_variable;   // "KORVANE_FORCE_SETUP"
    const char* generator_script;       // "korvane/korvane_cli.py", relative to the project root
    const char* marker_config;          // "ozmar/bank00.cfg", relative to the project root
    const char* config_directory;       // "ozmar" (--cfg-dir)
    const char* output_directory;       // "src/gen" (--out-dir)
    const char* functions_header;       // null: "ozmar/funcs.h"; "": no --funcs-h; else that path
    const char* generated_marker;       // "src/gen/dispatch_v2.c", relative to the project root
    const char* build_directory_name;   // "build", relative to the project root
    const char* build_target;           // required: the build system's target
    const char* executable_name;        // required: the program's file name
    const char* expected_crc32;         // optional, --expected-crc32 (8 hex digits)
    const char* expected_sha256;        // optional, --expected-sha256 (64 hex digits)
    int32_t config_roots;               // non-zero adds --cfg-roots
    uint8_t reserved[8];
    const char* rebuild_tooltip;        // overrides the rebuild variant's tooltip
    const char* generate_tooltip;       // overrides the generate-only variant's tooltip
};

// ---- host entries ----------------------------------------------------------
// Equips the start-up launcher's descriptor for "Generate & rebuild" (never
// the in-game launcher's). Nothing when desc is null or the executable's
// base name cannot be had.
void codegen_setup_for_title(LauncherDescriptor* desc, const char* title);
// Ends the program after the launcher's relaunch result: starts the rebuild
// helper (when a rebuild was scheduled) or the rebuilt program, then exits
// with 0; exits with 1 when there is nothing to start or it cannot start.
[[noreturn]] void codegen_relaunch_after_build(const char* rom_path);

// ---- install (descriptor and project tree) --------------------------------
void codegen_install(LauncherDescriptor* desc, const CodegenDescriptor* cd);
int codegen_find_project_root(char* buf, size_t size);
int codegen_is_project_root(const char* dir);

// ---- launcher hooks (forms in launcher_descriptor.h) ----------------------
int toolchain_tools_ready();
int toolchain_ensure(int mode, const char* zip_path, char* error, size_t error_size, LauncherProgressFn progress,
                     void* user);
// Installed version and the newest release known from the last query; no
// network. 1 when that release is newer.
int toolchain_update_check(char* installed, size_t installed_size, char* latest, size_t latest_size);
// Asks the release host for the newest release (network; the launcher runs
// it on its job thread, and only when the player turned update checks on).
int toolchain_update_query(char* installed, size_t installed_size, char* latest, size_t latest_size);
int codegen_generate(const char* rom_path, char* out, char* error, size_t error_size, LauncherProgressFn progress,
                     void* user);
// The rebuild hook: builds the program in place on the job thread (the
// input path is not used); out gets the rebuilt program's path.
int codegen_rebuild_program(const char* input_path, char* out, char* error, size_t error_size,
                            LauncherProgressFn progress, void* user);
// The last lines of the last build's output, one per line (the front cut
// when they do not fit); 0 when there are none.
int codegen_build_log_tail(char* out, size_t size);
// 1 when the last generate run was refused for the ROM's internal checksum
// alone (homebrew and test ROMs often leave it unset); then
// codegen_allow_bad_checksum_once lets the next run generate anyway.
int32_t codegen_refused_bad_checksum();
void codegen_allow_bad_checksum_once();
// 1: stop the running hook (its child process group is interrupted, a
// download aborted) and refuse work until 0 clears the request.
void codegen_cancel(int32_t request);

// ---- toolchain modes of toolchain_ensure ----------------------------------
enum ToolchainMode : int {
    TOOLCHAIN_MODE_ZIP_OR_EXISTING = 0,
    TOOLCHAIN_MODE_DOWNLOAD = 1,
    TOOLCHAIN_MODE_UPDATE = 2,
};
