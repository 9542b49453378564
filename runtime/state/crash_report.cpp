// Crash reports and the crash handlers.
//
// The report is written by hand through CrashOut: a file descriptor, a fixed
// buffer and our own number formatting, so the same code runs at a normal
// exit and inside a signal handler. In the handlers everything this file
// formats is async-signal-safe; what it cannot avoid is documented where it
// happens (backtrace and dladdr for the frames, dl_iterate_phdr for the
// module list, and the other modules' FILE-based sections, which go through a
// stream made at install time so no allocation happens at crash time).
//
// Report layout (top-level keys in this order): reason, timestamp, build, os,
// sdl, modules, breadcrumbs, fatal (when recorded), seh, status, cpu, wram,
// ozmar_stack, the title's section, stack_balance, stack_balance_disabled,
// unresolved_abandons, dispatch_log, ppu_frames, wram_probes, dma_events,
// trace_recent, dbpb_recent, scoped_tripwire, px_tripwire, threads
// (threads_error after it when the task list could not be read).
//
// Dump file "crash_minidump_<stamp>.dmp" (little-endian):
//   0   8   "KVDUMP" 0x00 0x01
//   8   4   signal number
//   12  4   si_code
//   16  8   fault address (si_addr)
//   24  8   thread id
//   32  4   register set: 1 x86-64 general registers (gregset_t order),
//           2 AArch64 x0-x30, sp, pc, pstate; 0 none
//   36  4   register count R
//   40  8R  registers
//   ..  8   stack window start address
//   ..  8   stack window length S (bytes actually readable from the start)
//   ..  S   stack bytes
//   ..  4   module count M, then M times: u64 base, u64 size, u16 path
//           length, path bytes
#include "runtime/state/crash_report.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/call_stack.h"
#include "runtime/machine.h"
#include "runtime/quirks.h"
#include "runtime/state/host_log.h"

// Directory that receives the dump and the preserved copy, but not the report itself, which goes
// to g_last_run_report_path. A fixed array, so a handler can build paths from it without
// allocating.
char g_report_dir[CRASH_REPORT_DIR_SIZE] = ".";
// A null pointer here falls back to the same default name in post_mortem_ex. The file is truncated
// on each report, so the preserved copy is what outlives the next run.
const char* g_last_run_report_path = "last_run_report.json";
// Called in the middle of the JSON object, between ozmar_stack and stack_balance. Whatever it
// prints must therefore be complete key/value pairs ending in a comma.
void (*g_crash_report_hook)(FILE* f);
// Called by the crash drill in "die" mode, just before the fatal text is logged.
void (*g_crash_fatal_hook)(const char* text);

// ---------------------------------------------------------------------------
// [SECTION] Facts gathered at install time

static struct {
    // Set at the start of gather_facts, so the work is done once. When crash_install_handlers has
    // run, the call made from inside a handler returns at once.
    bool gathered;
    char cpu_brand[64];
    long cpus;
    char exe_path[512];
    // Modification time of the executable, cut to 32 bits; stays 0 when the path or the stat call
    // fails.
    uint32_t exe_time;
    uint32_t os_ver[3];
    char sdl_compiled[16];
    char sdl_linked[16];
    char video_driver[64];
    char audio_driver[64];
} s_facts = {false, "", 0, "", 0, {0, 0, 0}, "0.0.0", "0.0.0", "(none)", "(none)"};

// Copies with truncation and always terminates: a 16-byte field keeps at most 15 characters. Null
// counts as empty, and size must be at least 1. The cut is by bytes, so it may split a UTF-8
// sequence; the JSON escaper later turns such a stub into replacement characters.
static void copy_text(char* dst, size_t size, const char* src)
{
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Collects what would be awkward to query in a handler. It runs from crash_install_handlers, and
// again at the start of a report in case nothing was installed.
static void gather_facts()
{
    if (s_facts.gathered) return;
    s_facts.gathered = true;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // Leaf 0x80000000 reports the highest extended leaf. The brand string occupies 0x80000002 to
    // 0x80000004, so a CPU that stops short of the last one leaves cpu_brand empty.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
        // Three leaves of four 32-bit registers give 3 x 4 x 4 = 48 bytes of text.
        unsigned regs[12];
        for (unsigned leaf = 0; leaf < 3; leaf++)
            __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2],
                        &regs[leaf * 4 + 3]);
        char brand[49];
        std::memcpy(brand, regs, 48);
        // The 48 bytes need not contain a terminator, hence the 49th byte. Some CPUs pad the name
        // with leading spaces, which are skipped next.
        brand[48] = 0;
        const char* p = brand;
        while (*p == ' ') p++;
        copy_text(s_facts.cpu_brand, sizeof s_facts.cpu_brand, p);
    }
#endif
    // May be -1 on failure; write_os turns anything not positive into 0.
    s_facts.cpus = sysconf(_SC_NPROCESSORS_ONLN);
    ssize_t n = readlink("/proc/self/exe", s_facts.exe_path, sizeof s_facts.exe_path - 1);
    // readlink does not terminate its result, which is why one byte was held back above. A failure
    // (-1) leaves an empty path, and the stat below is then skipped.
    s_facts.exe_path[n > 0 ? n : 0] = 0;
    struct stat st;
    if (s_facts.exe_path[0] && stat(s_facts.exe_path, &st) == 0) s_facts.exe_time = (uint32_t)st.st_mtime;
    struct utsname u;
    if (uname(&u) == 0) {
        const char* p = u.release;
        // Reads up to three dot-separated numbers and stops at the first other character.
        // "6.8.0-45-generic" gives 6, 8, 0; "6.8-rc1" gives 6, 8 and leaves the third at 0.
        for (int i = 0; i < 3 && *p; i++) {
            uint32_t v = 0;
            while (*p >= '0' && *p <= '9') v = v * 10 + (uint32_t)(*p++ - '0');
            s_facts.os_ver[i] = v;
            if (*p == '.') p++;
            else break;
        }
    }
    // The first backtrace loads the unwinder; do it now, not in a handler.
    void* frames[4];
    // Four frames are enough, since only the side effect of loading matters; the result is
    // dropped.
    backtrace(frames, 4);
}

// A null version keeps the stored value, initially "0.0.0", while a null driver name resets that
// field to "(none)". The strings are copied, so the caller's buffers may go away afterwards.
void crash_report_set_sdl(const char* compiled, const char* linked, const char* video_driver, const char* audio_driver)
{
    if (compiled) copy_text(s_facts.sdl_compiled, sizeof s_facts.sdl_compiled, compiled);
    if (linked) copy_text(s_facts.sdl_linked, sizeof s_facts.sdl_linked, linked);
    copy_text(s_facts.video_driver, sizeof s_facts.video_driver, video_driver ? video_driver : "(none)");
    copy_text(s_facts.audio_driver, sizeof s_facts.audio_driver, audio_driver ? audio_driver : "(none)");
}

// ---------------------------------------------------------------------------
// [SECTION] CrashOut: buffered, allocation-free writing

struct CrashOut {
    // A negative descriptor makes out_flush discard the buffer without writing.
    int fd;
    uint32_t n;
    // Sticks once a write fails. Text written after that is still attempted, so a caller that
    // cares checks the flag at the end, as crash_write_minidump does.
    bool failed;
    char buf[4096];
};

// Writes out the buffer, resuming after short writes and EINTR. The buffer is emptied even when
// the write fails, since out_bytes needs the room to make progress.
static void out_flush(CrashOut* o)
{
    uint32_t done = 0;
    while (done < o->n && o->fd >= 0) {
        ssize_t w = write(o->fd, o->buf + done, o->n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            o->failed = true;
            break;
        }
        done += (uint32_t)w;
    }
    o->n = 0;
}

// Flushes only when the buffer is full and more data is waiting. 5000 bytes into an empty buffer
// copy 4096, flush, then leave 904 pending, so whoever owns the CrashOut must call out_flush
// before closing the descriptor.
static void out_bytes(CrashOut* o, const char* p, size_t len)
{
    while (len > 0) {
        if (o->n == sizeof o->buf) out_flush(o);
        size_t k = sizeof o->buf - o->n;
        if (k > len) k = len;
        std::memcpy(o->buf + o->n, p, k);
        o->n += (uint32_t)k;
        p += k;
        len -= k;
    }
}

static void out_str(CrashOut* o, const char* s) { out_bytes(o, s, std::strlen(s)); }

// Builds the digits from the right end of the array. The largest value has 20 digits, so 24 bytes
// suffice, and the do-while makes zero print as "0".
static void out_u64(CrashOut* o, uint64_t v)
{
    char t[24];
    int i = 24;
    do {
        t[--i] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    out_bytes(o, t + i, (size_t)(24 - i));
}

static void out_i64(CrashOut* o, int64_t v)
{
    if (v < 0) {
        out_str(o, "-");
        // Negating in unsigned arithmetic also works for INT64_MIN, whose positive value does not
        // fit in int64_t.
        out_u64(o, (uint64_t)0 - (uint64_t)v);
    } else {
        out_u64(o, (uint64_t)v);
    }
}

// Prints exactly the requested number of low digits, zero-padded, and drops higher ones: 0x12345
// with 4 digits gives "2345". More than 16 digits is clamped to the size of the array.
static void out_hex(CrashOut* o, uint64_t v, int digits)
{
    static const char k[] = "0123456789ABCDEF";
    char t[16];
    if (digits > 16) digits = 16;
    for (int i = digits - 1; i >= 0; i--) {
        t[i] = k[v & 15];
        v >>= 4;
    }
    out_bytes(o, t, (size_t)digits);
}

// Length of the valid UTF-8 sequence at p (1-4), or 0 when the bytes there
// are not one (stray continuation, overlong form, surrogate, past U+10FFFF,
// or cut short).
static int utf8_sequence_length(const uint8_t* p)
{
    uint8_t c = p[0];
    if (c < 0x80) return 1;
    int len;
    uint32_t cp;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 upwards only values
    // past U+10FFFF, so these ranges leave them out.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;   // also stops at the NUL
        // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82, then 0x20AC,
        // the euro sign.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // The lead byte alone does not settle these cases: E0 80 80 has the right shape but decodes
    // below 0x800, and F4 90 80 80 decodes to 0x110000.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

uint32_t crash_json_escape(const char* text, char* out, uint32_t limit)
{
    if (!out || limit == 0) return 0;
    uint32_t n = 0;
    const uint8_t* p = (const uint8_t*)(text ? text : "");
    static const char hex[] = "0123456789abcdef";
    while (*p) {
        if (n + 6 > limit - 1) break;
        uint8_t c = *p;
        if (c == '\\' || c == '"') {
            out[n++] = '\\';
            out[n++] = (char)c;
            p++;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out[n++] = '\\';
            out[n++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            p++;
        } else if (c < 32) {
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
            p++;
        } else {
            int len = utf8_sequence_length(p);
            if (len == 0) {
                // Only one input byte is consumed, so decoding picks up again at the next byte and
                // valid text after a stray byte survives.
                std::memcpy(out + n, "\\ufffd", 6);
                n += 6;
                p++;
            } else {
                std::memcpy(out + n, p, (size_t)len);
                n += (uint32_t)len;
                p += len;
            }
        }
    }
    out[n] = 0;
    return n;
}

// Escapes through a stack buffer, so no string gets more than 1023 bytes of escaped text whatever
// limit is asked for.
static void out_json(CrashOut* o, const char* text, uint32_t limit)
{
    char buf[1024];
    if (limit > sizeof buf) limit = sizeof buf;
    uint32_t n = crash_json_escape(text, buf, limit);
    out_bytes(o, buf, n);
}

// A quoted, escaped string.
static void out_jstr(CrashOut* o, const char* text, uint32_t limit)
{
    out_str(o, "\"");
    out_json(o, text, limit);
    out_str(o, "\"");
}

// ---------------------------------------------------------------------------
// [SECTION] A stdio stream onto the current CrashOut, for the sections other
// modules write with fprintf. Made once, unbuffered, so a crash-time write
// allocates nothing.

static CrashOut* s_cookie_target;
// Created once by cookie_file and never closed; the destination changes through s_cookie_target
// instead.
static FILE* s_cookie_file;

// Forwards stdio output to the current CrashOut. It reports full success even without a target,
// since a short count would set the stream's error state; real write errors are recorded in
// CrashOut::failed.
static ssize_t cookie_write(void*, const char* buf, size_t size)
{
    if (s_cookie_target) out_bytes(s_cookie_target, buf, size);
    return (ssize_t)size;
}

// The first call allocates, which is why crash_install_handlers makes it ahead of time. A failed
// fopencookie returns null, and the sections that need the stream are then left out.
static FILE* cookie_file()
{
    if (!s_cookie_file) {
        cookie_io_functions_t io = {};
        io.write = cookie_write;
        s_cookie_file = fopencookie(nullptr, "w", io);
        if (s_cookie_file) setvbuf(s_cookie_file, nullptr, _IONBF, 0);
    }
    return s_cookie_file;
}

// Lets an fprintf-based writer append to the report. Its output lands in the same CrashOut buffer
// as the hand-written sections, so the two stay in order without an extra flush of the descriptor.
static void out_call_file_writer(CrashOut* o, void (*writer)(FILE*))
{
    FILE* f = cookie_file();
    if (!f || !writer) return;
    s_cookie_target = o;
    writer(f);
    // Must come before the target is cleared, or bytes still held by the stream would be swallowed
    // by cookie_write.
    std::fflush(f);
    s_cookie_target = nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Time stamps (UTC, computed by hand: gmtime is not for handlers)

struct UtcTime {
    int year, month, day, hour, minute, second;
};

// Returns false, with the fields untouched, when the clock fails or is before 1970. Callers then
// use their placeholder text.
static bool utc_now(UtcTime* t)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return false;
    int64_t secs = ts.tv_sec;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    t->hour = (int)(rem / 3600);
    t->minute = (int)(rem % 3600 / 60);
    t->second = (int)(rem % 60);
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    // The calendar repeats after 400 years, or 146097 days. Years are counted from 1 March here,
    // which puts the leap day at the end of the year and out of the way of the month arithmetic.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    // Removes the leap days collected so far before dividing by 365. For 1970-01-01, z is 719468,
    // era 4 and doe 135080, so yoe is (135080 - 92 + 3 - 0) / 365 = 369.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March on follow a pattern of 153 days per five months. Continuing the example,
    // doy is 306, mp is 1532 / 153 = 10, and the day is 306 - 306 + 1 = 1.
    int64_t mp = (5 * doy + 2) / 153;
    t->day = (int)(doy - (153 * mp + 2) / 5 + 1);
    t->month = (int)(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they need one more: 1969 + 1
    // = 1970.
    t->year = (int)(y + (t->month <= 2));
    return true;
}

// Writes two digits and no terminator, since callers fill in a ready-made template. Digits above
// the tens are dropped.
static void put2(char* p, int v)
{
    p[0] = (char)('0' + v / 10 % 10);
    p[1] = (char)('0' + v % 10);
}

// 1970 is written as 19 followed by 70.
static void put4(char* p, int v)
{
    put2(p, v / 100);
    put2(p + 2, v % 100);
}

// "%Y-%m-%dT%H:%M:%SZ" or "?".
static void utc_iso(char out[24])
{
    UtcTime t;
    if (!utc_now(&t)) {
        std::strcpy(out, "?");
        return;
    }
    // Twenty characters plus the terminator. The put calls overwrite only digits, so the
    // separators and the final NUL come from this template.
    std::memcpy(out, "0000-00-00T00:00:00Z", 21);
    put4(out, t.year);
    put2(out + 5, t.month);
    put2(out + 8, t.day);
    put2(out + 11, t.hour);
    put2(out + 14, t.minute);
    put2(out + 17, t.second);
}

// "%Y%m%d_%H%M%S" or "unknown".
static void utc_stamp(char out[20])
{
    UtcTime t;
    if (!utc_now(&t)) {
        std::strcpy(out, "unknown");
        return;
    }
    // Fifteen characters plus the terminator, with no character that would be awkward in a file
    // name.
    std::memcpy(out, "00000000_000000", 16);
    put4(out, t.year);
    put2(out + 4, t.month);
    put2(out + 6, t.day);
    put2(out + 9, t.hour);
    put2(out + 11, t.minute);
    put2(out + 13, t.second);
}

// Refuses a path that does not fit rather than shortening it, because a shortened path would name
// some other file. The two extra bytes are the slash and the terminator, which the second memcpy
// brings along.
static bool join_path(char* out, size_t size, const char* dir, const char* name)
{
    size_t a = std::strlen(dir), b = std::strlen(name);
    if (a + 1 + b + 1 > size) return false;
    std::memcpy(out, dir, a);
    out[a] = '/';
    std::memcpy(out + a + 1, name, b + 1);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Signal context access

struct CrashContext {
    // Either pointer may be null, for instance when post_mortem is given just one of them, so
    // readers test them separately.
    const siginfo_t* info;
    const ucontext_t* uc;
};

// Gives 0 without a context or on other architectures. Callers take 0 to mean "not known" and fall
// back to something else. ctx_sp and ctx_fp follow the same rule.
static uint64_t ctx_pc(const ucontext_t* uc)
{
    if (!uc) return 0;
#if defined(__x86_64__)
    return (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return (uint64_t)uc->uc_mcontext.pc;
#else
    return 0;
#endif
}

static uint64_t ctx_sp(const ucontext_t* uc)
{
    if (!uc) return 0;
#if defined(__x86_64__)
    return (uint64_t)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    return (uint64_t)uc->uc_mcontext.sp;
#else
    return 0;
#endif
}

static uint64_t ctx_fp(const ucontext_t* uc)
{
    if (!uc) return 0;
#if defined(__x86_64__)
    return (uint64_t)uc->uc_mcontext.gregs[REG_RBP];
#elif defined(__aarch64__)
    // x29 is the frame pointer in the AArch64 calling convention.
    return (uint64_t)uc->uc_mcontext.regs[29];
#else
    return 0;
#endif
}

// "read", "write" or "execute" for a SIGSEGV.
static const char* ctx_access(const CrashContext& c)
{
#if defined(__x86_64__)
    if (c.uc) {
        // The x86 page-fault error code: bit 4 marks an instruction fetch and bit 1 a write. The
        // fetch is tested first, since it is the more specific answer.
        uint64_t err = (uint64_t)c.uc->uc_mcontext.gregs[REG_ERR];
        if (err & 16) return "execute";
        return (err & 2) ? "write" : "read";
    }
#endif
    // Without an error code, a fault whose address equals the program counter must come from
    // fetching the instruction itself. Other faults cannot be told apart here and are reported as
    // reads.
    if (c.info && c.uc && (uint64_t)(uintptr_t)c.info->si_addr == ctx_pc(c.uc)) return "execute";
    return "read";
}

// ---------------------------------------------------------------------------
// [SECTION] Report sections

static void write_build(CrashOut* o)
{
    // Like the other section writers up to write_threads, it ends with a comma and newline, so the
    // order of the calls can change but the object must still close with a section that has no
    // trailing comma.
    out_str(o, "  \"build\": {\"game\": ");
    out_jstr(o, host_report_game(), 128);
    out_str(o, ", \"version\": ");
    out_jstr(o, host_report_version(), 128);
    // No PE header here: the executable's modification time stands in for
    // the link time stamp.
    out_str(o, ", \"pe_timestamp\": ");
    out_u64(o, s_facts.exe_time);
    out_str(o, "},\n");
}

static void write_os(CrashOut* o)
{
    out_str(o, "  \"os\": {\"platform\": \"linux\", \"version\": \"");
    out_u64(o, s_facts.os_ver[0]);
    out_str(o, ".");
    out_u64(o, s_facts.os_ver[1]);
    out_str(o, ".");
    out_u64(o, s_facts.os_ver[2]);
    // Processor architecture in the numbering reports have always used
    // (9 x86-64, 12 ARM64, 0 x86, 65535 unknown).
#if defined(__x86_64__)
    const unsigned arch = 9;
#elif defined(__aarch64__)
    const unsigned arch = 12;
#elif defined(__i386__)
    const unsigned arch = 0;
#else
    const unsigned arch = 65535;
#endif
    out_str(o, "\", \"arch\": ");
    out_u64(o, arch);
    out_str(o, ", \"cpus\": ");
    out_u64(o, s_facts.cpus > 0 ? (uint64_t)s_facts.cpus : 0);
    out_str(o, ", \"cpu_brand\": ");
    out_jstr(o, s_facts.cpu_brand, 128);
    struct sysinfo si;
    uint64_t total = 0, avail = 0;
    // sysinfo counts in blocks of mem_unit bytes, and the shift by 20 turns bytes into MiB:
    // 17179869184 bytes give 16384. The available figure is free plus buffer memory and leaves out
    // the page cache. Both stay 0 if the call fails.
    if (sysinfo(&si) == 0) {
        total = (uint64_t)si.totalram * si.mem_unit >> 20;
        avail = (uint64_t)(si.freeram + si.bufferram) * si.mem_unit >> 20;
    }
    out_str(o, ", \"ram_total_mb\": ");
    out_u64(o, total);
    out_str(o, ", \"ram_avail_mb\": ");
    out_u64(o, avail);
    out_str(o, "},\n");
}

static void write_sdl(CrashOut* o)
{
    out_str(o, "  \"sdl\": {\"compiled\": ");
    out_jstr(o, s_facts.sdl_compiled, 64);
    out_str(o, ", \"linked\": ");
    out_jstr(o, s_facts.sdl_linked, 64);
    out_str(o, ", \"video_driver\": ");
    out_jstr(o, s_facts.video_driver, 64);
    out_str(o, ", \"audio_driver\": ");
    out_jstr(o, s_facts.audio_driver, 64);
    out_str(o, "},\n");
}

// State passed through dl_iterate_phdr, so one visitor serves both the JSON list and the dump's
// module table.
struct ModuleWalk {
    CrashOut* out;
    // Counts modules actually written, not visited. It decides the JSON commas and becomes the
    // count field of the dump.
    int count;
    bool binary;     // dump-file form
};

// Called once per loaded object. A nonzero return ends the walk, which caps the list at 256
// entries; returning 0 moves on to the next object.
static int module_visit(struct dl_phdr_info* info, size_t, void* data)
{
    ModuleWalk* w = (ModuleWalk*)data;
    if (w->count >= 256) return 1;
    // Starts as an empty range, so an object without PT_LOAD segments fails the hi <= lo test
    // below and is skipped.
    uint64_t lo = UINT64_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uint64_t a = (uint64_t)ph.p_vaddr, b = a + (uint64_t)ph.p_memsz;
        // The module's extent runs from its lowest to its highest segment, gaps included: segments
        // at 0x0-0x1000 and 0x3000-0x5000 give a size of 0x5000.
        if (a < lo) lo = a;
        if (b > hi) hi = b;
    }
    if (hi <= lo) return 0;
    uint64_t base = (uint64_t)info->dlpi_addr + lo;
    uint64_t size = hi - lo;
    // The main program comes first in the walk and has an empty name, so the path found at install
    // time is used for it. Later nameless objects keep an empty path.
    const char* path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : (w->count == 0 ? s_facts.exe_path : "");
    if (w->binary) {
        uint8_t rec[18];
        for (int i = 0; i < 8; i++) rec[i] = (uint8_t)(base >> (8 * i));
        for (int i = 0; i < 8; i++) rec[8 + i] = (uint8_t)(size >> (8 * i));
        size_t len = std::strlen(path);
        // The length field has 16 bits, and the same clipped length is used for the path bytes, so
        // a reader can step from record to record.
        if (len > 1024) len = 1024;
        rec[16] = (uint8_t)len;
        rec[17] = (uint8_t)(len >> 8);
        out_bytes(w->out, (const char*)rec, sizeof rec);
        out_bytes(w->out, path, len);
    } else {
        out_str(w->out, w->count ? ",\n    {\"base\": " : "\n    {\"base\": ");
        out_u64(w->out, base);
        out_str(w->out, ", \"size\": ");
        out_u64(w->out, size);
        out_str(w->out, ", \"path\": ");
        out_jstr(w->out, path, 1024);
        out_str(w->out, "}");
    }
    w->count++;
    return 0;
}

static void write_modules(CrashOut* o)
{
    out_str(o, "  \"modules\": [");
    ModuleWalk w = {o, 0, false};
    dl_iterate_phdr(module_visit, &w);
    // With no entries the bracket closes on the same line, giving a plain [].
    out_str(o, w.count ? "\n  ],\n" : "],\n");
}

static void write_breadcrumbs(CrashOut* o)
{
    // Only a try: the crashed thread may itself hold the log lock, and waiting for it would hang
    // the handler. The section is written either way, and the lock is released only if it was
    // taken here.
    bool locked = host_log_try_lock_for_crash();
    uint32_t idx = host_log_write_index_unlocked();
    out_str(o, "  \"breadcrumbs\": {\"write_idx\": ");
    out_u64(o, idx);
    out_str(o, ", \"events\": [");
    // The write index counts all messages ever logged, while the ring holds the last
    // HOST_LOG_RING_SIZE of them. The smaller number is what can be shown.
    uint32_t n = idx < HOST_LOG_RING_SIZE ? idx : (uint32_t)HOST_LOG_RING_SIZE;
    for (uint32_t k = 0; k < n; k++) {
        // Runs from oldest to newest. With 10 messages logged and a larger ring, n is 10 and the
        // indices are 0 to 9; once the ring has wrapped, they start at idx - n.
        const BreadcrumbEntry* e = host_log_ring_slot(idx - n + k);
        char msg[HOST_LOG_MSG_SIZE];
        std::memcpy(msg, e->msg, sizeof msg);
        // If the lock was not obtained, another thread may be changing this slot. Working on a
        // local copy with a forced terminator keeps the escaper inside the buffer.
        msg[sizeof msg - 1] = 0;
        out_str(o, k ? ",\n    {\"t_ms\": " : "\n    {\"t_ms\": ");
        out_u64(o, e->t_ms);
        out_str(o, ", \"msg\": ");
        out_jstr(o, msg, 384);
        out_str(o, "}");
    }
    out_str(o, "\n  ]},\n");
    // The key appears only when a fatal text was recorded, so readers must treat it as optional.
    if (crash_fatal_recorded()) {
        out_str(o, "  \"fatal\": ");
        out_jstr(o, host_log_fatal_text(), 1024);
        out_str(o, ",\n");
    }
    if (locked) host_log_unlock_for_crash();
}

static void write_environment(CrashOut* o)
{
    write_build(o);
    write_os(o);
    write_sdl(o);
    write_modules(o);
    write_breadcrumbs(o);
}

// Reads the global once into a local, so the null test and the returned pointer agree.
static const char* last_func_name()
{
    const char* f = g_last_ozmar_func;
    return f ? f : "(none)";
}

// Writes null when there is no signal information. The access and fault_addr keys exist for
// SIGSEGV only.
static void write_seh(CrashOut* o, int sig, const CrashContext* c)
{
    if (!c || !c->info) {
        out_str(o, "  \"seh\": null,\n");
        return;
    }
    out_str(o, "  \"seh\": {\n    \"code\": ");
    out_u64(o, (uint64_t)sig);
    out_str(o, ",\n    \"address\": ");
    uint64_t pc = ctx_pc(c->uc);
    // A zero program counter means it is unknown, or that the code jumped to address 0; the fault
    // address is the next best value in both cases.
    out_u64(o, pc ? pc : (uint64_t)(uintptr_t)c->info->si_addr);
    out_str(o, ",\n    \"last_ozmar_func\": ");
    out_jstr(o, last_func_name(), 256);
    if (sig == SIGSEGV) {
        out_str(o, ",\n    \"access\": \"");
        out_str(o, ctx_access(*c));
        out_str(o, "\",\n    \"fault_addr\": ");
        out_u64(o, (uint64_t)(uintptr_t)c->info->si_addr);
    }
    out_str(o, "\n  },\n");
}

// Packs the separately stored flags into the processor's status byte, from N in bit 7 to C in bit
// 0. The masks keep one flag from spilling into another's bit. With only m and x set the result is
// 0x30.
static uint8_t packed_p()
{
    return (uint8_t)((g_cpu.flag_n & 1) << 7 | (g_cpu.flag_v & 1) << 6 | (g_cpu.flag_m & 1) << 5 |
                     (g_cpu.flag_x & 1) << 4 | (g_cpu.flag_d & 1) << 3 | (g_cpu.flag_i & 1) << 2 |
                     (g_cpu.flag_z & 1) << 1 | (g_cpu.flag_c & 1));
}

static void write_status(CrashOut* o)
{
    out_str(o, "  \"status\": {\n    \"frame\": ");
    // The cast means that a counter past 2147483647 shows up as a negative number.
    out_i64(o, (int32_t)g_guest_frame_counter);
    // wire: the frame runner's main-loop cycle counter once it is published.
    out_str(o, ",\n    \"main_cycles\": 0,\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");
}

// Dumps bytes as decimal numbers. The address wraps by masking, which relies on SNES_WRAM_SIZE
// being a power of two. Pass last for the final array, as it leaves out the comma.
static void write_wram_array(CrashOut* o, const char* label, uint32_t offset, uint32_t count, bool last)
{
    out_str(o, "    \"");
    out_str(o, label);
    out_str(o, "\": [");
    for (uint32_t i = 0; i < count; i++) {
        if (i) out_str(o, ",");
        out_u64(o, g_ram[(offset + i) & (SNES_WRAM_SIZE - 1)]);
    }
    out_str(o, last ? "]" : "],\n");
}

static void write_cpu_wram(CrashOut* o)
{
    out_str(o, "  \"cpu\": {\n    \"A\": ");
    out_u64(o, g_cpu.a);
    out_str(o, ", \"X\": ");
    out_u64(o, g_cpu.x);
    out_str(o, ", \"Y\": ");
    out_u64(o, g_cpu.y);
    out_str(o, ", \"S\": ");
    out_u64(o, g_cpu.s);
    out_str(o, ", \"D\": ");
    out_u64(o, g_cpu.d);
    out_str(o, ",\n    \"DB\": ");
    out_u64(o, g_cpu.db);
    out_str(o, ", \"PB\": ");
    out_u64(o, g_cpu.pb);
    out_str(o, ", \"P\": ");
    out_u64(o, packed_p());
    out_str(o, ",\n    \"m_flag\": ");
    out_u64(o, g_cpu.flag_m & 1);
    out_str(o, ", \"x_flag\": ");
    out_u64(o, g_cpu.flag_x & 1);
    out_str(o, ", \"emulation\": ");
    out_u64(o, g_cpu.flag_e & 1);
    out_str(o, "\n  },\n");
    // The probes name one title's variables; other titles get none.
    if (!snes_title_quirk(QUIRK_CRASH_WRAM_PROBES)) {
        out_str(o, "  \"wram\": {\"disabled\": true},\n");
        return;
    }
    out_str(o, "  \"wram\": {\n");
    write_wram_array(o, "GameMode_0100", 0x0100, 16, false);
    write_wram_array(o, "DP_0080", 0x0080, 32, false);
    write_wram_array(o, "DP_low_0000", 0x0000, 32, false);
    write_wram_array(o, "sprite_type_009E", 0x009E, 12, false);
    write_wram_array(o, "sprite_status_14C8", 0x14C8, 12, false);
    write_wram_array(o, "player_state_1925", 0x1925, 32, false);
    // WRAM begins at bus address 0x7E0000, so 0x7F8000 is offset 0x18000 in g_ram.
    write_wram_array(o, "init_sig_7F8000", 0x18000, 4, true);
    out_str(o, "\n  },\n");
}

static void write_call_stack(CrashOut* o)
{
    // The depth and the number of stored names are separate figures from the tracker, so "top"
    // need not equal the length of "frames".
    int32_t depth = ozmar_stack_depth();
    out_str(o, "  \"ozmar_stack\": {\n    \"top\": ");
    out_i64(o, depth);
    out_str(o, ",\n    \"last_func\": ");
    out_jstr(o, last_func_name(), 256);
    out_str(o, ",\n    \"frames\": [");
    int32_t stored = ozmar_stack_stored();
    for (int32_t i = 0; i < stored; i++) {
        const char* name = ozmar_stack_name(i);
        if (i) out_str(o, ",");
        out_jstr(o, name ? name : "?", 256);
    }
    out_str(o, "]\n  },\n");
}

// These keys stay in the report with a disabled marker, so a reader finds the same top-level
// layout whether or not a section has data.
static void write_disabled_sections(CrashOut* o)
{
    out_str(o, "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n");
    out_str(o, "  \"wram_probes\": {\"disabled\":true},\n");
    out_str(o, "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
    out_str(o, "  \"trace_recent\": {\"disabled\": true},\n");
    out_str(o, "  \"dbpb_recent\": {\"disabled\": true},\n");
    out_str(o, "  \"scoped_tripwire\": {\"disabled\": true},\n");
    out_str(o, "  \"px_tripwire\": {\"disabled\": true},\n");
}

// Writes up to 24 frames of the calling thread, as elements of an array the caller opens and
// closes.
static void write_stack_frames(CrashOut* o, const CrashContext* c)
{
    void* pcs[64];
    int n = backtrace(pcs, 64);
    // Stays 0 if the interrupted address is not found in the backtrace; the list then begins with
    // the reporting code's own frames.
    int start = 0;
    uint64_t pc = c ? ctx_pc(c->uc) : 0;
    if (pc) {
        // Skip the handler's own frames: start at the interrupted one.
        for (int i = 0; i < n; i++) {
            uint64_t a = (uint64_t)(uintptr_t)pcs[i];
            // Depending on the unwinder the interrupted frame may appear as the address itself or
            // one past it, so both are accepted.
            if (a == pc || a == pc + 1) {
                start = i;
                break;
            }
        }
    }
    int written = 0;
    for (int i = start; i < n && written < 24; i++) {
        uint64_t a = (uint64_t)(uintptr_t)pcs[i];
        if (!a) break;
        Dl_info di;
        const char* name = "?";
        const char* file = "?";
        // dladdr fails for addresses outside any loaded object, and it gives no symbol name when
        // none is exported nearby. The placeholders cover both, and the raw pc is still there for
        // looking up later.
        if (dladdr(pcs[i], &di)) {
            if (di.dli_sname) name = di.dli_sname;
            if (di.dli_fname) file = di.dli_fname;
        }
        out_str(o, written ? ",{\"i\":" : "{\"i\":");
        out_i64(o, written);
        out_str(o, ",\"pc\":");
        out_u64(o, a);
        out_str(o, ",\"name\":");
        out_jstr(o, name, 256);
        out_str(o, ",\"file\":");
        out_jstr(o, file, 512);
        out_str(o, ",\"line\":0}");
        written++;
    }
}

// Reads /proc/self/task/<tid>/comm using plain system calls. The result is an empty string if the
// thread has already ended, and the newline the kernel adds is removed.
static void read_thread_name(pid_t tid, char* out, size_t size)
{
    char path[64] = "/proc/self/task/";
    char num[16];
    int k = 0;
    uint64_t v = (uint64_t)tid;
    char t[16];
    do {
        t[k++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && k < 15);
    // The digits were produced lowest first, so they are copied in reverse.
    for (int i = 0; i < k; i++) num[i] = t[k - 1 - i];
    num[k] = 0;
    std::strcat(path, num);
    std::strcat(path, "/comm");
    out[0] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) n = 0;
    out[n] = 0;
    if (n > 0 && out[n - 1] == '\n') out[n - 1] = 0;
}

// Layout of the records getdents64 returns. The name extends past the declared single byte, so the
// distance to the next record is d_reclen and never sizeof.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Lists the process's threads through the raw directory call, because opendir would allocate. It
// is the last section, so it ends without a comma. Other threads get a name but zero registers and
// no frames.
static void write_threads(CrashOut* o, const CrashContext* c)
{
    int dfd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        out_str(o, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
        return;
    }
    pid_t self = (pid_t)syscall(SYS_gettid);
    out_str(o, "  \"threads\": [\n");
    alignas(8) char buf[2048];
    bool first = true;
    // Bounds the number of directory reads, so a task list that keeps changing cannot hold up the
    // report forever.
    int guard = 0;
    for (;;) {
        long nread = syscall(SYS_getdents64, dfd, buf, sizeof buf);
        if (nread <= 0 || ++guard > 1000) break;
        for (long pos = 0; pos < nread;) {
            LinuxDirent64* d = (LinuxDirent64*)(buf + pos);
            pos += d->d_reclen;
            // Skips "." and ".."; the remaining entries are named by thread id.
            if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
            pid_t tid = 0;
            for (const char* p = d->d_name; *p >= '0' && *p <= '9'; p++) tid = tid * 10 + (*p - '0');
            char name[128];
            read_thread_name(tid, name, sizeof name);
            bool is_self = tid == self;
            uint64_t rip = 0, rsp = 0, rbp = 0;
            if (is_self) {
                if (c && c->uc) {
                    rip = ctx_pc(c->uc);
                    rsp = ctx_sp(c->uc);
                    rbp = ctx_fp(c->uc);
                } else {
                    // Without a signal context, for example at a normal exit, the registers are
                    // approximated from this function's own return address, a local variable and
                    // its frame.
                    rip = (uint64_t)(uintptr_t)__builtin_return_address(0);
                    rsp = (uint64_t)(uintptr_t)&name;
                    rbp = (uint64_t)(uintptr_t)__builtin_frame_address(0);
                }
            }
            out_str(o, first ? "    {\"tid\":" : ",\n    {\"tid\":");
            first = false;
            out_u64(o, (uint64_t)tid);
            out_str(o, ",\"name\":");
            out_jstr(o, name, 256);
            out_str(o, ",\"rip\":");
            out_u64(o, rip);
            out_str(o, ",\"rsp\":");
            out_u64(o, rsp);
            out_str(o, ",\"rbp\":");
            out_u64(o, rbp);
            out_str(o, ",\"frames\":[");
            // Only this thread's frames can be walked from inside the process.
            if (is_self) write_stack_frames(o, c);
            out_str(o, "]}");
        }
    }
    close(dfd);
    out_str(o, "\n  ]\n");
}

// ---------------------------------------------------------------------------
// [SECTION] Dump file and preserved copy

static bool s_last_dump_ok;
// Static because the path is returned to the caller. The 40 spare bytes cover the slash, the 34
// characters of the name and the terminator.
static char s_last_dump_path[CRASH_REPORT_DIR_SIZE + 40];

// Writes the low n bytes of v, lowest first, so the file layout does not depend on the host's byte
// order or on struct padding.
static void put_le(uint8_t* p, uint64_t v, int n)
{
    for (int i = 0; i < n; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Writes the dump laid out at the top and returns its path, or null on failure. Two lengths are
// not known in advance, so placeholders are written first and patched once the data is out.
static const char* crash_write_minidump(int sig, const CrashContext* c)
{
    char stamp[20];
    utc_stamp(stamp);
    char name[64] = "crash_minidump_";
    std::strcat(name, stamp);
    std::strcat(name, ".dmp");
    if (!join_path(s_last_dump_path, sizeof s_last_dump_path, g_report_dir, name)) return nullptr;
    int fd = open(s_last_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    CrashOut o;
    o.fd = fd;
    o.n = 0;
    o.failed = false;

    uint8_t head[40] = {'K', 'V', 'D', 'U', 'M', 'P', 0, 1};
    put_le(head + 8, (uint64_t)sig, 4);
    // Negative codes survive as two's complement: -6 is stored as FA FF FF FF.
    put_le(head + 12, (uint64_t)(c && c->info ? c->info->si_code : 0), 4);
    put_le(head + 16, (uint64_t)(uintptr_t)(c && c->info ? c->info->si_addr : nullptr), 8);
    put_le(head + 24, (uint64_t)syscall(SYS_gettid), 8);
    // Both stay 0 without a context. The register block is then empty and the stack window follows
    // the header directly.
    uint32_t set = 0, count = 0;
    uint64_t regs[40];
#if defined(__x86_64__)
    if (c && c->uc) {
        set = 1;
        count = NGREG;
        for (uint32_t i = 0; i < count; i++) regs[i] = (uint64_t)c->uc->uc_mcontext.gregs[i];
    }
#elif defined(__aarch64__)
    if (c && c->uc) {
        set = 2;
        // 31 general registers plus sp, pc and pstate.
        count = 34;
        for (uint32_t i = 0; i < 31; i++) regs[i] = (uint64_t)c->uc->uc_mcontext.regs[i];
        regs[31] = c->uc->uc_mcontext.sp;
        regs[32] = c->uc->uc_mcontext.pc;
        regs[33] = c->uc->uc_mcontext.pstate;
    }
#endif
    put_le(head + 32, set, 4);
    put_le(head + 36, count, 4);
    out_bytes(&o, (const char*)head, sizeof head);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t r[8];
        put_le(r, regs[i], 8);
        out_bytes(&o, (const char*)r, 8);
    }
    uint64_t sp = c ? ctx_sp(c->uc) : 0;
    // Without a context the window starts near this function's own frame, which still covers the
    // callers above it.
    if (!sp) sp = (uint64_t)(uintptr_t)&o;
    sp &= ~(uint64_t)15;
    uint8_t win[16];
    put_le(win, sp, 8);
    // Placeholder for the window length, replaced after the copy.
    put_le(win + 8, 0, 8);
    out_bytes(&o, (const char*)win, 16);
    // The stack bytes below bypass CrashOut and go straight to the descriptor, so everything
    // buffered must be on file first. It also makes the file offset usable for finding the length
    // field, which is the last 8 bytes written.
    out_flush(&o);
    off_t len_at = lseek(fd, 0, SEEK_CUR) - 8;
    // The stack window: a write from unmapped memory fails with EFAULT
    // instead of faulting, so the window simply ends there.
    uint64_t taken = 0;
    const uint64_t page = 4096, want = 64 * 1024;
    uint64_t addr = sp;
    while (taken < want) {
        // The first piece only reaches the next page boundary, so later pieces match whole pages
        // and a missing page costs none of the readable bytes before it. An address ending in
        // 0x230 gives 4096 - 560 = 3536 bytes.
        uint64_t chunk = page - (addr & (page - 1));
        if (chunk > want - taken) chunk = want - taken;
        // The raw system call: this copies memory nobody owns on purpose,
        // and must not go through a checked write wrapper.
        ssize_t w = (ssize_t)syscall(SYS_write, fd, (const void*)(uintptr_t)addr, (size_t)chunk);
        if (w <= 0) break;
        taken += (uint64_t)w;
        addr += (uint64_t)w;
        // A short count means the rest of the piece was not taken, so the window ends here and the
        // recorded length stays equal to the bytes in the file.
        if ((uint64_t)w < chunk) break;
    }
    uint8_t lenb[8];
    put_le(lenb, taken, 8);
    // If lseek failed, len_at is negative and the patch is skipped. pwrite leaves the file offset
    // alone, so the module table still goes after the stack bytes.
    if (len_at > 0) pwrite(fd, lenb, 8, len_at);
    // Correct only because the CrashOut buffer is empty at this point; the count field is the next
    // thing written.
    off_t count_at = lseek(fd, 0, SEEK_CUR);
    uint8_t zero4[4] = {};
    out_bytes(&o, (const char*)zero4, 4);
    ModuleWalk w = {&o, 0, true};
    dl_iterate_phdr(module_visit, &w);
    // The count must be patched after this flush, or the buffered zero would be written over it.
    out_flush(&o);
    uint8_t cnt[4];
    put_le(cnt, (uint64_t)w.count, 4);
    pwrite(fd, cnt, 4, count_at);
    bool ok = !o.failed && close(fd) == 0;
    if (!ok) {
        // Removes the file so that an incomplete dump is not taken for a good one.
        unlink(s_last_dump_path);
        return nullptr;
    }
    host_log_signal_safe("minidump written: ", s_last_dump_path);
    s_last_dump_ok = true;
    return s_last_dump_path;
}

static char s_preserved_path[CRASH_REPORT_DIR_SIZE + 40];

// Copies the finished report under a time-stamped name. The report must be flushed and closed
// first, since it is read back from disk. Two copies made within the same second share a name, and
// the later one replaces the earlier.
static const char* crash_preserve_report(const char* report)
{
    char stamp[20];
    utc_stamp(stamp);
    char name[64] = "crash_report_";
    std::strcat(name, stamp);
    std::strcat(name, ".json");
    if (!join_path(s_preserved_path, sizeof s_preserved_path, g_report_dir, name)) return nullptr;
    int in = open(report, O_RDONLY | O_CLOEXEC);
    if (in < 0) return nullptr;
    int out = open(s_preserved_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return nullptr;
    }
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of file is the only good way out of the loop; a negative count is a read error.
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // close can report a delayed write error, so it counts toward success too.
    if (close(out) != 0) ok = false;
    return ok ? s_preserved_path : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] The report

// Report writing is serialised by the owner thread id; a crash inside the
// report on the same thread does not start a second one.
static std::atomic<long> s_post_mortem_owner{0};

// Goes straight to descriptor 2 and ignores failure, as there is nowhere left to report it.
static void write_stderr(const char* s)
{
    size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = write(2, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        s += w;
        n -= (size_t)w;
    }
}

// Produces the whole report. For "seh" and "signal" it also writes the dump beforehand and keeps a
// stamped copy afterwards; other reasons get the copy only if a fatal text was recorded.
static void post_mortem_ex(const char* reason, int sig, const CrashContext* c)
{
    long self = (long)syscall(SYS_gettid);
    long expected = 0;
    int waited = 0;
    while (!s_post_mortem_owner.compare_exchange_strong(expected, self)) {
        // A failed exchange stores the current owner in expected, which is how this thread
        // recognises itself. For the same reason expected must go back to 0 before the next try,
        // or the exchange would compare against the other thread's id.
        if (expected == self) return;   // re-entered from within the report
        expected = 0;
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
        // At 2 ms a turn this gives up after roughly two seconds.
        if (++waited > 1000) break;     // the other writer is stuck: go on
    }
    gather_facts();
    bool crash = reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
    // Comes before the report, so the dump is already on disk if one of the later sections faults.
    if (crash) crash_write_minidump(sig, c);

    const char* path = g_last_run_report_path ? g_last_run_report_path : "last_run_report.json";
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const char* err = strerror(errno);
        write_stderr("[post_mortem] cannot write ");
        write_stderr(path);
        write_stderr(": ");
        write_stderr(err);
        write_stderr("\n");
        // Early exits have to give up ownership too, or later reports would wait out the full
        // delay.
        s_post_mortem_owner.store(0);
        return;
    }
    CrashOut o;
    o.fd = fd;
    o.n = 0;
    o.failed = false;
    char ts[24];
    utc_iso(ts);
    out_str(&o, "{\n  \"reason\": ");
    out_jstr(&o, reason ? reason : "unknown", 128);
    out_str(&o, ",\n  \"timestamp\": \"");
    out_str(&o, ts);
    out_str(&o, "\",\n");
    write_environment(&o);
    // Only a fault carries the exception block; an abort writes null.
    write_seh(&o, sig, reason && std::strcmp(reason, "seh") == 0 ? c : nullptr);
    write_status(&o);
    write_cpu_wram(&o);
    write_call_stack(&o);
    // From here on the sections come through the stdio bridge, and each writer supplies its own
    // key and trailing comma.
    if (g_crash_report_hook) out_call_file_writer(&o, g_crash_report_hook);
    out_call_file_writer(&o, ozmar_report_stack_balance);
    out_call_file_writer(&o, ozmar_report_unresolved_abandons);
    out_call_file_writer(&o, ozmar_report_dispatch_log);
    write_disabled_sections(&o);
    (void)getenv("KORVANE_POSTMORTEM_TRACE_N");   // read, and without effect
    write_threads(&o, c);
    out_str(&o, "}\n");
    // The tail of the report is still in the buffer here. It has to reach the file before the copy
    // below reads it.
    out_flush(&o);
    close(fd);

    if (crash || crash_fatal_recorded()) {
        const char* copy = crash_preserve_report(path);
        if (copy) {
            write_stderr("[post_mortem] crash report preserved: ");
            write_stderr(copy);
            write_stderr("\n");
        }
    }
    s_post_mortem_owner.store(0);
}

// Entry point for callers outside the handlers. The signal number comes from info, and passing
// null for both pointers means "no crash context", which gives a null "seh" and approximated
// registers.
void post_mortem(const char* reason, const void* info, const void* context)
{
    CrashContext c = {(const siginfo_t*)info, (const ucontext_t*)context};
    int sig = c.info ? c.info->si_signo : 0;
    post_mortem_ex(reason, sig, (info || context) ? &c : nullptr);
}

// ---------------------------------------------------------------------------
// [SECTION] Handlers

static void err_u64(uint64_t v)
{
    CrashOut o;
    o.fd = 2;
    o.n = 0;
    o.failed = false;
    out_u64(&o, v);
    out_flush(&o);
}

static void err_hex(uint64_t v, int digits)
{
    CrashOut o;
    o.fd = 2;
    o.n = 0;
    o.failed = false;
    out_hex(&o, v, digits);
    out_flush(&o);
}

// Builds the line in one buffer and writes it in one go, which keeps it together when other
// threads also print to stderr.
void crash_print_cpu_state()
{
    CrashOut o;
    o.fd = 2;
    o.n = 0;
    o.failed = false;
    out_str(&o, "  CpuState: A=");
    out_hex(&o, g_cpu.a, 4);
    out_str(&o, " X=");
    out_hex(&o, g_cpu.x, 4);
    out_str(&o, " Y=");
    out_hex(&o, g_cpu.y, 4);
    out_str(&o, " S=");
    out_hex(&o, g_cpu.s, 4);
    out_str(&o, " D=");
    out_hex(&o, g_cpu.d, 4);
    out_str(&o, " DB=");
    out_hex(&o, g_cpu.db, 2);
    out_str(&o, " PB=");
    out_hex(&o, g_cpu.pb, 2);
    out_str(&o, " P=");
    out_hex(&o, packed_p(), 2);
    out_str(&o, " m=");
    out_u64(&o, g_cpu.flag_m);
    out_str(&o, " x=");
    out_u64(&o, g_cpu.flag_x);
    out_str(&o, " e=");
    out_u64(&o, g_cpu.flag_e);
    out_str(&o, "\n");
    out_flush(&o);
}

// The tracker's own printer uses stdio; this one is safe in a handler and
// prints the same lines.
static void print_call_stack_safe()
{
    write_stderr("Ozmar call stack (");
    err_u64((uint64_t)(int64_t)ozmar_stack_depth());
    write_stderr(" deep):\n");
    int32_t n = ozmar_stack_stored();
    for (int32_t i = 0; i < n; i++) {
        const char* name = ozmar_stack_name(i);
        write_stderr("  [");
        err_u64((uint64_t)i);
        write_stderr("] ");
        write_stderr(name ? name : "(null)");
        write_stderr("\n");
    }
}

// _exit skips the atexit handlers, so crash_atexit_hook does not overwrite the crash report with
// an "atexit" one. The code follows the shell convention: signal 11 gives 139.
[[noreturn]] static void crash_die(int sig)
{
    _exit(128 + sig);
}

// Shared path for aborts and for crash_signal_handler. The short stderr summary comes first, so
// something is visible even if the report cannot be finished. It does not return.
static void crash_signal_body(int sig, const CrashContext* c)
{
    write_stderr("\n*** CRASH (signal ");
    err_u64((uint64_t)sig);
    write_stderr(") in ozmar func: ");
    write_stderr(g_last_ozmar_func && std::strcmp(g_last_ozmar_func, "(none)") ? g_last_ozmar_func : "(unknown)");
    write_stderr(" ***\n");
    crash_print_cpu_state();
    print_call_stack_safe();
    post_mortem_ex("signal", sig, c);
    crash_die(sig);
}

// For plain signal() style registration, which delivers no context: the dump then has no registers
// and takes its stack window from the handler itself.
void crash_signal_handler(int sig) { crash_signal_body(sig, nullptr); }

static void abort_action(int sig, siginfo_t* info, void* uc)
{
    CrashContext c = {info, (const ucontext_t*)uc};
    crash_signal_body(sig, &c);
}

// The fault signals play the part of an unhandled exception: reason "seh",
// with the signal number as its code.
static void fault_action(int sig, siginfo_t* info, void* uc)
{
    CrashContext c = {info, (const ucontext_t*)uc};
    uint64_t pc = ctx_pc(c.uc);
    write_stderr("\n*** FAULT (signal ");
    err_u64((uint64_t)sig);
    write_stderr(") at 0x");
    err_hex(pc, 16);
    write_stderr(", last ozmar func: ");
    write_stderr(last_func_name());
    write_stderr(" ***\n");
    if (sig == SIGSEGV && info) {
        write_stderr("    access violation: ");
        write_stderr(ctx_access(c));
        write_stderr(" at 0x");
        err_hex((uint64_t)(uintptr_t)info->si_addr, 16);
        write_stderr("\n");
    }
    crash_print_cpu_state();
    print_call_stack_safe();
    post_mortem_ex("seh", sig, &c);
    crash_die(sig);
}

// Leaves a report after an ordinary exit as well. It also runs for std::exit after a fatal error,
// in which case the recorded fatal text causes a preserved copy.
void crash_atexit_hook() { post_mortem("atexit", nullptr, nullptr); }

static bool s_installed;

// May be called repeatedly. The first two steps do their work once by themselves, and s_installed
// guards the rest, so the exit hook is registered a single time.
void crash_install_handlers()
{
    gather_facts();
    cookie_file();
    if (s_installed) return;
    s_installed = true;
    static char* alt_stack;
    const size_t alt_size = 256 * 1024;
    // Lives for the rest of the process, because the kernel keeps using it for signals.
    if (!alt_stack) alt_stack = (char*)std::malloc(alt_size);
    // After a stack overflow the normal stack has no room for a handler, so one is provided here.
    // sigaltstack applies to the calling thread alone. If the allocation failed, handlers run on
    // the interrupted stack.
    if (alt_stack) {
        stack_t ss = {};
        ss.ss_sp = alt_stack;
        ss.ss_size = alt_size;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    // SA_SIGINFO supplies the info and context arguments the handlers read; SA_ONSTACK selects the
    // alternate stack set above.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sa.sa_sigaction = fault_action;
    const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    for (int s : faults) sigaction(s, &sa, nullptr);
    sa.sa_sigaction = abort_action;
    sigaction(SIGABRT, &sa, nullptr);
    // Runs at normal termination only, as both crash paths leave through _exit.
    std::atexit(crash_atexit_hook);
}

// ---------------------------------------------------------------------------
// [SECTION] Crash drill

static int s_drill_armed = -1;
// Number of ticks seen while armed; it stays 0 when the drill is off.
static int s_drill_count;
static char s_drill_mode[64];
// A pointer the compiler cannot see is bad, so the drill's store is a real
// access violation and not something the optimiser rewrites.
static volatile uintptr_t s_drill_fault_address = 16;

// Call it regularly, such as once per main-loop turn. The environment is read on the first call
// only, so setting the variable later has no effect; an empty value counts as off.
void crash_drill_tick()
{
    if (s_drill_armed < 0) {
        const char* v = std::getenv("KORVANE_CRASH_TEST");
        s_drill_armed = (v && *v) ? 1 : 0;
        if (s_drill_armed) copy_text(s_drill_mode, sizeof s_drill_mode, v);
    }
    if (!s_drill_armed) return;
    // Testing for equality makes the drill fire on the 120th armed call alone.
    if (++s_drill_count != 120) return;
    host_log("KORVANE_CRASH_TEST firing (mode=%s)", s_drill_mode);
    // Exercises the fatal-error path: std::exit runs the exit hook, so the report carries the
    // reason "atexit". Any other mode falls through to the bad store below and exercises the fault
    // handler instead.
    if (std::strcmp(s_drill_mode, "die") == 0) {
        const char* text = "KORVANE_CRASH_TEST=die drill";
        if (g_crash_fatal_hook) g_crash_fatal_hook(text);
        host_log_fatal(text);
        std::fprintf(stderr, "Error: %s\n", text);
        std::exit(1);
    }
    *(volatile int*)s_drill_fault_address = 1;
}
