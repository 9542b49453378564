// The bridge's run modes on a real machine: call mode ends at the RTS that
// leaves the entry frame, vector mode at RTI, scheduler mode at a deadline,
// a pending IRQ, an idle loop or the step cap; writes count as progress.
#include <gtest/gtest.h>

#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/state_stream.h"
#include "test_frame_runner_fixture.h"

namespace {

struct BridgeModes : InterpFrameFixture {
    LoRomImage img;
    uint32_t saved_cap = 0;

    void SetUp() override
    {
        InterpFrameFixture::SetUp();
        saved_cap = ibr_opt().step_cap;
    }
    void TearDown() override
    {
        g_ibr_opt.step_cap = saved_cap;
        InterpFrameFixture::TearDown();
    }
    void start()
    {
        ASSERT_TRUE(boot_image(img.bytes));
        // Native mode, 8-bit A and index, interrupts off, stack at $1FF0.
        g_cpu.flag_e = 0;
        g_cpu.flag_m = 1;
        g_cpu.flag_x = 1;
        g_cpu.flag_i = 1;
        g_cpu.s = 0x1FF0;
        g_cpu.db = 0;
        g_cpu.d = 0;
        // Clock 0 would read as "no deadline" below; start one line in.
        g_cpu.master_clock = 1364;
        snes_catch_up(g_snes, g_cpu.master_clock);
    }
    // With IRQs enabled and TIMEUP pending, the scheduler run from $8000
    // (a NOP first) stops after that one instruction to take the IRQ.
    static void expect_irq_stop_after_one_step()
    {
        g_cpu.flag_i = 0;
        uint64_t instr = g_interp_instructions;
        interp_set_deadline(g_cpu.master_clock + 100000);
        EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008000), 1);
        interp_set_deadline(0);
        EXPECT_EQ(g_interp_instructions - instr, 1u);
        EXPECT_EQ(last_record().reason, IRR_IRQ_PENDING);
        EXPECT_EQ(interp_get_resume_pc(), 0x008001u);
    }
    static const ResumeRecord& last_record()
    {
        return g_interp_resume_ring[(g_interp_resume_total - 1) & (INTERP_RESUME_RING - 1)];
    }
};

TEST_F(BridgeModes, CallModeReturnsAtTheRtsThatLeavesTheEntryFrame)
{
    // $8100: JSR $8110 / LDA #$12 / STA $7E0100 / RTS;  $8110: RTS
    img.put(0x008100, {0x20, 0x10, 0x81, 0xA9, 0x12, 0x8F, 0x00, 0x01, 0x7E, 0x60});
    img.put(0x008110, {0x60});
    start();
    // The caller's JSR at $8000 left its return address ($8002) on the stack.
    g_ram[0x1FF1] = 0x02;
    g_ram[0x1FF2] = 0x80;
    uint32_t ret = 0, resume = 0;
    int r = interp_bridge_enter(&g_cpu, 0x008100, g_cpu.s, &resume, &ret, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                                false);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ret, 0x008003u);
    EXPECT_EQ(g_ram[0x0100], 0x12);
    EXPECT_EQ(g_cpu.s, 0x1FF2);
    EXPECT_EQ(g_cpu.a & 0xFF, 0x12) << "registers written back";
    EXPECT_EQ(resume, 0x008110u) << "resume PC after the first step";
}

TEST_F(BridgeModes, WaiInCallModeDoesNotStopTheRun)
{
    img.put(0x008100, {0xCB, 0xA9, 0x01, 0x8F, 0x04, 0x01, 0x7E, 0x60}); // WAI / LDA #1 / STA / RTS
    start();
    uint32_t ret = 0;
    EXPECT_EQ(interp_bridge_enter(&g_cpu, 0x008100, g_cpu.s, nullptr, &ret, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                                  false),
              1);
    EXPECT_EQ(g_ram[0x0104], 1);
    EXPECT_EQ(interp_take_wai_flag(), 0u);
}

TEST_F(BridgeModes, VectorRunStopsAtRtiWithoutAResumeRecord)
{
    img.put(0x008200, {0xEE, 0x02, 0x01, 0x40}); // INC $0102 / RTI
    start();
    g_cpu.flag_i = 0;
    g_cpu.flag_d = 1;
    g_interp_resume_pc = 0x008300;
    uint64_t records = g_interp_resume_total;
    interp_take_interrupt(0x8200, 0);
    EXPECT_EQ(g_ram[0x0102], 1) << "the handler ran";
    EXPECT_EQ(g_interp_resume_total, records);
    // Native frame: bank, PC high, PC low, P (D set, I clear, m x set).
    EXPECT_EQ(g_ram[0x1FF0], 0x00);
    EXPECT_EQ(g_ram[0x1FEF], 0x83);
    EXPECT_EQ(g_ram[0x1FEE], 0x00);
    EXPECT_EQ(g_ram[0x1FED], 0x38);
    EXPECT_EQ(g_cpu.s, 0x1FF0) << "RTI pulled the four bytes";
    EXPECT_EQ(g_cpu.flag_d, 1) << "RTI gave the program its D back";
    EXPECT_EQ(g_cpu.flag_i, 0);
}

TEST_F(BridgeModes, EmulationModeInterruptPushesThreeBytesWithBClear)
{
    img.put(0x008200, {0xEE, 0x02, 0x01, 0x40});
    start();
    g_cpu.flag_e = 1;
    g_cpu.s = 0x01F0;
    g_cpu.flag_i = 0;
    g_interp_resume_pc = 0x008300;
    interp_take_interrupt(0x8200, 0);
    EXPECT_EQ(g_ram[0x01F0], 0x83);
    EXPECT_EQ(g_ram[0x01EF], 0x00);
    EXPECT_EQ(g_ram[0x01EE], 0x20) << "P with m set and B (bit 4) clear";
    EXPECT_EQ(g_cpu.s, 0x01F0) << "RTI in emulation mode pulled three bytes";
    EXPECT_EQ(g_ram[0x0102], 1);
}

TEST_F(BridgeModes, PassedDeadlineStopsBeforeExecutingAnything)
{
    img.put(0x008000, {0xEE, 0x02, 0x01, 0x80, 0xFB}); // INC $0102 / BRA
    start();
    uint64_t instr = g_interp_instructions, clock = g_cpu.master_clock;
    interp_set_deadline(g_cpu.master_clock);
    EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008000), 1);
    interp_set_deadline(0);
    EXPECT_EQ(g_interp_instructions, instr);
    EXPECT_EQ(g_cpu.master_clock, clock);
    EXPECT_EQ(g_ram[0x0102], 0);
    EXPECT_EQ(last_record().reason, IRR_DEADLINE);
    EXPECT_EQ(interp_get_resume_pc(), 0x008000u);
}

TEST_F(BridgeModes, PendingIrqStopsTheSchedulerAfterTheFirstStep)
{
    img.put(0x008000, {0xEA, 0xEA, 0xEA, 0x80, 0xFB});
    start();
    g_snes->irq_flag = 1;
    expect_irq_stop_after_one_step();
    g_snes->irq_flag = 0;
}

// A machine built after one that raised TIMEUP late in its run, and a
// machine whose clock a state load set back before its last raise, see a
// pending IRQ at their first step as well.
TEST_F(BridgeModes, PendingIrqIsSeenAfterAnotherMachineAndAfterALoad)
{
    img.put(0x008000, {0xEA, 0xEA, 0xEA, 0x80, 0xFB});
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "after a state load" : "in a machine built after another");
        start();
        // The load's image: this early moment, with TIMEUP pending.
        uint8_t image[SNES_TIMING_STORED_SIZE];
        g_snes->irq_flag = 1;
        StateStream save;
        state_stream_mem_init(&save, image, sizeof image, true);
        ASSERT_TRUE(snes_timing_serialize(g_snes, &save, false));
        g_snes->irq_flag = 0;
        // H-IRQ at dot 100 of every line, taken ($4211 read) on every line
        // for ten frames.
        snes_io_write16(0x4207, 100);
        snes_io_write(0x4200, 0x10);
        for (int line = 0; line < 10 * 262; line++) {
            snes_io_read(0x4211, 0);
            snes_catch_up(g_snes, g_snes->master_clock + SNES_LINE_CLOCKS);
        }
        ASSERT_GT(g_snes_irq_raised_clock, 1000000u);
        if (load) {
            StateStream in;
            state_stream_mem_init(&in, image, sizeof image, false);
            ASSERT_TRUE(snes_timing_serialize(g_snes, &in, false));
            g_cpu.master_clock = g_snes->master_clock = 1364;
            ASSERT_TRUE(g_snes->irq_flag);
        } else {
            snes_module_destroy_machine();
            start();
            g_snes->irq_flag = 1;
        }
        expect_irq_stop_after_one_step();
        g_snes->irq_flag = 0;
        snes_module_destroy_machine();
    }
}

TEST_F(BridgeModes, WritesCountAsProgressAndAStuckLoopReportsAtTheCap)
{
    // $8000: STA $7E0200 / BRA $8000 (a write every pass)
    img.put(0x008000, {0x8F, 0x00, 0x02, 0x7E, 0x80, 0xFA});
    // $8100: INX / BRA $8100 (16-bit X keeps changing, nothing observable)
    img.put(0x008100, {0xE8, 0x80, 0xFD});
    start();
    g_ibr_opt.step_cap = 1000;

    uint64_t instr = g_interp_instructions;
    interp_set_deadline(g_cpu.master_clock + 200000);
    EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008000), 1);
    interp_set_deadline(0);
    EXPECT_GT(g_interp_instructions - instr, 2000u) << "ran past the cap on progress";
    EXPECT_EQ(last_record().reason, IRR_DEADLINE);

    g_cpu.flag_x = 0;
    testing::internal::CaptureStderr();
    interp_set_deadline(g_cpu.master_clock + 100000000);
    EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008100), 0);
    std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_record().reason, IRR_STEP_CAP);
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_run_scheduler(&g_cpu, interp_get_resume_pc()), 0);
    std::string second = testing::internal::GetCapturedStderr();
    interp_set_deadline(0);

    auto count = [](const std::string& s, const char* what) {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count(first, "[interp_cap] entry="), 1u) << first;
    EXPECT_EQ(count(first, "[diag] PC="), 1u) << first;
    EXPECT_EQ(count(second, "[diag] PC="), 0u) << "the same stuck PC is reported once";
}

TEST_F(BridgeModes, QuiescentLoopEndsTheSliceButAVolatileReadDoesNot)
{
    // $8000: LDA $7E0300 / BEQ $8000 (work RAM through bank $7E)
    img.put(0x008000, {0xAF, 0x00, 0x03, 0x7E, 0xF0, 0xFA});
    // $8100: LDA $0300 / BEQ $8100 (the same byte through bank $00: volatile)
    img.put(0x008100, {0xAD, 0x00, 0x03, 0xF0, 0xFB});
    start();
    uint64_t instr = g_interp_instructions;
    interp_set_deadline(g_cpu.master_clock + 200000);
    EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008000), 1);
    EXPECT_EQ(last_record().reason, IRR_QUIESCENT);
    EXPECT_LT(g_interp_instructions - instr, 200u) << "ended long before the deadline";

    interp_set_deadline(g_cpu.master_clock + 20000);
    EXPECT_EQ(interp_run_scheduler(&g_cpu, 0x008100), 1);
    interp_set_deadline(0);
    EXPECT_EQ(last_record().reason, IRR_DEADLINE);
}

TEST_F(BridgeModes, EveryInstructionIsChargedToTheMasterClock)
{
    // NOP (fast: 2 cycles, one ROM fetch at slow speed) x 4, then BRA back.
    img.put(0x008000, {0xEA, 0xEA, 0xEA, 0xEA, 0x80, 0xFA});
    start();
    uint64_t c0 = g_cpu.master_clock, cyc0 = g_cpu.cycles;
    interp_set_deadline(c0 + 1);
    interp_run_scheduler(&g_cpu, 0x008000);
    interp_set_deadline(0);
    // One NOP: the opcode byte from slow ROM (8 clocks) and one internal
    // cycle (6 clocks).
    EXPECT_EQ(g_cpu.cycles - cyc0, 2u);
    EXPECT_EQ(g_cpu.master_clock - c0, 14u);
    EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock) << "the machine was brought up to the CPU";
}

// BRK and COP read their signature byte and push three bytes (emulation
// mode) or four (native): 7 or 8 cycles, every one a bus access, here all
// at 8 clocks (slow ROM, work RAM, the vector in bank 0's ROM).
TEST_F(BridgeModes, SoftwareInterruptsChargeSevenOrEightBusCycles)
{
    struct Case {
        const char* name;
        uint8_t op;
        bool emulation;
        uint16_t vector;
        uint64_t cycles, clocks;
    } const cases[] = {
        {"BRK, emulation mode", 0x00, true, 0xFFFE, 7, 56},
        {"BRK, native mode", 0x00, false, 0xFFE6, 8, 64},
        {"COP, emulation mode", 0x02, true, 0xFFF4, 7, 56},
        {"COP, native mode", 0x02, false, 0xFFE4, 8, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        img.put(0x008000, {k.op, 0x00});
        img.put16(k.vector, 0x9000);
        start();
        if (k.emulation) {
            g_cpu.flag_e = 1;
            g_cpu.s = 0x01F0;
        }
        uint64_t c0 = g_cpu.master_clock, cyc0 = g_cpu.cycles;
        testing::internal::CaptureStderr();
        interp_set_deadline(c0 + 1);
        interp_run_scheduler(&g_cpu, 0x008000);
        interp_set_deadline(0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(interp_get_resume_pc(), 0x009000u) << "one instruction, into the handler";
        EXPECT_EQ(g_cpu.cycles - cyc0, k.cycles);
        EXPECT_EQ(g_cpu.master_clock - c0, k.clocks);
        snes_module_destroy_machine();
    }
}

TEST_F(BridgeModes, YieldModeStopsAtItsPcWhenTheFlagHasTheWantedValue)
{
    // $8100: LDA $0120 / BNE $8100 (the recognised wait on the flag byte)
    img.put(0x008100, {0xAD, 0x20, 0x01, 0xD0, 0xFB});
    // $8200: LDA #$01 / STA $0120 / JMP $8100
    img.put(0x008200, {0xA9, 0x01, 0x8D, 0x20, 0x01, 0x4C, 0x00, 0x81});
    start();
    uint64_t total = g_interp_resume_total;
    EXPECT_EQ(interp_bridge_enter(&g_cpu, 0x008200, g_cpu.s, nullptr, nullptr, 0x008100, 0x0120, 0x01, false,
                                  nullptr, 0, false),
              1);
    ASSERT_EQ(g_interp_resume_total - total, 1u);
    EXPECT_EQ(last_record().reason, IRR_YIELD_FLAG);
    EXPECT_EQ(interp_get_resume_pc(), 0x008100u);

    // Waiting for a value that never comes: the poll gate sees the loop
    // come round unchanged and ends the run there.
    g_ram[0x0120] = 0x02;
    EXPECT_EQ(interp_bridge_enter(&g_cpu, 0x008100, g_cpu.s, nullptr, nullptr, 0x008100, 0x0120, 0x00, false,
                                  nullptr, 0, false),
              1);
    EXPECT_EQ(last_record().reason, IRR_STABLE_POLL);
    EXPECT_EQ(interp_get_resume_pc(), 0x008100u);

    // Without the poll gate the recognised wait gives up after 16 steps,
    // without a record.
    bool saved_gate = g_ibr_opt.no_pollgate;
    g_ibr_opt.no_pollgate = true;
    total = g_interp_resume_total;
    uint64_t instr = g_interp_instructions;
    EXPECT_EQ(interp_bridge_enter(&g_cpu, 0x008100, g_cpu.s, nullptr, nullptr, 0x008100, 0x0120, 0x00, false,
                                  nullptr, 0, false),
              1);
    g_ibr_opt.no_pollgate = saved_gate;
    EXPECT_EQ(g_interp_resume_total, total);
    EXPECT_LT(g_interp_instructions - instr, 40u);
}

} // namespace
