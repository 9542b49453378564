// The driver's entry: reads the title's CodegenDescriptor, finds the
// project tree and the tools, keeps the driver's paths, and installs into
// the start-up launcher's descriptor the hooks and texts of its setup pages
// and background jobs.
//
// Owns: g_codegen and the descriptor in use. Never: reports an error (a
// missing tree or tool installs less, down to nothing), or accepts a
// project tree it merely found in the working directory: code from a tree
// runs only when the player named it (KORVANE_PROJECT_ROOT) or when it is
// the tree this program was built in (found from the program's own
// directory).
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "desktop/paths.h"
#include "runtime/hash.h"

// Resolves a title's settings into paths in g_codegen and hooks in the launcher's descriptor.
// codegen_setup_for_title builds the settings and passes them to codegen_install, which looks for
// the project root, then the generator script, then a build directory. Failing at either of the
// first two leaves the launcher's descriptor untouched, and failing at the last installs
// generation without the rebuild. The root search reads s_in_use and g_codegen.install_dir, so
// both must be set before it runs.
CodegenState g_codegen;

// Static because s_in_use keeps pointing at it after setup returns.
static CodegenDescriptor s_descriptor;        // the one codegen_setup_for_title fills
// A pointer, not a copy: a descriptor given to codegen_install must outlive its use here. While it
// is null, the root checks use the default names.
static const CodegenDescriptor* s_in_use;     // remembered by install

// The setup build's stand-in module defines this; a playable build does not.
extern "C" const int32_t korvane_setup_build __attribute__((weak));

// A weak symbol that nothing defines has a null address, so the address must be tested before the
// value is read.
static bool this_is_setup_build() { return &korvane_setup_build != nullptr && korvane_setup_build != 0; }

static const char* or_default(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// Both the generator script and the marker config must exist, so a directory with only one of them
// is no root. A path too long to join also counts as no.
int codegen_is_project_root(const char* dir)
{
    if (!dir || !*dir) return 0;
    const CodegenDescriptor* d = s_in_use;
    char a[CODEGEN_PATH_MAX], b[CODEGEN_PATH_MAX];
    if (!codegen_path_join(a, sizeof a, dir, or_default(d ? d->generator_script : nullptr, "korvane/korvane_cli.py")))
        return 0;
    if (!codegen_path_join(b, sizeof b, dir, or_default(d ? d->marker_config : nullptr, "ozmar/bank00.cfg"))) return 0;
    return codegen_is_file(a) && codegen_is_file(b);
}

// The candidate itself and up to seven parents, lexically.
static int search_upwards(const char* start, char* buf, size_t size)
{
    char path[CODEGEN_ROOT_MAX], parent[CODEGEN_ROOT_MAX];
    if (!codegen_copy_text(path, sizeof path, start)) return 0;
    // The install directory is kept as "<dir>/."; that is <dir> itself.
    size_t n = std::strlen(path);
    // "/opt/game/." becomes "/opt/game"; without this the first parent step would only remove the
    // dot and waste a level. The length test leaves "/." alone.
    if (n > 2 && path[n - 1] == '.' && path[n - 2] == '/') path[n - 2] = 0;
    for (int i = 0; i < 8; i++) {
        // The nearest match ends the search, even when its path does not fit in buf; a parent is
        // not tried instead.
        if (codegen_is_project_root(path)) return codegen_copy_text(buf, size, path) ? 1 : 0;
        codegen_parent_dir(path, parent, sizeof parent);
        // At the top the parent is empty or the path itself, and going on would test the same
        // directory again.
        if (!parent[0] || !std::strcmp(parent, path)) break;
        std::memcpy(path, parent, sizeof path);
    }
    return 0;
}

int codegen_find_project_root(char* buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    const CodegenDescriptor* d = s_in_use;
    const char* named = codegen_getenv_nonempty(or_default(d ? d->project_root_variable : nullptr, "KORVANE_PROJECT_ROOT"));
    // A named directory is taken as it is, without searching its parents. If it is no root, the
    // search goes on from the program's directory.
    if (named && codegen_is_project_root(named)) return codegen_copy_text(buf, size, named) ? 1 : 0;
    if (g_codegen.install_dir[0] && search_upwards(g_codegen.install_dir, buf, size)) return 1;
    char cwd[CODEGEN_ROOT_MAX], found[CODEGEN_ROOT_MAX];
    // The match goes to a buffer of its own and is only reported; the function still returns 0.
    if (getcwd(cwd, sizeof cwd) && search_upwards(cwd, found, sizeof found))
        std::fprintf(stderr,
                     "korvane-codegen: %s holds a project tree, but this program was not built in it; set "
                     "KORVANE_PROJECT_ROOT to use it\n",
                     found);
    return 0;
}

// Only the first character counts: "0" and "0x" mean off, "1" and even "no" mean on. Unset or
// empty is off.
static bool force_setup(const CodegenDescriptor* d)
{
    const char* v = codegen_getenv_nonempty(or_default(d->force_setup_variable, "KORVANE_FORCE_SETUP"));
    return v && v[0] != '0';
}

// All or nothing: a wrong length or one non-hex character leaves dst empty, and the generator then
// gets no such option. For eight digits dst needs nine bytes.
static void copy_digest(char* dst, size_t size, const char* text, size_t digits)
{
    dst[0] = 0;
    if (!text || std::strlen(text) != digits) return;
    for (size_t i = 0; i < digits; i++)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return;
    codegen_copy_text(dst, size, text);
}

// Without a build target and an executable name it returns before touching any state, so an
// earlier install stays in place.
void codegen_install(LauncherDescriptor* L, const CodegenDescriptor* D)
{
    if (!L || !D || !D->build_target || !*D->build_target || !D->executable_name || !*D->executable_name) return;
    CodegenState& g = g_codegen;
    // The reset below overwrites the file pointer, so an open log has to be closed first.
    if (g.log) std::fclose(g.log);
    g = CodegenState{};
    s_in_use = D;
    codegen_copy_text(g.title, sizeof g.title, or_default(D->title, "Game"));
    codegen_copy_text(g.cfg_dir, sizeof g.cfg_dir, or_default(D->config_directory, "ozmar"));
    codegen_copy_text(g.out_dir, sizeof g.out_dir, or_default(D->output_directory, "src/gen"));
    // Null gives the default header, "" drops the option, and other text is used as the path.
    // or_default would merge the first two cases.
    g.use_funcs_h = !(D->functions_header && !*D->functions_header);
    codegen_copy_text(g.funcs_h, sizeof g.funcs_h, D->functions_header ? D->functions_header : "ozmar/funcs.h");
    codegen_copy_text(g.build_target, sizeof g.build_target, D->build_target);
    codegen_copy_text(g.exe_name, sizeof g.exe_name, D->executable_name);
    g.cfg_roots = D->config_roots != 0;
    copy_digest(g.expected_crc32, sizeof g.expected_crc32, D->expected_crc32, 8);
    copy_digest(g.expected_sha256, sizeof g.expected_sha256, D->expected_sha256, 64);
    g.generate_timeout_seconds = 600;

    if (!desktop_exe_relative_path(".", g.install_dir, sizeof g.install_dir)) g.install_dir[0] = 0;
    // Nothing has been written to the launcher's descriptor yet, so without a project tree it
    // stays as the host made it.
    if (!codegen_find_project_root(g.project_root, sizeof g.project_root)) return;
    if (!codegen_path_join(g.generator_script, sizeof g.generator_script, g.project_root,
                           or_default(D->generator_script, "korvane/korvane_cli.py")) ||
        !codegen_is_file(g.generator_script)) {
        g.generator_script[0] = 0;
        return;
    }
    codegen_copy_text(g.generator_rel, sizeof g.generator_rel, or_default(D->generator_script, "korvane/korvane_cli.py"));
    codegen_copy_text(g.marker_rel, sizeof g.marker_rel, or_default(D->marker_config, "ozmar/bank00.cfg"));
    codegen_path_join(g.marker_path, sizeof g.marker_path, g.project_root,
                      or_default(D->generated_marker, "src/gen/dispatch_v2.c"));

    char note[256];
    // The result is ignored on purpose: missing tools must not hide the setup pages, whose
    // toolchain_ensure hook is there to deal with them.
    toolchain_probe_tools(note, sizeof note);

    L->setup_tools = 1;
    L->toolchain_ready = toolchain_tools_ready;
    L->toolchain_ensure = toolchain_ensure;
    L->toolchain_status = toolchain_update_check;
    L->toolchain_update_query = g_toolchain_settings.check_updates ? toolchain_update_query : nullptr;
    L->prepare_with_progress = codegen_generate;
    L->prepare_checksum_refused = codegen_refused_bad_checksum;
    L->prepare_allow_bad_checksum = codegen_allow_bad_checksum_once;
    L->job_cancel = codegen_cancel;
    // Points into the settings' own string, so changing that string later would leave the launcher
    // with a dangling pointer.
    L->toolchain_repository_url = g_toolchain_settings.repository_url.c_str();
    L->setup_step_title = "Generate C sources & rebuild";
    L->prepare_busy_text = "Generating sources…";
    L->prepare_done_text = "Sources ready — building…";
    L->toolchain_check = 1;
    L->generate_uses_selection = 1;
    // Opens the gate in codegen_generate, and is set only once the root and script are known.
    g.project_found = true;

    char v[CODEGEN_PATH_MAX];
    const char* build_var = or_default(D->build_dir_variable, "KORVANE_BUILD_DIR");
    bool fits;
    if (const char* b = codegen_getenv_nonempty(build_var))
        fits = codegen_copy_text(v, sizeof v, b);
    else
        fits = codegen_path_join(v, sizeof v, g.project_root, or_default(D->build_directory_name, "build"));
    // Only path lengths are tested; the build directory need not exist yet, since opening the log
    // creates it.
    if (fits) {
        codegen_copy_text(g.build_dir, sizeof g.build_dir, v);
        fits = codegen_path_join(g.rebuilt_exe, sizeof g.rebuilt_exe, g.build_dir, g.exe_name);
    }
    if (fits) {
        L->prepare_label = "Generate & rebuild…";
        L->chain_build_after_prepare = 1;
        L->relaunch_after_build = 1;
        L->rebuild_busy_text = "Building the game…";
        L->rebuild_done_text = "Build complete.";
        L->rebuild = codegen_rebuild_program;
        L->job_log_tail = codegen_build_log_tail;
        L->prepare_tooltip = or_default(D->rebuild_tooltip,
                                        "Regenerates sources with the local korvane SDK and builds the game here, "
                                        "showing its progress, then starts the rebuilt game. You must legally own "
                                        "this ROM.");
    } else {
        // build_dir may already be filled when only the program path was too long. Clearing both
        // keeps the log from being opened in a directory that is not in use.
        g.build_dir[0] = g.rebuilt_exe[0] = 0;
        L->prepare_label = "Generate sources…";
        L->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
        L->prepare_tooltip = or_default(D->generate_tooltip,
                                        "Regenerates sources with the local korvane SDK. CMake/build dir not found — "
                                        "rebuild manually with cmake --build, then relaunch.");
    }
    if (fits) codegen_setup_handoff(L);

    // The setup runs while this program has no game of its own: a setup
    // build, a tree without a generated module, or when asked for.
    bool needed = this_is_setup_build() || !codegen_is_file(g.marker_path) || force_setup(D);
    // Both flags share one condition, so a program that needs setup at start also returns to it
    // after a job.
    L->setup_required = needed ? 1 : 0;
    L->reopen_setup_after_job = needed ? 1 : 0;
    g.installed = true;
}

// base is static because the descriptor keeps the pointer. Settings are loaded before the install,
// which reads the update switch and repository address from them.
void codegen_setup_for_title(LauncherDescriptor* desc, const char* title)
{
    if (!desc) return;
    static char base[256];
    if (!desktop_exe_base_name(base, sizeof base)) return;
    toolchain_settings_load(desc->config_path);
    s_descriptor = CodegenDescriptor{};
    s_descriptor.title = title;
    s_descriptor.build_target = base;
    s_descriptor.executable_name = base;
    s_descriptor.config_roots = 1;
    codegen_install(desc, &s_descriptor);
}

// Closes the log before dropping its pointer, and withdraws a pending cancel that would make the
// next codegen_generate refuse to start.
void codegen_reset_for_tests()
{
    if (g_codegen.log) std::fclose(g_codegen.log);
    g_codegen = CodegenState{};
    s_in_use = nullptr;
    codegen_env_clear();
    codegen_cancel(0);
    toolchain_settings_defaults(&g_toolchain_settings);
}
