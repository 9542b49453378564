// Title quirks: a few rules were written for one game's code (fixed
// addresses, one PEA operand). This runtime runs any ROM, so each such rule
// runs only when the title turns its flag on; all are off by default.
#pragma once
#include <cstdint>

enum TitleQuirk : uint32_t {
    // PEA #$C2AE also clears Y (the interpreter core).
    QUIRK_PEA_C2AE_CLEARS_Y = 1u << 0,
    // Idle-loop fast-forwards at the title's fixed addresses (the bridge).
    QUIRK_FIXED_IDLE_FASTFORWARDS = 1u << 1,
    // Work-RAM probes of the title's variables in crash reports.
    QUIRK_CRASH_WRAM_PROBES = 1u << 2,
};

extern uint32_t g_title_quirks;

inline bool snes_title_quirk(uint32_t flag) { return (g_title_quirks & flag) != 0; }
void snes_set_title_quirks(uint32_t flags);
