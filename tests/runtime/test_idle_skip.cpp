// Idle loops that cost nothing: a polling loop is watched for one iteration
// and the rest are charged without interpreting them. The proof is that a
// run with the skip ends exactly where the same run interpreted instruction
// by instruction ends: the same registers, flags, cycle counts, master
// clock and open bus, for loops that wait on the beam, the NMI flag, work
// RAM or an APU port, stopped by a deadline or a timer IRQ, landing on any
// step of the loop. Loops the skip cannot repeat are left to the
// interpreter. Whole test ROMs agree frame by frame in work RAM, VRAM,
// CGRAM, OAM, CPU registers and APU ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/apu/apu.h"
#include "runtime/apu/dsp.h"
#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/hash.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/ppu/ppu.h"
#include "test_frame_runner_fixture.h"

namespace {

// Everything a skip must reproduce, at the end of a run or a frame.
struct MachineView {
    uint16_t a, x, y, s, d;
    uint8_t db, pb, p, open_bus;
    uint8_t flags[9];
    uint64_t cycles, master_clock, machine_clock;
    uint32_t resume_pc;
    uint32_t wram, vram, cgram, oam;
    uint8_t ports_in[4], ports_out[4];
    uint64_t apu_clock;
    uint32_t aram, audio; // the SPC700's RAM, the samples produced since the last view
    bool operator==(const MachineView&) const = default;
};

MachineView view()
{
    MachineView v = {};
    const CpuContext& c = g_cpu;
    v.a = c.a;
    v.x = c.x;
    v.y = c.y;
    v.s = c.s;
    v.d = c.d;
    v.db = c.db;
    v.pb = c.pb;
    v.p = c.p;
    v.open_bus = c.open_bus;
    const uint8_t f[9] = {c.flag_c, c.flag_z, c.flag_v, c.flag_n, c.flag_i, c.flag_d, c.flag_x, c.flag_m, c.flag_e};
    std::memcpy(v.flags, f, 9);
    v.cycles = c.cycles;
    v.master_clock = c.master_clock;
    v.machine_clock = g_snes->master_clock;
    v.resume_pc = interp_get_resume_pc();
    v.wram = crc32_compute(g_ram, SNES_WRAM_SIZE);
    v.vram = crc32_compute(g_snes->ppu->vram, sizeof g_snes->ppu->vram);
    v.cgram = crc32_compute(g_snes->ppu->cgram, sizeof g_snes->ppu->cgram);
    v.oam = crc32_compute(g_snes->ppu->oam, sizeof g_snes->ppu->oam);
    std::memcpy(v.ports_in, g_snes->apu->port_in, 4);
    std::memcpy(v.ports_out, g_snes->apu->port_out, 4);
    ApuState* apu = g_snes->apu;
    v.apu_clock = apu->clock;
    v.aram = crc32_compute(apu->ram, sizeof apu->ram);
    // The sound itself, drained as the host would.
    uint32_t n = dsp_ring_level(apu->dsp);
    std::vector<int16_t> pcm(2 * (size_t)n);
    for (uint32_t i = 0; i < n; i++) dsp_ring_sample_at(apu->dsp, i, &pcm[2 * i], &pcm[2 * i + 1]);
    dsp_ring_consume(apu->dsp, n);
    v.audio = crc32_compute(pcm.data(), pcm.size() * sizeof(int16_t));
    return v;
}

std::string describe(const MachineView& v)
{
    char b[256];
    std::snprintf(b, sizeof b, "A=%04X X=%04X Y=%04X S=%04X P=%02X ob=%02X cyc=%llu mc=%llu pc=%06X wram=%08X apu=%llu aram=%08X "
                  "audio=%08X", v.a, v.x, v.y, v.s, v.p, v.open_bus, (unsigned long long)v.cycles,
                  (unsigned long long)v.master_clock, v.resume_pc, v.wram, (unsigned long long)v.apu_clock, v.aram,
                  v.audio);
    return b;
}

struct IdleSkip : InterpFrameFixture {
    BridgeOptions saved_opt = {};
    bool saved_clock_mode = false;
    bool saved_apu_loops = true;
    void SetUp() override
    {
        InterpFrameFixture::SetUp();
        saved_opt = ibr_opt();
        saved_clock_mode = g_apu_cpu_clock_mode;
        saved_apu_loops = apu_loop_skip();
    }
    void TearDown() override
    {
        g_ibr_opt = saved_opt;
        g_apu_cpu_clock_mode = saved_clock_mode;
        apu_set_loop_skip(saved_apu_loops);
        InterpFrameFixture::TearDown();
    }
    // On: the program's default. Off: every idle loop interpreted step by
    // step (no skip, and no quiescent stop either, which ends a run early),
    // the SPC700's as well.
    static void idle_skip(bool on)
    {
        g_ibr_opt.no_idle_skip = !on;
        g_ibr_opt.no_quiescence = !on;
        apu_set_loop_skip(on);
    }
    // Scheduler runs up to the deadline, entered again at once after a stop
    // at a quiescent loop, as the frame runner does.
    static void run_to(uint64_t deadline, uint32_t pc)
    {
        interp_set_deadline(deadline);
        for (int i = 0; i < 64; i++) {
            interp_run_scheduler(&g_cpu, pc);
            pc = interp_get_resume_pc();
            if (!interp_idle_hint_pending()) break;
        }
        interp_set_deadline(0);
    }
};

// ---- Loops run by the scheduler, skip on and off -------------------------------

struct LoopCase {
    const char* name;
    std::vector<uint8_t> code; // at $00:8000, entered with 8-bit A and index
    uint64_t deadline;         // master clocks from the start
    uint32_t skipped;          // steps the skip must at least cover (0: none)
    uint8_t virq_line;         // 0: no timer IRQ; else a V-IRQ at this line (I set)
};

TEST_F(IdleSkip, ScheduledLoopsEndExactlyAsInterpreted)
{
    // Each loop's way out ends in INC $0302 / BRA back (a write every pass:
    // no quiescent stop in either run).
    const LoopCase cases[] = {
        // LDA $4212 / BPL: waits for vblank; the beam's hblank bit changes
        // twice a line, each change lands the skip.
        {"beam poll to vblank", {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xEE, 0x02, 0x03, 0x80, 0xFB}, 330000, 100, 0},
        // LDA $4212 / AND #$40 / BEQ: waits for hblank.
        {"hblank poll", {0xAD, 0x12, 0x42, 0x29, 0x40, 0xF0, 0xF9, 0xEE, 0x02, 0x03, 0x80, 0xFB}, 200000, 20, 0},
        // LDA $0300 (work RAM through bank 0, volatile) / BEQ: to the deadline.
        {"work-RAM flag", {0xAD, 0x00, 0x03, 0xF0, 0xFB}, 250000, 100, 0},
        // The same with a V-IRQ at line 100 under I set: TIMEUP is set there.
        {"work-RAM flag past a timer point", {0xAD, 0x00, 0x03, 0xF0, 0xFB}, 250000, 100, 100},
        // LDA $4211 / BPL: waits for the timer flag.
        {"timer flag poll", {0xAD, 0x11, 0x42, 0x10, 0xFB, 0xEE, 0x02, 0x03, 0x80, 0xFB}, 250000, 100, 150},
        // LDA $0300 / CMP $0301 / BNE out / NOP / BRA: a longer body.
        {"five-step loop", {0xAD, 0x00, 0x03, 0xCD, 0x01, 0x03, 0xD0, 0x03, 0xEA, 0x80, 0xF5, 0xEE, 0x02, 0x03, 0x80,
                            0xFB},
         123457, 100, 0},
        // INC $0300 / LDA $4212 / BPL: writes every pass, interpreted.
        {"loop that writes", {0xEE, 0x00, 0x03, 0xAD, 0x12, 0x42, 0x10, 0xF8}, 60000, 0, 0},
        // LDA $213F / LDA $4212 / BPL: reads a register the skip cannot time.
        {"loop that reads an untimed register", {0xAD, 0x3F, 0x21, 0xAD, 0x12, 0x42, 0x10, 0xF8}, 60000, 0, 0},
        // DEX / BNE: registers change every pass.
        {"delay count", {0xCA, 0xD0, 0xFD, 0xEE, 0x02, 0x03, 0x80, 0xFB}, 60000, 0, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        MachineView seen[2];
        uint64_t skipped[2];
        for (int on = 0; on < 2; on++) {
            LoRomImage img;
            img.put(0x008000, c.code);
            ASSERT_TRUE(boot_image(img.bytes));
            idle_skip(on);
            snes_set_render(g_snes, false); // HDMA runs in the render pass, as in a frame
            g_cpu.flag_e = 0;
            g_cpu.flag_m = g_cpu.flag_x = 1;
            g_cpu.flag_i = 1;
            g_cpu.s = 0x1FF0;
            g_cpu.x = 0x40;
            g_ram[0x0300] = 0;
            g_ram[0x0301] = 0;
            g_cpu.master_clock = 1364 * 3 + 100;
            snes_catch_up(g_snes, g_cpu.master_clock);
            interp_bridge_reset();
            if (c.virq_line) {
                snes_cpu_write8(&g_cpu, 0, 0x4209, c.virq_line);
                snes_cpu_write8(&g_cpu, 0, 0x420A, 0);
                snes_cpu_write8(&g_cpu, 0, 0x4200, 0x20);
            }
            uint64_t before = interp_idle_skipped_steps();
            run_to(g_cpu.master_clock + c.deadline, 0x008000);
            skipped[on] = interp_idle_skipped_steps() - before;
            seen[on] = view();
            snes_module_destroy_machine();
        }
        EXPECT_EQ(skipped[0], 0u) << "off means interpreted";
        if (c.skipped) {
            EXPECT_GE(skipped[1], c.skipped) << "the skip covered the loop";
        } else {
            EXPECT_EQ(skipped[1], 0u) << "the interpreter runs this loop";
        }
        EXPECT_EQ(seen[1], seen[0]) << "skipped: " << describe(seen[1]) << "\ninterpreted: " << describe(seen[0]);
    }
}

TEST_F(IdleSkip, TheDeadlineLandsOnEveryStepOfTheLoop)
{
    // A three-step loop; deadlines one clock apart land the skip on each of
    // its steps in turn, with the resume PC the interpreter stops at.
    const std::vector<uint8_t> code = {0xAD, 0x00, 0x03, 0xEA, 0xF0, 0xFA};
    std::vector<uint32_t> stops;
    for (uint64_t d = 100000; d < 100000 + 80; d += 3) {
        MachineView seen[2];
        for (int on = 0; on < 2; on++) {
            LoRomImage img;
            img.put(0x008000, code);
            ASSERT_TRUE(boot_image(img.bytes));
            idle_skip(on);
            snes_set_render(g_snes, false); // HDMA runs in the render pass, as in a frame
            g_cpu.flag_e = 0;
            g_cpu.flag_m = g_cpu.flag_x = 1;
            g_cpu.flag_i = 1;
            g_cpu.master_clock = 2000;
            snes_catch_up(g_snes, g_cpu.master_clock);
            interp_bridge_reset();
            run_to(g_cpu.master_clock + d, 0x008000);
            seen[on] = view();
            snes_module_destroy_machine();
        }
        ASSERT_EQ(seen[1], seen[0]) << "deadline +" << d << ": " << describe(seen[1]) << " / " << describe(seen[0]);
        if (std::find(stops.begin(), stops.end(), seen[0].resume_pc) == stops.end()) stops.push_back(seen[0].resume_pc);
    }
    EXPECT_EQ(stops.size(), 3u) << "landed on each of the three steps";
}

// ---- Whole ROMs, frame by frame --------------------------------------------------

TEST_F(IdleSkip, TestRomsAgreeFrameByFrameWithTheSkipOnAndOff)
{
    struct Rom {
        const char* name;
        uint64_t min_skipped; // per frame
    } roms[] = {
        {"bench_mode7_hdma.sfc", 5000}, // polls $4210
        {"bench_sprites.sfc", 5000},    // polls a work-RAM flag set by the NMI
        {"bench_spc_notes.sfc", 5000},  // polls APU port 0 for the next note
        {"apu_ipl.sfc", 0},             // the boot ROM's port hand-shake, then WAI
        {"frame_irq.sfc", 0},           // WAI woken by a timer IRQ
    };
    // The program's APU clock with every skip; the runner's own by frames
    // with every skip, and with the SPC700's alone. By frames the CPU's skip
    // hands the APU its time in other portions, and the credit's rounding
    // may move its clock by a cycle: there the APU is compared through its
    // ports only.
    struct Mode {
        bool cpu_clock, spc_only;
        const char* name;
    } modes[] = {
        {true, false, ", APU on the CPU clock"},
        {false, false, ", APU by frames"},
        {false, true, ", APU by frames, the SPC700's skip alone"},
    };
    for (const Rom& r : roms) {
        const char* rom = r.name;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(rom) + mode.name);
            const bool whole_apu = mode.cpu_clock || mode.spc_only;
            const int frames = 100;
            std::vector<MachineView> run[2];
            uint64_t skipped[2];
            for (int on = 0; on < 2; on++) {
                ASSERT_TRUE(boot(rom));
                idle_skip(on || mode.spc_only);
                apu_set_loop_skip(on);
                g_apu_cpu_clock_mode = mode.cpu_clock;
                uint64_t before = interp_idle_skipped_steps();
                for (int f = 0; f < frames; f++) {
                    snes_run_frame(0);
                    MachineView v = view();
                    if (!whole_apu) v.apu_clock = v.aram = v.audio = 0;
                    run[on].push_back(v);
                }
                skipped[on] = interp_idle_skipped_steps() - before;
                snes_module_destroy_machine();
                interp_reset_pc();
                interp_bridge_reset();
            }
            if (!mode.spc_only) {
                EXPECT_EQ(skipped[0], 0u);
                EXPECT_GE(skipped[1], r.min_skipped * frames) << "the idle loops were skipped";
            }
            for (int f = 0; f < frames; f++) {
                ASSERT_EQ(run[1][f], run[0][f]) << "frame " << f << "\nskipped:     " << describe(run[1][f])
                                                << "\ninterpreted: " << describe(run[0][f]);
            }
        }
    }
}

} // namespace
