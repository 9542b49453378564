// The 65816 interpreter core.
//
// Owns: the instruction semantics, the cycle count of each step and the
// process-wide execution statistics. Never: touches a machine global,
// allocates, locks or logs per step (the only output is the BRK warning,
// limited to 8 lines per process).
//
// Index of this file
//   [SECTION] Statistics and switches
//   [SECTION] Bus helpers (byte and 16-bit protocol, fetch, stack)
//   [SECTION] Status byte
//   [SECTION] Addressing modes
//   [SECTION] ALU and read-modify-write operations
//   [SECTION] Interrupt entry
//   [SECTION] The step (runOpcode)
//   [SECTION] Reset, saved form, clock
//
// Cycle counting: a step starts from the opcode's base count and adds its
// penalties: +1 when the low byte of D is not zero for every direct-page
// mode; +1 for reads through a,X / a,Y / (d),Y when the index is 16-bit or
// the access crosses a page; +1 per 16-bit data access (+2 for 16-bit
// read-modify-write); +1 for 16-bit pushes and pulls of A/X/Y; +1 for a taken
// conditional branch, +1 more for a branch (BRA too) that crosses a page in
// emulation mode; +1 for the bank byte that native-mode interrupt entry,
// COP and RTI move. Memory speed is the owner's business.
#include "runtime/cpu65816.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/state_stream.h"

// ============================================================================
// [SECTION] Statistics and switches
// ============================================================================

uint32_t g_interp_op_pc;
uint64_t g_interp_step_calls;
uint64_t g_interp_instructions;
uint64_t g_interp_cycle_total;
uint64_t g_interp_page_cycles[65536];
uint64_t g_interp_page_instructions[65536];
uint32_t g_interp_phase_hits[4096];
uint32_t g_interp_phase_last[4096];
uint32_t g_interp_phase_samples;
uint32_t g_interp_opcode_count[256];
uint32_t g_interp_opcode_ns[256];

static uint32_t s_opcode_hist_counter; // running count for the 1-in-64 timing sample
static int s_brk_reports;              // BRK warnings printed, all instances together

// clang-format off
const uint32_t g_interp_base_cycles[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5, // 0
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5, // 1
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5, // 2
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5, // 3
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5, // 4
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5, // 5
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5, // 6
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5, // 7
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5, // 8
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5, // 9
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5, // A
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5, // B
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, // C
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5, // D
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5, // E
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5, // F
};
// clang-format on

enum : int { DIAG_PHASE = 1, DIAG_OPCODE_HIST = 2 };
static int s_diag = -1; // -1 until the environment was read

static bool env_truthy(const char* name)
{
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

[[gnu::noinline]] static int diag_read_env()
{
    int f = 0;
    if (std::getenv("KORVANE_PHASE_MS")) f |= DIAG_PHASE;
    if (env_truthy("KORVANE_INTERP_OPCODE_HIST")) f |= DIAG_OPCODE_HIST;
    s_diag = f;
    return f;
}

static inline int diag_flags() { return s_diag >= 0 ? s_diag : diag_read_env(); }

// ============================================================================
// [SECTION] Bus helpers
// ============================================================================

namespace {

// Where the two bytes of a 16-bit operand live. Absolute and long forms
// carry into the bank (hi = lo + 1, 24-bit); direct-page and stack forms wrap
// inside bank 0.
struct Ea {
    uint32_t lo, hi;
};

inline uint8_t rd8(Cpu65816* c, uint32_t a) { return c->read8(c->context, a & 0xFFFFFF); }
inline void wr8(Cpu65816* c, uint32_t a, uint8_t v) { c->write8(c->context, a & 0xFFFFFF, v); }

inline uint16_t rd16(Cpu65816* c, uint32_t lo, uint32_t hi)
{
    uint16_t v;
    if (c->read16 && c->read16(c->context, lo, hi, &v)) return v;
    uint8_t l = rd8(c, lo);
    uint8_t h = rd8(c, hi);
    return (uint16_t)(l | h << 8);
}

inline uint16_t rd16(Cpu65816* c, Ea e) { return rd16(c, e.lo, e.hi); }

// Stores write low then high; read-modify-write results high then low.
inline void wr16(Cpu65816* c, Ea e, uint16_t v, bool high_first)
{
    if (c->write16 && c->write16(c->context, e.lo, e.hi, v, high_first)) return;
    if (high_first) {
        wr8(c, e.hi, (uint8_t)(v >> 8));
        wr8(c, e.lo, (uint8_t)v);
    } else {
        wr8(c, e.lo, (uint8_t)v);
        wr8(c, e.hi, (uint8_t)(v >> 8));
    }
}

inline uint32_t pbpc(const Cpu65816* c) { return (uint32_t)c->pb << 16 | c->pc; }

// Operand fetch: PC wraps inside the bank.
inline uint8_t fetch8(Cpu65816* c)
{
    uint8_t v = rd8(c, pbpc(c));
    c->pc++;
    return v;
}

inline uint16_t fetch16(Cpu65816* c)
{
    uint8_t l = fetch8(c);
    uint8_t h = fetch8(c);
    return (uint16_t)(l | h << 8);
}

inline uint32_t fetch24(Cpu65816* c)
{
    uint32_t w = fetch16(c);
    return w | (uint32_t)fetch8(c) << 16;
}

// Stack in bank 0. In emulation mode the 6502 instructions keep S in page 1
// after every byte (push8/pull8); the instructions the 65816 added (PEA,
// PEI, PER, PHD, PLD, PHB, PLB, PHK, JSL, RTL, JSR (a,X)) move the whole
// 16-bit S while they run (push8_wide/pull8_wide) and only afterwards put
// its high byte back to $01 (stack_page_one): S = $0100 before PEA writes
// $0100 and $00FF and leaves $01FE; S = $01FF before PLB reads $0200.
inline void push8_wide(Cpu65816* c, uint8_t v)
{
    wr8(c, c->s, v);
    c->s--;
}

inline uint8_t pull8_wide(Cpu65816* c)
{
    c->s++;
    return rd8(c, c->s);
}

inline void push16_wide(Cpu65816* c, uint16_t v)
{
    push8_wide(c, (uint8_t)(v >> 8));
    push8_wide(c, (uint8_t)v);
}

inline uint16_t pull16_wide(Cpu65816* c)
{
    uint8_t l = pull8_wide(c);
    uint8_t h = pull8_wide(c);
    return (uint16_t)(l | h << 8);
}

inline void stack_page_one(Cpu65816* c)
{
    if (c->flag_e) c->s = (uint16_t)(0x100 | (c->s & 0xFF));
}

inline void push8(Cpu65816* c, uint8_t v)
{
    wr8(c, c->s, v);
    c->s = c->flag_e ? (uint16_t)(0x100 | ((c->s - 1) & 0xFF)) : (uint16_t)(c->s - 1);
}

inline uint8_t pull8(Cpu65816* c)
{
    c->s = c->flag_e ? (uint16_t)(0x100 | ((c->s + 1) & 0xFF)) : (uint16_t)(c->s + 1);
    return rd8(c, c->s);
}

inline void push16(Cpu65816* c, uint16_t v)
{
    push8(c, (uint8_t)(v >> 8));
    push8(c, (uint8_t)v);
}

inline uint16_t pull16(Cpu65816* c)
{
    uint8_t l = pull8(c);
    uint8_t h = pull8(c);
    return (uint16_t)(l | h << 8);
}

// ============================================================================
// [SECTION] Status byte
// ============================================================================

inline uint8_t get_p(const Cpu65816* c)
{
    return (uint8_t)(c->flag_n << 7 | c->flag_v << 6 | c->flag_m << 5 | c->flag_x << 4 | c->flag_d << 3 |
                     c->flag_i << 2 | c->flag_z << 1 | c->flag_c);
}

inline void apply_mode_invariants(Cpu65816* c)
{
    if (c->flag_e) {
        c->flag_m = 1;
        c->flag_x = 1;
        c->s = (uint16_t)(0x100 | (c->s & 0xFF));
    }
    if (c->flag_x) {
        c->x &= 0xFF;
        c->y &= 0xFF;
    }
}

inline void set_p(Cpu65816* c, uint8_t p)
{
    c->flag_c = p & 1;
    c->flag_z = (p >> 1) & 1;
    c->flag_i = (p >> 2) & 1;
    c->flag_d = (p >> 3) & 1;
    c->flag_x = (p >> 4) & 1;
    c->flag_m = (p >> 5) & 1;
    c->flag_v = (p >> 6) & 1;
    c->flag_n = (p >> 7) & 1;
    apply_mode_invariants(c);
}

inline void nz8(Cpu65816* c, uint32_t v)
{
    c->flag_z = (v & 0xFF) == 0;
    c->flag_n = (v >> 7) & 1;
}

inline void nz16(Cpu65816* c, uint32_t v)
{
    c->flag_z = (v & 0xFFFF) == 0;
    c->flag_n = (v >> 15) & 1;
}

// ============================================================================
// [SECTION] Addressing modes
// ============================================================================
// Each returns the effective address pair and adds its own penalties
// (direct-page low byte, index page crossing for reads). The data-width
// penalty is added where the data is moved.

inline void dp_penalty(Cpu65816* c)
{
    if (c->d & 0xFF) {
        c->cycles++;
        c->io_early++;
    }
}

inline Ea bank0(uint32_t a)
{
    a &= 0xFFFF;
    return Ea{a, (a + 1) & 0xFFFF};
}

inline Ea linear(uint32_t a)
{
    a &= 0xFFFFFF;
    return Ea{a, (a + 1) & 0xFFFFFF};
}

inline uint16_t index_x(const Cpu65816* c) { return c->x; }
inline uint16_t index_y(const Cpu65816* c) { return c->y; }

// Read penalty of a,X / a,Y / (d),Y: 16-bit index, or the page changes.
inline void index_penalty(Cpu65816* c, uint32_t base, uint32_t eff)
{
    if (!c->flag_x || ((base ^ eff) & 0xFFFF00)) {
        c->cycles++;
        c->io_early++;
    }
}

inline Ea am_dp(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    return bank0((uint32_t)c->d + d);
}

// D + d + index. In emulation mode with the low byte of D at 0 the sum wraps
// inside the direct page, as on the 6502 (D = $0100, X = $34: $FF,X is
// $0133); with DL != 0 it runs on over the page.
inline uint16_t dp_indexed(const Cpu65816* c, uint8_t d, uint16_t idx)
{
    if (c->flag_e && (c->d & 0xFF) == 0) return (uint16_t)(c->d | ((d + idx) & 0xFF));
    return (uint16_t)(c->d + d + idx);
}

inline Ea am_dp_idx(Cpu65816* c, uint16_t idx)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    return bank0(dp_indexed(c, d, idx));
}

inline uint16_t dp_pointer16(Cpu65816* c, uint32_t at)
{
    Ea p = bank0(at);
    return rd16(c, p);
}

inline uint32_t dp_pointer24(Cpu65816* c, uint32_t at)
{
    uint8_t b0 = rd8(c, at & 0xFFFF);
    uint8_t b1 = rd8(c, (at + 1) & 0xFFFF);
    uint8_t b2 = rd8(c, (at + 2) & 0xFFFF);
    return (uint32_t)b0 | (uint32_t)b1 << 8 | (uint32_t)b2 << 16;
}

// (d)
inline Ea am_dp_ind(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    uint16_t ptr = dp_pointer16(c, (uint32_t)c->d + d);
    return linear((uint32_t)c->db << 16 | ptr);
}

// (d,X). The pointer's low byte is at D + d + X as for d,X; in emulation
// mode its high byte comes from the next address wrapped inside the same
// page, whatever DL is (D = $011A, X = $EE: ($F7,X) reads $02FF then $0200).
inline Ea am_dp_x_ind(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    uint16_t lo = dp_indexed(c, d, c->x);
    uint16_t hi = c->flag_e ? (uint16_t)((lo & 0xFF00) | ((lo + 1) & 0xFF)) : (uint16_t)(lo + 1);
    uint16_t ptr = rd16(c, lo, hi);
    return linear((uint32_t)c->db << 16 | ptr);
}

// (d),Y
inline Ea am_dp_ind_y(Cpu65816* c, bool read)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    uint16_t ptr = dp_pointer16(c, (uint32_t)c->d + d);
    uint32_t base = (uint32_t)c->db << 16 | ptr;
    uint32_t eff = (base + c->y) & 0xFFFFFF;
    if (read) index_penalty(c, base, eff);
    return linear(eff);
}

// [d]
inline Ea am_dp_long(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    return linear(dp_pointer24(c, (uint32_t)c->d + d));
}

// [d],Y
inline Ea am_dp_long_y(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    dp_penalty(c);
    return linear(dp_pointer24(c, (uint32_t)c->d + d) + c->y);
}

// d,S
inline Ea am_sr(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    return bank0((uint32_t)c->s + d);
}

// (d,S),Y
inline Ea am_sr_ind_y(Cpu65816* c)
{
    uint8_t d = fetch8(c);
    uint16_t ptr = dp_pointer16(c, (uint32_t)c->s + d);
    return linear(((uint32_t)c->db << 16 | ptr) + c->y);
}

// a
inline Ea am_abs(Cpu65816* c)
{
    uint16_t a = fetch16(c);
    return linear((uint32_t)c->db << 16 | a);
}

// a,X and a,Y
inline Ea am_abs_idx(Cpu65816* c, uint16_t idx, bool read)
{
    uint16_t a = fetch16(c);
    uint32_t base = (uint32_t)c->db << 16 | a;
    uint32_t eff = (base + idx) & 0xFFFFFF;
    if (read) index_penalty(c, base, eff);
    return linear(eff);
}

// al
inline Ea am_long(Cpu65816* c) { return linear(fetch24(c)); }

// al,X
inline Ea am_long_x(Cpu65816* c) { return linear(fetch24(c) + c->x); }

// ============================================================================
// [SECTION] ALU and read-modify-write operations
// ============================================================================

// Data moves by width (narrow: 8-bit); each 16-bit access costs one cycle.
inline uint16_t load_sized(Cpu65816* c, Ea e, bool narrow)
{
    if (narrow) return rd8(c, e.lo);
    c->cycles++;
    return rd16(c, e);
}

inline void store_sized(Cpu65816* c, Ea e, uint16_t v, bool narrow)
{
    if (narrow) {
        wr8(c, e.lo, (uint8_t)v);
        return;
    }
    c->cycles++;
    wr16(c, e, v, false);
}

inline uint16_t imm_sized(Cpu65816* c, bool narrow)
{
    if (narrow) return fetch8(c);
    c->cycles++;
    return fetch16(c);
}

inline uint16_t load_m(Cpu65816* c, Ea e) { return load_sized(c, e, c->flag_m); }
inline uint16_t load_x(Cpu65816* c, Ea e) { return load_sized(c, e, c->flag_x); }
inline void store_m(Cpu65816* c, Ea e, uint16_t v) { store_sized(c, e, v, c->flag_m); }
inline void store_x(Cpu65816* c, Ea e, uint16_t v) { store_sized(c, e, v, c->flag_x); }
inline uint16_t imm_m(Cpu65816* c) { return imm_sized(c, c->flag_m); }
inline uint16_t imm_x(Cpu65816* c) { return imm_sized(c, c->flag_x); }

// Writes the accumulator at the current width; 8-bit keeps B.
inline void set_a(Cpu65816* c, uint16_t v)
{
    if (c->flag_m) {
        c->a = (uint16_t)((c->a & 0xFF00) | (v & 0xFF));
        nz8(c, v);
    } else {
        c->a = v;
        nz16(c, v);
    }
}

inline uint16_t set_index(Cpu65816* c, uint16_t v)
{
    if (c->flag_x) {
        v &= 0xFF;
        nz8(c, v);
    } else {
        nz16(c, v);
    }
    return v;
}

inline void op_ora(Cpu65816* c, uint16_t v) { set_a(c, c->a | v); }
inline void op_and(Cpu65816* c, uint16_t v) { set_a(c, c->a & (c->flag_m ? (v | 0xFF00) : v)); }
inline void op_eor(Cpu65816* c, uint16_t v) { set_a(c, c->a ^ (c->flag_m ? (v & 0xFF) : v)); }
inline void op_lda(Cpu65816* c, uint16_t v) { set_a(c, v); }

// Decimal mode works digit by digit: a digit sum above 9 gets 6 added and
// carries on; V comes from the result before the top digit is corrected.
void adc8(Cpu65816* c, uint32_t op)
{
    uint32_t a = c->a & 0xFF;
    uint32_t r;
    if (!c->flag_d) {
        r = a + op + c->flag_c;
        c->flag_v = (~(a ^ op) & (a ^ r) & 0x80) != 0;
    } else {
        r = (a & 0x0F) + (op & 0x0F) + c->flag_c;
        if (r > 0x09) r = ((r + 0x06) & 0x0F) | 0x10;
        r = (a & 0xF0) + (op & 0xF0) + r;
        c->flag_v = (~(a ^ op) & (a ^ r) & 0x80) != 0;
        if (r > 0x9F) r += 0x60;
    }
    c->flag_c = r > 0xFF;
    set_a(c, (uint16_t)r);
}

void adc16(Cpu65816* c, uint32_t op)
{
    uint32_t a = c->a;
    uint32_t r;
    if (!c->flag_d) {
        r = a + op + c->flag_c;
    } else {
        r = (a & 0x000F) + (op & 0x000F) + c->flag_c;
        if (r > 0x0009) r = ((r + 0x0006) & 0x000F) | 0x0010;
        r = (a & 0x00F0) + (op & 0x00F0) + r;
        if (r > 0x009F) r = ((r + 0x0060) & 0x00FF) | 0x0100;
        r = (a & 0x0F00) + (op & 0x0F00) + r;
        if (r > 0x09FF) r = ((r + 0x0600) & 0x0FFF) | 0x1000;
        r = (a & 0xF000) + (op & 0xF000) + r;
    }
    c->flag_v = (~(a ^ op) & (a ^ r) & 0x8000) != 0;
    if (c->flag_d && r > 0x9FFF) r += 0x6000;
    c->flag_c = r > 0xFFFF;
    set_a(c, (uint16_t)r);
}

// SBC adds the complemented operand; in decimal a digit that produced no
// carry gets 6 taken away (mod 16) and passes none on.
void sbc8(Cpu65816* c, uint32_t op)
{
    uint32_t a = c->a & 0xFF;
    op = ~op & 0xFF;
    uint32_t r;
    if (!c->flag_d) {
        r = a + op + c->flag_c;
        c->flag_v = (~(a ^ op) & (a ^ r) & 0x80) != 0;
    } else {
        r = (a & 0x0F) + (op & 0x0F) + c->flag_c;
        if (r <= 0x0F) r = (r - 0x06) & 0x0F;
        r = (a & 0xF0) + (op & 0xF0) + r;
        c->flag_v = (~(a ^ op) & (a ^ r) & 0x80) != 0;
        c->flag_c = r > 0xFF;
        if (!c->flag_c) r -= 0x60;
        set_a(c, (uint16_t)r);
        return;
    }
    c->flag_c = r > 0xFF;
    set_a(c, (uint16_t)r);
}

void sbc16(Cpu65816* c, uint32_t op)
{
    uint32_t a = c->a;
    op = ~op & 0xFFFF;
    uint32_t r;
    if (!c->flag_d) {
        r = a + op + c->flag_c;
    } else {
        r = (a & 0x000F) + (op & 0x000F) + c->flag_c;
        if (r <= 0x000F) r = (r - 0x0006) & 0x000F;
        r = (a & 0x00F0) + (op & 0x00F0) + r;
        if (r <= 0x00FF) r = (r - 0x0060) & 0x00FF;
        r = (a & 0x0F00) + (op & 0x0F00) + r;
        if (r <= 0x0FFF) r = (r - 0x0600) & 0x0FFF;
        r = (a & 0xF000) + (op & 0xF000) + r;
    }
    c->flag_v = (~(a ^ op) & (a ^ r) & 0x8000) != 0;
    c->flag_c = r > 0xFFFF;
    if (c->flag_d && !c->flag_c) r -= 0x6000;
    set_a(c, (uint16_t)r);
}

inline void op_adc(Cpu65816* c, uint16_t v)
{
    if (c->flag_m) adc8(c, v & 0xFF);
    else adc16(c, v);
}

inline void op_sbc(Cpu65816* c, uint16_t v)
{
    if (c->flag_m) sbc8(c, v & 0xFF);
    else sbc16(c, v);
}

inline void compare(Cpu65816* c, uint16_t reg, uint16_t v, bool wide)
{
    if (wide) {
        uint32_t r = (uint32_t)reg - v;
        c->flag_c = reg >= v;
        nz16(c, r);
    } else {
        uint32_t r = (uint32_t)(reg & 0xFF) - (v & 0xFF);
        c->flag_c = (reg & 0xFF) >= (v & 0xFF);
        nz8(c, r);
    }
}

inline void op_cmp(Cpu65816* c, uint16_t v) { compare(c, c->a, v, !c->flag_m); }
inline void op_cpx(Cpu65816* c, uint16_t v) { compare(c, c->x, v, !c->flag_x); }
inline void op_cpy(Cpu65816* c, uint16_t v) { compare(c, c->y, v, !c->flag_x); }

inline void op_bit(Cpu65816* c, uint16_t v)
{
    if (c->flag_m) {
        c->flag_z = (c->a & v & 0xFF) == 0;
        c->flag_n = (v >> 7) & 1;
        c->flag_v = (v >> 6) & 1;
    } else {
        c->flag_z = (c->a & v) == 0;
        c->flag_n = (v >> 15) & 1;
        c->flag_v = (v >> 14) & 1;
    }
}

inline void op_bit_imm(Cpu65816* c, uint16_t v)
{
    c->flag_z = (c->flag_m ? (c->a & v & 0xFF) : (c->a & v)) == 0;
}

// Shifts and steps at width m on a value; return the result and set flags.
enum RmwOp { RMW_ASL, RMW_LSR, RMW_ROL, RMW_ROR, RMW_INC, RMW_DEC, RMW_TSB, RMW_TRB };

inline uint16_t rmw_apply(Cpu65816* c, RmwOp op, uint16_t v, bool wide)
{
    uint32_t top = wide ? 0x8000 : 0x80;
    uint32_t mask = wide ? 0xFFFF : 0xFF;
    uint32_t r = v;
    switch (op) {
    case RMW_ASL: c->flag_c = (v & top) != 0; r = (v << 1) & mask; break;
    case RMW_LSR: c->flag_c = v & 1; r = v >> 1; break;
    case RMW_ROL: r = ((v << 1) | c->flag_c) & mask; c->flag_c = (v & top) != 0; break;
    case RMW_ROR: r = (v >> 1) | (c->flag_c ? top : 0); c->flag_c = v & 1; break;
    case RMW_INC: r = (v + 1) & mask; break;
    case RMW_DEC: r = (v - 1) & mask; break;
    case RMW_TSB:
        c->flag_z = (c->a & v & mask) == 0;
        return (uint16_t)((v | c->a) & mask);
    case RMW_TRB:
        c->flag_z = (c->a & v & mask) == 0;
        return (uint16_t)(v & ~c->a & mask);
    }
    if (wide) nz16(c, r);
    else nz8(c, r);
    return (uint16_t)r;
}

// Read-modify-write on memory: 16-bit results are written high byte first.
inline void rmw_mem(Cpu65816* c, RmwOp op, Ea e)
{
    if (c->flag_m) {
        uint8_t v = rd8(c, e.lo);
        wr8(c, e.lo, (uint8_t)rmw_apply(c, op, v, false));
        return;
    }
    c->cycles += 2;
    uint16_t v = rd16(c, e);
    wr16(c, e, rmw_apply(c, op, v, true), true);
}

inline void rmw_acc(Cpu65816* c, RmwOp op)
{
    if (c->flag_m) {
        uint16_t r = rmw_apply(c, op, c->a & 0xFF, false);
        c->a = (uint16_t)((c->a & 0xFF00) | r);
    } else {
        c->a = rmw_apply(c, op, c->a, true);
    }
}

// A taken branch costs one cycle more; in emulation mode one more again
// when it lands in another page, as on the 6502.
inline void branch(Cpu65816* c, bool taken)
{
    int8_t off = (int8_t)fetch8(c);
    if (taken) {
        uint16_t to = (uint16_t)(c->pc + off);
        if (c->flag_e && ((to ^ c->pc) & 0xFF00)) c->cycles++;
        c->pc = to;
        c->cycles++;
    }
}

// ============================================================================
// [SECTION] Interrupt entry
// ============================================================================
// Native mode: push PB, PC (high first), P; 4 bytes. Emulation mode: PC and
// P only; a hardware interrupt pushes P with bit 4 (B) clear, BRK with it
// set. Either way I = 1, D = 0, PB = 0 and PC comes from the vector.

enum : uint32_t {
    VEC_COP_N = 0xFFE4, VEC_BRK_N = 0xFFE6, VEC_NMI_N = 0xFFEA, VEC_IRQ_N = 0xFFEE,
    VEC_COP_E = 0xFFF4, VEC_NMI_E = 0xFFFA, VEC_RESET = 0xFFFC, VEC_IRQ_E = 0xFFFE,
};

void enter_vector(Cpu65816* c, uint32_t vec_native, uint32_t vec_emu, bool hardware)
{
    uint8_t p = get_p(c);
    if (c->flag_e) {
        if (hardware) p &= (uint8_t)~0x10;
        else p |= 0x10;
    } else {
        push8(c, c->pb);
        c->cycles++; // the bank byte
    }
    push16(c, c->pc);
    push8(c, p);
    c->flag_i = 1;
    c->flag_d = 0;
    c->pb = 0;
    uint32_t v = c->flag_e ? vec_emu : vec_native;
    c->pc = rd16(c, v, v + 1);
}

[[gnu::noinline, gnu::cold]] void report_brk(Cpu65816* c)
{
    if (s_brk_reports >= 8) return;
    s_brk_reports++;
    std::fprintf(stderr,
                 "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest "
                 "that reaches BRK is off the rails\n",
                 c->pb, (uint16_t)(c->pc - 1), c->flag_m, c->flag_x, c->flag_e, c->s);
}

// ============================================================================
// [SECTION] The step
// ============================================================================

// Block move, one byte per step: PC goes back over the instruction while A
// had not yet reached 0, so the move resumes on the next step (and an
// interrupt can come between bytes).
inline void block_move(Cpu65816* c, int dir)
{
    uint8_t dst = fetch8(c);
    uint8_t src = fetch8(c);
    c->db = dst;
    uint8_t v = rd8(c, (uint32_t)src << 16 | c->x);
    wr8(c, (uint32_t)dst << 16 | c->y, v);
    if (c->flag_x) {
        c->x = (uint16_t)((c->x + dir) & 0xFF);
        c->y = (uint16_t)((c->y + dir) & 0xFF);
    } else {
        c->x = (uint16_t)(c->x + dir);
        c->y = (uint16_t)(c->y + dir);
    }
    uint16_t before = c->a;
    c->a--;
    if (before != 0) c->pc = (uint16_t)(c->pc - 3);
}

// The 256-way dispatch. Every case leaves its penalties in c->cycles.
void execute(Cpu65816* c, uint8_t op)
{
    switch (op) {
    // ---- ORA / AND / EOR / ADC / LDA / CMP / SBC / STA --------------------
#define ALU_GROUP(base, fn)                                                   \
    case base + 0x01: fn(c, load_m(c, am_dp_x_ind(c))); break;                \
    case base + 0x03: fn(c, load_m(c, am_sr(c))); break;                      \
    case base + 0x05: fn(c, load_m(c, am_dp(c))); break;                      \
    case base + 0x07: fn(c, load_m(c, am_dp_long(c))); break;                 \
    case base + 0x0D: fn(c, load_m(c, am_abs(c))); break;                     \
    case base + 0x0F: fn(c, load_m(c, am_long(c))); break;                    \
    case base + 0x11: fn(c, load_m(c, am_dp_ind_y(c, true))); break;          \
    case base + 0x12: fn(c, load_m(c, am_dp_ind(c))); break;                  \
    case base + 0x13: fn(c, load_m(c, am_sr_ind_y(c))); break;                \
    case base + 0x15: fn(c, load_m(c, am_dp_idx(c, c->x))); break;            \
    case base + 0x17: fn(c, load_m(c, am_dp_long_y(c))); break;               \
    case base + 0x19: fn(c, load_m(c, am_abs_idx(c, c->y, true))); break;     \
    case base + 0x1D: fn(c, load_m(c, am_abs_idx(c, c->x, true))); break;     \
    case base + 0x1F: fn(c, load_m(c, am_long_x(c))); break;
    ALU_GROUP(0x00, op_ora)
    ALU_GROUP(0x20, op_and)
    ALU_GROUP(0x40, op_eor)
    ALU_GROUP(0x60, op_adc)
    ALU_GROUP(0xA0, op_lda)
    ALU_GROUP(0xC0, op_cmp)
    ALU_GROUP(0xE0, op_sbc)
#undef ALU_GROUP
    case 0x09: op_ora(c, imm_m(c)); break;
    case 0x29: op_and(c, imm_m(c)); break;
    case 0x49: op_eor(c, imm_m(c)); break;
    case 0x69: op_adc(c, imm_m(c)); break;
    case 0xA9: op_lda(c, imm_m(c)); break;
    case 0xC9: op_cmp(c, imm_m(c)); break;
    case 0xE9: op_sbc(c, imm_m(c)); break;

    case 0x81: store_m(c, am_dp_x_ind(c), c->a); break;
    case 0x83: store_m(c, am_sr(c), c->a); break;
    case 0x85: store_m(c, am_dp(c), c->a); break;
    case 0x87: store_m(c, am_dp_long(c), c->a); break;
    case 0x8D: store_m(c, am_abs(c), c->a); break;
    case 0x8F: store_m(c, am_long(c), c->a); break;
    case 0x91: store_m(c, am_dp_ind_y(c, false), c->a); break;
    case 0x92: store_m(c, am_dp_ind(c), c->a); break;
    case 0x93: store_m(c, am_sr_ind_y(c), c->a); break;
    case 0x95: store_m(c, am_dp_idx(c, c->x), c->a); break;
    case 0x97: store_m(c, am_dp_long_y(c), c->a); break;
    case 0x99: store_m(c, am_abs_idx(c, c->y, false), c->a); break;
    case 0x9D: store_m(c, am_abs_idx(c, c->x, false), c->a); break;
    case 0x9F: store_m(c, am_long_x(c), c->a); break;

    // ---- Index loads, stores, compares; STZ; BIT --------------------------
    case 0xA2: c->x = set_index(c, imm_x(c)); break;
    case 0xA6: c->x = set_index(c, load_x(c, am_dp(c))); break;
    case 0xAE: c->x = set_index(c, load_x(c, am_abs(c))); break;
    case 0xB6: c->x = set_index(c, load_x(c, am_dp_idx(c, c->y))); break;
    case 0xBE: c->x = set_index(c, load_x(c, am_abs_idx(c, c->y, true))); break;
    case 0xA0: c->y = set_index(c, imm_x(c)); break;
    case 0xA4: c->y = set_index(c, load_x(c, am_dp(c))); break;
    case 0xAC: c->y = set_index(c, load_x(c, am_abs(c))); break;
    case 0xB4: c->y = set_index(c, load_x(c, am_dp_idx(c, c->x))); break;
    case 0xBC: c->y = set_index(c, load_x(c, am_abs_idx(c, c->x, true))); break;
    case 0x86: store_x(c, am_dp(c), c->x); break;
    case 0x8E: store_x(c, am_abs(c), c->x); break;
    case 0x96: store_x(c, am_dp_idx(c, c->y), c->x); break;
    case 0x84: store_x(c, am_dp(c), c->y); break;
    case 0x8C: store_x(c, am_abs(c), c->y); break;
    case 0x94: store_x(c, am_dp_idx(c, c->x), c->y); break;
    case 0xE0: op_cpx(c, imm_x(c)); break;
    case 0xE4: op_cpx(c, load_x(c, am_dp(c))); break;
    case 0xEC: op_cpx(c, load_x(c, am_abs(c))); break;
    case 0xC0: op_cpy(c, imm_x(c)); break;
    case 0xC4: op_cpy(c, load_x(c, am_dp(c))); break;
    case 0xCC: op_cpy(c, load_x(c, am_abs(c))); break;
    case 0x64: store_m(c, am_dp(c), 0); break;
    case 0x74: store_m(c, am_dp_idx(c, c->x), 0); break;
    case 0x9C: store_m(c, am_abs(c), 0); break;
    case 0x9E: store_m(c, am_abs_idx(c, c->x, false), 0); break;
    case 0x89: op_bit_imm(c, imm_m(c)); break;
    case 0x24: op_bit(c, load_m(c, am_dp(c))); break;
    case 0x2C: op_bit(c, load_m(c, am_abs(c))); break;
    case 0x34: op_bit(c, load_m(c, am_dp_idx(c, c->x))); break;
    case 0x3C: op_bit(c, load_m(c, am_abs_idx(c, c->x, true))); break;

    // ---- Read-modify-write ------------------------------------------------
#define RMW_GROUP(base, rop)                                                  \
    case base + 0x06: rmw_mem(c, rop, am_dp(c)); break;                       \
    case base + 0x0A: rmw_acc(c, rop); break;                                 \
    case base + 0x0E: rmw_mem(c, rop, am_abs(c)); break;                      \
    case base + 0x16: rmw_mem(c, rop, am_dp_idx(c, c->x)); break;             \
    case base + 0x1E: rmw_mem(c, rop, am_abs_idx(c, c->x, false)); break;
    RMW_GROUP(0x00, RMW_ASL)
    RMW_GROUP(0x20, RMW_ROL)
    RMW_GROUP(0x40, RMW_LSR)
    RMW_GROUP(0x60, RMW_ROR)
#undef RMW_GROUP
    case 0xC6: rmw_mem(c, RMW_DEC, am_dp(c)); break;
    case 0xCE: rmw_mem(c, RMW_DEC, am_abs(c)); break;
    case 0xD6: rmw_mem(c, RMW_DEC, am_dp_idx(c, c->x)); break;
    case 0xDE: rmw_mem(c, RMW_DEC, am_abs_idx(c, c->x, false)); break;
    case 0x3A: rmw_acc(c, RMW_DEC); break;
    case 0xE6: rmw_mem(c, RMW_INC, am_dp(c)); break;
    case 0xEE: rmw_mem(c, RMW_INC, am_abs(c)); break;
    case 0xF6: rmw_mem(c, RMW_INC, am_dp_idx(c, c->x)); break;
    case 0xFE: rmw_mem(c, RMW_INC, am_abs_idx(c, c->x, false)); break;
    case 0x1A: rmw_acc(c, RMW_INC); break;
    case 0x04: rmw_mem(c, RMW_TSB, am_dp(c)); break;
    case 0x0C: rmw_mem(c, RMW_TSB, am_abs(c)); break;
    case 0x14: rmw_mem(c, RMW_TRB, am_dp(c)); break;
    case 0x1C: rmw_mem(c, RMW_TRB, am_abs(c)); break;

    // ---- Index steps and transfers -----------------------------------------
    case 0xE8: c->x = set_index(c, (uint16_t)(c->x + 1)); break; // INX
    case 0xC8: c->y = set_index(c, (uint16_t)(c->y + 1)); break; // INY
    case 0xCA: c->x = set_index(c, (uint16_t)(c->x - 1)); break; // DEX
    case 0x88: c->y = set_index(c, (uint16_t)(c->y - 1)); break; // DEY
    case 0xAA: c->x = set_index(c, c->a); break;                 // TAX
    case 0xA8: c->y = set_index(c, c->a); break;                 // TAY
    case 0xBA: c->x = set_index(c, c->s); break;                 // TSX
    case 0x9B: c->y = set_index(c, c->x); break;                 // TXY
    case 0xBB: c->x = set_index(c, c->y); break;                 // TYX
    case 0x8A: set_a(c, c->x); break;                            // TXA
    case 0x98: set_a(c, c->y); break;                            // TYA
    case 0x9A:                                                   // TXS
        c->s = c->flag_e ? (uint16_t)(0x100 | (c->x & 0xFF)) : c->x;
        break;
    case 0x1B:                                                   // TCS
        c->s = c->flag_e ? (uint16_t)(0x100 | (c->a & 0xFF)) : c->a;
        break;
    case 0x3B: c->a = c->s; nz16(c, c->a); break;                // TSC
    case 0x5B: c->d = c->a; nz16(c, c->d); break;                // TCD
    case 0x7B: c->a = c->d; nz16(c, c->a); break;                // TDC
    case 0xEB:                                                   // XBA
        c->a = (uint16_t)(c->a >> 8 | c->a << 8);
        nz8(c, c->a);
        break;

    // ---- Flags ------------------------------------------------------------
    case 0x18: c->flag_c = 0; break;
    case 0x38: c->flag_c = 1; break;
    case 0x58: c->flag_i = 0; break;
    case 0x78: c->flag_i = 1; break;
    case 0xB8: c->flag_v = 0; break;
    case 0xD8: c->flag_d = 0; break;
    case 0xF8: c->flag_d = 1; break;
    case 0xC2: { uint8_t v = fetch8(c); set_p(c, (uint8_t)(get_p(c) & ~v)); } break; // REP
    case 0xE2: { uint8_t v = fetch8(c); set_p(c, (uint8_t)(get_p(c) | v)); } break;  // SEP
    case 0xFB: {                                                                    // XCE
        uint8_t t = c->flag_c;
        c->flag_c = c->flag_e;
        c->flag_e = t;
        set_p(c, get_p(c));
    } break;

    // ---- Branches ---------------------------------------------------------
    case 0x10: branch(c, !c->flag_n); break;
    case 0x30: branch(c, c->flag_n); break;
    case 0x50: branch(c, !c->flag_v); break;
    case 0x70: branch(c, c->flag_v); break;
    case 0x90: branch(c, !c->flag_c); break;
    case 0xB0: branch(c, c->flag_c); break;
    case 0xD0: branch(c, !c->flag_z); break;
    case 0xF0: branch(c, c->flag_z); break;
    case 0x80: {                                                                                 // BRA
        int8_t off = (int8_t)fetch8(c);
        uint16_t to = (uint16_t)(c->pc + off);
        if (c->flag_e && ((to ^ c->pc) & 0xFF00)) c->cycles++;
        c->pc = to;
    } break;
    case 0x82: { uint16_t off = fetch16(c); c->pc = (uint16_t)(c->pc + off); } break;        // BRL

    // ---- Jumps, calls, returns --------------------------------------------
    case 0x4C: c->pc = fetch16(c); break;                              // JMP a
    case 0x5C: { uint32_t t = fetch24(c); c->pc = (uint16_t)t; c->pb = (uint8_t)(t >> 16); } break; // JML al
    case 0x6C: { uint16_t a = fetch16(c); c->pc = rd16(c, bank0(a)); } break;                    // JMP (a)
    case 0x7C: {                                                                                 // JMP (a,X)
        uint16_t a = (uint16_t)(fetch16(c) + c->x);
        c->pc = rd16(c, (uint32_t)c->pb << 16 | a, (uint32_t)c->pb << 16 | (uint16_t)(a + 1));
    } break;
    case 0xDC: {                                                                                 // JML [a]
        uint16_t a = fetch16(c);
        uint32_t t = dp_pointer24(c, a);
        c->pc = (uint16_t)t;
        c->pb = (uint8_t)(t >> 16);
    } break;
    case 0x20: { uint16_t t = fetch16(c); push16(c, (uint16_t)(c->pc - 1)); c->pc = t; } break;  // JSR a
    case 0x22: {                                                                                 // JSL al
        // The bank byte is fetched after PB is pushed, as the processor
        // orders its cycles.
        uint16_t t = fetch16(c);
        push8_wide(c, c->pb);
        uint8_t bank = fetch8(c);
        push16_wide(c, (uint16_t)(c->pc - 1));
        stack_page_one(c);
        c->pc = t;
        c->pb = bank;
    } break;
    case 0xFC: {                                                                                 // JSR (a,X)
        // The return address (that of the operand's high byte) is pushed
        // between the two operand fetches; the pointer is read in PB and
        // its address wraps inside the bank.
        uint8_t lo = fetch8(c);
        push16_wide(c, c->pc);
        uint8_t hi = fetch8(c);
        stack_page_one(c);
        uint16_t a = (uint16_t)((lo | hi << 8) + c->x);
        c->pc = rd16(c, (uint32_t)c->pb << 16 | a, (uint32_t)c->pb << 16 | (uint16_t)(a + 1));
    } break;
    case 0x60: c->pc = (uint16_t)(pull16(c) + 1); break;                                         // RTS
    case 0x6B:                                                                                   // RTL
        c->pc = (uint16_t)(pull16_wide(c) + 1);
        c->pb = pull8_wide(c);
        stack_page_one(c);
        break;
    case 0x40:                                                                                   // RTI
        set_p(c, pull8(c));
        c->pc = pull16(c);
        if (!c->flag_e) {
            c->pb = pull8(c);
            c->cycles++;
        }
        break;

    // ---- Stack ------------------------------------------------------------
    case 0x48:                                                   // PHA
        if (c->flag_m) push8(c, (uint8_t)c->a);
        else { push16(c, c->a); c->cycles++; }
        break;
    case 0xDA:                                                   // PHX
        if (c->flag_x) push8(c, (uint8_t)c->x);
        else { push16(c, c->x); c->cycles++; }
        break;
    case 0x5A:                                                   // PHY
        if (c->flag_x) push8(c, (uint8_t)c->y);
        else { push16(c, c->y); c->cycles++; }
        break;
    case 0x68:                                                   // PLA
        if (c->flag_m) set_a(c, pull8(c));
        else { set_a(c, pull16(c)); c->cycles++; }
        break;
    case 0xFA:                                                   // PLX
        if (c->flag_x) c->x = set_index(c, pull8(c));
        else { c->x = set_index(c, pull16(c)); c->cycles++; }
        break;
    case 0x7A:                                                   // PLY
        if (c->flag_x) c->y = set_index(c, pull8(c));
        else { c->y = set_index(c, pull16(c)); c->cycles++; }
        break;
    case 0x08: push8(c, get_p(c)); break;                        // PHP
    case 0x28: set_p(c, pull8(c)); break;                        // PLP
    case 0x8B: push8_wide(c, c->db); stack_page_one(c); break;  // PHB
    case 0xAB: c->db = pull8_wide(c); stack_page_one(c); nz8(c, c->db); break; // PLB
    case 0x4B: push8_wide(c, c->pb); stack_page_one(c); break;  // PHK
    case 0x0B: push16_wide(c, c->d); stack_page_one(c); break;  // PHD
    case 0x2B: c->d = pull16_wide(c); stack_page_one(c); nz16(c, c->d); break; // PLD
    case 0xF4: {                                                 // PEA
        uint16_t v = fetch16(c);
        if (v == 0xC2AE && (c->options & CPU65816_OPT_PEA_C2AE_CLEARS_Y)) c->y = 0;
        push16_wide(c, v);
        stack_page_one(c);
    } break;
    case 0xD4: {                                                 // PEI
        uint8_t d = fetch8(c);
        dp_penalty(c);
        push16_wide(c, dp_pointer16(c, (uint32_t)c->d + d));
        stack_page_one(c);
    } break;
    case 0x62: {                                                 // PER
        uint16_t off = fetch16(c);
        push16_wide(c, (uint16_t)(c->pc + off));
        stack_page_one(c);
    } break;

    // ---- Block moves ------------------------------------------------------
    case 0x54: block_move(c, +1); break;                         // MVN
    case 0x44: block_move(c, -1); break;                         // MVP

    // ---- Software interrupts and the rest ---------------------------------
    // Both read their signature byte (a bus cycle the handler never sees)
    // and push the bank too in native mode: 7 cycles, 8 native.
    case 0x00:                                                   // BRK
        if (c->report_brk) report_brk(c);
        fetch8(c);
        enter_vector(c, VEC_BRK_N, VEC_IRQ_E, false);
        break;
    case 0x02:                                                   // COP
        fetch8(c);
        enter_vector(c, VEC_COP_N, VEC_COP_E, false);
        break;
    case 0xEA: break;                                            // NOP
    case 0x42: c->pc++; break;                                   // WDM
    case 0xCB: c->waiting = 1; break;                            // WAI
    case 0xDB: c->stopped = 1; break;                            // STP
    }
}

} // namespace

int runOpcode(Cpu65816* c)
{
    c->cycles = 0;
    c->io_early = 0;
    g_interp_step_calls++;
    int diag = diag_flags();
    if ((diag & DIAG_PHASE) && (g_interp_step_calls & 7) == 0) {
        uint32_t at = pbpc(c);
        uint32_t slot = (uint32_t)(at * 0x9E3779B1u) >> 20;
        g_interp_phase_hits[slot]++;
        g_interp_phase_last[slot] = at;
        g_interp_phase_samples++;
    }
    if (c->stopped) return c->cycles = 1;
    if (c->waiting) {
        if (!c->nmi_pending && !c->irq_line) return c->cycles = 1;
        c->waiting = 0; // a pending IRQ ends WAI even with I set
    }
    if (c->nmi_pending) {
        c->nmi_pending = 0;
        c->cycles = 7;
        enter_vector(c, VEC_NMI_N, VEC_NMI_E, true);
        return c->cycles;
    }
    if (c->irq_line && !c->flag_i) {
        c->irq_line = 0;
        c->cycles = 7;
        enter_vector(c, VEC_IRQ_N, VEC_IRQ_E, true);
        return c->cycles;
    }

    uint32_t at = pbpc(c);
    uint8_t op = rd8(c, at);
    c->pc++;
    g_interp_op_pc = at;
    c->cycles = (uint8_t)g_interp_base_cycles[op];
    if (!(diag & DIAG_OPCODE_HIST)) {
        execute(c, op);
    } else if ((s_opcode_hist_counter++ & 63) == 0) {
        uint64_t t0 = interp_perf_clock_ns();
        execute(c, op);
        uint64_t dt = interp_perf_clock_ns() - t0;
        g_interp_opcode_count[op]++;
        uint64_t sum = (uint64_t)g_interp_opcode_ns[op] + dt;
        g_interp_opcode_ns[op] = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
    } else {
        execute(c, op);
    }
    g_interp_instructions++;
    g_interp_cycle_total += c->cycles;
    uint32_t page = (at >> 8) & 0xFFFF;
    g_interp_page_cycles[page] += c->cycles;
    g_interp_page_instructions[page]++;
    return c->cycles;
}

// ============================================================================
// [SECTION] Reset, saved form, clock
// ============================================================================

uint8_t interp_cpu_get_p(const Cpu65816* cpu) { return get_p(cpu); }
void interp_cpu_set_p(Cpu65816* cpu, uint8_t p) { set_p(cpu, p); }

void interp_cpu_reset(Cpu65816* c)
{
    c->a = c->x = c->y = 0;
    c->s = 0x0100;
    c->d = 0;
    c->pb = c->db = 0;
    c->flag_c = c->flag_z = c->flag_v = c->flag_n = 0;
    c->flag_i = 1;
    c->flag_d = 0;
    c->flag_x = c->flag_m = 1;
    c->flag_e = 1;
    c->irq_line = c->nmi_pending = c->waiting = c->stopped = 0;
    c->cycles = 0;
    c->pc = (uint16_t)(rd8(c, VEC_RESET) | rd8(c, VEC_RESET + 1) << 8);
}

// Saved form, 28 bytes little-endian:
//   0  A, 2 X, 4 Y, 6 S, 8 PC, 10 D (u16 each); 12 PB, 13 DB;
//   14 C, 15 Z, 16 V, 17 N, 18 I, 19 D, 20 x, 21 m, 22 e,
//   23 irq_line, 24 nmi_pending, 25 waiting, 26 stopped, 27 report_brk.
void interp_cpu_serialize(Cpu65816* c, StateStream* s)
{
    if (!c || !s) return;
    state_u16(s, c->a);
    state_u16(s, c->x);
    state_u16(s, c->y);
    state_u16(s, c->s);
    state_u16(s, c->pc);
    state_u16(s, c->d);
    state_u8(s, c->pb);
    state_u8(s, c->db);
    uint8_t* bytes[] = {&c->flag_c, &c->flag_z, &c->flag_v, &c->flag_n, &c->flag_i, &c->flag_d, &c->flag_x,
                        &c->flag_m, &c->flag_e, &c->irq_line, &c->nmi_pending, &c->waiting, &c->stopped,
                        &c->report_brk};
    for (uint8_t* b : bytes) state_u8(s, *b);
    if (state_stream_loading(s)) {
        // A state from outside may hold any byte; the core relies on 0/1
        // flags and on the mode invariants.
        for (uint8_t* b : bytes) *b = *b ? 1 : 0;
        apply_mode_invariants(c);
    }
}

void interp_cpu_set_brk_report(Cpu65816* cpu, bool on)
{
    if (cpu) cpu->report_brk = on ? 1 : 0;
}

uint64_t interp_perf_clock_ns()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
