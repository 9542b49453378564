// DSP-1 firmware core: hand-assembled programs for the ALU, the moves, the
// jumps and calls with the return stack, the multiplier; the data-port
// handshake through RQM; clocking; reset; firmware loading; the save chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/dsp1.h"
#include "runtime/state_stream.h"

namespace {

// Instruction encoders.
uint32_t op(uint32_t psel, uint32_t alu, uint32_t asl, uint32_t src, uint32_t dst, uint32_t dpl = 0, uint32_t dph = 0,
            uint32_t rpdcr = 0)
{
    // The encoders do not mask their fields, so an argument that is too wide spills into the field
    // above. Bits 23 and 22 stay 0, which marks a plain operation: op(1, 5, 0, SRC_TR, DST_NONE)
    // gives 0x150030.
    return psel << 20 | alu << 16 | asl << 15 | dpl << 13 | dph << 9 | rpdcr << 8 | src << 4 | dst;
}
uint32_t rt(uint32_t psel, uint32_t alu, uint32_t asl, uint32_t src, uint32_t dst)
{
    // Bit 22 turns the same operation word into one that also returns. The pointer fields keep
    // their defaults of 0, so a return built here never steps DP or RP.
    return 1u << 22 | op(psel, alu, asl, src, dst);
}
// The target has 11 bits above two unused ones: 0x7FF << 2 is 0x1FFC, which ends just below the
// condition field at bit 13.
uint32_t jp(uint32_t cond, uint32_t target) { return 2u << 22 | cond << 13 | target << 2; }
// The 16-bit immediate fills bits 6 to 21, so even 0xFFFF stays clear of the two type bits above
// it.
uint32_t ld(uint32_t imm, uint32_t dst) { return 3u << 22 | imm << 6 | dst; }

// The position in each list is the 4-bit code placed in the instruction, so the order must not
// change. SRC_DR_RQM, for example, has to stay at 8 and SRC_DR at 9.
enum { SRC_TRB, SRC_A, SRC_B, SRC_TR, SRC_DP, SRC_RP, SRC_ROM, SRC_SGN, SRC_DR_RQM, SRC_DR, SRC_SR, SRC_SI1, SRC_SI2, SRC_K,
       SRC_L, SRC_RAM };
enum { DST_NONE, DST_A, DST_B, DST_TR, DST_DP, DST_RP, DST_DR, DST_SR, DST_SOL, DST_SOM, DST_K, DST_KLR, DST_KLM, DST_L,
       DST_TRB, DST_RAM };

std::vector<uint8_t> image(const std::vector<uint32_t>& program, const std::vector<uint16_t>& rom = {})
{
    // The image is zero-filled to the full firmware size because the loader refuses a short one. A
    // zero word encodes no ALU operation and DST_NONE, so program words that a test leaves out do
    // nothing but advance the PC.
    std::vector<uint8_t> img(DSP1_FIRMWARE_BYTES, 0);
    for (size_t i = 0; i < program.size(); i++) {
        // Program words are stored as three bytes, lowest first: jp(0x100, 0) is 0xA00000 and
        // becomes 00 00 A0.
        img[i * 3] = (uint8_t)program[i];
        img[i * 3 + 1] = (uint8_t)(program[i] >> 8);
        img[i * 3 + 2] = (uint8_t)(program[i] >> 16);
    }
    for (size_t i = 0; i < rom.size(); i++) {
        // The data ROM starts right after the last program word, whatever the length of the
        // program given, and holds two bytes per word, low byte first.
        img[DSP1_PROGRAM_WORDS * 3 + i * 2] = (uint8_t)rom[i];
        img[DSP1_PROGRAM_WORDS * 3 + i * 2 + 1] = (uint8_t)(rom[i] >> 8);
    }
    return img;
}

// Each test gets its own chip. The usual pattern is load(), then poking registers directly, then
// dsp1_step() once per instruction. Pokes have to follow load(), since its reset clears the
// registers; data RAM outlives a reset, so cases that share a chip see what earlier ones left
// there.
struct Dsp1Test : ::testing::Test {
    Dsp1State* d = nullptr;
    void SetUp() override { d = dsp1_create(); ASSERT_NE(d, nullptr); }
    void TearDown() override { dsp1_destroy(d); }
    void load(const std::vector<uint32_t>& program, const std::vector<uint16_t>& rom = {})
    {
        std::vector<uint8_t> img = image(program, rom);
        ASSERT_TRUE(dsp1_load_firmware(d, img.data(), img.size()));
        dsp1_reset(d);
    }
};

// ---- ALU -------------------------------------------------------------------------

struct AluCase {
    const char* name;
    uint32_t alu;
    uint16_t a, p;
    // This goes into the carry flag of the accumulator that is not being operated on, which is
    // where operations 6 and 7 take their carry from.
    uint8_t carry_other;
    uint16_t r;
    uint8_t c, z, s0, ov0;
};

TEST_F(Dsp1Test, AluOperationsAndFlags)
{
    // With the other carry set, 5 - 2 - 1 gives 2 and 5 + 2 + 1 gives 8. The rows for 8, 9 and 10
    // pass 0x1234 as the operand to show that it is ignored. The two- and four-bit shifts fill
    // with ones: 1 becomes 0x07 and 0x1F.
    const AluCase cases[] = {
        {"or", 1, 0x00F0, 0x0F00, 0, 0x0FF0, 0, 0, 0, 0},
        {"and", 2, 0x00F0, 0x0F00, 0, 0x0000, 0, 1, 0, 0},
        {"xor", 3, 0xFFFF, 0x00FF, 0, 0xFF00, 0, 0, 1, 0},
        {"sub borrow", 4, 0x0005, 0x0007, 0, 0xFFFE, 1, 0, 1, 0},
        {"sub overflow", 4, 0x8000, 0x0001, 0, 0x7FFF, 0, 0, 0, 1},
        {"add overflow", 5, 0x7FFF, 0x0001, 0, 0x8000, 0, 0, 1, 1},
        {"add carry", 5, 0xFFFF, 0x0001, 0, 0x0000, 1, 1, 0, 0},
        {"sbb uses other carry", 6, 0x0005, 0x0002, 1, 0x0002, 0, 0, 0, 0},
        {"adc uses other carry", 7, 0x0005, 0x0002, 1, 0x0008, 0, 0, 0, 0},
        {"dec", 8, 0x0000, 0x1234, 0, 0xFFFF, 1, 0, 1, 0},
        {"inc", 9, 0xFFFF, 0x1234, 0, 0x0000, 1, 1, 0, 0},
        {"cmp", 10, 0x00FF, 0x1234, 0, 0xFF00, 0, 0, 1, 0},
        {"shr1 keeps sign", 11, 0x8003, 0, 0, 0xC001, 1, 0, 1, 0},
        {"shl1", 12, 0x8001, 0, 0, 0x0002, 1, 0, 0, 0},
        {"shl2", 13, 0x0001, 0, 0, 0x0007, 0, 0, 0, 0},
        {"shl4", 14, 0x0001, 0, 0, 0x001F, 0, 0, 0, 0},
        {"xchg", 15, 0x1234, 0, 0, 0x3412, 0, 0, 0, 0},
    };
    // Every case runs once per accumulator, and the operand, flag set and expectations swap sides
    // with asl, so a mix-up between A and B shows in one of the passes.
    for (uint32_t asl = 0; asl < 2; asl++) {
        for (const AluCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << (asl ? "B" : "A"));
            load({op(1, c.alu, asl, SRC_TR, DST_NONE)});
            (asl ? d->acc_b : d->acc_a) = c.a;
            d->tr = c.p;
            (asl ? d->flags_a : d->flags_b)[DSP1_C] = c.carry_other;
            dsp1_step(d);
            // The flags written belong to the accumulator that was operated on, so the set is
            // picked by the same bit.
            const uint8_t* f = asl ? d->flags_b : d->flags_a;
            EXPECT_EQ(asl ? d->acc_b : d->acc_a, c.r);
            EXPECT_EQ(f[DSP1_C], c.c);
            EXPECT_EQ(f[DSP1_Z], c.z);
            EXPECT_EQ(f[DSP1_S0], c.s0);
            EXPECT_EQ(f[DSP1_OV0], c.ov0);
            // The other accumulator is untouched.
            EXPECT_EQ(asl ? d->acc_a : d->acc_b, 0);
        }
    }
}

TEST_F(Dsp1Test, AluOperandSelect)
{
    struct Case {
        uint32_t psel;
        uint16_t expect;
    } cases[] = {{0, 0x0100}, {1, 0x0020}, {2, 0x0003}, {3, 0x4000}};
    // A is 0 after the load, so adding leaves the chosen operand itself in A. The four candidates
    // hold different values, which makes a wrong selection visible.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psel);
        load({op(c.psel, 5, 0, SRC_TR, DST_NONE)});
        d->dp = 0x12;
        d->data_ram[0x12] = 0x0100;
        d->tr = 0x0020;
        // K and L are 0 here, so the multiply that follows the instruction overwrites M and N with
        // 0. Cases 2 and 3 therefore pass only if the ALU reads its operand before that update.
        d->m = 0x0003;
        d->n = 0x4000;
        dsp1_step(d);
        EXPECT_EQ(d->acc_a, c.expect);
    }
}

TEST_F(Dsp1Test, OverflowSetsSaturationSign)
{
    // A positive overflow leaves S1 set, so the SGN source yields $7FFF; a
    // second overflow back clears OV1.
    load({op(1, 5, 0, SRC_TR, DST_NONE), op(0, 0, 0, SRC_SGN, DST_B), op(1, 4, 0, SRC_TR, DST_NONE)});
    // 0x7FFF + 1 wraps to 0x8000. S1 records the sign bit of the wrapped result, so 1 here means
    // the true sum was positive and SGN has to yield the positive limit.
    d->acc_a = 0x7FFF;
    d->tr = 1;
    dsp1_step(d);
    EXPECT_EQ(d->flags_a[DSP1_OV1], 1);
    EXPECT_EQ(d->flags_a[DSP1_S1], 1);
    dsp1_step(d);
    EXPECT_EQ(d->acc_b, 0x7FFF);
    // 0x8000 - 1 overflows the other way, back to 0x7FFF. OV0 reports this one operation, while
    // OV1 drops because the two opposite overflows cancel out.
    dsp1_step(d);
    EXPECT_EQ(d->acc_a, 0x7FFF);
    EXPECT_EQ(d->flags_a[DSP1_OV0], 1);
    EXPECT_EQ(d->flags_a[DSP1_OV1], 0);
}

// ---- Moves -------------------------------------------------------------------------

TEST_F(Dsp1Test, MoveSources)
{
    // B is the destination throughout, so it is not listed as a source. SGN reads 0x8000 because
    // S1 is 0 after the reset, the opposite of the case in the overflow test.
    struct Case {
        uint32_t src;
        uint16_t expect;
    } cases[] = {
        {SRC_TRB, 0x1111}, {SRC_A, 0x2222}, {SRC_TR, 0x3333}, {SRC_DP, 0x0045}, {SRC_RP, 0x0123},
        {SRC_ROM, 0xBEEF}, {SRC_SGN, 0x8000}, {SRC_DR, 0x5555}, {SRC_SI1, 0}, {SRC_SI2, 0},
        {SRC_K, 0x6666},   {SRC_L, 0x7777},   {SRC_RAM, 0x8888},
    };
    // Only the word RP points at is non-zero, so a read from a wrong address returns 0 and fails.
    std::vector<uint16_t> rom(DSP1_DATA_ROM_WORDS, 0);
    rom[0x123] = 0xBEEF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        load({op(0, 0, 0, c.src, DST_B)}, rom);
        d->trb = 0x1111;
        d->acc_a = 0x2222;
        d->tr = 0x3333;
        d->dp = 0x45;
        d->rp = 0x123;
        d->dr = 0x5555;
        d->k = 0x6666;
        d->l = 0x7777;
        d->data_ram[0x45] = 0x8888;
        dsp1_step(d);
        EXPECT_EQ(d->acc_b, c.expect);
        // This includes SRC_DR: source 9 reads the data register without signalling the host,
        // unlike source 8 below.
        EXPECT_EQ(d->status[DSP1_RQM], 0);
    }
    // DR read through source 8 raises RQM.
    load({op(0, 0, 0, SRC_DR_RQM, DST_B)});
    d->dr = 0x4242;
    dsp1_step(d);
    EXPECT_EQ(d->acc_b, 0x4242);
    EXPECT_EQ(d->status[DSP1_RQM], 1);
}

TEST_F(Dsp1Test, LoadDestinations)
{
    std::vector<uint16_t> rom(DSP1_DATA_ROM_WORDS, 0);
    rom[0x3FF] = 0xCAFE;
    struct Case {
        uint32_t dst;
        uint16_t imm;
        // A pointer to member lets one loop check a different register for each destination.
        uint16_t Dsp1State::*field;
        uint16_t expect;
    } cases[] = {
        {DST_A, 0x1234, &Dsp1State::acc_a, 0x1234}, {DST_B, 0x1234, &Dsp1State::acc_b, 0x1234},
        {DST_TR, 0x1234, &Dsp1State::tr, 0x1234},   {DST_DP, 0x1234, &Dsp1State::dp, 0x34},
        {DST_RP, 0xFFFF, &Dsp1State::rp, 0x3FF},    {DST_DR, 0x1234, &Dsp1State::dr, 0x1234},
        {DST_SOL, 0x1234, &Dsp1State::so, 0x1234},  {DST_SOM, 0x1234, &Dsp1State::so, 0x1234},
        {DST_K, 0x1234, &Dsp1State::k, 0x1234},     {DST_L, 0x1234, &Dsp1State::l, 0x1234},
        {DST_TRB, 0x1234, &Dsp1State::trb, 0x1234},
    };
    // Pointers keep only their own width: 0x1234 in DP leaves 0x34 (8 bits) and 0xFFFF in RP
    // leaves 0x3FF (10 bits). Both serial output destinations end in the same so register with the
    // bits in the same order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dst);
        load({ld(c.imm, c.dst)}, rom);
        dsp1_step(d);
        EXPECT_EQ(d->*c.field, c.expect);
        // Storing to DR is what tells the host that data is ready, so it is the one destination
        // here that raises RQM.
        EXPECT_EQ(d->status[DSP1_RQM], c.dst == DST_DR ? 1 : 0);
    }

    // K with L from data ROM at RP; L with K from data RAM at DP | $40.
    load({ld(0x1111, DST_KLR), ld(0x2222, DST_KLM), ld(0x3333, DST_RAM)}, rom);
    d->rp = 0x3FF;
    d->dp = 0x05;
    d->data_ram[0x45] = 0x4444;
    dsp1_step(d);
    EXPECT_EQ(d->k, 0x1111);
    EXPECT_EQ(d->l, 0xCAFE);
    dsp1_step(d);
    EXPECT_EQ(d->l, 0x2222);
    EXPECT_EQ(d->k, 0x4444);
    // A plain store to RAM uses DP as it is, 0x05, without the $40 that the KLM load ORs in.
    dsp1_step(d);
    EXPECT_EQ(d->data_ram[0x05], 0x3333);

    // A status write changes only the writable bits.
    load({ld(0xFFFF, DST_SR)});
    dsp1_step(d);
    // The status word is 0 after the load, so the bits still 0 after writing all ones, which are
    // 15, 12 and 6 to 2, are those a program cannot set this way.
    EXPECT_EQ(dsp1_status_word(d), 0x6F83);
}

TEST_F(Dsp1Test, PointerStepsAfterMove)
{
    struct Case {
        // dpl 1 increments the low nibble of DP, 2 decrements it and 3 clears it, with no carry or
        // borrow into the high nibble; dph is XORed into the high nibble. For 0x1F with 1 and 3, F
        // wraps to 0 and 1 ^ 3 is 2, giving 0x20.
        uint32_t dpl, dph, rpdcr, dst;
        uint16_t dp_in, rp_in, dp_out, rp_out;
    } cases[] = {
        {1, 3, 0, DST_NONE, 0x1F, 0x000, 0x20, 0x000},   // low nibble wraps, high nibble XOR
        {2, 0, 0, DST_NONE, 0x10, 0x000, 0x1F, 0x000},
        {3, 0, 0, DST_NONE, 0x1A, 0x000, 0x10, 0x000},
        {0, 0, 1, DST_NONE, 0x00, 0x000, 0x00, 0x3FF},   // RP wraps to 10 bits
        {1, 1, 0, DST_DP, 0x00, 0x000, 0x77, 0x000},     // moving to DP skips the step
        {0, 0, 1, DST_RP, 0x00, 0x010, 0x00, 0x077},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpl << "/" << c.dph << "/" << c.rpdcr << "/" << c.dst);
        load({op(0, 0, 0, SRC_TR, c.dst, c.dpl, c.dph, c.rpdcr)});
        d->tr = 0x0077;
        d->dp = c.dp_in;
        d->rp = c.rp_in;
        dsp1_step(d);
        // If the step also ran after a move to DP, 0x77 would end as 0x68. In the same way RP
        // would end as 0x76 instead of 0x77.
        EXPECT_EQ(d->dp, c.dp_out);
        EXPECT_EQ(d->rp, c.rp_out);
    }
}

// ---- Jumps, calls, stack --------------------------------------------------------

TEST_F(Dsp1Test, ConditionalJumps)
{
    struct Case {
        uint32_t cond;
        int flags;  // 0: flags_a, 1: flags_b, -1 none
        int flag;
    } cases[] = {
        {0x080, 0, DSP1_C},   {0x084, 1, DSP1_C},   {0x088, 0, DSP1_Z},  {0x08C, 1, DSP1_Z},
        {0x090, 0, DSP1_OV0}, {0x094, 1, DSP1_OV0}, {0x098, 0, DSP1_OV1}, {0x09C, 1, DSP1_OV1},
        {0x0A0, 0, DSP1_S0},  {0x0A4, 1, DSP1_S0},  {0x0A8, 0, DSP1_S1}, {0x0AC, 1, DSP1_S1},
    };
    for (const Case& c : cases) {
        for (uint8_t v = 0; v < 2; v++) {
            for (uint32_t second = 0; second < 2; second++) {
                SCOPED_TRACE(testing::Message() << std::hex << c.cond << " flag=" << (int)v << " second=" << second);
                // The listed condition jumps when the flag is clear, and the condition two higher
                // jumps when it is set.
                load({jp(c.cond + second * 2, 0x123)});
                (c.flags ? d->flags_b : d->flags_a)[c.flag] = v;
                dsp1_step(d);
                bool taken = second ? v : !v;
                // A jump not taken goes on to the next word, which is 1 because the instruction
                // sits at address 0.
                EXPECT_EQ(d->pc, taken ? 0x123 : 1);
            }
        }
    }
    // Each row sets one status flag and leaves the rest at 0. Conditions 0x100 and 0x101 jump with
    // RQM at 0 and 1 respectively, and 0x1FF stands for a code that falls through.
    struct StatusCase {
        uint32_t cond;
        int status;
        uint8_t value;
        bool taken;
    } scases[] = {
        {0x0B4, DSP1_SIACK, 0, true}, {0x0B6, DSP1_SIACK, 1, true}, {0x0B8, DSP1_SOACK, 1, false},
        {0x0BA, DSP1_SOACK, 1, true}, {0x0BC, DSP1_RQM, 0, true},   {0x0BE, DSP1_RQM, 0, false},
        {0x100, DSP1_RQM, 0, true},   {0x101, DSP1_RQM, 1, true},   {0x1FF, DSP1_RQM, 1, false},
    };
    for (const StatusCase& c : scases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cond);
        load({jp(c.cond, 0x7FF)});
        d->status[c.status] = c.value;
        dsp1_step(d);
        EXPECT_EQ(d->pc, c.taken ? 0x7FF : 1);
    }
    // These conditions look only at the low nibble of DP: 0x0B0 jumps when it is 0, 0x0B1 when it
    // is not, 0x0B2 when it is F and 0x0B3 when it is not. DP 0x30 therefore counts as zero.
    struct DpCase {
        uint32_t cond;
        uint16_t dp;
        bool taken;
    } dcases[] = {{0x0B0, 0x30, true}, {0x0B0, 0x31, false}, {0x0B1, 0x31, true}, {0x0B2, 0x2F, true},
                  {0x0B2, 0x2E, false}, {0x0B3, 0x2E, true}};
    for (const DpCase& c : dcases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cond << " dp=" << c.dp);
        load({jp(c.cond, 0x40)});
        d->dp = c.dp;
        dsp1_step(d);
        EXPECT_EQ(d->pc, c.taken ? 0x40 : 1);
    }
    // Condition $000 jumps to SO.
    load({jp(0x000, 0)});
    d->so = 0xF234;
    dsp1_step(d);
    // Only the low 11 bits of SO reach the PC, so 0xF234 becomes 0x234; the target field of the
    // instruction is not used.
    EXPECT_EQ(d->pc, 0x234);
}

TEST_F(Dsp1Test, CallAndReturnUseTheStack)
{
    std::vector<uint32_t> p(0x20, 0);
    p[0] = jp(0x140, 0x10);
    p[1] = ld(0x0001, DST_A);
    p[0x10] = ld(0x0002, DST_B);
    p[0x11] = rt(1, 5, 1, SRC_TR, DST_NONE);  // B += TR, then return
    load(p);
    d->tr = 0x10;
    dsp1_step(d);
    EXPECT_EQ(d->pc, 0x10);
    EXPECT_EQ(d->sp, 1);
    // The call pushes the address after itself, so the return goes on at word 1 instead of calling
    // again.
    EXPECT_EQ(d->stack[0], 1);
    dsp1_step(d);
    dsp1_step(d);
    EXPECT_EQ(d->acc_b, 0x12);  // the operation runs before the return
    EXPECT_EQ(d->pc, 1);
    EXPECT_EQ(d->sp, 0);
    // Running the word at the return address shows that execution really resumes there, not just
    // that the PC holds the right number.
    dsp1_step(d);
    EXPECT_EQ(d->acc_a, 1);

    // The stack pointer wraps at 16 entries and every entry stays in the array.
    load({jp(0x141, 0x005)});
    // A push stores at sp and then increments it, so at 15 it fills the last entry and wraps to 0.
    // The return below does the reverse: it decrements first, from 0 to 15, and reads that entry.
    d->sp = 15;
    dsp1_step(d);
    EXPECT_EQ(d->sp, 0);
    EXPECT_EQ(d->stack[15], 1);
    load({rt(0, 0, 0, SRC_TR, DST_NONE)});
    d->sp = 0;
    d->stack[15] = 0x7AB;
    dsp1_step(d);
    EXPECT_EQ(d->sp, 15);
    EXPECT_EQ(d->pc, 0x7AB);
}

TEST_F(Dsp1Test, PcWrapsAtTheEndOfProgramRom)
{
    // An empty program is all zero words, so the word at 0x7FF has no effect and only the 11-bit
    // wrap of the PC is seen.
    load({});
    d->pc = 0x7FF;
    dsp1_step(d);
    EXPECT_EQ(d->pc, 0);
}

TEST_F(Dsp1Test, MultiplierAfterEveryInstruction)
{
    struct Case {
        // The signed 32-bit product is doubled; M takes the upper half and N the lower. 0x4000 *
        // 0x2000 is 0x08000000, doubled 0x10000000, so M is 0x1000. 3 * 5 doubled is 30, which
        // lies wholly in N as 0x1E.
        uint16_t k, l, m, n;
    } cases[] = {
        {0x4000, 0x2000, 0x1000, 0x0000},
        {0xC000, 0x4000, 0xE000, 0x0000},
        {0x0003, 0x0005, 0x0000, 0x001E},
        {0x8000, 0x8000, 0x8000, 0x0000},  // -1 * -1 = +1 does not fit Q15
        {0xFFFF, 0x0001, 0xFFFF, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.k << "*" << c.l);
        load({op(0, 0, 0, SRC_TR, DST_NONE)});
        d->k = c.k;
        d->l = c.l;
        dsp1_step(d);
        EXPECT_EQ(d->m, c.m);
        EXPECT_EQ(d->n, c.n);
    }
}

// ---- Host ports and clocking -------------------------------------------------------

// Reads a word from the data port, adds TR (1) and writes it back, forever.
std::vector<uint32_t> increment_program()
{
    // Word 1 stores to DR only to raise RQM. Words 2 and 6 jump to themselves until the host has
    // moved a whole word, which lowers it. Word 3 must use SRC_DR: source 8 would raise RQM again,
    // and the host would take its own input for the result. Jump targets are absolute, so
    // inserting a word means renumbering them.
    return {
        ld(0x0001, DST_TR),                 // 0
        ld(0x0000, DST_DR),                 // 1: ready for input
        jp(0x0BE, 2),                       // 2: wait while the host has not written
        op(0, 0, 0, SRC_DR, DST_A),         // 3
        op(1, 5, 0, SRC_TR, DST_NONE),      // 4: A += TR
        op(0, 0, 0, SRC_A, DST_DR),         // 5: result out, RQM set
        jp(0x0BE, 6),                       // 6: wait for the host to read it
        jp(0x100, 1),                       // 7
    };
}

TEST_F(Dsp1Test, DataPortHandshakeThroughRqm)
{
    load(increment_program());
    EXPECT_EQ(dsp1_host_read(d, 1) & 0x80, 0);
    uint64_t clock = 0;
    auto run = [&](uint64_t dsp_cycles) {
        clock += dsp_cycles * 3;  // 3 master clocks give at least one DSP cycle
        dsp1_catch_up(d, clock);
    };
    // 0xFFFF wraps to 0 and 0x7FFF passes into the negative range, so the check covers carries
    // through both bytes.
    const uint16_t inputs[] = {0x0000, 0x1234, 0xFFFF, 0x7FFF};
    for (uint16_t in : inputs) {
        SCOPED_TRACE(in);
        // The longest stretch between two handshakes is four instructions, words 2 to 5, so eight
        // cycles leave room to spare.
        run(8);
        ASSERT_EQ(dsp1_host_read(d, 1) & 0x80, 0x80);  // ready for input
        dsp1_host_write(d, 0, (uint8_t)in);
        EXPECT_EQ(dsp1_host_read(d, 1), 0x90);          // RQM still set, DRS set mid-word
        dsp1_host_write(d, 0, (uint8_t)(in >> 8));
        // The second byte completes the word: DRS returns to 0, and RQM drops, which releases the
        // program from its wait.
        EXPECT_EQ(dsp1_host_read(d, 1) & 0x90, 0);
        run(8);
        ASSERT_EQ(dsp1_host_read(d, 1) & 0x80, 0x80);  // result ready
        // Bytes leave low half first, so the order of these two reads matters.
        uint16_t out = dsp1_host_read(d, 0);
        out |= (uint16_t)(dsp1_host_read(d, 0) << 8);
        EXPECT_EQ(out, (uint16_t)(in + 1));
        EXPECT_EQ(dsp1_host_read(d, 1) & 0x80, 0);
    }
    // 8-bit mode: every byte completes a transfer, DRS reads 0.
    d->status[DSP1_DRC] = 1;
    d->status[DSP1_RQM] = 1;
    d->dr = 0xAB;
    EXPECT_EQ(dsp1_host_read(d, 0), 0xAB);
    EXPECT_EQ(d->status[DSP1_RQM], 0);
    d->status[DSP1_RQM] = 1;
    // DRS is forced on to show that the status read hides it while DRC selects 8-bit transfers.
    d->status[DSP1_DRS] = 1;
    EXPECT_EQ(dsp1_host_read(d, 1) & 0x10, 0);
    dsp1_host_write(d, 0, 0x42);
    EXPECT_EQ(d->dr & 0xFF, 0x42);
    EXPECT_EQ(d->status[DSP1_RQM], 0);
    EXPECT_EQ(d->command_counts[0x42], 1u);
    // Writes to the status register are ignored.
    dsp1_host_write(d, 1, 0xFF);
    EXPECT_EQ(d->dr & 0xFF, 0x42);
}

TEST_F(Dsp1Test, CatchUpConvertsMasterClocks)
{
    load({jp(0x100, 0)});
    // Each master clock adds 7,600,000 to the remainder, and every 21,477,272 in it makes one DSP
    // cycle. Three clocks give 22,800,000, which is one cycle with 1,322,728 left; two give
    // 15,200,000 and no cycle yet.
    struct Case {
        uint64_t clocks;
        uint64_t cycles;
        uint32_t remainder;
    } cases[] = {{3, 1, 1322728}, {2, 0, 15200000}, {21477272, 7600000, 0},
                 // A jump of the clock hands the chip one second of it.
                 {10ull * 21477272, 7600000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clocks);
        dsp1_reset(d);
        d->dsp_cycles = 0;
        dsp1_catch_up(d, c.clocks);
        EXPECT_EQ(d->dsp_cycles, c.cycles);
        EXPECT_EQ(d->remainder, c.remainder);
        EXPECT_EQ(d->pending, 0);
        // The reference moves to the new clock even when the cycles were capped, so the excess is
        // dropped and not run later.
        EXPECT_EQ(d->last_clock, c.clocks);
    }
    // A clock that is not ahead only moves the reference.
    dsp1_reset(d);
    d->dsp_cycles = 0;
    dsp1_catch_up(d, 1000);
    uint64_t ran = d->dsp_cycles;
    dsp1_catch_up(d, 400);
    EXPECT_EQ(d->dsp_cycles, ran);
    EXPECT_EQ(d->last_clock, 400u);
    // Three clocks add 22,800,000, more than one cycle needs, so at least one cycle runs whatever
    // remainder the earlier calls left.
    dsp1_catch_up(d, 403);
    EXPECT_GT(d->dsp_cycles, ran);
    // Re-entry during a catch-up returns at once.
    d->busy = 1;
    ran = d->dsp_cycles;
    dsp1_catch_up(d, 1u << 20);
    EXPECT_EQ(d->dsp_cycles, ran);
    // The reference stays put too, so the clocks of a refused call are not lost and are still due
    // at the next one.
    EXPECT_EQ(d->last_clock, 403u);
    d->busy = 0;
    // Remainders accumulate across catch-ups: 21,477,272 clocks in steps of 7.
    dsp1_reset(d);
    d->dsp_cycles = 0;
    // Each step of 7 clocks is worth 2 cycles and a fraction. If the fractions were dropped, the
    // total would be about 6.1 million instead of 7.6 million. The call after the loop covers the
    // last 5 clocks, as 7 does not divide the total.
    for (uint64_t c = 7; c <= 21477272; c += 7) dsp1_catch_up(d, c);
    dsp1_catch_up(d, 21477272);
    EXPECT_EQ(d->dsp_cycles, 7600000u);
}

TEST_F(Dsp1Test, NoFirmwareDoesNotRun)
{
    EXPECT_EQ(d->firmware_loaded, 0u);
    dsp1_catch_up(d, 100000);
    dsp1_catch_up(d, 200000);
    EXPECT_EQ(d->dsp_cycles, 0u);
    EXPECT_EQ(d->pending, 0);
    // Each catch-up without firmware counts once, and no cycles are left pending that would run in
    // a burst later.
    EXPECT_EQ(d->missing_count, 2u);
    EXPECT_EQ(d->pc, 0);
    EXPECT_EQ(dsp1_host_read(d, 1), 0x00);  // RQM never rises
    EXPECT_EQ(dsp1_host_read(d, 0), 0x00);

    // A short image is refused and leaves the chip without firmware.
    std::vector<uint8_t> img = image({ld(0x1234, DST_A)});
    EXPECT_FALSE(dsp1_load_firmware(d, img.data(), img.size() - 1));
    EXPECT_FALSE(dsp1_load_firmware(d, nullptr, 0));
    EXPECT_EQ(d->firmware_loaded, 0u);
    dsp1_catch_up(d, 300000);
    EXPECT_EQ(d->acc_a, 0);
    ASSERT_TRUE(dsp1_load_firmware(d, img.data(), img.size()));
    // The three bytes 01 8D C4 come back together as the word 0xC48D01.
    EXPECT_EQ(d->program_rom[0], ld(0x1234, DST_A));
    // There is no reset between loading and running: the PC is still 0, and three more clocks are
    // enough for the one instruction there.
    dsp1_catch_up(d, 300003);
    EXPECT_EQ(d->acc_a, 0x1234);
}

TEST_F(Dsp1Test, ResetClearsRegistersButKeepsRam)
{
    load({jp(0x100, 0)});
    d->pc = 0x123;
    d->sp = 5;
    d->stack[3] = 0x44;
    d->acc_a = d->acc_b = d->tr = d->trb = d->dr = d->k = d->l = 0x5555;
    d->status[DSP1_RQM] = d->status[DSP1_DRC] = 1;
    d->flags_a[DSP1_Z] = d->flags_b[DSP1_C] = 1;
    d->pending = 9;
    d->remainder = 77;
    d->last_clock = 1000;
    d->data_ram[7] = 0x9999;
    d->reads = 3;
    dsp1_reset(d);
    EXPECT_EQ(d->pc, 0);
    EXPECT_EQ(d->sp, 0);
    EXPECT_EQ(d->stack[3], 0);
    // The OR is 0 only if each of the registers is 0.
    EXPECT_EQ(d->acc_a | d->acc_b | d->tr | d->trb | d->dr | d->k | d->l, 0);
    EXPECT_EQ(dsp1_status_word(d), 0);
    EXPECT_EQ(d->flags_a[DSP1_Z] | d->flags_b[DSP1_C], 0);
    EXPECT_EQ(d->pending, 0);
    EXPECT_EQ(d->remainder, 0u);
    // The clock reference is cleared as well, so the next catch-up counts from master clock 0.
    EXPECT_EQ(d->last_clock, 0u);
    EXPECT_EQ(d->data_ram[7], 0x9999);
    EXPECT_EQ(d->reads, 3u);
    EXPECT_EQ(d->firmware_loaded, 1u);
}

// ---- Save chunk -----------------------------------------------------------------------

constexpr size_t kChunk = 512 + 76 + 6 + 6 + 8 + 4 + 104;

std::vector<uint8_t> save(Dsp1State* d)
{
    // The first pass has no buffer and only advances the position, which gives the size to
    // allocate; the second pass writes the data.
    StateStream s;
    state_stream_mem_init(&s, nullptr, 0, true);
    dsp1_serialize(d, &s);
    std::vector<uint8_t> buf(s.pos);
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    dsp1_serialize(d, &s);
    EXPECT_FALSE(s.error);
    return buf;
}

bool restore(Dsp1State* d, std::vector<uint8_t>& buf)
{
    // dsp1_serialize() works in both directions, and the last argument of the init call chooses:
    // true saves, false loads. A refused chunk shows up as an error on the stream.
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), false);
    dsp1_serialize(d, &s);
    return !s.error;
}

TEST_F(Dsp1Test, SaveChunkRoundTrip)
{
    load({jp(0x100, 0)});
    // Multiplying by 257 puts the index in both bytes, so entry 3 is 0x0303 and every word differs
    // from its neighbours.
    for (int i = 0; i < 256; i++) d->data_ram[i] = (uint16_t)(i * 257);
    for (int i = 0; i < 16; i++) d->stack[i] = (uint16_t)(0x700 + i);
    // The pointers sit just below their limits, and the remainder is one less than a full cycle's
    // worth, so the range checks on load must accept values this close to the edge.
    d->pc = 0x7FE;
    d->rp = 0x3FE;
    d->dp = 0xFE;
    d->sp = 14;
    d->so = 0x1111;
    d->k = 0x2222;
    d->l = 0x3333;
    d->m = 0x4444;
    d->n = 0x5555;
    d->acc_a = 0x6666;
    d->acc_b = 0x7777;
    d->tr = 0x8888;
    d->trb = 0x9999;
    d->dr = 0xAAAA;
    d->status[DSP1_RQM] = d->status[DSP1_USF1] = 1;
    d->flags_a[DSP1_OV1] = d->flags_b[DSP1_S1] = 1;
    d->pending = 12345;
    d->remainder = 21477271;
    d->hle_state.Gz = -5;
    d->hle_state.valid = 1;
    d->hle_state.input[6] = 0xBEEF;
    d->hle_state.latency = 0x01020304;
    d->hle_state.last_access_clock = 0x1122334455667788ull;
    d->hle_state.spare_97[6] = 0x5A;
    d->last_clock = 5000;
    std::vector<uint8_t> buf = save(d);
    ASSERT_EQ(buf.size(), kChunk);
    // Spot-check the layout: pc after the RAM and stack, the HLE latency at
    // its offset inside the block.
    EXPECT_EQ(buf[544] | buf[545] << 8, 0x7FE);
    // Words are stored low byte first, so the first latency byte is the 04 of 0x01020304. Offset
    // 103 below is the last byte of the block, 97 + 6.
    EXPECT_EQ(buf[612 + 68], 0x04);
    EXPECT_EQ(buf[612 + 103], 0x5A);

    Dsp1State* other = dsp1_create();
    ASSERT_NE(other, nullptr);
    other->last_clock = 777;
    ASSERT_TRUE(restore(other, buf));
    // Saving the restored chip again compares every stored field at once, including those without
    // a check of their own.
    EXPECT_EQ(save(other), buf);
    EXPECT_EQ(other->last_clock, 777u);  // not part of the chunk
    EXPECT_EQ(other->pending, 12345);
    EXPECT_EQ(other->hle_state.Gz, -5);
    dsp1_destroy(other);
}

TEST_F(Dsp1Test, SaveChunkRefusesOutOfRangeValues)
{
    // The values lie just past a limit: a stack entry or PC of 0x800, RP 0x400, DP 0x100, SP 16,
    // and a flag of 2. For pending and the remainder the top byte is changed, which makes the
    // first negative and the second far larger than a cycle's worth.
    struct Case {
        const char* name;
        size_t offset;
        uint8_t lo, hi;
    } cases[] = {
        {"stack entry", 512, 0x00, 0x08}, {"pc", 544, 0x00, 0x08}, {"rp", 546, 0x00, 0x04},
        {"dp", 548, 0x00, 0x01},          {"sp", 550, 0x10, 0x00}, {"status flag", 574, 0x02, 0x00},
        {"acc flag", 588, 0x02, 0x00},    {"pending", 607, 0x80, 0x00}, {"remainder", 611, 0x7F, 0x00},
        {"hle state", 612 + 60, 0x04, 0x00}, {"hle output index", 612 + 65, 0x09, 0x00},
    };
    load({jp(0x100, 0)});
    d->pc = 0x55;
    d->data_ram[3] = 0x1234;
    std::vector<uint8_t> good = save(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.lo;
        // A hi of 0 means that only one byte is replaced, so the byte after it keeps its saved
        // value.
        if (c.offset + 1 < bad.size() && c.hi) bad[c.offset + 1] = c.hi;
        bad[0] = 0xFF;  // a visible change that must not land
        d->data_ram[0] = 0;
        EXPECT_FALSE(restore(d, bad));
        // A load is all or nothing. RAM comes first in the chunk, so it would already have changed
        // if values were stored while later ones were still being checked.
        EXPECT_EQ(d->data_ram[0], 0);
        EXPECT_EQ(d->pc, 0x55);
    }
    // A truncated chunk changes nothing either.
    std::vector<uint8_t> short_buf(good.begin(), good.end() - 1);
    short_buf[0] = 0xFF;
    EXPECT_FALSE(restore(d, short_buf));
    EXPECT_EQ(d->data_ram[0], 0);
    // Null record or stream: nothing happens.
    dsp1_serialize(nullptr, nullptr);
    dsp1_serialize(d, nullptr);
}

TEST_F(Dsp1Test, LastClockSurvivesLoad)
{
    load({jp(0x100, 0)});
    dsp1_catch_up(d, 3000);
    std::vector<uint8_t> buf = save(d);
    dsp1_catch_up(d, 6000);
    ASSERT_TRUE(restore(d, buf));
    uint64_t before = d->dsp_cycles;
    // Had the load brought back the saved reference of 3000, this call would run 1000 clocks,
    // about 353 cycles, and the count below would differ.
    dsp1_catch_up(d, 4000);  // earlier than 6000: only the reference moves
    EXPECT_EQ(d->dsp_cycles, before);
    EXPECT_EQ(d->last_clock, 4000u);
}

TEST(Dsp1Attach, ImageGivesLleOtherwiseHle)
{
    std::vector<uint8_t> img = image({jp(0x100, 0)});
    // With an image the status is still 0 because the program has not run a cycle. Without one,
    // the HLE is ready at once: 0x84 is RQM plus 8-bit mode. The short case passes a valid
    // pointer, so the size alone decides.
    struct Case {
        const char* name;
        size_t size;
        bool pass_image;
        uint32_t firmware, hle;
        uint8_t status;  // status register right after set-up
    } cases[] = {
        {"full image", DSP1_FIRMWARE_BYTES, true, 1, 0, 0x00},
        {"short image", 100, true, 0, 1, 0x84},
        {"no image", 0, false, 0, 1, 0x84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dsp1State* d = dsp1_create();
        ASSERT_NE(d, nullptr);
        dsp1_attach_firmware(d, c.pass_image ? img.data() : nullptr, c.size);
        EXPECT_EQ(d->firmware_loaded, c.firmware);
        EXPECT_EQ(d->hle, c.hle);
        EXPECT_EQ(dsp1_host_read(d, 1), c.status);
        dsp1_destroy(d);
    }
}

TEST(Dsp1Cartridge, RegistersAreReachedThroughTheMap)
{
    // Multiply through the cartridge: $00:6000 is data, $00:7000 status; every
    // access first catches the DSP-1 up to the S-CPU clock.
    std::vector<uint8_t> rom(0x20000, 0);
    for (uint8_t map : {(uint8_t)CART_MAP_DSP1_LOROM, (uint8_t)CART_MAP_DSP1_HIROM}) {
        SCOPED_TRACE((int)map);
        Cartridge* c = cart_create(rom.data(), (uint32_t)rom.size(), map, 0, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->dsp1, nullptr);
        dsp1_attach_firmware(c->dsp1, nullptr, 0);
        uint64_t clock = 0;
        // The cartridge keeps a pointer to this local, so advancing clock is all it takes to move
        // time on. The cartridge is destroyed before the local goes out of scope.
        c->master_clock = &clock;
        auto wait = [&] {
            // Each status read first runs the chip up to the present clock. The limit of 1000
            // rounds keeps a chip that never gets ready from hanging the test.
            for (int i = 0; i < 1000 && !(cart_read(c, 0x00, 0x7000) & 0x80); i++) clock += 3;
        };
        // Command 0x00 comes first, then the two factors low byte first: 0x4000 and 0x2000, or 0.5
        // * 0.25 = 0.125, which is 0x1000.
        const uint8_t bytes[] = {0x00, 0x00, 0x40, 0x00, 0x20};
        for (uint8_t b : bytes) {
            wait();
            cart_write(c, 0x00, 0x6000, b);
        }
        wait();
        // Reading through bank $80 and then at $6FFF shows that both reach the same data register,
        // since the two bytes make up one result.
        uint16_t r = cart_read(c, 0x80, 0x6000);
        r |= (uint16_t)(cart_read(c, 0x80, 0x6FFF) << 8);
        EXPECT_EQ(r, 0x1000);
        EXPECT_GT(c->dsp1->last_clock, 0u);
        cart_destroy(c);
    }
}

TEST(Dsp1Null, NullRecordIsHarmless)
{
    // Reads give 0, loading reports failure, and the other calls simply return when there is no
    // chip. The fixture's TearDown relies on this if creation failed.
    EXPECT_EQ(dsp1_host_read(nullptr, 0), 0);
    EXPECT_EQ(dsp1_host_read(nullptr, 1), 0);
    dsp1_host_write(nullptr, 0, 1);
    dsp1_catch_up(nullptr, 10);
    dsp1_reset(nullptr);
    dsp1_destroy(nullptr);
    EXPECT_FALSE(dsp1_load_firmware(nullptr, nullptr, 0));
}

}  // namespace
