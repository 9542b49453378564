// The host log: the runtime's short diary. Each line goes to stderr stamped
// with the time since the first line ("[host +%u.%03us] %s"), and the last
// 160 lines stay in memory as breadcrumbs for the crash report. Any thread
// may log; the ring, its write index and the fatal text share one lock.
#pragma once
#include <cstdint>

enum { HOST_LOG_RING_SIZE = 160, HOST_LOG_MSG_SIZE = 192, HOST_LOG_FATAL_SIZE = 512, HOST_REPORT_NAME_SIZE = 64 };

struct BreadcrumbEntry {
    uint32_t t_ms;                  // milliseconds since the first host-log line
    char msg[HOST_LOG_MSG_SIZE];    // the formatted line, cut to 191 characters
};

// Formats into 192 bytes (cut when longer), keeps it in the ring and prints it.
void host_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Records the text of a fatal error (or "(null)") and logs "FATAL: %s".
void host_log_fatal(const char* text);
bool crash_fatal_recorded();
// The recorded fatal text ("" when none).
const char* host_log_fatal_text();

// Names shown in reports: each non-null text is copied (cut to 63
// characters); logs "host_report: %s %s".
void host_report(const char* game, const char* version);
const char* host_report_game();     // "unknown" until set
const char* host_report_version();  // "dev" until set

// Total lines ever logged (entry i lives in slot i % 160).
uint32_t host_log_write_index();
// Copies up to max of the most recent entries, oldest first, and returns how
// many were copied. Takes the lock.
uint32_t host_log_breadcrumbs(BreadcrumbEntry* out, uint32_t max);

// For the crash path only: take the host-log lock with a bounded number of
// tries (a crash may have interrupted a holder on this very thread). Returns
// false when it could not be taken; the caller then reads without it.
bool host_log_try_lock_for_crash();
void host_log_unlock_for_crash();
// Raw ring access for the crash writer (call under the lock or after a failed
// try): slot index i in 0..159.
const BreadcrumbEntry* host_log_ring_slot(uint32_t i);
uint32_t host_log_write_index_unlocked();
// host_log for a signal handler: no formatting beyond joining two texts, the
// lock only tried, the line written with write(2).
void host_log_signal_safe(const char* a, const char* b);
