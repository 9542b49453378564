// Cx4 instruction set: the register file seen by operands and stores, and
// one handler per opcode group, decoded by the top six bits.
//
// Operand fields: r = register number (bits 0-6), i = immediate (bits 0-7),
// s = shift of a (0, 1, 8 or 16, bits 8-9), far = bit 9 (page from p).
// Every ALU result lands in a cut to 24 bits with N (bit 23) and Z set.
#include <cstdio>

#include "runtime/cart/cx4_internal.h"

static const uint32_t kConstants[15] = {
    0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF, 0x008000,
    0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF,
};

static inline int64_t sext24(uint32_t v) { return (int64_t)((int32_t)(v << 8) >> 8); }

static void start_bus(Cx4State* x, bool reading, uint8_t wait)
{
    x->bus_enable = 1;
    x->bus_reading = reading ? 1 : 0;
    x->bus_writing = reading ? 0 : 1;
    x->bus_address = x->mar & CX4_MASK24;
    x->bus_pending = 1u + wait;
}

static uint32_t reg_read(Cx4State* x, uint8_t r)
{
    r &= 0x7F;
    if (r >= 0x60) return x->gpr[r & 15] & CX4_MASK24;
    if (r >= 0x51) return kConstants[r - 0x51];
    switch (r) {
    case 0x01: return (uint32_t)(x->mul >> 24) & CX4_MASK24;
    case 0x02: return (uint32_t)x->mul & CX4_MASK24;
    case 0x03: return x->mdr;
    case 0x08: return x->rom_buffer;
    case 0x0C: return x->ram_buffer;
    case 0x13: return x->mar;
    case 0x1C: return x->dpr;
    case 0x20: return x->pc;
    case 0x28: return x->p;
    case 0x2E: start_bus(x, true, x->wait_rom); return 0;
    case 0x2F: start_bus(x, true, x->wait_ram); return 0;
    default: return 0;
    }
}

static void reg_write(Cx4State* x, uint8_t r, uint32_t v)
{
    r &= 0x7F;
    v &= CX4_MASK24;
    if (r >= 0x60) {
        x->gpr[r & 15] = v;
        return;
    }
    switch (r) {
    case 0x01: x->mul = (x->mul & 0xFFFFFFull) | (uint64_t)v << 24; break;
    case 0x02: x->mul = (x->mul & 0xFFFFFF000000ull) | v; break;
    case 0x03: x->mdr = v; break;
    case 0x08: x->rom_buffer = v; break;
    case 0x0C: x->ram_buffer = v; break;
    case 0x13: x->mar = v; break;
    case 0x1C: x->dpr = v; break;
    case 0x20: x->pc = (uint8_t)v; break;
    case 0x28: x->p = (uint16_t)(v & 0x7FFF); break;
    case 0x2E: start_bus(x, false, x->wait_rom); break;
    case 0x2F: start_bus(x, false, x->wait_ram); break;
    default: break;
    }
}

static inline void set_nz(Cx4State* x, uint32_t v)
{
    x->flag_n = (v >> 23) & 1;
    x->flag_z = (v & CX4_MASK24) == 0;
}

static inline void store_a(Cx4State* x, uint32_t v)
{
    x->a = v & CX4_MASK24;
    set_nz(x, x->a);
}

static inline uint32_t shifted_a(const Cx4State* x, uint16_t op)
{
    static const uint8_t kShift[4] = {0, 1, 8, 16};
    return (x->a << kShift[(op >> 8) & 3]) & CX4_MASK24;
}

static uint32_t add_flags(Cx4State* x, uint32_t a, uint32_t b)
{
    uint64_t z = (uint64_t)a + b;
    x->flag_n = (z >> 23) & 1;
    x->flag_z = (z & CX4_MASK24) == 0;
    x->flag_c = z > CX4_MASK24;
    x->flag_v = ((~(a ^ b) & (a ^ (uint32_t)z)) >> 23) & 1;
    return (uint32_t)z & CX4_MASK24;
}

static uint32_t sub_flags(Cx4State* x, uint32_t a, uint32_t b)
{
    int64_t z = (int64_t)a - (int64_t)b;
    x->flag_n = ((uint64_t)z >> 23) & 1;
    x->flag_z = ((uint64_t)z & CX4_MASK24) == 0;
    x->flag_c = z >= 0;
    x->flag_v = ((~(a ^ b) & (a ^ (uint32_t)z)) >> 23) & 1;
    return (uint32_t)z & CX4_MASK24;
}

// Z, C, N, V selected by a 1 KB block number 0-3.
static inline uint8_t condition(const Cx4State* x, uint32_t k)
{
    switch (k & 3) {
    case 0: return x->flag_z;
    case 1: return x->flag_c;
    case 2: return x->flag_n;
    default: return x->flag_v;
    }
}

static void jump(Cx4State* x, uint16_t op)
{
    if (op & 0x200) x->pb = x->p & 0x7FFF;
    x->pc = (uint8_t)op;
    cx4_step(x, 2);
}

static void call(Cx4State* x, uint16_t op)
{
    for (int k = 7; k > 0; k--) x->stack[k] = x->stack[k - 1];
    x->stack[0] = ((uint32_t)(x->pb & 0x7FFF) << 8 | x->pc) & 0x7FFFFF;
    jump(x, op);
}

static void ret(Cx4State* x)
{
    uint32_t v = x->stack[0];
    for (int k = 0; k < 7; k++) x->stack[k] = x->stack[k + 1];
    x->stack[7] = 0;
    x->pc = (uint8_t)v;
    x->pb = (uint16_t)((v >> 8) & 0x7FFF);
    cx4_step(x, 2);
}

// Data-RAM index of a 12-bit address; $C00-$FFF fold onto $800-$BFF.
static inline uint32_t ram_index(uint32_t address)
{
    address &= 0xFFF;
    return address >= 0xC00 ? address - 0x400 : address;
}

static void read_ram(Cx4State* x, uint16_t op, uint32_t address)
{
    uint32_t n = (op >> 8) & 3;  // byte 3 decodes as no operation
    if (n > 2) return;
    uint32_t b = x->data_ram[ram_index(address)];
    x->ram_buffer = ((x->ram_buffer & ~(0xFFu << (8 * n))) | b << (8 * n)) & CX4_MASK24;
}

static void write_ram(Cx4State* x, uint16_t op, uint32_t address)
{
    uint32_t n = (op >> 8) & 3;
    if (n > 2) return;
    x->data_ram[ram_index(address)] = (uint8_t)(x->ram_buffer >> (8 * n));
}

__attribute__((noinline, cold)) static void warn_rdrom(Cx4State* x)
{
    if (x->rdrom_warning_count++ != 0) return;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                 "[cx4] every result derived from it will be wrong (reading zeros).\n"
                 "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
}

static void rdrom(Cx4State* x, uint32_t index)
{
    index &= 0x3FF;
    x->rdrom_count++;
    x->rdrom_map[index >> 3] |= (uint8_t)(1u << (index & 7));
    x->rdrom_quarter_reads[index >> 8]++;
    if (x->rdrom_count == 1 || index < x->rdrom_lowest) x->rdrom_lowest = index;
    if (x->rdrom_count == 1 || index > x->rdrom_highest) x->rdrom_highest = index;
    if (!x->data_rom_loaded) {
        warn_rdrom(x);
        x->rom_buffer = 0;
        return;
    }
    x->rom_buffer = x->data_rom[index] & CX4_MASK24;
}

// Shift amount from a register or from bits 0-4.
static inline uint32_t shift_amount(Cx4State* x, uint16_t op)
{
    return (op & 0x400) ? (op & 0x1F) : reg_read(x, (uint8_t)op);
}

void cx4_execute(Cx4State* x, uint16_t op)
{
    uint8_t r = op & 0x7F;
    uint32_t imm = op & 0xFF;
    uint32_t group = op >> 10;  // top six bits
    // Operand: register (first 1 KB of a 2 KB group) or immediate (second).
    auto operand = [&]() -> uint32_t { return (op & 0x400) ? imm : reg_read(x, r); };

    switch (group) {
    case 0x02:  // $0800 JMP i
        jump(x, op);
        return;
    case 0x03: case 0x04: case 0x05: case 0x06:  // $0C00-$1BFF Jcc
        if (condition(x, group - 3)) jump(x, op);
        return;
    case 0x07:  // $1C00 WAIT
        if (x->bus_enable) cx4_step(x, x->bus_pending);
        return;
    case 0x09: {  // $2400 SKIP
        static const uint8_t kPick[4] = {3, 1, 0, 2};  // V, C, Z, N
        if (condition(x, kPick[(op >> 8) & 3]) == (op & 1)) {
            cx4_advance(x);
            cx4_step(x, 1);
        }
        return;
    }
    case 0x0A:  // $2800 CALL i
        call(x, op);
        return;
    case 0x0B: case 0x0C: case 0x0D: case 0x0E:  // $2C00-$3BFF CALLcc
        if (condition(x, group - 0x0B)) call(x, op);
        return;
    case 0x0F:  // $3C00 RET
        ret(x);
        return;
    case 0x10:  // $4000 INC mar
        x->mar = (x->mar + 1) & CX4_MASK24;
        return;
    case 0x12:  // $4800 CMP r - (a << s)
        sub_flags(x, reg_read(x, r), shifted_a(x, op));
        return;
    case 0x13:  // $4C00 CMP i - (a << s)
        sub_flags(x, imm, shifted_a(x, op));
        return;
    case 0x14:  // $5000 CMP (a << s) - r
        sub_flags(x, shifted_a(x, op), reg_read(x, r));
        return;
    case 0x15:  // $5400 CMP (a << s) - i
        sub_flags(x, shifted_a(x, op), imm);
        return;
    case 0x16:  // $5800-$5BFF: sign extension
        if ((op & 0xFF00) == 0x5900) {
            store_a(x, (uint32_t)(int32_t)(int8_t)(x->a & 0xFF));
        } else if ((op & 0xFF00) == 0x5A00) {
            x->a = (uint32_t)(int32_t)(int16_t)(x->a & 0xFFFF) & CX4_MASK24;
            x->flag_n = (x->a >> 15) & 1;
            x->flag_z = (x->a & 0xFFFF) == 0;
        }
        return;
    case 0x18:  // $6000 LD a/mdr/mar from r; $63 p from gpr
        switch ((op >> 8) & 3) {
        case 0: x->a = reg_read(x, r) & CX4_MASK24; break;
        case 1: x->mdr = reg_read(x, r) & CX4_MASK24; break;
        case 2: x->mar = reg_read(x, r) & CX4_MASK24; break;
        default: x->p = (uint16_t)(x->gpr[op & 15] & 0x7FFF); break;
        }
        return;
    case 0x19:  // $6400 LD a/mdr/mar/p from i
        switch ((op >> 8) & 3) {
        case 0: x->a = imm; break;
        case 1: x->mdr = imm; break;
        case 2: x->mar = imm; break;
        default: x->p = (uint16_t)imm; break;
        }
        return;
    case 0x1A:  // $6800 RDRAM byte at a
        read_ram(x, op, x->a);
        return;
    case 0x1B:  // $6C00 RDRAM byte at dpr + i
        read_ram(x, op, x->dpr + imm);
        return;
    case 0x1C:  // $7000 RDROM at a
        rdrom(x, x->a);
        return;
    case 0x1D:  // $7400 RDROM at the immediate
        rdrom(x, op);
        return;
    case 0x1F:  // $7C00 p low byte, $7D00 p high byte
        if ((op & 0xFF00) == 0x7C00) x->p = (uint16_t)((x->p & 0x7F00) | imm);
        else if ((op & 0xFF00) == 0x7D00) x->p = (uint16_t)(((imm & 0x7F) << 8) | (x->p & 0xFF));
        return;
    case 0x20: case 0x21:  // $8000 ADD
        store_a(x, add_flags(x, shifted_a(x, op), operand()));
        return;
    case 0x22:  // $8800 SUB r - (a << s)
        store_a(x, sub_flags(x, reg_read(x, r), shifted_a(x, op)));
        return;
    case 0x23:  // $8C00 SUB i - (a << s)
        store_a(x, sub_flags(x, imm, shifted_a(x, op)));
        return;
    case 0x24:  // $9000 SUB (a << s) - r
        store_a(x, sub_flags(x, shifted_a(x, op), reg_read(x, r)));
        return;
    case 0x25:  // $9400 SUB (a << s) - i
        store_a(x, sub_flags(x, shifted_a(x, op), imm));
        return;
    case 0x26: case 0x27: {  // $9800 MUL (signed 24 x 24)
        int64_t product = sext24(x->a) * sext24(operand() & CX4_MASK24);
        x->mul = (uint64_t)product & 0xFFFFFFFFFFFFull;
        return;
    }
    case 0x28: case 0x29:  // $A000 XNOR
        store_a(x, ~shifted_a(x, op) ^ operand());
        return;
    case 0x2A: case 0x2B:  // $A800 XOR
        store_a(x, shifted_a(x, op) ^ operand());
        return;
    case 0x2C: case 0x2D:  // $B000 AND
        store_a(x, shifted_a(x, op) & operand());
        if (op & 0x400) x->flag_n = 0;
        return;
    case 0x2E: case 0x2F:  // $B800 OR
        store_a(x, shifted_a(x, op) | operand());
        return;
    case 0x30: case 0x31: {  // $C000 SHR
        uint32_t n = shift_amount(x, op);
        if (n <= 24) store_a(x, x->a >> n);
        else set_nz(x, x->a);
        return;
    }
    case 0x32: case 0x33: {  // $C800 ASR
        uint32_t n = shift_amount(x, op);
        if (n <= 24) store_a(x, (uint32_t)(sext24(x->a) >> n));
        else set_nz(x, x->a);
        return;
    }
    case 0x34: case 0x35: {  // $D000 ROR within 24 bits
        uint32_t n = shift_amount(x, op);
        if (n > 0 && n < 24) store_a(x, (x->a >> n) | (x->a << (24 - n)));
        else set_nz(x, x->a);
        return;
    }
    case 0x36: case 0x37: {  // $D800 SHL
        uint32_t n = shift_amount(x, op);
        if (n <= 24) store_a(x, n == 24 ? 0 : x->a << n);
        else set_nz(x, x->a);
        return;
    }
    case 0x38:  // $E000 ST a / $E100 ST mdr into r
        if ((op & 0xFF00) == 0xE000) reg_write(x, r, x->a);
        else if ((op & 0xFF00) == 0xE100) reg_write(x, r, x->mdr);
        return;
    case 0x3A:  // $E800 WRRAM byte at a
        write_ram(x, op, x->a);
        return;
    case 0x3B:  // $EC00 WRRAM byte at dpr + i
        write_ram(x, op, x->dpr + imm);
        return;
    case 0x3C: {  // $F000 SWAP a, gpr
        uint32_t t = x->a;
        x->a = x->gpr[op & 15] & CX4_MASK24;
        x->gpr[op & 15] = t & CX4_MASK24;
        return;
    }
    case 0x3E:  // $F800 CLEAR
        x->a = 0;
        x->p = 0;
        x->ram_buffer = 0;
        x->dpr = 0;
        return;
    case 0x3F:  // $FC00 HALT
        cx4_halt(x);
        return;
    default:  // no operation
        return;
    }
}
