// SuperFX core: instructions with their prefixes, branches and the pipeline,
// RAM and ROM buffering, the cache, plotting in every colour depth, the
// S-CPU handshake and IRQ, the run loop's budget and the save chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/gsu.h"
#include "runtime/state_stream.h"

namespace {

using Regs = std::vector<std::pair<int, uint16_t>>;

// Each test gets its own freshly reset core over 256 KiB of ROM and 128 KiB of RAM. The core only
// borrows these vectors through raw pointers, so they must not be resized while g is alive. A ROM
// filled with $00 means that code running past its last byte meets STOP on the next fetch.
struct GsuTest : ::testing::Test {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000, 0x00); // STOP everywhere
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0x00);
    GsuState* g = nullptr;

    // The buffers are attached before gsu_reset, and tests that reset again rely on the ROM and
    // RAM pointers surviving it.
    void SetUp() override
    {
        g = new GsuState{};
        g->rom = rom.data();
        g->rom_size = (uint32_t)rom.size();
        g->ram = ram.data();
        g->ram_size = (uint32_t)ram.size();
        gsu_reset(g);
    }
    void TearDown() override { delete g; }

    // There is no bounds check: rom_offset plus the code size must fit in the ROM. Bytes behind
    // the new code keep what an earlier program left there, which is why the table tests zero the
    // first 64 bytes before each row.
    void put(uint32_t rom_offset, const std::vector<uint8_t>& code)
    {
        std::memcpy(rom.data() + rom_offset, code.data(), code.size());
    }
    // The S-CPU writes R15, which starts the GSU.
    void start(uint16_t pc)
    {
        // The low byte has to go first, because the write to $301F is what sets the GSU going. A
        // start address of $8000 is written as $00, then $80.
        gsu_write_register(g, 0x301E, (uint8_t)pc);
        gsu_write_register(g, 0x301F, (uint8_t)(pc >> 8));
    }
    // Steps until STOP, then lets pending RAM write-backs land.
    void run_to_stop()
    {
        // The step limit turns a program that loops forever into a test failure instead of a hang.
        // The ASSERT below leaves only this helper, so the calling test still goes on to its own
        // checks.
        for (int i = 0; i < 100000 && (g->reg.sfr & GSU_SFR_GO); i++) gsu_step(g);
        ASSERT_FALSE(g->reg.sfr & GSU_SFR_GO) << "program did not stop";
        // Six clocks are the full length of a buffered RAM write at the reset clock speed. Without
        // them a store just before STOP could still be in the buffer when the test looks at RAM.
        gsu_spend(g, 6);
    }
    // Runs code placed at $00:8000 (ROM offset 0).
    void exec(const std::vector<uint8_t>& code, const Regs& in, uint16_t sfr_in = 0)
    {
        // Registers missing from the input list keep their old values, so a caller that needs
        // zeros has to clear them or reset first.
        put(0, code);
        // Writing the array directly avoids the side effects of the register window, where R14
        // starts a ROM read and R15 starts the GSU.
        for (auto& [n, v] : in) g->reg.r[n] = v;
        // This replaces the whole status register, so it must come before start(). Done afterwards
        // it would clear GO and run_to_stop() would end without a single step.
        g->reg.sfr = sfr_in;
        start(0x8000);
        run_to_stop();
    }
};

constexpr uint16_t Z = GSU_SFR_Z, CY = GSU_SFR_CY, S = GSU_SFR_S, OV = GSU_SFR_OV;
// Comparisons are masked with this so that GO, the IRQ bit and the prefix bits do not disturb the
// arithmetic flags.
constexpr uint16_t FLAGS = Z | CY | S | OV;

// One row is one small program. Only the registers listed in out are compared, while all four
// flags in flags are compared each time, so a row must also state the flags its instruction leaves
// alone.
struct InsnCase {
    const char* name;
    std::vector<uint8_t> code; // STOP follows implicitly (ROM is $00)
    Regs in;
    uint16_t sfr_in;
    Regs out;
    uint16_t flags; // expected Z/CY/S/OV
};

// ALT1 $3D, ALT2 $3E, ALT3 $3F; WITH $2n, TO $1n, FROM $Bn.
const InsnCase kInsnCases[] = {
    {"ADD R1 overflows into S", {0x51}, {{0, 0x7FFF}, {1, 1}}, 0, {{0, 0x8000}}, S | OV},
    {"ADD R1 carries to zero", {0x51}, {{0, 0xFFFF}, {1, 1}}, 0, {{0, 0}}, Z | CY},
    {"ADC R1 adds the carry", {0x3D, 0x51}, {{0, 1}, {1, 1}}, CY, {{0, 3}}, 0},
    {"ADD #5", {0x3E, 0x55}, {{0, 10}}, CY, {{0, 15}}, 0},
    {"ADC #5", {0x3F, 0x55}, {{0, 10}}, CY, {{0, 16}}, 0},
    {"SUB R1 borrows", {0x61}, {{0, 5}, {1, 7}}, 0, {{0, 0xFFFE}}, S},
    {"SUB R1 signed overflow", {0x61}, {{0, 0x8000}, {1, 1}}, 0, {{0, 0x7FFF}}, OV | CY},
    {"SBC R1 takes the borrow", {0x3D, 0x61}, {{0, 5}, {1, 3}}, 0, {{0, 1}}, CY},
    {"SUB #3", {0x3E, 0x63}, {{0, 3}}, 0, {{0, 0}}, Z | CY},
    {"CMP R1 stores nothing", {0x3F, 0x61}, {{0, 5}, {1, 5}}, 0, {{0, 5}}, Z | CY},
    {"AND R1", {0x71}, {{0, 0xF0F0}, {1, 0xFF00}}, 0, {{0, 0xF000}}, S},
    {"BIC R1", {0x3D, 0x71}, {{0, 0xF0F0}, {1, 0xFF00}}, 0, {{0, 0x00F0}}, 0},
    {"AND #3", {0x3E, 0x73}, {{0, 0x00FF}}, 0, {{0, 3}}, 0},
    {"BIC #3", {0x3F, 0x73}, {{0, 0x00FF}}, 0, {{0, 0xFC}}, 0},
    {"OR R1", {0xC1}, {{0, 0x0F00}, {1, 0x00F0}}, 0, {{0, 0x0FF0}}, 0},
    {"XOR R1", {0x3D, 0xC1}, {{0, 0x0FF0}, {1, 0x0FF0}}, 0, {{0, 0}}, Z},
    {"OR #5", {0x3E, 0xC5}, {{0, 0x8000}}, 0, {{0, 0x8005}}, S},
    {"XOR #5", {0x3F, 0xC5}, {{0, 0x0007}}, 0, {{0, 2}}, 0},
    {"NOT", {0x4F}, {{0, 0x00FF}}, 0, {{0, 0xFF00}}, S},
    {"LSR", {0x03}, {{0, 0x8001}}, 0, {{0, 0x4000}}, CY},
    {"ROL takes the carry in", {0x04}, {{0, 0x8000}}, CY, {{0, 1}}, CY},
    {"ROR", {0x97}, {{0, 1}}, 0, {{0, 0}}, Z | CY},
    {"ASR keeps the sign", {0x96}, {{0, 0x8002}}, 0, {{0, 0xC001}}, S},
    {"ASR of -1 stays -1", {0x96}, {{0, 0xFFFF}}, 0, {{0, 0xFFFF}}, S | CY},
    {"DIV2 of -1 is 0", {0x3D, 0x96}, {{0, 0xFFFF}}, 0, {{0, 0}}, Z | CY},
    {"SEX", {0x95}, {{0, 0x0080}}, 0, {{0, 0xFF80}}, S},
    {"LOB sets S from bit 7", {0x9E}, {{0, 0x1280}}, 0, {{0, 0x0080}}, S},
    {"HIB", {0xC0}, {{0, 0x8012}}, 0, {{0, 0x0080}}, S},
    {"SWAP", {0x4D}, {{0, 0x1234}}, 0, {{0, 0x3412}}, 0},
    {"MERGE", {0x70}, {{7, 0x12FF}, {8, 0x34FF}}, 0, {{0, 0x1234}}, Z | CY},
    {"INC R3 wraps", {0xD3}, {{3, 0xFFFF}}, 0, {{3, 0}}, Z},
    {"DEC R3 wraps", {0xE3}, {{3, 0}}, 0, {{3, 0xFFFF}}, S},
    {"IBT sign-extends", {0xA3, 0x80}, {}, 0, {{3, 0xFF80}}, 0},
    {"IWT", {0xF4, 0x34, 0x12}, {}, 0, {{4, 0x1234}}, 0},
    {"MULT R1 signed", {0x81}, {{0, 0xFFFE}, {1, 3}}, 0, {{0, 0xFFFA}}, S},
    {"UMULT R1", {0x3D, 0x81}, {{0, 0xFFFE}, {1, 3}}, 0, {{0, 0x02FA}}, 0},
    {"MULT #3", {0x3E, 0x83}, {{0, 0x00FF}}, 0, {{0, 0xFFFD}}, S},
    {"UMULT #3", {0x3F, 0x83}, {{0, 0x00FF}}, 0, {{0, 0x02FD}}, 0},
    {"FMULT carry from bit 15", {0x9F}, {{0, 3}, {6, 0x5555}}, 0, {{0, 0}}, Z | CY},
    {"FMULT negative", {0x9F}, {{0, 0xC000}, {6, 0x4000}}, 0, {{0, 0xF000}}, S},
    {"LMULT low word to R4", {0x3D, 0x9F}, {{0, 0x1234}, {6, 0x5678}}, 0, {{0, 0x0626}, {4, 0x0060}}, 0},
    {"LINK #3", {0x93}, {}, 0, {{11, 0x8004}}, 0},
    // Prefixes
    {"FROM/TO pick ADD's registers", {0xB1, 0x12, 0x53}, {{1, 40}, {3, 2}}, 0, {{2, 42}, {0, 0}}, 0},
    {"WITH sets both", {0x23, 0x51}, {{3, 5}, {1, 6}}, 0, {{3, 11}, {0, 0}}, 0},
    {"WITH then TO is MOVE", {0x21, 0x12}, {{1, 0xBEEF}}, 0, {{2, 0xBEEF}, {1, 0xBEEF}}, 0},
    {"WITH then FROM is MOVES", {0x22, 0xB1}, {{1, 0x0080}}, 0, {{2, 0x0080}}, OV},
    {"selections end after one instruction", {0xB1, 0x12, 0x53, 0x54}, {{1, 1}, {3, 1}, {4, 7}}, 0,
     {{2, 2}, {0, 7}}, 0},
    {"ALT2 then ALT1 is ALT3 (CMP)", {0x3E, 0x3D, 0x61}, {{0, 5}, {1, 6}}, 0, {{0, 5}}, S},
    // Branches: the byte after a taken branch runs, the next one is skipped.
    {"BRA runs the delay slot", {0x05, 0x02, 0xD1, 0xD2}, {}, 0, {{1, 1}, {2, 0}}, 0},
    {"BEQ not taken", {0x09, 0x02, 0xD1, 0xD2}, {}, 0, {{1, 1}, {2, 1}}, 0},
    {"BEQ taken", {0x09, 0x02, 0xD1, 0xD2}, {}, Z, {{1, 1}, {2, 0}}, 0},
    {"BGE taken on S == OV", {0x06, 0x02, 0xD1, 0xD2}, {}, S | OV, {{2, 0}}, OV},
    {"BGE not taken on S alone", {0x06, 0x02, 0xD1, 0xD2}, {}, S, {{2, 1}}, 0},
    {"BLT taken on S != OV", {0x07, 0x02, 0xD1, 0xD2}, {}, S, {{2, 0}}, 0},
    {"BNE not taken on Z", {0x08, 0x02, 0xD1, 0xD2}, {}, Z, {{2, 1}}, 0},
    {"BPL not taken on S", {0x0A, 0x02, 0xD1, 0xD2}, {}, S, {{2, 1}}, 0},
    {"BMI taken", {0x0B, 0x02, 0xD1, 0xD2}, {}, S, {{2, 0}}, 0},
    {"BCC not taken", {0x0C, 0x02, 0xD1, 0xD2}, {}, CY, {{2, 1}}, CY},
    {"BCS taken", {0x0D, 0x02, 0xD1, 0xD2}, {}, CY, {{2, 0}}, CY},
    {"BVC taken", {0x0E, 0x02, 0xD1, 0xD2}, {}, 0, {{2, 0}}, 0},
    {"BVS not taken", {0x0F, 0x02, 0xD1, 0xD2}, {}, 0, {{2, 1}}, 0},
    {"branch keeps WITH", {0x21, 0x05, 0x00, 0x12}, {{1, 9}}, 0, {{2, 9}}, 0},
    {"LOOP repeats to R13", {0xD1, 0x3C, 0x01}, {{12, 3}, {13, 0x8000}}, 0, {{1, 3}, {12, 0}}, Z},
    {"JMP R13", {0x9D, 0xD1, 0xD2, 0x01, 0x01, 0x00}, {{13, 0x8005}}, 0, {{1, 1}, {2, 0}}, 0},
    {"IWT R15 is a jump", {0xFF, 0x05, 0x80, 0xD1, 0xD2}, {}, 0, {{1, 1}, {2, 0}}, 0},
};

// The branch rows show the pipeline. BRA at $8000 has its offset at $8001 and R15 already at
// $8002, so offset 2 leads to $8004: INC R1 at $8002 runs as the delay slot and INC R2 at $8003 is
// skipped. In the LOOP row the NOP behind the opcode is needed as a delay slot, as STOP there
// would end the program on the first pass.
TEST_F(GsuTest, InstructionTable)
{
    for (const InsnCase& k : kInsnCases) {
        SCOPED_TRACE(k.name);
        // A shorter program would otherwise be followed by the tail of a longer earlier one
        // instead of STOP.
        std::fill(rom.begin(), rom.begin() + 64, 0x00);
        gsu_reset(g);
        // Rows leave out inputs that are 0 and some expect an untouched register to be 0, so the
        // results of the previous row must not carry over.
        for (int i = 0; i < 16; i++) g->reg.r[i] = 0;
        exec(k.code, k.in, k.sfr_in);
        for (auto& [n, v] : k.out) EXPECT_EQ(g->reg.r[n], v) << "R" << n;
        EXPECT_EQ(g->reg.sfr & FLAGS, k.flags);
        // ALT1, ALT2 and B select how the next opcode is read. If one survived STOP, the first
        // instruction of the next program would be decoded as another one.
        EXPECT_EQ(g->reg.sfr & (GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B), 0) << "STOP clears the prefixes";
    }
}

// AND, BIC and MERGE: register and #const forms, the register selections,
// and the flags each leaves (AND and BIC set S and Z only; MERGE sets all
// four from bit groups of the merged word).
const InsnCase kLogicCases[] = {
    {"AND R1", {0x71}, {{0, 0xF0F0}, {1, 0xFF00}}, 0, {{0, 0xF000}, {1, 0xFF00}}, S},
    {"AND R1 to zero", {0x71}, {{0, 0x0F0F}, {1, 0xF0F0}}, 0, {{0, 0}}, Z},
    {"AND R1 keeps CY and OV", {0x71}, {{0, 0x8001}, {1, 0x8001}}, CY | OV, {{0, 0x8001}}, S | CY | OV},
    {"AND R1 clears a stale Z and S", {0x71}, {{0, 0x0101}, {1, 0x0001}}, Z | S, {{0, 0x0001}}, 0},
    {"AND R15 reads the next opcode's address", {0x7F}, {{0, 0xFFFF}}, 0, {{0, 0x8001}}, S},
    {"AND R0 with R0 via FROM", {0xB0, 0x71}, {{0, 0x1234}, {1, 0x00FF}}, 0, {{0, 0x0034}}, 0},
    {"FROM R2, TO R3: R3 = R2 AND R4", {0xB2, 0x13, 0x74}, {{2, 0x5A5A}, {4, 0x0FF0}}, 0,
     {{3, 0x0A50}, {2, 0x5A5A}, {0, 0}}, 0},
    {"WITH R5: R5 = R5 AND R6", {0x25, 0x76}, {{5, 0xFFFF}, {6, 0x8000}}, 0, {{5, 0x8000}}, S},
    {"AND #1", {0x3E, 0x71}, {{0, 0xFFFF}}, 0, {{0, 1}}, 0},
    {"AND #15", {0x3E, 0x7F}, {{0, 0x00F3}}, 0, {{0, 3}}, 0},
    {"AND #8 to zero", {0x3E, 0x78}, {{0, 0xFFF7}}, CY, {{0, 0}}, Z | CY},
    {"AND #n uses the number, not the register", {0x3E, 0x72}, {{0, 0xFFFF}, {2, 0}}, 0, {{0, 2}}, 0},
    {"BIC R1", {0x3D, 0x71}, {{0, 0xFFFF}, {1, 0x00FF}}, 0, {{0, 0xFF00}}, S},
    {"BIC R1 to zero", {0x3D, 0x71}, {{0, 0x1234}, {1, 0xFFFF}}, OV, {{0, 0}}, Z | OV},
    {"BIC R1 with nothing to clear", {0x3D, 0x71}, {{0, 0x1234}, {1, 0}}, 0, {{0, 0x1234}}, 0},
    {"TO R9 BIC R10", {0x19, 0x3D, 0x7A}, {{0, 0xF00F}, {10, 0x000F}}, 0, {{9, 0xF000}, {0, 0xF00F}}, S},
    {"BIC #1", {0x3F, 0x71}, {{0, 0x0003}}, 0, {{0, 2}}, 0},
    {"BIC #15", {0x3F, 0x7F}, {{0, 0x800F}}, CY, {{0, 0x8000}}, S | CY},
    {"BIC #4 to zero", {0x3F, 0x74}, {{0, 0x0004}}, 0, {{0, 0}}, Z},
    // MERGE: R7's high byte over R8's high byte. Z is set when (result AND
    // $F0F0) is not 0: a zero result leaves it clear.
    {"MERGE of zeros", {0x70}, {{0, 0xFFFF}, {7, 0x00FF}, {8, 0x00FF}}, Z | S | CY | OV, {{0, 0}}, 0},
    {"MERGE keeps only the high bytes", {0x70}, {{7, 0x0FFF}, {8, 0x0FFF}}, 0, {{0, 0x0F0F}}, 0},
    {"MERGE S from bit 15", {0x70}, {{7, 0x8000}, {8, 0}}, 0, {{0, 0x8000}}, S | OV | CY | Z},
    {"MERGE S from bit 7", {0x70}, {{7, 0}, {8, 0x8000}}, 0, {{0, 0x0080}}, S | OV | CY | Z},
    {"MERGE OV from bit 6", {0x70}, {{7, 0}, {8, 0x4000}}, 0, {{0, 0x0040}}, OV | CY | Z},
    {"MERGE CY from bit 5", {0x70}, {{7, 0x2000}, {8, 0}}, 0, {{0, 0x2000}}, CY | Z},
    {"MERGE Z from bit 4", {0x70}, {{7, 0}, {8, 0x1000}}, 0, {{0, 0x0010}}, Z},
    {"MERGE low nibbles set no flag", {0x70}, {{7, 0x0F00}, {8, 0x0F00}}, Z | CY, {{0, 0x0F0F}}, 0},
    {"TO R3 MERGE", {0x13, 0x70}, {{0, 0x1111}, {7, 0x1200}, {8, 0x3400}}, 0, {{3, 0x1234}, {0, 0x1111}}, Z | CY},
    // $70 is MERGE under every prefix (no AND R0, BIC R0, AND #0 or BIC #0).
    {"ALT1 $70 is MERGE", {0x3D, 0x70}, {{0, 0xFFFF}, {7, 0}, {8, 0}}, 0, {{0, 0}}, 0},
    {"ALT2 $70 is MERGE", {0x3E, 0x70}, {{0, 0xFFFF}, {7, 0xAB00}, {8, 0xCD00}}, 0, {{0, 0xABCD}}, S | OV | CY | Z},
    {"ALT3 $70 is MERGE", {0x3F, 0x70}, {{0, 0xFFFF}, {7, 0x0100}, {8, 0x0200}}, 0, {{0, 0x0102}}, 0},
};

// MERGE takes its flags from nested bit groups of the result: S from $8080, OV from $C0C0, CY from
// $E0E0 and Z from $F0F0. With R8 = $4000 the result is $0040, which lies in the last three groups
// but not the first, giving OV, CY and Z. In the R15 row the AND at $8000 sees $8001, as R15 has
// already moved on.
TEST_F(GsuTest, LogicInstructionTable)
{
    for (const InsnCase& k : kLogicCases) {
        SCOPED_TRACE(k.name);
        std::fill(rom.begin(), rom.begin() + 64, 0x00);
        gsu_reset(g);
        // The zeros matter for rows such as FROM R2, TO R3, which expect R0 to be still 0 to prove
        // that the default destination was not written.
        for (int i = 0; i < 16; i++) g->reg.r[i] = 0;
        exec(k.code, k.in, k.sfr_in);
        for (auto& [n, v] : k.out) EXPECT_EQ(g->reg.r[n], v) << "R" << n;
        EXPECT_EQ(g->reg.sfr & FLAGS, k.flags);
    }
}

TEST_F(GsuTest, LongJumpSetsBankAndCache)
{
    // LJMP R11 to $40:0010: the delay slot runs, the target fills a cache line.
    put(0, {0x3D, 0x9B, 0xD1, 0xD2});
    // Bank $40 maps the ROM linearly from offset 0, so $40:0010 is ROM offset $10, while $00:8000
    // is offset 0. Both pieces of the program therefore sit in the same first 64 KiB.
    put(0x10, {0xD3, 0x00, 0x01});
    // LJMP takes the bank from the register it names and the address from the source register,
    // here R0 because no FROM or WITH comes before it.
    g->reg.r[11] = 0x0040;
    g->reg.r[0] = 0x0010;
    start(0x8000);
    run_to_stop();
    EXPECT_EQ(g->reg.r[1], 1);
    EXPECT_EQ(g->reg.r[2], 0);
    EXPECT_EQ(g->reg.r[3], 1);
    EXPECT_EQ(g->reg.pbr, 0x40);
    // CBR is the target address rounded down to a 16-byte line; $0010 is already on one.
    EXPECT_EQ(g->reg.cbr, 0x0010);
    EXPECT_EQ(g->reg.cache_valid[1], 1);
    EXPECT_EQ(g->reg.cache[0x10], 0xD3);
}

// Addresses in ram_in and ram_out are offsets into the RAM buffer, so bank $71 begins at $10000.
// An empty list means that nothing is checked there; flags are not compared in these rows.
struct MemCase {
    const char* name;
    std::vector<uint8_t> code;
    Regs in;
    std::vector<std::pair<uint32_t, uint8_t>> ram_in, ram_out;
    Regs out;
};

const MemCase kMemCases[] = {
    {"STW", {0x31}, {{0, 0x1234}, {1, 0x0100}}, {}, {{0x100, 0x34}, {0x101, 0x12}}, {}},
    {"STW odd address swaps halves", {0x31}, {{0, 0x1234}, {1, 0x0101}}, {}, {{0x101, 0x34}, {0x100, 0x12}}, {}},
    {"STB", {0x3D, 0x31}, {{0, 0x1234}, {1, 0x0100}}, {{0x101, 0x77}}, {{0x100, 0x34}, {0x101, 0x77}}, {}},
    {"LDW", {0x41}, {{1, 0x0100}}, {{0x100, 0x34}, {0x101, 0x12}}, {}, {{0, 0x1234}}},
    {"LDB", {0x3D, 0x41}, {{1, 0x0100}}, {{0x100, 0x34}, {0x101, 0x12}}, {}, {{0, 0x0034}}},
    {"LM", {0x3D, 0xF3, 0x00, 0x01}, {}, {{0x100, 0xCD}, {0x101, 0xAB}}, {}, {{3, 0xABCD}}},
    {"SM", {0x3E, 0xF3, 0x02, 0x01}, {{3, 0xABCD}}, {}, {{0x102, 0xCD}, {0x103, 0xAB}}, {}},
    {"LMS doubles its offset", {0x3D, 0xA3, 0x80}, {}, {{0x100, 0x01}, {0x101, 0x02}}, {}, {{3, 0x0201}}},
    {"SMS", {0x3E, 0xA3, 0x81}, {{3, 0x5566}}, {}, {{0x102, 0x66}, {0x103, 0x55}}, {}},
    {"SBK writes back to the last load", {0x41, 0xD0, 0x90}, {{1, 0x0200}}, {{0x200, 0xFF}, {0x201, 0x00}},
     {{0x200, 0x00}, {0x201, 0x01}}, {{0, 0x0100}}},
    {"LDW odd address swaps halves", {0x41}, {{1, 0x0101}}, {{0x100, 0x34}, {0x101, 0x12}}, {}, {{0, 0x3412}}},
    {"SBK after STW uses the store's address", {0x31, 0xD0, 0x90}, {{0, 0x00FF}, {1, 0x0202}}, {},
     {{0x202, 0x00}, {0x203, 0x01}}, {}},
    {"RAMB picks bank $71", {0x3E, 0xDF, 0x31}, {{0, 1}, {1, 0x0100}}, {}, {{0x10100, 0x01}, {0x100, 0x00}}, {}},
    {"store then load sees the write", {0x31, 0x42}, {{0, 0x4321}, {1, 0x0300}, {2, 0x0300}}, {},
     {{0x300, 0x21}}, {{0, 0x4321}}},
};

// A word access puts its second byte at the address with bit 0 flipped, so $0101 pairs with $0100
// and not with $0102. The short forms double their operand: $80 means address $0100. In the SBK
// row $00FF is loaded from $0200, incremented to $0100 and written back as $00, $01 without naming
// an address again.
TEST_F(GsuTest, LoadsAndStores)
{
    for (const MemCase& k : kMemCases) {
        SCOPED_TRACE(k.name);
        std::fill(rom.begin(), rom.begin() + 64, 0x00);
        std::fill(ram.begin(), ram.end(), 0);
        // The reset also has to bring the RAM bank back to 0: the row after RAMB picks bank $71,
        // yet expects its store at offset $300.
        gsu_reset(g);
        // The initial bytes go in after the fill and before exec(), because the program runs to
        // its end inside exec().
        for (auto& [a, v] : k.ram_in) ram[a] = v;
        exec(k.code, k.in);
        for (auto& [a, v] : k.ram_out) EXPECT_EQ(ram[a], v) << "RAM " << std::hex << a;
        for (auto& [n, v] : k.out) EXPECT_EQ(g->reg.r[n], v) << "R" << n;
    }
}

TEST_F(GsuTest, RomBufferFamily)
{
    // Bank $40 offset $0100 is ROM offset $100, well past the at most 14 bytes of code placed at
    // offset 0.
    rom[0x100] = 0x9A;
    struct Case {
        const char* name;
        uint8_t alt; // 0 none, $3D, $3E, $3F before GETB
        uint16_t r0_before;
        uint16_t r0_after;
    } cases[] = {
        {"GETB", 0, 0x1234, 0x009A},
        {"GETBH", 0x3D, 0x1234, 0x9A34},
        {"GETBL", 0x3E, 0x1234, 0x129A},
        {"GETBS", 0x3F, 0x1234, 0xFF9A},
    };
    // The four forms differ in what they keep of R0 = $1234. GETBH replaces the high byte and
    // gives $9A34, GETBL replaces the low byte and gives $129A, GETB clears the high byte, and
    // GETBS fills it from bit 7 of $9A, giving $FF9A.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gsu_reset(g);
        // ROMB to $40, R14 = $0100 starts the buffer read, then restore R0.
        std::vector<uint8_t> code = {0xF0, 0x40, 0x00, 0x3F, 0xDF, 0xFE, 0x00, 0x01,
                                     0xF0, (uint8_t)k.r0_before, (uint8_t)(k.r0_before >> 8)};
        // The prefix must directly precede the $EF opcode. Placed before the IWT that reloads R0,
        // it would change that instruction into a RAM access and be used up there.
        if (k.alt) code.push_back(k.alt);
        code.push_back(0xEF);
        code.push_back(0x00);
        exec(code, {});
        EXPECT_EQ(g->reg.rombr, 0x40);
        EXPECT_EQ(g->reg.r[0], k.r0_after);
        // A clear R flag shows that GETB waited for the read started by the write to R14 and did
        // not take a stale buffer.
        EXPECT_FALSE(g->reg.sfr & GSU_SFR_R);
    }
    // GETC feeds COLR through the colour rules.
    gsu_reset(g);
    exec({0xF0, 0x40, 0x00, 0x3F, 0xDF, 0xFE, 0x00, 0x01, 0xDF}, {});
    EXPECT_EQ(g->reg.colr, 0x9A);
}

// With the high nibble option the upper half of the source, 5 from $5A, goes into the low nibble
// while COLR keeps its own upper half, so $12 becomes $15. Freezing the high nibble takes the
// lower half A instead and gives $1A.
TEST_F(GsuTest, ColourRules)
{
    struct Case {
        const char* name;
        uint8_t por;
        uint8_t colr_before, source, colr_after;
    } cases[] = {
        {"plain", 0x00, 0x12, 0x5A, 0x5A},
        {"high nibble", 0x04, 0x12, 0x5A, 0x15},
        {"freeze high", 0x08, 0x12, 0x5A, 0x1A},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The reset clears POR left by the previous case. The first COLOR depends on that, as it
        // has to store the starting value unaltered before CMODE switches the rule on.
        gsu_reset(g);
        // COLOR #before; CMODE #por; COLOR #source.
        exec({0xA0, k.colr_before, 0x4E, 0xA0, k.por, 0x3D, 0x4E, 0xA0, k.source, 0x4E}, {});
        EXPECT_EQ(g->reg.por, k.por);
        EXPECT_EQ(g->reg.colr, k.colr_after);
    }
}

// ---- Plotting -----------------------------------------------------------------

struct PlotCase {
    const char* name;
    // The low two bits of scmr select the colour depth, bits 2 and 5 the screen height. In por,
    // bit 0 turns transparency off, bit 1 dithers, bit 2 takes the high nibble, bit 3 freezes it
    // and bit 4 selects the object layout.
    uint8_t scmr, por, colr;
    uint8_t x, y;
    uint8_t expect; // RPIX result
    // Left empty when the colour read back by RPIX is enough to decide the row.
    std::vector<std::pair<uint32_t, uint8_t>> ram_out;
};

// Characters run down the columns, 16 to a column at the default height. For 2bpp at (9, 3) that
// is column 1, character 16, so byte 16 * 16 = $100, plus 2 bytes for each of 3 rows = $106, with
// pixel 1 as mask $40. In the object layout (x = $88, y = $90) gives character $200 + $100 + $20 +
// 1 = $321, and 16 bytes each make $3210.
const PlotCase kPlotCases[] = {
    {"2bpp", 0x00, 0x00, 0x03, 9, 3, 3, {{0x106, 0x40}, {0x107, 0x40}}},
    {"4bpp planes 1 and 3", 0x01, 0x00, 0x0A, 0, 8, 0x0A, {{0x20, 0x00}, {0x21, 0x80}, {0x30, 0x00}, {0x31, 0x80}}},
    {"8bpp planes 0 and 7", 0x03, 0x00, 0x81, 1, 0, 0x81, {{0x00, 0x40}, {0x31, 0x40}}},
    {"8bpp tests the whole byte", 0x03, 0x00, 0x10, 2, 0, 0x10, {{0x20, 0x20}}},
    {"4bpp colour $10 is transparent", 0x01, 0x00, 0x10, 3, 0, 0, {}},
    {"8bpp with freeze high tests the low nibble", 0x03, 0x08, 0x10, 3, 0, 0, {}},
    {"8bpp ignores dither", 0x03, 0x02, 0x3C, 1, 0, 0x3C, {}},
    {"160-line height", 0x04, 0x00, 0x01, 8, 0, 1, {{20 * 16, 0x80}}},
    {"192-line height", 0x20, 0x00, 0x01, 8, 0, 1, {{24 * 16, 0x80}}},
    {"object layout", 0x00, 0x10, 0x01, 0x88, 0x90, 1, {{0x3210, 0x80}}},
    {"dither odd pixel uses the high nibble", 0x01, 0x02, 0x3C, 1, 0, 0x03, {}},
    {"dither even pixel uses the low nibble", 0x01, 0x02, 0x3C, 2, 0, 0x0C, {}},
    // Dither picks the nibble before the transparency test looks at it.
    {"dither odd pixel plots a high nibble over a low 0", 0x01, 0x02, 0x30, 1, 0, 0x03, {}},
    {"dither even pixel with a low 0 is transparent", 0x01, 0x02, 0x30, 2, 0, 0, {}},
    {"2bpp dither odd pixel plots the high nibble", 0x00, 0x02, 0x20, 3, 0, 0x02, {{0x00, 0x00}, {0x01, 0x10}}},
    {"2bpp with a colour above 3 plots its low bits", 0x00, 0x00, 0x06, 4, 0, 0x02, {{0x01, 0x08}}},
    {"2bpp colour $10 is transparent", 0x00, 0x00, 0x10, 5, 0, 0, {}},
    {"2bpp transparency off plots 0", 0x00, 0x01, 0x10, 5, 0, 0, {}},
    {"8bpp colour $80 in plane 7 only", 0x03, 0x00, 0x80, 6, 1, 0x80, {{0x02 + 0x31, 0x02}}},
    {"8bpp 160-line height", 0x07, 0x00, 0xFF, 8, 8, 0xFF, {{(20 + 1) * 64 + 0x00, 0x80}, {(20 + 1) * 64 + 0x31, 0x80}}},
    {"8bpp 192-line height", 0x23, 0x00, 0x01, 16, 0, 1, {{48 * 64, 0x80}}},
    {"2bpp object layout", 0x00, 0x10, 0x03, 0x80, 0x80, 3, {{(0x200 + 0x100) * 16, 0x80}, {(0x200 + 0x100) * 16 + 1, 0x80}}},
    {"8bpp object layout", 0x03, 0x10, 0x01, 0x08, 0x08, 1, {{(0x10 + 1) * 64, 0x80}}},
};

// Writes one pixel and reads it back, so both directions of the address calculation are tested.
// The RAM bytes in the table are needed besides, since an error shared by PLOT and RPIX would
// cancel out in the colour alone.
TEST_F(GsuTest, PlotAndReadBack)
{
    for (const PlotCase& k : kPlotCases) {
        SCOPED_TRACE(k.name);
        std::fill(ram.begin(), ram.end(), 0);
        gsu_reset(g);
        // SCMR is set from the S-CPU side before the program starts. The program then loads COLR
        // ahead of POR, because with the high nibble frozen a later COLOR could not bring in $10.
        gsu_write_register(g, 0x303A, k.scmr);
        // COLR = colr; POR = por; PLOT; DEC R1; RPIX into R0.
        exec({0xA0, k.colr, 0x4E, 0xA0, k.por, 0x3D, 0x4E, 0x4C, 0xE1, 0x3D, 0x4C},
             {{1, k.x}, {2, k.y}});
        EXPECT_EQ(g->reg.r[0], k.expect);
        // PLOT advances R1, even for a transparent pixel, and DEC R1 takes it back so that RPIX
        // reads the pixel just plotted.
        EXPECT_EQ(g->reg.r[1], k.x);
        EXPECT_EQ((g->reg.sfr & GSU_SFR_Z) != 0, k.expect == 0);
        // RPIX first writes out the pixel caches, so even a group with a single pending pixel has
        // reached RAM by now.
        for (auto& [a, v] : k.ram_out) EXPECT_EQ(ram[a], v) << "RAM " << std::hex << a;
    }
}

TEST_F(GsuTest, PlotTransparencyAndMerge)
{
    // A pixel already holding colour 5 at (0, 0), 4bpp: plane 0 and plane 2.
    struct Case {
        const char* name;
        uint8_t por;
        uint8_t expect;
    } cases[] = {
        {"colour $10 leaves the pixel", 0x00, 5},
        {"POR bit 0 plots it as 0", 0x01, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::fill(ram.begin(), ram.end(), 0);
        // Pixel 0 is the highest bit of a plane byte and pixel 7 the lowest. The extra pixel 7
        // lets the test notice a write that replaces the whole byte instead of only the plotted
        // bit.
        ram[0x00] = 0x80 | 0x01; // pixel 0 and pixel 7 in plane 0
        ram[0x10] = 0x80;
        gsu_reset(g);
        gsu_write_register(g, 0x303A, 0x01);
        // In 4bpp only the low nibble of $10 is tested, so the colour counts as 0. R1 and R2 are
        // not passed in: both are 0 after the reset, which makes the plotted pixel (0, 0).
        exec({0xA0, 0x10, 0x4E, 0xA0, k.por, 0x3D, 0x4E, 0x4C, 0xE1, 0x3D, 0x4C}, {});
        EXPECT_EQ(g->reg.r[0], k.expect);
        EXPECT_EQ(ram[0x00] & 0x01, 0x01) << "untouched pixels of the row survive the merge";
    }
}

TEST_F(GsuTest, DitheredZeroNibbleLeavesThePixel)
{
    // Pixel 1 of row 0 holds colour 5 (4bpp planes 0 and 2). COLR $05 with
    // dither: pixel 1 is odd and takes the high nibble, 0, so nothing is
    // plotted; without dither the colour is 5 again.
    struct Case {
        const char* name;
        // Bit 1 is dither and bit 0 turns transparency off. With both set, the zero nibble is
        // really plotted, so the pixel changes from 5 to 0.
        uint8_t por;
        uint8_t expect;
    } cases[] = {{"dither", 0x02, 5}, {"dither, transparency off", 0x03, 0}, {"no dither", 0x00, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::fill(ram.begin(), ram.end(), 0);
        // Mask $40 is pixel 1 in plane 0; the same mask at $10 sets plane 2, and 1 + 4 makes
        // colour 5.
        ram[0x00] = 0x40;
        ram[0x10] = 0x40;
        gsu_reset(g);
        gsu_write_register(g, 0x303A, 0x01);
        exec({0xA0, 0x05, 0x4E, 0xA0, k.por, 0x3D, 0x4E, 0x4C, 0xE1, 0x3D, 0x4C}, {{1, 1}});
        EXPECT_EQ(g->reg.r[0], k.expect);
    }
}

TEST_F(GsuTest, AFinishedGroupOfPixelsIsInRamAfterStop)
{
    // Eight plots finish a group, which goes out to RAM; three more stay in
    // the primary cache until a later PLOT or RPIX.
    gsu_write_register(g, 0x303A, 0x00);
    std::vector<uint8_t> code = {0xA0, 0x01, 0x4E};
    // The eleven PLOTs cover x = 0 to 10 because each one advances R1. Pixels 0 to 7 form the
    // first group and 8 to 10 open the second.
    for (int i = 0; i < 11; i++) code.push_back(0x4C);
    exec(code, {});
    EXPECT_EQ(ram[0x00], 0xFF) << "the finished group";
    EXPECT_EQ(ram[0x10], 0x00) << "the group still collecting";
    // Pending pixels are marked from the highest bit down, so x = 8, 9 and 10 set bits 7, 6 and 5,
    // which is $E0.
    EXPECT_EQ(g->reg.pixel[0].pending, 0xE0);
    EXPECT_EQ(g->reg.pixel[1].pending, 0);
}

// When all eight pixels are pending, nothing of the old row has to survive and both planes are
// simply overwritten. Colour 1 sets plane 0 to $FF and clears plane 1, wiping the $55 placed
// there.
TEST_F(GsuTest, FullRowOfEightFlushesWithoutReading)
{
    gsu_write_register(g, 0x303A, 0x00);
    ram[0x01] = 0x55; // plane 1 is replaced completely, not merged
    // COLR 1; eight PLOTs (R1 0..7); then RPIX at (0,0).
    std::vector<uint8_t> code = {0xA0, 0x01, 0x4E};
    for (int i = 0; i < 8; i++) code.push_back(0x4C);
    // After eight PLOTs R1 stands at 8, so it is set back to 0 before the read.
    code.insert(code.end(), {0xA1, 0x00, 0x3D, 0x4C});
    exec(code, {});
    EXPECT_EQ(ram[0x00], 0xFF);
    EXPECT_EQ(ram[0x01], 0x00);
    EXPECT_EQ(g->reg.r[0], 1);
    EXPECT_EQ(g->reg.pixel[0].pending | g->reg.pixel[1].pending, 0) << "RPIX flushed both caches";
}

TEST_F(GsuTest, PlotCoordinatesStayInsideRam)
{
    // The largest screen base and the last pixel put the character past
    // bank $71: nothing is written (the masked offset would alias into RAM).
    std::vector<uint8_t> small(0x2000, 0);
    // The smaller buffer makes a stray write easy to detect, since every byte of it is checked at
    // the end.
    g->ram = small.data();
    g->ram_size = (uint32_t)small.size();
    gsu_reset(g);
    gsu_write_register(g, 0x303A, 0x03 | 0x24); // 8bpp, object layout
    // The screen base counts in units of 1 KiB, so $FF is $3FC00. The last object character, $3FF,
    // adds $3FF * 64 = $FFC0, which gives $4FBC0, far beyond the $20000 bytes of two RAM banks.
    gsu_write_register(g, 0x3038, 0xFF);
    // The coordinates are 16-bit registers of which only the low byte counts, so $FFFE plots at x
    // = $FE and the next PLOT at $FF. IBT with $FE sign-extends to $FFFE again for the read, which
    // has to yield 0 when its address is out of range.
    exec({0xA0, 0xFF, 0x4E, 0x4C, 0x4C, 0xA1, 0xFE, 0x3D, 0x4C}, {{1, 0xFFFE}, {2, 0xFFFF}});
    EXPECT_EQ(g->reg.r[0], 0);
    for (size_t i = 0; i < small.size(); i++) ASSERT_EQ(small[i], 0) << i;
    // The small buffer dies at the end of this test while g lives on until TearDown, so the
    // fixture's own RAM is attached again.
    g->ram = ram.data();
    g->ram_size = (uint32_t)ram.size();
}

// ---- Timing, cache and run loop ------------------------------------------------

TEST_F(GsuTest, CacheFillAndHitCosts)
{
    struct Case {
        uint8_t clsr;
        // A miss loads a whole line of 16 bytes at 6 clocks each, or 5 at the higher speed, and a
        // hit costs 2 or 1.
        int64_t fill, hit;
    } cases[] = {{0, 16 * 6, 2}, {1, 16 * 5, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.clsr);
        // Without a reset the line filled by the first case would still be valid and the second
        // one would measure a hit instead of a fill.
        gsu_reset(g);
        put(0, {0xD1, 0xD1, 0x00});
        gsu_write_register(g, 0x3039, k.clsr);
        start(0x0000); // inside the cache window at CBR 0
        // The budget is sampled after start(), so only the step itself is measured. The budget
        // goes down as clocks are spent, hence the old value minus the new one.
        int64_t b0 = g->reg.budget;
        gsu_step(g); // NOP in the pipeline; fetching $0000 fills line 0
        EXPECT_EQ(b0 - g->reg.budget, k.fill);
        EXPECT_EQ(g->reg.cache_valid[0], 1);
        int64_t b1 = g->reg.budget;
        gsu_step(g); // INC R1; the next byte comes from the cache
        EXPECT_EQ(b1 - g->reg.budget, k.hit);
        // The cache window begins at $3100, so $3101 is cache byte 1, which holds the second INC
        // R1.
        EXPECT_EQ(gsu_read_register(g, 0x3101), 0xD1) << "the S-CPU sees the cache";
    }
}

TEST_F(GsuTest, CacheInstructionMovesTheWindow)
{
    put(0, {0x01, 0x02, 0xD1, 0x00});
    exec({0x01, 0x02, 0xD1}, {});
    EXPECT_EQ(g->reg.cbr, 0x8000);
    EXPECT_EQ(g->reg.cache_valid[0], 1) << "fetches after CACHE fill the line";
    EXPECT_EQ(g->reg.r[1], 1);
    // The S-CPU writes a line; its last byte marks it valid.
    gsu_reset(g);
    for (int i = 0; i < 15; i++) gsu_write_register(g, (uint16_t)(0x3120 + i), (uint8_t)i);
    EXPECT_EQ(g->reg.cache_valid[2], 0) << "a partly written line stays invalid";
    gsu_write_register(g, 0x312F, 0x0F);
    EXPECT_EQ(g->reg.cache_valid[2], 1);
    EXPECT_EQ(g->reg.cache[0x2F], 0x0F);
    EXPECT_EQ(g->reg.cache_valid[1], 0);
}

// Step costs beyond the 6-clock fetch outside the cache.
std::vector<int64_t> step_extras(GsuState* g, int steps)
{
    std::vector<int64_t> extra;
    for (int i = 0; i < steps; i++) {
        int64_t b = g->reg.budget;
        gsu_step(g);
        // The 6 stands for one fetch outside the cache. A two-byte instruction therefore shows at
        // least 6 extra clocks, and a step inside the cache at 2 clocks shows -4.
        extra.push_back(b - g->reg.budget - 6);
    }
    return extra;
}

// Writing a group costs 6 clocks for each plane, and a partly filled group has to be read first,
// which doubles it. In 2bpp this gives 2 * 6 = 12 for a full row and 2 * 12 = 24 for a single
// pixel. The cost appears on the later PLOT that pushes the group out, not on the one that filled
// it.
TEST_F(GsuTest, PixelCacheFlushCosts)
{
    // 2bpp, COLR 1: eight pixels of one row, then x = 8, 16 and 24.
    gsu_write_register(g, 0x303A, 0x00);
    std::vector<uint8_t> code = {0xA0, 0x01, 0x4E};
    for (int i = 0; i < 8; i++) code.push_back(0x4C);
    code.insert(code.end(), {0x4C, 0xA1, 0x10, 0x4C, 0xA1, 0x18, 0x4C});
    put(0, code);
    start(0x8000);
    step_extras(g, 3); // NOP, IBT, COLOR
    // The first eight PLOTs fill the row at no extra cost. The ninth, at x = 8, opens a new group
    // and pays the 12 clocks for the finished one.
    std::vector<int64_t> plots = step_extras(g, 9);
    EXPECT_EQ(plots, (std::vector<int64_t>{0, 0, 0, 0, 0, 0, 0, 0, 12}))
        << "a full row is written once per plane, without reading";
    step_extras(g, 1); // IBT R1 (two fetches)
    // This PLOT at x = 16 only moves the lone pixel from x = 8 into the secondary cache. The PLOT
    // at x = 24 then has to write it out, which is where the 24 clocks below come from.
    EXPECT_EQ(step_extras(g, 1), std::vector<int64_t>{0}) << "the empty secondary cache costs nothing";
    step_extras(g, 1);
    EXPECT_EQ(step_extras(g, 1), std::vector<int64_t>{24}) << "one pixel: read and write per plane";
}

// ROM reads and RAM write-backs run beside the program for 6 clocks, and only a step needing the
// same resource waits. Inside the cache, three NOPs of 2 clocks use up exactly those 6, so GETB
// falls from 6 clocks to 2. STW costs 12 outside the cache because its second byte cannot enter
// the buffer until the first has landed.
TEST_F(GsuTest, BufferWaits)
{
    // Raw cost of one step at 10.7 MHz: 6 per fetch outside the cache, 2
    // inside it ($0000 lies in the window at CBR 0).
    struct Case {
        const char* name;
        uint16_t pc;
        std::vector<uint8_t> code;
        // The count includes the NOP that is in the pipeline at the start and any prefix byte,
        // each of which takes a step of its own.
        int skip; // steps before the measured one
        int64_t cost;
    } cases[] = {
        {"ROM fetch waits for the ROM buffer", 0x8000, {0xFE, 0x00, 0x01, 0xD1}, 2, 12},
        {"no ROM buffer, no wait", 0x8000, {0xFD, 0x00, 0x01, 0xD1}, 2, 6},
        {"GETB waits for the ROM buffer", 0x0000, {0xDE, 0xEF}, 2, 6},
        {"GETB after the buffer landed", 0x0000, {0xDE, 0x01, 0x01, 0x01, 0xEF}, 5, 2},
        {"STB buffers its byte", 0x8000, {0x3D, 0x31}, 2, 6},
        {"STW waits for its first byte", 0x8000, {0x31}, 1, 12},
        {"a load waits for the write-back", 0x0000, {0x3D, 0x31, 0x40}, 3, 6},
        {"a load after the write-back landed", 0x0000, {0x3D, 0x31, 0x01, 0x01, 0x01, 0x40}, 6, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The reset also empties the code cache. Cases that start at $0000 would otherwise run the
        // cached bytes of the case before.
        gsu_reset(g);
        std::fill(rom.begin(), rom.begin() + 64, 0x00);
        put(0, k.code);
        start(k.pc);
        // For cases at $0000 the skipped steps also absorb the expensive line fill, so the
        // measured step is a plain cache hit.
        step_extras(g, k.skip);
        // The table holds full step costs while step_extras() has already taken off one fetch, so
        // 6 is subtracted here as well.
        EXPECT_EQ(step_extras(g, 1), std::vector<int64_t>{k.cost - 6});
    }
}

// The cost of an identical program with a NOP in place of the multiply is subtracted, which
// cancels the fetches and the STOP. This works only while the tested operation is a single byte
// long, like the NOP.
TEST_F(GsuTest, MultiplyCosts)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> op;
        uint8_t cfgr;
        int64_t extra; // beyond the same program with a NOP
    } cases[] = {
        {"MULT, MS0 clear", {0x81}, 0x00, 2},
        {"MULT, MS0 set", {0x81}, 0x20, 0},
        {"FMULT, MS0 clear", {0x9F}, 0x00, 14},
        {"FMULT, MS0 set", {0x9F}, 0x20, 6},
    };
    auto cost = [&](const std::vector<uint8_t>& op, uint8_t cfgr) {
        gsu_reset(g);
        gsu_write_register(g, 0x3037, cfgr);
        put(0, op);
        // The STOP is written explicitly because this test does not clear the ROM between runs.
        rom[op.size()] = 0x00;
        int64_t b = g->reg.budget;
        start(0x8000);
        for (int i = 0; i < 100 && (g->reg.sfr & GSU_SFR_GO); i++) gsu_step(g);
        return b - g->reg.budget;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(cost(k.op, k.cfgr) - cost({0x01}, k.cfgr), k.extra);
    }
}

// gsu_run takes an absolute clock. It adds the distance from the last clock to the budget and
// steps while a step can still be paid, so a remainder carries over to the next call: from 600 to
// 605 nothing runs and 5 clocks are kept.
TEST_F(GsuTest, RunLoopBudget)
{
    gsu_run(g, 600); // GO clear: 100 idle steps of 6
    EXPECT_EQ(g->reg.clock, 600u);
    EXPECT_EQ(g->reg.budget, 0);
    gsu_run(g, 605);
    EXPECT_EQ(g->reg.budget, 5) << "less than one step stays owed";
    // A target before the current clock cannot be turned into a distance. The clock is taken over
    // as it is and the 5 clocks still owed are dropped.
    gsu_run(g, 100);
    EXPECT_EQ(g->reg.clock, 100u) << "a clock behind takes the new reference";
    EXPECT_EQ(g->reg.budget, 0);
    // A jump of the clock hands over one second (21,477,272 clocks) of it.
    gsu_run(g, 100 + 100000000ull);
    // The hundred million clocks are first cut to 21,477,272. Two million idle steps use
    // 12,000,000 of them, so 9,477,272 stay in the budget for the next call.
    EXPECT_EQ(g->reg.budget, 21477272 - 6 * 2000000) << "2,000,000 steps at most per catch-up";
    gsu_run(g, 100 + 100000000ull + 6);
    // Six more clocks make 9,477,278, which takes fewer than two million steps to use up, so only
    // the remainder of 2 is left.
    EXPECT_EQ(g->reg.budget, (21477272 - 6 * 2000000 + 6) % 6);
}

TEST_F(GsuTest, ProgramRunsToAClockAndRaisesIrq)
{
    // The log is global and outlives a test, so records from earlier tests have to go before the
    // count of 1 can be checked.
    g_gsu_start_log = GsuStartLog{};
    // R12 = 100 iterations of INC R1 inside the cache; R13 = loop start.
    put(0, {0xAC, 100, 0x02, 0xFD, 0x06, 0x80, 0xD1, 0x3C, 0x01, 0x00, 0x01});
    // This moves the clock to 1000 while the GSU is idle, which is the start time the log must
    // show.
    gsu_run(g, 1000);
    start(0x8000);
    EXPECT_TRUE(gsu_read_register(g, 0x3030) & GSU_SFR_GO);
    gsu_run(g, 1010);
    EXPECT_TRUE(g->reg.sfr & GSU_SFR_GO) << "ten clocks do not finish it";
    gsu_run(g, 100000);
    EXPECT_FALSE(gsu_read_register(g, 0x3030) & GSU_SFR_GO);
    EXPECT_EQ(g->reg.r[1], 100);
    EXPECT_TRUE(gsu_irq_pending(g));
    EXPECT_EQ(gsu_read_register(g, 0x3031) & 0x80, 0x80);
    // A read of $3031 returns the flag and acknowledges it in one go, so the order of these checks
    // matters. Reading the register once more gives 0.
    EXPECT_FALSE(gsu_irq_pending(g)) << "reading $3031 clears the IRQ";
    EXPECT_EQ(gsu_read_register(g, 0x3031) & 0x80, 0);

    GsuStartRecord rec[4];
    ASSERT_EQ(gsu_start_log_read(rec, 4), 1);
    // The start is stamped with the clock of the last catch-up. The stop time depends on the cost
    // of the loop, so it is only bounded by the two runs around it.
    EXPECT_EQ(rec[0].start_clock, 1000u);
    EXPECT_EQ(rec[0].pc24, 0x008000u);
    EXPECT_GT(rec[0].stop_clock, 1010u);
    EXPECT_LT(rec[0].stop_clock, 100000u);

    // CFGR bit 7 masks the IRQ.
    gsu_write_register(g, 0x3037, 0x80);
    // The program reloads R12 and R13 itself, so it can be started again without preparing
    // registers.
    start(0x8000);
    gsu_run(g, 200000);
    EXPECT_FALSE(g->reg.sfr & GSU_SFR_GO);
    EXPECT_FALSE(gsu_irq_pending(g));
}

TEST_F(GsuTest, CpuStopsTheGsuAndSeesItsVectors)
{
    // The branch base is $8002 and $FE is -2, which leads back to $8000. The NOP behind it is the
    // delay slot, so the program cannot end by itself.
    put(0, {0x05, 0xFE, 0x01}); // BRA to itself
    gsu_write_register(g, 0x303A, 0x18); // RON and RAN
    ram[5] = 0x77;
    start(0x8000);
    gsu_run(g, 5000);
    ASSERT_TRUE(g->reg.sfr & GSU_SFR_GO);
    // While the GSU owns the ROM, the S-CPU gets substitute vectors instead of cartridge bytes.
    // The NMI vector at $FFEA, ROM offset $7FEA, reads as $0108, which points into work RAM.
    EXPECT_EQ(gsu_cpu_rom_read(g, 0x7FEA, 0), 0x08) << "NMI vector low";
    EXPECT_EQ(gsu_cpu_rom_read(g, 0x7FEB, 0), 0x01) << "NMI vector high";
    EXPECT_EQ(gsu_cpu_ram_read(g, 5, 0x00), 0x00) << "RAM belongs to the GSU";
    gsu_cpu_ram_write(g, 6, 0x42);
    EXPECT_EQ(ram[6], 0x42) << "writes are never blocked";

    gsu_write_register(g, 0x3034, 0x00);
    // The window and one line flag are set by hand so that the reset of both by clearing GO
    // becomes visible.
    g->reg.cbr = 0x8000;
    g->reg.cache_valid[3] = 1;
    gsu_write_register(g, 0x3030, 0x00); // clear GO
    EXPECT_FALSE(g->reg.sfr & GSU_SFR_GO);
    EXPECT_EQ(g->reg.cbr, 0);
    EXPECT_EQ(g->reg.cache_valid[3], 0);
    uint16_t pc = g->reg.r[15];
    // The clock moves on by another 1000 clocks, enough for many passes of the loop if the GSU
    // were still running.
    gsu_run(g, 6000);
    EXPECT_EQ(g->reg.r[15], pc) << "a stopped GSU stays put";
    // With GO clear the bus returns to the S-CPU although RON and RAN are still set in SCMR, so
    // ROM and RAM read their real contents again.
    EXPECT_EQ(gsu_cpu_rom_read(g, 0x7FEA, 0), rom[0x7FEA]);
    EXPECT_EQ(gsu_cpu_ram_read(g, 5, 0), 0x77);
    EXPECT_FALSE(gsu_irq_pending(g)) << "a stop by the S-CPU raises no IRQ";
}

TEST_F(GsuTest, RegisterWindow)
{
    // Each register takes two addresses, low byte first, so $3004 and $3005 are R2.
    gsu_write_register(g, 0x3004, 0x34);
    gsu_write_register(g, 0x3005, 0x12);
    EXPECT_EQ(g->reg.r[2], 0x1234);
    EXPECT_EQ(gsu_read_register(g, 0x3005), 0x12);
    // One byte written to R14 is enough to start the read. The R flag stays set until the 6 clocks
    // of that read have been spent below.
    gsu_write_register(g, 0x301C, 0x00); // R14 starts a ROM buffer read
    EXPECT_TRUE(gsu_read_register(g, 0x3030) & GSU_SFR_R);
    gsu_spend(g, 6);
    EXPECT_FALSE(g->reg.sfr & GSU_SFR_R);

    struct Case {
        uint16_t addr;
        uint8_t write, read;
    } cases[] = {
        {0x3034, 0xFF, 0x7F}, // PBR
        {0x3036, 0x12, 0x00}, // ROMBR is read-only
        {0x303B, 0x12, 0x04}, // VCR
        {0x303C, 0x12, 0x00}, // RAMBR is read-only
        {0x3037, 0xFF, 0x00}, // CFGR reads 0
        {0x3020, 0x55, 0x00},
        {0x30FF, 0x55, 0x00},
    };
    // Each case writes first and then reads, so a read-only register proves that it ignored the
    // value. PBR keeps seven bits: $FF comes back as $7F.
    for (const Case& k : cases) {
        gsu_write_register(g, k.addr, k.write);
        EXPECT_EQ(gsu_read_register(g, k.addr), k.read) << std::hex << k.addr;
    }
    // CFGR reads as 0 through the window, so its stored value is checked directly. Of $FF only
    // bits 7 and 5 are kept, the IRQ mask and the multiplier speed.
    EXPECT_EQ(g->reg.cfgr, 0xA0);
    gsu_write_register(g, 0x303A, 0xFF);
    EXPECT_EQ(g->reg.scmr, 0x3F);
}

// The log is a ring: after 5000 starts the first 904 have been overwritten. Reading returns the
// rest from oldest to newest, clocks 904 to 4999, and a smaller limit returns the newest records
// rather than the first ones.
TEST_F(GsuTest, StartLogKeepsTheLatest4096)
{
    g_gsu_start_log = GsuStartLog{};
    for (int i = 0; i < 5000; i++) {
        g->reg.clock = (uint64_t)i;
        start(0x8000);
        // GO is cleared by hand, without running the program, so that each pass begins with a
        // stopped GSU.
        g->reg.sfr &= (uint16_t)~GSU_SFR_GO;
    }
    std::vector<GsuStartRecord> out(10000);
    ASSERT_EQ(gsu_start_log_read(out.data(), 10000), 4096);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(out[i].start_clock, (uint64_t)(5000 - 4096 + i));
    // A negative capacity has to write nothing and return 0.
    EXPECT_EQ(gsu_start_log_read(out.data(), -3), 0);
    ASSERT_EQ(gsu_start_log_read(out.data(), 2), 2);
    EXPECT_EQ(out[1].start_clock, 4999u);
}

// ---- Save chunk -----------------------------------------------------------------

std::vector<uint8_t> save_chunk(GsuState* g)
{
    // The buffer is 32 bytes larger than a chunk. A chunk that has grown then shows up as a wrong
    // size in the layout test, not as a stream error.
    std::vector<uint8_t> buf(GSU_REGISTER_BLOCK_SIZE + 32);
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    gsu_serialize(g, &s);
    EXPECT_FALSE(s.error);
    // Cut to the bytes really written, so that two chunks can be compared as whole vectors.
    buf.resize(s.pos);
    return buf;
}

// The buffer is taken by value because the stream needs a writable pointer, and the caller's chunk
// must stay usable. The result is false if the stream ended early or a value was refused.
bool load_chunk(GsuState* g, std::vector<uint8_t> buf)
{
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), false);
    gsu_serialize(g, &s);
    return !s.error;
}

// The fixed offsets pin the saved format, so a moved field breaks old saves and this test
// together. A register entry takes 4 bytes, so R1 is at 4 and SFR follows at 16 * 4 = 64. The
// cache starts at 103 and its 512 bytes put the line flags at 615.
TEST_F(GsuTest, SaveChunkLayoutAndRoundTrip)
{
    // BRA at $0002 has its base at $0004, and -3 leads to $0001, so INC R2 repeats without end.
    // The GSU is therefore still busy in the middle of cached code when it is saved.
    put(0, {0xD1, 0xD2, 0x05, 0xFD, 0x01});
    gsu_write_register(g, 0x3039, 1);
    gsu_write_register(g, 0x3038, 0x12);
    start(0x0000);
    gsu_run(g, 777);
    // Two different bytes in R1 make the byte order in the chunk visible.
    g->reg.r[1] = 0xA1B2;
    std::vector<uint8_t> a = save_chunk(g);
    ASSERT_EQ(a.size(), (size_t)GSU_REGISTER_BLOCK_SIZE);
    EXPECT_EQ(a[4], 0xB2);
    EXPECT_EQ(a[5], 0xA1);
    EXPECT_EQ(a[64], (uint8_t)g->reg.sfr);
    EXPECT_EQ(a[72], 0x12) << "SCBR";
    EXPECT_EQ(a[79], 1) << "CLSR";
    EXPECT_EQ(a[103], 0xD1) << "cache byte 0";
    EXPECT_EQ(a[615], 1) << "line 0 valid";
    EXPECT_EQ(a[648], 0xFF) << "pixel cache 0 offset";
    EXPECT_EQ(a[672] | a[673] << 8, 777);

    // The second core shares ROM and RAM with the first. The chunk holds neither, and this program
    // does not write RAM, so the two cannot disturb each other.
    GsuState* h = new GsuState{};
    h->rom = rom.data();
    h->rom_size = (uint32_t)rom.size();
    h->ram = ram.data();
    h->ram_size = (uint32_t)ram.size();
    gsu_reset(h);
    ASSERT_TRUE(load_chunk(h, a));
    EXPECT_EQ(save_chunk(h), a);
    // R15 is already one past the byte waiting in the pipeline, so the current address is one
    // less. It has to be right after a load too, not only while stepping.
    EXPECT_EQ(h->current_address, (uint32_t)(g->reg.r[15] - 1));
    // Both continue identically.
    gsu_run(g, 5000);
    // The target is an absolute clock. Both cores continue from 777, so they get the same budget
    // and must end in the same state.
    gsu_run(h, 5000);
    EXPECT_EQ(save_chunk(h), save_chunk(g));
    delete h;
}

// Each case damages a single byte of a good chunk. A value such as a cache line flag or a source
// register above 15 would later be used as a state or an index, so the load has to refuse it
// before anything is taken over.
TEST_F(GsuTest, SaveChunkRefusesOutOfRangeValues)
{
    start(0x8000);
    std::vector<uint8_t> good = save_chunk(g);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"modified flag", 2, 2},      {"PBR", 66, 0x80},          {"ROMBR", 67, 0x80},
        {"RAMBR", 68, 2},             {"CBR off a line", 70, 0x05}, {"SCMR", 73, 0x40},
        {"CFGR", 78, 0x01},           {"CLSR", 79, 2},            {"source register", 84, 16},
        {"destination register", 85, 0xFF}, {"ROM delay", 88, 7}, {"RAM delay", 99, 1},
        {"cache line flag", 620, 2},  {"pixel offset", 649, 0x20}, {"budget", 687, 0x40},
        // 0x060000 = 393,216 clocks: more than the 357,368 of one frame.
        {"budget of more than a frame", 682, 0x06}, {"IRQ line", 688, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> bad = good;
        bad[k.offset] = k.value;
        // R3 now differs from the good chunk. If a load copied registers before noticing the bad
        // value, R3 would change and the comparison below would show it.
        g->reg.r[3] = 0x3333;
        std::vector<uint8_t> before = save_chunk(g);
        EXPECT_FALSE(load_chunk(g, bad));
        EXPECT_EQ(save_chunk(g), before) << "a refused chunk changes nothing";
    }
    std::vector<uint8_t> before = save_chunk(g);
    // One hundred bytes end just before the cache data, so the stream runs dry after the registers
    // have already been read.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
    EXPECT_FALSE(load_chunk(g, cut)) << "a short chunk";
    EXPECT_EQ(save_chunk(g), before);
}

// ---- Widescreen capture bounds --------------------------------------------------

TEST_F(GsuTest, CaptureWidthLimit)
{
    std::vector<uint8_t> colour(GSU_WS_BUFFER_BYTES), coverage(GSU_WS_BUFFER_BYTES), ram_copy(ram.size());
    GsuState* copy = new GsuState{};
    struct Case {
        uint16_t right;
        bool captured;
        uint16_t width;
    } cases[] = {{600, false, 0}, {599, true, 800}, {10, true, 211}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.right);
        gsu_reset(g);
        g->ws_mode = 1;
        g->ws_colour = colour.data();
        g->ws_coverage = coverage.data();
        g->ws_state_copy = copy;
        g->ws_ram_copy = ram_copy.data();
        g->ws_extension = 100;
        // The capture happens inside start() when R15 matches this address. All widescreen fields
        // and the bounds in RAM must therefore be in place before the start.
        g->ws_trigger_r15 = 0x8000;
        g->ws_left_address = 0x10;
        g->ws_right_address = 0x12;
        ram[0x10] = 0;
        // The bounds are 16-bit words in RAM with the low byte first; 599 is stored as $57, $02.
        ram[0x12] = (uint8_t)k.right;
        ram[0x13] = (uint8_t)(k.right >> 8);
        start(0x8000);
        EXPECT_EQ(g->ws_captured != 0, k.captured);
        if (k.captured) {
            EXPECT_EQ(g->ws_width, k.width);
        }
    }
    delete copy;
}

TEST_F(GsuTest, WidescreenReplayPlotsIntoTheWideBuffer)
{
    std::vector<uint8_t> colour(GSU_WS_BUFFER_BYTES), coverage(GSU_WS_BUFFER_BYTES), ram_copy(ram.size());
    GsuState* copy = new GsuState{};
    g->ws_mode = 1;
    g->ws_colour = colour.data();
    g->ws_coverage = coverage.data();
    g->ws_state_copy = copy;
    // The replay works on this copy. The real RAM is compared at the end to show that the widened
    // bounds were written only to the copy.
    g->ws_ram_copy = ram_copy.data();
    g->ws_extension = 8;
    g->ws_trigger_r15 = 0x8000;
    g->ws_rows = 4;
    g->ws_left_address = 0x10;
    g->ws_right_address = 0x12;
    ram[0x12] = 15; // right bound 15: width 8 + 15 + 8 + 1 = 32
    // R1 = left bound word, R2 = 1; COLOR 3; PLOT.
    put(0, {0xA0, 0x10, 0x11, 0x40, 0xA2, 0x01, 0xA0, 0x03, 0x4E, 0x4C, 0x00, 0x01});
    gsu_write_register(g, 0x303A, 0x00);
    start(0x8000);
    gsu_run(g, 100000);
    EXPECT_EQ(g->ws_replay_result, 1);
    EXPECT_EQ(g->ws_width, 32);
    // Both buffers are row-major with ws_width bytes to a row, so 32 * 1 + 8 is row 1, column 8.
    // Row 1 comes from R2, and coverage marks the same cell as plotted.
    EXPECT_EQ(colour[32 * 1 + 8], 3) << "the replay plotted at the widened left bound";
    EXPECT_EQ(coverage[32 * 1 + 8], 1);
    EXPECT_EQ(ram[0x10], 0) << "the replay never touches the real RAM";
    delete copy;
}

} // namespace

// ---- Hooks and the replay peer ---------------------------------------------------

namespace {

// The context serves only as a switch: null lets the program go on at the hooked address, while
// any other pointer asks the core to continue at $8005.
int skip_hook(GsuState* g, uint32_t, void* ctx)
{
    g->reg.r[5] = 0x55;
    if (ctx) {
        g->hook_continue = 1;
        g->hook_continue_pc = 0x8005;
    }
    return 0;
}

// Plants the word $8899 at $10 in the peer's RAM only. The main RAM holds 0 there, so the stored
// result tells which memory a core has read.
uint8_t peer_prepare(void*, GsuState*, uint8_t* peer_ram)
{
    peer_ram[0x10] = 0x99;
    peer_ram[0x11] = 0x88;
    return 1;
}

// The callback reports through these globals, so the test clears them before starting the GSU.
GsuState* g_peer_done_with = nullptr;
int g_peer_done_calls = 0;
void peer_done(void*, GsuState* peer)
{
    g_peer_done_with = peer;
    g_peer_done_calls++;
}

} // namespace

// The hook sits on $8002, behind two INC R1 and before three INC R2. R1 = 2 in both cases shows
// that the code ahead of the hook ran; continuing at $8005 jumps over all three INC R2 and leaves
// R2 at 0.
TEST_F(GsuTest, HooksRunNativeRoutines)
{
    struct Case {
        const char* name;
        bool resume;
        uint16_t r2;
    } cases[] = {{"hook carries on", false, 3}, {"hook resumes elsewhere", true, 0}};
    int token = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Besides the core state this clears R1 and R2, which the second case needs because the
        // first one leaves 2 and 3 in them.
        gsu_reset(g);
        GsuHook hook{0x008002, skip_hook, k.resume ? &token : nullptr};
        g->hooks = &hook;
        g->hook_count = 1;
        exec({0xD1, 0xD1, 0xD2, 0xD2, 0xD2, 0x00, 0x01}, {});
        EXPECT_EQ(g->reg.r[1], 2);
        EXPECT_EQ(g->reg.r[2], k.r2);
        EXPECT_EQ(g->reg.r[5], 0x55);
        // The hook is local to this pass of the loop, so the core must let go of it before it is
        // destroyed.
        g->hooks = nullptr;
        g->hook_count = 0;
    }
}

TEST_F(GsuTest, ReplayPeerRunsACopy)
{
    std::vector<uint8_t> peer_ram(ram.size());
    GsuState* p = new GsuState{};
    // The RAM pointer and callbacks are set up in advance. Arming copies the main state over the
    // peer, and these fields have to survive that copy.
    p->peer_ram = peer_ram.data();
    p->peer_trigger_r15 = 0x8000;
    p->peer_prepare = peer_prepare;
    p->peer_done = peer_done;
    g->peer = p;
    g_peer_done_calls = 0;
    g_peer_done_with = nullptr;
    // LDW (R1); STW (R2) with R1 = $10, R2 = $20.
    put(0, {0xA1, 0x10, 0xA2, 0x20, 0x41, 0x32, 0x00, 0x01});
    start(0x8000);
    EXPECT_EQ(p->peer_armed, 1);
    EXPECT_EQ(p->ram, peer_ram.data());
    // The copied state must not bring along the main GSU's peer pointer, which would make the peer
    // its own peer.
    EXPECT_EQ(p->peer, nullptr);
    gsu_run(g, 10000);
    EXPECT_FALSE(g->reg.sfr & GSU_SFR_GO);
    EXPECT_EQ(g_peer_done_calls, 1);
    EXPECT_EQ(g_peer_done_with, p);
    EXPECT_EQ(ram[0x20], 0x00) << "the main GSU saw its own RAM";
    EXPECT_EQ(peer_ram[0x20], 0x99) << "the peer ran on the prepared copy";
    // The high byte of STW is still in the RAM buffer when STOP is reached, so this byte checks
    // that the buffer is drained before peer_done is called.
    EXPECT_EQ(peer_ram[0x21], 0x88) << "the peer's last write-back lands before it reports";
    EXPECT_EQ(p->peer_ram, peer_ram.data()) << "the peer keeps its own fields";
    gsu_reset(g);
    EXPECT_EQ(g->peer, p) << "reset keeps the peer";
    EXPECT_EQ(p->peer_pending, 0);
    // The peer is detached before it is deleted, because g stays alive until TearDown.
    g->peer = nullptr;
    delete p;
}

// Arbitrary programs on an odd-sized ROM and a small RAM: every bank, plot
// coordinate and cache index the guest picks stays inside the buffers, and
// every state the GSU reaches is one its save chunk accepts again.
TEST_F(GsuTest, ArbitraryProgramsStayInBoundsAndSaveCleanly)
{
    // A ROM of 3001 bytes is not a power of two, so address masking alone cannot keep reads inside
    // it.
    std::vector<uint8_t> odd_rom(3001), small_ram(2048);
    // The constant seed gives the same programs on each run, so a failing round can be repeated.
    // Bits 16 to 23 are used because the low bits of such a generator repeat after a short period.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (uint8_t)(seed >> 16);
    };
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        for (auto& b : odd_rom) b = next();
        GsuState* h = new GsuState{};
        h->rom = odd_rom.data();
        h->rom_size = (uint32_t)odd_rom.size();
        h->ram = small_ram.data();
        h->ram_size = (uint32_t)small_ram.size();
        gsu_reset(h);
        gsu_write_register(h, 0x303A, next());
        gsu_write_register(h, 0x3038, next());
        gsu_write_register(h, 0x3039, next());
        gsu_write_register(h, 0x3037, next());
        gsu_write_register(h, 0x3034, next());
        // This covers R0 to R14 only. R15 is written last, after all the mode registers, since its
        // high byte starts the program.
        for (uint16_t a = 0x3000; a < 0x301E; a++) gsu_write_register(h, a, next());
        gsu_write_register(h, 0x301E, next());
        gsu_write_register(h, 0x301F, next());
        gsu_run(h, 300000);
        std::vector<uint8_t> chunk = save_chunk(h);
        // The receiving state has no ROM or RAM attached, so the chunk has to be accepted on its
        // own contents.
        GsuState* k = new GsuState{};
        gsu_reset(k);
        EXPECT_TRUE(load_chunk(k, chunk));
        delete k;
        delete h;
    }
}

// The S-CPU side through the cartridge: the register window, RAM in bank
// $70 and a catch-up that runs the program.
TEST(GsuCartridge, StartsThroughTheRegisterWindow)
{
    std::vector<uint8_t> rom(0x10000, 0x00);
    const uint8_t code[] = {0xA0, 0x2A, 0xA1, 0x00, 0x31, 0x00, 0x01}; // R0 = 42; STW (R1 = 0)
    std::memcpy(rom.data(), code, sizeof code);
    Cartridge* c = cart_create(rom.data(), (uint32_t)rom.size(), CART_MAP_GSU, 64 * 1024, 0);
    // A failed creation ends the test here, before the pointers are used.
    ASSERT_TRUE(c && c->gsu);
    uint64_t clock = 0;
    // The cartridge keeps a pointer to this local clock and sees changes through it, so the
    // variable must outlive every call that reads the time.
    c->master_clock = &clock;
    cart_write(c, 0x00, 0x301E, 0x00);
    cart_write(c, 0x00, 0x301F, 0x80);
    EXPECT_TRUE(cart_read(c, 0x00, 0x3030) & GSU_SFR_GO);
    // Time moves only when the test moves it. Until here the clock is still 0, which is why GO
    // could be read as set although the program is short.
    clock = 10000;
    cart_catch_up_to_cpu(c);
    EXPECT_FALSE(cart_read(c, 0x00, 0x3030) & GSU_SFR_GO);
    EXPECT_TRUE(cart_irq_pending(c));
    // The GSU has stopped, so the S-CPU may read its RAM again; $70:0000 is the first byte, where
    // STW put the low half of R0.
    EXPECT_EQ(cart_read(c, 0x70, 0x0000), 42);
    EXPECT_EQ(cart_read(c, 0x00, 0x3000), 42) << "R0 low";
    // This read also acknowledges the interrupt, so the pending check before it and the one after
    // it must stay in this order.
    EXPECT_TRUE(cart_read(c, 0x00, 0x3031) & 0x80);
    EXPECT_FALSE(cart_irq_pending(c));
    cart_destroy(c);
}
