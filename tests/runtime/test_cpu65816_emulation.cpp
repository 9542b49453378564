// The 65816 core in emulation mode, where it differs from native mode the way
// the processor does: direct-page indexing and (d,X) pointers that wrap inside
// the page, JSR (a,X) and JSL with their cycle order, the 65816's own stack
// instructions that run on over page 1 while the 6502 ones wrap inside it,
// and the native-mode forms beside them that must not change. Plus STP and
// WAI as the core sees them.
//
// Each table row is one instruction: the registers, flags, S, D, DB and
// memory before it, and the registers, flags and the exact writes after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_cpu65816_bus.h"

// The tables name only the fields a case sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// An output of -1 means "as before the instruction".
struct Case {
    // A row that sets nothing else runs in emulation mode with 8-bit registers, S = $01F0 and code
    // at $00:8000. The expected values are int so that -1 cannot be mistaken for a 16-bit result.
    // For PC, -1 stands for the address just after the code bytes. The write list has no such
    // default: leaving it empty claims that the instruction writes nothing. Designated
    // initialisers must follow the order of these fields, so moving a field means reordering the
    // rows.
    const char* name;
    uint8_t e = 1;
    uint8_t p = P_M | P_X;
    uint16_t a = 0, x = 0, y = 0, s = 0x01F0, d = 0;
    uint8_t db = 0, pb = 0;
    uint16_t pc = 0x8000;
    std::vector<uint8_t> code;
    std::vector<TestMem> mem;
    int a_out = -1, x_out = -1, y_out = -1, s_out = -1, d_out = -1, db_out = -1, pb_out = -1, pc_out = -1;
    int p_out = -1;
    std::vector<TestMem> writes;
};

// Values are compared as text so that a failure prints them in hex. Four digits is a minimum
// width: a 24-bit address prints up to six, and even a full int fits the 16-byte buffer.
std::string hex(int v) { char b[16]; std::snprintf(b, sizeof b, "$%04X", v); return b; }

// Runs one instruction from a row on a fresh bus and CPU, then compares the registers, the status
// byte and the ordered write log. Nothing carries over between rows, and the trace names the row
// in a failure. The cycle count is dropped here; the branch test checks it separately.
void run_case(const Case& k)
{
    SCOPED_TRACE(k.name);
    TestBus bus;
    Cpu65816 c = bus.make_cpu();
    // The mode goes in before the status byte below, so that interp_cpu_set_p works under the
    // row's own mode.
    c.flag_e = k.e;
    c.a = k.a;
    c.x = k.x;
    c.y = k.y;
    c.s = k.s;
    c.d = k.d;
    c.db = k.db;
    c.pb = k.pb;
    c.pc = k.pc;
    // This comes after the registers are filled, because the status byte decides their widths and
    // may change what was just stored. The values to compare against are therefore read back from
    // the CPU further down and not taken from the row.
    interp_cpu_set_p(&c, k.p);
    bus.load((uint32_t)k.pb << 16 | k.pc, k.code);
    // Memory is laid down after the code, so a row that lists an address inside its own
    // instruction replaces that byte.
    for (const TestMem& m : k.mem) bus.poke(m.addr, m.value);
    // The registers after the invariants, as the instruction finds them.
    const uint16_t a0 = c.a, x0 = c.x, y0 = c.y, s0 = c.s, d0 = c.d;
    const uint8_t db0 = c.db, pb0 = c.pb, p0 = interp_cpu_get_p(&c);
    // The sum is cut to 16 bits because PC wraps inside its bank. This is the expected PC for
    // instructions that do not jump; the others name pc_out.
    const uint16_t pc0 = (uint16_t)(k.pc + k.code.size());

    runOpcode(&c);

    // Any negative expectation falls back to the value captured before the step, so a register
    // that a row does not mention is checked for being untouched.
    auto want = [](int out, int before) { return out < 0 ? before : out; };
    EXPECT_EQ(hex(c.a), hex(want(k.a_out, a0))) << "A";
    EXPECT_EQ(hex(c.x), hex(want(k.x_out, x0))) << "X";
    EXPECT_EQ(hex(c.y), hex(want(k.y_out, y0))) << "Y";
    EXPECT_EQ(hex(c.s), hex(want(k.s_out, s0))) << "S";
    EXPECT_EQ(hex(c.d), hex(want(k.d_out, d0))) << "D";
    EXPECT_EQ(hex(c.db), hex(want(k.db_out, db0))) << "DB";
    EXPECT_EQ(hex(c.pb), hex(want(k.pb_out, pb0))) << "PB";
    EXPECT_EQ(hex(c.pc), hex(want(k.pc_out, pc0))) << "PC";
    EXPECT_EQ(hex(interp_cpu_get_p(&c)), hex(want(k.p_out, p0))) << "P";
    // This must be an ASSERT: it leaves the function on a mismatch, and the loop below would
    // otherwise index past the end of the shorter list.
    ASSERT_EQ(bus.writes.size(), k.writes.size()) << "number of writes";
    // Order matters as well as content, since the log is compared index by index; a push that
    // stored its low byte first would fail even with the right final memory.
    for (size_t i = 0; i < k.writes.size(); i++) {
        EXPECT_EQ(hex((int)bus.writes[i].addr), hex((int)k.writes[i].addr)) << "write " << i << " address";
        EXPECT_EQ(bus.writes[i].value, k.writes[i].value) << "write " << i << " value";
    }
}

constexpr uint8_t EMU = P_M | P_X; // the status byte of emulation mode with no flag set

// ---- d,X and d,Y -------------------------------------------------------------

TEST(Cpu65816Emulation, DirectPageIndexedWrapsInsideThePageOnlyWhenDlIsZero)
{
    // Read rows usually place a second value where the other wrapping rule would land, so a wrong
    // address gives a wrong result. For ORA $F0,X with D = $0100 and X = $20, the offset $110 is
    // cut to $10 and $0110 holds $80, giving $81; the byte at $0210 would give $03. Store rows
    // need no such value, as the write log shows the address. With D = $0101 the low byte is not
    // zero, so $0101 + $FF + $34 gives $0234 in full.
    const Case cases[] = {
        // D = $0100, X = $34: $FF,X is $0133, not $0233.
        {.name = "CMP $FF,X, DL = 0", .a = 0x42, .x = 0x34, .d = 0x0100, .code = {0xD5, 0xFF},
         .mem = {{0x0133, 0x42}, {0x0233, 0x41}}, .p_out = EMU | P_Z | P_C},
        {.name = "STZ $FF,X, DL = 0", .x = 0x34, .d = 0x0100, .code = {0x74, 0xFF}, .writes = {{0x0133, 0x00}}},
        {.name = "LDA $FF,X, D = 0", .x = 0x02, .code = {0xB5, 0xFF}, .mem = {{0x0001, 0x81}, {0x0101, 0x11}},
         .a_out = 0x81, .p_out = EMU | P_N},
        {.name = "LDA $80,X, X = $80 lands on $00", .x = 0x80, .code = {0xB5, 0x80},
         .mem = {{0x0000, 0x12}, {0x0100, 0x34}}, .a_out = 0x12},
        {.name = "LDA $80,X, X = $7F stays at $FF", .x = 0x7F, .code = {0xB5, 0x80},
         .mem = {{0x00FF, 0x12}, {0x0000, 0x34}}, .a_out = 0x12},
        {.name = "LDA $FF,X, D = $FF00", .x = 0x02, .d = 0xFF00, .code = {0xB5, 0xFF},
         .mem = {{0xFF01, 0x5C}, {0x0001, 0x11}}, .a_out = 0x5C},
        {.name = "B stays under 8-bit LDA", .a = 0xAB00, .x = 0x01, .d = 0x0300, .code = {0xB5, 0xFF},
         .mem = {{0x0300, 0x07}}, .a_out = 0xAB07},
        {.name = "ORA $F0,X", .a = 0x01, .x = 0x20, .d = 0x0100, .code = {0x15, 0xF0},
         .mem = {{0x0110, 0x80}, {0x0210, 0x02}}, .a_out = 0x81, .p_out = EMU | P_N},
        {.name = "AND $F0,X", .a = 0x0F, .x = 0x20, .d = 0x0100, .code = {0x35, 0xF0},
         .mem = {{0x0110, 0x3C}, {0x0210, 0xF0}}, .a_out = 0x0C},
        {.name = "EOR $F0,X", .a = 0xFF, .x = 0x20, .d = 0x0100, .code = {0x55, 0xF0},
         .mem = {{0x0110, 0xFF}, {0x0210, 0x0F}}, .a_out = 0x00, .p_out = EMU | P_Z},
        {.name = "ADC $F0,X", .p = EMU | P_C, .a = 0x7F, .x = 0x20, .d = 0x0100, .code = {0x75, 0xF0},
         .mem = {{0x0110, 0x00}, {0x0210, 0x10}}, .a_out = 0x80, .p_out = EMU | P_N | P_V},
        {.name = "SBC $F0,X", .p = EMU | P_C, .a = 0x10, .x = 0x20, .d = 0x0100, .code = {0xF5, 0xF0},
         .mem = {{0x0110, 0x01}, {0x0210, 0x20}}, .a_out = 0x0F, .p_out = EMU | P_C},
        {.name = "STA $F0,X", .a = 0x66, .x = 0x20, .d = 0x0100, .code = {0x95, 0xF0}, .writes = {{0x0110, 0x66}}},
        {.name = "BIT $F0,X", .a = 0x01, .x = 0x20, .d = 0x0100, .code = {0x34, 0xF0},
         .mem = {{0x0110, 0xC0}, {0x0210, 0x01}}, .p_out = EMU | P_N | P_V | P_Z},
        {.name = "LDY $F0,X", .x = 0x20, .d = 0x0200, .code = {0xB4, 0xF0}, .mem = {{0x0210, 0x44}, {0x0310, 0x55}},
         .y_out = 0x44},
        {.name = "STY $F0,X", .x = 0x20, .y = 0x9A, .d = 0x0200, .code = {0x94, 0xF0}, .writes = {{0x0210, 0x9A}}},
        {.name = "ASL $FF,X", .x = 0x01, .d = 0x0100, .code = {0x16, 0xFF}, .mem = {{0x0100, 0x81}},
         .p_out = EMU | P_C, .writes = {{0x0100, 0x02}}},
        {.name = "LSR $FF,X", .x = 0x01, .d = 0x0100, .code = {0x56, 0xFF}, .mem = {{0x0100, 0x03}},
         .p_out = EMU | P_C, .writes = {{0x0100, 0x01}}},
        {.name = "ROL $FF,X", .p = EMU | P_C, .x = 0x01, .d = 0x0100, .code = {0x36, 0xFF}, .mem = {{0x0100, 0x40}},
         .p_out = EMU | P_N, .writes = {{0x0100, 0x81}}},
        {.name = "ROR $FF,X", .p = EMU | P_C, .x = 0x01, .d = 0x0100, .code = {0x76, 0xFF}, .mem = {{0x0100, 0x02}},
         .p_out = EMU | P_N, .writes = {{0x0100, 0x81}}},
        {.name = "INC $FF,X", .x = 0x01, .d = 0x0100, .code = {0xF6, 0xFF}, .mem = {{0x0100, 0xFF}},
         .p_out = EMU | P_Z, .writes = {{0x0100, 0x00}}},
        {.name = "DEC $FF,X", .x = 0x01, .d = 0x0100, .code = {0xD6, 0xFF}, .mem = {{0x0100, 0x01}},
         .p_out = EMU | P_Z, .writes = {{0x0100, 0x00}}},
        {.name = "LDX $F8,Y", .y = 0x10, .d = 0x0100, .code = {0xB6, 0xF8}, .mem = {{0x0108, 0x21}, {0x0208, 0x22}},
         .x_out = 0x21},
        {.name = "STX $FF,Y", .x = 0x77, .y = 0x01, .code = {0x96, 0xFF}, .writes = {{0x0000, 0x77}}},
        // With DL != 0 the sum runs on over the page.
        {.name = "LDA $FF,X, DL = 1", .x = 0x34, .d = 0x0101, .code = {0xB5, 0xFF},
         .mem = {{0x0234, 0x21}, {0x0134, 0x22}}, .a_out = 0x21},
        {.name = "STZ $FF,X, D = $00FF", .x = 0xFF, .d = 0x00FF, .code = {0x74, 0xFF}, .writes = {{0x02FD, 0x00}}},
        {.name = "LDX $F8,Y, DL = $80", .y = 0x90, .d = 0x0080, .code = {0xB6, 0xF8},
         .mem = {{0x0208, 0x31}, {0x0108, 0x32}}, .x_out = 0x31},
        // Native mode never wraps inside the page.
        {.name = "native CMP $FF,X, DL = 0", .e = 0, .a = 0x42, .x = 0x34, .d = 0x0100, .code = {0xD5, 0xFF},
         .mem = {{0x0233, 0x42}, {0x0133, 0x41}}, .p_out = EMU | P_Z | P_C},
        {.name = "native 16-bit LDA $FF,X", .e = 0, .p = P_X, .x = 0x01, .code = {0xB5, 0xFF},
         .mem = {{0x0100, 0x34}, {0x0101, 0x12}, {0x0000, 0x99}}, .a_out = 0x1234, .p_out = P_X},
        {.name = "native 16-bit index $FF,X crosses into the next page", .e = 0, .p = P_M, .x = 0x0102,
         .d = 0x0100, .code = {0xB5, 0xFF}, .mem = {{0x0301, 0x5A}}, .a_out = 0x5A, .p_out = P_M},
    };
    // The rows are independent and share the checks in run_case, including the one that a plain
    // read leaves no writes behind.
    for (const Case& k : cases) run_case(k);
}

// ---- (d,X) and the pointer modes that stay as they are ------------------------

TEST(Cpu65816Emulation, DpXIndirectTakesItsPointerFromInsideThePage)
{
    // Two rules meet in (d,X). The sum D + operand + X wraps inside the page only when the low
    // byte of D is zero, but the pointer's second byte comes from the same page as its first in
    // both cases. So $011A + $F7 + $EE reaches $02FF unwrapped, and the high byte then comes from
    // $0200, not $0300. The pointer is read in bank 0 and the data in the bank held by DB. The
    // last rows pin the modes that read straight on, so that the wrap is not spread to them.
    const Case cases[] = {
        // D = $0100, X = $10: ($EF,X) reads the pointer at $01FF and $0100.
        {.name = "ADC ($EF,X), DL = 0", .a = 0x01, .x = 0x10, .d = 0x0100, .db = 0x7E, .code = {0x61, 0xEF},
         .mem = {{0x01FF, 0x34}, {0x0100, 0x12}, {0x0200, 0x56}, {0x7E1234, 0x02}, {0x7E5634, 0x40}},
         .a_out = 0x03},
        {.name = "ADC ($F0,X), DL = 0", .a = 0x01, .x = 0x10, .d = 0x0100, .db = 0x7E, .code = {0x61, 0xF0},
         .mem = {{0x0100, 0x00}, {0x0101, 0x20}, {0x0200, 0x30}, {0x7E2000, 0x05}}, .a_out = 0x06},
        // D = $011A, X = $EE: ($F7,X) reads $0002FF and then $000200.
        {.name = "ADC ($F7,X), DL != 0", .a = 0x01, .x = 0xEE, .d = 0x011A, .db = 0x7E, .code = {0x61, 0xF7},
         .mem = {{0x02FF, 0x78}, {0x0200, 0x56}, {0x0300, 0x9A}, {0x7E5678, 0x10}}, .a_out = 0x11},
        {.name = "LDA ($FE,X), D = 0", .x = 0x01, .db = 0x12, .code = {0xA1, 0xFE},
         .mem = {{0x00FF, 0x00}, {0x0000, 0x50}, {0x0100, 0x40}, {0x125000, 0x5A}}, .a_out = 0x5A},
        {.name = "STA ($FF,X), D = 0", .a = 0xC3, .db = 0x12, .code = {0x81, 0xFF},
         .mem = {{0x00FF, 0x10}, {0x0000, 0x20}, {0x0100, 0x30}}, .writes = {{0x122010, 0xC3}}},
        {.name = "CMP ($00,X), X = $FF", .a = 0x07, .x = 0xFF, .d = 0x0300, .code = {0xC1, 0x00},
         .mem = {{0x03FF, 0x00}, {0x0300, 0x90}, {0x0400, 0x80}, {0x009000, 0x07}}, .p_out = EMU | P_Z | P_C},
        {.name = "DL != 0 without a page crossing", .x = 0x00, .d = 0x0001, .code = {0xA1, 0x10},
         .mem = {{0x0011, 0x00}, {0x0012, 0x30}, {0x003000, 0x3C}}, .a_out = 0x3C},
        {.name = "DL != 0, low byte at $00FF", .x = 0x0E, .d = 0x00F1, .code = {0xA1, 0x00},
         .mem = {{0x00FF, 0x00}, {0x0000, 0x31}, {0x0100, 0x32}, {0x003100, 0x66}}, .a_out = 0x66},
        {.name = "ORA ($F7,X)", .a = 0x01, .x = 0xEE, .d = 0x011A, .code = {0x01, 0xF7},
         .mem = {{0x02FF, 0x00}, {0x0200, 0x40}, {0x004000, 0x80}}, .a_out = 0x81, .p_out = EMU | P_N},
        {.name = "AND ($F7,X)", .a = 0xFF, .x = 0xEE, .d = 0x011A, .code = {0x21, 0xF7},
         .mem = {{0x02FF, 0x00}, {0x0200, 0x40}, {0x004000, 0x0F}}, .a_out = 0x0F},
        {.name = "EOR ($F7,X)", .a = 0xFF, .x = 0xEE, .d = 0x011A, .code = {0x41, 0xF7},
         .mem = {{0x02FF, 0x00}, {0x0200, 0x40}, {0x004000, 0x0F}}, .a_out = 0xF0, .p_out = EMU | P_N},
        {.name = "SBC ($F7,X)", .p = EMU | P_C, .a = 0x05, .x = 0xEE, .d = 0x011A, .code = {0xE1, 0xF7},
         .mem = {{0x02FF, 0x00}, {0x0200, 0x40}, {0x004000, 0x05}}, .a_out = 0x00, .p_out = EMU | P_Z | P_C},
        {.name = "STA ($F7,X)", .a = 0x99, .x = 0xEE, .d = 0x011A, .code = {0x81, 0xF7},
         .mem = {{0x02FF, 0x00}, {0x0200, 0x40}}, .writes = {{0x004000, 0x99}}},
        // Native mode reads the pointer straight on.
        {.name = "native ($EF,X)", .e = 0, .x = 0x10, .d = 0x0100, .code = {0xA1, 0xEF},
         .mem = {{0x01FF, 0x00}, {0x0200, 0x60}, {0x0100, 0x70}, {0x006000, 0x4D}}, .a_out = 0x4D},
        // (d), (d),Y, [d] and [d],Y read their pointers without a page wrap.
        {.name = "(d) at $FF, D = 0", .db = 0x12, .code = {0xB2, 0xFF},
         .mem = {{0x00FF, 0x00}, {0x0100, 0x40}, {0x0000, 0x50}, {0x124000, 0x1A}}, .a_out = 0x1A},
        {.name = "(d),Y at $FF, D = 0", .y = 0x01, .db = 0x12, .code = {0xB1, 0xFF},
         .mem = {{0x00FF, 0x00}, {0x0100, 0x40}, {0x0000, 0x50}, {0x124001, 0x2B}}, .a_out = 0x2B},
        {.name = "[d] at $FE, D = 0", .code = {0xA7, 0xFE},
         .mem = {{0x00FE, 0x00}, {0x00FF, 0x40}, {0x0100, 0x13}, {0x0000, 0x14}, {0x134000, 0x3C}}, .a_out = 0x3C},
        {.name = "[d],Y at $FF, D = $0100", .y = 0x02, .d = 0x0100, .code = {0xB7, 0xFF},
         .mem = {{0x01FF, 0x00}, {0x0200, 0x40}, {0x0201, 0x13}, {0x0100, 0x14}, {0x134002, 0x4D}}, .a_out = 0x4D},
    };
    // A wrong pointer byte shows up as a wrong accumulator, flag or write address, since the rows
    // do not check the read log directly.
    for (const Case& k : cases) run_case(k);
}

// ---- JSR (a,X) and JSL ---------------------------------------------------------

TEST(Cpu65816Emulation, JsrIndexedIndirectAndJslFollowTheProcessorsCycleOrder)
{
    // Both instructions push the address of their own last byte: $8002 for the three-byte JSR and
    // $8003 for JSL. Two rows put the code under the stack to expose the order. JSR at $01F0 with
    // S = $01F2 reads $10, pushes $01 over the $20 at $01F2, then fetches that $01, so the pointer
    // is at $0110 and not $2010. JSL with S = $01F3 overwrites its bank byte $7F with the pushed
    // PB of 0 and so stays in bank 0.
    const Case cases[] = {
        // X = $81: $FFFF + X wraps to PB:$0080.
        {.name = "JSR ($FFFF,X) wraps in the program bank", .x = 0x81, .s = 0x01F0, .pb = 0x12,
         .code = {0xFC, 0xFF, 0xFF}, .mem = {{0x120080, 0x00}, {0x120081, 0x90}, {0x130080, 0x11}},
         .s_out = 0x01EE, .pc_out = 0x9000, .writes = {{0x01F0, 0x80}, {0x01EF, 0x02}}},
        {.name = "native JSR ($FFFF,X)", .e = 0, .p = P_M | P_X, .x = 0x81, .s = 0x1FF0, .pb = 0x12,
         .code = {0xFC, 0xFF, 0xFF}, .mem = {{0x120080, 0x00}, {0x120081, 0x90}}, .s_out = 0x1FEE,
         .pc_out = 0x9000, .writes = {{0x1FF0, 0x80}, {0x1FEF, 0x02}}},
        {.name = "JSR ($10FF,X): the pointer's high byte crosses a page", .x = 0x01, .pb = 0x03,
         .code = {0xFC, 0xFF, 0x10}, .mem = {{0x031100, 0x34}, {0x031101, 0x92}}, .s_out = 0x01EE, .pc_out = 0x9234,
         .writes = {{0x01F0, 0x80}, {0x01EF, 0x02}}},
        // The return address goes onto the stack before the operand's high
        // byte is fetched: with the code in page 1 under S, the push changes it.
        {.name = "JSR (a,X) reads its high operand byte after the push", .x = 0x00, .s = 0x01F2, .pc = 0x01F0,
         .code = {0xFC, 0x10, 0x20}, .mem = {{0x000110, 0x00}, {0x000111, 0x88}, {0x002010, 0x77}},
         .s_out = 0x01F0, .pc_out = 0x8800, .writes = {{0x01F2, 0x01}, {0x01F1, 0xF2}}},
        // JSL pushes PB before it fetches the bank byte.
        {.name = "JSL fetches its bank byte after pushing PB", .e = 0, .p = P_M | P_X, .s = 0x01F3, .pc = 0x01F0,
         .code = {0x22, 0x00, 0x90, 0x7F}, .s_out = 0x01F0, .pb_out = 0x00, .pc_out = 0x9000,
         .writes = {{0x01F3, 0x00}, {0x01F2, 0x01}, {0x01F1, 0xF3}}},
        {.name = "JSL to another bank", .e = 0, .p = P_M | P_X, .s = 0x1FF0, .pb = 0x05,
         .code = {0x22, 0x56, 0x34, 0x12}, .s_out = 0x1FED, .pb_out = 0x12, .pc_out = 0x3456,
         .writes = {{0x1FF0, 0x05}, {0x1FEF, 0x80}, {0x1FEE, 0x03}}},
    };
    // The write log alone cannot show when an operand byte was fetched; in the overlapping rows it
    // is the final PC or PB that reveals it.
    for (const Case& k : cases) run_case(k);
}

// ---- The stack ----------------------------------------------------------------

TEST(Cpu65816Emulation, NewStackInstructionsRunOnOverPageOneThe6502OnesWrap)
{
    // The 65816's own instructions count S in 16 bits while they work and force it back into page
    // 1 at the end. PEA at $0100 therefore writes $0100 and $00FF, and $00FE becomes $01FE. JSR
    // abs wraps after each byte, so its second byte goes to $01FF. Pull rows put different values
    // above page 1 and at its start to tell the two apart. RTS and RTL add one to the pulled
    // address, $9002 to $9003, while RTI uses $9000 as it is. BRK pushes its status with bit 4
    // set.
    const Case cases[] = {
        // S = $0100: PEA $9876 writes $98 at $0100 and $76 at $00FF, S = $01FE.
        {.name = "PEA at $0100", .s = 0x0100, .code = {0xF4, 0x76, 0x98}, .s_out = 0x01FE,
         .writes = {{0x0100, 0x98}, {0x00FF, 0x76}}},
        {.name = "PEA at $0101", .s = 0x0101, .code = {0xF4, 0x76, 0x98}, .s_out = 0x01FF,
         .writes = {{0x0101, 0x98}, {0x0100, 0x76}}},
        {.name = "PEI at $0100", .s = 0x0100, .d = 0x0000, .code = {0xD4, 0x10},
         .mem = {{0x0010, 0x34}, {0x0011, 0x12}}, .s_out = 0x01FE, .writes = {{0x0100, 0x12}, {0x00FF, 0x34}}},
        {.name = "PER at $0100", .s = 0x0100, .code = {0x62, 0x10, 0x00}, .s_out = 0x01FE,
         .writes = {{0x0100, 0x80}, {0x00FF, 0x13}}},
        {.name = "PHD at $0100", .s = 0x0100, .d = 0x1234, .code = {0x0B}, .s_out = 0x01FE,
         .writes = {{0x0100, 0x12}, {0x00FF, 0x34}}},
        {.name = "JSL at $0100", .s = 0x0100, .code = {0x22, 0x56, 0x34, 0x12}, .s_out = 0x01FD, .pb_out = 0x12,
         .pc_out = 0x3456, .writes = {{0x0100, 0x00}, {0x00FF, 0x80}, {0x00FE, 0x03}}},
        {.name = "JSL at $0101", .s = 0x0101, .code = {0x22, 0x56, 0x34, 0x12}, .s_out = 0x01FE, .pb_out = 0x12,
         .pc_out = 0x3456, .writes = {{0x0101, 0x00}, {0x0100, 0x80}, {0x00FF, 0x03}}},
        {.name = "JSR (a,X) at $0100", .s = 0x0100, .code = {0xFC, 0x00, 0x90}, .mem = {{0x9000, 0x00}, {0x9001, 0xA0}},
         .s_out = 0x01FE, .pc_out = 0xA000, .writes = {{0x0100, 0x80}, {0x00FF, 0x02}}},
        {.name = "PHB at $0100", .s = 0x0100, .db = 0x7E, .code = {0x8B}, .s_out = 0x01FF,
         .writes = {{0x0100, 0x7E}}},
        {.name = "PHK at $0100", .s = 0x0100, .pb = 0x02, .code = {0x4B}, .s_out = 0x01FF,
         .writes = {{0x0100, 0x02}}},
        // S = $01FF: PLB reads $0200 and leaves S = $0100.
        {.name = "PLB at $01FF", .s = 0x01FF, .code = {0xAB}, .mem = {{0x0200, 0x80}, {0x0100, 0x7E}}, .s_out = 0x0100,
         .db_out = 0x80, .p_out = EMU | P_N},
        {.name = "PLD at $01FF", .s = 0x01FF, .code = {0x2B}, .mem = {{0x0200, 0x00}, {0x0201, 0x12}, {0x0100, 0x55}},
         .s_out = 0x0101, .d_out = 0x1200},
        {.name = "PLD at $01FE", .s = 0x01FE, .code = {0x2B}, .mem = {{0x01FF, 0x00}, {0x0200, 0x00}, {0x0100, 0x55}},
         .s_out = 0x0100, .d_out = 0x0000, .p_out = EMU | P_Z},
        {.name = "RTL at $01FE", .s = 0x01FE, .code = {0x6B},
         .mem = {{0x01FF, 0x02}, {0x0200, 0x90}, {0x0201, 0x03}, {0x0100, 0x55}, {0x0101, 0x66}}, .s_out = 0x0101,
         .pb_out = 0x03, .pc_out = 0x9003},
        {.name = "RTL at $01FD", .s = 0x01FD, .code = {0x6B}, .mem = {{0x01FE, 0x02}, {0x01FF, 0x90}, {0x0200, 0x03}},
         .s_out = 0x0100, .pb_out = 0x03, .pc_out = 0x9003},
        // The 6502 instructions wrap inside page 1 after every byte.
        {.name = "PHA at $0100", .a = 0x5A, .s = 0x0100, .code = {0x48}, .s_out = 0x01FF, .writes = {{0x0100, 0x5A}}},
        {.name = "PHP at $0100", .p = EMU | P_C, .s = 0x0100, .code = {0x08}, .s_out = 0x01FF,
         .writes = {{0x0100, EMU | P_C}}},
        {.name = "PLA at $01FF", .s = 0x01FF, .code = {0x68}, .mem = {{0x0100, 0x33}, {0x0200, 0x44}}, .a_out = 0x33,
         .s_out = 0x0100},
        {.name = "PLP at $01FF", .s = 0x01FF, .code = {0x28}, .mem = {{0x0100, 0xC3}, {0x0200, 0x00}}, .s_out = 0x0100,
         .p_out = 0xC3 | EMU},
        {.name = "PHX at $0100", .x = 0x21, .s = 0x0100, .code = {0xDA}, .s_out = 0x01FF, .writes = {{0x0100, 0x21}}},
        {.name = "PLY at $01FF", .s = 0x01FF, .code = {0x7A}, .mem = {{0x0100, 0x05}, {0x0200, 0x06}}, .y_out = 0x05,
         .s_out = 0x0100},
        {.name = "JSR abs at $0100", .s = 0x0100, .code = {0x20, 0x00, 0x90}, .s_out = 0x01FE, .pc_out = 0x9000,
         .writes = {{0x0100, 0x80}, {0x01FF, 0x02}}},
        {.name = "RTS at $01FF", .s = 0x01FF, .code = {0x60}, .mem = {{0x0100, 0x02}, {0x0101, 0x90}, {0x0200, 0x77}},
         .s_out = 0x0101, .pc_out = 0x9003},
        {.name = "RTI at $01FE", .s = 0x01FE, .code = {0x40},
         .mem = {{0x01FF, 0x01}, {0x0100, 0x00}, {0x0101, 0x90}, {0x0200, 0x77}}, .s_out = 0x0101,
         .pc_out = 0x9000, .p_out = EMU | P_C},
        {.name = "BRK at $0101", .s = 0x0101, .code = {0x00, 0x00}, .mem = {{0xFFFE, 0x00}, {0xFFFF, 0xC0}},
         .s_out = 0x01FE, .pc_out = 0xC000, .p_out = EMU | P_I,
         .writes = {{0x0101, 0x80}, {0x0100, 0x02}, {0x01FF, EMU}}},
        // Native mode moves the whole S, with no page put back.
        {.name = "native PEA at $0100", .e = 0, .s = 0x0100, .code = {0xF4, 0x76, 0x98}, .s_out = 0x00FE,
         .writes = {{0x0100, 0x98}, {0x00FF, 0x76}}},
        {.name = "native PLB at $01FF", .e = 0, .s = 0x01FF, .code = {0xAB}, .mem = {{0x0200, 0x01}}, .s_out = 0x0200,
         .db_out = 0x01},
        {.name = "native PHA at $0100", .e = 0, .a = 0x5A, .s = 0x0100, .code = {0x48}, .s_out = 0x00FF,
         .writes = {{0x0100, 0x5A}}},
    };
    // The S checked here is the value after the instruction has finished, so for the 65816's own
    // instructions the route taken outside page 1 shows only in the write addresses and the pulled
    // values.
    for (const Case& k : cases) run_case(k);
}

// ---- Branch cycles -----------------------------------------------------------------

TEST(Cpu65816Emulation, BranchesCostACycleMoreAcrossAPageInEmulationModeOnly)
{
    // This local type hides the file's Case inside the test, because the rows here are about
    // cycles. The page compared is that of the next instruction: from $80F0 it is $80F2, and
    // adding $20 gives $8112, one page on, so emulation mode takes 4 cycles instead of 3. Going
    // back, $8104 - $10 is $80F4. BRL has a 16-bit offset and costs 4 even when $80F3 + $0100
    // crosses a page.
    struct Case {
        const char* name;
        uint8_t e;
        uint16_t pc;
        std::vector<uint8_t> code;
        // These are extra flags over M and X. Z decides BNE: set means not taken, clear means
        // taken.
        uint8_t p;
        int cycles;
        uint16_t pc_out;
    } cases[] = {
        {"BNE not taken", 1, 0x80F0, {0xD0, 0x20}, P_Z, 2, 0x80F2},
        {"BNE taken in the page", 1, 0x8010, {0xD0, 0x20}, 0, 3, 0x8032},
        {"BNE taken across the page", 1, 0x80F0, {0xD0, 0x20}, 0, 4, 0x8112},
        {"BNE taken back across the page", 1, 0x8102, {0xD0, 0xF0}, 0, 4, 0x80F4},
        {"BRA across the page", 1, 0x80F0, {0x80, 0x20}, 0, 4, 0x8112},
        {"BRA in the page", 1, 0x8010, {0x80, 0x20}, 0, 3, 0x8032},
        {"native BNE across the page", 0, 0x80F0, {0xD0, 0x20}, 0, 3, 0x8112},
        {"native BRA across the page", 0, 0x80F0, {0x80, 0x20}, 0, 3, 0x8112},
        {"BRL is never longer", 1, 0x80F0, {0x82, 0x00, 0x01}, 0, 4, 0x81F3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestBus bus;
        Cpu65816 c = bus.make_cpu();
        c.flag_e = k.e;
        c.s = 0x01F0;
        c.pc = k.pc;
        // M and X stay set in the native rows too, so the mode is the only thing that differs from
        // the matching emulation rows.
        interp_cpu_set_p(&c, (uint8_t)(P_M | P_X | k.p));
        // PB is zero from make_cpu, so the 16-bit PC serves as the full address.
        bus.load(k.pc, k.code);
        EXPECT_EQ(runOpcode(&c), k.cycles);
        EXPECT_EQ(c.pc, k.pc_out);
    }
}

// ---- STP and WAI ----------------------------------------------------------------

TEST(Cpu65816Emulation, StpStopsUntilResetAndWaiEndsOnAnyRequest)
{
    // The row raises its requests only after STP or WAI has run, so the core is already stopped or
    // waiting when they arrive. Both checks look at PC, which tells idling ($8001), running on
    // ($8002, then $8003) and entering a handler ($A000 or $B000) apart.
    struct Wake {
        const char* name;
        uint8_t op;           // $DB STP or $CB WAI
        bool i_set;
        uint8_t irq, nmi;     // requests raised after the instruction
        // True only for the masked IRQ: the wait ends but no handler is entered. A taken interrupt
        // spends this step on the entry itself.
        bool runs_next;       // the instruction after it runs on the next step
        // After a taken interrupt the second step runs the handler's first NOP, hence $A001 and
        // $B001. In the masked row the line stays up, yet the second NOP still runs and PC reaches
        // $8003.
        uint16_t pc_after_two; // PC after two more steps
    } cases[] = {
        {"STP, nothing pending", 0xDB, true, 0, 0, false, 0x8001},
        {"STP ignores an NMI", 0xDB, false, 0, 1, false, 0x8001},
        {"STP ignores an IRQ with I clear", 0xDB, false, 1, 0, false, 0x8001},
        {"WAI with nothing pending waits", 0xCB, true, 0, 0, false, 0x8001},
        {"WAI with I set resumes on the IRQ line without the handler", 0xCB, true, 1, 0, true, 0x8003},
        {"WAI with I clear takes the IRQ", 0xCB, false, 1, 0, false, 0xA001},
        {"WAI takes an NMI", 0xCB, true, 0, 1, false, 0xB001},
    };
    for (const Wake& k : cases) {
        SCOPED_TRACE(k.name);
        TestBus bus;
        Cpu65816 c = bus.make_cpu();
        // Native mode is needed because the handlers are set through the native vectors, $FFEE for
        // IRQ and $FFEA for NMI.
        c.flag_e = 0;
        c.s = 0x1FF0;
        c.pc = 0x8000;
        interp_cpu_set_p(&c, (uint8_t)(P_M | P_X | (k.i_set ? P_I : 0)));
        // NOPs follow the tested opcode so that a core which runs on advances PC by one per step
        // and can be followed by PC alone.
        bus.load(0x008000, {k.op, 0xEA, 0xEA, 0xEA});
        bus.load(0x00A000, {0xEA, 0xEA});
        bus.load(0x00B000, {0xEA, 0xEA});
        bus.poke16(0xFFEE, 0xA000);
        bus.poke16(0xFFEA, 0xB000);
        // Runs the STP or WAI itself with no request raised, leaving PC at $8001.
        runOpcode(&c);
        c.irq_line = k.irq;
        c.nmi_pending = k.nmi;
        // Taken after the opcode was fetched, so the two steps below must add nothing to either
        // log when the core is stopped.
        size_t writes = bus.writes.size(), reads = bus.reads.size();
        runOpcode(&c);
        // Both sides are bool, so a row expecting false also fails if PC does reach $8002.
        EXPECT_EQ(c.pc == 0x8002, k.runs_next) << "PC $" << std::hex << c.pc;
        runOpcode(&c);
        EXPECT_EQ(c.pc, k.pc_after_two);
        if (k.op == 0xDB) {
            EXPECT_EQ(bus.writes.size(), writes) << "a stopped core writes nothing";
            EXPECT_EQ(bus.reads.size(), reads) << "a stopped core reads nothing";
            EXPECT_EQ(runOpcode(&c), 1);
            // Only reset starts it again.
            bus.poke16(0xFFFC, 0x9000);
            // The vector and the NOP are in place before the reset, which reads the vector as it
            // runs. The step after it must then execute from $9000, proving that the core fetches
            // again and not merely that the flag was cleared.
            bus.poke(0x9000, 0xEA);
            interp_cpu_reset(&c);
            EXPECT_EQ(c.stopped, 0);
            runOpcode(&c);
            EXPECT_EQ(c.pc, 0x9001);
        }
    }
}

} // namespace
