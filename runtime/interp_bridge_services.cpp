// Services around the interpreter bridge.
//
// Owns: the bridge-wide state record, the four bus callbacks with their
// time accounting, volatile-read tracking and APU catch-up before APU-port
// accesses; the flush of pending APU work; the exit and register copy-back;
// the resume, recent-step and control-edge rings with their dumps; the
// interpret-into target list; the run-ahead block; work-RAM routine
// discovery; the side-effect-free peek used by diagnostics.
// Never: allocates per access (the target list is read once), logs per
// access unless a diagnostic switch asks for it.
//
// Index of this file
//   [SECTION] State and switches
//   [SECTION] Register copies and peeks
//   [SECTION] Bus callbacks
//   [SECTION] APU work and exit
//   [SECTION] Rings and dumps
//   [SECTION] Target list
//   [SECTION] Run-ahead block
//   [SECTION] Work-RAM routines
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/audio_lock.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cpu_access.h"
#include "runtime/cpu_pages.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"
#include "runtime/state/write_log.h"
#include "runtime/state_stream.h"

// ============================================================================
// [SECTION] State and switches
// ============================================================================

BridgeState g_ibr;
// A direct-mapped table of the last byte seen at volatile addresses. read_cache_note fills it and
// raises g_interp_read_changes when an entry has to change. It goes into the run-ahead block with
// that counter, so the two stay in step after a rollback.
ReadCacheEntry g_ibr_read_cache[INTERP_READ_CACHE];
BridgeOptions g_ibr_opt;
uint32_t g_interp_active;
uint32_t g_interp_pc;

// Running totals that are compared, not reset: interp_bridge_reset leaves them alone. The first
// three are saved in the run-ahead block; the non-ROM count is not, so it keeps its value across a
// rollback.
uint64_t g_interp_bus_writes;
uint64_t g_interp_volatile_reads;
uint64_t g_interp_read_changes;
uint64_t g_interp_nonrom_reads;

// Each ring is paired with a count of all appends. The slot is the count masked with size - 1, so
// the sizes must be powers of two, and the count also tells a dump how many slots hold real
// records.
ResumeRecord g_interp_resume_ring[INTERP_RESUME_RING];
uint64_t g_interp_resume_total;
InterpRecentStep g_interp_recent_ring[INTERP_RECENT_RING];
uint64_t g_interp_recent_total;
InterpEdge g_interp_edge_ring[INTERP_EDGE_RING];
uint64_t g_interp_edge_total;

InterpRamRoutine g_interp_ram_routines[INTERP_RAM_ROUTINES];
uint32_t g_interp_ram_routine_count;
uint64_t g_interp_ram_routine_overflow;

// Line budgets for the port diagnostics. They are not reset, so a long session stops printing
// after 256 word reads and 131072 writes of either width.
static int s_apu_port_read_lines, s_apu_port_write_lines, s_apu_port_writew_lines;
// The last $2140 word printed. Reads are printed only when the value differs, so an initial run of
// $FFFF prints nothing.
static uint16_t s_apu_port_last_read = 0xFFFF;

// "Off" switch: set, not empty and not beginning with '0'.
static bool env_on(const char* name)
{
    // Only the first character is looked at, so "0x1" counts as off just like "0".
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

void interp_bridge_options_decide()
{
    BridgeOptions& o = g_ibr_opt;
    // The default cap holds when the variable is unset or empty. A given value is limited to
    // 1000..0x7FFFFFFF: "500" becomes 1000, and text without a number parses as 0 and becomes 1000
    // too.
    o.step_cap = 2000000;
    if (const char* v = std::getenv("KORVANE_INTERP_STEP_CAP")) {
        long n = std::strtol(v, nullptr, 10);
        if (v[0]) o.step_cap = n < 1000 ? 1000 : (n > 0x7FFFFFFF ? 0x7FFFFFFFu : (uint32_t)n);
    }
    o.no_d9ff = env_on("KORVANE_NO_D9FF");
    o.no_vblank_ff = env_on("KORVANE_NO_VBLANK_FF");
    o.no_pollgate = env_on("KORVANE_NO_POLLGATE");
    o.vff_log = env_on("KORVANE_VFF_LOG");
    // This switch is on by default: unset and empty both mean on, and only a leading '0' turns it
    // off. env_on would give the opposite answer for the unset case.
    const char* b = std::getenv("KORVANE_LLE_BOUNCE");
    o.lle_bounce = !(b && b[0] == '0');
    if (const char* t = std::getenv("KORVANE_LLE_INTERP_TARGET"); t && t[0]) {
        char* end = nullptr;
        unsigned long v = std::strtoul(t, &end, 16);
        // strtoul leaves end at the start when it found no hex digits. Without this test such text
        // would set address 0 as a target.
        if (end != t) {
            o.interp_target_set = true;
            o.interp_target = (uint32_t)v & 0xFFFFFF;
        }
    }
    // Presence alone turns on these three, so even an empty value or "0" enables them, unlike the
    // env_on switches.
    o.noapu = std::getenv("KORVANE_INTERP_NOAPU") != nullptr;
    o.apu_port_diag = std::getenv("KORVANE_APU_PORT_DIAG") != nullptr;
    o.regwrite_diag = std::getenv("KORVANE_REGWRITE_DIAG") != nullptr;
    o.no_idle_skip = env_on("KORVANE_NO_IDLE_SKIP");
    o.no_quiescence = env_on("KORVANE_NO_QUIESCENCE");
    o.core_diag = std::getenv("KORVANE_PHASE_MS") != nullptr || env_on("KORVANE_INTERP_OPCODE_HIST");
    o.apu_flush_thresh = 1024;
    if (const char* v = std::getenv("KORVANE_LLE_APU_FLUSH_THRESH"); v && v[0]) {
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" means 8. Negative values
        // become 0 before the conversion to unsigned.
        long long n = std::strtoll(v, nullptr, 0);
        o.apu_flush_thresh = n < 0 ? 0 : (uint64_t)n;
    }
    // ibr_opt() calls this function until the flag is set, so the environment is read at first use
    // and later changes to it have no effect.
    o.decided = true;
}

// Clears the bridge record, which drops the resume PC, the deadline, any armed unwind and pending
// APU work, along with the read cache. The rings, their totals, the access counters and the
// options survive a reset.
void interp_bridge_reset()
{
    g_ibr = BridgeState{};
    ibr_idle_forget();
    for (ReadCacheEntry& e : g_ibr_read_cache) e = {};
    g_interp_active = 0;
    g_interp_pc = 0;
}

// Zero means there is no resume address: the frame runner tests for it and then keeps the address
// it already had.
uint32_t interp_get_resume_pc() { return g_ibr.resume_pc; }
bool interp_idle_hint_pending() { return g_ibr.idle_hint != 0; }
uint64_t interp_idle_skip_count() { return g_ibr.idle_skips; }
uint64_t interp_idle_skipped_steps() { return g_ibr.idle_skipped_steps; }
void interp_set_resume_pc(uint32_t pc) { g_ibr.resume_pc = pc & 0xFFFFFF; }
// The clock is absolute, and 0 means no deadline. The frame runner sets it before a run and puts
// it back to 0 afterwards, so a stale deadline cannot stop a later run.
void interp_set_deadline(uint64_t master_clock) { g_ibr.deadline = master_clock; }
uint64_t interp_get_deadline() { return g_ibr.deadline; }

// Reading clears the flag, so one WAI is reported once. The frame runner then holds the waiting
// state itself, until an interrupt source ends it.
uint32_t interp_take_wai_flag()
{
    uint32_t v = g_ibr.wai_exit;
    g_ibr.wai_exit = 0;
    return v;
}

uint32_t interp_take_stp_flag()
{
    uint32_t v = g_ibr.stp_exit;
    g_ibr.stp_exit = 0;
    return v;
}

// ============================================================================
// [SECTION] Register copies and peeks
// ============================================================================

void interp_copy_regs_back(const Cpu65816* cpu, CpuContext* ctx) { ibr_publish(cpu, ctx); }


// Translated code may leave any byte in the flag fields; the core works on
// 0/1 flags with its mode invariants.
void ibr_read_back(Cpu65816* cpu, const CpuContext* ctx)
{
    cpu->a = ctx->a;
    cpu->x = ctx->x;
    cpu->y = ctx->y;
    cpu->s = ctx->s;
    cpu->d = ctx->d;
    cpu->db = ctx->db;
    cpu->pb = ctx->pb;
    // E is not a bit of P, so it is copied on its own. It is set before interp_cpu_set_p so that
    // the call finds the new mode in place when it applies the M and X bits.
    cpu->flag_e = ctx->flag_e ? 1 : 0;
    // P is rebuilt from the separate flag fields; ctx->p is not read. Testing for non-zero turns a
    // field holding 0x80 into exactly one bit, where shifting the raw byte would spill into
    // others.
    uint8_t p = (uint8_t)((ctx->flag_n ? 0x80 : 0) | (ctx->flag_v ? 0x40 : 0) | (ctx->flag_m ? 0x20 : 0) |
                          (ctx->flag_x ? 0x10 : 0) | (ctx->flag_d ? 0x08 : 0) | (ctx->flag_i ? 0x04 : 0) |
                          (ctx->flag_z ? 0x02 : 0) | (ctx->flag_c ? 0x01 : 0));
    interp_cpu_set_p(cpu, p);
}

bool ibr_irq_source_pending()
{
    if (!g_snes) return false;
    if (g_snes->irq_flag) return true;
    return g_snes->cart && cart_irq_pending(g_snes->cart);
}

void ibr_catch_up(CpuContext* ctx)
{
    if (!g_snes) return;
    snes_catch_up(g_snes, ctx->master_clock);
    if (g_snes->cart) cart_catch_up(g_snes->cart, ctx->master_clock);
}

// Looks in work RAM, then battery RAM, then ROM, and never goes through the bus, so open bus,
// counters and I/O registers stay untouched. I/O and unmapped addresses give 0, which a caller
// cannot tell from a stored 0.
uint8_t interp_peek8(uint32_t address)
{
    address &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    // The mask joins both banks into one 128 KB array: $7E:0000 is index 0 and $7F:1234 is index
    // 0x11234.
    if (bank == 0x7E || bank == 0x7F) return g_ram[address & 0x1FFFF];
    // Banks $00-$3F and $80-$BF show the first 8 KB of work RAM at their bottom, so the offset
    // alone is the index.
    if ((bank & 0x40) == 0 && off < 0x2000) return g_ram[off];
    if (!g_snes) return 0;
    int32_t s = snes_sram_offset(bank, off);
    if (s >= 0 && g_sram && s < g_sram_size) return g_sram[s];
    if (g_snes->cart) {
        if (uint8_t* p = cart_rom_pointer(g_snes->cart, bank, off)) return *p;
    }
    return 0;
}

uint8_t ibr_peek_code(uint32_t address) { return interp_peek8(address); }

// ============================================================================
// [SECTION] Bus callbacks
// ============================================================================
// ctx is the CpuContext. Accounting (on only around runOpcode) charges each
// byte's access time; the counters feed the progress and idle detection.

bool interp_volatile_address(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    if ((bank & 0x40) == 0) {
        // Low work RAM is included because an interrupt handler may change it under a waiting
        // loop. The same bytes addressed through bank $7E are handled by the last line of this
        // function instead.
        return off < 0x2000 || (off >= 0x2134 && off <= 0x217F) || (off >= 0x3000 && off <= 0x32FF) ||
               off == 0x4016 || off == 0x4017 || off == 0x4212;
    }
    // With bit 6 of the bank set, the answer depends on the cartridge map alone: under this map
    // type the whole range counts as volatile, banks $7E and $7F included.
    return g_snes && g_snes->cart && g_snes->cart->map_type == CART_MAP_SDD1;
}

static inline bool is_apu_port(uint32_t address)
{
    // The four ports repeat through $2140-$217F, so the mirrors need the same catch-up as the
    // ports themselves.
    uint16_t off = (uint16_t)address;
    return (address & 0x400000) == 0 && off >= 0x2140 && off <= 0x217F;
}

// Internal cycles an instruction always spends before its data access (the
// ones its addressing adds only sometimes, the core counts as it goes): 1 for
// the indexed direct-page and stack-relative forms and for stores and
// read-modify-writes through a,X / a,Y / (d),Y, 2 for (d,S),Y.
struct PreDataCycles {
    // Indexed by opcode; account() looks it up with g_ibr.op, so that field must hold the current
    // instruction before its data access is made.
    uint8_t n[256];
    uint8_t rmw[256]; // a read-modify-write: one more internal cycle before the write
};

// Evaluated at compile time, so the per-access lookup needs no set-up at run time.
constexpr PreDataCycles make_pre_data_cycles()
{
    PreDataCycles t = {};
    // Stepping by two covers a pair of opcode rows at once: row 10 fills $A1 and $A3 from its own
    // row, and $B3 and $B5 from the next.
    for (int row = 0; row < 16; row += 2) {
        t.n[row << 4 | 0x1] = 1;           // (d,X)
        t.n[row << 4 | 0x3] = 1;           // d,S
        t.n[(row + 1) << 4 | 0x3] = 2;     // (d,S),Y
        t.n[(row + 1) << 4 | 0x5] = 1;     // d,X
    }
    // The forms the row pattern misses. A load such as LDA a,X ($BD) is left out on purpose: its
    // extra cycle is conditional and reaches account() through the core's io_early.
    const uint8_t one[] = {0x91, 0x99, 0x9D, 0x16, 0x36, 0x56, 0x76, 0xD6, 0xF6, 0x1E, 0x3E, 0x5E, 0x7E,
                           0xDE, 0xFE, 0x74, 0x9E, 0x94, 0x96, 0xB4, 0xB6, 0x34};
    for (uint8_t op : one) t.n[op] = 1;
    // Kept apart from n because it applies to the write half only. INC d,X ($F6) has one internal
    // cycle before its read and one more before its write, while INC d ($E6) has only the second.
    const uint8_t rmw[] = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E,
                           0x76, 0x7E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE, 0x04, 0x0C, 0x14, 0x1C};
    for (uint8_t op : rmw) t.rmw[op] = 1;
    return t;
}
constexpr PreDataCycles kPreData = make_pre_data_cycles();

// Counts the access's time and, for the I/O dispatch, says when inside the
// instruction it happens: after the bus cycles before it and the internal
// cycles that precede a data access, a read 4 clocks before the end of its
// cycle and a write at the end.
static inline void account(uint32_t address, bool write = false)
{
    // With accounting off, nothing is changed, g_cpu_access_offset included, which then keeps the
    // value of the last timed access.
    if (!g_ibr.accounting) return;
    const uint32_t speed = snes_access_cycles(address);
    uint32_t internal = kPreData.n[g_ibr.op] + (g_ibr.core ? g_ibr.core->io_early : 0);
    if (write) internal += kPreData.rmw[g_ibr.op];
    // Must be worked out before bus_master takes in this access. With 24 clocks already counted,
    // no internal cycles and a 6-clock register, a read lands at 24 + 6 - 4 = 26 and a write at 24
    // + 6 = 30.
    g_cpu_access_offset = (uint32_t)g_ibr.bus_master + 6 * internal + (write ? speed : speed - 4);
    g_ibr.bus_xfers++;
    g_ibr.bus_master += speed;
    g_ibr.last_speed = speed;
}

// False for work RAM, its low mirror, and addresses the cartridge maps to ROM; true for I/O,
// battery RAM and unmapped space. bus_read8 must agree with the page flag CPU_PAGE_NONROM, since
// either path may serve a read.
bool interp_counts_as_nonrom(uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) return false;
    if (!((address & 0x400000) || off >= 0x2000)) return false;
    bool rom_area = off >= 0x8000 || (address & 0x400000);
    if (rom_area && g_snes && g_snes->cart) {
        // This test has to precede the ROM pointer test, which could otherwise answer false for
        // these banks.
        if (g_snes->cart->map_type == CART_MAP_SDD1 && bank >= 0xC0) return true;
        if (cart_rom_pointer(g_snes->cart, bank, off)) return false;
    }
    return true;
}

static inline void read_cache_note(uint32_t address, uint8_t value)
{
    // Folds the bank and page into the low six bits. $00:2140 gives 0x21 ^ 0x40 = 0x61, masked to
    // slot 33; $00:0021 lands in slot 33 as well.
    uint32_t slot = ((address >> 8) ^ (address >> 16) ^ address) & (INTERP_READ_CACHE - 1);
    ReadCacheEntry& e = g_ibr_read_cache[slot];
    if (e.valid && e.address == address && e.value == value) return;
    // A new address in the slot counts as a change just like a new value. Two addresses that share
    // a slot therefore keep raising the counter while they alternate, which errs towards seeing
    // activity where there is none.
    g_interp_read_changes++;
    e = {address, value, 1};
}

static inline uint8_t bus_read8(CpuContext* ctx, uint32_t address);

// The read callback for the core. The address is cut to 24 bits first because the page index and
// the range tests below rely on it. The note for the observer comes after the read, since it
// records the value.
uint8_t interp_bus_read8(void* vctx, uint32_t address)
{
    CpuContext* ctx = (CpuContext*)vctx;
    address &= 0xFFFFFF;
    if (g_ibr_idle) {
        // A loop iteration is being watched: every read is noted.
        uint8_t v = bus_read8(ctx, address);
        ibr_idle_note_read(address, v, 1);
        return v;
    }
    return bus_read8(ctx, address);
}

static inline uint8_t bus_read8(CpuContext* ctx, uint32_t address)
{
    // Plain memory through the page table: the byte, the access time and
    // the counts the full path below would give.
    const CpuPage& pg = g_cpu_pages[address >> CPU_PAGE_SHIFT];
    // The page path uses g_snes and its cartridge without testing them, so g_cpu_pages_live may be
    // set only while both exist. It leaves g_cpu_access_offset alone, because plain memory does
    // not go through the I/O dispatch.
    if (pg.read && g_cpu_pages_live) {
        if (g_ibr.accounting) {
            g_ibr.bus_xfers++;
            g_ibr.bus_master += pg.speed;
            g_ibr.last_speed = pg.speed;
        }
        if (pg.flags & CPU_PAGE_NONROM) g_interp_nonrom_reads++;
        uint8_t v = pg.read[address & CPU_PAGE_MASK];
        // The full path's side effects have to be repeated here: the cartridge's last bus address
        // and the open-bus byte would otherwise go stale whenever a page served the read.
        g_snes->cart->last_bus_address = address;
        ctx->open_bus = v;
        if (pg.flags & CPU_PAGE_VOLATILE) {
            g_interp_volatile_reads++;
            read_cache_note(address, v);
        }
        return v;
    }
    account(address);
    if (interp_counts_as_nonrom(address)) g_interp_nonrom_reads++;
    bool vol = interp_volatile_address(address);
    if (vol) g_interp_volatile_reads++;
    // The APU must have run up to the present before its port is read; otherwise the program would
    // see a value from before the pending time was spent.
    if (is_apu_port(address)) interp_apu_catch_up(ctx);
    uint8_t v = snes_cpu_read8(ctx, (uint8_t)(address >> 16), (uint16_t)address);
    if (vol) read_cache_note(address, v);
    return v;
}

// Word accesses are taken only for I/O pairs in the system banks, where a
// register pair may want to see both bytes at once; anything else goes
// back to the core as two byte accesses.
static inline bool word_pair_ok(uint32_t lo, uint32_t hi)
{
    // Rejects pairs whose high byte is not the next address, as when an address wraps. The upper
    // limit $5FFE keeps the high byte inside the range too: $5FFF with $6000 goes back as two
    // bytes.
    if (hi != ((lo + 1) & 0xFFFFFF)) return false;
    if (lo & 0x400000) return false;
    uint16_t off = (uint16_t)lo;
    return off >= 0x2000 && off <= 0x5FFE;
}

bool interp_bus_read16(void* vctx, uint32_t lo, uint32_t hi, uint16_t* out)
{
    CpuContext* ctx = (CpuContext*)vctx;
    lo &= 0xFFFFFF;
    hi &= 0xFFFFFF;
    // The refusal has to come before any accounting or counting. The core then makes two byte
    // accesses, which do their own, and the time would be charged twice.
    if (!word_pair_ok(lo, hi)) return false;
    // Both halves are charged, so two 6-clock registers add 12 clocks and two transfers, although
    // the counters below rise by one for the pair.
    account(lo);
    uint32_t at = g_cpu_access_offset; // the pair's paths time the high byte themselves
    account(hi);
    g_cpu_access_offset = at;
    // No test is needed: word_pair_ok admits only $2000-$5FFE in the system banks, where
    // interp_counts_as_nonrom answers true.
    g_interp_nonrom_reads++;
    bool vol = interp_volatile_address(lo) || interp_volatile_address(hi);
    if (vol) g_interp_volatile_reads++;
    if (is_apu_port(lo) || is_apu_port(hi)) interp_apu_catch_up(ctx);
    uint16_t v = snes_cpu_read16(ctx, (uint8_t)(lo >> 16), (uint16_t)lo);
    if (ibr_opt().apu_port_diag && (uint16_t)lo == 0x2140 && v != s_apu_port_last_read &&
        s_apu_port_read_lines < 256) {
        s_apu_port_read_lines++;
        s_apu_port_last_read = v;
        std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
                     (unsigned long long)ctx->master_clock, (unsigned long long)g_ibr.apu_pending);
    }
    if (vol) {
        // The halves are noted as separate bytes, so byte and word reads of one register share
        // entries. Both are noted even if just one is volatile, as with $4212 and $4213.
        read_cache_note(lo, (uint8_t)v);
        read_cache_note(hi, (uint8_t)(v >> 8));
    }
    *out = v;
    // The pair is noted as one read of width 2 at the low address, because a repeat has to make
    // the same access and not two byte reads.
    if (g_ibr_idle) ibr_idle_note_read(lo, v, 2);
    return true;
}

// Takes the audio lock itself, so the caller must not rely on holding it. The catch-up before the
// write has already released it, and the write itself runs between the two locked sections.
static void apu_port_sync_after_write()
{
    if (!g_snes || !g_snes->apu) return;
    audio_lock_enter();
    apu_sync_cpu_port();
    audio_lock_leave();
}

void interp_bus_write8(void* vctx, uint32_t address, uint8_t value)
{
    CpuContext* ctx = (CpuContext*)vctx;
    address &= 0xFFFFFF;
    uint16_t off = (uint16_t)address;
    // Work RAM, battery RAM and ROM (where the write is dropped) through the
    // page table, unless a write log or the watch hook wants the write.
    const CpuPage& pg = g_cpu_pages[address >> CPU_PAGE_SHIFT];
    if ((pg.write || (pg.flags & CPU_PAGE_WRITE_DROP)) && g_cpu_pages_live && !g_ibr_opt.regwrite_diag &&
        !((pg.flags & CPU_PAGE_WATCHED) && g_wram_watch_hook) && !wlog_tracing() && !wlog_addr_active()) {
        if (g_ibr.accounting) {
            g_ibr.bus_xfers++;
            g_ibr.bus_master += pg.speed;
            g_ibr.last_speed = pg.speed;
        }
        // Counts writes to ROM pages and writes that store the same value as well, so a loop that
        // writes at all does not look idle.
        g_interp_bus_writes++;
        ctx->open_bus = value;
        g_snes->cart->last_bus_address = address;
        // A page that drops writes has no write pointer. Its access still costs time and sets open
        // bus, and only the store is skipped.
        if (pg.write) pg.write[address & CPU_PAGE_MASK] = value;
        return;
    }
    bool regdiag = ibr_opt().regwrite_diag && off >= 0x2100 && off <= 0x43FF;
    if (regdiag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", off, value);
    // Has to come before the dispatch, which uses the offset set here to place the register write
    // within the instruction.
    account(address, true);
    g_interp_bus_writes++;
    if (is_apu_port(address)) {
        if (ibr_opt().apu_port_diag && s_apu_port_write_lines < 131072) {
            s_apu_port_write_lines++;
            std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", off, value,
                         (unsigned long long)ctx->master_clock);
        }
        // The order matters: pending time is spent with the old port value, then the new byte is
        // written, then the port is synchronised. Writing first would let the APU see the byte too
        // early.
        interp_apu_catch_up(ctx);
        snes_cpu_write8(ctx, (uint8_t)(address >> 16), off, value);
        apu_port_sync_after_write();
    } else {
        snes_cpu_write8(ctx, (uint8_t)(address >> 16), off, value);
    }
    if (regdiag) std::fprintf(stderr, "[regwrite]    $%04X done\n", off);
}

bool interp_bus_write16(void* vctx, uint32_t lo, uint32_t hi, uint16_t value, bool high_first)
{
    CpuContext* ctx = (CpuContext*)vctx;
    lo &= 0xFFFFFF;
    hi &= 0xFFFFFF;
    // An instruction that stores its high byte first is refused, so the core makes the two byte
    // writes in its own order. As with reads, this happens before anything is charged.
    if (high_first || !word_pair_ok(lo, hi)) return false;
    account(lo, true);
    uint32_t at = g_cpu_access_offset; // the pair's paths time the high byte themselves
    account(hi, true);
    g_cpu_access_offset = at;
    g_interp_bus_writes++;
    uint16_t off = (uint16_t)lo;
    if (is_apu_port(lo) || is_apu_port(hi)) {
        if (ibr_opt().apu_port_diag && s_apu_port_writew_lines < 131072) {
            s_apu_port_writew_lines++;
            std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", off, value,
                         (unsigned long long)ctx->master_clock);
        }
        interp_apu_catch_up(ctx);
        snes_cpu_write16(ctx, (uint8_t)(lo >> 16), off, value);
        apu_port_sync_after_write();
    } else {
        snes_cpu_write16(ctx, (uint8_t)(lo >> 16), off, value);
    }
    return true;
}

// ============================================================================
// [SECTION] APU work and exit
// ============================================================================

void interp_apu_catch_up(CpuContext* ctx)
{
    // The pending time is discarded, not kept, so that it does not build up while the APU is
    // switched off.
    if (ibr_opt().noapu) {
        g_ibr.apu_pending = 0;
        return;
    }
    // Returning here avoids taking the audio lock for nothing. It also leaves the credit reference
    // clock where the last real catch-up put it.
    if (!g_ibr.apu_pending) return;
    if (!g_snes || !g_snes->apu) {
        g_ibr.apu_pending = 0;
        return;
    }
    audio_lock_enter();
    bool sa1 = g_snes->cart && g_snes->cart->sa1;
    // When the APU follows the guest clock, only the reference clock moves. Adding credit as well
    // would count the same time twice.
    if (apu_guest_clock_sync_enabled() && (sa1 || (apu_cpu_clock_mode() && g_snes->apu->mapping_active))) {
        g_apu_credit_reference_clock = ctx->master_clock;
    } else {
        // Turns pending master clocks into APU credit: 1364 clocks add about 65.22. The credit and
        // the reference clock are both updated before snes_apu_catch_up, which works from them.
        g_snes->apu_credit += (double)g_ibr.apu_pending * 0.0478162566318193;
        g_apu_credit_reference_clock = ctx->master_clock;
        snes_apu_catch_up(g_snes);
    }
    apu_sync_cpu_port();
    audio_lock_leave();
    // Cleared once the time has been handed over, so a second port access in the same instruction
    // finds nothing pending and returns early.
    g_ibr.apu_pending = 0;
}

// The common way out of a run, returning 1. A non-zero mode stores the address as the resume PC;
// mode 0 leaves the resume PC alone and arms an unwind to the address instead. Either way the
// registers reach the context and the pending APU time is settled before the caller goes on.
int interp_bridge_exit(CpuContext* ctx, Cpu65816* cpu, uint32_t pc, int32_t mode, uint8_t reason)
{
    pc &= 0xFFFFFF;
    if (mode != 0) {
        ibr_resume_push(g_ibr.resume_pc, pc, cpu->s, reason, IRK_SET);
        g_ibr.resume_pc = pc;
    } else {
        // The record's origin is the target of an unwind that was still armed, or 0. It must be
        // logged before the lines below overwrite that target.
        ibr_resume_push(g_ibr.unwind_armed ? g_ibr.unwind_target : 0, pc, cpu->s, reason, IRK_UNWIND_ARM);
        g_ibr.unwind_armed = 1;
        g_ibr.unwind_target = pc;
        // The owner is one level outside the current depth: with three runs in progress it is 2.
        // The test keeps a depth of 0 from wrapping to a huge value.
        g_ibr.unwind_owner_depth = g_ibr.depth ? g_ibr.depth - 1 : 0;
        g_ibr.deadline_unwind = 0;
    }
    interp_copy_regs_back(cpu, ctx);
    interp_apu_catch_up(ctx);
    return 1;
}

// ============================================================================
// [SECTION] Rings and dumps
// ============================================================================

void ibr_resume_push(uint32_t from, uint32_t to, uint16_t s, uint8_t reason, uint8_t kind)
{
    ResumeRecord& r = g_interp_resume_ring[g_interp_resume_total & (INTERP_RESUME_RING - 1)];
    r.from = from & 0xFFFFFF;
    r.to = to & 0xFFFFFF;
    r.frame = g_guest_frame_counter;
    r.s = s;
    r.reason = reason;
    r.kind = kind;
    // The depths are kept in eight bits, enough for a dump; the full counters remain in g_ibr.
    r.depth = (uint8_t)g_ibr.depth;
    r.sched_depth = (uint8_t)g_ibr.sched_depth;
    g_interp_resume_total++;
}

void ibr_recent_push(uint32_t pc, uint16_t s, uint8_t opcode)
{
    InterpRecentStep& r = g_interp_recent_ring[g_interp_recent_total & (INTERP_RECENT_RING - 1)];
    r = {pc, g_guest_frame_counter, s, opcode, 0};
    g_interp_recent_total++;
}

void ibr_recent_push_loop(const IdleObserver* o, uint64_t s)
{
    // A sample of the skipped steps: the loop's last steps, enough to see
    // it in a dump; the count grows by the steps recorded.
    const int n = o->n;
    const uint64_t sample = INTERP_RECENT_SKIP_SAMPLE;
    uint64_t keep = s < sample ? s : sample;
    // Starts so that the last record is the last step skipped. For s = 101 and a loop of 3 steps,
    // 64 are kept and i starts at 37 % 3 = 1; the final one is index 1 again, matching step 100 %
    // 3. n must be at least 1.
    int i = (int)((s - keep) % (uint64_t)n);
    const uint32_t frame = g_guest_frame_counter;
    for (uint64_t k = 0; k < keep; k++) {
        const IdleStep& st = o->st[i];
        g_interp_recent_ring[g_interp_recent_total & (INTERP_RECENT_RING - 1)] =
            InterpRecentStep{st.pc, frame, st.at.s, st.op, 0};
        g_interp_recent_total++;
        if (++i == n) i = 0;
    }
}

// Index (total count at append) of the record the last call matched or
// appended; a loop that takes the same edge again finds it without the walk.
static uint64_t s_edge_last = ~0ull;

// Folds repeats of a transfer into one record with a count, so a tight loop does not flush the
// ring. Only from, to and kind are compared; opcode and S stay those of the first occurrence. An
// edge last recorded more than 8 records back is appended anew.
void interp_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s)
{
    from &= 0xFFFFFF;
    to &= 0xFFFFFF;
    // The newest 8 records hold each (from, to, kind) at most once, so the
    // remembered record, when it is among them and matches, is the one the
    // walk below would find.
    if (s_edge_last < g_interp_edge_total && g_interp_edge_total - s_edge_last <= 8) {
        InterpEdge& e = g_interp_edge_ring[s_edge_last & (INTERP_EDGE_RING - 1)];
        if (e.from == from && e.to == to && e.kind == kind) {
            e.count++;
            e.last_frame = g_guest_frame_counter;
            return;
        }
    }
    // Before 8 records exist the walk stops at what was appended, so it does not compare against
    // empty slots.
    uint64_t n = std::min<uint64_t>(g_interp_edge_total, 8);
    for (uint64_t i = 1; i <= n; i++) {
        InterpEdge& e = g_interp_edge_ring[(g_interp_edge_total - i) & (INTERP_EDGE_RING - 1)];
        if (e.from == from && e.to == to && e.kind == kind) {
            e.count++;
            e.last_frame = g_guest_frame_counter;
            s_edge_last = g_interp_edge_total - i;
            return;
        }
    }
    InterpEdge& e = g_interp_edge_ring[g_interp_edge_total & (INTERP_EDGE_RING - 1)];
    // Both frame fields start at the current frame, and later matches move only last_frame, so a
    // dump can show the span over which the edge was taken.
    e = {from, to, g_guest_frame_counter, g_guest_frame_counter, 1, s, kind, opcode};
    s_edge_last = g_interp_edge_total;
    g_interp_edge_total++;
}

void interp_record_edge_n(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, uint64_t n)
{
    if (!n) return;
    // One real call finds or makes the record and leaves s_edge_last pointing at it on each of its
    // three paths, which the direct access below depends on.
    interp_record_edge(from, to, kind, opcode, s);
    // The record just matched or appended takes the other n - 1.
    InterpEdge& e = g_interp_edge_ring[s_edge_last & (INTERP_EDGE_RING - 1)];
    e.count = (uint32_t)(e.count + (n - 1)); // wrapping, as n single counts would
}

static const char* edge_kind_name(uint8_t k)
{
    static const char* names[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};
    return k <= 8 ? names[k] : "?";
}

const char* interp_resume_reason_name(uint8_t reason)
{
    // The order follows the numeric reason codes, and the limit in the return below must grow
    // together with the list. Codes past the end print as "?".
    static const char* names[] = {"irq_pending", "deadline", "d9_irq", "d9_deadline", "quiescent",
                                  "stable_poll", "joypad_wait", "nested_handoff", "yield_flag", "wai",
                                  "deadline_unwind", "yield_unwind", "yield_primitive", "step_cap", "external",
                                  "rollback", "stp", "nmi"};
    return reason <= 17 ? names[reason] : "?";
}

static const char* resume_kind_name(uint8_t k)
{
    static const char* names[] = {"set", "unwind_arm", "unwind_consume", "restore"};
    return k <= 3 ? names[k] : "?";
}

// n below 1 or above what is kept means everything kept.
static uint64_t clamp_count(int n, uint64_t total, uint64_t cap)
{
    // With 10 records in a ring of 64, a request for 50 gives 10, as does a request for 0.
    uint64_t kept = std::min(total, cap);
    if (n < 1 || (uint64_t)n > kept) return kept;
    return (uint64_t)n;
}

void interp_recent(int n, FILE* out)
{
    if (!out) out = stderr;
    uint64_t cnt = clamp_count(n, g_interp_recent_total, INTERP_RECENT_RING);
    std::fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", (int)cnt,
                 (unsigned long long)g_interp_recent_total);
    // i is the distance back from the newest record, so counting down prints the oldest first. It
    // stops at 1, which also keeps the unsigned counter from wrapping.
    for (uint64_t i = cnt; i >= 1; i--) {
        const InterpRecentStep& r = g_interp_recent_ring[(g_interp_recent_total - i) & (INTERP_RECENT_RING - 1)];
        std::fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", (int)r.frame, r.pc, r.opcode, r.s);
    }
    // A quarter as many edges as steps: 200 steps come with 50 edges. Below 4 the quarter is 0,
    // which would mean everything, so n itself is passed instead.
    int e = n / 4;
    interp_edges(e < 1 ? n : e, out);
    interp_resume(64, out);
}

void interp_edges(int n, FILE* out)
{
    if (!out) out = stderr;
    uint64_t cnt = clamp_count(n, g_interp_edge_total, INTERP_EDGE_RING);
    std::fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)cnt,
                 (unsigned long long)g_interp_edge_total);
    for (uint64_t i = cnt; i >= 1; i--) {
        const InterpEdge& e = g_interp_edge_ring[(g_interp_edge_total - i) & (INTERP_EDGE_RING - 1)];
        std::fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", (int)e.first_frame,
                     (int)e.last_frame, edge_kind_name(e.kind), e.from, e.to, e.opcode, e.s, e.count);
    }
}

void interp_resume(int n, FILE* out)
{
    if (!out) out = stderr;
    uint64_t cnt = clamp_count(n, g_interp_resume_total, INTERP_RESUME_RING);
    std::fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)cnt,
                 (unsigned long long)g_interp_resume_total);
    for (uint64_t i = cnt; i >= 1; i--) {
        const ResumeRecord& r = g_interp_resume_ring[(g_interp_resume_total - i) & (INTERP_RESUME_RING - 1)];
        std::fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", (int)r.frame,
                     interp_resume_reason_name(r.reason), resume_kind_name(r.kind), r.from, r.to, r.s, r.depth,
                     r.sched_depth);
    }
}

// Both arrays hold the 24-bit address shifted left by 8 with the opcode in the low byte:
// 0x808000EA prints as $808000 op=$EA. The ring must have 256 entries, and either pointer may be
// null, which leaves its part empty.
void interp_trace(uint32_t entry, const uint32_t* path, int path_count, const uint32_t* trace_ring, long total_steps)
{
    std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry, total_steps);
    std::fprintf(stderr, "[interp_trace] entry path:\n");
    for (int i = 0; path && i < path_count; i++)
        std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, path[i] >> 8, path[i] & 0xFF);
    long last = total_steps < 48 ? total_steps : 48;
    if (!trace_ring) last = 0;
    std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
    for (long i = last; i >= 1; i--) {
        // The newest step is number total_steps - 1. After 1000 steps this prints steps 952 to
        // 999, from slots 184 to 231.
        uint32_t t = trace_ring[(uint64_t)(total_steps - i) & 255];
        std::fprintf(stderr, "    $%06X op=$%02X\n", t >> 8, t & 0xFF);
    }
}

// ============================================================================
// [SECTION] Target list
// ============================================================================

static uint32_t* s_targets;
// The array is owned here, sorted, and freed by the next load. The loaded flag below is separate
// from the count, because an empty list is a valid result.
static size_t s_target_count;
static bool s_targets_loaded;

void interp_load_target_list()
{
    if (s_targets_loaded) return;
    interp_load_target_list_file(std::getenv("KORVANE_LLE_INTERP_TARGET_FILE"));
}

// Replaces the whole list and returns the number of entries, duplicates included. The loaded flag
// is set first, even if the file turns out to be missing, so lookups do not try to open it again.
// A null or empty path simply clears the list.
size_t interp_load_target_list_file(const char* path)
{
    s_targets_loaded = true;
    std::free(s_targets);
    s_targets = nullptr;
    s_target_count = 0;
    if (!path || !path[0]) return 0;
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    size_t cap = 256, n = 0;
    uint32_t* arr = (uint32_t*)std::malloc(cap * sizeof(uint32_t));
    char line[64];
    while (arr && std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        // Lines that do not start with a hex digit after blanks are skipped, which permits '#' or
        // ';' remarks. A '$' prefix makes a line be skipped as well. Text after the number is
        // ignored.
        if (!std::isxdigit((unsigned char)*p)) continue;
        unsigned long v = std::strtoul(p, nullptr, 16);
        if (n == cap) {
            // The result goes into a second pointer because a failed realloc leaves the old block
            // valid; assigning it to arr at once would lose the addresses already read.
            uint32_t* grown = (uint32_t*)std::realloc(arr, cap * 2 * sizeof(uint32_t));
            if (!grown) break; // keep what was read
            arr = grown;
            cap *= 2;
        }
        arr[n++] = (uint32_t)v & 0xFFFFFF;
    }
    std::fclose(f);
    if (!arr || n == 0) {
        std::free(arr);
        return 0;
    }
    // interp_target_list_contains uses a binary search, so the array must be sorted before it is
    // published.
    std::sort(arr, arr + n);
    s_targets = arr;
    s_target_count = n;
    return n;
}

bool interp_target_list_contains(uint32_t address)
{
    if (!s_targets_loaded) interp_load_target_list();
    address &= 0xFFFFFF;
    return s_target_count && std::binary_search(s_targets, s_targets + s_target_count, address);
}

// ============================================================================
// [SECTION] Run-ahead block
// ============================================================================
// offset size field
//   0     4   tag "QXBI"
//   4     4   0
//   8     8   pending APU work (master clocks)
//  16     8   bus-write counter
//  24     8   volatile-read counter
//  32     8   read-change counter
//  40     8   bus master clocks of the instruction in progress
//  48     4   bus transfers of the instruction in progress
//  52     4   accounting-on flag
//  56     4   resume PC
//  60     4   WAI-exit flag
//  64     8   deadline
//  72   512   read cache: 64 x {u32 address, u8 value, u8 valid, 2 bytes 0}

static void put_le(uint8_t* p, uint64_t v, int n)
{
    // Lowest byte first, whatever the host's byte order: 0x1234 in four bytes becomes 34 12 00 00.
    for (int i = 0; i < n; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint64_t get_le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    // Widened before the shift, since shifting a 32-bit int by 32 or more for the upper bytes
    // would be undefined.
    for (int i = 0; i < n; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}

void interp_bridge_save_block(InterpBridgeBlock* block)
{
    if (!block) return;
    uint8_t* b = block->bytes;
    // Clears the reserved word and the two spare bytes of each cache entry, so equal states
    // produce identical blocks.
    std::memset(b, 0, INTERP_BRIDGE_BLOCK_SIZE);
    std::memcpy(b, "QXBI", 4);
    put_le(b + 8, g_ibr.apu_pending, 8);
    put_le(b + 16, g_interp_bus_writes, 8);
    put_le(b + 24, g_interp_volatile_reads, 8);
    put_le(b + 32, g_interp_read_changes, 8);
    put_le(b + 40, g_ibr.bus_master, 8);
    put_le(b + 48, g_ibr.bus_xfers, 4);
    put_le(b + 52, g_ibr.accounting, 4);
    put_le(b + 56, g_ibr.resume_pc, 4);
    put_le(b + 60, g_ibr.wai_exit, 4);
    put_le(b + 64, g_ibr.deadline, 8);
    for (uint32_t i = 0; i < INTERP_READ_CACHE; i++) {
        uint8_t* e = b + 72 + 8 * i;
        put_le(e, g_ibr_read_cache[i].address, 4);
        e[4] = g_ibr_read_cache[i].value;
        e[5] = g_ibr_read_cache[i].valid;
    }
}

// Restores the saved fields only; depth, yield owner, unwind and idle hints stay as they are. A
// block with the wrong tag changes nothing.
void interp_bridge_load_block(const InterpBridgeBlock* block)
{
    if (!block) return;
    const uint8_t* b = block->bytes;
    if (std::memcmp(b, "QXBI", 4) != 0) return;
    uint32_t resume = (uint32_t)get_le(b + 56, 4) & 0xFFFFFF;
    // Has to run while g_ibr.resume_pc still holds the old address. A rollback to the same address
    // leaves no record in the ring.
    if (resume != g_ibr.resume_pc) ibr_resume_push(g_ibr.resume_pc, resume, 0, IRR_ROLLBACK, IRK_RESTORE);
    g_ibr.apu_pending = get_le(b + 8, 8);
    g_interp_bus_writes = get_le(b + 16, 8);
    g_interp_volatile_reads = get_le(b + 24, 8);
    g_interp_read_changes = get_le(b + 32, 8);
    g_ibr.bus_master = get_le(b + 40, 8);
    g_ibr.bus_xfers = (uint32_t)get_le(b + 48, 4);
    // Flags are brought back to 0 or 1 and addresses to 24 bits, so odd values in a block do not
    // get into the running state.
    g_ibr.accounting = get_le(b + 52, 4) ? 1 : 0;
    g_ibr.resume_pc = resume;
    g_ibr.wai_exit = get_le(b + 60, 4) ? 1 : 0;
    g_ibr.deadline = get_le(b + 64, 8);
    for (uint32_t i = 0; i < INTERP_READ_CACHE; i++) {
        const uint8_t* e = b + 72 + 8 * i;
        g_ibr_read_cache[i].address = (uint32_t)get_le(e, 4) & 0xFFFFFF;
        g_ibr_read_cache[i].value = e[4];
        g_ibr_read_cache[i].valid = e[5] ? 1 : 0;
    }
}

// Saves or loads depending on the stream's direction. On load the block is read into a local copy
// and its tag checked first, so a failure marks the stream and leaves the bridge state unchanged.
bool interp_bridge_serialize(StateStream* s)
{
    if (!s) return false;
    InterpBridgeBlock block;
    if (!state_stream_loading(s)) {
        interp_bridge_save_block(&block);
        state_bytes(s, block.bytes, sizeof block.bytes);
        return !s->error;
    }
    state_bytes(s, block.bytes, sizeof block.bytes);
    if (s->error || std::memcmp(block.bytes, "QXBI", 4) != 0) {
        s->error = 1;
        return false;
    }
    interp_bridge_load_block(&block);
    return true;
}

// ============================================================================
// [SECTION] Work-RAM routines
// ============================================================================

void interp_read_ram_routine(uint32_t address, uint8_t* buffer, uint16_t* out_length)
{
    // Bit 16 tells $7F from $7E. The offset wraps inside the bank, so a routine at $7E:FFFF
    // continues at $7E:0000 and not in $7F.
    uint32_t bank = address & 0x010000;
    for (uint32_t i = 0; i < INTERP_RAM_ROUTINE_BYTES; i++) buffer[i] = g_ram[bank | ((address + i) & 0xFFFF)];
    // The copy has a fixed size and no routine length is worked out, so the reported length is 0.
    if (out_length) *out_length = 0;
}

static uint32_t fnv1a(const uint8_t* p, uint32_t n)
{
    // FNV-1a with its standard 32-bit offset basis; the xor comes before the multiply.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// Records a routine in work RAM the first time it is seen in a given mode, with its bytes, hash
// and call site. Later calls compare the present bytes with that hash. The same address in another
// mode gets its own entry; targets outside $7E and $7F are ignored.
void interp_snapshot_ram_routine(uint32_t target, uint32_t site, uint8_t mode)
{
    target &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(target >> 16);
    if (bank != 0x7E && bank != 0x7F) return;
    InterpRamRoutine* r = nullptr;
    for (uint32_t i = 0; i < g_interp_ram_routine_count; i++)
        if (g_interp_ram_routines[i].address == target && g_interp_ram_routines[i].mode == mode) {
            r = &g_interp_ram_routines[i];
            break;
        }
    if (!r) {
        if (g_interp_ram_routine_count >= INTERP_RAM_ROUTINES) {
            // Counts refused calls, not distinct routines: one routine called ten times after the
            // table is full adds ten.
            g_interp_ram_routine_overflow++;
            return;
        }
        r = &g_interp_ram_routines[g_interp_ram_routine_count++];
        *r = InterpRamRoutine{};
        r->address = target;
        r->site = site & 0xFFFFFF;
        r->mode = mode;
        r->first_frame = g_guest_frame_counter;
        interp_read_ram_routine(target, r->bytes, &r->length);
        r->hash = fnv1a(r->bytes, INTERP_RAM_ROUTINE_BYTES);
    } else if (!r->nondeterministic && (r->hits <= 63 || (r->hits & 0xFF) == 0)) {
        // Hashing on every call would be costly for a hot routine, so after 63 hits the check runs
        // only when the count is a multiple of 256. Code that changes in between is noticed late.
        uint8_t now[INTERP_RAM_ROUTINE_BYTES];
        uint16_t len = 0;
        interp_read_ram_routine(target, now, &len);
        // The mark is permanent and ends further checks; the stored bytes and hash remain those of
        // the first sighting.
        if (fnv1a(now, INTERP_RAM_ROUTINE_BYTES) != r->hash || len != 0) r->nondeterministic = 1;
    }
    r->hits++;
}
