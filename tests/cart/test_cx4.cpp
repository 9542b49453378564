// Cx4: the instruction set run from tiny hand-assembled programs in a
// synthetic ROM, the program cache and its page loads, DMA, the bus
// registers, the status byte and suspension, the IRQ line, the catch-up to
// the master clock, the S-CPU window and the save chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/cx4.h"
#include "runtime/machine_serializer.h"
#include "runtime/state_stream.h"
#include "tests/runtime/machine_fixture.h"

namespace {

// Opcodes used below (| r, | i or | target where they take one).
constexpr uint16_t NOP = 0x0000;
constexpr uint16_t HALT = 0xFC00;
// The low byte of a word is the operand. In the load group bits 8-9 choose the destination (a,
// mdr, mar, p) and bit 10 turns the operand from a register number into an immediate, so LD_A_R |
// 0x61 loads gpr1 while LD_A_I | 0x61 loads the value $61.
constexpr uint16_t LD_A_R = 0x6000;
constexpr uint16_t LD_MDR_R = 0x6100;
constexpr uint16_t LD_MAR_R = 0x6200;
constexpr uint16_t LD_P_GPR = 0x6300;
constexpr uint16_t LD_A_I = 0x6400;
constexpr uint16_t LD_MDR_I = 0x6500;
constexpr uint16_t LD_P_I = 0x6700;
constexpr uint16_t ST_A = 0xE000;
constexpr uint16_t ST_MDR = 0xE100;
// Jumps and calls take a word number within the 256-word page in the low byte. JMP_FAR is JMP with
// bit 9 set, which makes it also take a new page number from p.
constexpr uint16_t JMP = 0x0800;
constexpr uint16_t JMP_FAR = 0x0A00;
constexpr uint16_t JZ = 0x0C00;
constexpr uint16_t JC = 0x1000;
constexpr uint16_t WAIT = 0x1C00;
constexpr uint16_t CALL = 0x2800;
constexpr uint16_t RET = 0x3C00;
constexpr uint16_t ADD_I = 0x8400;
constexpr uint16_t CMP_AI = 0x5400;
// Register numbers.
constexpr uint8_t R_MULH = 0x01;
// The 48-bit product is read in two 24-bit halves: R_MULH gives bits 24-47 and R_MULL bits 0-23.
constexpr uint8_t R_MULL = 0x02;
constexpr uint8_t R_MDR = 0x03;
constexpr uint8_t R_ROMBUF = 0x08;
constexpr uint8_t R_RAMBUF = 0x0C;
constexpr uint8_t R_MAR = 0x13;
constexpr uint8_t R_DPR = 0x1C;
constexpr uint8_t R_P = 0x28;
// Loading from R_BUSROM or storing to R_BUSRAM starts a bus access at the address in mar; the data
// byte travels through mdr.
constexpr uint8_t R_BUSROM = 0x2E;
constexpr uint8_t R_BUSRAM = 0x2F;
// General register n has the number $60 + n, so $6F used further down is gpr15.
constexpr uint8_t G0 = 0x60;
constexpr uint8_t G1 = 0x61;
constexpr uint8_t G2 = 0x62;

// 21,477,272 master clocks make 20,000,000 Cx4 cycles; this is plenty for
// any test program (about 200,000 cycles).
const uint64_t kSlice = 21477272 / 100;

// Gives each test a fresh Cx4 with 128 KiB of ROM and 8 KiB of cartridge RAM. The vectors own the
// memory and the chip works on them directly, so they must not be resized after SetUp. Since the
// ROM starts as zeros, words that no program fills read as NOP.
struct Cx4Test : ::testing::Test {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x2000, 0);
    Cx4State* x = nullptr;
    uint64_t clock = 0;

    void SetUp() override
    {
        x = cx4_create();
        ASSERT_NE(x, nullptr);
        // The last argument selects the address mapping: 0 is the LoROM layout that the helpers
        // below assume, 1 is used by the mapping test near the end.
        cx4_attach_memory(x, rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size(), 0);
    }
    void TearDown() override { cx4_destroy(x); }

    // Program words at a ROM offset (LoROM: bus $00:8000 is offset 0).
    void program(uint32_t offset, std::vector<uint16_t> words)
    {
        // Words are stored low byte first, so HALT ($FC00) becomes $00, $FC. The offset counts
        // bytes while jump targets count words: word 4 of a program at offset 0 sits at byte 8.
        for (size_t i = 0; i < words.size(); i++) {
            rom[offset + 2 * i] = (uint8_t)words[i];
            rom[offset + 2 * i + 1] = (uint8_t)(words[i] >> 8);
        }
    }
    void w(uint16_t addr, uint8_t v) { cx4_write(x, addr, v); }
    uint8_t r(uint16_t addr) { return cx4_read(x, addr); }
    // Each general register takes three bytes in the window from $7F80, low byte first. Register 1
    // is at $7F83-$7F85 and register 15 ends at $7FAF.
    void set_gpr(int n, uint32_t v)
    {
        for (int b = 0; b < 3; b++) w((uint16_t)(0x7F80 + 3 * n + b), (uint8_t)(v >> (8 * b)));
    }
    // Sets the program base (24 bits), the page number pb and the entry word. The write to $7F4F
    // must come last because it is the one that starts the program. A page is 256 words or 512
    // bytes, so base $008000 with pb 1 runs from bus address $008200, ROM offset $0200.
    void start(uint32_t base = 0x008000, uint16_t pb = 0, uint8_t pc = 0)
    {
        w(0x7F49, (uint8_t)base);
        w(0x7F4A, (uint8_t)(base >> 8));
        w(0x7F4B, (uint8_t)(base >> 16));
        w(0x7F4D, (uint8_t)pb);
        w(0x7F4E, (uint8_t)(pb >> 8));
        w(0x7F4F, pc);
    }
    // The argument is a duration, but cx4_run takes an absolute time, so the sum is kept in clock.
    // A test that resets the chip and then counts cycles has to put clock back to 0 as well.
    void run(uint64_t master = kSlice)
    {
        clock += master;
        cx4_run(x, clock);
    }
    // Runs a program from offset 0 to its halt.
    // The cache keeps what it loaded; a test that rewrites the ROM drops it.
    void forget_cache() { x->cache_address[0] = x->cache_address[1] = 0xFFFFFF; }
    // Does not reset the chip: registers, flags, stack and data RAM keep what earlier steps left,
    // which lets tests set gprs beforehand and chain several programs. The ASSERT at the end
    // returns only from this helper, so after a failed halt the calling test still goes on to its
    // own checks.
    void exec(std::vector<uint16_t> words)
    {
        program(0, words);
        forget_cache();
        start();
        run();
        ASSERT_EQ(x->halt, 1);
    }
};

// ---- Instruction table -------------------------------------------------------

struct AluCase {
    const char* name;
    uint32_t a;        // loaded from gpr0 first
    uint32_t g1;       // gpr1, the register operand
    // The complete opcode word with its operand already filled in.
    uint16_t op;
    uint32_t want_a;
    int n, z, c, v;    // -1: not checked
};

// For arithmetic, bits 8-9 of the opcode shift a left by 0, 1, 8 or 16 before it is used: with a =
// 3, operand 4 and a shift by 8 the sum is $300 + 4 = $304. Subtraction sets c when there is no
// borrow, so 5 - 7 gives $FFFFFE with c = 0. Shift amounts up to 24 are carried out as such; 25
// and more act as 0, which is why shr by 24 gives 0 and shr by 25 returns the input.
const AluCase kAluCases[] = {
    {"add reg carries out to zero", 0xFFFFFF, 1, 0x8000 | G1, 0x000000, 0, 1, 1, 0},
    {"add imm after shift by 16", 0x000001, 0, ADD_I | 0x300 | 5, 0x010005, 0, 0, 0, 0},
    {"add signed overflow", 0x7FFFFF, 1, 0x8000 | G1, 0x800000, 1, 0, 0, 1},
    {"add shift by 1", 0x000003, 4, 0x8100 | G1, 0x00000A, 0, 0, 0, 0},
    {"add shift by 8", 0x000003, 4, 0x8200 | G1, 0x000304, 0, 0, 0, 0},
    {"sub reg minus a borrows", 7, 5, 0x8800 | G1, 0xFFFFFE, 1, 0, 0, -1},
    {"sub imm minus a", 2, 0, 0x8C00 | 9, 0x000007, 0, 0, 1, -1},
    {"sub a minus reg", 9, 4, 0x9000 | G1, 0x000005, 0, 0, 1, -1},
    {"sub a minus imm to zero", 3, 0, 0x9400 | 3, 0x000000, 0, 1, 1, -1},
    {"cmp leaves a alone", 3, 3, 0x5000 | G1, 0x000003, 0, 1, 1, -1},
    {"cmp reg minus a borrows", 3, 2, 0x4800 | G1, 0x000003, 1, 0, 0, -1},
    {"xnor reg", 0x0F0F0F, 0xFFFFFF, 0xA000 | G1, 0x0F0F0F, 0, 0, -1, -1},
    {"xnor imm", 0x000000, 0, 0xA400 | 0x0F, 0xFFFFF0, 1, 0, -1, -1},
    {"xor imm", 0x0000FF, 0, 0xAC00 | 0x0F, 0x0000F0, 0, 0, -1, -1},
    {"and reg", 0xFF00FF, 0x0F0F0F, 0xB000 | G1, 0x0F000F, 0, 0, -1, -1},
    {"and imm", 0x800080, 0, 0xB400 | 0x80, 0x000080, 0, 0, -1, -1},
    {"or reg shifted by 8", 0x000012, 0x000034, 0xBA00 | G1, 0x001234, 0, 0, -1, -1},
    {"shr imm", 0x800000, 0, 0xC400 | 4, 0x080000, 0, 0, -1, -1},
    {"shr reg", 0x000100, 4, 0xC000 | G1, 0x000010, 0, 0, -1, -1},
    {"shr by 24 empties", 0x800000, 0, 0xC400 | 24, 0x000000, 0, 1, -1, -1},
    {"shr by 25 counts as 0", 0x800000, 0, 0xC400 | 25, 0x800000, 1, 0, -1, -1},
    {"asr by 4 fills the sign", 0x800000, 0, 0xCC00 | 4, 0xF80000, 1, 0, -1, -1},
    {"asr by 24 gives all ones", 0x800000, 0, 0xCC00 | 24, 0xFFFFFF, 1, 0, -1, -1},
    {"asr by 25 leaves the value", 0x800000, 0, 0xCC00 | 25, 0x800000, 1, 0, -1, -1},
    {"ror within 24 bits", 0x00000F, 0, 0xD400 | 4, 0xF00000, 1, 0, -1, -1},
    {"ror by 24 does not rotate", 0x123456, 0, 0xD400 | 24, 0x123456, 0, 0, -1, -1},
    {"shl imm drops the top", 0x100001, 0, 0xDC00 | 4, 0x000010, 0, 0, -1, -1},
    {"shl by 24 empties", 0x000001, 0, 0xDC00 | 24, 0x000000, 0, 1, -1, -1},
    {"shl by reg above 24 counts as 0", 0x000001, 30, 0xD800 | G1, 0x000001, 0, 0, -1, -1},
    {"sign-extend byte", 0x123480, 0, 0x5900, 0xFFFF80, 1, 0, -1, -1},
    {"sign-extend 16 bits", 0x128000, 0, 0x5A00, 0xFF8000, 1, 0, -1, -1},
    {"sign-extend 16 bits, zero low half", 0x120000, 0, 0x5A00, 0x000000, 0, 1, -1, -1},
    {"load constant $51", 0, 0, LD_A_R | 0x51, 0xFFFFFF, -1, -1, -1, -1},
    {"load constant $5F", 0, 0, LD_A_R | 0x5F, 0x00FEFF, -1, -1, -1, -1},
    {"load constant $58", 0, 0, LD_A_R | 0x58, 0x008000, -1, -1, -1, -1},
    {"register $50 reads 0", 5, 0, LD_A_R | 0x50, 0, -1, -1, -1, -1},
    {"load imm", 0x123456, 0, LD_A_I | 0xAB, 0x0000AB, -1, -1, -1, -1},
    {"swap with gpr1", 7, 9, 0xF001, 9, -1, -1, -1, -1},
    {"clear", 0x123456, 0, 0xF800, 0, -1, -1, -1, -1},
    {"no-operation block $2000", 0x000042, 0, 0x2000 | 0x55, 0x000042, -1, -1, -1, -1},
    {"no-operation block $E400", 0x000042, 0, 0xE455, 0x000042, -1, -1, -1, -1},
};

TEST_F(Cx4Test, AluTable)
{
    for (const AluCase& k : kAluCases) {
        SCOPED_TRACE(k.name);
        // Starting each row from reset keeps flags from the previous row out of the checks; an
        // operation that fails to set a flag could otherwise pass on a leftover value.
        cx4_reset(x);
        clock = 0;
        set_gpr(0, k.a);
        set_gpr(1, k.g1);
        exec({LD_A_R | G0, k.op, HALT});
        EXPECT_EQ(x->a, k.want_a);
        if (k.n >= 0) {
            EXPECT_EQ(x->flag_n, k.n);
        }
        if (k.z >= 0) {
            EXPECT_EQ(x->flag_z, k.z);
        }
        if (k.c >= 0) {
            EXPECT_EQ(x->flag_c, k.c);
        }
        if (k.v >= 0) {
            EXPECT_EQ(x->flag_v, k.v);
        }
    }
}

// The table above sees only the accumulator side of the swap. This checks the other half, that
// gpr1 receives the 7 that a held before.
TEST_F(Cx4Test, SwapWritesTheOldAccumulatorBack)
{
    set_gpr(0, 7);
    set_gpr(1, 9);
    exec({LD_A_R | G0, 0xF001, HALT});
    EXPECT_EQ(x->gpr[1], 7u);
}

struct MulCase {
    const char* name;
    uint32_t a, g1;
    uint16_t op;
    // The product as a 48-bit two's complement number in the low bits.
    uint64_t want;
};

// Both register operands are signed 24-bit values: $FFFFFE is -2, times 3 is -6, or $FFFFFFFFFFFA
// in 48 bits. The immediate is not sign-extended: $FFFFFF times $80 is -1 times 128 = -128,
// whereas a signed $80 would have given +128.
const MulCase kMulCases[] = {
    {"negative times positive", 0xFFFFFE, 3, 0x9800 | G1, 0xFFFFFFFFFFFAull},
    {"negative times negative", 0x800000, 0x800000, 0x9800 | G1, 0x400000000000ull},
    {"times immediate", 0x000100, 0, 0x9C00 | 5, 0x500},
    {"immediate is unsigned", 0xFFFFFF, 0, 0x9C00 | 0x80, 0xFFFFFFFFFF80ull},
};

TEST_F(Cx4Test, MultiplyTableAndProductRegisters)
{
    for (const MulCase& k : kMulCases) {
        SCOPED_TRACE(k.name);
        cx4_reset(x);
        clock = 0;
        set_gpr(0, k.a);
        set_gpr(1, k.g1);
        // The high half has to be parked in gpr2 because the second load replaces a, which ends up
        // holding the low half.
        exec({LD_A_R | G0, k.op, LD_A_R | R_MULH, ST_A | G2, LD_A_R | R_MULL, HALT});
        EXPECT_EQ(x->mul, k.want);
        EXPECT_EQ(x->gpr[2], (uint32_t)(k.want >> 24));
        EXPECT_EQ(x->a, (uint32_t)(k.want & 0xFFFFFF));
    }
}

TEST_F(Cx4Test, RegisterFileStoresAndLoads)
{
    set_gpr(0, 0x123456);
    set_gpr(1, 0xFFFFFF);
    // After the stores, mdr is overwritten with $77 and copied to gpr2. Then p is loaded from gpr1
    // ($FFFFFF) and read back into gpr15 to show its width, and $7C and $7D replace its low and
    // high byte separately: $34, then $FF cut to $7F. The last store aims at $50, a register
    // number that reads as 0, and must not disturb the registers checked below.
    exec({LD_A_R | G0, ST_A | R_MDR, ST_A | R_MAR, ST_A | R_DPR, ST_A | R_RAMBUF, ST_A | R_ROMBUF,
          LD_MDR_I | 0x77, ST_MDR | G2, LD_P_GPR | 1, LD_A_R | R_P, ST_A | 0x6F, 0x7C00 | 0x34, 0x7D00 | 0xFF,
          ST_A | 0x50, HALT});
    EXPECT_EQ(x->mar, 0x123456u);
    EXPECT_EQ(x->dpr, 0x123456u);
    EXPECT_EQ(x->ram_buffer, 0x123456u);
    EXPECT_EQ(x->rom_buffer, 0x123456u);
    EXPECT_EQ(x->mdr, 0x77u);
    EXPECT_EQ(x->gpr[2], 0x77u);
    EXPECT_EQ(x->gpr[15], 0x7FFFu);  // p keeps 15 bits
    EXPECT_EQ(x->p, 0x7F34);         // high byte takes 7 bits
}

TEST_F(Cx4Test, DataRamLoadsAndStores)
{
    // Stores: bytes 0-2 of ram_buffer at dpr + i, and byte 1 at a.
    set_gpr(0, 0xC0B0A0);
    // The address $20 goes to dpr; the three stores through dpr then add their own offsets 0, 1
    // and 2.
    set_gpr(1, 0x000020);
    set_gpr(2, 0x000C10);  // folds onto $810
    // The data RAM has $C00 bytes, so an address from $C00 up is lowered by $400: $C10 becomes
    // $810. $E900 writes byte 1 of the buffer there, and $EB00, which names a fourth byte, must
    // leave that $B0 in place.
    exec({LD_A_R | G0, ST_A | R_RAMBUF, LD_A_R | G1, ST_A | R_DPR, 0xEC00, 0xED01, 0xEE02, LD_A_R | G2, 0xE900,
          0xEB00, HALT});
    EXPECT_EQ(x->data_ram[0x20], 0xA0);
    EXPECT_EQ(x->data_ram[0x21], 0xB0);
    EXPECT_EQ(x->data_ram[0x22], 0xC0);
    EXPECT_EQ(x->data_ram[0x810], 0xB0);
    EXPECT_EQ(r(0x6810), 0xB0);

    // Loads: bytes into ram_buffer, the top byte stays clear.
    cx4_reset(x);
    clock = 0;
    w(0x6040, 0x11);
    w(0x6041, 0x22);
    w(0x6042, 0x33);
    w(0x6BFF, 0x99);
    set_gpr(0, 0x000040);
    set_gpr(1, 0x000FFF);  // folds onto $BFF
    // $6F00 asks for a fourth byte of a 24-bit buffer; the expected $332211 shows that nothing is
    // added above or over the three loaded bytes.
    exec({LD_A_R | G0, ST_A | R_DPR, 0x6C00, 0x6D01, 0x6E02, 0x6F00, HALT});
    EXPECT_EQ(x->ram_buffer, 0x332211u);
    exec({LD_A_R | G1, 0x6800, HALT});
    // $6800 replaces just the low byte, and the upper two still hold data from the previous
    // program, so only the low byte is compared.
    EXPECT_EQ(x->ram_buffer & 0xFF, 0x99u);
}

// ---- Branches, skips, calls ------------------------------------------------------

struct BranchCase {
    const char* name;
    uint32_t a;          // loaded from gpr0, then compared with imm 5
    uint16_t branch;     // target 4 is filled in below
    uint32_t want_a;     // 1 when taken, 2 when not
};

// Each row compares a with 5, which fixes the flags: 4 gives n = 1, c = 0, v = 1; 5 gives z = 1
// and c = 1; 6 gives c = 1 and the rest 0. In a skip word bits 8-9 choose the flag (v, c, z, n)
// and bit 0 is the value at which it skips, so $2501 skips while c is 1.
const BranchCase kBranchCases[] = {
    {"jmp always", 0, JMP, 1},
    {"jz taken on equal", 5, JZ, 1},
    {"jz not taken", 6, JZ, 2},
    {"jc taken without borrow", 6, JC, 1},
    {"jc not taken on borrow", 4, JC, 2},
    {"jn taken on negative", 4, 0x1400, 1},
    {"jn not taken", 6, 0x1400, 2},
    // V for subtraction follows the same rule as for addition: 4 - 5 sets it.
    {"jv taken", 4, 0x1800, 1},
    {"jv not taken", 6, 0x1800, 2},
    {"skip when c is 1 runs on after a borrow", 4, 0x2501, 2},
    {"skip when z is 1 skips", 5, 0x2601, 1},
    {"skip when z is 0 runs on", 5, 0x2600, 2},
    {"skip when c is 0 skips on borrow", 4, 0x2500, 1},
    {"skip when n is 1 skips", 4, 0x2701, 1},
    {"skip when v is 0 skips", 5, 0x2400, 1},
};

TEST_F(Cx4Test, BranchAndSkipTable)
{
    for (const BranchCase& k : kBranchCases) {
        SCOPED_TRACE(k.name);
        cx4_reset(x);
        clock = 0;
        set_gpr(0, k.a);
        // The top six bits tell skips from branches. A skip already carries its whole operand and
        // is used as it stands, while a branch gets word 5 as its target, the load of a = 1.
        bool skip = (k.branch & 0xFC00) == 0x2400;
        // 0: ld a; 1: cmp a - 5; 2: branch to 5 or skip; 3: a = 2; 4: halt;
        // 5: a = 1; 6: halt.
        if (skip)
            exec({LD_A_R | G0, CMP_AI | 5, k.branch, LD_A_I | 2, HALT, LD_A_I | 1, HALT});
        else
            exec({LD_A_R | G0, CMP_AI | 5, (uint16_t)(k.branch | 5), LD_A_I | 2, HALT, LD_A_I | 1, HALT});
        // A skip that is taken lands on the halt at 4 with a unchanged.
        uint32_t want = skip && k.want_a == 1 ? k.a : k.want_a;
        EXPECT_EQ(x->a, want);
    }
}

TEST_F(Cx4Test, CallAndReturn)
{
    // 0: a = 1; 1: call 4; 2: a += $10; 3: halt; 4: a += 2; 5: ret
    exec({LD_A_I | 1, CALL | 4, ADD_I | 0x10, HALT, ADD_I | 2, RET});
    // The value tells the path: 1, plus 2 in the subroutine, plus $10 after the return. If the
    // call were not taken, or came back to the wrong word, the sum would differ.
    EXPECT_EQ(x->a, 0x13u);
    // Slot 0 is the newest entry; after the only return is popped it is 0 again.
    EXPECT_EQ(x->stack[0], 0u);
}

TEST_F(Cx4Test, ConditionalCallFollowsTheFlag)
{
    // z clear: call not taken; the halt at 2 stops first.
    exec({LD_A_I | 1, 0x2C00 | 4, HALT, HALT, LD_A_I | 9, RET});
    EXPECT_EQ(x->a, 1u);
    // 0 compared with 0 sets z, so the subroutine at word 4 runs and RET comes back to the halt at
    // word 3.
    exec({LD_A_I | 0, CMP_AI | 0, 0x2C00 | 4, HALT, LD_A_I | 9, RET});
    EXPECT_EQ(x->a, 9u);
}

TEST_F(Cx4Test, StackKeepsTheNewestEightReturns)
{
    // Nine nested calls: 0 -> 1 -> ... -> 9; the first return address falls off.
    std::vector<uint16_t> code;
    for (int i = 0; i < 9; i++) code.push_back((uint16_t)(CALL | (i + 1)));
    code.push_back(HALT);
    exec(code);
    // The calls at words 0-8 push the return addresses 1-9. With eight slots the 9 is in slot 0
    // and the 2 in slot 7; the 1 is lost.
    for (int i = 0; i < 8; i++) EXPECT_EQ(x->stack[i], (uint32_t)(9 - i)) << i;
    // Returning pops the newest and clears the oldest slot.
    exec({CALL | 3, HALT, HALT, RET});
    EXPECT_EQ(x->stack[7], 0u);
}

TEST_F(Cx4Test, FarJumpLoadsTheBankFromP)
{
    program(0x0400, {LD_A_I | 0x77, HALT});  // pb 2 at base $008000
    // No halt follows the far jump here: the program stops at the halt in page 2, so an exec that
    // ends in time already shows that the new page was loaded.
    exec({LD_P_I | 2, JMP_FAR | 0});
    EXPECT_EQ(x->a, 0x77u);
    EXPECT_EQ(x->pb, 2);
    EXPECT_EQ(x->cache_address[x->cache_page], 0x008400u);
}

TEST_F(Cx4Test, RunningOffPageZeroContinuesAtP)
{
    std::vector<uint16_t> code(256, NOP);
    // p names the page to continue with; the other 255 words are NOPs that carry the program over
    // the end of the page.
    code[0] = LD_P_I | 3;
    program(0, code);
    // Page 3 begins at byte 3 x 512 = $600.
    program(0x0600, {LD_A_I | 0x42, HALT});
    // A load goes to the page not in use unless that one is locked: lock
    // page 1 for the first load so the program starts in page 0.
    w(0x7F4C, 2);
    start();
    // 1,200 master clocks are 1,117 cycles. The page load takes 1,024 of them at the default ROM
    // wait, which leaves 93, so the program is under way but well short of word 255 when the lock
    // is lifted.
    run(1200);
    ASSERT_EQ(x->cache_page, 0);
    // Page 1 must be free before the program reaches the end of page 0; if it stayed locked the
    // chip would halt there, as the next test shows.
    w(0x7F4C, 0);
    run();
    EXPECT_EQ(x->a, 0x42u);
    EXPECT_EQ(x->pb, 3);
    EXPECT_EQ(x->halt, 1);
}

TEST_F(Cx4Test, RunningOffPageZeroIntoALockedPageOneHalts)
{
    program(0, std::vector<uint16_t>(256, NOP));
    w(0x7F4C, 2);
    start();
    run();
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->pc, 0);
    // The chip has already switched to page 1 when it finds that it cannot load it, so the halt
    // leaves cache_page at 1.
    EXPECT_EQ(x->cache_page, 1);
    EXPECT_EQ(x->irq_line, 1);
}

TEST_F(Cx4Test, RunningOffPageOneHalts)
{
    // The first load of a fresh Cx4 lands in page 1.
    program(0, std::vector<uint16_t>(256, NOP));
    start();
    run();
    EXPECT_EQ(x->cache_page, 1);
    // No halt opcode was executed: all 256 words are NOPs, and the 8-bit pc has wrapped to 0.
    EXPECT_EQ(x->instructions, 256u);
    EXPECT_EQ(x->pc, 0);
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->irq_line, 1);
}

// ---- Program cache ------------------------------------------------------------------

TEST_F(Cx4Test, StartLoadsThePageFromRomWithItsWaitStates)
{
    for (int i = 0; i < 256; i++) {
        rom[0x0200 + 2 * i] = (uint8_t)i;
        // The word number is in the low byte and part of it again in the high byte, so a load with
        // swapped bytes or a shifted start would show: word $41 is $4141 and word $42 is $4242.
        rom[0x0201 + 2 * i] = (uint8_t)(0x40 + (i & 0x3F));  // $40xx-$7Fxx: none halts
    }
    rom[0x0200] = 0x00;
    rom[0x0201] = 0xFC;  // halt at entry 0
    for (uint8_t wait : {0, 3, 7}) {
        SCOPED_TRACE(wait);
        cx4_reset(x);
        // With clock left at 1,099 the next turn would hand over 2,198 clocks, and the exact
        // budget expected below would not hold.
        clock = 0;
        // The upper half of $7F50 is the ROM wait, the lower half the RAM wait.
        w(0x7F50, (uint8_t)(wait << 4));
        start(0x008000, 1, 0);
        // 1,023 cycles: the page load and the halt run as one step and the
        // overshoot stays owed.
        run(1099);
        EXPECT_EQ(x->instructions, 1u);
        EXPECT_EQ(x->halt, 1);
        // Without waits time is left after the halt, and the idle Cx4 drops it.
        int64_t left = 1023 - 256 * (1 + wait) - 1;
        EXPECT_EQ(x->budget, left > 0 ? 0 : left);
        EXPECT_EQ(x->cache_address[x->cache_page], 0x008200u);
        for (int i = 1; i < 256; i++)
            ASSERT_EQ(x->program_cache[x->cache_page][i], (uint16_t)(i | (0x40 + (i & 0x3F)) << 8)) << i;
        // The instruction counter is cleared by hand so that the next turn can expect exactly 1
        // again.
        x->instructions = 0;
    }
}

TEST_F(Cx4Test, CpuCacheLoadIsBusyUntilDone)
{
    program(0x0200, {0x1234});
    w(0x7F4D, 1);
    w(0x7F48, 1);  // load page 1 for pb 1 while halted
    // The register write only requests the load. The work is done by cx4_run, so the chip stays
    // busy until the clock moves.
    EXPECT_TRUE(cx4_busy(x));
    EXPECT_EQ(r(0x7F5E) & 0x80, 0x80);
    run();
    EXPECT_FALSE(cx4_busy(x));
    EXPECT_EQ(x->halt, 1);
    // A plain cache load is not a program run: it leaves the chip halted and does not set the
    // interrupt bit in the status.
    EXPECT_EQ(r(0x7F5E), 0x00);
}

TEST_F(Cx4Test, LockedPagesAreKeptAndBothLockedHalts)
{
    program(0x0000, {LD_A_I | 1, HALT});
    program(0x0200, {LD_A_I | 2, HALT});
    exec({LD_A_I | 1, HALT});
    // Despite its name this is the page that holds pb 0, which may be cache page 0 or 1.
    uint8_t page0 = x->cache_page;
    // Lock the page holding pb 0; pb 1 must go to the other page.
    w(0x7F4C, (uint8_t)(1 << page0));
    start(0x008000, 1, 0);
    run();
    EXPECT_EQ(x->a, 2u);
    EXPECT_NE(x->cache_page, page0);
    EXPECT_EQ(x->cache_address[page0], 0x008000u);
    // Both locked and neither holds pb 2: the start halts with the interrupt.
    w(0x7F4C, 3);
    // The earlier halts have left the interrupt raised. Writing 1 drops it and disables
    // interrupts, writing 0 enables them again; without this pair the last check would pass on the
    // old interrupt.
    w(0x7F51, 1);
    w(0x7F51, 0);
    start(0x008000, 2, 0);
    run();
    EXPECT_EQ(x->halt, 1);
    // a still has the value from the previous program, so no instruction of pb 2 was run.
    EXPECT_EQ(x->a, 2u);
    EXPECT_EQ(cx4_irq_pending(x), 1);
}

// ---- Bus registers and DMA ----------------------------------------------------------------

TEST_F(Cx4Test, BusReadAndWriteThroughMarAndMdr)
{
    rom[0x1234] = 0xA5;  // bus $00:9234
    ram[0x0010] = 0x00;
    set_gpr(0, 0x009234);
    set_gpr(1, 0x700010);
    // First a read: mar gets the ROM address, the load from R_BUSROM starts the access, and WAIT
    // holds the program until the byte is in mdr. Then a write: mar and mdr must both be set
    // before the store to R_BUSRAM starts it, since the byte comes from mdr and not from a.
    exec({LD_MAR_R | G0, LD_A_R | R_BUSROM, WAIT, LD_A_R | R_MDR, ST_A | G2, LD_MAR_R | G1, LD_MDR_I | 0x5A,
          ST_A | R_BUSRAM, WAIT, HALT});
    EXPECT_EQ(x->gpr[2], 0xA5u);
    EXPECT_EQ(ram[0x0010], 0x5A);
}

TEST_F(Cx4Test, BusAccessCompletesAfterItsWaitWithoutWaitInstruction)
{
    rom[0x0105] = 0x3C;
    set_gpr(0, 0x008105);
    w(0x7F50, 0x20);  // 1 + 2 cycles for ROM
    // The read is pending for 3 cycles: the first load of mdr sees the old
    // value, the one three instructions later the byte.
    exec({LD_MAR_R | G0, LD_MDR_I | 0x11, LD_A_R | R_BUSROM, LD_A_R | R_MDR, ST_A | G1, NOP, LD_A_R | R_MDR, HALT});
    EXPECT_EQ(x->gpr[1], 0x11u);
    EXPECT_EQ(x->a, 0x3Cu);
}

// Fills in source, length and target. The target's top byte at $7F47 has to be written last
// because that write starts the transfer with whatever the other registers hold.
void set_dma(Cx4Test* t, uint32_t source, uint32_t target, uint16_t length)
{
    t->w(0x7F40, (uint8_t)source);
    t->w(0x7F41, (uint8_t)(source >> 8));
    t->w(0x7F42, (uint8_t)(source >> 16));
    t->w(0x7F43, (uint8_t)length);
    t->w(0x7F44, (uint8_t)(length >> 8));
    t->w(0x7F45, (uint8_t)target);
    t->w(0x7F46, (uint8_t)(target >> 8));
    t->w(0x7F47, (uint8_t)(target >> 16));
}

TEST_F(Cx4Test, DmaCopiesRomToDataRamAndCartRamBack)
{
    for (int i = 0; i < 16; i++) rom[0x0100 + i] = (uint8_t)(0xC0 + i);
    // Bus address $006010 is byte $10 of the chip's own data RAM, and $008100 is ROM offset $100.
    set_dma(this, 0x008100, 0x006010, 16);
    EXPECT_TRUE(cx4_busy(x));
    // Bit 7 of the status means busy and bit 6 is set as well while the DMA is waiting to run.
    EXPECT_EQ(r(0x7F5E) & 0xC0, 0xC0);
    run();
    EXPECT_FALSE(cx4_busy(x));
    for (int i = 0; i < 16; i++) EXPECT_EQ(x->data_ram[0x10 + i], 0xC0 + i) << i;
    // The second transfer takes its source from the bytes the first one wrote and sends them to
    // cartridge RAM at bank $70, so both directions are checked with one pattern.
    set_dma(this, 0x006010, 0x700100, 16);
    run();
    for (int i = 0; i < 16; i++) EXPECT_EQ(ram[0x100 + i], 0xC0 + i) << i;
}

TEST_F(Cx4Test, DmaWithinOneMemoryLocksUntil7F53)
{
    struct Case {
        const char* name;
        uint32_t source, target;
    } cases[] = {{"rom to rom", 0x008000, 0x009000}, {"cart ram to cart ram", 0x700000, 0x700100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cx4_reset(x);
        clock = 0;
        set_dma(this, k.source, k.target, 4);
        run();
        EXPECT_EQ(x->lock, 1);
        // The transfer stays enabled behind the lock. The write to $7F53 has to end it too;
        // otherwise the next run would take it up again and lock the chip once more.
        EXPECT_EQ(x->dma_enable, 1);
        EXPECT_EQ(x->budget, 0);  // a locked Cx4 spends its time
        w(0x7F53, 0);
        EXPECT_EQ(x->lock, 0);
        EXPECT_EQ(x->halt, 1);
        // Released for good: the transfer does not lock the chip again.
        run();
        EXPECT_EQ(x->lock, 0);
        EXPECT_FALSE(cx4_busy(x));
    }
}

TEST_F(Cx4Test, DmaWaitsAreSpent)
{
    struct Case {
        uint8_t waits;
        uint32_t source, target;
        // Each byte pays for a read and a write, each 1 plus the wait of its memory; data RAM has
        // no wait. With $75 that is (1 + 7) + (1 + 5) = 14 cycles a byte.
        int64_t cost;
    } cases[] = {
        {0x75, 0x008000, 0x700000, 10 * (8 + 6)},  // ROM to cartridge RAM
        {0x00, 0x008000, 0x006000, 10 * (1 + 1)},
        {0x32, 0x700000, 0x006000, 10 * (3 + 1)},  // cartridge RAM to data RAM
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cost);
        cx4_reset(x);
        clock = 0;
        w(0x7F50, k.waits);
        set_dma(this, k.source, k.target, 10);
        // The first case costs 140 cycles, one more than there are, yet the transfer completes as
        // one step and leaves a budget of -1. The others cost 20 and 40 and end at 0.
        run(150);  // 139 cycles
        EXPECT_FALSE(cx4_busy(x));
        // Whatever the DMA did not use, the idle Cx4 drops.
        EXPECT_EQ(x->budget, k.cost > 139 ? 139 - k.cost : 0);
    }
}

// ---- Status, suspend, IRQ ------------------------------------------------------------------

TEST_F(Cx4Test, StatusAddressesAndSuspend)
{
    // The whole range reads as the status byte, which is 0 for a chip that is halted after reset
    // with nothing pending.
    for (uint16_t a = 0x7F53; a <= 0x7F5F; a++) EXPECT_EQ(r(a), 0) << std::hex << a;
    w(0x7F55, 0);  // suspend without a duration
    for (uint16_t a = 0x7F53; a <= 0x7F5F; a++) {
        // Bit 0 shows the suspension at the other addresses of the range; $7F58 and $7F5A go on
        // reading 0.
        uint8_t want = (a == 0x7F58 || a == 0x7F5A) ? 0 : 0x01;
        EXPECT_EQ(r(a), want) << std::hex << a;
    }
    run();
    EXPECT_EQ(x->suspend_enable, 1);  // stays suspended
    w(0x7F5D, 0);
    EXPECT_EQ(r(0x7F5E), 0x00);
}

// An endless loop of 32 cycles a turn: 29 NOPs and a jump (3 cycles), 30
// instructions a turn.
std::vector<uint16_t> loop32()
{
    std::vector<uint16_t> code(30, NOP);
    code[29] = JMP | 0;
    return code;
}

// An eighth of a second of master clock: exactly 2,500,000 Cx4 cycles.
const uint64_t kEighth = 21477272 / 8;

TEST_F(Cx4Test, SuspendHoldsTheProgram)
{
    struct Case {
        uint16_t reg;
        uint32_t cycles;  // 0: until $7F5D
    } cases[] = {{0x7F55, 0}, {0x7F56, 32}, {0x7F59, 128}, {0x7F5C, 224}};
    // The duration follows from the address: 32 cycles for each step above $7F55, so $7F59 gives 4
    // x 32 = 128 and $7F5C 7 x 32 = 224. $7F55 itself sets no limit.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reg);
        cx4_reset(x);
        x->instructions = 0;
        clock = 0;
        program(0, loop32());
        start();
        run(kEighth);  // page load, then turns: 2,498,976 = 78,093 x 32
        // The eighth ends exactly on the last cycle of a turn, so no part of a turn blurs the
        // count after the suspension.
        ASSERT_EQ(x->instructions, 78093u * 30u);
        w(k.reg, 0);
        EXPECT_EQ(r(0x7F5E) & 1, 1);
        run(kEighth);
        if (k.cycles == 0) {
            EXPECT_EQ(x->instructions, 78093u * 30u);
            EXPECT_EQ(x->suspend_enable, 1);
            w(0x7F5D, 0);
            // The second eighth was wholly suspended, so a third one is run to give the same
            // 2,500,000 cycles that the timed cases have.
            run(kEighth);
        } else {
            EXPECT_EQ(x->suspend_enable, 0);
        }
        // The suspension cost its cycles: the rest of the turns follow.
        uint64_t turns = 78093 + (2500000 - k.cycles) / 32;
        EXPECT_EQ(x->instructions, turns * 30);
    }
}

TEST_F(Cx4Test, HaltRaisesTheIrqUntil7F51)
{
    exec({HALT});
    EXPECT_EQ(cx4_irq_pending(x), 1);
    EXPECT_EQ(r(0x7F5E) & 0x02, 0x02);
    // This write clears only the flag in the status byte. The line to the S-CPU stays up until
    // $7F51 is written with bit 0 set.
    w(0x7F5E, 0);
    EXPECT_EQ(r(0x7F5E) & 0x02, 0x00);
    EXPECT_EQ(cx4_irq_pending(x), 1);
    w(0x7F51, 1);
    EXPECT_EQ(cx4_irq_pending(x), 0);
    // With interrupts disabled a halt raises nothing.
    exec({HALT});
    EXPECT_EQ(cx4_irq_pending(x), 0);
    EXPECT_EQ(x->flag_i, 0);
}

TEST_F(Cx4Test, StartWhileRunningDoesNotRestart)
{
    exec({HALT});  // page loaded
    program(0, {JMP | 0});
    // The cache still has the halt at word 0 for this address; without the drop the start would
    // run that and not the new loop.
    x->cache_address[0] = x->cache_address[1] = 0xFFFFFF;
    start();
    run();
    uint8_t pc = x->pc;
    // On a running chip the write stores the entry word in cache_pc but neither moves pc nor
    // counts as a start.
    w(0x7F4F, 0x80);
    EXPECT_EQ(x->pc, pc);
    EXPECT_EQ(x->cache_pc, 0x80);
    EXPECT_EQ(x->halt, 0);
    w(0x7F53, 0);  // stop
    w(0x7F4D, 0);
    w(0x7F4F, 0x10);
    EXPECT_EQ(x->pc, 0x10);
    EXPECT_EQ(x->halt, 0);
    // Counted are the start inside exec, the one after the rewrite and the last one; the write of
    // $80 is left out. The log entry at index 2 therefore belongs to the entry word $10.
    EXPECT_EQ(x->start_count, 3u);
    EXPECT_EQ(x->start_log[2].counter, 0x10);
}

// ---- S-CPU window -----------------------------------------------------------------------

TEST_F(Cx4Test, WindowDecodesDataRamAndRegisters)
{
    w(0x6000, 0x12);
    // The data RAM appears at $6000-$6BFF and again at $7000-$7BFF.
    EXPECT_EQ(r(0x7000), 0x12);       // mirror
    EXPECT_EQ(r(0x6C00), 0x00);       // register offset 0
    w(0x7BFF, 0x34);
    EXPECT_EQ(x->data_ram[0xBFF], 0x34);
    EXPECT_EQ(cx4_ram_pointer(x, 0x6BFF), &x->data_ram[0xBFF]);
    EXPECT_EQ(cx4_ram_pointer(x, 0x6C00), nullptr);
    // Callers must check for null: only data RAM addresses give a pointer, while registers have to
    // go through cx4_read and cx4_write.
    EXPECT_EQ(cx4_ram_pointer(x, 0x8000), nullptr);
    w(0x7F6A, 0x9A);
    EXPECT_EQ(r(0x6F6A), 0x9A);       // register mirror at $6C00-$6FFF
    // The second window starts at $7FC0, so $7FC3 is the same byte as $7F83.
    w(0x7FC3, 0x56);                  // gpr1 byte 0, second window
    EXPECT_EQ(r(0x7F83), 0x56);
    EXPECT_EQ(x->gpr[1], 0x56u);
    EXPECT_EQ(r(0x7FB0), 0x00);       // outside both gpr windows
    w(0x7F4C, 0xFF);
    // Two lock bits are kept, one for each cache page; $7F50 below keeps three bits for each of
    // its two waits.
    EXPECT_EQ(r(0x7F4C), 0x03);
    w(0x7F50, 0xFF);
    EXPECT_EQ(r(0x7F50), 0x77);
    EXPECT_EQ(cx4_read(nullptr, 0x6000), 0);
    EXPECT_EQ(cx4_irq_pending(nullptr), 0);
}

TEST(Cx4Cartridge, VectorsServedWhileBusy)
{
    std::vector<uint8_t> image(0x20000, 0);
    image[0x7FEA] = 0xEE;  // $00:FFEA in LoROM
    Cartridge* c = cart_create(image.data(), (uint32_t)image.size(), CART_MAP_CX4, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->cx4, nullptr);
    // Register $7F6A stands in for the vector byte at $FFEA, the low digits of the two addresses
    // being the same. As long as the chip is idle the ROM byte is still what the S-CPU reads.
    cart_write(c, 0x00, 0x7F6A, 0x5B);
    EXPECT_EQ(cart_read(c, 0x00, 0xFFEA), 0xEE);
    // Only the length and the byte that starts the DMA are written; that is enough to make the
    // chip busy, which switches the vector reads over to the registers.
    cart_write(c, 0x00, 0x7F43, 4);
    cart_write(c, 0x00, 0x7F47, 0x00);  // DMA pending (no clock runs it)
    EXPECT_EQ(cart_read(c, 0x00, 0xFFEA), 0x5B);
    EXPECT_EQ(cart_read(c, 0x80, 0xFFEA), 0x5B);
    cart_destroy(c);
}

// ---- Catch-up ------------------------------------------------------------------------------

TEST_F(Cx4Test, MasterClockConvertsExactlyInAnySlicing)
{
    // One second in one run, and an eighth of a second cut into slices.
    struct Case {
        uint64_t total, slices;
        uint64_t turns;  // (cycles - 1,024 for the page load) / 32
    } cases[] = {
        {21477272, 1, (20000000 - 1024) / 32},
        // An hour's jump of the clock banks no more than a second.
        {3600ull * 21477272, 1, (20000000 - 1024) / 32},
        {kEighth, 3, (2500000 - 1024) / 32},
        {kEighth, 1000, (2500000 - 1024) / 32},
        {kEighth, 77777, (2500000 - 1024) / 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slices);
        cx4_reset(x);
        x->instructions = 0;
        clock = 0;
        program(0, loop32());
        start();
        // The division usually does not come out even, so the rest is run after the loop to reach
        // exactly the same total. For 77,777 slices the step is 34 clocks, less than the 32 cycles
        // of one turn, and 40,241 clocks remain.
        uint64_t step = k.total / k.slices;
        for (uint64_t i = 0; i < k.slices; i++) run(step);
        run(k.total - step * k.slices);
        EXPECT_EQ(x->instructions, k.turns * 30);
        EXPECT_EQ(x->budget, 0);
        // The fraction of a cycle left by one slice is carried in remainder to the next. The
        // totals convert to whole cycles, so any leftover here would mean that time was lost or
        // gained on the way.
        EXPECT_EQ(x->remainder, 0u);
    }
}

TEST_F(Cx4Test, IdleCx4BanksNoTime)
{
    run(10 * 21477272ull);
    EXPECT_EQ(x->budget, 0);
    start();
    // No program was written, so the first instruction is a NOP from the empty ROM. It runs in the
    // same step as the page load, which leaves 931 - 1,025 = -94; ten banked seconds would have
    // hidden this debt.
    run(1000);  // 931 cycles; the page load and the first instruction overshoot
    EXPECT_EQ(x->instructions, 1u);
    EXPECT_EQ(x->budget, 931 - 1024 - 1);
}

TEST_F(Cx4Test, ClockGoingBackRunsNothing)
{
    start();
    run(5000);
    uint64_t done = x->instructions;
    cx4_run(x, 100);
    // last_clock follows the clock down, so time counts on from 100 and the chip does not have to
    // wait until the old time is reached again.
    EXPECT_EQ(x->last_clock, 100u);
    EXPECT_EQ(x->instructions, done);
    cx4_run(x, 100);
    EXPECT_EQ(x->instructions, done);
}

// ---- Save chunk ------------------------------------------------------------------------------

std::vector<uint8_t> save_chunk(Cx4State* x)
{
    // Two passes: with no buffer the stream only counts the bytes in pos, which gives the size for
    // the second pass that really writes. The last argument of the init call is true for saving
    // and false for loading.
    StateStream count;
    state_stream_mem_init(&count, nullptr, 0, true);
    cx4_serialize(x, &count);
    std::vector<uint8_t> buf(count.pos);
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    cx4_serialize(x, &s);
    EXPECT_EQ(s.error, 0);
    return buf;
}

bool load_chunk(Cx4State* x, std::vector<uint8_t>& buf)
{
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), false);
    // The same function loads and saves, depending on the stream. A refused chunk shows only as an
    // error on the stream, so that has to be tested after the call.
    cx4_serialize(x, &s);
    return !s.error;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t o)
{
    // Each byte is widened before the shift; as a plain int, a byte of $80 or more shifted by 24
    // would reach the sign bit.
    return (uint32_t)b[o] | (uint32_t)b[o + 1] << 8 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
}

TEST_F(Cx4Test, SaveChunkLayout)
{
    // The fields are set directly to values that differ from each other, so two fields in
    // exchanged places would be noticed.
    x->pb = 0x1234;
    x->a = 0xABCDEF;
    x->p = 0x7001;
    x->mul = 0x123456789ABCull;
    x->gpr[0] = 0x111111;
    x->gpr[15] = 0xFFFFFF;
    x->cache_address[1] = 0x00C0DE;
    x->cache_pb = 0x0102;
    x->dma_length = 0xBEEF;
    x->bus_pending = 5;
    x->bus_address = 0x765432;
    x->stack[0] = 0x7FFFFF;
    x->irq_line = 1;
    x->budget = -3;
    x->remainder = 12345;
    std::vector<uint8_t> b = save_chunk(x);
    ASSERT_EQ(b.size(), (size_t)CX4_CHUNK_SIZE);
    // Absolute offsets in the chunk: the data RAM takes the 3,072 bytes before 4,096, then come
    // the registers and, from 4,208, the control fields. A failure here means that states saved
    // earlier would be read differently.
    const size_t regs = 4096, ctl = 4208;
    EXPECT_EQ(b[regs] | b[regs + 1] << 8, 0x1234);
    EXPECT_EQ(le32(b, regs + 8), 0xABCDEFu);
    EXPECT_EQ(b[regs + 12] | b[regs + 13] << 8, 0x7001);
    // The 64-bit product is stored low half first.
    EXPECT_EQ(le32(b, regs + 16), 0x56789ABCu);
    EXPECT_EQ(le32(b, regs + 20), 0x1234u);
    EXPECT_EQ(le32(b, regs + 44), 0x111111u);
    // The registers take four bytes each from offset 44, so gpr15 is at 44 + 15 x 4 = 104.
    EXPECT_EQ(le32(b, regs + 104), 0xFFFFFFu);
    EXPECT_EQ(b[ctl + 1], 1);  // halt after reset
    EXPECT_EQ(b[ctl + 3], 1);  // rom_config after reset
    EXPECT_EQ(b[ctl + 36], 3); // wait_rom
    EXPECT_EQ(le32(b, ctl + 48), 0x00C0DEu);
    EXPECT_EQ(b[ctl + 56] | b[ctl + 57] << 8, 0x0102);
    EXPECT_EQ(b[ctl + 68] | b[ctl + 69] << 8, 0xBEEF);
    EXPECT_EQ(le32(b, ctl + 76), 5u);
    EXPECT_EQ(le32(b, ctl + 80), 0x765432u);
    EXPECT_EQ(le32(b, 4292), 0x7FFFFFu);
    EXPECT_EQ(b[4324], 1);
    // The budget is a signed 64-bit value at an odd offset, as the chunk has no padding: -3 is
    // $FFFFFFFD followed by $FFFFFFFF.
    EXPECT_EQ(le32(b, 4325), 0xFFFFFFFDu);
    EXPECT_EQ(le32(b, 4329), 0xFFFFFFFFu);
    EXPECT_EQ(le32(b, 4333), 12345u);
    cx4_serialize(nullptr, nullptr);  // nothing happens
}

TEST_F(Cx4Test, SaveRoundTripResumesTheProgram)
{
    // A counting loop interrupted mid-way, saved, loaded into a fresh Cx4
    // and finished: both end alike.
    std::vector<uint16_t> code = {LD_A_I | 0, ADD_I | 1, ST_A | G1, CMP_AI | 0xFF, JZ | 6, JMP | 1, HALT};
    program(0, code);
    w(0x6123, 0x77);
    start();
    // 1,300 master clocks are 1,210 cycles: 1,024 for the page load and 186 in the loop, too few
    // to count to 255. The save therefore falls in the middle of the program, which the assertion
    // confirms.
    run(200 + 1100);
    ASSERT_EQ(x->halt, 0);
    std::vector<uint8_t> b = save_chunk(x);

    Cx4State* y = cx4_create();
    cx4_attach_memory(y, rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size(), 0);
    // A different time base on purpose: loading must leave it alone, and further down y runs to
    // 500 + kSlice so that both chips get the same amount of time.
    y->last_clock = 500;
    ASSERT_TRUE(load_chunk(y, b));
    EXPECT_EQ(y->last_clock, 500u);  // not part of the state
    EXPECT_EQ(y->data_ram[0x123], 0x77);
    EXPECT_EQ(y->pc, x->pc);
    EXPECT_EQ(y->a, x->a);
    EXPECT_EQ(std::memcmp(y->program_cache, x->program_cache, sizeof x->program_cache), 0);
    // Saving the loaded chip again must give the same bytes, which covers all the fields in the
    // chunk without naming them.
    EXPECT_EQ(save_chunk(y), b);
    cx4_run(y, 500 + kSlice);
    run(kSlice);
    EXPECT_EQ(y->halt, 1);
    EXPECT_EQ(y->gpr[1], 0xFFu);
    EXPECT_EQ(x->gpr[1], 0xFFu);
    cx4_destroy(y);
}

// One damage to a good chunk: the bytes overwrite what is at the offset, counted from the start of
// the chunk.
struct BadChunk {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Each value is one that the field cannot hold in a working chip, mostly the first bit above its
// width: $8000 for a 15-bit p, $800000 for a 23-bit stack entry, 8 for a 3-bit wait. The two
// budgets are 2^32 and -2^31 cycles, and the remainder is above 21,477,272.
const BadChunk kBadChunks[] = {
    {"pb above 15 bits", 4096, {0xFF, 0xFF}},
    {"p above 15 bits", 4096 + 12, {0x00, 0x80}},
    {"cache page 2", 4208 + 41, {2}},
    {"cache lock 5", 4208 + 42, {5}},
    {"cache_pb above 15 bits", 4208 + 56, {0x00, 0x80}},
    {"wait state 8", 4208 + 36, {8}},
    {"bus pending 200", 4208 + 76, {200}},
    {"stack entry above 23 bits", 4292 + 4, {0, 0, 0x80, 0}},
    {"gpr above 24 bits", 4096 + 44, {0, 0, 0, 1}},
    {"budget far above a run", 4325, {0, 0, 0, 0, 1, 0, 0, 0}},
    {"budget far below a run", 4325, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"remainder not below the master rate", 4333, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"halt flag 2", 4208 + 1, {2}},
};

TEST_F(Cx4Test, BadChunksAreRefusedAndChangeNothing)
{
    Cx4State* src = cx4_create();
    src->a = 0x55;
    src->data_ram[7] = 0x99;
    std::vector<uint8_t> good = save_chunk(src);
    cx4_destroy(src);

    x->a = 0x123;
    x->data_ram[7] = 0x42;
    x->pb = 0x10;
    for (const BadChunk& k : kBadChunks) {
        SCOPED_TRACE(k.name);
        // Starting from the good chunk each time leaves exactly one thing wrong, so each check has
        // to catch its own row.
        std::vector<uint8_t> b = good;
        for (size_t i = 0; i < k.bytes.size(); i++) b[k.offset + i] = k.bytes[i];
        EXPECT_FALSE(load_chunk(x, b));
        EXPECT_EQ(x->a, 0x123u);
        // The data RAM comes before the damaged fields in the chunk. Had the load copied while it
        // read, this byte would already be $99; the old $42 shows that all is checked before
        // anything is taken over.
        EXPECT_EQ(x->data_ram[7], 0x42);
        EXPECT_EQ(x->pb, 0x10);
    }
    std::vector<uint8_t> shortened(good.begin(), good.end() - 3);
    EXPECT_FALSE(load_chunk(x, shortened));
    EXPECT_EQ(x->a, 0x123u);
    // The undamaged chunk is accepted, so the refusals above came from the damage alone.
    EXPECT_TRUE(load_chunk(x, good));
    EXPECT_EQ(x->a, 0x55u);
}

// ---- Data ROM ----------------------------------------------------------------------------------

TEST_F(Cx4Test, DataRomReadsAndMissingFirmware)
{
    // Without firmware RDROM reads zeros.
    x->rom_buffer = 0x123;
    // The index comes from a; the $123 placed in rom_buffer beforehand makes the zero a real
    // result of the read.
    exec({LD_A_I | 5, 0x7000, HALT});
    EXPECT_EQ(x->rom_buffer, 0u);
    EXPECT_EQ(x->rdrom_warning_count, 1u);

    // One byte short of the 1,024 entries of three bytes that make up the data ROM.
    std::vector<uint8_t> shortimg(3071, 0xFF);
    EXPECT_FALSE(cx4_load_firmware(x, shortimg.data(), shortimg.size()));
    EXPECT_FALSE(cx4_load_firmware(x, nullptr, 0));
    EXPECT_EQ(x->data_rom_loaded, 0u);

    std::vector<uint8_t> img(3072);
    for (int i = 0; i < 1024; i++) {
        img[3 * i] = (uint8_t)i;
        img[3 * i + 1] = (uint8_t)(i >> 8);
        // Entry i reads as $A00000 + i, which makes the index visible in the loaded value.
        img[3 * i + 2] = 0xA0;
    }
    ASSERT_TRUE(cx4_load_firmware(x, img.data(), img.size()));
    set_gpr(0, 0xFFF405);  // index masked to $005
    // $7000 takes its index from the low ten bits of a, $77FF from its own low ten bits, here
    // $3FF.
    exec({LD_A_R | G0, 0x7000, LD_A_R | R_ROMBUF, ST_A | G1, 0x77FF, HALT});
    EXPECT_EQ(x->gpr[1], 0xA00005u);
    EXPECT_EQ(x->rom_buffer, 0xA003FFu);
    // Reset keeps the data ROM.
    cx4_reset(x);
    EXPECT_EQ(x->data_rom_loaded, 1u);
    EXPECT_EQ(x->data_rom[0x3FF], 0xA003FFu);
}

TEST_F(Cx4Test, MappingOneReachesRomLinearlyAndRamInBank30)
{
    cx4_attach_memory(x, rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size(), 1);
    rom[0x12345] = 0x6D;  // mapping 1: bus $01:2345... only ROM at $8000+ or $C0+
    rom[0x18765] = 0x4E;
    // From bank $C0 the ROM is reached without gaps, so $C12345 is offset $12345. $306010 is byte
    // $10 of the cartridge RAM, and $018765 reaches offset $18765 through the upper half of bank
    // 1.
    set_gpr(0, 0xC12345);
    set_gpr(1, 0x306010);
    set_gpr(2, 0x018765);
    // Program at base $C00000 (offset 0).
    program(0, {LD_MAR_R | G0, LD_A_R | R_BUSROM, WAIT, LD_MDR_R | R_MDR, LD_MAR_R | G1, ST_A | R_BUSRAM, WAIT,
                LD_MAR_R | G2, LD_A_R | R_BUSROM, WAIT, LD_A_R | R_MDR, HALT});
    // exec cannot be used here, as it starts from $008000.
    start(0xC00000);
    run();
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(ram[0x0010], 0x6D);
    EXPECT_EQ(x->a, 0x4Eu);
}

// ---- Inside a machine ------------------------------------------------------------------------

struct Cx4Machine : MachineFixture {
    std::vector<uint8_t> save()
    {
        // As in save_chunk, a counting pass comes first, this time over the state of the whole
        // machine.
        StateStream count;
        state_stream_mem_init(&count, nullptr, 0, true);
        snes_serialize(g_snes, &count);
        std::vector<uint8_t> buf(count.pos);
        StateStream s;
        state_stream_mem_init(&s, buf.data(), buf.size(), true);
        snes_serialize(g_snes, &s);
        EXPECT_EQ(s.error, 0);
        return buf;
    }
    bool load(std::vector<uint8_t>& buf)
    {
        StateStream s;
        state_stream_mem_init(&s, buf.data(), buf.size(), false);
        snes_serialize(g_snes, &s);
        return !s.error;
    }
};

TEST_F(Cx4Machine, ChunkTravelsWithTheMachineStateAndABadOneIsRefused)
{
    ASSERT_NE(make_machine(CART_MAP_CX4, 0), nullptr);
    Cx4State* x = g_snes->cart->cx4;
    ASSERT_NE(x, nullptr);
    // The pattern has a second use: it marks the data RAM inside the saved bytes, where the
    // position of the chunk is not known in advance.
    const uint8_t mark[8] = {0xC4, 0x5A, 0x17, 0xE2, 0x99, 0x03, 0x7B, 0xD0};
    for (int i = 0; i < 8; i++) cart_write(g_snes->cart, 0x00, (uint16_t)(0x6000 + i), mark[i]);
    cart_write(g_snes->cart, 0x00, 0x7F60, 0x42);
    std::vector<uint8_t> b = save();
    // Clearing the bytes after the save makes sure that the values checked below can only come
    // from the load.
    for (int i = 0; i < 8; i++) cart_write(g_snes->cart, 0x00, (uint16_t)(0x6000 + i), 0);
    cart_write(g_snes->cart, 0x00, 0x7F60, 0);
    ASSERT_TRUE(load(b));
    EXPECT_EQ(std::memcmp(x->data_ram, mark, 8), 0);
    EXPECT_EQ(x->vectors[0], 0x42);

    // The chunk starts 1,024 bytes before the data RAM; make its cache page 2.
    auto at = std::search(b.begin(), b.end(), mark, mark + 8);
    ASSERT_NE(at, b.end());
    size_t chunk = (size_t)(at - b.begin()) - 1024;
    // The same damage as the cache page row in the table of bad chunks, now inside a complete
    // machine state.
    b[chunk + 4208 + 41] = 2;
    x->data_ram[0] = 0x11;
    EXPECT_FALSE(load(b));
    EXPECT_STREQ(snes_serialize_failed_section(), "cartridge");
    // The saved state has $C4 here, so the $11 shows that the refused load did not touch the data
    // RAM.
    EXPECT_EQ(x->data_ram[0], 0x11);
}

}  // namespace
