// Crash reports. When the program ends, normally or not, post_mortem writes
// last_run_report.json: the host log's breadcrumbs and a snapshot of the
// machine and the process. After a crash (a fault signal or an abort) or a
// recorded fatal error it also keeps a time-stamped copy, and after a crash
// it first writes a small dump file (registers, a stack window, the module
// list).
//
// The writer works on a file descriptor with its own buffer and number
// formatting, so the signal handlers (which run on an alternate stack) stay
// within async-signal-safe calls for everything this module formats itself.
#pragma once
#include <cstdint>
#include <cstdio>

enum { CRASH_REPORT_DIR_SIZE = 768 };

extern char g_report_dir[CRASH_REPORT_DIR_SIZE];   // "." : preserved copies and dumps
extern const char* g_last_run_report_path;         // "last_run_report.json"
// Optional section writer of the title, called inside the report.
extern void (*g_crash_report_hook)(FILE* f);
// What the crash drill's "die" mode calls: the desktop's fatal path. When
// unset the drill records the fatal text, prints "Error: %s\n" and exits 1.
extern void (*g_crash_fatal_hook)(const char* text);

// Installs the handlers: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate signal stack, and the exit hook. Also gathers what the handlers
// must not compute at crash time (CPU brand, processor count, the
// executable's path and time). Safe to call more than once.
void crash_install_handlers();

// SDL facts for the "sdl" section; the host fills them once SDL runs.
void crash_report_set_sdl(const char* compiled, const char* linked, const char* video_driver,
                          const char* audio_driver);

// reason: "atexit", "signal" (abort), "seh" (fault signal) or any text.
// info/context: the signal's siginfo_t and ucontext_t, or null.
void post_mortem(const char* reason, const void* info = nullptr, const void* context = nullptr);

void crash_signal_handler(int signal);
void crash_atexit_hook();
void crash_print_cpu_state();
// Called once per main-loop iteration; KORVANE_CRASH_TEST arms it.
void crash_drill_tick();

// Writes a JSON string body (no quotes) of text into out, escaped: '\\' and
// '"' get a backslash, \n \r \t, other bytes below 32 as \u00XX, and bytes
// that are not valid UTF-8 become U+FFFD. Stops before a character when the
// output plus 6 would exceed limit - 1. Returns the length written.
uint32_t crash_json_escape(const char* text, char* out, uint32_t limit);
