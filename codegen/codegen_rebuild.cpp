// The rebuild: the rebuild hook builds the program on the launcher's job
// thread while the launcher keeps its window, with the build tool's "[n/m]"
// steps as its progress; when the launcher has ended with its relaunch
// result the host calls codegen_relaunch_after_build, which starts the
// rebuilt program with "--launcher" and exits. On Linux the build can
// replace a program that is running (the linker writes a new file), so no
// helper has to wait for this process to end first. The same relaunch
// starts an already rebuilt program when the setup offered it (the
// hand-off).
//
// Owns: the build's run (configure when needed, build, keeping the previous
// program), the end of its log for the setup page, the relaunch. Never:
// runs a shell on a value (children get argument vectors; the pack's env.sh
// is sourced by a fixed script that takes every value as an argument),
// starts anything but the rebuilt program it knows, leaves a half-built
// program in place of the previous one, or starts the rebuilt program by
// itself at start-up (the setup offers it instead).
//
// The build, in order: refuses unless the project root holds both project
// markers; configures with CMake and Ninja only when the build directory has
// no CMakeCache.txt or build.ninja (after giving files dated in the future
// the present time, which would otherwise make the build run again and
// again); keeps a hard link of the previous program; builds the target with
// its output appended to korvane_rebuild.log, its exit status deciding; a
// failed, cancelled or empty build puts the previous program back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "codegen/codegen_process.h"
#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "desktop/paths.h"
#include "launcher/oui.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The end of the build's log
// ---------------------------------------------------------------------------
// The last lines the build printed, for the setup page when it fails. Written
// by the job thread while it builds, read by the UI thread after the job.
enum { TAIL_LINES = 14, TAIL_TEXT = 160 };
static std::mutex s_tail_lock;
static char s_tail[TAIL_LINES][TAIL_TEXT];
static int s_tail_count, s_tail_first;

static void tail_clear()
{
    std::lock_guard<std::mutex> hold(s_tail_lock);
    s_tail_count = s_tail_first = 0;
}

static void tail_add(const char* line)
{
    std::lock_guard<std::mutex> hold(s_tail_lock);
    int slot = (s_tail_first + s_tail_count) % TAIL_LINES;
    if (s_tail_count == TAIL_LINES) s_tail_first = (s_tail_first + 1) % TAIL_LINES;
    else s_tail_count++;
    codegen_copy_text(s_tail[slot], TAIL_TEXT, line);
}

int codegen_build_log_tail(char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    std::lock_guard<std::mutex> hold(s_tail_lock);
    std::string text;
    for (int i = 0; i < s_tail_count; i++) {
        if (i) text += '\n';
        text += s_tail[(s_tail_first + i) % TAIL_LINES];
    }
    // Cut at the front, at a line's start when one fits: the last lines are
    // the ones that say what broke.
    size_t from = text.size() + 1 > size ? text.size() + 1 - size : 0;
    if (from > 0 && text[from - 1] != '\n') {
        size_t next = text.find('\n', from);
        if (next != std::string::npos) from = next + 1;
    }
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) from++;
    codegen_copy_text(out, size, text.c_str() + from);
    return s_tail_count > 0;
}

// ---------------------------------------------------------------------------
// The build's children
// ---------------------------------------------------------------------------
// "[12/345] Building CXX object …": step 12 of 345, and what it does.
bool codegen_ninja_step(const char* line, int* done, int* total, const char** rest)
{
    if (!line || line[0] != '[') return false;
    char* end = nullptr;
    long n = std::strtol(line + 1, &end, 10);
    if (end == line + 1 || *end != '/') return false;
    const char* m_at = end + 1;
    long m = std::strtol(m_at, &end, 10);
    if (end == m_at || *end != ']' || n < 0 || m <= 0 || n > m) return false;
    *done = static_cast<int>(n);
    *total = static_cast<int>(m);
    end++;
    while (*end == ' ') end++;
    *rest = end;
    return true;
}

namespace {
struct BuildOutput {
    LauncherProgressFn progress;
    void* user;
    bool steps;            // "[n/m]" lines move the bar (the build, not the configure)
    std::string partial;   // standard error not yet ended by a line break
};
}  // namespace

static void build_line(void* p, const char* line)
{
    BuildOutput* o = static_cast<BuildOutput*>(p);
    if (!line[0]) return;
    codegen_log_line(line);
    tail_add(line);
    int done = 0, total = 0;
    const char* rest = nullptr;
    if (o->steps && o->progress && codegen_ninja_step(line, &done, &total, &rest)) {
        char text[256];
        std::snprintf(text, sizeof text, "Building %d/%d: %s", done, total, rest);
        o->progress(o->user, 0.05f + 0.93f * static_cast<float>(done) / static_cast<float>(total), text);
    }
}

static void build_stderr(void* p, const char* data, size_t n)
{
    BuildOutput* o = static_cast<BuildOutput*>(p);
    for (size_t i = 0; i < n; i++) {
        if (data[i] == '\n') {
            build_line(o, o->partial.c_str());
            o->partial.clear();
        } else if (data[i] != '\r' && o->partial.size() < CODEGEN_LINE_MAX - 1) {
            o->partial += data[i];
        }
    }
}

// Runs one build tool (cmake) in the project root with the pack's env.sh
// sourced first when the pack has one.
static CodegenRunResult run_tool(std::vector<std::string> args, BuildOutput* out)
{
    CodegenRun run;
    char env_sh[CODEGEN_PATH_MAX];
    if (g_codegen.pack_dir[0] && codegen_path_join(env_sh, sizeof env_sh, g_codegen.pack_dir, "env.sh") &&
        codegen_is_file(env_sh)) {
        // $0 is the pack, "$@" the command: no value is ever part of the script.
        run.argv = {"/bin/sh", "-c", ". \"$0/env.sh\" && exec \"$@\"", g_codegen.pack_dir};
        run.argv.insert(run.argv.end(), args.begin(), args.end());
    } else {
        run.argv = std::move(args);
    }
    run.cwd = g_codegen.project_root;
    run.on_stdout_line = build_line;
    run.on_stderr_data = build_stderr;
    run.user = out;
    CodegenRunResult r = codegen_run(run);
    if (!out->partial.empty()) {
        build_line(out, out->partial.c_str());
        out->partial.clear();
    }
    return r;
}

// Files dated in the future (a zip from another time zone) get the present
// time; the build tree, version control and folders named "build" are left.
static void touch_future_files()
{
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    fs::recursive_directory_iterator it(g_codegen.project_root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code e2;
        if (it->is_directory(e2)) {
            const std::string name = p.filename().string();
            if (name == ".git" || name == "build" || fs::equivalent(p, g_codegen.build_dir, e2))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(e2) && fs::last_write_time(p, e2) > now && !e2) fs::last_write_time(p, now, e2);
    }
}

static int fail_text(char* error, size_t size, const char* text)
{
    codegen_copy_text(error, size, text);
    return 0;
}

// A failed build leaves the program it found: the hard link made before it
// goes back in place (the linker may have removed or half-written the name).
static void restore_previous(const std::string& exe, const std::string& previous)
{
    struct stat p, e;
    if (lstat(previous.c_str(), &p) != 0) return;
    // Still the same file under both names (the build never replaced it):
    // rename would leave both, so the extra name just goes.
    if (lstat(exe.c_str(), &e) == 0 && e.st_dev == p.st_dev && e.st_ino == p.st_ino) {
        std::remove(previous.c_str());
        return;
    }
    if (std::rename(previous.c_str(), exe.c_str()) != 0)
        std::fprintf(stderr, "korvane-codegen: could not put the previous program back: %s\n", std::strerror(errno));
}

// ---------------------------------------------------------------------------
// The rebuild hook
// ---------------------------------------------------------------------------
int codegen_rebuild_program(const char*, char* out, char* error, size_t error_size, LauncherProgressFn progress,
                            void* user)
{
    CodegenState& g = g_codegen;
    if (out) out[0] = 0;
    if (error && error_size) error[0] = 0;
    tail_clear();
    if (!g.project_found || !g.build_dir[0]) return fail_text(error, error_size, "Project tree is not available.");
    if (codegen_cancel_requested()) return fail_text(error, error_size, "Cancelled; nothing was built.");
    char generator[CODEGEN_PATH_MAX], marker[CODEGEN_PATH_MAX];
    if (!codegen_path_join(generator, sizeof generator, g.project_root, g.generator_rel) ||
        !codegen_path_join(marker, sizeof marker, g.project_root, g.marker_rel) || !codegen_is_file(generator) ||
        !codegen_is_file(marker)) {
        char text[CODEGEN_ROOT_MAX + 64];
        std::snprintf(text, sizeof text, "%s is not the project tree; nothing was built.", g.project_root);
        return fail_text(error, error_size, text);
    }
    char note[256];
    if (!toolchain_probe_tools(note, sizeof note)) {
        if (progress) progress(user, 0.02f, "Toolchain missing — fetching…");
        if (!toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, error_size, progress, user)) return 0;
    }
    if (!g.cmake[0]) return fail_text(error, error_size, "CMake build environment is not available.");

    const std::string step = std::string("build ") + g.build_target;
    codegen_log_open_with_header(step.c_str());
    g.ring_count = 0;
    g.hint[0] = 0;
    BuildOutput o{progress, user, false, {}};

    // Configure only a build directory that was never configured.
    char cache[CODEGEN_PATH_MAX], ninja_file[CODEGEN_PATH_MAX];
    bool configured = codegen_path_join(cache, sizeof cache, g.build_dir, "CMakeCache.txt") &&
                      codegen_path_join(ninja_file, sizeof ninja_file, g.build_dir, "build.ninja") &&
                      codegen_is_file(cache) && codegen_is_file(ninja_file);
    if (!configured) {
        if (progress) progress(user, 0.03f, "Configuring the build…");
        codegen_mkdir_p(g.build_dir);
        touch_future_files();
        CodegenRunResult r =
            run_tool({g.cmake, "-S", g.project_root, "-B", g.build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"}, &o);
        if (r.status == CODEGEN_RUN_CANCELLED) return fail_text(error, error_size, "Cancelled; nothing was built.");
        if (r.status == CODEGEN_RUN_NOT_STARTED) return fail_text(error, error_size, "Failed to start CMake.");
        if (r.exit_code != 0) {
            codegen_failure_text(error, error_size, "The configure step", r.exit_code);
            return 0;
        }
    }

    // The previous program stays reachable until the new one is in place.
    const std::string exe = g.rebuilt_exe, previous = exe + ".previous";
    std::remove(previous.c_str());
    if (codegen_is_file(exe.c_str())) {
        std::error_code ec;
        if (link(exe.c_str(), previous.c_str()) != 0)
            fs::copy_file(exe, previous, fs::copy_options::overwrite_existing, ec);
    }
    if (progress) progress(user, 0.05f, "Building the game…");
    o.steps = true;
    CodegenRunResult r = run_tool({g.cmake, "--build", g.build_dir, "--parallel", "--target", g.build_target}, &o);
    if (r.status != CODEGEN_RUN_EXITED || r.exit_code != 0) {
        restore_previous(exe, previous);
        if (r.status == CODEGEN_RUN_CANCELLED)
            return fail_text(error, error_size, "Cancelled; the previous program is unchanged.");
        if (r.status == CODEGEN_RUN_NOT_STARTED) return fail_text(error, error_size, "Failed to start the build.");
        codegen_failure_text(error, error_size, "The build", r.exit_code);
        std::fprintf(stderr, "korvane-codegen: build failed (exit %d); the previous program is unchanged\n", r.exit_code);
        std::fflush(stderr);
        return 0;
    }
    if (!codegen_is_executable_file(exe.c_str())) {
        restore_previous(exe, previous);
        char text[CODEGEN_PATH_MAX + 64];
        std::snprintf(text, sizeof text, "The build made no %s; the previous program is unchanged.", exe.c_str());
        std::fprintf(stderr, "korvane-codegen: %s\n", text);
        return fail_text(error, error_size, text);
    }
    std::remove(previous.c_str());
    std::fprintf(stderr, "korvane-codegen: built %s\n", exe.c_str());
    codegen_copy_text(out, 512, exe.c_str());
    if (progress) progress(user, 1.0f, "Build complete");
    return 1;
}

// ---------------------------------------------------------------------------
// Relaunch and hand-off
// ---------------------------------------------------------------------------
[[noreturn]] void codegen_relaunch_after_build(const char* content_path)
{
    CodegenState& g = g_codegen;
    char relaunch[512];
    if (!oui_take_relaunch_path(relaunch, sizeof relaunch) || !relaunch[0]) {
        std::fprintf(stderr, "korvane-codegen: relaunch requested but no path\n");
        std::exit(1);
    }
    if (content_path && *content_path) desktop_write_rom_cfg(content_path);
    // Only the program this driver built or found is ever started.
    if (!g.rebuilt_exe[0] || std::strcmp(relaunch, g.rebuilt_exe) != 0) {
        std::fprintf(stderr, "korvane-codegen: refusing to start %s: not the rebuilt program\n", relaunch);
        std::exit(1);
    }
    std::fprintf(stderr, "korvane-codegen: relaunching %s\n", relaunch);
    std::string why;
    if (!codegen_spawn_detached({relaunch, "--launcher"}, g.project_root[0] ? g.project_root : nullptr, false, &why)) {
        std::fprintf(stderr, "korvane-codegen: could not start %s (%s)\n", relaunch, why.c_str());
        std::exit(1);
    }
    std::fflush(stderr);
    std::exit(0);
}

static bool handoff_disabled(const char* name)
{
    const char* v = codegen_getenv_nonempty(name);
    return v && v[0] != '0';
}

void codegen_setup_handoff(LauncherDescriptor* desc)
{
    CodegenState& g = g_codegen;
    if (handoff_disabled("KORVANE_NO_HANDOFF") || handoff_disabled("KORVANE_SETUP_HANDOFF")) return;
    if (!g.rebuilt_exe[0] || !codegen_is_executable_file(g.rebuilt_exe)) return;
    if (g.install_dir[0]) {
        char own[CODEGEN_PATH_MAX];
        if (!desktop_module_path(own, sizeof own)) return;
        char a[PATH_MAX], b[PATH_MAX];
        if (realpath(own, a) && realpath(g.rebuilt_exe, b) && !std::strcmp(a, b)) return;  // this is the rebuilt program
        struct stat so, sr;
        if (stat(own, &so) == 0 && stat(g.rebuilt_exe, &sr) == 0 &&
            (so.st_mtim.tv_sec > sr.st_mtim.tv_sec ||
             (so.st_mtim.tv_sec == sr.st_mtim.tv_sec && so.st_mtim.tv_nsec > sr.st_mtim.tv_nsec))) {
            std::fprintf(stderr,
                         "korvane-codegen: %s is newer than the rebuilt game in build/ — rebuild before playing, or "
                         "the update does nothing\n",
                         own);
            return;
        }
    }
    std::fprintf(stderr, "korvane-codegen: this is the setup build; the rebuilt game is %s — the setup offers to start it\n",
                 g.rebuilt_exe);
    if (desc) desc->rebuilt_program_path = g.rebuilt_exe;
}
