// The SPC700 interpreter: one whole instruction per spc_step, memory through
// the APU bus, flags kept unpacked.
#include "runtime/apu/spc700.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/apu/apu.h"
#include "runtime/state_stream.h"

// clang-format off
const uint8_t g_spc_cycle_table[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8, // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6, // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4, // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8, // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6, // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3, // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5, // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6, // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5, // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5, // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4, // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4, // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9, // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3, // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3, // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3, // F
};
// clang-format on

// ---- Trace ------------------------------------------------------------------

static int s_trace = -1;   // -1 undecided
// These two arrays form one ring: the same index holds an instruction's address and its opcode.
// s_trace_pos is 16 bits wide, so it wraps from 65535 to 0 exactly at SPC_TRACE_SIZE; another ring
// size would need an explicit wrap.
static uint16_t s_trace_pc[SPC_TRACE_SIZE];
static uint8_t s_trace_op[SPC_TRACE_SIZE];
static uint16_t s_trace_pos;
static uint32_t s_trace_count;

bool spc_tracing()
{
    // Only the variable's presence counts, so a value of "0" also turns tracing on. The answer is
    // kept, so later changes to the environment have no effect, though spc_trace_force can still
    // override it.
    if (s_trace < 0) s_trace = std::getenv("KORVANE_SPC_TRACE") ? 1 : 0;
    return s_trace != 0;
}

void spc_trace_force(bool on)
{
    s_trace = on ? 1 : 0;
    s_trace_pos = 0;
    s_trace_count = 0;
}

static void trace_dump_halt(uint16_t pc, uint8_t op)
{
    const char* name = op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other";
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, op, name,
                 s_trace_count);
    uint32_t n = s_trace_count < SPC_TRACE_SIZE ? s_trace_count : SPC_TRACE_SIZE;
    // Steps back n entries from the next free slot and relies on 16-bit wrap: with s_trace_pos 3
    // and n 5 the start is 65534, and the loop prints 65534, 65535, 0, 1, 2. With a full ring,
    // subtracting 65536 leaves s_trace_pos itself, which is the oldest entry.
    uint16_t start = (uint16_t)(s_trace_pos - n);
    for (uint32_t k = 0; k < n; k++) {
        uint16_t i = (uint16_t)(start + k);
        std::fprintf(stderr, "[spc] %04x: %02x\n", s_trace_pc[i], s_trace_op[i]);
    }
    // s_trace_pos stays where it is, so the next dump covers only instructions recorded after this
    // one.
    s_trace_count = 0;
}

// ---- Memory -----------------------------------------------------------------

static inline uint8_t rd(SpcState* s, uint16_t a)
{
    ApuState* b = s->bus;
    // Addresses outside $F0-$FF and $FFC0-$FFFF read RAM directly, without a bus call. The loop
    // watcher gets the value actually read, so it can only be told afterwards.
    uint8_t v = ((a & 0xFFF0) == 0x00F0 || a >= 0xFFC0) ? apu_bus_read(b, a) : b->ram[a];
    if (s->watch) apu_loop_note_read(b, a, v);
    return v;
}

static inline void wr(SpcState* s, uint16_t a, uint8_t v)
{
    ApuState* b = s->bus;
    // Noted before the I/O test, because the early return below would otherwise leave register
    // writes unreported.
    if (s->watch) apu_loop_note_write(b);
    if ((a & 0xFFF0) == 0x00F0) {
        apu_bus_write(b, a, v);
        return;
    }
    // Writes at $FFC0 and above land in RAM, even though rd sends reads of that range to the bus.
    b->ram[a] = v;
}

// pc is 16 bits, so a fetch at $FFFF continues at $0000. Opcode and operand bytes go through rd as
// well, so the loop watcher also sees the code bytes.
static inline uint8_t fetch(SpcState* s) { return rd(s, s->pc++); }
static inline uint16_t fetch16(SpcState* s)
{
    uint8_t lo = fetch(s);
    return (uint16_t)(lo | fetch(s) << 8);
}
static inline uint16_t dp(const SpcState* s, uint8_t off) { return (uint16_t)(s->p << 8 | off); }
// The byte after a direct-page address, within the same page.
static inline uint16_t dp_next(uint16_t a) { return (uint16_t)((a & 0xFF00) | ((a + 1) & 0xFF)); }
// The high byte comes from the same page: a pointer at $01FF takes its low byte from $01FF and its
// high byte from $0100, not $0200.
static inline uint16_t rd16_dp(SpcState* s, uint16_t a)
{
    uint8_t lo = rd(s, a);
    return (uint16_t)(lo | rd(s, dp_next(a)) << 8);
}

// sp names the next free byte, so the write comes before the decrement, and pull increments before
// it reads. Both wrap in 8 bits: a push at sp 00 writes $0100 and leaves sp at FF, still in page
// 1.
static inline void push(SpcState* s, uint8_t v)
{
    wr(s, (uint16_t)(0x0100 | s->sp), v);
    s->sp--;
}
static inline uint8_t pull(SpcState* s)
{
    s->sp++;
    return rd(s, (uint16_t)(0x0100 | s->sp));
}
// High byte first, because the return instructions pull the low byte first.
static inline void push_pc(SpcState* s)
{
    push(s, (uint8_t)(s->pc >> 8));
    push(s, (uint8_t)s->pc);
}

// Addressing modes returning an effective address.
static inline uint16_t ea_dp(SpcState* s) { return dp(s, fetch(s)); }
// The sum is cut to 8 bits, so indexing stays in the direct page: offset F0 with X 20 gives 10.
// The absolute forms below wrap only at 64 KB.
static inline uint16_t ea_dpx(SpcState* s) { return dp(s, (uint8_t)(fetch(s) + s->x)); }
static inline uint16_t ea_dpy(SpcState* s) { return dp(s, (uint8_t)(fetch(s) + s->y)); }
static inline uint16_t ea_abs(SpcState* s) { return fetch16(s); }
static inline uint16_t ea_absx(SpcState* s) { return (uint16_t)(fetch16(s) + s->x); }
static inline uint16_t ea_absy(SpcState* s) { return (uint16_t)(fetch16(s) + s->y); }
static inline uint16_t ea_ix(const SpcState* s) { return dp(s, s->x); }
static inline uint16_t ea_iy(const SpcState* s) { return dp(s, s->y); }
// X is added before the pointer is read, so it chooses the pointer. In ea_idy, Y is added to the
// address the pointer holds and can carry into the next page.
static inline uint16_t ea_idx(SpcState* s) { return rd16_dp(s, dp(s, (uint8_t)(fetch(s) + s->x))); }
static inline uint16_t ea_idy(SpcState* s) { return (uint16_t)(rd16_dp(s, ea_dp(s)) + s->y); }

// ---- Flags and ALU ------------------------------------------------------------

static inline void nz(SpcState* s, uint8_t v)
{
    s->n = v >> 7;
    s->z = v == 0;
}
static inline void nz16(SpcState* s, uint16_t v)
{
    s->n = (uint8_t)(v >> 15);
    s->z = v == 0;
}

static inline uint8_t op_or(SpcState* s, uint8_t a, uint8_t b)
{
    uint8_t r = a | b;
    nz(s, r);
    return r;
}
static inline uint8_t op_and(SpcState* s, uint8_t a, uint8_t b)
{
    uint8_t r = a & b;
    nz(s, r);
    return r;
}
static inline uint8_t op_eor(SpcState* s, uint8_t a, uint8_t b)
{
    uint8_t r = a ^ b;
    nz(s, r);
    return r;
}
// Returns a unchanged so that the shared ALU path can assign the result to A for compares too. c
// means "no borrow" (a >= b); h and v are left alone.
static inline uint8_t op_cmp(SpcState* s, uint8_t a, uint8_t b)
{
    int r = a - b;
    s->c = r >= 0;
    nz(s, (uint8_t)r);
    return a;
}
static inline uint8_t op_adc(SpcState* s, uint8_t a, uint8_t b)
{
    int r = a + b + s->c;
    s->c = r > 0xFF;
    // a ^ b ^ r leaves the carry into each bit, so bit 4 is the carry out of the low nibble: 0F ^
    // 01 ^ 10 = 1E has it set.
    s->h = ((a ^ b ^ r) & 0x10) != 0;
    // Overflow needs two operands of the same sign and a result of the other: 70 + 20 = 90 sets v,
    // while 70 + 90 cannot.
    s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
    nz(s, (uint8_t)r);
    return (uint8_t)r;
}
// Adding the complement makes c mean "no borrow" on the way in and out: 05 - 03 with c 1 is 05 +
// FC + 1 = 102, so the result is 02 and c stays 1. With c 0 the result is one lower.
static inline uint8_t op_sbc(SpcState* s, uint8_t a, uint8_t b) { return op_adc(s, a, (uint8_t)~b); }

static inline uint8_t op_asl(SpcState* s, uint8_t v)
{
    s->c = v >> 7;
    v = (uint8_t)(v << 1);
    nz(s, v);
    return v;
}
static inline uint8_t op_rol(SpcState* s, uint8_t v)
{
    // The old carry enters at bit 0, so it must be saved before c takes the outgoing bit 7. op_ror
    // does the same in the other direction.
    uint8_t c = s->c;
    s->c = v >> 7;
    v = (uint8_t)(v << 1 | c);
    nz(s, v);
    return v;
}
static inline uint8_t op_lsr(SpcState* s, uint8_t v)
{
    s->c = v & 1;
    v >>= 1;
    nz(s, v);
    return v;
}
static inline uint8_t op_ror(SpcState* s, uint8_t v)
{
    uint8_t c = s->c;
    s->c = v & 1;
    v = (uint8_t)(v >> 1 | c << 7);
    nz(s, v);
    return v;
}
// c is not touched, here or in op_dec, so a counter can be stepped in the middle of a multi-byte
// addition.
static inline uint8_t op_inc(SpcState* s, uint8_t v)
{
    v++;
    nz(s, v);
    return v;
}
static inline uint8_t op_dec(SpcState* s, uint8_t v)
{
    v--;
    nz(s, v);
    return v;
}

typedef uint8_t (*AluOp)(SpcState*, uint8_t, uint8_t);
typedef uint8_t (*RmwOp)(SpcState*, uint8_t);

uint8_t spc_get_psw(const SpcState* s)
{
    // Relies on each flag being exactly 0 or 1: a 2 in c would show up as z. Code that sets a flag
    // must therefore store a comparison result or a single masked bit.
    return (uint8_t)(s->n << 7 | s->v << 6 | s->p << 5 | s->b << 4 | s->h << 3 | s->i << 2 | s->z << 1 | s->c);
}

void spc_set_psw(SpcState* s, uint8_t v)
{
    s->n = v >> 7 & 1;
    s->v = v >> 6 & 1;
    s->p = v >> 5 & 1;
    s->b = v >> 4 & 1;
    s->h = v >> 3 & 1;
    s->i = v >> 2 & 1;
    s->z = v >> 1 & 1;
    s->c = v & 1;
}

// The offset byte is fetched whether or not the branch is taken, so pc is past the instruction and
// the offset counts from there. The 2 extra cycles are added to the table value spc_step has
// already stored.
static inline void branch(SpcState* s, bool take)
{
    int8_t rel = (int8_t)fetch(s);
    if (take) {
        s->pc = (uint16_t)(s->pc + rel);
        s->cycles += 2;
    }
}

static inline uint16_t ya(const SpcState* s) { return (uint16_t)(s->y << 8 | s->a); }
static inline void set_ya(SpcState* s, uint16_t v)
{
    s->a = (uint8_t)v;
    s->y = (uint8_t)(v >> 8);
}

// The 13-bit address and bit number of the absolute-bit group.
static inline void mem_bit(SpcState* s, uint16_t* addr, uint8_t* bit)
{
    // The top three bits of the operand word are the bit number: 6123 means bit 3 of $0123. Only
    // $0000-$1FFF can be reached this way.
    uint16_t w = fetch16(s);
    *addr = w & 0x1FFF;
    *bit = (uint8_t)(w >> 13);
}

// ---- Dispatch -----------------------------------------------------------------

// The eight ALU operations on A by opcode bits 5-7 (OR AND EOR CMP ADC SBC);
// rows C-F of columns 4-8 are moves and handled separately.
static inline AluOp alu_for(uint8_t op)
{
    // The caller passes only rows 0-B, so op >> 5 runs from 0 to 5 and the default stands for 5.
    switch (op >> 5) {
    case 0: return op_or;
    case 1: return op_and;
    case 2: return op_eor;
    case 3: return op_cmp;
    case 4: return op_adc;
    default: return op_sbc;
    }
}

static inline RmwOp rmw_for(uint8_t op)
{
    switch (op >> 5) {
    case 0: return op_asl;
    case 1: return op_rol;
    case 2: return op_lsr;
    case 3: return op_ror;
    case 4: return op_dec;
    default: return op_inc;
    }
}

// Columns 1 to 3 are consumed for all sixteen rows, but columns 4-9, B and C only below row C, so
// the switch at the end receives the irregular rest. Every fetch moves pc, so operands must be
// fetched in their encoded order and exactly once.
void spc_execute(SpcState* s, uint8_t op)
{
    // Regular groups first: the ALU block (columns 4-9 of rows 0-B), the
    // read-modify-write block (columns B and C of rows 0-B), TCALL, SET1/CLR1
    // and BBS/BBC.
    uint8_t lo = op & 0x0F, hi = op >> 4;
    if (hi < 0xC && lo >= 4 && lo <= 9) {
        AluOp f = alu_for(op);
        bool cmp = (op >> 5) == 3;
        uint8_t a = s->a;
        // The top three opcode bits chose the operation; the low five choose the addressing. 88,
        // for example, is operation 4 (ADC) with mode 08, an immediate operand.
        switch (op & 0x1F) {
        case 0x04: s->a = f(s, a, rd(s, ea_dp(s))); break;
        case 0x05: s->a = f(s, a, rd(s, ea_abs(s))); break;
        case 0x06: s->a = f(s, a, rd(s, ea_ix(s))); break;
        case 0x07: s->a = f(s, a, rd(s, ea_idx(s))); break;
        case 0x08: s->a = f(s, a, fetch(s)); break;
        case 0x09: {   // dp,dp: source byte first, then destination
            uint8_t src = rd(s, ea_dp(s));
            uint16_t d = ea_dp(s);
            // The destination is the left operand, which matters for CMP and SBC: the result is
            // destination minus source.
            uint8_t r = f(s, rd(s, d), src);
            // A compare only sets flags. Writing the unchanged value back would still reach the
            // bus when the destination is an I/O register.
            if (!cmp) wr(s, d, r);
            return;
        }
        case 0x14: s->a = f(s, a, rd(s, ea_dpx(s))); break;
        case 0x15: s->a = f(s, a, rd(s, ea_absx(s))); break;
        case 0x16: s->a = f(s, a, rd(s, ea_absy(s))); break;
        case 0x17: s->a = f(s, a, rd(s, ea_idy(s))); break;
        case 0x18: {   // dp,#imm: immediate first
            uint8_t imm = fetch(s);
            uint16_t d = ea_dp(s);
            uint8_t r = f(s, rd(s, d), imm);
            if (!cmp) wr(s, d, r);
            return;
        }
        case 0x19: {   // (X),(Y)
            uint8_t src = rd(s, ea_iy(s));
            uint16_t d = ea_ix(s);
            uint8_t r = f(s, rd(s, d), src);
            if (!cmp) wr(s, d, r);
            return;
        }
        }
        return;
    }
    if (hi < 0xC && (lo == 0xB || lo == 0xC)) {
        RmwOp f = rmw_for(op);
        uint16_t addr;
        switch (op & 0x1F) {
        case 0x0B: addr = ea_dp(s); break;
        case 0x1B: addr = ea_dpx(s); break;
        case 0x0C: addr = ea_abs(s); break;
        default: s->a = f(s, s->a); return;   // 0x1C: accumulator
        }
        // The address is worked out once and used for both accesses, since a second ea_ call would
        // consume further code bytes.
        wr(s, addr, f(s, rd(s, addr)));
        return;
    }
    if (lo == 0x1) {   // TCALL n
        push_pc(s);
        // The vectors run downwards from $FFDE, two bytes for each call number: 01 uses $FFDE and
        // F1 uses $FFDE - 30 = $FFC0.
        uint16_t v = (uint16_t)(0xFFDE - 2 * hi);
        s->pc = (uint16_t)(rd(s, v) | rd(s, (uint16_t)(v + 1)) << 8);
        return;
    }
    if (lo == 0x2) {   // SET1 / CLR1 dp.bit
        uint16_t d = ea_dp(s);
        // Bits 5-7 of the opcode give the bit number and bit 4 chooses clearing: B2 clears bit 5,
        // A2 sets it.
        uint8_t m = (uint8_t)(1u << (op >> 5));
        uint8_t v = rd(s, d);
        wr(s, d, (op & 0x10) ? (uint8_t)(v & ~m) : (uint8_t)(v | m));
        return;
    }
    if (lo == 0x3) {   // BBS / BBC dp.bit, rel
        // The direct-page operand comes before the offset in the code, so this read must be
        // finished before branch fetches the offset.
        uint8_t v = rd(s, ea_dp(s));
        bool set = (v >> (op >> 5)) & 1;
        branch(s, (op & 0x10) ? !set : set);
        return;
    }

    switch (op) {
    // ---- Branches, jumps, calls ------------------------------------------------
    case 0x10: branch(s, !s->n); break;
    case 0x30: branch(s, s->n); break;
    case 0x50: branch(s, !s->v); break;
    case 0x70: branch(s, s->v); break;
    case 0x90: branch(s, !s->c); break;
    case 0xB0: branch(s, s->c); break;
    case 0xD0: branch(s, !s->z); break;
    case 0xF0: branch(s, s->z); break;
    // Does not go through branch, because the table's 4 cycles already include the jump. The
    // offset is read without moving pc, and the + 1 steps over it.
    case 0x2F: s->pc = (uint16_t)(s->pc + 1 + (int8_t)rd(s, s->pc)); break;   // BRA
    case 0x2E: {   // CBNE dp, rel
        uint8_t v = rd(s, ea_dp(s));
        // The comparison is done outside op_cmp, so the flags stay as they were. The DBNZ forms
        // below leave them alone too.
        branch(s, s->a != v);
        break;
    }
    case 0xDE: {   // CBNE dp+X, rel
        uint8_t v = rd(s, ea_dpx(s));
        branch(s, s->a != v);
        break;
    }
    case 0x6E: {   // DBNZ dp, rel
        uint16_t d = ea_dp(s);
        uint8_t v = (uint8_t)(rd(s, d) - 1);
        wr(s, d, v);
        branch(s, v != 0);
        break;
    }
    case 0xFE:   // DBNZ Y, rel
        s->y--;
        branch(s, s->y != 0);
        break;
    case 0x5F: s->pc = fetch16(s); break;
    case 0x1F: {   // JMP [!abs+X]
        uint16_t a = ea_absx(s);
        s->pc = (uint16_t)(rd(s, a) | rd(s, (uint16_t)(a + 1)) << 8);
        break;
    }
    case 0x3F: {
        uint16_t t = fetch16(s);
        // Pushed after the target has been fetched, so the saved pc is the address of the next
        // instruction.
        push_pc(s);
        s->pc = t;
        break;
    }
    case 0x4F: {
        uint8_t u = fetch(s);
        push_pc(s);
        s->pc = (uint16_t)(0xFF00 | u);
        break;
    }
    case 0x0F:   // BRK
        push_pc(s);
        // The flags are saved before b and i change, so a later 7F restores them as they were
        // before the call.
        push(s, spc_get_psw(s));
        s->b = 1;
        s->i = 0;
        s->pc = (uint16_t)(rd(s, 0xFFDE) | rd(s, 0xFFDF) << 8);
        break;
    case 0x6F: {
        uint8_t l = pull(s);
        s->pc = (uint16_t)(l | pull(s) << 8);
        break;
    }
    case 0x7F: {
        // PSW was pushed last, so it comes off first, followed by the low and high bytes of pc.
        spc_set_psw(s, pull(s));
        uint8_t l = pull(s);
        s->pc = (uint16_t)(l | pull(s) << 8);
        break;
    }

    // ---- Flags -----------------------------------------------------------------
    case 0x00: break;
    case 0x20: s->p = 0; break;
    case 0x40: s->p = 1; break;
    case 0x60: s->c = 0; break;
    case 0x80: s->c = 1; break;
    case 0xA0: s->i = 1; break;
    case 0xC0: s->i = 0; break;
    case 0xE0: s->v = 0; s->h = 0; break;
    case 0xED: s->c ^= 1; break;
    case 0xEF:
    case 0xFF: s->halted = 1; break;

    // ---- Moves into registers ------------------------------------------------------
    case 0xE4: s->a = rd(s, ea_dp(s)); nz(s, s->a); break;
    case 0xF4: s->a = rd(s, ea_dpx(s)); nz(s, s->a); break;
    case 0xE5: s->a = rd(s, ea_abs(s)); nz(s, s->a); break;
    case 0xF5: s->a = rd(s, ea_absx(s)); nz(s, s->a); break;
    case 0xE6: s->a = rd(s, ea_ix(s)); nz(s, s->a); break;
    case 0xF6: s->a = rd(s, ea_absy(s)); nz(s, s->a); break;
    case 0xE7: s->a = rd(s, ea_idx(s)); nz(s, s->a); break;
    case 0xF7: s->a = rd(s, ea_idy(s)); nz(s, s->a); break;
    case 0xE8: s->a = fetch(s); nz(s, s->a); break;
    // The address uses X before the increment, and the flags describe the loaded byte, not X. X
    // wraps from FF to 00, so the walk stays in the direct page.
    case 0xBF: s->a = rd(s, ea_ix(s)); s->x++; nz(s, s->a); break;
    case 0xCD: s->x = fetch(s); nz(s, s->x); break;
    case 0xF8: s->x = rd(s, ea_dp(s)); nz(s, s->x); break;
    case 0xF9: s->x = rd(s, ea_dpy(s)); nz(s, s->x); break;
    case 0xE9: s->x = rd(s, ea_abs(s)); nz(s, s->x); break;
    case 0x8D: s->y = fetch(s); nz(s, s->y); break;
    case 0xEB: s->y = rd(s, ea_dp(s)); nz(s, s->y); break;
    case 0xFB: s->y = rd(s, ea_dpx(s)); nz(s, s->y); break;
    case 0xEC: s->y = rd(s, ea_abs(s)); nz(s, s->y); break;
    case 0x5D: s->x = s->a; nz(s, s->x); break;
    case 0x7D: s->a = s->x; nz(s, s->a); break;
    case 0xDD: s->a = s->y; nz(s, s->a); break;
    case 0xFD: s->y = s->a; nz(s, s->y); break;
    case 0x9D: s->x = s->sp; nz(s, s->x); break;
    // Unlike the register moves above, loading sp leaves n and z alone.
    case 0xBD: s->sp = s->x; break;

    // ---- Stores (the destination is read first, as the hardware does) -----------
#define STORE(ADDR, VAL)           \
    {                              \
        uint16_t ad_ = (ADDR);     \
        rd(s, ad_);                \
        wr(s, ad_, (VAL));         \
        break;                     \
    }
    // The macro stores the address in ad_ because the ea_ helpers fetch operands and must run only
    // once. It brings its own break, so these cases do not fall through.
    case 0xC4: STORE(ea_dp(s), s->a)
    case 0xD4: STORE(ea_dpx(s), s->a)
    case 0xC5: STORE(ea_abs(s), s->a)
    case 0xD5: STORE(ea_absx(s), s->a)
    case 0xC6: STORE(ea_ix(s), s->a)
    case 0xD6: STORE(ea_absy(s), s->a)
    case 0xC7: STORE(ea_idx(s), s->a)
    case 0xD7: STORE(ea_idy(s), s->a)
    case 0xD8: STORE(ea_dp(s), s->x)
    case 0xD9: STORE(ea_dpy(s), s->x)
    case 0xC9: STORE(ea_abs(s), s->x)
    case 0xCB: STORE(ea_dp(s), s->y)
    case 0xDB: STORE(ea_dpx(s), s->y)
    case 0xCC: STORE(ea_abs(s), s->y)
    case 0x8F: {   // MOV dp,#imm
        // The immediate byte precedes the address in the code, so it must be fetched before ea_dp
        // runs.
        uint8_t imm = fetch(s);
        STORE(ea_dp(s), imm)
    }
#undef STORE
    case 0xAF: wr(s, ea_ix(s), s->a); s->x++; break;   // MOV (X)+,A: no read
    case 0xFA: {   // MOV dp,dp: no read of the destination
        // The source is read in its own statement because C++ does not fix the order in which
        // function arguments are evaluated; both operands are fetched through pc.
        uint8_t v = rd(s, ea_dp(s));
        wr(s, ea_dp(s), v);
        break;
    }

    // ---- Compares with X and Y ------------------------------------------------------
    case 0xC8: op_cmp(s, s->x, fetch(s)); break;
    case 0x3E: op_cmp(s, s->x, rd(s, ea_dp(s))); break;
    case 0x1E: op_cmp(s, s->x, rd(s, ea_abs(s))); break;
    case 0xAD: op_cmp(s, s->y, fetch(s)); break;
    case 0x7E: op_cmp(s, s->y, rd(s, ea_dp(s))); break;
    case 0x5E: op_cmp(s, s->y, rd(s, ea_abs(s))); break;

    // ---- Register increments ---------------------------------------------------------
    case 0x1D: s->x = op_dec(s, s->x); break;
    case 0x3D: s->x = op_inc(s, s->x); break;
    case 0xDC: s->y = op_dec(s, s->y); break;
    case 0xFC: s->y = op_inc(s, s->y); break;

    // ---- Stack -----------------------------------------------------------------------
    case 0x0D: push(s, spc_get_psw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    // Of the four pulls, only this one changes flags, by replacing all of them; the register pulls
    // skip nz.
    case 0x8E: spc_set_psw(s, pull(s)); break;
    case 0xAE: s->a = pull(s); break;
    case 0xCE: s->x = pull(s); break;
    case 0xEE: s->y = pull(s); break;

    // ---- 16-bit ------------------------------------------------------------------------
    case 0x1A:
    case 0x3A: {   // DECW / INCW dp
        uint16_t d = ea_dp(s);
        uint16_t v = rd16_dp(s, d);
        v = (uint16_t)(op == 0x3A ? v + 1 : v - 1);
        // Both bytes are written back even if only the low one changed, and the high one wraps
        // within the page as in rd16_dp. n and z describe the whole word; c is untouched.
        wr(s, d, (uint8_t)v);
        wr(s, dp_next(d), (uint8_t)(v >> 8));
        nz16(s, v);
        break;
    }
    case 0x7A:
    case 0x9A: {   // ADDW / SUBW YA,dp
        uint16_t m = rd16_dp(s, ea_dp(s));
        uint16_t a = ya(s);
        // Subtraction adds the complement plus a fixed 1: 1000 - 0001 becomes 1000 + FFFE + 1 =
        // 10FFF, giving 0FFF with c set for "no borrow". The incoming c is ignored by both
        // instructions.
        if (op == 0x9A) m = (uint16_t)~m;
        uint32_t carry_in = op == 0x9A ? 1 : 0;
        uint32_t r = (uint32_t)a + m + carry_in;
        s->c = r > 0xFFFF;
        // Half carry is taken out of bit 11, the low nibble of the high byte, in the same way as
        // in op_adc.
        s->h = ((a ^ m ^ r) & 0x1000) != 0;
        s->v = (~(a ^ m) & (a ^ r) & 0x8000) != 0;
        set_ya(s, (uint16_t)r);
        nz16(s, (uint16_t)r);
        break;
    }
    case 0x5A: {   // CMPW YA,dp
        uint16_t m = rd16_dp(s, ea_dp(s));
        // Computed in 32 signed bits so that a borrow shows as a negative number. h and v stay
        // unchanged, as in op_cmp.
        int32_t r = (int32_t)ya(s) - m;
        s->c = r >= 0;
        nz16(s, (uint16_t)r);
        break;
    }
    case 0xBA: {   // MOVW YA,dp
        set_ya(s, rd16_dp(s, ea_dp(s)));
        nz16(s, ya(s));
        break;
    }
    case 0xDA: {   // MOVW dp,YA: only the low byte is read first
        uint16_t d = ea_dp(s);
        rd(s, d);
        wr(s, d, s->a);
        wr(s, dp_next(d), s->y);
        break;
    }

    // ---- Bit operations ----------------------------------------------------------------
    case 0x0E:
    case 0x4E: {   // TSET1 / TCLR1 !abs
        uint16_t a = ea_abs(s);
        uint8_t v = rd(s, a);
        // n and z come from A minus the old memory value, as in a compare, but c is not changed.
        // This must use v as read, before the bits are set or cleared.
        nz(s, (uint8_t)(s->a - v));
        wr(s, a, op == 0x0E ? (uint8_t)(v | s->a) : (uint8_t)(v & ~s->a));
        break;
    }
    case 0x0A:
    case 0x2A:
    case 0x4A:
    case 0x6A:
    case 0x8A:
    case 0xAA: {
        uint16_t a;
        uint8_t bit;
        mem_bit(s, &a, &bit);
        // Reduced to 0 or 1, so that m ^ 1 is the inverted bit and c stays a valid flag in each
        // case below.
        uint8_t m = (rd(s, a) >> bit) & 1;
        switch (op) {
        case 0x0A: s->c |= m; break;
        case 0x2A: s->c |= m ^ 1; break;
        case 0x4A: s->c &= m; break;
        case 0x6A: s->c &= m ^ 1; break;
        case 0x8A: s->c ^= m; break;
        default: s->c = m; break;
        }
        break;
    }
    case 0xCA:
    case 0xEA: {   // MOV1 mem.bit,C / NOT1 mem.bit
        uint16_t a;
        uint8_t bit;
        mem_bit(s, &a, &bit);
        uint8_t v = rd(s, a);
        if (op == 0xEA) v ^= (uint8_t)(1u << bit);
        else v = (uint8_t)((v & ~(1u << bit)) | (s->c << bit));
        wr(s, a, v);
        break;
    }

    // ---- Arithmetic on A -------------------------------------------------------------------
    case 0x9F: s->a = (uint8_t)(s->a >> 4 | s->a << 4); nz(s, s->a); break;   // XCN
    case 0xCF: {   // MUL YA
        uint16_t r = (uint16_t)(s->y * s->a);
        set_ya(s, r);
        // Only the high byte sets the flags: 05 * 06 = 001E leaves Y at 00 and sets z although the
        // product is not zero.
        nz(s, s->y);
        break;
    }
    case 0x9E: {   // DIV YA,X
        uint8_t old_y = s->y, old_a = s->a;
        s->h = (old_y & 0x0F) >= (s->x & 0x0F);
        if (s->x == 0) {
            s->a = 0xFF;
            s->y = old_a;
            s->v = 1;
        } else {
            uint16_t v = (uint16_t)(old_y << 8 | old_a);
            uint16_t q = (uint16_t)(v / s->x);
            s->v = q > 0xFF;
            s->a = (uint8_t)q;
            s->y = (uint8_t)(v % s->x);
        }
        nz(s, s->a);
        break;
    }
    case 0xDF:   // DAA
        // Turns a binary sum back into decimal digits: 15 + 27 = 3C has a low digit above 9, so 6
        // is added to give 42. For 9A the high step gives FA and sets c, then the low step gives
        // 00.
        if (s->c || s->a > 0x99) {
            s->a = (uint8_t)(s->a + 0x60);
            s->c = 1;
        }
        if (s->h || (s->a & 0x0F) > 9) s->a = (uint8_t)(s->a + 6);
        nz(s, s->a);
        break;
    case 0xBE:   // DAS
        // Here a clear c or h means a borrow happened. 42 - 15 = 2D leaves c 1 and h 0, so only
        // the low digit is corrected, to 27.
        if (!s->c || s->a > 0x99) {
            s->a = (uint8_t)(s->a - 0x60);
            s->c = 0;
        }
        if (!s->h || (s->a & 0x0F) > 9) s->a = (uint8_t)(s->a - 6);
        nz(s, s->a);
        break;
    default:
        break;   // unreachable: every opcode is handled above
    }
}

uint8_t spc_step(SpcState* s)
{
    if (s->halted) {
        s->cycles = 0;
        return 1;
    }
    // Saved before the fetch moves pc, so the trace records the address of the opcode itself.
    uint16_t pc = s->pc;
    uint8_t op = fetch(s);
    if (s_trace < 0) s_trace = std::getenv("KORVANE_SPC_TRACE") ? 1 : 0;
    if (s_trace) {
        s_trace_pc[s_trace_pos] = pc;
        s_trace_op[s_trace_pos] = op;
        s_trace_pos++;
        if (s_trace_count < SPC_TRACE_SIZE) s_trace_count++;
    }
    // Must be stored before the instruction runs, because branch adds its extra cycles to this
    // field.
    s->cycles = g_spc_cycle_table[op];
    spc_execute(s, op);
    // Dumps once per halt, since later steps return at the top while halted is set.
    if (s->halted && s_trace) trace_dump_halt(pc, op);
    return s->cycles;
}

void spc_reset(SpcState* s)
{
    s->a = s->x = s->y = s->sp = 0;
    s->c = s->z = s->v = s->n = s->i = s->h = s->p = s->b = 0;
    s->halted = 0;
    s->cycles = 0;
    s->pc = 0;
    // Reads the bus directly instead of through rd, so the loop watcher is not told. Without a
    // bus, pc stays 0.
    if (s->bus) s->pc = (uint16_t)(apu_bus_read(s->bus, 0xFFFE) | apu_bus_read(s->bus, 0xFFFF) << 8);
}

bool spc_serialize(SpcState* spc, StateStream* s)
{
    // The order of these bytes is the saved format, and the pointer list below must match its last
    // nine entries. cycles and watch are not part of it.
    uint8_t b[SPC_CHUNK_SIZE] = {spc->a, spc->x, spc->y, spc->sp, (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8),
                                 spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, spc->b, spc->halted};
    state_bytes(s, b, sizeof b);
    if (!state_stream_loading(s)) return true;
    if (s->error) return false;
    spc->a = b[0];
    spc->x = b[1];
    spc->y = b[2];
    spc->sp = b[3];
    spc->pc = (uint16_t)(b[4] | b[5] << 8);
    uint8_t* f[9] = {&spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b, &spc->halted};
    for (int k = 0; k < 9; k++) *f[k] = b[6 + k] ? 1 : 0;
    return true;
}
