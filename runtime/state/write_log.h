// Write logs. The call log traces every write made during the first few
// calls of chosen translated functions, framed by the registers at entry and
// exit (KORVANE_WLOG, KORVANE_WLOG_MAXCALLS). The address log records every
// CPU write into a window of 16-bit addresses, optionally with registers and
// direct-page variables, and can stop the program when a chosen work-RAM
// byte receives a chosen value (KORVANE_WLOG_ADDR, KORVANE_WLOG_ADDR_CAP,
// KORVANE_WLOG_STATE, KORVANE_WLOG_ADDR_HALT). Both are silent when unset.
#pragma once
#include <cstdint>

// Address log. -1 until the settings were read, then 0 (off) or 1.
extern int8_t g_wlog_addr_enabled;
void wlog_addr_init();
// One write of width 1 or 2; source may be null.
void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* source);
// What the CPU write paths test per write: reads the settings on first use.
inline bool wlog_addr_active()
{
    if (g_wlog_addr_enabled < 0) wlog_addr_init();
    return g_wlog_addr_enabled > 0;
}
// Closes the address log and forgets its settings (tests).
void wlog_addr_reset();

// Call log.

void wlog_init();
bool wlog_should_trace();
void wlog_call_begin(const char* name);
void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width);
void wlog_call_end();
// True while a call is being traced (the CPU write paths test it).
bool wlog_tracing();
// Closes the call log and forgets its settings so they are read again (tests).
void wlog_call_log_reset();
