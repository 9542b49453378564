// SA-1: the S-CPU's registers and memory map, the SA-1 CPU's own bus
// (I-RAM, BW-RAM and its bitmap view, vectors), the run loop in lock-step
// with a clock, interrupts in both directions, DMA and both character
// conversions, the arithmetic unit, the bit reader, the H/V timer, the
// native-routine hook and the save chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/sa1.h"
#include "runtime/bus.h"
#include "runtime/cpu65816.h"
#include "runtime/state_stream.h"
#include "tests/runtime/machine_fixture.h"

namespace {

struct Sa1Fixture : ::testing::Test {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> bwram;
    Sa1State* s = nullptr;

    void SetUp() override
    {
        rom.assign(0x800000, 0);
        // Each 64 KB block carries its own number in every byte, so a read
        // shows which block the mapping chose.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)((i >> 16) ^ (i & 0x0F));
        bwram.assign(0x40000, 0);
        s = sa1_create();
        sa1_attach_memory(s, rom.data(), (uint32_t)rom.size(), bwram.data(), (uint32_t)bwram.size());
    }
    void TearDown() override { sa1_destroy(s); }

    // Places a program at ROM offset 0 ($00:8000 with the power-on slots).
    void load_program(std::initializer_list<uint8_t> code, uint32_t at = 0)
    {
        uint32_t i = at;
        for (uint8_t b : code) rom[i++] = b;
    }
    // S-CPU starts the SA-1 at $00:pc.
    void start_sa1(uint16_t pc)
    {
        sa1_cpu_write(s, 0x00, 0x2203, (uint8_t)pc);
        sa1_cpu_write(s, 0x00, 0x2204, (uint8_t)(pc >> 8));
        sa1_cpu_write(s, 0x00, 0x2200, 0x00);
    }
    void sa1_w(uint16_t addr, uint8_t v) { sa1_bus_write(s, addr, v); }
    uint8_t sa1_r(uint16_t addr) { return sa1_bus_read(s, addr); }
};

// ---- S-CPU registers ----------------------------------------------------------

TEST_F(Sa1Fixture, StatusRegisterAndOpenBus)
{
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2301, 0x5A), 0x5A);
    EXPECT_EQ(s->last_data, 0x5A);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2300, 0x5A), 0x00);
    sa1_w(0x2209, 0x83); // SA-1: IRQ to S-CPU, message 3
    s->regs[SA1_R_SFR_CHDMA] = 1;
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0x2300, 0), 0xA3);
    sa1_w(0x2209, 0x10); // SIV off, SNV on, message 0 (IRQ flag stays)
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2300, 0), 0xB0);
    sa1_cpu_write(s, 0x00, 0x2202, 0xA0);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2300, 0), 0x10);
    EXPECT_EQ(sa1_cpu_read(nullptr, 0x00, 0x2300, 0x77), 0x77);
}

TEST_F(Sa1Fixture, ControlRegisterSetsRequestsAndPending)
{
    const struct {
        uint8_t value;
        uint8_t irq_req, wait, reset, nmi_req, msg, pend_irq, pend_nmi;
    } cases[] = {
        {0x90, 1, 0, 0, 1, 0, 1, 1},
        {0x20, 0, 0, 1, 0, 0, 0, 0},
        {0x47, 0, 1, 0, 0, 7, 0, 0},
        {0x0F, 0, 0, 0, 0, 15, 0, 0},
    };
    for (const auto& c : cases) {
        sa1_reset(s);
        sa1_cpu_write(s, 0x00, 0x2200, c.value);
        EXPECT_EQ(s->regs[SA1_R_CPU_IRQ_REQ], c.irq_req) << std::hex << (int)c.value;
        EXPECT_EQ(s->regs[SA1_R_CPU_WAIT], c.wait);
        EXPECT_EQ(s->regs[SA1_R_CPU_RESET], c.reset);
        EXPECT_EQ(s->regs[SA1_R_CPU_NMI_REQ], c.nmi_req);
        EXPECT_EQ(s->regs[SA1_R_MSG_TO_SA1], c.msg);
        EXPECT_EQ(s->regs[SA1_R_PEND_IRQ], c.pend_irq);
        EXPECT_EQ(s->regs[SA1_R_PEND_NMI], c.pend_nmi);
        EXPECT_EQ(sa1_r(0x2301) & 0x0F, c.msg); // the SA-1 sees the message
    }
}

// ---- Memory maps ----------------------------------------------------------------

TEST_F(Sa1Fixture, IramWriteEnablesPerPage)
{
    const struct {
        uint8_t siwp;
        uint16_t addr;
        bool stored;
    } cases[] = {{0x01, 0x3100, false}, {0x02, 0x3100, true}, {0x80, 0x37FF, true}, {0x7F, 0x37FF, false}};
    for (const auto& c : cases) {
        sa1_reset(s);
        sa1_cpu_write(s, 0x00, 0x2229, c.siwp);
        sa1_cpu_write(s, 0x00, c.addr, 0x99);
        EXPECT_EQ(sa1_cpu_read(s, 0x00, c.addr, 0), c.stored ? 0x99 : 0x00) << std::hex << c.addr;
        // The SA-1 sees the same byte at $0000-$07FF and $3000-$37FF.
        EXPECT_EQ(sa1_r(c.addr & 0x7FF), c.stored ? 0x99 : 0x00);
    }
    // The SA-1's own writes follow CIWP.
    sa1_w(0x0010, 0x11);
    EXPECT_EQ(s->iram[0x10], 0);
    sa1_w(0x222A, 0x01);
    sa1_w(0x0010, 0x11);
    EXPECT_EQ(s->iram[0x10], 0x11);
}

TEST_F(Sa1Fixture, BwramProtectionAndWindows)
{
    sa1_cpu_write(s, 0x00, 0x2228, 0x02); // protect offsets below $400
    const struct {
        uint8_t bank;
        uint16_t addr;
        uint32_t offset;
        bool stored;
    } cases[] = {
        {0x40, 0x03FF, 0x003FF, false},
        {0x40, 0x0400, 0x00400, true},
        {0x41, 0x0000, 0x10000, true},
        {0x00, 0x6000, 0x00000, false},
    };
    for (const auto& c : cases) {
        sa1_cpu_write(s, c.bank, c.addr, 0x5C);
        EXPECT_EQ(bwram[c.offset], c.stored ? 0x5C : 0) << std::hex << (int)c.bank << ":" << c.addr;
    }
    sa1_cpu_write(s, 0x00, 0x2226, 0x80); // S-CPU write enable lifts the protection
    sa1_cpu_write(s, 0x00, 0x6000, 0x5C);
    EXPECT_EQ(bwram[0], 0x5C);
    sa1_cpu_write(s, 0x00, 0x2224, 0x03); // window bank 3
    sa1_cpu_write(s, 0x80, 0x7FFF, 0x66);
    EXPECT_EQ(bwram[3 * 0x2000 + 0x1FFF], 0x66);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x7FFF, 0), 0x66);
    EXPECT_EQ(sa1_cpu_read(s, 0x40, 0x7FFF, 0), 0x66);
    EXPECT_EQ(sa1_rom_pointer(s, 0x00, 0x7FFF), &bwram[0x7FFF]);
    EXPECT_EQ(sa1_rom_pointer(s, 0x41, 0x0002), &bwram[0x10002]);
    EXPECT_EQ(sa1_rom_pointer(s, 0x00, 0x3005), &s->iram[5]);
    // Offsets past the BW-RAM wrap into it ($4F:FFFF of a 256 KB BW-RAM).
    EXPECT_EQ(sa1_rom_pointer(s, 0x4F, 0xFFFF), &bwram[0x3FFFF]);
    // A BW-RAM whose size is not a power of two: offsets reduce by remainder,
    // on both sides and for DMA.
    sa1_attach_memory(s, rom.data(), (uint32_t)rom.size(), bwram.data(), 0x3000);
    sa1_cpu_write(s, 0x40, 0x5000, 0x21);
    EXPECT_EQ(bwram[0x2000], 0x21);
    EXPECT_EQ(sa1_rom_pointer(s, 0x4F, 0xFFFF), &bwram[0xFFFFF % 0x3000]);
    sa1_w(0x2227, 0x80);
    sa1_bus_write(s, 0x4F0000, 0x31);
    EXPECT_EQ(bwram[0xF0000 % 0x3000], 0x31);
    // No BW-RAM: reads give the open-bus value, pointers are null.
    sa1_attach_memory(s, rom.data(), (uint32_t)rom.size(), nullptr, 0);
    EXPECT_EQ(sa1_cpu_read(s, 0x40, 0x0000, 0xA5), 0xA5);
    EXPECT_EQ(sa1_rom_pointer(s, 0x40, 0x0000), nullptr);
}

TEST_F(Sa1Fixture, RomBankController)
{
    auto block = [&](uint32_t off) { return rom[off]; };
    struct Case {
        const char* name;
        uint8_t slot_reg;   // $2220-$2223 index
        uint8_t slot_value;
        uint8_t bank;
        uint16_t addr;
        uint32_t offset;
    };
    const Case cases[] = {
        {"$00:8000 slot C unmapped", 0, 0x05, 0x00, 0x8000, 0x000000},
        {"$00:8000 slot C bit 7 bank 5", 0, 0x85, 0x00, 0x8000, 0x500000},
        {"$20:8000 slot D linear", 1, 0x06, 0x20, 0x8000, 0x100000},
        {"$3F:FFFF slot D mapped", 1, 0x86, 0x3F, 0xFFFF, 0x6FFFFF},
        {"$80:8000 slot E linear", 2, 0x00, 0x80, 0x8000, 0x200000},
        {"$A0:8000 slot F mapped", 3, 0x87, 0xA0, 0x8000, 0x700000},
        {"$C0:0000 uses slot C bank whatever bit 7", 0, 0x04, 0xC0, 0x0000, 0x400000},
        {"$F1:2345 slot F bank", 3, 0x02, 0xF1, 0x2345, 0x212345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa1_reset(s);
        sa1_cpu_write(s, 0x00, (uint16_t)(0x2220 + c.slot_reg), c.slot_value);
        EXPECT_EQ(sa1_cpu_read(s, c.bank, c.addr, 0), block(c.offset));
        EXPECT_EQ(sa1_rom_pointer(s, c.bank, c.addr), &rom[c.offset]);
        EXPECT_EQ(sa1_bus_read(s, ((uint32_t)c.bank << 16) | c.addr), block(c.offset));
    }
    // A ROM smaller than the mapping reduces by its size.
    sa1_attach_memory(s, rom.data(), 0x300000, bwram.data(), (uint32_t)bwram.size());
    sa1_reset(s);
    sa1_cpu_write(s, 0x00, 0x2220, 0x85);
    EXPECT_EQ(sa1_rom_pointer(s, 0x00, 0x8000), &rom[0x500000 % 0x300000]);
    // Unmapped S-CPU space returns open bus.
    EXPECT_EQ(sa1_cpu_read(s, 0x50, 0x0000, 0xEE), 0xEE);
}

TEST_F(Sa1Fixture, ScpuVectorReplacement)
{
    rom[0x7FEA] = 0x11; // ROM NMI vector bytes ($00:FFEA)
    sa1_w(0x220C, 0x34);
    sa1_w(0x220D, 0x12);
    sa1_w(0x220E, 0x78);
    sa1_w(0x220F, 0x56);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEA, 0), rom[0x7FEA]);
    EXPECT_NE(sa1_rom_pointer(s, 0x00, 0xFFEA), nullptr);
    sa1_w(0x2209, 0x50); // SNV and SIV selected
    const struct {
        uint16_t addr;
        uint8_t v;
    } cases[] = {{0xFFEA, 0x34}, {0xFFEB, 0x12}, {0xFFEE, 0x78}, {0xFFEF, 0x56}};
    for (const auto& c : cases) {
        EXPECT_EQ(sa1_cpu_read(s, 0x00, c.addr, 0), c.v);
        EXPECT_EQ(sa1_rom_pointer(s, 0x00, c.addr), nullptr);
    }
    EXPECT_EQ(sa1_cpu_read(s, 0x01, 0xFFEA, 0), rom[0xFFEA]); // bank 1 is plain ROM
}

TEST_F(Sa1Fixture, BitmapViewOfBwram)
{
    sa1_w(0x2227, 0x80); // SA-1 BW-RAM write enable
    // 4 bpp: two pixels a byte, pixel 0 low.
    sa1_bus_write(s, 0x600000, 0x0A);
    sa1_bus_write(s, 0x600001, 0x1B);
    EXPECT_EQ(bwram[0], 0xBA);
    EXPECT_EQ(sa1_bus_read(s, 0x600001), 0x0B);
    // 2 bpp: four pixels a byte.
    sa1_w(0x223F, 0x80);
    sa1_bus_write(s, 0x600004, 3);
    sa1_bus_write(s, 0x600007, 2);
    EXPECT_EQ(bwram[1], 0x83);
    EXPECT_EQ(sa1_bus_read(s, 0x600007), 2);
    // $6000-$7FFF with BMAP bit 7: the bitmap view, window 1 (8 KB pixels).
    sa1_w(0x2225, 0x81);
    sa1_bus_write(s, 0x006000, 1);
    EXPECT_EQ(bwram[0x2000 >> 2], 1);
    // Without bit 7: plain BW-RAM, window 2.
    sa1_w(0x2225, 0x02);
    sa1_bus_write(s, 0x006001, 0x77);
    EXPECT_EQ(bwram[0x4001], 0x77);
    EXPECT_EQ(sa1_bus_read(s, 0x406001 - 0x2000), 0x77);
}

// ---- Run loop ---------------------------------------------------------------------

TEST_F(Sa1Fixture, HeldInResetOnlyTheClockMoves)
{
    load_program({0xA9, 0x42, 0x8D, 0x00, 0x30});
    sa1_run(s, 1001);
    EXPECT_EQ(s->clock, 1002u);
    EXPECT_EQ(s->instructions, 0u);
    // Wait (CCNT bit 6) also holds it after leaving reset.
    sa1_cpu_write(s, 0x00, 0x2200, 0x40);
    sa1_run(s, 2000);
    EXPECT_EQ(s->instructions, 0u);
    EXPECT_EQ(s->clock, 2000u);
}

TEST_F(Sa1Fixture, ProgramRunsInLockStepWithTheClock)
{
    // $8000: LDA #$FF; STA $222A; LDA #$42; STA $3000; loop: INC $3000; BRA loop
    load_program({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x42, 0x8D, 0x00, 0x30, 0xEE, 0x00, 0x30, 0x80, 0xFB});
    rom[0x1000] = 0xEA; // not reached
    start_sa1(0x8000);
    ASSERT_EQ(s->cpu->pc, 0x8000);
    ASSERT_EQ(s->cpu->pb, 0);
    // Each SA-1 cycle is two master clocks: 2 + 4 + 2 + 4 cycles.
    sa1_run(s, 24);
    EXPECT_EQ(s->instructions, 4u);
    EXPECT_EQ(s->clock, 24u);
    EXPECT_EQ(s->iram[0], 0x42);
    sa1_run(s, 24 + 12); // INC abs (6 cycles)
    EXPECT_EQ(s->iram[0], 0x43);
    EXPECT_EQ(s->instructions, 5u);
    sa1_run(s, 36); // already there: nothing
    EXPECT_EQ(s->instructions, 5u);
    sa1_run(s, 37); // one more step even when only one clock short
    EXPECT_EQ(s->instructions, 6u);
    EXPECT_EQ(s->cpu->pc, 0x800A);
}

TEST_F(Sa1Fixture, AJumpOfTheClockRunsOnlyItsLastSecond)
{
    load_program({0x1A, 0x80, 0xFD});  // inc a; bra $8000: 5 cycles, 10 master clocks a turn
    start_sa1(0x8000);
    const uint64_t target = 3ull * 21477272;
    sa1_run(s, target);
    EXPECT_GE(s->clock, target);
    EXPECT_LT(s->clock, target + 10);
    EXPECT_NEAR((double)s->instructions, 21477272.0 / 5, 2.0);
    // Held, the timer still moves over the whole gap: its lines and dots
    // follow the master clock the same way.
    sa1_reset(s);
    sa1_run(s, target);
    const uint32_t h = s->timer_h;
    const uint16_t v = s->timer_v;
    EXPECT_EQ(h, (uint32_t)(target % 1364));
    EXPECT_EQ(v, (uint16_t)((target / 1364) % 262));
}

TEST_F(Sa1Fixture, InterruptsFromTheScpu)
{
    // main: LDA #$FF; STA $222A; LDA #$90; STA $220A (CIE: IRQ + NMI); CLI; loop: BRA loop
    load_program({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x90, 0x8D, 0x0A, 0x22, 0x58, 0x80, 0xFE});
    // IRQ at $9000: INC $3001; LDA #$80; STA $220B (acknowledge); RTI
    load_program({0xEE, 0x01, 0x30, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40}, 0x1000);
    // NMI at $9100: INC $3002; RTI (taking it acknowledges it)
    load_program({0xEE, 0x02, 0x30, 0x40}, 0x1100);
    sa1_cpu_write(s, 0x00, 0x2207, 0x00);
    sa1_cpu_write(s, 0x00, 0x2208, 0x90);
    sa1_cpu_write(s, 0x00, 0x2205, 0x00);
    sa1_cpu_write(s, 0x00, 0x2206, 0x91);
    start_sa1(0x8000);
    sa1_run(s, 200);
    EXPECT_EQ(s->iram[1], 0);
    sa1_cpu_write(s, 0x00, 0x2200, 0x80); // IRQ to the SA-1 (stays out of reset)
    sa1_run(s, 600);
    EXPECT_EQ(s->iram[1], 1); // taken once: acknowledged, the line dropped
    EXPECT_EQ(s->regs[SA1_R_PEND_IRQ], 0);
    sa1_cpu_write(s, 0x00, 0x2200, 0x10); // NMI
    sa1_run(s, 1000);
    EXPECT_EQ(s->iram[2], 1);
    // With CIE bit 4 clear an NMI request stays pending and is not taken.
    sa1_w(0x220A, 0x80);
    sa1_cpu_write(s, 0x00, 0x2200, 0x10);
    sa1_run(s, 1400);
    EXPECT_EQ(s->iram[2], 1);
    EXPECT_EQ(s->regs[SA1_R_PEND_NMI], 1);
    EXPECT_EQ(sa1_r(0x2301) & 0x10, 0x10);
}

TEST_F(Sa1Fixture, InterruptToTheScpu)
{
    EXPECT_FALSE(sa1_irq_to_cpu_pending(s));
    sa1_w(0x2209, 0x80);
    EXPECT_FALSE(sa1_irq_to_cpu_pending(s)); // SIE bit 7 clear
    sa1_cpu_write(s, 0x00, 0x2201, 0x80);
    EXPECT_TRUE(sa1_irq_to_cpu_pending(s));
    sa1_cpu_write(s, 0x00, 0x2202, 0x80);
    EXPECT_FALSE(sa1_irq_to_cpu_pending(s));
    // The character-conversion line has its own enable.
    s->regs[SA1_R_SFR_CHDMA] = 1;
    EXPECT_FALSE(sa1_irq_to_cpu_pending(s));
    sa1_cpu_write(s, 0x00, 0x2201, 0x20);
    EXPECT_TRUE(sa1_irq_to_cpu_pending(s));
    EXPECT_FALSE(sa1_irq_to_cpu_pending(nullptr));
}

struct HookLog {
    int calls = 0;
    Sa1HookInfo last{};
};

int record_hook(void* ctx, const Sa1HookInfo* info)
{
    HookLog* log = (HookLog*)ctx;
    log->calls++;
    log->last = *info;
    return 1;
}

TEST_F(Sa1Fixture, NativeRoutineHook)
{
    // $8000: LDX #$07; NOP; loop: BRA loop  (the hook watches the NOP)
    load_program({0xA2, 0x07, 0xEA, 0x80, 0xFE});
    HookLog log;
    s->hook_fn = record_hook;
    s->hook_ctx = &log;
    s->hook_addresses[0] = 0x008002;
    s->hook_count = 0;
    start_sa1(0x8000);
    sa1_run(s, 100);
    EXPECT_EQ(log.calls, 0); // an empty list never calls
    sa1_reset(s);
    s->hook_count = 1;
    start_sa1(0x8000);
    sa1_run(s, 100);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.last.address, 0x008002u);
    EXPECT_EQ(log.last.x, 7);
    EXPECT_EQ(log.last.iram, s->iram);
    EXPECT_EQ(log.last.iram_size, 2048u);
    EXPECT_EQ(log.last.bwram_size, bwram.size());
    EXPECT_EQ(log.last.clock, 4u); // after LDX (2 cycles)
}

// ---- DMA and character conversion --------------------------------------------------

TEST_F(Sa1Fixture, DmaCopiesAndChargesCycles)
{
    struct Case {
        const char* name;
        uint8_t dcnt;      // $2230
        uint32_t src, dst; // SDA, DDA
        uint16_t count;
        uint32_t bytes, cost;
    };
    const Case cases[] = {
        {"ROM to I-RAM", 0x80, 0xC10000, 0x000100, 16, 16, 1},
        {"BW-RAM to I-RAM", 0x81, 0x000000, 0x000200, 8, 8, 2},
        {"I-RAM to BW-RAM", 0x86, 0x000100, 0x001000, 16, 16, 2},
        {"ROM to I-RAM, 0 count", 0x80, 0xC00000, 0x000000, 0, 65536, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa1_reset(s);
        sa1_w(0x2227, 0x80);
        for (int i = 0; i < 8; i++) bwram[i] = (uint8_t)(0xB0 + i);
        sa1_w(0x2230, c.dcnt);
        sa1_w(0x2238, (uint8_t)c.count);
        sa1_w(0x2239, (uint8_t)(c.count >> 8));
        sa1_w(0x2232, (uint8_t)c.src);
        sa1_w(0x2233, (uint8_t)(c.src >> 8));
        sa1_w(0x2234, (uint8_t)(c.src >> 16));
        if (c.dcnt & 0x04) {
            for (int i = 0; i < 16; i++) s->iram[0x100 + i] = (uint8_t)(0x40 + i);
        }
        s->extra_cycles = 0;
        sa1_w(0x2235, (uint8_t)c.dst);
        sa1_w(0x2236, (uint8_t)(c.dst >> 8));
        if (c.dcnt & 0x04) sa1_w(0x2237, (uint8_t)(c.dst >> 16));
        EXPECT_EQ(s->extra_cycles, c.bytes * c.cost);
        EXPECT_EQ(s->regs[SA1_R_PEND_DMA], 1);
        EXPECT_EQ(s->regs[SA1_R_DTC] | s->regs[SA1_R_DTC + 1], 0);
        switch (c.dcnt & 7) {
        case 0: EXPECT_EQ(s->iram[(c.dst + 3) & 0x7FF], rom[(c.src & 0xFFFFF) + 3]); break;
        case 1: EXPECT_EQ(s->iram[c.dst + 7], 0xB7); break;
        default: EXPECT_EQ(bwram[c.dst + 15], 0x4F); break;
        }
    }
}

TEST_F(Sa1Fixture, CharacterConversionType1)
{
    // 4 bpp, 2 characters a line: F = 8, character 3 starts at source + 68.
    std::memset(bwram.data(), 0, 256);
    const uint8_t row0[4] = {0x21, 0x00, 0x00, 0xF0}; // pixels 1, 2, 0, 0, 0, 0, 0, 15
    std::memcpy(&bwram[68], row0, 4);
    bwram[68 + 8] = 0x03; // row 1: pixel 0 = 3
    sa1_w(0x2230, 0xB0);  // DMA on, character conversion, type 1
    sa1_w(0x2231, 0x05);  // 4 bpp, size 1
    sa1_w(0x2232, 0x00);
    sa1_w(0x2233, 0x00);
    sa1_w(0x2234, 0x00);
    sa1_w(0x2235, 0x00);
    sa1_w(0x2236, 0x30); // destination I-RAM $3000: conversion starts
    EXPECT_EQ(s->char_conv_active, 1);
    EXPECT_EQ(s->regs[SA1_R_SFR_CHDMA], 1);
    const struct {
        uint32_t bwram_offset;
        uint8_t expect;
    } reads[] = {
        {96 + 0, 0x81},  // row 0 plane 0: pixel 0 and pixel 7
        {96 + 1, 0x41},  // row 0 plane 1: pixel 1 and pixel 7
        {96 + 16, 0x01}, // row 0 plane 2
        {96 + 17, 0x01}, // row 0 plane 3
        {96 + 2, 0x80},  // row 1 plane 0
        {96 + 3, 0x80},  // row 1 plane 1
        {96 + 18, 0x00},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(sa1_cpu_read(s, 0x40, (uint16_t)r.bwram_offset, 0), r.expect) << r.bwram_offset;
    }
    sa1_w(0x2231, 0x85); // end of conversion: plain BW-RAM again
    EXPECT_EQ(s->char_conv_active, 0);
    EXPECT_EQ(sa1_cpu_read(s, 0x40, 68, 0), 0x21);
}

TEST_F(Sa1Fixture, CharacterConversionType2)
{
    sa1_w(0x2230, 0xA0); // DMA on, character conversion, type 2
    sa1_w(0x2231, 0x02); // 2 bpp
    sa1_w(0x2235, 0x00);
    sa1_w(0x2236, 0x01); // destination $0100
    const uint8_t row[8] = {1, 2, 3, 0, 0, 0, 0, 1};
    for (int j = 0; j < 8; j++) sa1_w((uint16_t)(0x2240 + j), row[j]);
    EXPECT_EQ(s->iram[0x100], 0xA1); // plane 0
    EXPECT_EQ(s->iram[0x101], 0x60); // plane 1
    for (int j = 0; j < 8; j++) sa1_w((uint16_t)(0x2248 + j), (uint8_t)(j == 0 ? 3 : 0));
    EXPECT_EQ(s->iram[0x102], 0x80); // row 1
    EXPECT_EQ(s->iram[0x103], 0x80);
}

// ---- Arithmetic unit and bit reader -----------------------------------------------

TEST_F(Sa1Fixture, ArithmeticUnit)
{
    struct Case {
        const char* name;
        uint8_t mode;
        int16_t a;
        uint16_t b;
        uint64_t result; // 40 bits as read from $2306-$230A
    };
    const Case cases[] = {
        {"multiply", 0, 300, 200, 60000},
        {"multiply signed", 0, -3, 7, 0xFFFFFFFFEBull}, // sign-extended to 40 bits
        {"multiply both negative", 0, -2, (uint16_t)-4, 8},
        {"divide", 1, 100, 7, 14 | (2u << 16)},
        {"divide negative dividend", 1, -7, 2, 0xFFFCu | (1u << 16)},
        {"divide by zero", 1, 123, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa1_w(0x2250, c.mode);
        sa1_w(0x2251, (uint8_t)c.a);
        sa1_w(0x2252, (uint8_t)((uint16_t)c.a >> 8));
        sa1_w(0x2253, (uint8_t)c.b);
        sa1_w(0x2254, (uint8_t)(c.b >> 8));
        uint64_t r = 0;
        for (int i = 0; i < 5; i++) r |= (uint64_t)sa1_r((uint16_t)(0x2306 + i)) << (8 * i);
        EXPECT_EQ(r, c.result);
    }
    // Cumulative sum: products add up in 40 bits; overflow sets $230B bit 7.
    sa1_w(0x2250, 0x02);
    const int16_t pairs[][2] = {{1000, 1000}, {-10, 5}, {3, 3}};
    for (const auto& p : pairs) {
        sa1_w(0x2251, (uint8_t)p[0]);
        sa1_w(0x2252, (uint8_t)((uint16_t)p[0] >> 8));
        sa1_w(0x2253, (uint8_t)p[1]);
        sa1_w(0x2254, (uint8_t)((uint16_t)p[1] >> 8));
    }
    uint64_t sum = 0;
    for (int i = 0; i < 5; i++) sum |= (uint64_t)sa1_r((uint16_t)(0x2306 + i)) << (8 * i);
    EXPECT_EQ(sum, 1000000u - 50u + 9u);
    EXPECT_EQ(sa1_r(0x230B), 0);
    // 0x7FFF * 0x7FFF added 600 times passes 2^39.
    sa1_w(0x2251, 0xFF);
    sa1_w(0x2252, 0x7F);
    sa1_w(0x2253, 0xFF);
    for (int i = 0; i < 600; i++) sa1_w(0x2254, 0x7F);
    EXPECT_EQ(sa1_r(0x230B), 0x80);
    sa1_w(0x2250, 0x02); // a fresh sum clears the accumulator and the flag
    EXPECT_EQ(sa1_r(0x2306), 0);
    EXPECT_EQ(sa1_r(0x230B), 0);
}

TEST_F(Sa1Fixture, VariableLengthBitReader)
{
    // Bits read least significant first from $C0:0010.
    rom[0x10] = 0xA5;
    rom[0x11] = 0x3C;
    rom[0x12] = 0xF0;
    rom[0x13] = 0x0F;
    sa1_w(0x2259, 0x10);
    sa1_w(0x225A, 0x00);
    sa1_w(0x225B, 0xC0);
    EXPECT_EQ(sa1_r(0x230C), 0xA5);
    EXPECT_EQ(sa1_r(0x230D), 0x3C);
    EXPECT_EQ(sa1_r(0x230D), 0x3C); // fixed mode: reads do not advance
    sa1_w(0x2258, 0x04);            // fixed mode: advance 4 bits
    EXPECT_EQ(sa1_r(0x230C), 0xCA);
    EXPECT_EQ(sa1_r(0x230D), 0x03);
    sa1_w(0x2258, 0x0C); // 12 more: 16 bits in, next byte boundary
    EXPECT_EQ(sa1_r(0x230C), 0xF0);
    // Auto-increment, 3 bits: each read of $230D steps.
    auto restart = [&] {
        sa1_w(0x2259, 0x10);
        sa1_w(0x225A, 0x00);
        sa1_w(0x225B, 0xC0);
    };
    restart();
    sa1_w(0x2258, 0x83);
    // 0x0FF03CA5 shifted right by 0, 3, 6 and 9.
    const uint8_t low_bytes[] = {0xA5, 0x94, 0xF2, 0x1E};
    for (uint8_t expect : low_bytes) {
        EXPECT_EQ(sa1_r(0x230C), expect);
        sa1_r(0x230D);
    }
    // Width 0 means 16.
    restart();
    sa1_w(0x2258, 0x80);
    sa1_r(0x230D);
    EXPECT_EQ(sa1_r(0x230C), 0xF0);
}

// ---- Timer ---------------------------------------------------------------------------

TEST_F(Sa1Fixture, HvTimer)
{
    struct Case {
        const char* name;
        uint8_t tmc;
        uint16_t hcnt, vcnt;
        uint32_t before, at; // master clocks: not yet matched / matched
    };
    const Case cases[] = {
        {"H only", 0x01, 10, 0, 39, 40},
        {"V only", 0x02, 0, 2, 2 * 1364 - 1, 2 * 1364},
        {"H and V", 0x03, 5, 1, 1364 + 19, 1364 + 20},
        {"linear H and V", 0x83, 5, 1, 2048 + 19, 2048 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sa1_reset(s);
        sa1_w(0x2210, c.tmc);
        sa1_w(0x2212, (uint8_t)c.hcnt);
        sa1_w(0x2213, (uint8_t)(c.hcnt >> 8));
        sa1_w(0x2214, (uint8_t)c.vcnt);
        sa1_w(0x2215, (uint8_t)(c.vcnt >> 8));
        sa1_timer_advance(s, c.before);
        EXPECT_EQ(s->regs[SA1_R_PEND_TIMER], 0);
        sa1_timer_advance(s, c.at - c.before);
        EXPECT_EQ(s->regs[SA1_R_PEND_TIMER], 1);
    }
    // Counters wrap at the end of the line and of the frame.
    sa1_reset(s);
    sa1_timer_advance(s, 262u * 1364u + 5);
    EXPECT_EQ(s->timer_v, 0);
    EXPECT_EQ(s->timer_h, 5u);
    sa1_w(0x2210, 0x80);
    sa1_w(0x2211, 0);
    sa1_timer_advance(s, 512u * 2048u + 2049);
    EXPECT_EQ(s->timer_v, 1);
    EXPECT_EQ(s->timer_h, 1u);
    EXPECT_EQ(sa1_r(0x2304), 1);
}

// ---- Save chunk ----------------------------------------------------------------------

TEST_F(Sa1Fixture, SaveChunkRoundTripAndRefusal)
{
    load_program({0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0x80, 0xFE});
    start_sa1(0x8000);
    sa1_run(s, 40);
    sa1_cpu_write(s, 0x00, 0x2221, 0x85);
    s->iram[0x123] = 0x77;
    s->timer_h = 100;
    const uint64_t size = CPU65816_SAVED_SIZE + 128 + 2048 + 8 + 8 + 4 + 2 + 1 + 1 + 1 + 1 + 4 + 4;
    std::vector<uint8_t> buf(size + 16);
    StateStream w;
    state_stream_mem_init(&w, buf.data(), buf.size(), true);
    sa1_serialize(s, &w);
    ASSERT_FALSE(w.error);
    ASSERT_EQ(w.pos, size);
    const uint64_t clock = s->clock, instructions = s->instructions;
    const uint16_t pc = s->cpu->pc;

    sa1_reset(s);
    StateStream r;
    state_stream_mem_init(&r, buf.data(), size, false);
    sa1_serialize(s, &r);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(s->clock, clock);
    EXPECT_EQ(s->instructions, instructions);
    EXPECT_EQ(s->cpu->pc, pc);
    EXPECT_EQ(s->iram[0x123], 0x77);
    EXPECT_EQ(s->regs[SA1_R_SLOT_BANK + 1], 5);
    EXPECT_EQ(s->timer_h, 100u);
    // The restored SA-1 runs on from where it was.
    sa1_run(s, clock + 6);
    EXPECT_EQ(s->instructions, instructions + 1);

    const size_t regs_at = CPU65816_SAVED_SIZE, tail = CPU65816_SAVED_SIZE + 128 + 2048;
    const struct {
        const char* name;
        size_t offset;
        uint8_t value;
    } bad[] = {
        {"slot bank above 7", regs_at + SA1_R_SLOT_BANK, 9},
        {"BW-RAM window bank above 31", regs_at + SA1_R_BMAPS, 40},
        {"protect area above 15", regs_at + SA1_R_BWPA, 16},
        {"colour depth above 2", regs_at + SA1_R_CDMA_DEPTH, 3},
        {"DMA address past 24 bits", regs_at + SA1_R_SDA + 3, 1},
        {"flag byte not 0/1", regs_at + SA1_R_CPU_RESET, 2},
        {"timer H past the line", tail + 16 + 1, 0x10},
        {"timer V past the frame", tail + 20 + 1, 0x02},
        {"interrupt kind", tail + 25, 3},
        {"bus address past 24 bits", tail + 30 + 3, 1},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> copy(buf.begin(), buf.begin() + size);
        copy[b.offset] = b.value;
        sa1_reset(s);
        s->iram[5] = 0x55;
        StateStream rr;
        state_stream_mem_init(&rr, copy.data(), size, false);
        sa1_serialize(s, &rr);
        EXPECT_TRUE(rr.error);
        EXPECT_EQ(s->clock, 0u);
        EXPECT_EQ(s->iram[5], 0x55);
        EXPECT_EQ(s->iram[0x123], 0);
        EXPECT_EQ(s->regs[SA1_R_CPU_RESET], 1);
    }
}

// ---- Through a whole machine -----------------------------------------------------------

struct Sa1MachineFixture : MachineFixture {};

TEST_F(Sa1MachineFixture, ScpuStartsTheSa1AndReadsItsResult)
{
    std::vector<uint8_t> image(0x100000, 0);
    // SA-1 program at $00:8000: enable its I-RAM writes, store $5A at $3010.
    const uint8_t code[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x5A, 0x8D, 0x10, 0x30, 0x80, 0xFE};
    std::memcpy(image.data(), code, sizeof code);
    image[0x7FFC] = 0x00;
    image[0x7FFD] = 0x80;
    SnesMachine* m = make_machine(CART_MAP_SA1, 0x10000, image);
    ASSERT_NE(m, nullptr);
    Sa1State* sa1 = m->cart->sa1;
    ASSERT_NE(sa1, nullptr);
    EXPECT_EQ(sa1->bwram, m->cart->sram);
    snes_write(m, 0x002203, 0x00);
    snes_write(m, 0x002204, 0x80);
    uint64_t start = g_cpu.master_clock;
    snes_write(m, 0x002200, 0x00);
    EXPECT_EQ(snes_read(m, 0x003010), 0x00);
    // Move the S-CPU's clock on; the next cartridge access catches up.
    g_cpu.master_clock = start + 200;
    EXPECT_EQ(snes_read(m, 0x003010), 0x5A);
    EXPECT_GE(sa1->clock, start + 200);
    EXPECT_LT(sa1->clock, start + 200 + 2 * 255);
    // The S-CPU's BW-RAM window reaches the cartridge's battery RAM.
    snes_write(m, 0x002226, 0x80);
    snes_write(m, 0x406000, 0x12);
    EXPECT_EQ(m->cart->sram[0x6000], 0x12);
}

} // namespace
