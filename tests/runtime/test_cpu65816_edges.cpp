// The 65816 core's edges: bank and page wraps, decimal arithmetic with valid
// and invalid digits, block moves over several steps, the emulation-mode
// stack, interrupts and their frames, WAI/STP, the 16-bit callback protocol,
// the saved form, reset, and the per-CPU PEA option.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/state_stream.h"
#include "test_cpu65816_bus.h"

namespace {

// Drives the 65816 core, mainly one step at a time, against an in-memory bus and checks registers,
// flags, cycles and the write log where addresses, digits or modes wrap. A typical test picks a
// mode with native() or emulation(), sets its own registers, places instruction bytes with code()
// and calls step(). The CPU holds a pointer to the bus member, so table tests start afresh by
// assigning a new TestBus into that same member and then rebuilding c. The mode helpers overwrite
// S, PC and the status flags, so a test's own values must come after them.
struct Cpu65816Core : ::testing::Test {
    TestBus bus;
    Cpu65816 c = {};

    void SetUp() override { c = bus.make_cpu(); }

    // Native mode at $00:8000 with the given m/x, S = $01F0.
    void native(bool m8, bool x8)
    {
        // The mode is stored before the status byte is applied, so interp_cpu_set_p sees the mode
        // the test will run in.
        c.flag_e = 0;
        c.s = 0x01F0;
        c.pc = 0x8000;
        // Only M and X are passed, which leaves I, D and the arithmetic flags clear; a test that
        // needs one sets it afterwards.
        interp_cpu_set_p(&c, (uint8_t)((m8 ? P_M : 0) | (x8 ? P_X : 0)));
    }
    void emulation()
    {
        c.flag_e = 1;
        c.s = 0x01F0;
        c.pc = 0x8000;
        interp_cpu_set_p(&c, P_M | P_X);
    }
    // The load address is taken from PB and PC at the moment of the call, so both must be final by
    // then. With PB = $05 and PC = $8000 the bytes start at $058000.
    void code(const std::vector<uint8_t>& bytes) { bus.load((uint32_t)c.pb << 16 | c.pc, bytes); }
    // One call is one step of the core, which need not be a whole instruction: a block move spends
    // a step per byte, and entering an interrupt takes a step of its own. The result is the cycle
    // count.
    int step() { return runOpcode(&c); }
};

// ---- Wraps ----------------------------------------------------------------

TEST_F(Cpu65816Core, SixteenBitReadAtBankEndCarriesIntoNextBank)
{
    native(false, true);
    // DB supplies the bank for absolute data. The low byte is at $12FFFF and the high byte follows
    // at $130000; staying inside the bank would pick up $99 and give $9934.
    c.db = 0x12;
    code({0xAD, 0xFF, 0xFF}); // LDA $FFFF
    bus.poke(0x12FFFF, 0x34);
    bus.poke(0x130000, 0x12);
    bus.poke(0x120000, 0x99); // must not be read
    // Four cycles for an absolute load and one more for the second data byte.
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(c.a, 0x1234);
}

// Direct-page data lives in bank 0 whatever the sum is. $FF00 + $FF is $FFFF, and the next address
// wraps to $0000; carrying into bank 1 would find the $99 there.
TEST_F(Cpu65816Core, DirectPageSixteenBitReadWrapsInBankZero)
{
    native(false, true);
    c.d = 0xFF00;
    code({0xA5, 0xFF}); // LDA $FF -> $00:FFFF, high byte from $00:0000
    bus.poke(0x00FFFF, 0x34);
    bus.poke(0x000000, 0x12);
    bus.poke(0x010000, 0x99);
    EXPECT_EQ(step(), 4); // 3 + 16-bit; D low byte is 0
    EXPECT_EQ(c.a, 0x1234);
}

TEST_F(Cpu65816Core, AbsoluteIndexedCarriesIntoTheBank)
{
    // X holds only $0010, but the index register must be 16 bits wide for the extra cycle checked
    // below. The address is $7EFFF8 + $10 = $7F0008.
    native(true, false);
    c.db = 0x7E;
    c.x = 0x0010;
    code({0xBD, 0xF8, 0xFF}); // LDA $FFF8,X -> $7F:0008
    bus.poke(0x7F0008, 0x5A);
    EXPECT_EQ(step(), 5); // 4 + the 16-bit index penalty
    EXPECT_EQ(c.a & 0xFF, 0x5A);
}

TEST_F(Cpu65816Core, EmulationDirectPageIndexedWrapsInsideThePageWhenDlIsZero)
{
    // As on the 6502: with D = 0 in emulation mode, $FF,X with X = 2 is $0001.
    emulation();
    c.x = 0x02;
    code({0xB5, 0xFF}); // LDA $FF,X -> $00:0001
    // This byte sits where $FF + 2 lands without the page wrap, so a carry out of the page would
    // load $77 and fail.
    bus.poke(0x000101, 0x77);
    bus.poke(0x000001, 0x11);
    step();
    EXPECT_EQ(c.a & 0xFF, 0x11);
}

TEST_F(Cpu65816Core, EmulationDpXIndirectTakesBothPointerBytesFromThePage)
{
    emulation();
    c.db = 0x12;
    c.x = 0x01;
    // $FE + 1 is $FF, so the pointer is $00 from $00FF and $50 from $0000. With DB = $12 the data
    // address is $125000; the unwrapped pointer would lead to $124000 and the value $A5.
    code({0xA1, 0xFE}); // LDA ($FE,X): pointer at $00FF/$0000
    bus.poke(0x0000FF, 0x00);
    bus.poke(0x000100, 0x40); // a read straight on would take the high byte here
    bus.poke(0x000000, 0x50);
    bus.poke(0x124000, 0xA5);
    bus.poke(0x125000, 0x5A);
    EXPECT_EQ(step(), 6);
    EXPECT_EQ(c.a & 0xFF, 0x5A);
}

// ---- Emulation-mode stack ---------------------------------------------------

TEST_F(Cpu65816Core, EmulationStackWrapsForThe6502InstructionsOnly)
{
    // The rows compare only S and the write log, so a pull row says nothing about the value
    // pulled. The writes are listed in push order: JSL pushes PB, then $80 and $03, because the
    // return address is that of its own last byte, $8003.
    struct Case {
        const char* name;
        uint16_t s_in;
        std::vector<uint8_t> code;
        std::vector<TestMem> mem;
        uint16_t s_out;
        std::vector<TestMem> writes;
    } cases[] = {
        {"PHA at $0100", 0x0100, {0x48}, {}, 0x01FF, {{0x0100, 0x5A}}},
        {"PLA at $01FF", 0x01FF, {0x68}, {{0x0100, 0x33}}, 0x0100, {}},
        // The 65816's own stack instructions run on over page 1 and put S
        // back into it afterwards.
        {"JSL at $0100", 0x0100, {0x22, 0x00, 0x90, 0x00}, {}, 0x01FD,
         {{0x0100, 0x00}, {0x00FF, 0x80}, {0x00FE, 0x03}}},
        {"PEA at $0100", 0x0100, {0xF4, 0x34, 0x12}, {}, 0x01FE, {{0x0100, 0x12}, {0x00FF, 0x34}}},
        {"PHD at $0100", 0x0100, {0x0B}, {}, 0x01FE, {{0x0100, 0x00}, {0x00FF, 0x00}}},
        {"PLB at $01FF", 0x01FF, {0xAB}, {{0x0100, 0x7E}, {0x0200, 0x55}}, 0x0100, {}},
        {"PLD at $01FF", 0x01FF, {0x2B}, {{0x0100, 0x34}, {0x0101, 0x12}}, 0x0101, {}},
        {"RTL at $01FE", 0x01FE, {0x6B}, {{0x01FF, 0x02}, {0x0100, 0x90}, {0x0101, 0x00}}, 0x0101, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bus = TestBus();
        c = bus.make_cpu();
        emulation();
        // This has to follow emulation(), which puts S back to $01F0.
        c.s = k.s_in;
        c.a = 0x005A;
        code(k.code);
        for (const TestMem& m : k.mem) bus.poke(m.addr, m.value);
        step();
        EXPECT_EQ(c.s, k.s_out);
        EXPECT_EQ(bus.writes, k.writes);
    }
    // PLB took its byte from above page 1.
    bus = TestBus();
    c = bus.make_cpu();
    emulation();
    c.s = 0x01FF;
    code({0xAB});
    bus.poke(0x0100, 0x7E);
    bus.poke(0x0200, 0x55);
    step();
    // $7E here would mean that S had wrapped to $0100 before the read instead of after it.
    EXPECT_EQ(c.db, 0x55);
}

// ---- Decimal mode -----------------------------------------------------------

TEST_F(Cpu65816Core, DecimalAdcAndSbc)
{
    // For SBC a set carry means no borrow, so $46 - $12 with c_in false is $33. Invalid digits go
    // through the same correction as valid ones: in $00FA + 0 the A becomes 0 with a carry, then F
    // + 1 becomes 6 with a carry, giving $0160.
    struct Case {
        bool sbc, wide;
        uint16_t a, m;
        bool c_in;
        uint16_t result;
        bool c_out, z_out, v_out;
    } cases[] = {
        // 8-bit ADC
        {false, false, 0x09, 0x01, false, 0x10, false, false, false},
        {false, false, 0x99, 0x01, false, 0x00, true, true, false},
        {false, false, 0x58, 0x46, true, 0x05, true, false, true}, // V from $A5 before the top digit is corrected
        {false, false, 0x12, 0x34, false, 0x46, false, false, false},
        {false, false, 0x81, 0x92, false, 0x73, true, false, true},
        // invalid digits
        {false, false, 0x0A, 0x00, false, 0x10, false, false, false},
        {false, false, 0x0F, 0x01, false, 0x16, false, false, false},
        {false, false, 0xFF, 0xFF, true, 0x55, true, false, false},
        // 8-bit SBC
        {true, false, 0x10, 0x01, true, 0x09, true, false, false},
        {true, false, 0x00, 0x01, true, 0x99, false, false, false},
        {true, false, 0x46, 0x12, false, 0x33, true, false, false},
        {true, false, 0x50, 0x50, true, 0x00, true, true, false},
        {true, false, 0x0A, 0x0B, true, 0x99, false, false, false},
        // 16-bit
        {false, true, 0x1234, 0x4321, false, 0x5555, false, false, false},
        {false, true, 0x9999, 0x0001, false, 0x0000, true, true, false},
        {false, true, 0x0999, 0x0001, false, 0x1000, false, false, false},
        {false, true, 0x00FA, 0x0000, false, 0x0160, false, false, false},
        {true, true, 0x1000, 0x0001, true, 0x0999, true, false, false},
        {true, true, 0x0000, 0x0001, true, 0x9999, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.sbc ? "SBC " : "ADC ") << std::hex << k.a << " " << k.m
                                        << " c=" << k.c_in);
        bus = TestBus();
        c = bus.make_cpu();
        native(!k.wide, true);
        // D and C are set after native(), which would clear them again.
        c.flag_d = 1;
        c.flag_c = k.c_in;
        // In the 8-bit rows the upper half of A is filled with $AB, so the comparison below also
        // proves that the operation leaves it alone.
        c.a = k.wide ? k.a : (uint16_t)(0xAB00 | k.a);
        std::vector<uint8_t> op = {(uint8_t)(k.sbc ? 0xE9 : 0x69), (uint8_t)k.m};
        // A 16-bit immediate has a second operand byte. Without it the core would take the junk
        // pattern as the high half of the operand.
        if (k.wide) op.push_back((uint8_t)(k.m >> 8));
        code(op);
        step();
        EXPECT_EQ(c.a, k.wide ? k.result : (uint16_t)(0xAB00 | k.result));
        EXPECT_EQ(c.flag_c, k.c_out);
        EXPECT_EQ(c.flag_z, k.z_out);
        EXPECT_EQ(c.flag_v, k.v_out);
    }
}

// ---- Block moves ------------------------------------------------------------

TEST_F(Cpu65816Core, MvnWithAEqualTwoMovesThreeBytesOverThreeSteps)
{
    // A holds the byte count less one, so 2 moves three bytes and the move ends when A passes zero
    // to $FFFF. The encoding puts the destination bank first: $7E is written, $12 is read, and DB
    // is left at $7E.
    native(false, false);
    c.a = 2;
    c.x = 0x1000;
    c.y = 0x2000;
    code({0x54, 0x7E, 0x12}); // MVN $7E,$12
    // The fourth byte lies past the count; the exact write list would show it if the move ran on.
    bus.load(0x121000, {0x11, 0x22, 0x33, 0x44});
    for (int i = 0; i < 3; i++) {
        // PC stays on the opcode until the last byte is done, so the next step carries on the same
        // instruction from the updated A, X and Y.
        EXPECT_EQ(c.pc, 0x8000) << "step " << i;
        EXPECT_EQ(step(), 7);
    }
    EXPECT_EQ(c.pc, 0x8003);
    EXPECT_EQ(c.a, 0xFFFF);
    EXPECT_EQ(c.x, 0x1003);
    EXPECT_EQ(c.y, 0x2003);
    EXPECT_EQ(c.db, 0x7E);
    EXPECT_EQ(bus.writes, (std::vector<TestMem>{{0x7E2000, 0x11}, {0x7E2001, 0x22}, {0x7E2002, 0x33}}));
}

// X goes $00, $FF, $FE and Y goes $01, $00, $FF, with no borrow into a high byte, so the second
// byte is read from $1200FF. The count uses all 16 bits of A even though m is set, which is why A
// ends at $FFFF.
TEST_F(Cpu65816Core, MvpWithEightBitIndexWrapsInsideTheByte)
{
    native(true, true);
    c.a = 1;
    c.x = 0x00;
    c.y = 0x01;
    code({0x44, 0x7E, 0x12}); // MVP
    bus.poke(0x120000, 0xAA);
    bus.poke(0x1200FF, 0xBB);
    step();
    step();
    EXPECT_EQ(c.x, 0xFE);
    EXPECT_EQ(c.y, 0xFF);
    EXPECT_EQ(c.a, 0xFFFF);
    EXPECT_EQ(c.pc, 0x8003);
    EXPECT_EQ(bus.writes, (std::vector<TestMem>{{0x7E0001, 0xAA}, {0x7E0000, 0xBB}}));
}

// ---- Interrupts ---------------------------------------------------------------

TEST_F(Cpu65816Core, InterruptFramesAndVectors)
{
    // The native frame is PB, PC high, PC low and P. The emulation frame has no PB, and its $29 is
    // D and C plus bit 5; bit 4 is clear to mark a hardware interrupt, although the X flag is set
    // in the CPU.
    struct Case {
        const char* name;
        bool emu, nmi;
        uint16_t vector;
        int cycles;
        std::vector<TestMem> writes; // frame, S from $01F0
    } cases[] = {
        {"NMI native", false, true, 0xFFEA, 8, {{0x01F0, 0x05}, {0x01EF, 0x80}, {0x01EE, 0x00}, {0x01ED, 0x09}}},
        {"IRQ native", false, false, 0xFFEE, 8, {{0x01F0, 0x05}, {0x01EF, 0x80}, {0x01EE, 0x00}, {0x01ED, 0x09}}},
        {"NMI emulation: 3 bytes, B clear", true, true, 0xFFFA, 7, {{0x01F0, 0x80}, {0x01EF, 0x00}, {0x01EE, 0x29}}},
        {"IRQ emulation: 3 bytes, B clear", true, false, 0xFFFE, 7, {{0x01F0, 0x80}, {0x01EF, 0x00}, {0x01EE, 0x29}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bus = TestBus();
        c = bus.make_cpu();
        if (k.emu) emulation();
        else native(false, false);
        c.pb = 0x05;
        // D is set so that the test can see both that the pushed status keeps it and that entry
        // clears it.
        c.flag_d = 1;
        c.flag_c = 1;
        bus.poke16(k.vector, 0x9ABC);
        if (k.nmi) c.nmi_pending = 1;
        else c.irq_line = 1;
        // This step only enters the handler, so PC is still exactly the vector's target
        // afterwards.
        EXPECT_EQ(step(), k.cycles);
        EXPECT_EQ(bus.writes, k.writes);
        EXPECT_EQ(c.pc, 0x9ABC);
        EXPECT_EQ(c.pb, 0);
        EXPECT_EQ(c.flag_i, 1);
        EXPECT_EQ(c.flag_d, 0);
        EXPECT_EQ(c.nmi_pending, 0);
        EXPECT_EQ(c.irq_line, 0);
        EXPECT_EQ(c.s, k.emu ? 0x01ED : 0x01EC);
    }
}

// The pushed frame must hold all that RTI needs. Emulation mode keeps PB at 0 because its frame
// has no bank byte to restore. The status must also match there, although the pushed copy has bit
// 4 clear.
TEST_F(Cpu65816Core, InterruptAndRtiRoundTripInBothModes)
{
    for (bool emu : {false, true}) {
        SCOPED_TRACE(emu ? "emulation" : "native");
        bus = TestBus();
        c = bus.make_cpu();
        if (emu) emulation();
        else native(true, false);
        c.pb = emu ? 0 : 0x05;
        c.flag_c = 1;
        c.flag_n = 1;
        uint8_t p_before = interp_cpu_get_p(&c);
        bus.poke16(emu ? 0xFFFE : 0xFFEE, 0x9000);
        bus.poke(0x009000, 0x40); // RTI
        c.irq_line = 1;
        step();
        EXPECT_EQ(c.pc, 0x9000);
        step();
        EXPECT_EQ(c.pc, 0x8000);
        EXPECT_EQ(c.pb, emu ? 0 : 0x05);
        EXPECT_EQ(c.s, 0x01F0);
        EXPECT_EQ(interp_cpu_get_p(&c), p_before);
    }
}

// With both requests up, the NMI is taken and the IRQ stays raised. NMI entry sets I, so the IRQ
// cannot cut in before RTI; once RTI has restored I = 0, the next step takes the IRQ instead of
// the NOP at $8000.
TEST_F(Cpu65816Core, IrqIsMaskedByIAndNmiComesFirst)
{
    native(true, true);
    bus.poke16(0xFFEA, 0xA000);
    bus.poke16(0xFFEE, 0xB000);
    bus.poke(0x00A000, 0x40); // RTI
    code({0xEA});
    c.flag_i = 0;
    c.nmi_pending = 1;
    c.irq_line = 1;
    step();
    EXPECT_EQ(c.pc, 0xA000) << "NMI first";
    EXPECT_EQ(c.irq_line, 1);
    step(); // RTI restores I = 0
    EXPECT_EQ(c.pc, 0x8000);
    step();
    EXPECT_EQ(c.pc, 0xB000) << "then the IRQ";

    bus = TestBus();
    c = bus.make_cpu();
    native(true, true);
    code({0xEA});
    c.flag_i = 1;
    c.irq_line = 1;
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(c.pc, 0x8001) << "masked IRQ leaves the NOP to run";
    EXPECT_EQ(c.irq_line, 1);
}

TEST_F(Cpu65816Core, WaiAndStp)
{
    // WAI with nothing pending idles one cycle per step.
    native(true, true);
    code({0xCB, 0xEA});
    step();
    EXPECT_EQ(c.waiting, 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 1);
    EXPECT_EQ(c.pc, 0x8001);
    // A masked IRQ ends the wait and the next instruction runs.
    c.flag_i = 1;
    c.irq_line = 1;
    // Waking and running the NOP share one step, so the result is the NOP's two cycles with no
    // idle cycle added.
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(c.waiting, 0);
    EXPECT_EQ(c.pc, 0x8002);
    EXPECT_EQ(c.irq_line, 1);

    // With I clear the IRQ is taken.
    bus = TestBus();
    c = bus.make_cpu();
    native(true, true);
    code({0xCB});
    bus.poke16(0xFFEE, 0xB000);
    step();
    c.flag_i = 0;
    c.irq_line = 1;
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(c.pc, 0xB000);

    // STP: every later step returns 1 and touches nothing.
    bus = TestBus();
    c = bus.make_cpu();
    native(true, true);
    code({0xDB, 0xEA});
    step();
    // Counted after STP itself has been fetched, so any later bus read shows as a difference.
    size_t reads = bus.reads.size();
    c.nmi_pending = 1;
    for (int i = 0; i < 4; i++) EXPECT_EQ(step(), 1);
    EXPECT_EQ(bus.reads.size(), reads);
    EXPECT_TRUE(bus.writes.empty());
    EXPECT_EQ(c.pc, 0x8001);
}

// ---- 16-bit callback protocol ---------------------------------------------

TEST_F(Cpu65816Core, SixteenBitCallbacksAreOfferedWithTheRightOrder)
{
    // INC on $FFFF gives $0000 and stores its high byte first, as a read-modify-write does, while
    // STA stores its low byte first. A handled write bypasses write8, so its byte list is empty.
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool accept;
        bool high_first;                    // of the offered write
        std::vector<TestMem> byte_writes;   // what reaches write8
    } cases[] = {
        {"STA declined: low then high", {0x8D, 0x00, 0x30}, false, false, {{0x123000, 0x34}, {0x123001, 0x12}}},
        {"STA handled", {0x8D, 0x00, 0x30}, true, false, {}},
        {"INC declined: high then low", {0xEE, 0x00, 0x30}, false, true, {{0x123001, 0x00}, {0x123000, 0x00}}},
        {"INC handled", {0xEE, 0x00, 0x30}, true, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bus = TestBus();
        bus.accept16 = k.accept;
        c = bus.make_cpu(true);
        native(false, true);
        c.db = 0x12;
        c.a = 0x1234;
        bus.poke16(0x123000, 0xFFFF);
        code(k.code);
        step();
        ASSERT_FALSE(bus.calls16.empty());
        // The last call is the one to check, because INC offers its 16-bit read before the write.
        const TestCall16& w = bus.calls16.back();
        EXPECT_TRUE(w.write);
        EXPECT_EQ(w.lo, 0x123000u);
        EXPECT_EQ(w.hi, 0x123001u);
        EXPECT_EQ(w.high_first, k.high_first);
        EXPECT_EQ(bus.writes, k.byte_writes);
        // The memory result must be the same whether the callback took the write or the core fell
        // back to bytes.
        EXPECT_EQ(bus.peek(0x123000) | bus.peek(0x123001) << 8, k.high_first ? 0x0000 : 0x1234);
    }
}

TEST_F(Cpu65816Core, HandledSixteenBitReadSkipsTheByteReads)
{
    bus.accept16 = true;
    c = bus.make_cpu(true);
    native(false, true);
    c.db = 0x12;
    code({0xAD, 0x00, 0x30});
    bus.poke16(0x123000, 0xBEEF);
    step();
    EXPECT_EQ(c.a, 0xBEEF);
    // Only the two data addresses are ruled out, since instruction fetches may still come through
    // read8.
    for (uint32_t a : bus.reads) EXPECT_TRUE(a != 0x123000 && a != 0x123001);
}

// ---- Saved form, reset, options, statistics ----------------------------------

TEST_F(Cpu65816Core, SavedFormIsTwentyEightBytesInOrder)
{
    // The values are chosen so that the register bytes, low half first, come out as 1, 2, 3 and so
    // on up to $0E; a swapped or missing field breaks the run.
    c.a = 0x0201;
    c.x = 0x0403;
    c.y = 0x0605;
    c.s = 0x0807;
    c.pc = 0x0A09;
    c.d = 0x0C0B;
    c.pb = 0x0D;
    c.db = 0x0E;
    c.flag_c = 1;
    c.flag_v = 1;
    c.flag_i = 1;
    c.flag_m = 1;
    c.irq_line = 1;
    c.waiting = 1;
    c.report_brk = 1;
    uint8_t buf[64] = {};
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    Cpu65816 live = c;
    interp_cpu_serialize(&c, &s);
    EXPECT_EQ(s.pos, 28u);
    const uint8_t expect[28] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x0D, 0x0E,
                                1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 28), std::vector<uint8_t>(expect, expect + 28));
    EXPECT_TRUE(live.a == c.a && live.s == c.s && live.flag_c == c.flag_c && live.waiting == c.waiting &&
                live.report_brk == c.report_brk)
        << "saving changed the CPU";

    Cpu65816 back = bus.make_cpu();
    StateStream l;
    // The same function loads when the stream is opened with false. The stream is exactly 28 bytes
    // long, so the load has to manage with what was saved.
    state_stream_mem_init(&l, buf, 28, false);
    interp_cpu_serialize(&back, &l);
    EXPECT_FALSE(l.error);
    EXPECT_EQ(back.a, c.a);
    EXPECT_EQ(back.pc, c.pc);
    EXPECT_EQ(back.db, c.db);
    EXPECT_EQ(back.waiting, 1);
    EXPECT_EQ(back.read8, c.read8) << "callbacks are not part of the saved form";
}

TEST_F(Cpu65816Core, LoadingAForeignSavedFormRestoresTheInvariants)
{
    // e = 7 (any non-zero byte), x = 0, S = $1234, X = $ABCD.
    uint8_t buf[28] = {0x00, 0x00, 0xCD, 0xAB, 0x00, 0x00, 0x34, 0x12, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                       2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0};
    StateStream l;
    state_stream_mem_init(&l, buf, sizeof buf, false);
    interp_cpu_serialize(&c, &l);
    // The stored byte was 2; loading reduces flags to 0 or 1. Emulation mode then forces m and x
    // on, S into page 1 ($1234 becomes $0134) and the high byte of X to zero.
    EXPECT_EQ(c.flag_c, 1);
    EXPECT_EQ(c.flag_e, 1);
    EXPECT_EQ(c.flag_m, 1);
    EXPECT_EQ(c.flag_x, 1);
    EXPECT_EQ(c.s, 0x0134);
    EXPECT_EQ(c.x, 0x00CD);
}

TEST_F(Cpu65816Core, ResetReadsTheResetVector)
{
    bus.poke16(0xFFFC, 0x8123);
    c.a = c.x = c.y = 0x1234;
    c.flag_d = 1;
    c.stopped = 1;
    c.report_brk = 1;
    interp_cpu_reset(&c);
    EXPECT_EQ(c.pc, 0x8123);
    EXPECT_EQ(c.pb, 0);
    // Only page 1 is kept here: the low byte of S starts at $00, so the first push in emulation
    // mode writes $0100 and wraps to $01FF.
    EXPECT_EQ(c.s, 0x0100);
    EXPECT_EQ(c.a, 0);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(interp_cpu_get_p(&c), P_M | P_X | P_I);
    EXPECT_EQ(c.flag_e, 1);
    EXPECT_EQ(c.stopped, 0);
    // The BRK report setting outlives a reset, unlike the registers and the stopped state.
    EXPECT_EQ(c.report_brk, 1);
    interp_cpu_set_brk_report(nullptr, true); // ignored
    interp_cpu_set_brk_report(&c, false);
    EXPECT_EQ(c.report_brk, 0);
}

TEST_F(Cpu65816Core, PeaC2AEClearsYOnlyWithTheOption)
{
    struct Case {
        uint8_t options;
        uint16_t operand;
        uint16_t y_out;
    } cases[] = {
        {0, 0xC2AE, 0x1234},
        {CPU65816_OPT_PEA_C2AE_CLEARS_Y, 0xC2AE, 0x0000},
        {CPU65816_OPT_PEA_C2AE_CLEARS_Y, 0xC2AF, 0x1234},
    };
    for (const Case& k : cases) {
        bus = TestBus();
        c = bus.make_cpu();
        native(true, false);
        c.options = k.options;
        c.y = 0x1234;
        code({0xF4, (uint8_t)k.operand, (uint8_t)(k.operand >> 8)});
        step();
        EXPECT_EQ(c.y, k.y_out) << std::hex << k.operand << " options " << (int)k.options;
        // The option affects Y only; the operand is still pushed as two bytes.
        EXPECT_EQ(bus.writes.size(), 2u);
    }
}

TEST_F(Cpu65816Core, StatisticsCountInstructionsNotIdleSteps)
{
    native(true, true);
    // PB is changed before code(), so the program lands at $058000. The page counter is indexed by
    // the address without its low byte, hence $0580.
    c.pb = 0x05;
    code({0xEA, 0xCB});
    // These counters are global and keep counting across tests, so only differences can be
    // checked.
    uint64_t calls = g_interp_step_calls, instr = g_interp_instructions;
    uint64_t page = g_interp_page_instructions[0x0580];
    step();
    EXPECT_EQ(g_interp_op_pc, 0x058000u);
    step(); // WAI
    step(); // idle
    EXPECT_EQ(g_interp_step_calls - calls, 3u);
    EXPECT_EQ(g_interp_instructions - instr, 2u);
    EXPECT_EQ(g_interp_page_instructions[0x0580] - page, 2u);
}

} // namespace
