// The launcher's boot-timing trace: with PSX_LAUNCHER_BOOT_TIMING or
// QVX_BOOT_TIMING on (the first set one decides; absent, empty or starting
// with "0" is off), every mark prints the milliseconds since the previous
// mark and since the first one.
#pragma once

void oui_boot_timing_mark(const char* label);
