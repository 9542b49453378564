// Every opcode in every register mode: native with m and x each 0 and 1, and
// emulation mode. Each case gives registers and memory in, and registers,
// flags, the exact write sequence and the cycle count out. The accumulator,
// read-modify-write and index groups are built from an addressing-mode table
// (operand placement and the documented cycle count of each mode) crossed
// with a table of operation results; the rest is written out case by case.
// The last check asserts that all 256 x 5 combinations ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_cpu65816_bus.h"

namespace {

// Register modes.
enum : uint8_t {
    // One bit per mode, so a case can name several modes in a mask and a loop tests membership
    // with a single AND. X16 is 1 | 4 = 5, for instance, and M8 is 4 | 8 | 16 = 28. EMU belongs to
    // both 8-bit groups because m and x read as 1 in emulation mode.
    M0X0 = 1, M0X1 = 2, M1X0 = 4, M1X1 = 8, EMU = 16,
    NAT = M0X0 | M0X1 | M1X0 | M1X1, ALL = NAT | EMU,
    X16 = M0X0 | M1X0, X8N = M0X1 | M1X1, X8 = X8N | EMU,
    M16 = M0X0 | M0X1, M8N = M1X0 | M1X1, M8 = M8N | EMU,
};

// Holds the single-bit modes, never a group mask. run_case looks at its mode argument as one mode,
// and mode_name and mode_mx would send a mask to their default branch.
const uint8_t kModes[5] = {M0X0, M0X1, M1X0, M1X1, EMU};
const char* mode_name(uint8_t m)
{
    switch (m) {
    case M0X0: return "m0x0";
    case M0X1: return "m0x1";
    case M1X0: return "m1x0";
    case M1X1: return "m1x1";
    default: return "emu";
    }
}
// Gives the m and x bits in their P positions: $20 is m, $10 is x. The default branch serves both
// M1X1 and EMU, which share $30, so the two are told apart by flag_e and not by this value.
uint8_t mode_mx(uint8_t m)
{
    switch (m) {
    case M0X0: return 0x00;
    case M0X1: return 0x10;
    case M1X0: return 0x20;
    default: return 0x30;
    }
}

// -1 = default (in) or unchanged (out). p leaves out bits 5/4 (m, x): they
// come from the mode unless mx says otherwise.
struct Regs {
    // The fields are int so that -1 stays distinct from every real register value, including
    // $FFFF. Designated initialisers must follow this declaration order, so a new field has to go
    // where the existing cases still compile.
    int a = -1, x = -1, y = -1, s = -1, d = -1, db = -1, pb = -1, pc = -1, p = -1;
    // These four matter only on the output side. run_case takes e and the m and x bits going in
    // from the mode and never reads them from the input registers. XCE, REP, SEP, PLP and RTI
    // cases use e and mx to state a changed mode.
    int e = -1, mx = -1, wait = -1, stop = -1;
};

// The hand-written cases fill this struct by position, so reordering or inserting members silently
// shifts their meaning or breaks the build.
struct OpCase {
    std::string name;
    // A mask of modes the expectation holds for. run_case does not consult it; the loop in the
    // test filters on it, while the generated groups set it to the one mode they are about to run.
    uint8_t modes;
    std::vector<uint8_t> code;
    Regs in;
    std::vector<TestMem> mem;
    Regs out;
    // Expected bus writes in order. An empty list is itself an expectation: the opcode must not
    // write at all.
    std::vector<TestMem> writes;
    int cycles;
};

// Splits a 16-bit value into two little-endian bytes: W(0x3000, 0x9000) puts $00 at $3000 and $90
// at $3001. The second address is a plain a + 1 with no wrap at a bank end, so cases that need a
// wrap must list their bytes themselves.
std::vector<TestMem> W(uint32_t a, uint16_t v) { return {{a, (uint8_t)v}, {a + 1, (uint8_t)(v >> 8)}}; }
// Joins memory lists so that a 24-bit return address can be written as W() plus a bank byte, as
// the RTL case does. The left list is taken by value, so neither argument is changed.
std::vector<TestMem> operator+(std::vector<TestMem> a, const std::vector<TestMem>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Filled by run_case and read at the end of the test. It is a set, so the many cases that share an
// opcode and mode count once.
std::set<std::pair<int, int>> g_covered; // (opcode, mode) pairs that ran

// Runs one opcode on a fresh bus and CPU, so no state carries over between cases. The ASSERT lines
// return early from this function; a case rejected there never runs and is not counted as covered.
void run_case(const OpCase& k, uint8_t mode)
{
    SCOPED_TRACE(k.name + " [" + mode_name(mode) + "]");
    TestBus bus;
    Cpu65816 c = bus.make_cpu();
    bool emu = mode == EMU;
    // Any negative value means unset. The default is passed in because it differs by side: a fixed
    // start value for inputs, the state before the step for outputs.
    auto pick = [](int v, int def) { return v < 0 ? def : v; };
    c.a = (uint16_t)pick(k.in.a, 0);
    c.x = (uint16_t)pick(k.in.x, 0);
    c.y = (uint16_t)pick(k.in.y, 0);
    c.s = (uint16_t)pick(k.in.s, 0x01F0);
    c.d = (uint16_t)pick(k.in.d, 0);
    c.db = (uint8_t)pick(k.in.db, 0);
    c.pb = (uint8_t)pick(k.in.pb, 0);
    c.pc = (uint16_t)pick(k.in.pc, 0x8000);
    uint8_t mx = mode_mx(mode);
    // Guards the test data, not the CPU. With x = 1 the index registers have no high byte, so an
    // input such as X = $1234 would describe a state the processor cannot be in.
    if (mode & (M0X1 | M1X1 | EMU)) {
        ASSERT_EQ(c.x & 0xFF00, 0) << "case sets a 16-bit X in an 8-bit index mode";
        ASSERT_EQ(c.y & 0xFF00, 0) << "case sets a 16-bit Y in an 8-bit index mode";
    }
    // In emulation mode the stack pointer's high byte is fixed at $01, so an S like $1FF0 is
    // accepted only from native cases.
    if (emu) {
        ASSERT_EQ(c.s & 0xFF00, 0x0100) << "case sets S outside page 1 in emulation mode";
    }
    c.flag_e = emu;
    // The mask $CF drops bits 5 and 4 from the case's P and the mode supplies them. The REP case
    // gives P = $CF; in M1X0 that becomes $CF | $20 = $EF.
    interp_cpu_set_p(&c, (uint8_t)((pick(k.in.p, 0) & 0xCF) | mx));
    // The snapshot is taken after the whole setup, so an output left at -1 is compared with the
    // state the opcode really started from.
    Cpu65816 before = c;
    // Code goes to PB:PC, so with PB = $05 and the default PC the opcode sits at $058000. The data
    // bytes are poked afterwards and would overwrite the code if a case placed them at the same
    // address.
    bus.load((uint32_t)c.pb << 16 | c.pc, k.code);
    for (const TestMem& m : k.mem) bus.poke(m.addr, m.value);

    int cycles = runOpcode(&c);
    // Coverage is keyed on the first code byte and noted before the checks, so it means the opcode
    // ran, not that it gave the right result.
    g_covered.insert({k.code[0], mode});

    EXPECT_EQ(cycles, k.cycles);
    // The count is checked twice, as the return value and as the CPU's own counter. The two agree
    // only because a single opcode runs on a new CPU whose counter starts at 0.
    EXPECT_EQ(c.cycles, k.cycles);
    EXPECT_EQ(c.a, pick(k.out.a, before.a)) << "A";
    EXPECT_EQ(c.x, pick(k.out.x, before.x)) << "X";
    EXPECT_EQ(c.y, pick(k.out.y, before.y)) << "Y";
    EXPECT_EQ(c.s, pick(k.out.s, before.s)) << "S";
    EXPECT_EQ(c.d, pick(k.out.d, before.d)) << "D";
    EXPECT_EQ(c.db, pick(k.out.db, before.db)) << "DB";
    EXPECT_EQ(c.pb, pick(k.out.pb, before.pb)) << "PB";
    // By default PC must move past the whole instruction: three bytes at $8000 give $8003, and the
    // cast keeps the sum inside the bank. Jumps and taken branches state their target. The
    // repeating MVP cases expect $8000 again, because a block move re-executes itself until A
    // wraps from $0000 to $FFFF.
    EXPECT_EQ(c.pc, pick(k.out.pc, (uint16_t)(before.pc + k.code.size()))) << "PC";
    uint8_t p = interp_cpu_get_p(&c);
    // Both sides are masked with $CF, so m and x never show up here. They get their own check on
    // the next line, with the mode as the default.
    EXPECT_EQ(p & 0xCF, pick(k.out.p, interp_cpu_get_p(&before)) & 0xCF) << "P (NV.DIZC)";
    EXPECT_EQ(p & 0x30, pick(k.out.mx, mx)) << "P (m, x)";
    EXPECT_EQ(c.flag_e, pick(k.out.e, emu)) << "e";
    EXPECT_EQ(c.waiting, pick(k.out.wait, 0));
    EXPECT_EQ(c.stopped, pick(k.out.stop, 0));
    // Compares the whole list, so the number of writes, their order, their addresses and their
    // values all count. This is what tells a low-byte-first store from a high-byte-first one.
    EXPECT_EQ(bus.writes, k.writes) << "write sequence";
}

// ---------------------------------------------------------------------------
// Addressing-mode table for the generated groups.
// ---------------------------------------------------------------------------

enum Am {
    // am_name indexes its string table with these values, so a mode added or moved here needs the
    // same change there.
    AM_DPXIND, AM_SR, AM_DP, AM_DPLONG, AM_IMM, AM_ABS, AM_LONG, AM_DPINDY, AM_DPIND, AM_SRINDY,
    AM_DPX, AM_DPLONGY, AM_ABSY, AM_ABSX, AM_LONGX, AM_DPY, AM_ACC,
};

// Tells which modes cost an extra cycle when the low byte of D is not zero. Stack-relative modes
// are left out: they address bank 0 too, but from S, so D plays no part.
bool am_is_dp(Am am)
{
    switch (am) {
    case AM_DPXIND: case AM_DP: case AM_DPLONG: case AM_DPINDY: case AM_DPIND: case AM_DPX:
    case AM_DPLONGY: case AM_DPY: return true;
    default: return false;
    }
}
// The modes whose reads cost a cycle more when indexing leaves the page. The long indexed modes
// have a fixed count, and so has (d,S),Y, so they are not listed.
bool am_can_cross(Am am) { return am == AM_ABSX || am == AM_ABSY || am == AM_DPINDY; }

// Machine state the generated cases start from.
const uint8_t kDB = 0x12;
// In page 1, so that the same value is valid in emulation mode as well.
const uint16_t kS = 0x01F0;
// The 16-bit values have a non-zero high byte, so an opcode that dropped it would reach another
// address. X and Y differ, so using the wrong index register shows up too. The 8-bit values fit
// the check in run_case.
uint16_t env_x(bool x16) { return x16 ? 0x0105 : 0x05; }
uint16_t env_y(bool x16) { return x16 ? 0x0203 : 0x03; }

struct Placed {
    std::vector<uint8_t> operand; // bytes after the opcode
    std::vector<TestMem> mem;     // pointers the mode reads
    // A 24-bit address that already includes the index. It keeps its initial 0 for the immediate
    // and accumulator modes, where the callers must not use it.
    uint32_t ea;                  // where the data is
    // Set for the direct-page and stack-relative modes that address data in bank 0 directly. Modes
    // that go through a pointer leave it false, since their data may run on into the next bank.
    bool dp_wrap;                 // the second data byte wraps in bank 0
};

// Operands and pointers for one mode. D is the direct-page register; cross
// moves the base so that the index crosses a page.
Placed place(Am am, uint16_t d, bool x16, bool cross)
{
    // The modes that use the data bank register have bank $12 written into their addresses below.
    // It has to stay equal to kDB, which the callers load into DB.
    uint16_t X = env_x(x16), Y = env_y(x16);
    Placed p{};
    // The inner cast makes the sum wrap at 16 bits, which keeps direct-page addresses in bank 0.
    // With D = $0301 and offset $20 it gives $000321.
    auto dpa = [&](uint16_t off) { return (uint32_t)(uint16_t)(d + off); };
    switch (am) {
    case AM_DPXIND:
        p.operand = {0x20};
        // X is added before the pointer is fetched. With D = $0301 and a 16-bit X of $0105 the
        // pointer lies at $0301 + $20 + $0105 = $0426, while the data address stays $123456
        // whatever X is.
        p.mem = W(dpa(0x20 + X), 0x3456);
        p.ea = 0x123456;
        break;
    case AM_SR: p.operand = {0x04}; p.ea = kS + 4; p.dp_wrap = true; break;
    case AM_DP: p.operand = {0x20}; p.ea = dpa(0x20); p.dp_wrap = true; break;
    case AM_DPLONG:
        p.operand = {0x30};
        // A long pointer carries its own bank byte as the third byte, so the data is in bank $7F
        // and DB has no say.
        p.mem = {{dpa(0x30), 0x56}, {dpa(0x31), 0x34}, {dpa(0x32), 0x7F}};
        p.ea = 0x7F3456;
        break;
    case AM_ABS: p.operand = {0x00, 0x30}; p.ea = 0x123000; break;
    case AM_LONG: p.operand = {0x00, 0x50, 0x7E}; p.ea = 0x7E5000; break;
    case AM_DPINDY: {
        // Y is added after the fetch. With the 8-bit Y of $03, base $20FE gives $2101 and crosses
        // a page, whereas $2000 gives $2003 and does not.
        uint16_t ptr = cross ? 0x20FE : 0x2000;
        p.operand = {0x40};
        p.mem = W(dpa(0x40), ptr);
        p.ea = 0x120000u + ptr + Y;
        break;
    }
    case AM_DPIND:
        p.operand = {0x50};
        p.mem = W(dpa(0x50), 0x2100);
        p.ea = 0x122100;
        break;
    case AM_SRINDY:
        p.operand = {0x06};
        // The pointer is read relative to S, at $01F0 + 6 = $01F6 in bank 0; the data is then in
        // the data bank with Y added.
        p.mem = W(kS + 6, 0x2200);
        p.ea = 0x122200u + Y;
        break;
    case AM_DPX: p.operand = {0x60}; p.ea = dpa(0x60 + X); p.dp_wrap = true; break;
    case AM_DPY: p.operand = {0x60}; p.ea = dpa(0x60 + Y); p.dp_wrap = true; break;
    case AM_DPLONGY:
        p.operand = {0x70};
        p.mem = {{dpa(0x70), 0x00}, {dpa(0x71), 0x10}, {dpa(0x72), 0x7F}};
        p.ea = 0x7F1000u + Y;
        break;
    case AM_ABSY: {
        // $31FE + $03 = $3201 leaves page $31, while $3100 + $03 stays where it was.
        uint16_t base = cross ? 0x31FE : 0x3100;
        p.operand = {(uint8_t)base, (uint8_t)(base >> 8)};
        p.ea = 0x120000u + base + Y;
        break;
    }
    case AM_ABSX: {
        // Same scheme with X: $32FE + $05 = $3303 crosses, $3200 + $05 = $3205 does not.
        uint16_t base = cross ? 0x32FE : 0x3200;
        p.operand = {(uint8_t)base, (uint8_t)(base >> 8)};
        p.ea = 0x120000u + base + X;
        break;
    }
    case AM_LONGX: p.operand = {0x00, 0x60, 0x7E}; p.ea = 0x7E6000u + X; break;
    // Nothing to place. An immediate operand depends on the operation and the width, so the
    // callers append its bytes themselves; the accumulator form has no operand.
    case AM_IMM: case AM_ACC: break;
    }
    return p;
}

// Address of the high data byte. Direct-page and stack data wrap inside bank 0, so $00FFFF is
// followed by $000000; other data carries into the next bank, so $12FFFF is followed by $130000.
uint32_t ea_plus1(const Placed& p) { return p.dp_wrap ? ((p.ea + 1) & 0xFFFF) : ((p.ea + 1) & 0xFFFFFF); }

struct ModeSlot {
    Am am;
    // Added to the operation's base: LDA is $A0, absolute is $0D, so LDA a is $AD. The sum works
    // because the accumulator opcodes are laid out in this regular way.
    uint8_t opcode_offset;
    int read_cycles;  // documented count for a read with 8-bit data, D low byte 0, no crossing
    // Already contains the fixed index cycle of a store. That is why a,X has 5 here against 4 for
    // a read, and why run_alu_group adds no crossing cycle to stores. The immediate slot has 0
    // because no store uses it.
    int store_cycles; // documented count for a store
};

// The accumulator group: opcode = operation base + offset.
const ModeSlot kAluModes[] = {
    {AM_DPXIND, 0x01, 6, 6}, {AM_SR, 0x03, 4, 4},     {AM_DP, 0x05, 3, 3},    {AM_DPLONG, 0x07, 6, 6},
    {AM_IMM, 0x09, 2, 0},    {AM_ABS, 0x0D, 4, 4},    {AM_LONG, 0x0F, 5, 5},  {AM_DPINDY, 0x11, 5, 6},
    {AM_DPIND, 0x12, 5, 5},  {AM_SRINDY, 0x13, 7, 7}, {AM_DPX, 0x15, 4, 4},   {AM_DPLONGY, 0x17, 6, 6},
    {AM_ABSY, 0x19, 4, 5},   {AM_ABSX, 0x1D, 4, 5},   {AM_LONGX, 0x1F, 5, 5},
};

// One operation result at one width: A and P in, A and P out.
struct Result {
    // m is the operand from memory or the instruction; only its low byte is used at 8-bit width.
    // a_in is the full 16-bit accumulator in both widths.
    uint16_t a_in, m;
    uint8_t p_in;
    uint16_t a_out;
    // The complete P apart from m and x, not just the flags that change. A flag set in p_in that
    // the operation leaves alone must be repeated here, as the STA rows do with Z and N.
    uint8_t p_out;
};

struct AluOp {
    const char* name;
    uint8_t base;
    bool store;
    // One row per width, picked by the m flag. The 16-bit ADC row is $7FFF + $0001 + carry =
    // $8001, which sets N and V and clears C. The 8-bit row is $7F + $01 = $80 in the low byte
    // while the high byte stays $AB.
    Result r8, r16;
};

// 8-bit results keep B ($AB) untouched.
const AluOp kAluOps[] = {
    {"ORA", 0x00, false, {0xAB12, 0x40, 0, 0xAB52, 0}, {0x1200, 0x8034, 0, 0x9234, P_N}},
    {"AND", 0x20, false, {0xAB0F, 0xF0, 0, 0xAB00, P_Z}, {0xF0F0, 0x8F0F, 0, 0x8000, P_N}},
    {"EOR", 0x40, false, {0xAB0F, 0x8F, 0, 0xAB80, P_N}, {0x1234, 0x1234, 0, 0x0000, P_Z}},
    {"ADC", 0x60, false, {0xAB7F, 0x01, 0, 0xAB80, P_N | P_V}, {0x7FFF, 0x0001, P_C, 0x8001, P_N | P_V}},
    {"STA", 0x80, true, {0xAB5A, 0x5A, P_Z, 0xAB5A, P_Z}, {0x1234, 0x1234, P_N, 0x1234, P_N}},
    {"LDA", 0xA0, false, {0xAB55, 0x00, 0, 0xAB00, P_Z}, {0x0000, 0x8000, 0, 0x8000, P_N}},
    {"CMP", 0xC0, false, {0xAB40, 0x41, 0, 0xAB40, P_N}, {0x4000, 0x3FFF, 0, 0x4000, P_C}},
    {"SBC", 0xE0, false, {0xAB00, 0x01, P_C, 0xABFF, P_N}, {0x8000, 0x0001, P_C, 0x7FFF, P_V | P_C}},
};

const char* am_name(Am am)
{
    static const char* n[] = {"(d,X)", "d,S", "d", "[d]", "#", "a", "al", "(d),Y", "(d)", "(d,S),Y",
                              "d,X", "[d],Y", "a,Y", "a,X", "al,X", "d,Y", "A"};
    return n[am];
}

// The variants of one mode slot: D = 0, D with a non-zero low byte (direct
// page only), and a page crossing (indexed modes, 8-bit index only).
struct Variant {
    uint16_t d;
    bool cross;
};
// The plain variant is present for every mode and the others are added to it. (d),Y with an 8-bit
// index therefore runs three times: plain, with D = $0301, and with a crossing.
std::vector<Variant> variants(Am am, bool x16)
{
    std::vector<Variant> v = {{0x0000, false}};
    if (am_is_dp(am)) v.push_back({0x0301, false});
    // With a 16-bit index, reads in these modes take the extra cycle whether or not a page is
    // crossed, so a separate crossing variant would expect the same count.
    if (am_can_cross(am) && !x16) v.push_back({0x0000, true});
    return v;
}

// Builds each case by crossing an operation with an addressing mode, a register mode and a
// variant, then runs it at once. The expected cycle count is the table value plus the penalties
// that apply, so a new operation needs just a row in kAluOps.
void run_alu_group()
{
    for (const AluOp& op : kAluOps) {
        for (const ModeSlot& slot : kAluModes) {
            if (op.store && slot.am == AM_IMM) continue; // $89 is BIT #
            for (uint8_t mode : kModes) {
                bool m16 = mode & M16, x16 = mode & X16;
                const Result& r = m16 ? op.r16 : op.r8;
                for (const Variant& var : variants(slot.am, x16)) {
                    OpCase k;
                    char name[64];
                    std::snprintf(name, sizeof name, "%s %s D=%04X%s", op.name, am_name(slot.am), var.d,
                                  var.cross ? " cross" : "");
                    k.name = name;
                    k.modes = mode;
                    Placed pl = place(slot.am, var.d, x16, var.cross);
                    k.code = {(uint8_t)(op.base + slot.opcode_offset)};
                    if (slot.am == AM_IMM) {
                        k.code.push_back((uint8_t)r.m);
                        // The immediate operand grows with m: LDA # is two bytes when m = 1 and
                        // three when m = 0. run_case derives the expected PC from the code length,
                        // so a wrong length here would show up as a PC failure.
                        if (m16) k.code.push_back((uint8_t)(r.m >> 8));
                    } else {
                        k.code.insert(k.code.end(), pl.operand.begin(), pl.operand.end());
                    }
                    // Both index registers are loaded for every mode, including those that use
                    // neither.
                    k.in = Regs{.a = r.a_in, .x = env_x(x16), .y = env_y(x16), .s = kS, .d = var.d, .db = kDB,
                                .p = r.p_in};
                    k.mem = pl.mem;
                    // Stores get no data byte in memory; their effect is checked through the write
                    // list. Immediate data is already part of the code.
                    if (!op.store && slot.am != AM_IMM) {
                        k.mem.push_back({pl.ea, (uint8_t)r.m});
                        if (m16) k.mem.push_back({ea_plus1(pl), (uint8_t)(r.m >> 8)});
                    }
                    k.out = Regs{.a = r.a_out, .p = r.p_out};
                    // Worked through for LDA (d),Y with m = 0, x = 0 and D = $0301: 5 from the
                    // table, 1 for the second data byte, 1 for the low byte of D and 1 for the
                    // 16-bit index make 8. STA in the same state is 6 + 1 + 1 = 8, with no index
                    // penalty.
                    int cyc = op.store ? slot.store_cycles : slot.read_cycles;
                    if (m16) cyc++;
                    if (am_is_dp(slot.am) && (var.d & 0xFF)) cyc++;
                    if (!op.store && am_can_cross(slot.am) && (x16 || var.cross)) cyc++;
                    k.cycles = cyc;
                    if (op.store) {
                        // The data comes from a_in, low byte first. STA with A = $1234 writes $34
                        // at the address and then $12 one above it; with m = 1 there is just the
                        // low byte.
                        k.writes = {{pl.ea, (uint8_t)r.a_in}};
                        if (m16) k.writes.push_back({ea_plus1(pl), (uint8_t)(r.a_in >> 8)});
                    }
                    run_case(k, mode);
                }
            }
        }
    }
}

// Read-modify-write group.
struct RmwOp {
    const char* name;
    // opcodes by mode (0 = absent): d, A, a, d,X, a,X
    uint8_t op_dp, op_acc, op_abs, op_dpx, op_absx;
    Result r8, r16; // a_in/a_out: A (for TSB/TRB the mask) or, for A-forms, ignored; m: memory in; see below
    // What the operation leaves in memory, or in A for the accumulator form. The 8-bit value must
    // fit in one byte, since the accumulator form combines it with $AB00 by OR.
    uint16_t mem_out8, mem_out16;
};

// For shifts and steps r.m is the operand and the result is mem_out; A in/out
// only matter for TSB/TRB.
const RmwOp kRmwOps[] = {
    {"ASL", 0x06, 0x0A, 0x0E, 0x16, 0x1E, {0xAB00, 0x81, 0, 0xAB00, P_C}, {0, 0x8001, 0, 0, P_C}, 0x02, 0x0002},
    {"ROL", 0x26, 0x2A, 0x2E, 0x36, 0x3E, {0xAB00, 0x80, P_C, 0xAB00, P_C}, {0, 0x4000, P_C, 0, P_N}, 0x01, 0x8001},
    {"LSR", 0x46, 0x4A, 0x4E, 0x56, 0x5E, {0xAB00, 0x01, 0, 0xAB00, P_C | P_Z}, {0, 0x8000, 0, 0, 0}, 0x00, 0x4000},
    {"ROR", 0x66, 0x6A, 0x6E, 0x76, 0x7E, {0xAB00, 0x01, P_C, 0xAB00, P_C | P_N}, {0, 0x0002, 0, 0, 0}, 0x80, 0x0001},
    {"DEC", 0xC6, 0x3A, 0xCE, 0xD6, 0xDE, {0xAB00, 0x00, 0, 0xAB00, P_N}, {0, 0x0001, 0, 0, P_Z}, 0xFF, 0x0000},
    {"INC", 0xE6, 0x1A, 0xEE, 0xF6, 0xFE, {0xAB00, 0xFF, 0, 0xAB00, P_Z}, {0, 0x7FFF, 0, 0, P_N}, 0x00, 0x8000},
    {"TSB", 0x04, 0, 0x0C, 0, 0, {0xAB0F, 0xF0, 0, 0xAB0F, P_Z}, {0x0101, 0x0100, P_Z, 0x0101, 0}, 0xFF, 0x0101},
    {"TRB", 0x14, 0, 0x1C, 0, 0, {0xAB0F, 0xFF, P_Z, 0xAB0F, 0}, {0x00FF, 0xFF00, 0, 0x00FF, P_Z}, 0xF0, 0xFF00},
};

// Works like run_alu_group, but the result goes back to where the operand came from. Memory forms
// are judged by their write list and the accumulator form by A.
void run_rmw_group()
{
    for (const RmwOp& op : kRmwOps) {
        // Pairs the operation's opcodes with the base cycle counts for 8-bit data. These counts
        // are the same for all operations in the table, so they live here and not in each row.
        struct Slot { Am am; uint8_t opcode; int cycles; } slots[] = {
            {AM_DP, op.op_dp, 5}, {AM_ACC, op.op_acc, 2}, {AM_ABS, op.op_abs, 6},
            {AM_DPX, op.op_dpx, 6}, {AM_ABSX, op.op_absx, 7},
        };
        for (const Slot& slot : slots) {
            // TSB and TRB have just the d and a forms, so their other slots are 0. Zero can mark
            // an absent form because opcode $00 is BRK and belongs to another group.
            if (!slot.opcode) continue;
            for (uint8_t mode : kModes) {
                bool m16 = mode & M16, x16 = mode & X16;
                const Result& r = m16 ? op.r16 : op.r8;
                uint16_t res = m16 ? op.mem_out16 : op.mem_out8;
                for (const Variant& var : variants(slot.am, x16)) {
                    // These opcodes take the same 7 base cycles for a,X with or without a
                    // crossing, as stores do.
                    if (var.cross) continue; // no crossing penalty for read-modify-write
                    OpCase k;
                    k.name = std::string(op.name) + " " + am_name(slot.am) + (var.d ? " D=0301" : "");
                    k.modes = mode;
                    Placed pl = place(slot.am, var.d, x16, false);
                    k.code = {slot.opcode};
                    k.code.insert(k.code.end(), pl.operand.begin(), pl.operand.end());
                    k.in = Regs{.a = r.a_in, .x = env_x(x16), .y = env_y(x16), .s = kS, .d = var.d, .db = kDB,
                                .p = r.p_in};
                    k.out = Regs{.a = r.a_out, .p = r.p_out};
                    k.mem = pl.mem;
                    int cyc = slot.cycles;
                    if (slot.am == AM_ACC) {
                        // The accumulator form works on A itself.
                        k.in.a = m16 ? r.m : (0xAB00 | r.m);
                        // The operand replaces the a_in and a_out set above. For 8-bit ASL, A goes
                        // in as $AB81 and must come out as $AB02, which also proves that the high
                        // byte is left alone. No writes are expected and no width cycles are
                        // added.
                        k.out.a = m16 ? res : (0xAB00 | res);
                    } else {
                        k.mem.push_back({pl.ea, (uint8_t)r.m});
                        if (m16) {
                            k.mem.push_back({ea_plus1(pl), (uint8_t)(r.m >> 8)});
                            // The 16-bit result is written high byte first, the reverse of a plain
                            // store. ASL of $8001 gives $0002, so $00 goes to the upper address
                            // and then $02 to the lower one.
                            k.writes = {{ea_plus1(pl), (uint8_t)(res >> 8)}, {pl.ea, (uint8_t)res}};
                            // Two cycles and not one, because the second data byte is both read
                            // and written back. ASL d is 5 cycles with m = 1 and 7 with m = 0.
                            cyc += 2;
                        } else {
                            k.writes = {{pl.ea, (uint8_t)res}};
                        }
                        if (am_is_dp(slot.am) && (var.d & 0xFF)) cyc++;
                    }
                    k.cycles = cyc;
                    run_case(k, mode);
                }
            }
        }
    }
}

// Index-register group and STZ / BIT.
enum Reg { R_X, R_Y, R_A, R_NONE };
struct IdxOp {
    const char* name;
    Reg reg;        // register loaded, compared or stored
    // Selects the flag that sets the data width. LDX and its relatives follow x, while STZ and BIT
    // follow m even when they use an index register.
    bool x_width;   // width from x (else m)
    int kind;       // 0 load, 1 store, 2 compare, 3 STZ, 4 BIT
    // Rows with fewer than five modes leave the rest zero-initialised, and opcode 0 marks such a
    // slot as unused in run_index_group.
    struct { Am am; uint8_t opcode; int cycles; } slots[5];
};

const IdxOp kIdxOps[] = {
    {"LDX", R_X, true, 0, {{AM_IMM, 0xA2, 2}, {AM_DP, 0xA6, 3}, {AM_ABS, 0xAE, 4}, {AM_DPY, 0xB6, 4}, {AM_ABSY, 0xBE, 4}}},
    {"LDY", R_Y, true, 0, {{AM_IMM, 0xA0, 2}, {AM_DP, 0xA4, 3}, {AM_ABS, 0xAC, 4}, {AM_DPX, 0xB4, 4}, {AM_ABSX, 0xBC, 4}}},
    {"STX", R_X, true, 1, {{AM_DP, 0x86, 3}, {AM_ABS, 0x8E, 4}, {AM_DPY, 0x96, 4}}},
    {"STY", R_Y, true, 1, {{AM_DP, 0x84, 3}, {AM_ABS, 0x8C, 4}, {AM_DPX, 0x94, 4}}},
    {"CPX", R_X, true, 2, {{AM_IMM, 0xE0, 2}, {AM_DP, 0xE4, 3}, {AM_ABS, 0xEC, 4}}},
    {"CPY", R_Y, true, 2, {{AM_IMM, 0xC0, 2}, {AM_DP, 0xC4, 3}, {AM_ABS, 0xCC, 4}}},
    {"STZ", R_NONE, false, 3, {{AM_DP, 0x64, 3}, {AM_DPX, 0x74, 4}, {AM_ABS, 0x9C, 4}, {AM_ABSX, 0x9E, 5}}},
    {"BIT", R_A, false, 4, {{AM_IMM, 0x89, 2}, {AM_DP, 0x24, 3}, {AM_ABS, 0x2C, 4}, {AM_DPX, 0x34, 4}, {AM_ABSX, 0x3C, 4}}},
};

// Generates the cases for operations that do not fit the regular accumulator layout. Operand
// values and flags are chosen per kind in the switch; placement, writes and cycles are then shared
// by all kinds.
void run_index_group()
{
    for (const IdxOp& op : kIdxOps) {
        for (const auto& slot : op.slots) {
            if (!slot.opcode) continue;
            for (uint8_t mode : kModes) {
                bool m16 = mode & M16, x16 = mode & X16;
                // Data width, kept apart from the index width. In M1X0, BIT a,X reads one byte but
                // still indexes with a 16-bit X.
                bool wide = op.x_width ? x16 : m16;
                // Takes x16 and not wide, since the crossing rule depends on the index register's
                // width and not on the data's.
                for (const Variant& var : variants(slot.am, x16)) {
                    OpCase k;
                    k.name = std::string(op.name) + " " + am_name(slot.am) + (var.d ? " D=0301" : "") +
                             (var.cross ? " cross" : "");
                    k.modes = mode;
                    Placed pl = place(slot.am, var.d, x16, var.cross);
                    k.in = Regs{.a = 0xAB01, .x = env_x(x16), .y = env_y(x16), .s = kS, .d = var.d, .db = kDB, .p = 0};
                    k.mem = pl.mem;
                    uint16_t m = 0;
                    switch (op.kind) {
                    case 0: // loads: 8-bit $80 sets N, 16-bit $0000 sets Z
                        m = wide ? 0x0000 : 0x80;
                        k.out.p = wide ? P_Z : P_N;
                        if (op.reg == R_X) k.out.x = m;
                        else k.out.y = m;
                        break;
                    case 1: break;
                    case 2: // compares against X = 05 / 0105, Y = 03 / 0203
                        // CPX in 8 bits compares equal values, $05 with $05, which sets Z and C.
                        // In 16 bits $0105 - $0200 borrows and gives $FF05, so N is set and C is
                        // clear.
                        if (op.reg == R_X) {
                            m = wide ? 0x0200 : 0x05;
                            k.out.p = wide ? P_N : (P_Z | P_C);
                        } else {
                            // CPY has the outcomes the other way round: 16-bit $0203 equals $0203,
                            // and 8-bit $03 - $04 gives $FF with a borrow.
                            m = wide ? 0x0203 : 0x04;
                            k.out.p = wide ? (P_Z | P_C) : P_N;
                        }
                        break;
                    // The output P is left at -1, so the flags must come out exactly as they went
                    // in.
                    case 3: k.in.p = P_Z; break;
                    case 4:
                        if (slot.am == AM_IMM) {
                            // Immediate BIT sets only Z.
                            k.in.p = P_N;
                            // The operand has its top bit clear and the next bit set, against N =
                            // 1 and V = 0 going in. A version that copied those bits as the memory
                            // forms do would change both flags.
                            m = wide ? 0x5400 : 0x54; // A = AB01: A AND M = 0, N and V untouched
                            k.out.p = P_N | P_Z;
                        } else {
                            // Memory forms copy the operand's top two bits into N and V. $C0 sets
                            // both, and $01 AND $C0 is 0, so Z is set as well. The 16-bit $4001
                            // sets only V, since bit 15 is clear and $0001 AND $4001 is not zero.
                            m = wide ? 0x4001 : 0xC0;
                            k.in.a = wide ? 0x0001 : 0xAB01;
                            k.out.p = wide ? P_V : (P_N | P_V | P_Z);
                        }
                        break;
                    }
                    k.code = {slot.opcode};
                    if (slot.am == AM_IMM) {
                        k.code.push_back((uint8_t)m);
                        if (wide) k.code.push_back((uint8_t)(m >> 8));
                    } else {
                        k.code.insert(k.code.end(), pl.operand.begin(), pl.operand.end());
                        // Only the kinds that read need data in memory; for stores and STZ the
                        // expected bytes go into the write list below.
                        if (op.kind != 1 && op.kind != 3) {
                            k.mem.push_back({pl.ea, (uint8_t)m});
                            if (wide) k.mem.push_back({ea_plus1(pl), (uint8_t)(m >> 8)});
                        }
                    }
                    if (op.kind == 1 || op.kind == 3) {
                        // Stores write the index value loaded above. A 16-bit STX writes $05 and
                        // then $01 for X = $0105, and STZ writes zeros at the width set by m.
                        uint16_t v = op.kind == 3 ? 0 : (op.reg == R_X ? env_x(x16) : env_y(x16));
                        k.writes = {{pl.ea, (uint8_t)v}};
                        if (wide) k.writes.push_back({ea_plus1(pl), (uint8_t)(v >> 8)});
                    }
                    int cyc = slot.cycles + (wide ? 1 : 0);
                    if (am_is_dp(slot.am) && (var.d & 0xFF)) cyc++;
                    bool read = op.kind == 0 || op.kind == 2 || op.kind == 4;
                    // The index penalty applies to reads alone. LDY a,X with a 16-bit X costs 4 +
                    // 1 + 1 = 6, while STZ a,X stays at its table value of 5 plus the width cycle.
                    if (read && am_can_cross(slot.am) && (x16 || var.cross)) cyc++;
                    k.cycles = cyc;
                    run_case(k, mode);
                }
            }
        }
    }
}

// Conditional branches: taken costs 3, not taken 2, forward and backward; a
// taken branch into another page costs 4 in emulation mode ($8000 back to
// $7FFE).
void run_branches()
{
    struct { const char* name; uint8_t op; uint8_t flag; bool when_set; } br[] = {
        {"BPL", 0x10, P_N, false}, {"BMI", 0x30, P_N, true}, {"BVC", 0x50, P_V, false}, {"BVS", 0x70, P_V, true},
        {"BCC", 0x90, P_C, false}, {"BCS", 0xB0, P_C, true}, {"BNE", 0xD0, P_Z, false}, {"BEQ", 0xF0, P_Z, true},
    };
    for (const auto& b : br) {
        for (uint8_t mode : kModes) {
            // P holds either the tested flag alone or nothing, so a branch that looked at a
            // different flag would go the wrong way in one of the cases.
            uint8_t take = b.when_set ? b.flag : 0, skip = b.when_set ? 0 : b.flag;
            // Offsets count from the end of the two-byte instruction: $8002 + 5 = $8007.
            run_case({std::string(b.name) + " taken fwd", mode, {b.op, 0x05}, {.p = take}, {}, {.pc = 0x8007}, {}, 3}, mode);
            // $FC is -4 as a signed byte, so the target is $8002 - 4 = $7FFE, in page $7F. Native
            // mode takes the same path without the extra cycle.
            run_case({std::string(b.name) + " taken back", mode, {b.op, 0xFC}, {.p = take}, {}, {.pc = 0x7FFE}, {},
                      mode == EMU ? 4 : 3},
                     mode);
            // No PC is given, so run_case expects $8002, just past the instruction.
            run_case({std::string(b.name) + " not taken", mode, {b.op, 0xFC}, {.p = skip}, {}, {}, {}, 2}, mode);
        }
    }
}

// Everything that is not an addressing-mode group, case by case.
std::vector<OpCase> hand_cases()
{
    // Short name for stack addresses in the lists below. A push writes at S and then lowers it, so
    // PHA of $1234 puts $12 at $01F0 and $34 at $01EF and leaves S at $01EE. A pull raises S
    // first, so its data is placed from S + 1 upward.
    const uint16_t S = kS;
    // Pushed return addresses follow from PC = $8000. JSR a pushes $8002, the last byte of the
    // instruction, and RTS adds 1, so a pulled $9002 resumes at $9003. RTI adds nothing and
    // resumes at the pulled $9000. PER counts from the next instruction: $8003 + $1000 = $9003.
    // Block-move code lists the destination bank before the source bank, so $7E, $12 copies from
    // bank $12 to bank $7E and leaves DB at $7E.
    std::vector<OpCase> v = {
        // ---- Flags ----
        {"CLC", ALL, {0x18}, {.p = P_C | P_N}, {}, {.p = P_N}, {}, 2},
        {"SEC", ALL, {0x38}, {.p = 0}, {}, {.p = P_C}, {}, 2},
        {"CLI", ALL, {0x58}, {.p = P_I}, {}, {.p = 0}, {}, 2},
        {"SEI", ALL, {0x78}, {.p = 0}, {}, {.p = P_I}, {}, 2},
        {"CLV", ALL, {0xB8}, {.p = P_V | P_C}, {}, {.p = P_C}, {}, 2},
        {"CLD", ALL, {0xD8}, {.p = P_D}, {}, {.p = 0}, {}, 2},
        {"SED", ALL, {0xF8}, {.p = 0}, {}, {.p = P_D}, {}, 2},
        {"REP #$FF native", NAT, {0xC2, 0xFF}, {.p = 0xCF}, {}, {.p = 0, .mx = 0x00}, {}, 3},
        {"REP #$FF emulation keeps m x", EMU, {0xC2, 0xFF}, {.p = 0xCF}, {}, {.p = 0, .mx = 0x30}, {}, 3},
        {"SEP #$30 cuts X Y keeps B", M0X0, {0xE2, 0x30}, {.a = 0x1234, .x = 0x1234, .y = 0x5678}, {},
         {.x = 0x34, .y = 0x78, .mx = 0x30}, {}, 3},
        {"SEP #$30", M0X1 | M1X0 | M1X1 | EMU, {0xE2, 0x30}, {}, {}, {.mx = 0x30}, {}, 3},
        {"SEP #$C3", ALL, {0xE2, 0xC3}, {}, {}, {.p = 0xC3}, {}, 3},
        {"XCE to emulation, 16-bit index", X16, {0xFB}, {.x = 0x1234, .y = 0x5678, .s = 0x1FF0, .p = P_C}, {},
         {.x = 0x34, .y = 0x78, .s = 0x01F0, .p = 0, .e = 1, .mx = 0x30}, {}, 2},
        {"XCE to emulation, 8-bit index", X8N, {0xFB}, {.s = 0x1FF0, .p = P_C}, {},
         {.s = 0x01F0, .p = 0, .e = 1, .mx = 0x30}, {}, 2},
        {"XCE stays native", NAT, {0xFB}, {.p = 0}, {}, {.p = 0, .e = 0}, {}, 2},
        {"XCE to native", EMU, {0xFB}, {.p = 0}, {}, {.p = P_C, .e = 0, .mx = 0x30}, {}, 2},
        {"XCE stays emulation", EMU, {0xFB}, {.p = P_C}, {}, {.p = P_C, .e = 1}, {}, 2},

        // ---- Transfers ----
        {"TAX 16", X16, {0xAA}, {.a = 0x1280, .p = P_Z}, {}, {.x = 0x1280, .p = 0}, {}, 2},
        {"TAX 8", X8, {0xAA}, {.a = 0x1280}, {}, {.x = 0x80, .p = P_N}, {}, 2},
        {"TAY 16", X16, {0xA8}, {.a = 0x8000}, {}, {.y = 0x8000, .p = P_N}, {}, 2},
        {"TAY 8", X8, {0xA8}, {.a = 0x1200}, {}, {.y = 0x00, .p = P_Z}, {}, 2},
        {"TSX 16", X16, {0xBA}, {.s = 0x01F0}, {}, {.x = 0x01F0, .p = 0}, {}, 2},
        {"TSX 8", X8, {0xBA}, {.s = 0x01F0}, {}, {.x = 0xF0, .p = P_N}, {}, 2},
        {"TXS 16", X16, {0x9A}, {.x = 0x1234, .p = P_Z}, {}, {.s = 0x1234}, {}, 2},
        {"TXS 8 native", X8N, {0x9A}, {.x = 0x34}, {}, {.s = 0x0034}, {}, 2},
        {"TXS emulation stays in page 1", EMU, {0x9A}, {.x = 0x34}, {}, {.s = 0x0134}, {}, 2},
        {"TXA m16 x16", M0X0, {0x8A}, {.a = 0xABCD, .x = 0x1234}, {}, {.a = 0x1234, .p = 0}, {}, 2},
        {"TXA m16 x8", M0X1, {0x8A}, {.a = 0xABCD, .x = 0x34}, {}, {.a = 0x0034, .p = 0}, {}, 2},
        {"TXA m8 keeps B", M1X0, {0x8A}, {.a = 0xABCD, .x = 0x1280}, {}, {.a = 0xAB80, .p = P_N}, {}, 2},
        {"TXA m8 x8 keeps B", M1X1 | EMU, {0x8A}, {.a = 0xABCD, .x = 0x80}, {}, {.a = 0xAB80, .p = P_N}, {}, 2},
        {"TYA m16 x16", M0X0, {0x98}, {.a = 0xABCD, .y = 0x0000}, {}, {.a = 0x0000, .p = P_Z}, {}, 2},
        {"TYA m16 x8", M0X1, {0x98}, {.a = 0xABCD, .y = 0x80}, {}, {.a = 0x0080, .p = 0}, {}, 2},
        {"TYA m8 keeps B", M1X0, {0x98}, {.a = 0xABCD, .y = 0x1200}, {}, {.a = 0xAB00, .p = P_Z}, {}, 2},
        {"TYA m8 x8 keeps B", M1X1 | EMU, {0x98}, {.a = 0xABCD, .y = 0x7F}, {}, {.a = 0xAB7F, .p = 0}, {}, 2},
        {"TXY 16", X16, {0x9B}, {.x = 0x8000}, {}, {.y = 0x8000, .p = P_N}, {}, 2},
        {"TXY 8", X8, {0x9B}, {.x = 0x80}, {}, {.y = 0x80, .p = P_N}, {}, 2},
        {"TYX 16", X16, {0xBB}, {.x = 0x1111, .y = 0x0000}, {}, {.x = 0x0000, .p = P_Z}, {}, 2},
        {"TYX 8", X8, {0xBB}, {.x = 0x11, .y = 0x00}, {}, {.x = 0x00, .p = P_Z}, {}, 2},
        {"TCS native", NAT, {0x1B}, {.a = 0x1234, .p = P_Z}, {}, {.s = 0x1234}, {}, 2},
        {"TCS emulation stays in page 1", EMU, {0x1B}, {.a = 0x1234}, {}, {.s = 0x0134}, {}, 2},
        {"TSC native", NAT, {0x3B}, {.a = 0x1234, .s = 0x8000}, {}, {.a = 0x8000, .p = P_N}, {}, 2},
        {"TSC emulation", EMU, {0x3B}, {.a = 0x1234, .s = 0x01F0}, {}, {.a = 0x01F0, .p = 0}, {}, 2},
        {"TCD is 16-bit", ALL, {0x5B}, {.a = 0x8000}, {}, {.d = 0x8000, .p = P_N}, {}, 2},
        {"TDC is 16-bit", ALL, {0x7B}, {.a = 0x1234, .d = 0x0000}, {}, {.a = 0x0000, .p = P_Z}, {}, 2},
        {"XBA flags from new low byte", ALL, {0xEB}, {.a = 0x8012}, {}, {.a = 0x1280, .p = P_N}, {}, 3},

        // ---- Index steps ----
        {"INX 16", X16, {0xE8}, {.x = 0xFFFF}, {}, {.x = 0x0000, .p = P_Z}, {}, 2},
        {"INX 8", X8, {0xE8}, {.x = 0xFF}, {}, {.x = 0x00, .p = P_Z}, {}, 2},
        {"INY 16", X16, {0xC8}, {.y = 0x7FFF}, {}, {.y = 0x8000, .p = P_N}, {}, 2},
        {"INY 8", X8, {0xC8}, {.y = 0x7F}, {}, {.y = 0x80, .p = P_N}, {}, 2},
        {"DEX 16", X16, {0xCA}, {.x = 0x0000}, {}, {.x = 0xFFFF, .p = P_N}, {}, 2},
        {"DEX 8", X8, {0xCA}, {.x = 0x00}, {}, {.x = 0xFF, .p = P_N}, {}, 2},
        {"DEY 16", X16, {0x88}, {.y = 0x0100}, {}, {.y = 0x00FF, .p = 0}, {}, 2},
        {"DEY 8", X8, {0x88}, {.y = 0x01}, {}, {.y = 0x00, .p = P_Z}, {}, 2},

        // ---- Stack ----
        {"PHA 16", M16, {0x48}, {.a = 0x1234}, {}, {.s = S - 2}, {{S, 0x12}, {S - 1, 0x34}}, 4},
        {"PHA 8", M8, {0x48}, {.a = 0x1234}, {}, {.s = S - 1}, {{S, 0x34}}, 3},
        {"PHX 16", X16, {0xDA}, {.x = 0x1234}, {}, {.s = S - 2}, {{S, 0x12}, {S - 1, 0x34}}, 4},
        {"PHX 8", X8, {0xDA}, {.x = 0x34}, {}, {.s = S - 1}, {{S, 0x34}}, 3},
        {"PHY 16", X16, {0x5A}, {.y = 0x5678}, {}, {.s = S - 2}, {{S, 0x56}, {S - 1, 0x78}}, 4},
        {"PHY 8", X8, {0x5A}, {.y = 0x78}, {}, {.s = S - 1}, {{S, 0x78}}, 3},
        {"PLA 16", M16, {0x68}, {.a = 0x1234}, W(S + 1, 0x8000), {.a = 0x8000, .s = S + 2, .p = P_N}, {}, 5},
        {"PLA 8 keeps B", M8, {0x68}, {.a = 0x1234}, {{S + 1, 0x00}}, {.a = 0x1200, .s = S + 1, .p = P_Z}, {}, 4},
        {"PLX 16", X16, {0xFA}, {}, W(S + 1, 0x8001), {.x = 0x8001, .s = S + 2, .p = P_N}, {}, 5},
        {"PLX 8", X8, {0xFA}, {}, {{S + 1, 0x80}}, {.x = 0x80, .s = S + 1, .p = P_N}, {}, 4},
        {"PLY 16", X16, {0x7A}, {.y = 5}, W(S + 1, 0x0000), {.y = 0, .s = S + 2, .p = P_Z}, {}, 5},
        {"PLY 8", X8, {0x7A}, {}, {{S + 1, 0x7F}}, {.y = 0x7F, .s = S + 1, .p = 0}, {}, 4},
        {"PHP m0x0", M0X0, {0x08}, {.p = P_N | P_C}, {}, {.s = S - 1}, {{S, 0x81}}, 3},
        {"PHP m0x1", M0X1, {0x08}, {.p = P_N | P_C}, {}, {.s = S - 1}, {{S, 0x91}}, 3},
        {"PHP m1x0", M1X0, {0x08}, {.p = P_N | P_C}, {}, {.s = S - 1}, {{S, 0xA1}}, 3},
        {"PHP m1x1 / emulation", M1X1 | EMU, {0x08}, {.p = P_N | P_C}, {}, {.s = S - 1}, {{S, 0xB1}}, 3},
        {"PLP sets x: cuts X Y", M0X0, {0x28}, {.x = 0x1234, .y = 0x5678}, {{S + 1, 0xFF}},
         {.x = 0x34, .y = 0x78, .s = S + 1, .p = 0xCF, .mx = 0x30}, {}, 4},
        {"PLP clears m x", M0X1 | M1X0 | M1X1, {0x28}, {.p = 0xC3}, {{S + 1, 0x00}}, {.s = S + 1, .p = 0, .mx = 0}, {}, 4},
        {"PLP emulation keeps m x", EMU, {0x28}, {.p = 0xC3}, {{S + 1, 0x00}}, {.s = S + 1, .p = 0, .mx = 0x30}, {}, 4},
        {"PHB", ALL, {0x8B}, {.db = 0x12}, {}, {.s = S - 1}, {{S, 0x12}}, 3},
        {"PLB negative", ALL, {0xAB}, {.db = 0x12}, {{S + 1, 0x80}}, {.s = S + 1, .db = 0x80, .p = P_N}, {}, 4},
        {"PLB zero", ALL, {0xAB}, {.db = 0x12}, {{S + 1, 0x00}}, {.s = S + 1, .db = 0x00, .p = P_Z}, {}, 4},
        {"PHK", ALL, {0x4B}, {.pb = 0x05}, {}, {.s = S - 1}, {{S, 0x05}}, 3},
        {"PHD", ALL, {0x0B}, {.d = 0x1234}, {}, {.s = S - 2}, {{S, 0x12}, {S - 1, 0x34}}, 4},
        {"PLD", ALL, {0x2B}, {.d = 0x1234}, W(S + 1, 0x0000), {.s = S + 2, .d = 0, .p = P_Z}, {}, 5},
        {"PEA", ALL, {0xF4, 0x34, 0x12}, {.y = 0x55}, {}, {.s = S - 2}, {{S, 0x12}, {S - 1, 0x34}}, 5},
        {"PEI", ALL, {0xD4, 0x20}, {}, W(0x0020, 0x1234), {.s = S - 2}, {{S, 0x12}, {S - 1, 0x34}}, 6},
        {"PER", ALL, {0x62, 0x00, 0x10}, {}, {}, {.s = S - 2}, {{S, 0x90}, {S - 1, 0x03}}, 6},

        // ---- Jumps, calls, returns ----
        {"JMP a", ALL, {0x4C, 0x00, 0x90}, {.pb = 0x05}, {}, {.pc = 0x9000}, {}, 3},
        {"JML al", ALL, {0x5C, 0x00, 0x90, 0x12}, {.pb = 0x05}, {}, {.pb = 0x12, .pc = 0x9000}, {}, 4},
        {"JMP (a) reads bank 0", ALL, {0x6C, 0x00, 0x30}, {.db = 0x12, .pb = 0x05}, W(0x003000, 0x9000),
         {.pc = 0x9000}, {}, 5},
        {"JMP (a,X) reads bank PB, x16", X16, {0x7C, 0x00, 0x30}, {.x = 0x0104, .pb = 0x05}, W(0x053104, 0x9000),
         {.pc = 0x9000}, {}, 6},
        {"JMP (a,X) reads bank PB, x8", X8, {0x7C, 0x00, 0x30}, {.x = 0x04, .pb = 0x05}, W(0x053004, 0x9000),
         {.pc = 0x9000}, {}, 6},
        {"JML [a]", ALL, {0xDC, 0x00, 0x30}, {.pb = 0x05}, {{0x003000, 0x00}, {0x003001, 0x90}, {0x003002, 0x12}},
         {.pb = 0x12, .pc = 0x9000}, {}, 6},
        {"JSR a", ALL, {0x20, 0x00, 0x90}, {.pb = 0x05}, {}, {.s = S - 2, .pc = 0x9000}, {{S, 0x80}, {S - 1, 0x02}}, 6},
        {"JSL al", ALL, {0x22, 0x00, 0x90, 0x12}, {.pb = 0x05}, {},
         {.s = S - 3, .pb = 0x12, .pc = 0x9000}, {{S, 0x05}, {S - 1, 0x80}, {S - 2, 0x03}}, 8},
        {"JSR (a,X) x16", X16, {0xFC, 0x00, 0x30}, {.x = 0x0104, .pb = 0x05}, W(0x053104, 0x9000),
         {.s = S - 2, .pc = 0x9000}, {{S, 0x80}, {S - 1, 0x02}}, 8},
        {"JSR (a,X) x8", X8, {0xFC, 0x00, 0x30}, {.x = 0x04, .pb = 0x05}, W(0x053004, 0x9000),
         {.s = S - 2, .pc = 0x9000}, {{S, 0x80}, {S - 1, 0x02}}, 8},
        {"RTS", ALL, {0x60}, {.pb = 0x05}, W(S + 1, 0x9002), {.s = S + 2, .pc = 0x9003}, {}, 6},
        {"RTL", ALL, {0x6B}, {.pb = 0x05}, W(S + 1, 0x9002) + std::vector<TestMem>{{S + 3, 0x12}},
         {.s = S + 3, .pb = 0x12, .pc = 0x9003}, {}, 6},
        {"RTI native pulls 4", NAT, {0x40}, {.pb = 0x05},
         {{S + 1, 0xC3}, {S + 2, 0x00}, {S + 3, 0x90}, {S + 4, 0x12}},
         {.s = S + 4, .pb = 0x12, .pc = 0x9000, .p = 0xC3, .mx = 0x00}, {}, 7},
        {"RTI emulation pulls 3", EMU, {0x40}, {.pb = 0x05}, {{S + 1, 0xC3}, {S + 2, 0x00}, {S + 3, 0x90}, {S + 4, 0x12}},
         {.s = S + 3, .pc = 0x9000, .p = 0xC3, .mx = 0x30}, {}, 6},

        // ---- Block moves (one byte per step) ----
        {"MVN last byte x16", X16, {0x54, 0x7E, 0x12}, {.a = 0x0000, .x = 0x0105, .y = 0x0203, .db = 0x00},
         {{0x120105, 0x99}}, {.a = 0xFFFF, .x = 0x0106, .y = 0x0204, .db = 0x7E}, {{0x7E0203, 0x99}}, 7},
        {"MVN last byte x8", X8, {0x54, 0x7E, 0x12}, {.a = 0x0000, .x = 0x05, .y = 0x03}, {{0x120005, 0x99}},
         {.a = 0xFFFF, .x = 0x06, .y = 0x04, .db = 0x7E}, {{0x7E0003, 0x99}}, 7},
        {"MVP repeats x16", X16, {0x44, 0x7E, 0x12}, {.a = 0x0001, .x = 0x0105, .y = 0x0203}, {{0x120105, 0x42}},
         {.a = 0x0000, .x = 0x0104, .y = 0x0202, .db = 0x7E, .pc = 0x8000}, {{0x7E0203, 0x42}}, 7},
        {"MVP repeats x8", X8, {0x44, 0x7E, 0x12}, {.a = 0x0001, .x = 0x05, .y = 0x03}, {{0x120005, 0x42}},
         {.a = 0x0000, .x = 0x04, .y = 0x02, .db = 0x7E, .pc = 0x8000}, {{0x7E0003, 0x42}}, 7},

        // ---- Software interrupts ----
        {"BRK emulation: 3-byte frame, B set", EMU, {0x00, 0xEE}, {.pb = 0x05, .p = P_D | P_C}, W(0x00FFFE, 0x9100),
         {.s = S - 3, .pb = 0x00, .pc = 0x9100, .p = P_I | P_C}, {{S, 0x80}, {S - 1, 0x02}, {S - 2, 0x39}}, 7},
        {"COP emulation: 3-byte frame", EMU, {0x02, 0xEE}, {.pb = 0x05, .p = P_N}, W(0x00FFF4, 0x9300),
         {.s = S - 3, .pb = 0x00, .pc = 0x9300, .p = P_N | P_I}, {{S, 0x80}, {S - 1, 0x02}, {S - 2, 0xB0}}, 7},

        // ---- The rest ----
        {"NOP", ALL, {0xEA}, {.p = P_Z}, {}, {}, {}, 2},
        {"WDM skips its byte", ALL, {0x42, 0x55}, {}, {}, {}, {}, 2},
        {"WAI", ALL, {0xCB}, {}, {}, {.wait = 1}, {}, 3},
        {"STP", ALL, {0xDB}, {}, {}, {.stop = 1}, {}, 3},
        {"BRA forward", ALL, {0x80, 0x10}, {}, {}, {.pc = 0x8012}, {}, 3},
        {"BRA -128", NAT, {0x80, 0x80}, {}, {}, {.pc = 0x7F82}, {}, 3},
        {"BRA -128 into another page, emulation", EMU, {0x80, 0x80}, {}, {}, {.pc = 0x7F82}, {}, 4},
        {"BRL", ALL, {0x82, 0x00, 0x10}, {}, {}, {.pc = 0x9003}, {}, 4},
        {"BRL wraps in the bank", ALL, {0x82, 0x00, 0x80}, {.pb = 0x05}, {}, {.pc = 0x0003}, {}, 4},
    };
    // Native BRK and COP push the bank, PC and P (whose m/x bits follow the mode).
    for (uint8_t mode : {M0X0, M0X1, M1X0, M1X1}) {
        // The pushed P contains the mode's own m and x bits, so a single row with a fixed byte
        // could not serve all four native modes.
        uint8_t mx = mode_mx(mode);
        v.push_back({"BRK native: 4-byte frame", mode, {0x00, 0xEE}, {.pb = 0x05, .p = P_D | P_C},
                     W(0x00FFE6, 0x9000), {.s = S - 4, .pb = 0x00, .pc = 0x9000, .p = P_I | P_C},
                     {{S, 0x05}, {S - 1, 0x80}, {S - 2, 0x02}, {S - 3, (uint8_t)(0x09 | mx)}}, 8});
        // COP builds the same frame but goes through its own vector at $FFE4. Here N goes in, so
        // M1X0 pushes $80 | $20 = $A0 and the handler starts with N and I.
        v.push_back({"COP native: 4-byte frame", mode, {0x02, 0xEE}, {.pb = 0x05, .p = P_N}, W(0x00FFE4, 0x9200),
                     {.s = S - 4, .pb = 0x00, .pc = 0x9200, .p = P_N | P_I},
                     {{S, 0x05}, {S - 1, 0x80}, {S - 2, 0x02}, {S - 3, (uint8_t)(0x80 | mx)}}, 8});
    }
    return v;
}

// Runs the generated groups first and the hand-written cases last, then compares what ran with the
// full opcode map. The groups may come in any order, but the coverage check has to follow them
// all.
TEST(Cpu65816Opcodes, EveryOpcodeInEveryRegisterMode)
{
    // The set outlives the test, so without this a repeated run in the same process would inherit
    // the earlier coverage and could not notice a missing case.
    g_covered.clear();
    run_alu_group();
    run_rmw_group();
    run_index_group();
    run_branches();
    for (const OpCase& k : hand_cases())
        for (uint8_t mode : kModes)
            if (k.modes & mode) run_case(k, mode);

    std::string missing;
    for (int op = 0; op < 256; op++)
        for (uint8_t mode : kModes)
            if (!g_covered.count({op, mode})) {
                // Collects the gaps in one string instead of failing at the first, so a single run
                // lists everything that is absent, for example " 42/emu". An entry takes at most 8
                // characters, well within the buffer.
                char b[24];
                std::snprintf(b, sizeof b, " %02X/%s", op, mode_name(mode));
                missing += b;
            }
    EXPECT_TRUE(missing.empty()) << "opcodes never run:" << missing;
}

} // namespace
