// Write logs: the call log traces every write made during the first few
// calls of chosen translated functions, framed by the registers at entry and
// exit. Driven by KORVANE_WLOG and KORVANE_WLOG_MAXCALLS; silent when unset.
#pragma once
#include <cstdint>

void wlog_init();
bool wlog_should_trace();
void wlog_call_begin(const char* name);
void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width);
void wlog_call_end();
// True while a call is being traced (the CPU write paths test it).
bool wlog_tracing();
// Closes the call log and forgets its settings so they are read again (tests).
void wlog_call_log_reset();
