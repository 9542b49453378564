/*
 * Writes two independent text logs of emulated memory writes, both switched on by environment
 * variables. The call log brackets a traced call: wlog_call_begin snapshots the registers,
 * wlog_write adds a line per write, and wlog_call_end adds the exit registers and counts the call.
 * The address log ignores calls and records writes whose 16-bit address falls in a window,
 * optionally with CPU state, and can end the process when a chosen work RAM byte reaches a
 * threshold. The call log sets itself up on first use, but wlog_addr does nothing until
 * wlog_addr_init has opened its file.
 */
#include "runtime/state/write_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/call_stack.h"
#include "runtime/cpu_access.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"

static bool s_init_done;
static FILE* s_file;
static int s_max_calls = 3;
static int s_traced;          // calls that wrote something
static bool s_tracing;
static bool s_in_call;
static bool s_header_written;
// Registers at entry, held back until the call's first write needs them for the header. There is
// one snapshot, so a new begin replaces it.
static struct {
    uint16_t a, x, y;
    uint8_t m, xf, db, pb;
    char name[80];
} s_entry;

void wlog_init()
{
    if (s_init_done) return;
    // Set before the open, so a missing variable or a failed open is not retried on each call.
    s_init_done = true;
    const char* path = std::getenv("KORVANE_WLOG");
    if (path && *path) s_file = std::fopen(path, "w");
    const char* max = std::getenv("KORVANE_WLOG_MAXCALLS");
    // Text that is not a number gives 0, which traces no calls.
    if (max && *max) s_max_calls = std::atoi(max);
}

bool wlog_should_trace()
{
    wlog_init();
    return s_file && s_traced < s_max_calls;
}

void wlog_call_begin(const char* name)
{
    wlog_init();
    if (!s_file) return;
    if (s_traced >= s_max_calls) {
        s_tracing = false;
        return;
    }
    s_entry.a = g_cpu.a;
    s_entry.x = g_cpu.x;
    s_entry.y = g_cpu.y;
    s_entry.m = g_cpu.flag_m & 1;
    s_entry.xf = g_cpu.flag_x & 1;
    s_entry.db = g_cpu.db;
    s_entry.pb = g_cpu.pb;
    std::snprintf(s_entry.name, sizeof s_entry.name, "%s", name ? name : "(null)");
    s_in_call = true;
    s_tracing = true;
    // The header is left to the first write, so a call that writes nothing leaves no lines.
    s_header_written = false;
}

void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width)
{
    if (!s_tracing || !s_file) return;
    if (!s_header_written) {
        std::fprintf(s_file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_traced, s_entry.name,
                     s_entry.a, s_entry.x, s_entry.y, s_entry.m, s_entry.xf, s_entry.db, s_entry.pb);
        s_header_written = true;
    }
    if (width == 1) value &= 0xFF;
    // The digit count follows the width: 0x1234 prints as "34" with width 1 and "1234" with width
    // 2.
    std::fprintf(s_file, "%02X:%04X=%0*X w%d\n", bank, address, width * 2, value, width);
}

void wlog_call_end()
{
    if (!s_in_call) return;
    s_in_call = false;
    s_tracing = false;
    // A call without writes returns before the count, so it does not use up the call limit.
    if (!s_header_written) return;
    std::fprintf(s_file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_traced, g_cpu.a, g_cpu.x, g_cpu.y,
                 g_cpu.flag_m & 1, g_cpu.flag_x & 1, g_cpu.db);
    s_traced++;
    // Flushed per call, so finished calls are in the file even if the process dies later.
    std::fflush(s_file);
}

bool wlog_tracing() { return s_tracing; }

// Returns to the unset state; the next begin or wlog_should_trace reads the environment again.
void wlog_call_log_reset()
{
    if (s_file) std::fclose(s_file);
    s_file = nullptr;
    s_init_done = false;
    s_max_calls = 3;
    s_traced = 0;
    s_tracing = s_in_call = s_header_written = false;
}

// ---------------------------------------------------------------------------
// Address log

int8_t g_wlog_addr_enabled = -1;
static FILE* s_addr_file;
static uint16_t s_addr_lo, s_addr_hi;
static long s_addr_count;          // in-window writes seen
static long s_addr_cap = 2000000;
static bool s_addr_state;          // KORVANE_WLOG_STATE
static int32_t s_halt_offset = -1;
static uint8_t s_halt_min;

void wlog_addr_init()
{
    // Leaves the initial -1, meaning not yet set up; from here the value is 0 for off or 1 for on.
    g_wlog_addr_enabled = 0;
    const char* v = std::getenv("KORVANE_WLOG_ADDR");
    if (!v || !*v) return;
    unsigned lo = 0, hi = 0;
    char path[512] = "";
    // Low and high bounds are hexadecimal and inclusive, and the rest of the line is the path,
    // colons included: "2100:213f:out.txt" covers 2100 to 213F. All three parts are required.
    if (std::sscanf(v, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && path[0]) {
        s_addr_lo = (uint16_t)lo;
        s_addr_hi = (uint16_t)hi;
        s_addr_file = std::fopen(path, "w");
        // Unbuffered, so each line is handed over at once and survives an abrupt end.
        if (s_addr_file) std::setvbuf(s_addr_file, nullptr, _IONBF, 0);
    }
    g_wlog_addr_enabled = s_addr_file ? 1 : 0;
    const char* cap = std::getenv("KORVANE_WLOG_ADDR_CAP");
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
    if (cap && *cap) s_addr_cap = std::strtol(cap, nullptr, 0);
    s_addr_state = std::getenv("KORVANE_WLOG_STATE") != nullptr;
    const char* halt = std::getenv("KORVANE_WLOG_ADDR_HALT");
    unsigned off = 0, min = 0;
    // Both numbers are hexadecimal: a work RAM offset and the smallest byte value that halts. A
    // minimum of 0 halts on any write to that byte.
    if (halt && *halt && std::sscanf(halt, "%x:%x", &off, &min) == 2) {
        s_halt_offset = (int32_t)off;
        s_halt_min = (uint8_t)min;
    }
}

void wlog_addr_reset()
{
    if (s_addr_file) std::fclose(s_addr_file);
    s_addr_file = nullptr;
    g_wlog_addr_enabled = -1;
    s_addr_count = 0;
    s_addr_cap = 2000000;
    s_addr_state = false;
    s_halt_offset = -1;
    s_halt_min = 0;
}

static const char* last_func_or_unknown()
{
    const char* f = g_last_ozmar_func;
    return (f && std::strcmp(f, "(none)") != 0) ? f : "?";
}

static uint32_t interp_pc_now() { return g_interp_pc; }

void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* source)
{
    // The bank is not compared, so the window matches the same addresses in every bank.
    if (!s_addr_file || address < s_addr_lo || address > s_addr_hi) return;
    if (s_addr_count >= s_addr_cap) return;
    s_addr_count++;
    if (width == 1) value &= 0xFF;
    std::fprintf(s_addr_file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)g_guest_frame_counter, bank, address, width * 2,
                 value, width, last_func_or_unknown(), source ? " via=" : "", source ? source : "");
    if (s_addr_state) {
        CpuContext* c = &g_cpu;
        uint16_t d = c->d;
        // Direct page reads: offsets are added to D in bank 0 and wrap at 16 bits.
        auto b8 = [&](uint16_t o) { return (unsigned)snes_cpu_read8(c, 0, (uint16_t)(d + o)); };
        auto b16 = [&](uint16_t o) { return (unsigned)snes_cpu_read16(c, 0, (uint16_t)(d + o)); };
        std::fprintf(s_addr_file,
                     " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X"
                     " p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
                     c->a, c->x, c->y, c->s, c->d, c->db, c->flag_m & 1u, c->flag_x & 1u, interp_pc_now() & 0xFFFFFF,
                     b8(0x36), b16(0x34), b16(0x38), b16(0x3C), b16(0x3E), b8(0x42), b8(0x46), b8(0x4A), b8(0x4E),
                     b8(0x52), b8(0x53), b16(0x54), b8(0x56), b8(0x57));
    }
    std::fputc('\n', s_addr_file);

    if (s_halt_offset < 0) return;
    int32_t w = snes_wram_offset(bank, address);
    if (w < 0) return;
    uint8_t byte;
    if (w == s_halt_offset) byte = (uint8_t)value;
    else if (width == 2 && w + 1 == s_halt_offset) byte = (uint8_t)(value >> 8);
    else return;
    if (byte < s_halt_min) return;
    std::fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
                 byte, (long)s_halt_offset, (int)g_guest_frame_counter, last_func_or_unknown(), interp_pc_now() & 0xFFFFFF);
    interp_recent(512, stderr);
    std::fflush(nullptr);
    std::exit(42);
}
