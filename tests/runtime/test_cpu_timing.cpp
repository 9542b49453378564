// When the interpreted CPU does things, on the machine's timeline: how long a
// WAI takes to see a timer IRQ, what the interrupt sequence costs, where in
// its instruction an I/O access lands, and when a $420B transfer starts after
// its write. A small program runs in interpreted frames; hooks note the
// clock and the beam at the start of chosen instructions, and the PPU's
// replay log says where each palette write landed.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bus.h"
#include "runtime/interp_bridge_hooks.h"
#include "runtime/ppu/ppu.h"
#include "test_frame_runner_fixture.h"

namespace {

struct Seen {
    bool hit = false;
    uint64_t clock = 0;
    uint16_t vpos = 0, hpos = 0;
};
Seen s_wai, s_handler, s_cgadd, s_store, s_dma, s_nmi;
int s_latched = -1; // what the first handler latched

void note(Seen& s, bool first_only)
{
    if (first_only && s.hit) return;
    s.hit = true;
    s.clock = g_cpu.master_clock;
    s.vpos = g_snes->vpos;
    s.hpos = g_snes->hpos;
}

struct CpuTiming : InterpFrameFixture {
    void TearDown() override
    {
        g_interp_pc_hook_count = 0;
        InterpFrameFixture::TearDown();
    }
};

// Native mode, 8-bit A, 16-bit index; H-IRQ at HTIME 150 (TIMEUP at H 614)
// and the vblank NMI; the main loop is WAI / BRA. The IRQ handler latches
// the counters, writes CGRAM 0 and moves two more bytes to it by DMA.
std::vector<uint8_t> program()
{
    LoRomImage img;
    img.put(0x008000, {
                          0x18, 0xFB,             // clc, xce
                          0xC2, 0x10, 0xE2, 0x20, // rep #$10, sep #$20
                          0xA2, 0xFF, 0x1F, 0x9A, // ldx #$1FFF, txs
                          0x9C, 0x00, 0x43,       // stz $4300: DMA one register
                          0xA9, 0x22, 0x8D, 0x01, 0x43, // to $2122
                          0xA2, 0x00, 0x90, 0x8E, 0x02, 0x43, // from $00:9000
                          0x9C, 0x04, 0x43,       //
                          0xA9, 0x96, 0x8D, 0x07, 0x42, // HTIME 150
                          0x9C, 0x08, 0x42,       //
                          0xA9, 0x90, 0x8D, 0x00, 0x42, // NMI and H-IRQ
                          0x58,                   // cli
                          0xCB, 0x80, 0xFD,       // $8029: wai, bra $8029
                      });
    img.put(0x008100, {
                          0xAD, 0x37, 0x21,       // $8100 lda $2137
                          0xAD, 0x11, 0x42,       // $8103 lda $4211
                          0x9C, 0x21, 0x21,       // $8106 stz $2121
                          0xA9, 0x1F, 0x8D, 0x22, 0x21, // $8109 lda #$1F, sta $2122
                          0x9C, 0x22, 0x21,       // $810E stz $2122 (the store)
                          0xA2, 0x02, 0x00, 0x8E, 0x05, 0x43, // $8111 ldx #2, stx $4305
                          0xA9, 0x01,             // $8117 lda #1
                          0x8D, 0x0B, 0x42,       // $8119 sta $420B
                          0xAD, 0x3C, 0x21, 0x8D, 0x00, 0x03, // lda $213C, sta $0300
                          0x40,                   // rti
                      });
    img.put(0x008200, {0xAD, 0x10, 0x42, 0x40}); // NMI: lda $4210, rti
    img.put(0x009000, {0x00, 0x7C});
    img.put16(0x00FFEA, 0x8200);
    img.put16(0x00FFEE, 0x8100);
    img.put16(0x00FFFC, 0x8000);
    return img.bytes;
}

uint64_t line_start(const Seen& s) { return s.clock - s.hpos; }

TEST_F(CpuTiming, TimerIrqFromWaiInterruptEntryAccessesAndDmaStartAsOnTheConsole)
{
    ASSERT_TRUE(boot_image(program()));
    s_wai = s_handler = s_cgadd = s_store = s_dma = s_nmi = Seen{};
    g_interp_pc_hooks[0] = {0x008029, [](CpuContext*, uint32_t) {
                                if (!s_handler.hit) note(s_wai, false);
                            }};
    g_interp_pc_hooks[1] = {0x008100, [](CpuContext*, uint32_t) { note(s_handler, true); }};
    g_interp_pc_hooks[2] = {0x008106, [](CpuContext*, uint32_t) { note(s_cgadd, true); }};
    g_interp_pc_hooks[3] = {0x00810E, [](CpuContext*, uint32_t) { note(s_store, true); }};
    g_interp_pc_hooks[4] = {0x008119, [](CpuContext*, uint32_t) { note(s_dma, true); }};
    g_interp_pc_hooks[5] = {0x008200, [](CpuContext*, uint32_t) {
                                if (!s_nmi.hit) note(s_nmi, true);
                            }};
    g_interp_pc_hooks[6] = {0x008122, [](CpuContext*, uint32_t) {
                                if (s_latched < 0) s_latched = g_ram[0x0300];
                            }};
    g_interp_pc_hook_count = 7;
    s_latched = -1;
    ppu_replay_reset();
    run_frames(1);
    ASSERT_TRUE(s_wai.hit && s_handler.hit && s_cgadd.hit && s_store.hit && s_dma.hit);

    // WAI: its opcode fetch (8 clocks), then 6-clock cycles; the first to end
    // after TIMEUP rises at H 614 sees the IRQ, one cycle more, then the
    // interrupt sequence: the discarded fetch at the resume PC (8), one
    // internal cycle (6), four pushes to the stack in work RAM (32) and the
    // two vector bytes from bank 0 (16).
    EXPECT_EQ(s_handler.vpos, s_wai.vpos);
    uint64_t point = line_start(s_handler) + 614;
    uint64_t idle_from = s_wai.clock + 8;
    uint64_t seen = idle_from + 6 * ((point + 1 - idle_from + 5) / 6);
    EXPECT_EQ(s_handler.clock, seen + 6 + 62);

    // LDA $2137 latches at its read: three 8-clock fetches, then the I/O
    // cycle's read 4 clocks before its end (H 26 into the instruction).
    EXPECT_EQ(s_latched, snes_hpos_dot((uint16_t)(s_handler.hpos + 26))) << "handler at H " << s_handler.hpos;

    // Writes land at the end of their cycle: 30 clocks into an absolute
    // store, for CGADD and for the CGRAM store alike.
    // (The frame ended at the start of vblank, where its log was closed.)
    const PpuReplayLog& log = g_ppu_replay_log[(g_ppu_replay_state.open_index ^ 1) & 1];
    std::vector<PpuReplayEntry> cg;
    for (int i = 0; i < log.count; i++)
        if (log.entries[i].reg == 0x2121 || log.entries[i].reg == 0x2122) cg.push_back(log.entries[i]);
    ASSERT_GE(cg.size(), 5u);
    EXPECT_EQ(cg[0].reg, 0x2121);
    EXPECT_EQ(cg[0].hpos, s_cgadd.hpos + 30);
    EXPECT_EQ(cg[2].hpos, s_store.hpos + 30);
    EXPECT_TRUE(cg[2].flags & PPU_REPLAY_CGRAM_STORE);

    // $420B: the write ends 30 clocks in; the CPU runs its next opcode fetch
    // (8); the transfer waits for the DMA unit's 8-clock grid, spends 8 on
    // the channel, then 8 a byte (each logged at the middle of its clocks).
    uint64_t written = s_dma.clock + 30 + 8;
    uint64_t start = (written + 7) / 8 * 8;
    EXPECT_EQ(cg[3].hpos, (uint16_t)(start - line_start(s_dma) + 8 + 4));
    EXPECT_EQ(cg[4].hpos, (uint16_t)(start - line_start(s_dma) + 16 + 4));
    EXPECT_TRUE(cg[4].flags & PPU_REPLAY_CGRAM_STORE);

    // The NMI at the next frame's start: the same sequence, from line 225.
    run_frames(1);
    ASSERT_TRUE(s_nmi.hit);
    EXPECT_EQ(s_nmi.vpos, 225);
    EXPECT_EQ(s_nmi.hpos, 62);
}

// While the CPU runs, it samples the IRQ line before each instruction's last
// cycle: TIMEUP raised during that cycle waits for the next instruction. A
// loop of LDA $0000 (its last cycle an 8-clock read), NOP and BRA (an
// internal 6-clock cycle last) runs into the H-IRQ on several lines; the
// handler starts 62 clocks after the boundary the rule picks.
struct Step {
    uint32_t pc;
    uint64_t clock;
};
std::vector<Step> s_steps;
std::vector<std::pair<uint64_t, uint64_t>> s_taken; // (TIMEUP rose, handler start)

TEST_F(CpuTiming, RunningCodeTakesTheIrqAfterTheInstructionWhoseLastCycleCameAfterIt)
{
    LoRomImage img;
    img.put(0x008000, {
                          0x18, 0xFB, 0xC2, 0x10, 0xE2, 0x20, // clc, xce, rep #$10, sep #$20
                          0xA2, 0xFF, 0x1F, 0x9A,             // ldx #$1FFF, txs
                          0xA9, 0x96, 0x8D, 0x07, 0x42,       // HTIME 150
                          0x9C, 0x08, 0x42,                   //
                          0xA9, 0x10, 0x8D, 0x00, 0x42,       // H-IRQ
                          0x58,                               // cli
                          0xAD, 0x00, 0x00,                   // $8018 lda $0000
                          0xEA,                               // $801B nop
                          0x80, 0xFA,                         // $801C bra $8018
                      });
    img.put(0x008100, {0xAD, 0x11, 0x42, 0x40}); // lda $4211, rti
    img.put16(0x00FFEE, 0x8100);
    img.put16(0x00FFFC, 0x8000);
    ASSERT_TRUE(boot_image(img.bytes));
    s_steps.clear();
    s_taken.clear();
    auto step = [](CpuContext*, uint32_t pc) { s_steps.push_back({pc, g_cpu.master_clock}); };
    g_interp_pc_hooks[0] = {0x008018, step};
    g_interp_pc_hooks[1] = {0x00801B, step};
    g_interp_pc_hooks[2] = {0x00801C, step};
    g_interp_pc_hooks[3] = {0x008100, [](CpuContext*, uint32_t) {
                                s_taken.push_back({g_snes_irq_raised_clock, g_cpu.master_clock});
                                s_steps.push_back({0x008100, g_cpu.master_clock});
                            }};
    g_interp_pc_hook_count = 4;
    run_frames(1);
    ASSERT_GE(s_taken.size(), 100u);
    auto last_cycle = [](uint32_t pc) { return pc == 0x008018 ? 8u : 6u; };
    int late = 0;
    for (const auto& t : s_taken) {
        size_t h = 0;
        while (s_steps[h].clock != t.second || s_steps[h].pc != 0x008100) h++;
        ASSERT_GE(h, 2u);
        // The instruction before the handler ended where the sequence began
        // and sampled the line in time; the one before it, ending at the
        // last one's start, had not.
        const uint64_t taken_at = t.second - 62;
        EXPECT_LE(t.first + last_cycle(s_steps[h - 1].pc), taken_at) << "taken before the line was sampled";
        const uint64_t before_end = s_steps[h - 1].clock;
        if (s_steps[h - 2].pc == 0x008100) continue;
        EXPECT_GT(t.first + last_cycle(s_steps[h - 2].pc), before_end) << "taken an instruction late";
        if (t.first <= before_end) late++;
    }
    EXPECT_GT(late, 0) << "no IRQ rose in an instruction's last cycle";
}

} // namespace
