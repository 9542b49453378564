// Host log and its breadcrumb ring. The lock is a small spinlock on a
// constant-initialised atomic, so it exists before any thread can race to
// create it, and the crash writer can try it a bounded number of times from
// a signal handler without deadlocking on a holder it interrupted.
#include "runtime/state/host_log.h"

#include <sched.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static std::atomic<int> s_lock{0};
static BreadcrumbEntry s_ring[HOST_LOG_RING_SIZE];
static uint32_t s_write_idx;          // lines ever logged
static bool s_have_base;
static uint64_t s_base_ms;
static char s_fatal_text[HOST_LOG_FATAL_SIZE];
static bool s_fatal;
static char s_report_game[HOST_REPORT_NAME_SIZE] = "unknown";
static char s_report_version[HOST_REPORT_NAME_SIZE] = "dev";

// Not recursive: a thread that already holds the lock would spin here for ever, so nothing between
// host_lock and host_unlock may log.
static void host_lock()
{
    int expected = 0;
    while (!s_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange stores the value it found in expected; without this reset the next try
        // would swap 1 for 1 and count a held lock as taken.
        expected = 0;
        sched_yield();
    }
}

static void host_unlock() { s_lock.store(0, std::memory_order_release); }

bool host_log_try_lock_for_crash()
{
    for (int i = 0; i < 2000; i++) {
        int expected = 0;
        if (s_lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return true;
        struct timespec ts = {0, 1000000};   // 1 ms, at most 2 s in all
        nanosleep(&ts, nullptr);
    }
    return false;
}

// Only for a caller whose try returned true; after a false one it would release the lock under its
// real holder.
void host_log_unlock_for_crash() { host_unlock(); }

static uint64_t host_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// One line into the ring (the caller holds the lock, or gave up waiting for
// it in a crash); returns its time stamp. Async-signal-safe.
static uint32_t ring_append(const char* text)
{
    uint64_t now = host_now_ms();
    // The first line logged sets the time base, so its own stamp is 0.
    if (!s_have_base) {
        s_have_base = true;
        s_base_ms = now;
    }
    uint32_t t = (uint32_t)(now - s_base_ms);
    BreadcrumbEntry& e = s_ring[s_write_idx % HOST_LOG_RING_SIZE];
    e.t_ms = t;
    size_t n = 0;
    while (text[n] && n + 1 < sizeof e.msg) {
        e.msg[n] = text[n];
        n++;
    }
    // Clears the whole tail, which ends the string and leaves nothing of a longer line that used
    // the slot before.
    std::memset(e.msg + n, 0, sizeof e.msg - n);
    s_write_idx++;
    return t;
}

void host_log(const char* format, ...)
{
    // Formatted before the lock is taken and printed after it is released, so the lock is held
    // only for a short copy. The size matches a ring slot, so ring and stderr cut the text at the
    // same character.
    char text[HOST_LOG_MSG_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format ? format : "(null)", ap);
    va_end(ap);

    host_lock();
    uint32_t t = ring_append(text);
    host_unlock();

    std::fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, text);
    std::fflush(stdout);
    std::fflush(stderr);
}

void host_log_fatal(const char* text)
{
    const char* t = text ? text : "(null)";
    // The lock covers text and flag together and is released before host_log, which takes it
    // again.
    host_lock();
    std::snprintf(s_fatal_text, sizeof s_fatal_text, "%s", t);
    s_fatal = true;
    host_unlock();
    host_log("FATAL: %s", t);
}

bool crash_fatal_recorded() { return s_fatal; }
const char* host_log_fatal_text() { return s_fatal_text; }

void host_report(const char* game, const char* version)
{
    if (game) std::snprintf(s_report_game, sizeof s_report_game, "%s", game);
    if (version) std::snprintf(s_report_version, sizeof s_report_version, "%s", version);
    host_log("host_report: %s %s", s_report_game, s_report_version);
}

const char* host_report_game() { return s_report_game; }
const char* host_report_version() { return s_report_version; }

uint32_t host_log_write_index()
{
    host_lock();
    uint32_t n = s_write_idx;
    host_unlock();
    return n;
}

uint32_t host_log_breadcrumbs(BreadcrumbEntry* out, uint32_t max)
{
    host_lock();
    uint32_t n = s_write_idx < HOST_LOG_RING_SIZE ? s_write_idx : (uint32_t)HOST_LOG_RING_SIZE;
    if (n > max) n = max;
    // With 165 lines logged and max 3, entries 162, 163 and 164 come from slots 2, 3 and 4.
    for (uint32_t k = 0; k < n; k++) out[k] = s_ring[(s_write_idx - n + k) % HOST_LOG_RING_SIZE];
    host_unlock();
    return n;
}

const BreadcrumbEntry* host_log_ring_slot(uint32_t i) { return &s_ring[i % HOST_LOG_RING_SIZE]; }

uint32_t host_log_write_index_unlocked() { return s_write_idx; }

void host_log_signal_safe(const char* a, const char* b)
{
    char text[HOST_LOG_MSG_SIZE];
    size_t n = 0;
    for (const char* part : {a, b})
        for (const char* p = part ? part : ""; *p && n + 1 < sizeof text; p++) text[n++] = *p;
    text[n] = 0;
    bool locked = host_log_try_lock_for_crash();
    uint32_t t = ring_append(text);
    // After a failed try the lock is still someone else's and must be left as it is.
    if (locked) host_unlock();

    // "[host +%u.%03us] %s\n" by hand.
    char line[HOST_LOG_MSG_SIZE + 32];
    size_t k = 0;
    const char* head = "[host +";
    while (*head) line[k++] = *head++;
    char digits[12];
    int d = 0;
    uint32_t secs = t / 1000;
    // Digits come out lowest first and are copied back in reverse; the do loop still yields "0"
    // during the first second.
    do {
        digits[d++] = (char)('0' + secs % 10);
        secs /= 10;
    } while (secs);
    while (d) line[k++] = digits[--d];
    uint32_t ms = t % 1000;
    line[k++] = '.';
    line[k++] = (char)('0' + ms / 100);
    line[k++] = (char)('0' + ms / 10 % 10);
    line[k++] = (char)('0' + ms % 10);
    line[k++] = 's';
    line[k++] = ']';
    line[k++] = ' ';
    // The stamp takes at most 21 characters, so with 191 of text and the newline the line needs
    // 213 of its 224 bytes.
    std::memcpy(line + k, text, n);
    k += n;
    line[k++] = '\n';
    ssize_t w = write(2, line, k);
    (void)w;
}
