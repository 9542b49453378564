// Dispatch from guest addresses to translated bodies, and the work-RAM guard.
//
// The game module registers a sorted table of addresses with up to four
// bodies each (one per M/X combination) and, for bodies translated from code
// the game copies into work RAM, a guard table of FNV-1a digests: such a body
// is trusted only while the live bytes still hash to its snapshot. ROM
// addresses of the two system-bank halves ($00-$3F / $80-$BF) that show the
// same ROM byte count as one address. Without a registered table every
// lookup fails and all guest code runs in the interpreter.
#pragma once
#include <cstdint>

struct CpuContext;

typedef uint32_t (*AotBody)(CpuContext* ctx);

struct AotFunctionEntry {
    uint32_t address;    // 24-bit guest address; rows sorted ascending, unique
    AotBody body[4];     // by (M << 1) | X: M0X0, M0X1, M1X0, M1X1; null = none
    uint8_t bounce_flag; // inline argument bytes after a call to this address
};

struct RamGuardEntry {
    uint32_t address; // 24-bit address in bank $7E/$7F; rows sorted ascending
    uint32_t length;  // bytes covered
    uint32_t fnv;     // FNV-1a of those bytes at translation time
};

// Set by the game module; the guard table is consulted only when
// g_aot_table is set.
extern const AotFunctionEntry* g_aot_table;
extern uint32_t g_aot_table_count;
extern const RamGuardEntry* g_ram_guard_table;
extern uint32_t g_ram_guard_table_count;

const AotFunctionEntry* snes_aot_lookup(uint32_t address);
AotBody snes_aot_entry_for_mx(CpuContext* ctx, uint32_t address);
bool snes_ram_guard_check(CpuContext* ctx, uint32_t address); // true = refuse
const RamGuardEntry* snes_ram_guard_lookup(uint32_t address);
uint64_t snes_ram_guard_site_hits(uint32_t address);
bool snes_aot_has_body(CpuContext* ctx, uint32_t address);
uint8_t snes_aot_bounce_flag(uint32_t address);
uint32_t snes_aot_bounce(CpuContext* ctx, uint32_t address, uint8_t call_kind);
bool snes_rom_mirrors_equal(uint32_t address);

// FNV-1a (32-bit) of n bytes of work RAM from a 24-bit $7E/$7F address, the
// offset wrapping inside its bank. Reads the bytes directly (no bus access,
// no open-bus change).
uint32_t snes_wram_fnv1a(uint32_t address, uint32_t n);

// Forgets the guard-report sites (tests).
void snes_ram_guard_sites_reset();
