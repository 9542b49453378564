// Whole test ROMs through snes_run_frame with the interpreter-driven frame
// entry: each ROM records what it saw in work RAM, and the tests read it
// after a number of frames.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/cpu65816.h"
#include "test_frame_runner_fixture.h"

namespace {

using FrameRoms = InterpFrameFixture;

TEST_F(FrameRoms, NmiCountsOnePerFrameAfterTheFirst)
{
    ASSERT_TRUE(boot("hello_lorom.sfc"));
    run_frames(10);
    EXPECT_EQ(g_ram[0], 'K');
    EXPECT_EQ(g_ram[1], 'V');
    // The first frame runs from reset to line 225; each later frame starts
    // with the NMI of the previous frame's vblank.
    EXPECT_EQ(wram16(0x0010), 9);
    EXPECT_EQ(g_guest_frame_counter, 10u);
}

TEST_F(FrameRoms, CpuTestRomReportsAllPass)
{
    ASSERT_TRUE(boot("cpu_test.sfc"));
    run_frames(3);
    EXPECT_EQ(wram16(0x0000), 0x5443) << "the test ROM did not start";
    EXPECT_EQ(g_ram[0x000C], 0xA5) << "the test ROM did not finish";
    uint16_t run = wram16(0x0008), passed = wram16(0x0002), failed = wram16(0x0004);
    EXPECT_GE(run, 15);
    EXPECT_EQ(passed, run);
    EXPECT_EQ(failed, 0) << "first failing test: " << wram16(0x0006);
    EXPECT_GE(wram16(0x000A), 1) << "NMIs after the run";
}

TEST_F(FrameRoms, JsrAndJslChainsReturnInOrder)
{
    ASSERT_TRUE(boot("frame_calls.sfc"));
    run_frames(8);
    EXPECT_GE(wram16(0x0020), 7) << "one chain pass per frame";
    EXPECT_EQ(wram16(0x0022), 0) << "a return came back to the wrong place or the stack drifted";
    const uint8_t expect[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; i++) EXPECT_EQ(g_ram[0x30 + i], expect[i]) << "trace entry " << i;
}

TEST_F(FrameRoms, WaiIsWokenByTheNmi)
{
    ASSERT_TRUE(boot("frame_wai.sfc"));
    run_frames(12);
    EXPECT_EQ(wram16(0x0010), 11);
    EXPECT_EQ(wram16(0x0020), 11) << "one wake per NMI";
    EXPECT_EQ(wram16(0x0022), 0) << "WAI ended without an NMI";
}

TEST_F(FrameRoms, TimerIrqHandlerRunsOncePerFrame)
{
    ASSERT_TRUE(boot("frame_irq.sfc"));
    run_frames(10);
    EXPECT_EQ(wram16(0x0010), 9);
    uint16_t irqs = wram16(0x0030);
    EXPECT_GE(irqs, 9);
    EXPECT_LE(irqs, 10);
    EXPECT_FALSE(g_snes->irq_flag) << "the handler acknowledged through $4211";
}

TEST_F(FrameRoms, FlagsComeBackAcrossAVblankWait)
{
    ASSERT_TRUE(boot("cpu_vblank_flags.sfc"));
    run_frames(30);
    ASSERT_EQ(g_ram[0x004F], 0xA5) << "the ROM did not reach its end";
    struct Case {
        const char* what;
        uint16_t at;
        uint8_t expect;
    } cases[] = {
        {"BIT $4210 (V from the bus), WAI, PHP/REP/SEP/PLP/PHP/PLA", 0x0040, 0x65},
        {"the same with BIT $4211", 0x0041, 0x65},
        {"LDA $4210 in the display", 0x0042, 0x42},
        {"LDA $004210", 0x0043, 0x02},
        {"LDA $4211", 0x0044, 0x42},
        {"SEP #$C1, then the NMI during WAI", 0x0045, 0xE5},
        {"the same in emulation mode", 0x0046, 0xF5},
        {"a clear V across the NMI", 0x0047, 0x25},
    };
    for (const Case& k : cases) EXPECT_EQ(g_ram[k.at], k.expect) << k.what;
    EXPECT_GE(wram16(0x0010), 7) << "one NMI per case at least";
}

TEST_F(FrameRoms, StpStopsTheProgramUntilAConsoleReset)
{
    ASSERT_TRUE(boot("cpu_stp_wai.sfc"));
    run_frames(12);
    ASSERT_EQ(g_ram[0x0022], 0x5A) << "the program did not reach STP";
    EXPECT_EQ(wram16(0x0026), 3) << "WAI with I set ends on the IRQ line";
    EXPECT_EQ(wram16(0x0028), 0) << "and enters no handler";
    EXPECT_TRUE(interp_frame_stopped());
    const uint16_t nmis = wram16(0x0010), irqs = wram16(0x0030);
    EXPECT_GE(nmis, 2);

    // Neither the NMI of each frame nor the timer IRQ runs it again.
    run_frames(20);
    EXPECT_EQ(wram16(0x0010), nmis);
    EXPECT_EQ(wram16(0x0030), irqs);
    EXPECT_EQ(g_ram[0x0024], 0) << "the instruction after STP ran";
    EXPECT_TRUE(interp_frame_stopped());

    // A reset starts it again from its reset vector.
    snes_console_reset(1);
    EXPECT_FALSE(interp_frame_stopped());
    run_frames(12);
    EXPECT_EQ(g_ram[0x0022], 0x5A);
    EXPECT_EQ(wram16(0x0026), 3);
    EXPECT_GE(wram16(0x0010), 2);
    EXPECT_EQ(g_ram[0x0024], 0);
}

TEST_F(FrameRoms, EveryFrameTakesOneNmiOverSixHundredFrames)
{
    ASSERT_TRUE(boot("frame_nmi_count.sfc"));
    // The start-up clears 64 KiB of VRAM and 128 KiB of work RAM by DMA: a
    // little over four frames of transfer time with NMI off.
    int startup = 0;
    while (g_ram[0x0040] != 0xA5 && startup < 20) {
        snes_run_frame(0);
        startup++;
    }
    ASSERT_EQ(g_ram[0x0040], 0xA5) << "the start-up did not finish";
    EXPECT_GE(startup, 4) << "the start-up's DMA time passed for free";
    EXPECT_LE(startup, 6);

    uint16_t nmis = wram16(0x0010), irqs = wram16(0x0030);
    int off_by_one = 0;
    for (int frame = 0; frame < 600; frame++) {
        snes_run_frame(0);
        uint16_t n = wram16(0x0010), q = wram16(0x0030);
        if ((uint16_t)(n - nmis) != 1 || (uint16_t)(q - irqs) != 1) off_by_one++;
        EXPECT_GE(g_snes->vpos, 225) << "frame " << frame << " ended outside vblank";
        nmis = n;
        irqs = q;
    }
    EXPECT_EQ(off_by_one, 0) << "frames without exactly one NMI and one line-100 IRQ";
    EXPECT_EQ(wram16(0x0010), wram16(0x0030)) << "NMIs against frames drawn";
    EXPECT_EQ(wram16(0x0010), (uint16_t)(g_guest_frame_counter - (uint32_t)startup));
    EXPECT_EQ(wram16(0x0014), 0) << "NMIs entered outside vblank";
    EXPECT_EQ(wram16(0x0032), 0) << "main-loop steps that missed an NMI";
    EXPECT_EQ(wram16(0x0020), wram16(0x0010)) << "one main-loop step per NMI";
    EXPECT_EQ(g_snes->irq_counters.nmi_taken, wram16(0x0010)) << "the machine's count of NMIs entered";
}

// A program off the rails in a software-interrupt loop: BRK or COP whose
// vector leads back to itself, entered from the main program, from the NMI
// handler or from the timer IRQ's handler, which then never return. Each
// frame still ends at its vblank after about a frame's worth of steps (a
// frame is some 6,000 of these 7/8-cycle instructions; the interpreter's
// step cap is two million), and the NMI still comes every frame: it is not
// masked, and it interrupts the loop where it stands. The loop resets S
// with TXS before each BRK, so a native-mode stack never walks down bank 0
// into the I/O registers (which would turn the NMI off).
TEST_F(FrameRoms, SoftwareInterruptLoopEndsEachFrameOnTime)
{
    enum From { MAIN, NMI, IRQ };
    struct Case {
        const char* name;
        bool native;
        uint8_t op; // $00 BRK, $02 COP
        From from;
    } const cases[] = {
        {"BRK, emulation mode, from the main program", false, 0x00, MAIN},
        {"BRK, native mode, from the main program", true, 0x00, MAIN},
        {"COP, emulation mode, from the main program", false, 0x02, MAIN},
        {"COP, native mode, from the main program", true, 0x02, MAIN},
        {"BRK, emulation mode, from the NMI handler", false, 0x00, NMI},
        {"BRK, native mode, from the NMI handler", true, 0x00, NMI},
        {"COP, emulation mode, from the NMI handler", false, 0x02, NMI},
        {"COP, native mode, from the NMI handler", true, 0x02, NMI},
        {"BRK, native mode, from the IRQ handler", true, 0x00, IRQ},
        {"COP, native mode, from the IRQ handler", true, 0x02, IRQ},
    };
    constexpr int FRAMES = 8;
    constexpr uint64_t MAX_STEPS_PER_FRAME = 20000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoRomImage img;
        // $8000: [CLC / XCE] / LDX #$FF / LDA #nmitimen / STA $4200
        //        [LDA #100 / STA $4209 / STZ $420A / CLI]
        //        JMP $9000 (main) or BRA * (waits for the handler)
        std::vector<uint8_t> main;
        if (k.native) main.insert(main.end(), {0x18, 0xFB});
        main.insert(main.end(), {0xA2, 0xFF, 0xA9, (uint8_t)(k.from == IRQ ? 0xA0 : 0x80), 0x8D, 0x00, 0x42});
        if (k.from == IRQ) main.insert(main.end(), {0xA9, 100, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0x58});
        if (k.from == MAIN) main.insert(main.end(), {0x4C, 0x00, 0x90});
        else main.insert(main.end(), {0x80, 0xFE});
        img.put(0x008000, main);
        // $9000: TXS / BRK or COP #$00, its vector back at $9000.
        img.put(0x009000, {0x9A, k.op, 0x00});
        // $9100 NMI: INC $10 / RTI, or JMP $9000.  $9200 IRQ: INC $12 /
        // LDA $4211 / RTI, or JMP $9000.
        img.put(0x009100, k.from == NMI ? std::vector<uint8_t>{0xEE, 0x10, 0x00, 0x4C, 0x00, 0x90}
                                        : std::vector<uint8_t>{0xEE, 0x10, 0x00, 0x40});
        img.put(0x009200, k.from == IRQ ? std::vector<uint8_t>{0xEE, 0x12, 0x00, 0xAD, 0x11, 0x42, 0x4C, 0x00, 0x90}
                                        : std::vector<uint8_t>{0xEE, 0x12, 0x00, 0xAD, 0x11, 0x42, 0x40});
        img.put16(0xFFE4, 0x9000); // COP, native
        img.put16(0xFFE6, 0x9000); // BRK, native
        img.put16(0xFFEA, 0x9100); // NMI, native
        img.put16(0xFFEE, 0x9200); // IRQ, native
        img.put16(0xFFF4, 0x9000); // COP, emulation
        img.put16(0xFFFA, 0x9100); // NMI, emulation
        img.put16(0xFFFC, 0x8000); // reset
        img.put16(0xFFFE, 0x9000); // IRQ and BRK, emulation
        interp_reset_pc();
        interp_bridge_reset();
        ASSERT_TRUE(boot_image(img.bytes));

        testing::internal::CaptureStderr(); // the warnings of a program that reached BRK
        const uint64_t instr = g_interp_instructions;
        run_frames(FRAMES);
        testing::internal::GetCapturedStderr();
        const uint64_t steps = g_interp_instructions - instr;
        EXPECT_LE(steps, FRAMES * MAX_STEPS_PER_FRAME) << "the loop ran past its frames' ends";
        EXPECT_GE(steps, 1000u) << "the loop did not run";
        EXPECT_EQ(g_guest_frame_counter, (uint32_t)FRAMES);
        EXPECT_EQ(g_ram[0x10], FRAMES - 1) << "one NMI each frame after the first";
        EXPECT_EQ(g_snes->irq_counters.nmi_taken, (uint32_t)(FRAMES - 1));
        EXPECT_EQ(g_ram[0x12], k.from == IRQ ? 1 : 0) << "the line-100 IRQ came once, then I stayed set";
        EXPECT_GE(g_snes->vpos, 225) << "the last frame ended outside vblank";
        snes_module_destroy_machine();
    }
}

TEST_F(FrameRoms, ConsoleResetRestartsTheProgramAtItsResetVector)
{
    ASSERT_TRUE(boot("hello_lorom.sfc"));
    run_frames(6);
    ASSERT_EQ(wram16(0x0010), 5);
    snes_console_reset(1);
    EXPECT_EQ(g_ram[0], 0) << "console reset clears work RAM";
    run_frames(4);
    EXPECT_EQ(g_ram[0], 'K') << "the program's reset code ran again";
    EXPECT_EQ(g_ram[1], 'V');
    EXPECT_EQ(wram16(0x0010), 3) << "the NMI count started over";
}

// A machine built after another starts from power-on: the program runs the
// same instructions to the same place whatever ran in the process before
// (the DRAM refresh once carried the last machine's part-line over).
TEST_F(FrameRoms, AMachineBuiltAfterAnotherRunsAsTheFirstDid)
{
    struct Before {
        const char* rom;  // null: a machine built and destroyed unused
        int frames;
    } const befores[] = {{nullptr, 0}, {"hello_lorom.sfc", 10}, {"frame_busy.sfc", 7}, {"frame_irq.sfc", 3}};
    struct Where {
        uint16_t hpos, vpos, a, x, pc;
        std::vector<uint8_t> wram;
        bool operator==(const Where&) const = default;
    };
    std::vector<Where> seen;
    for (const Before& b : befores) {
        SCOPED_TRACE(b.rom ? b.rom : "nothing");
        if (b.rom) {
            ASSERT_TRUE(boot(b.rom));
            run_frames(b.frames);
        } else {
            ASSERT_TRUE(boot("frame_busy.sfc"));
        }
        snes_module_destroy_machine();
        ASSERT_TRUE(boot("frame_busy.sfc"));
        run_frames(5);
        seen.push_back({g_snes->hpos, g_snes->vpos, g_cpu.a, g_cpu.x, (uint16_t)g_interp_resume_pc,
                        std::vector<uint8_t>(g_ram, g_ram + SNES_WRAM_SIZE)});
        EXPECT_TRUE(seen.back() == seen.front()) << "stopped at H " << seen.back().hpos << ", not "
                                                 << seen.front().hpos;
        snes_module_destroy_machine();
    }
}

} // namespace
