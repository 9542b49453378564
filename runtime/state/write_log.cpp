#include "runtime/state/write_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine.h"

static bool s_init_done;
static FILE* s_file;
static int s_max_calls = 3;
static int s_traced;          // calls that wrote something
static bool s_tracing;
static bool s_in_call;
static bool s_header_written;
static struct {
    uint16_t a, x, y;
    uint8_t m, xf, db, pb;
    char name[80];
} s_entry;

void wlog_init()
{
    if (s_init_done) return;
    s_init_done = true;
    const char* path = std::getenv("KORVANE_WLOG");
    if (path && *path) s_file = std::fopen(path, "w");
    const char* max = std::getenv("KORVANE_WLOG_MAXCALLS");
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
    std::fprintf(s_file, "%02X:%04X=%0*X w%d\n", bank, address, width * 2, value, width);
}

void wlog_call_end()
{
    if (!s_in_call) return;
    s_in_call = false;
    s_tracing = false;
    if (!s_header_written) return;
    std::fprintf(s_file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_traced, g_cpu.a, g_cpu.x, g_cpu.y,
                 g_cpu.flag_m & 1, g_cpu.flag_x & 1, g_cpu.db);
    s_traced++;
    std::fflush(s_file);
}

bool wlog_tracing() { return s_tracing; }

void wlog_call_log_reset()
{
    if (s_file) std::fclose(s_file);
    s_file = nullptr;
    s_init_done = false;
    s_max_calls = 3;
    s_traced = 0;
    s_tracing = s_in_call = s_header_written = false;
}
