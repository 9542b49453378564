// The rebuild: the rebuild hook writes a small sh script (the deferred
// rebuild helper) into the build directory; when the launcher has ended
// with its relaunch result the host calls codegen_relaunch_after_build,
// which starts the helper in a session of its own and exits. The helper
// waits until this process has gone, builds the program and starts the
// rebuilt one with "--launcher". The same relaunch starts an already
// rebuilt program when the setup offered it (the hand-off).
//
// Owns: the helper file and the rebuild-scheduled flag. Never: writes a
// value into the script unquoted (every value is one single-quoted sh
// word), starts anything but the helper it wrote or the rebuilt program it
// knows, or starts the rebuilt program by itself at start-up (the setup
// offers it instead).
//
// The helper, in order: refuses to run unless its working directory is the
// project tree (both project markers present); waits by `kill -0` on this
// process's id (a reaped-not-yet zombie counts as gone); sources the pack's
// env.sh when there is one; configures with CMake and Ninja only when the
// build directory has no CMakeCache.txt or build.ninja (after touching
// files dated in the future); keeps a hard link of the previous program and
// builds the target with the output appended to korvane_rebuild.log, the
// build's own exit status deciding (pipefail where the shell has it, and
// the status carried out of the pipe where it has not: dash); a failed
// build puts the previous program back; a good one starts the rebuilt
// program with "--launcher" from the project root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codegen/codegen_process.h"
#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "desktop/paths.h"
#include "launcher/oui.h"

static const char k_helper_name[] = "ozmar_deferred_rebuild.sh";

// The fixed part of the helper. Values come from the assignments above it.
static const char k_helper_body[] = R"SH(
say() {
  printf 'korvane-rebuild: %s\n' "$*" >&2
  printf 'korvane-rebuild: %s\n' "$*" >>"$LOG" 2>/dev/null
}
fail() {
  say "$*"
  exit 1
}

[ -n "$ROOT" ] && [ -d "$ROOT" ] || fail "the project folder is missing; nothing was built"
cd "$ROOT" || fail "cannot enter $ROOT; nothing was built"
[ -f "$GENERATOR" ] && [ -f "$MARKER" ] || fail "$ROOT is not the project tree; nothing was built"
[ -n "$BUILD_DIR" ] && [ -n "$TARGET" ] && [ -n "$EXE" ] && [ -n "$CMAKE" ] || fail "the helper is incomplete; nothing was built"

say "waiting for $TITLE (pid $PARENT_PID) to exit..."
while kill -0 "$PARENT_PID" 2>/dev/null; do
  case "$(cat "/proc/$PARENT_PID/stat" 2>/dev/null)" in
    *") Z "*) break ;;
  esac
  sleep 1
done
if [ -n "$PACK" ] && [ -f "$PACK/env.sh" ]; then
  . "$PACK/env.sh"
fi

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ ! -f "$BUILD_DIR/build.ninja" ]; then
  mkdir -p "$BUILD_DIR" || fail "cannot create $BUILD_DIR"
  stamp="$BUILD_DIR/.korvane-rebuild-now"
  : >"$stamp"
  # Files dated in the future would make the build run again and again.
  find "$ROOT" \( -path "$BUILD_DIR" -o -name build -o -name .git \) -prune -o -type f -newer "$stamp" -exec touch -- {} + 2>/dev/null
  rm -f "$stamp"
  say "configuring..."
  "$CMAKE" -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >>"$LOG" 2>&1 || fail "configure failed; see $LOG"
fi

say "building $TARGET..."
previous="$EXE.previous"
rm -f "$previous"
if [ -f "$EXE" ]; then
  ln -f "$EXE" "$previous" 2>/dev/null || cp -p "$EXE" "$previous" 2>/dev/null
fi
if (set -o pipefail) 2>/dev/null; then
  set -o pipefail
fi
status_file="$BUILD_DIR/.korvane-rebuild-status"
rm -f "$status_file"
{
  "$CMAKE" --build "$BUILD_DIR" --parallel --target "$TARGET" 2>&1
  echo "$?" >"$status_file"
} | tee -a "$LOG"
pipe_status=$?
build_status=$(cat "$status_file" 2>/dev/null)
rm -f "$status_file"
if [ "$pipe_status" != 0 ] || [ "$build_status" != 0 ]; then
  if [ -f "$previous" ]; then
    mv -f "$previous" "$EXE"
  fi
  fail "build failed (exit ${build_status:-?}); the previous program is unchanged. Fix the errors in $LOG, then rebuild"
fi
rm -f "$previous"
[ -x "$EXE" ] || fail "the build made no $EXE"
say "starting $EXE"
exec "$EXE" --launcher
)SH";

static int fail_text(char* error, size_t size, const char* text)
{
    codegen_copy_text(error, size, text);
    return 0;
}

int codegen_write_rebuild_helper(char* error, size_t size)
{
    CodegenState& g = g_codegen;
    char path[CODEGEN_PATH_MAX];
    if (!g.build_dir[0] || !codegen_path_join(path, sizeof path, g.build_dir, k_helper_name))
        return fail_text(error, size, "Failed to form helper path.");
    char log_path[CODEGEN_LOG_PATH_MAX];
    if (!codegen_path_join(log_path, sizeof log_path, g.build_dir, "korvane_rebuild.log"))
        return fail_text(error, size, "Failed to form helper path.");
    std::string text = "#!/bin/sh\n";
    text += "# Deferred rebuild, written by the program just before it exited to be rebuilt.\n";
    const char* names[] = {"PARENT_PID", "CMAKE", "BUILD_DIR", "EXE", "ROOT", "TARGET", "TITLE", "PACK",
                           "LOG", "GENERATOR", "MARKER"};
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
    // The project markers are the ones the install step checked, relative
    // to the root.
    const char* values[] = {pid,        g.cmake,  g.build_dir,     g.rebuilt_exe,  g.project_root, g.build_target,
                            g.title,    g.pack_dir, log_path,      g.generator_rel, g.marker_rel};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        std::string quoted;
        if (!codegen_sh_quote(values[i], &quoted))
            return fail_text(error, size, "Failed to write rebuild helper: a path or the title holds a line break.");
        text += names[i];
        text += "=";
        text += quoted;
        text += "\n";
    }
    text += k_helper_body;

    codegen_mkdir_p(g.build_dir);
    char tmp[CODEGEN_PATH_MAX + 8];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = fd >= 0;
    if (ok) {
        size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        ok = ok && std::rename(tmp, path) == 0;
    }
    if (!ok) {
        std::remove(tmp);
        char msg[CODEGEN_PATH_MAX + 64];
        std::snprintf(msg, sizeof msg, "Failed to write rebuild helper: %s", path);
        return fail_text(error, size, msg);
    }
    codegen_copy_text(g.helper_path, sizeof g.helper_path, path);
    return 1;
}

int codegen_schedule_rebuild(const char*, char* out, char* error, size_t error_size, LauncherProgressFn progress,
                             void* user)
{
    CodegenState& g = g_codegen;
    g.rebuild_scheduled = false;
    if (out) out[0] = 0;
    if (error && error_size) error[0] = 0;
    if (!g.project_found || !g.build_dir[0]) return fail_text(error, error_size, "Project tree is not available.");
    if (codegen_cancel_requested()) return fail_text(error, error_size, "Cancelled; nothing was scheduled.");
    char note[256];
    if (!toolchain_probe_tools(note, sizeof note)) {
        if (progress) progress(user, 0.02f, "Toolchain missing — fetching…");
        if (!toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, error_size, progress, user)) return 0;
    }
    if (!g.cmake[0]) return fail_text(error, error_size, "CMake build environment is not available.");
    if (progress) progress(user, 0.40f, "Scheduling rebuild after exit…");
    if (!codegen_write_rebuild_helper(error, error_size)) return 0;
    g.rebuild_scheduled = true;
    codegen_copy_text(out, 512, g.helper_path);
    if (progress) progress(user, 1.0f, "Exiting so the program can be rebuilt…");
    return 1;
}

[[noreturn]] void codegen_relaunch_after_build(const char* content_path)
{
    CodegenState& g = g_codegen;
    char relaunch[512];
    if (!oui_take_relaunch_path(relaunch, sizeof relaunch) || !relaunch[0]) {
        std::fprintf(stderr, "korvane-codegen: relaunch requested but no path\n");
        std::exit(1);
    }
    if (content_path && *content_path) desktop_write_rom_cfg(content_path);
    std::vector<std::string> argv;
    bool new_session;
    if (g.rebuild_scheduled && g.helper_path[0] && !std::strcmp(relaunch, g.helper_path)) {
        std::fprintf(stderr, "korvane-codegen: starting deferred rebuild helper\n");
        argv = {"/bin/sh", relaunch};
        new_session = true;  // outlives this process and any terminal hang-up
    } else if (g.rebuilt_exe[0] && !std::strcmp(relaunch, g.rebuilt_exe)) {
        std::fprintf(stderr, "korvane-codegen: relaunching %s\n", relaunch);
        argv = {relaunch, "--launcher"};
        new_session = false;
    } else {
        // Only what this driver wrote or found is ever started.
        std::fprintf(stderr, "korvane-codegen: refusing to start %s: not the rebuild helper or the rebuilt program\n",
                     relaunch);
        std::exit(1);
    }
    std::string why;
    if (!codegen_spawn_detached(argv, g.project_root[0] ? g.project_root : nullptr, new_session, &why)) {
        std::fprintf(stderr, "korvane-codegen: could not start %s (%s)\n", argv[0].c_str(), why.c_str());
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
