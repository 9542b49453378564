// The generate hook: runs the project's generator
// (python3 korvane/korvane_cli.py generate ... --json-progress) on the
// player's ROM, turns its JSON-lines progress into the launcher's progress
// calls, and keeps the build log (korvane_rebuild.log in the build
// directory) with the generator's standard error in it whole, the lines
// that look like errors, and a hint for known troubles.
//
// Owns: the log file, the error-line ring, the hint. Never: passes the ROM
// path or any other value through a shell (the generator gets an argument
// vector, each value joined to its option with "=", so a path that begins
// with "-" stays a value), or leaves the generator running after the hook
// returns.
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "codegen/codegen_process.h"
#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "runtime/hash.h"

// Runs the generator once per request and turns its output into progress calls, log text and a
// result for the player. Standard output arrives line by line and is read as JSON events or plain
// text, while standard error is copied as raw bytes. codegen_generate checks its preconditions,
// clears the ring and hint and opens the log before codegen_run_generator starts the child and
// translates its status and exit code. What the callbacks record in g_codegen during the run
// decides the wording of a failure afterwards, so those fields must be reset before each start.
// The lock below serialises the functions that write the log.
static std::recursive_mutex s_log_lock;

static const char k_generate_step[] = "korvane generate";

// ---------------------------------------------------------------------------
// Log
// ---------------------------------------------------------------------------
static void ring_add(const char* line)
{
    // Slot 0 holds the oldest line and slot ring_count - 1 the newest, an order
    // codegen_failure_text relies on. When the ring is full, all entries move down one slot, the
    // oldest is lost, and the new line takes the last slot.
    if (g_codegen.ring_count == CODEGEN_RING_ENTRIES) {
        std::memmove(g_codegen.ring[0], g_codegen.ring[1], sizeof g_codegen.ring[0] * (CODEGEN_RING_ENTRIES - 1));
        g_codegen.ring_count--;
    }
    codegen_copy_text(g_codegen.ring[g_codegen.ring_count++], CODEGEN_RING_TEXT, line);
}

// Case-sensitive substring test, so it is deliberately loose: "0 errors" matches through "error",
// while "Failed" matches nothing. A false match only costs a ring slot.
static bool looks_like_error(const char* line)
{
    for (const char* word : {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal", "No such file",
                             "ninja: build stopped"})
        if (std::strstr(line, word)) return true;
    return false;
}

// Takes one line without its newline. Besides writing it out, this is where the hint is chosen and
// the ring is fed, so text that bypasses this function can appear in neither.
void codegen_log_line(const char* line)
{
    if (!line) return;
    std::lock_guard<std::recursive_mutex> hold(s_log_lock);
    std::fprintf(stderr, "  %s\n", line);
    if (g_codegen.log) {
        std::fprintf(g_codegen.log, "%s\n", line);
        std::fflush(g_codegen.log);
    }
    // ninja gives up with this text when its build manifest still looks out of date after repeated
    // regeneration, which future file dates cause. The empty-hint test keeps the first hint until
    // codegen_generate clears it.
    if (std::strstr(line, "still dirty after 100 tries") && !g_codegen.hint[0])
        codegen_copy_text(g_codegen.hint, sizeof g_codegen.hint,
                          "Files in this folder are dated in the future (zip from another time zone). In this folder run: "
                          "find . -exec touch {} +");
    if (looks_like_error(line)) ring_add(line);
}

// A chunk may begin or end in the middle of a line, so no newline or indent is added and no error
// words are looked for.
void codegen_log_raw(const char* data, size_t n)
{
    std::lock_guard<std::recursive_mutex> hold(s_log_lock);
    std::fwrite(data, 1, n, stderr);
    if (g_codegen.log) {
        std::fwrite(data, 1, n, g_codegen.log);
        std::fflush(g_codegen.log);
    }
}

// Opens the log only if none is open, so later steps add their heading to the same file. Without a
// build directory, or when opening fails, the heading still goes to stderr and the step goes on.
void codegen_log_open_with_header(const char* step)
{
    std::lock_guard<std::recursive_mutex> hold(s_log_lock);
    if (!g_codegen.log && g_codegen.build_dir[0]) {
        codegen_mkdir_p(g_codegen.build_dir);
        char path[CODEGEN_LOG_PATH_MAX];
        if (codegen_path_join(path, sizeof path, g_codegen.build_dir, "korvane_rebuild.log")) {
            // Appended to, and kept out of every child's descriptors.
            g_codegen.log = std::fopen(path, "ae");
            // Stored only after a successful open, because codegen_failure_text shows this path to
            // the player as the place to look.
            if (g_codegen.log) codegen_copy_text(g_codegen.log_path, sizeof g_codegen.log_path, path);
        }
    }
    if (g_codegen.log) {
        std::fprintf(g_codegen.log, "\n==== %s ====\n", step);
        std::fflush(g_codegen.log);
    }
    std::fprintf(stderr, "korvane-codegen: ==== %s ====\n", step);
}

static void appendf(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// buf must already hold terminated text. With size 10 and nine characters in use, 9 + 1 >= 10
// returns early; otherwise the addition is cut to the space left.
static void appendf(char* buf, size_t size, const char* format, ...)
{
    size_t used = std::strlen(buf);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf + used, size - used, format, ap);
    va_end(ap);
}

// Builds the player's short text in order of use: the step, the hint, recent error lines, the log
// path. The margins of 8 and 12 bytes skip a part that would have almost no room. The complete
// ring then goes to stderr, oldest first.
void codegen_failure_text(char* buf, size_t size, const char* step, int exit_code)
{
    if (!buf || size == 0) return;
    std::snprintf(buf, size, "%s failed (exit %d).", step, exit_code);
    if (g_codegen.hint[0] && std::strlen(buf) + 8 < size) appendf(buf, size, "\n%s", g_codegen.hint);
    // Newest first and at most two: with five entries, slots 4 and 3 are shown, each cut to 120
    // bytes.
    for (int i = g_codegen.ring_count - 1, shown = 0; i >= 0 && shown < 2; i--, shown++) {
        if (std::strlen(buf) + 8 >= size) break;
        appendf(buf, size, "\n%.120s", g_codegen.ring[i]);
    }
    if (g_codegen.log_path[0] && std::strlen(buf) + 12 < size) appendf(buf, size, "\nLog: %s", g_codegen.log_path);
    std::fprintf(stderr, "korvane-codegen: %s failed (exit %d)\n", step, exit_code);
    if (g_codegen.hint[0]) std::fprintf(stderr, "korvane-codegen: %s\n", g_codegen.hint);
    for (int i = 0; i < g_codegen.ring_count; i++) std::fprintf(stderr, "korvane-codegen:   %s\n", g_codegen.ring[i]);
    if (g_codegen.log_path[0]) std::fprintf(stderr, "korvane-codegen: full log: %s\n", g_codegen.log_path);
}

// ---------------------------------------------------------------------------
// Progress lines
// ---------------------------------------------------------------------------
// The number after "pct": (blanks allowed after the colon); -1 without one.
static float pct_value(const char* line)
{
    // A plain text search, not a JSON parse: the first "pct": in the line wins, and a blank before
    // the colon prevents a match.
    const char* at = std::strstr(line, "\"pct\":");
    if (!at) return -1.0f;
    at += 6;
    while (*at == ' ' || *at == '\t') at++;
    char* end = nullptr;
    float v = std::strtof(at, &end);
    // The generator's number is a fraction: "nan" or a negative one is no
    // fraction, and one past 1 is held at 1.
    if (end == at || !(v >= 0.0f)) return -1.0f;
    // Examples: 0.25 stays 0.25, while 1.5 and "inf" both give 1. The -1 returned above is also
    // what log messages pass to the progress function for no fraction.
    return v > 1.0f ? 1.0f : v;
}

// A leading brace alone marks a line as an event. Events are handled only when there is a progress
// function, and those other than phase, log and error are ignored; other non-empty lines go to the
// log.
void codegen_progress_line(const char* line, LauncherProgressFn progress, void* user)
{
    if (!line) return;
    if (line[0] == '{') {
        if (!progress) return;
        char event[64];
        codegen_json_string_field(line, "event", event, sizeof event);
        if (!std::strcmp(event, "phase")) {
            static thread_local char message[4096];
            char phase[64];
            codegen_json_string_field(line, "message", message, sizeof message);
            codegen_json_string_field(line, "phase", phase, sizeof phase);
            // Prefers the readable message, then the phase name; with neither, the progress
            // function gets a null text and must accept it.
            const char* text = message[0] ? message : phase[0] ? phase : nullptr;
            progress(user, pct_value(line), text);
        } else if (!std::strcmp(event, "log") || !std::strcmp(event, "error")) {
            static thread_local char message[4096];
            if (codegen_json_string_field(line, "message", message, sizeof message)) {
                if (!std::strcmp(event, "error")) {
                    // Kept beyond this callback because the text is needed only once the child has
                    // exited and its exit code is known.
                    codegen_copy_text(g_codegen.last_generator_error, sizeof g_codegen.last_generator_error, message);
                    char reason[32];
                    codegen_json_string_field(line, "reason", reason, sizeof reason);
                    // This flag separates a refusal that the player may override from other
                    // verification failures; codegen_run_generator acts on it only together with
                    // exit code 3.
                    if (!std::strcmp(reason, "bad-checksum")) g_codegen.refused_bad_checksum = true;
                }
                codegen_log_line(message);
                progress(user, -1.0f, message);
            }
        }
        return;
    }
    if (line[0]) codegen_log_line(line);
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
namespace {
// Carries both launcher values through the single user pointer of a run. It lives on
// codegen_run_generator's stack, so the callbacks may use it only until codegen_run returns.
struct RunContext {
    LauncherProgressFn progress;
    void* user;
};
}  // namespace

static void on_stdout_line(void* p, const char* line)
{
    RunContext* c = static_cast<RunContext*>(p);
    codegen_progress_line(line, c->progress, c->user);
}

static void on_stderr_data(void*, const char* data, size_t n) { codegen_log_raw(data, n); }

// Resolves against this process's working directory, since the child runs in the project root.
// From /home/p/game, "../roms/a.sfc" becomes "/home/p/roms/a.sfc". The clean-up is purely lexical:
// links are not followed and the file need not exist.
static bool absolute_path(const char* path, std::string* out)
{
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return false;
    *out = abs.lexically_normal().string();
    return true;
}

// Returns 1 only for exit code 0. Each other outcome returns 0 with a text in error.
int codegen_run_generator(const char* rom_path, LauncherProgressFn progress, void* user, char* error,
                          size_t error_size)
{
    std::string rom;
    if (!absolute_path(rom_path, &rom)) {
        codegen_copy_text(error, error_size, "Cannot resolve the ROM path.");
        return 0;
    }
    CodegenRun run;
    run.argv = {g_codegen.python,
                g_codegen.generator_script,
                "generate",
                std::string("--project-root=") + g_codegen.project_root,
                "--rom=" + rom,
                std::string("--cfg-dir=") + g_codegen.cfg_dir,
                std::string("--out-dir=") + g_codegen.out_dir};
    if (g_codegen.use_funcs_h) run.argv.push_back(std::string("--funcs-h=") + g_codegen.funcs_h);
    if (g_codegen.cfg_roots) run.argv.push_back("--cfg-roots");
    // An empty digest means that none was given or that copy_digest rejected it; the option is
    // then left out.
    if (g_codegen.expected_crc32[0]) run.argv.push_back(std::string("--expected-crc32=") + g_codegen.expected_crc32);
    if (g_codegen.expected_sha256[0]) run.argv.push_back(std::string("--expected-sha256=") + g_codegen.expected_sha256);
    // The player's "Generate anyway" holds for this one run.
    if (g_codegen.allow_bad_checksum) run.argv.push_back("--allow-bad-checksum");
    // Used up before the child starts, so a run that fails to start spends the permission too. The
    // old refusal is cleared here so that it cannot colour this run's result.
    g_codegen.allow_bad_checksum = false;
    g_codegen.refused_bad_checksum = false;
    run.argv.push_back("--json-progress");
    run.cwd = g_codegen.project_root;
    run.timeout_seconds = g_codegen.generate_timeout_seconds;
    RunContext ctx{progress, user};
    run.on_stdout_line = on_stdout_line;
    run.on_stderr_data = on_stderr_data;
    run.user = &ctx;
    // Without this, exit code 3 with no error event would show the message of an earlier run.
    g_codegen.last_generator_error[0] = 0;
    CodegenRunResult r = codegen_run(run);
    // The first three cases return here because the exit code matters only for a child that ended
    // by itself.
    switch (r.status) {
    case CODEGEN_RUN_NOT_STARTED:
        std::fprintf(stderr, "korvane-codegen: %s\n", r.error.c_str());
        codegen_copy_text(error, error_size, "Failed to spawn korvane generate.");
        return 0;
    case CODEGEN_RUN_CANCELLED:
        codegen_copy_text(error, error_size, "Cancelled; the previous game module is unchanged.");
        return 0;
    case CODEGEN_RUN_TIMED_OUT:
        std::snprintf(error, error_size, "korvane generate took longer than %g s and was stopped.",
                      g_codegen.generate_timeout_seconds);
        return 0;
    case CODEGEN_RUN_EXITED:
        break;
    }
    if (r.exit_code == 0) return 1;
    if (r.exit_code == 3 && g_codegen.refused_bad_checksum) {
        // The generator's hint is for its command line ("pass
        // --allow-bad-checksum"); the window offers its own choice.
        std::string why = g_codegen.last_generator_error;
        // Keeps the text up to and including the bracket. For a message such as "checksum is unset
        // (0000): pass --allow-bad-checksum", the player sees "the checksum is unset (0000)." A
        // message without this separator is kept, up to 200 bytes.
        size_t cut = why.find("): ");
        if (cut != std::string::npos) why.resize(cut + 1);
        std::snprintf(error, error_size, "ROM verification failed: the %.200s.", why.c_str());
        return 0;
    }
    if (r.exit_code == 3) {
        // The generator's own reason is what the player can act on.
        std::snprintf(error, error_size, "ROM verification failed (wrong dump).%s%.200s",
                      g_codegen.last_generator_error[0] ? "\n" : "", g_codegen.last_generator_error);
        return 0;
    }
    codegen_failure_text(error, error_size, k_generate_step, r.exit_code);
    return 0;
}

// Answers for the last run: the value stays until the next generator run or an install resets it.
int32_t codegen_refused_bad_checksum() { return g_codegen.refused_bad_checksum ? 1 : 0; }

// Has to be called before codegen_generate, whose run takes the permission and clears it.
void codegen_allow_bad_checksum_once() { g_codegen.allow_bad_checksum = true; }

// The cheap checks come first, so a refused request leaves the log, ring and hint of the previous
// run untouched.
int codegen_generate(const char* rom_path, char* out, char* error, size_t error_size, LauncherProgressFn progress,
                     void* user)
{
    if (error && error_size) error[0] = 0;
    if (out) out[0] = 0;
    if (!g_codegen.project_found) {
        codegen_copy_text(error, error_size, "Local codegen tools are not available.");
        return 0;
    }
    if (!rom_path || !*rom_path) {
        codegen_copy_text(error, error_size, "No ROM selected.");
        return 0;
    }
    // A cancel request stays in force until it is withdrawn, so one made before the start has to
    // stop the run here.
    if (codegen_cancel_requested()) {
        codegen_copy_text(error, error_size, "Cancelled; the previous game module is unchanged.");
        return 0;
    }
    char note[256];
    // Probed again on each run because the tools can change after installation; the note from the
    // probe becomes the player's message.
    if (!toolchain_probe_tools(note, sizeof note)) {
        codegen_copy_text(error, error_size, note);
        return 0;
    }
    // Must precede the run, or codegen_failure_text would blame this run for old lines.
    g_codegen.ring_count = 0;
    g_codegen.hint[0] = 0;
    codegen_log_open_with_header(k_generate_step);
    if (progress) progress(user, 0.02f, "Starting korvane generate…");
    if (!codegen_run_generator(rom_path, progress, user, error, error_size)) return 0;
    // The signature carries no size for out, so the caller has to provide 512 bytes. On success it
    // holds the ROM path that was passed in, not a generated file.
    codegen_copy_text(out, 512, rom_path);
    if (progress) progress(user, 1.0f, "Generate complete");
    return 1;
}
