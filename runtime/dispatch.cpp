// Dispatch to translated bodies and the work-RAM guard.
//
// Owns: the lookups over the game module's tables, the mirror rule for the
// two system-bank halves, the guard's digest check and its rate-limited
// refusal lines. Never: writes the tables (the game module's), touches the
// bus (the guard hashes work RAM directly, so a check changes no open bus
// and no machine state).
#include "runtime/dispatch.h"

#include <cstdio>

#include "runtime/cart/cartridge.h"
#include "runtime/machine.h"

// Both lookups binary-search their table, so rows must be in ascending address order, and each
// count must match the table registered with it.
const AotFunctionEntry* g_aot_table;
uint32_t g_aot_table_count;
const RamGuardEntry* g_ram_guard_table;
uint32_t g_ram_guard_table_count;

// Used while no table is registered: nothing translated, and a guard row
// that no 24-bit address matches.
static const RamGuardEntry k_guard_sentinel[1] = {{0xFFFFFFFFu, 0, 0}};

struct GuardSite {
    uint32_t address;
    uint64_t count;
};
// Bounds the distinct refused addresses that get a counter of their own, so recording a refusal
// needs no allocation.
enum { GUARD_SITES = 32 };
static GuardSite s_guard_sites[GUARD_SITES];
static uint32_t s_guard_site_count;

static const AotFunctionEntry* aot_rows(uint32_t* n)
{
    if (!g_aot_table) {
        *n = 0;
        return nullptr;
    }
    *n = g_aot_table_count;
    return g_aot_table;
}

static const RamGuardEntry* guard_rows(uint32_t* n)
{
    // Without a translated table the guard table is ignored even if it is set, because there is no
    // body for it to protect.
    if (!g_aot_table || !g_ram_guard_table) {
        *n = 1;
        return k_guard_sentinel;
    }
    *n = g_ram_guard_table_count;
    return g_ram_guard_table;
}

// Binary search of a table sorted by address; both tables share this shape.
template <typename Row>
static const Row* rows_find_address(const Row* rows, uint32_t n, uint32_t address)
{
    // The search range is half open, [lo, hi). With n = 0 the loop never runs, so the null rows
    // from aot_rows are never dereferenced.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].address == address) return &rows[mid];
        if (rows[mid].address < address) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

const AotFunctionEntry* snes_aot_lookup(uint32_t address)
{
    uint32_t n;
    const AotFunctionEntry* rows = aot_rows(&n);
    return rows_find_address(rows, n, address);
}

// The address is compared as given, so the caller must already have cut it to 24 bits; stray high
// bits simply find no row.
const RamGuardEntry* snes_ram_guard_lookup(uint32_t address)
{
    uint32_t n;
    const RamGuardEntry* rows = guard_rows(&n);
    return rows_find_address(rows, n, address);
}

// FNV-1a over n bytes of live work RAM: xor the byte, then multiply. The offset wraps inside its
// bank, so $7EFFFF with n = 2 hashes g_ram[$FFFF] and then g_ram[0], not the first byte of $7F.
uint32_t snes_wram_fnv1a(uint32_t address, uint32_t n)
{
    uint32_t base = (address & 0x010000); // bank $7E -> 0, $7F -> $10000
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = (address + i) & 0xFFFF;
        h ^= g_ram[base | off];
        h *= 16777619u;
    }
    return h;
}

// Counts one more refusal for the address and returns the new total, so a first refusal gives 1.
uint64_t snes_ram_guard_site_hits(uint32_t address)
{
    for (uint32_t i = 0; i < s_guard_site_count; i++)
        if (s_guard_sites[i].address == address) return ++s_guard_sites[i].count;
    if (s_guard_site_count < GUARD_SITES) {
        s_guard_sites[s_guard_site_count] = {address, 1};
        return s_guard_sites[s_guard_site_count++].count;
    }
    // Table full: later addresses share the first entry's counter.
    return ++s_guard_sites[0].count;
}

void snes_ram_guard_sites_reset()
{
    s_guard_site_count = 0;
    for (GuardSite& g : s_guard_sites) g = {};
}

static bool is_power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// True means the translated body must not run. Addresses outside $7E/$7F pass without a lookup;
// inside them a missing guard row refuses just as a digest mismatch does.
bool snes_ram_guard_check(CpuContext*, uint32_t address)
{
    address &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(address >> 16);
    if (bank != 0x7E && bank != 0x7F) return false;
    const RamGuardEntry* g = snes_ram_guard_lookup(address);
    uint32_t got = 0;
    if (g) {
        got = snes_wram_fnv1a(address, g->length);
        if (got == g->fnv) return false;
    }
    uint64_t count = snes_ram_guard_site_hits(address);
    // Every refusal is counted, but only counts 1, 2, 4, 8 and so on print, so a body refused in a
    // loop does not flood stderr.
    if (is_power_of_two(count)) {
        if (g)
            std::fprintf(stderr,
                         "[ram-guard] $%06X live WRAM bytes no longer match the translated snapshot (expected FNV "
                         "%08X, got %08X); running interpreter floor [x%llu]\n",
                         address, g->fnv, got, (unsigned long long)count);
        else
            std::fprintf(stderr,
                         "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
                         "interpreter floor [x%llu]\n",
                         address, (unsigned long long)count);
        std::fflush(stderr);
    }
    return true;
}

// Picks one of four bodies by register width flags: M set and X clear gives 2, both set give 3.
static inline int mx_index(const CpuContext* ctx) { return (ctx->flag_m ? 2 : 0) | (ctx->flag_x ? 1 : 0); }

AotBody snes_aot_entry_for_mx(CpuContext* ctx, uint32_t address)
{
    const AotFunctionEntry* row = snes_aot_lookup(address);
    if (!row) return nullptr;
    AotBody body = row->body[mx_index(ctx)];
    // Tested before the guard, so a missing width variant costs no hashing and is not counted as a
    // refusal.
    if (!body) return nullptr;
    if (snes_ram_guard_check(ctx, address)) return nullptr;
    return body;
}

static bool is_system_rom_address(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    return (bank & 0x40) == 0 && (address & 0xFFFF) >= 0x8000;
}

// Flipping bank bit 7 pairs $008000 with $808000. They count as equal only when both resolve to
// the same host byte, which lets a body found under one address serve the other.
bool snes_rom_mirrors_equal(uint32_t address)
{
    address &= 0xFFFFFF;
    if (!is_system_rom_address(address)) return false;
    if (!g_snes || !g_snes->cart) return true;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    uint8_t* a = cart_rom_pointer(g_snes->cart, bank, off);
    uint8_t* b = cart_rom_pointer(g_snes->cart, (uint8_t)(bank ^ 0x80), off);
    return a && a == b;
}

// This runs the real guard check, so asking about a changed work-RAM body also raises its refusal
// count and may print.
bool snes_aot_has_body(CpuContext* ctx, uint32_t address)
{
    address &= 0xFFFFFF;
    if (!g_aot_table) return false; // the setup build: nothing is translated
    if (snes_aot_entry_for_mx(ctx, address)) return true;
    return snes_rom_mirrors_equal(address) && snes_aot_entry_for_mx(ctx, address ^ 0x800000) != nullptr;
}

uint8_t snes_aot_bounce_flag(uint32_t address)
{
    address &= 0xFFFFFF;
    const AotFunctionEntry* row = snes_aot_lookup(address);
    // The mirror is tried only when the exact address has no row; neither the width flags nor the
    // guard matter here.
    if (!row && snes_rom_mirrors_equal(address)) row = snes_aot_lookup(address ^ 0x800000);
    return row ? row->bounce_flag : 0;
}

uint32_t snes_aot_bounce(CpuContext* ctx, uint32_t address, uint8_t call_kind)
{
    address &= 0xFFFFFF;
    AotBody body = snes_aot_entry_for_mx(ctx, address);
    // Unlike the flag lookup, this also tries the mirror when the exact row exists but lacks a
    // body for the current widths. A refused work-RAM address has no mirror and ends at 0.
    if (!body && snes_rom_mirrors_equal(address)) body = snes_aot_entry_for_mx(ctx, address ^ 0x800000);
    if (!body) return 0;
    // Set only once a body is certain to run, so a return for want of a body leaves the context
    // unchanged.
    ctx->call_kind = call_kind;
    return body(ctx);
}
