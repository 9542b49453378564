// APU tests: timers and SPC-side I/O, the stamped port queue, the CPU-side
// port paths with the boot handshake, the save chunk and the queue snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/apu/apu.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"
#include "runtime/apu/spc700.h"
#include "runtime/cpu_access.h"
#include "runtime/machine.h"
#include "runtime/machine_fixture.h"
#include "runtime/state_stream.h"

namespace {

struct ApuDeleter {
    void operator()(ApuState* a) const { apu_destroy(a); }
};
using ApuPtr = std::unique_ptr<ApuState, ApuDeleter>;

// An APU whose SPC700 spins in a tight loop in RAM ($0200: BRA $0200), so
// that cycles pass without the boot program touching anything.
ApuPtr idle_apu()
{
    ApuPtr apu(apu_create());
    apu->ram[0x0200] = 0x2F;
    apu->ram[0x0201] = 0xFE;
    apu->spc->pc = 0x0200;
    return apu;
}

void cycles(ApuState* apu, int n)
{
    for (int i = 0; i < n; i++) apu_cycle(apu);
}

// ---- Timers and I/O registers -------------------------------------------------------------

TEST(ApuTimers, OutputStepsAtTheirRates)
{
    struct Case {
        const char* name;
        int timer;
        uint8_t target;
        int cycles;
        uint8_t output;
    } cases[] = {
        {"timer 2, target 1: every 16 cycles", 2, 1, 16 * 5, 5},
        {"timer 0, target 2: every 256 cycles", 0, 2, 256 * 3, 3},
        {"timer 1, target 0 counts 256 stages", 1, 0, 128 * 256, 1},
        {"timer 1, target 0 one stage short", 1, 0, 128 * 255, 0},
        {"output counter wraps at 16", 2, 1, 16 * 17, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApuPtr apu = idle_apu();
        apu_bus_write(apu.get(), (uint16_t)(0xFA + c.timer), c.target);
        apu_bus_write(apu.get(), 0xF1, (uint8_t)(1u << c.timer));
        cycles(apu.get(), c.cycles);
        EXPECT_EQ(apu->timer[c.timer].output, c.output);
    }
}

TEST(ApuTimers, ReadingTheCounterClearsIt)
{
    ApuPtr apu = idle_apu();
    apu_bus_write(apu.get(), 0xFC, 1);
    apu_bus_write(apu.get(), 0xF1, 0x04);
    cycles(apu.get(), 16 * 3);
    EXPECT_EQ(apu_bus_read(apu.get(), 0xFF), 3);
    EXPECT_EQ(apu_bus_read(apu.get(), 0xFF), 0);
}

TEST(ApuTimers, EnablingAnEnabledTimerKeepsItsCounters)
{
    ApuPtr apu = idle_apu();
    apu_bus_write(apu.get(), 0xFA, 1);
    apu_bus_write(apu.get(), 0xF1, 0x01);
    cycles(apu.get(), 128 * 3);
    apu_bus_write(apu.get(), 0xF1, 0x01);
    EXPECT_EQ(apu->timer[0].output, 3);
    apu_bus_write(apu.get(), 0xF1, 0x00);
    apu_bus_write(apu.get(), 0xF1, 0x01);   // disabled -> enabled clears
    EXPECT_EQ(apu->timer[0].output, 0);
    EXPECT_EQ(apu->timer[0].stage, 0);
}

TEST(ApuIo, RegisterReadsAndWrites)
{
    ApuPtr apu(apu_create());
    ApuState* a = apu.get();
    // $F3 with the DSP address at $80 or above: no register, but the RAM byte.
    apu_bus_write(a, 0xF2, 0x8C);
    apu_bus_write(a, 0xF3, 0x55);
    EXPECT_EQ(a->dsp->regs[0x0C], 0);
    EXPECT_EQ(a->ram[0xF3], 0x55);
    EXPECT_EQ(apu_bus_read(a, 0xF3), 0);   // reads register $0C
    apu_bus_write(a, 0xF2, 0x0C);
    apu_bus_write(a, 0xF3, 0x66);
    EXPECT_EQ(a->dsp->regs[0x0C], 0x66);
    EXPECT_EQ(apu_bus_read(a, 0xF3), 0x66);
    EXPECT_EQ(apu_bus_read(a, 0xF2), 0x0C);
    // $F0/$F1 and the timer targets read 0; $F8/$F9 are plain registers.
    apu_bus_write(a, 0xFA, 9);
    EXPECT_EQ(apu_bus_read(a, 0xFA), 0);
    EXPECT_EQ(apu_bus_read(a, 0xF1), 0);
    apu_bus_write(a, 0xF8, 0x12);
    EXPECT_EQ(apu_bus_read(a, 0xF8), 0x12);
    // Ports: CPU -> SPC at $F4-$F7, SPC -> CPU written there.
    apu_write_port_direct(a, 2, 0x77);
    EXPECT_EQ(apu_bus_read(a, 0xF6), 0x77);
    apu_bus_write(a, 0xF7, 0x88);
    EXPECT_EQ(a->port_out[3], 0x88);
    // $F1 bits 4 and 5 clear the CPU ports in pairs.
    for (int p = 0; p < 4; p++) apu_write_port_direct(a, (uint8_t)p, 0x10);
    apu_bus_write(a, 0xF1, 0x90);
    EXPECT_EQ(a->port_in[0], 0);
    EXPECT_EQ(a->port_in[1], 0);
    EXPECT_EQ(a->port_in[2], 0x10);
    apu_bus_write(a, 0xF1, 0xA0);
    EXPECT_EQ(a->port_in[3], 0);
}

TEST(ApuIo, BootRomHidesRamUntilDisabled)
{
    ApuPtr apu(apu_create());
    ApuState* a = apu.get();
    apu_bus_write(a, 0xFFC0, 0x42);
    EXPECT_EQ(a->ram[0xFFC0], 0x42);
    EXPECT_EQ(apu_bus_read(a, 0xFFC0), 0xCD);
    apu_bus_write(a, 0xF1, 0x00);   // bit 7 clear: ROM off
    EXPECT_EQ(apu_bus_read(a, 0xFFC0), 0x42);
    apu_bus_write(a, 0xF1, 0x80);
    EXPECT_EQ(apu_bus_read(a, 0xFFC0), 0xCD);
}

TEST(ApuCycle, SamplesPerFrameAndFirstInstruction)
{
    ApuPtr apu(apu_create());
    ApuState* a = apu.get();
    EXPECT_EQ(a->instr_countdown, 7);
    cycles(a, 7);
    EXPECT_EQ(a->spc->pc, 0xFFC0);   // nothing ran in the first seven cycles
    cycles(a, 1);
    EXPECT_EQ(a->spc->pc, 0xFFC2);   // MOV X,#$EF on the eighth
    cycles(a, APU_CYCLES_PER_FRAME - 8);
    EXPECT_EQ(a->clock, (uint64_t)APU_CYCLES_PER_FRAME);
    EXPECT_EQ(dsp_ring_write_index(a->dsp), 534u);
    cycles(a, APU_CYCLES_PER_FRAME);
    EXPECT_EQ(dsp_ring_write_index(a->dsp), 2 * 534u);
}

// ---- Port queue -----------------------------------------------------------------------------

TEST(ApuQueue, RunBeforeAnyWriteOnlyFixesTheMapping)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    EXPECT_TRUE(apu_run_until(a, 1000000, 10));
    EXPECT_EQ(a->clock, 0u);
    EXPECT_EQ(a->mapping_active, 1);
    // From there on guest time moves the APU.
    EXPECT_TRUE(apu_run_until(a, 1000000 + 500, 1000));
    EXPECT_EQ(a->clock, 500u);
}

TEST(ApuQueue, WritesApplyAtTheirStampInOrder)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    ASSERT_TRUE(apu_queue_port_write(a, 0, 0x11, 100));   // first write: APU time = now (0)
    ASSERT_TRUE(apu_queue_port_write(a, 1, 0x22, 150));   // 50 cycles later
    ASSERT_TRUE(apu_queue_port_write(a, 1, 0x33, 150));   // same stamp, same port
    cycles(a, 1);
    EXPECT_EQ(a->port_in[0], 0x11);
    cycles(a, 49);
    EXPECT_EQ(a->port_in[1], 0);
    uint64_t applied = audio_stats_port_event_count();
    cycles(a, 1);
    EXPECT_EQ(a->port_in[1], 0x33);   // both applied in one cycle, in order
    EXPECT_EQ(audio_stats_port_event_count(), applied + 2);
    EXPECT_EQ(a->queue_write - a->queue_read, 0u);
}

TEST(ApuQueue, AWriteStampedInThePastAppliesNowAndKeepsTheNewOffset)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 1000));
    cycles(a, 300);
    // Stamp 1100 maps to APU time 100, already past: applied at 300.
    ASSERT_TRUE(apu_queue_port_write(a, 0, 2, 1100));
    EXPECT_EQ(a->queue[1].time, 300u);
    ASSERT_TRUE(apu_queue_port_write(a, 0, 3, 1110));
    EXPECT_EQ(a->queue[2].time, 310u);
    // A guest clock that goes backwards rebases to the present as well.
    ASSERT_TRUE(apu_queue_port_write(a, 0, 4, 5));
    EXPECT_EQ(a->queue[3].time, 310u);   // never before an earlier write
}

TEST(ApuQueue, FullQueueRefusesAndRunUntilDrainsIt)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    for (uint32_t i = 0; i < APU_QUEUE_SIZE; i++) ASSERT_TRUE(apu_queue_port_write(a, 0, (uint8_t)i, 10 + i));
    EXPECT_FALSE(apu_queue_port_write(a, 0, 0xFF, 5000));
    cycles(a, 1);   // the first is due now
    EXPECT_TRUE(apu_queue_port_write(a, 0, 0xFF, 5000));
    // A write due at or before the target is applied even when the clock
    // already stands there.
    EXPECT_TRUE(apu_run_until(a, 5000, 1u << 20));
    EXPECT_EQ(a->port_in[0], 0xFF);
    EXPECT_EQ(a->queue_write - a->queue_read, 0u);
}

TEST(ApuQueue, RunUntilStopsAtTheCap)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    ASSERT_TRUE(apu_queue_port_write(a, 0, 1, 0));
    EXPECT_FALSE(apu_run_until(a, 100000, 1000));
    EXPECT_EQ(a->clock, 1000u);
    EXPECT_TRUE(apu_run_until(a, 100000, 1u << 20));
    EXPECT_EQ(a->clock, 100000u);
    EXPECT_TRUE(apu_run_until(a, 50, 10));   // a target behind the APU runs nothing
    EXPECT_EQ(a->clock, 100000u);
}

TEST(ApuQueue, SnapshotRoundTripAndRefusal)
{
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    apu_queue_port_write(a, 1, 0x44, 10);
    apu_queue_port_write(a, 2, 0x55, 20);
    cycles(a, 3);
    std::vector<uint8_t> snap(APU_QUEUE_SNAPSHOT_SIZE);
    apu_port_queue_save(a, snap.data());
    EXPECT_EQ(snap[16384], 1);   // read index
    EXPECT_EQ(snap[16388], 2);   // write index
    EXPECT_EQ(snap[16392], 3);   // APU clock
    EXPECT_EQ(snap[16432], 1);   // mapping active

    ApuPtr b = idle_apu();
    ASSERT_TRUE(apu_port_queue_restore(b.get(), snap.data()));
    EXPECT_EQ(b->clock, 3u);
    cycles(b.get(), 10);
    EXPECT_EQ(b->port_in[2], 0x55);

    // 2,000 pending writes cannot exist: refused, nothing changed.
    std::vector<uint8_t> bad = snap;
    bad[16388] = 0xD1;
    bad[16389] = 0x07;
    ApuPtr c = idle_apu();
    EXPECT_FALSE(apu_port_queue_restore(c.get(), bad.data()));
    EXPECT_EQ(c->queue_write, 0u);
    EXPECT_EQ(c->mapping_active, 0);
    apu_port_queue_save(nullptr, snap.data());
    EXPECT_FALSE(apu_port_queue_restore(c.get(), nullptr));
}

// ---- Save chunk ------------------------------------------------------------------------------

std::vector<uint8_t> save_state(ApuState* a)
{
    StateStream s;
    state_stream_mem_init(&s, nullptr, 0, true);
    apu_serialize(a, &s);
    std::vector<uint8_t> buf(s.pos);
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    EXPECT_TRUE(apu_serialize(a, &s));
    return buf;
}

TEST(ApuChunk, LayoutAndRoundTrip)
{
    ApuPtr apu(apu_create());
    ApuState* a = apu.get();
    cycles(a, 5000);
    apu_bus_write(a, 0xFB, 0x21);
    std::vector<uint8_t> buf = save_state(a);
    ASSERT_EQ(buf.size(), (size_t)APU_CHUNK_SIZE + (size_t)DSP_CHUNK_SIZE + (size_t)SPC_CHUNK_SIZE);
    EXPECT_EQ(buf[65536], 1);                                      // boot ROM enabled
    EXPECT_EQ(buf[65540] | buf[65541] << 8, 5000);                 // cycle counter
    EXPECT_EQ(buf[65559 + 2], 0x21);                               // timer 1 target
    EXPECT_EQ(buf[65569], a->instr_countdown);
    EXPECT_EQ(buf[(size_t)APU_CHUNK_SIZE + (size_t)DSP_CHUNK_SIZE + 4], (uint8_t)a->spc->pc);

    ApuPtr b(apu_create());
    StateStream in;
    state_stream_mem_init(&in, buf.data(), buf.size(), false);
    ASSERT_TRUE(apu_serialize(b.get(), &in));
    EXPECT_EQ(save_state(b.get()), buf);
    EXPECT_EQ(b->spc->bus, b.get());
    EXPECT_EQ(b->dsp->ram, b->ram);
    // The clock and queue are not part of the chunk.
    EXPECT_EQ(b->clock, 0u);
}

TEST(ApuChunk, BadChunksRefuseTheLoadAndChangeNothing)
{
    ApuPtr src(apu_create());
    cycles(src.get(), 3000);
    std::vector<uint8_t> good = save_state(src.get());
    struct Bad {
        const char* name;
        size_t offset;
        uint8_t value;
    } bad[] = {
        {"timer 0 output 16", 65554 + 3, 16},
        {"timer 2 countdown 17", 65564, 17},
        {"S-DSP FIR position 9", APU_CHUNK_SIZE + 842, 9},
        {"S-DSP envelope state 7", APU_CHUNK_SIZE + 128 + 66, 7},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> chunk = good;
        chunk[b.offset] = b.value;
        chunk[100] = 0x99;   // audio RAM would change if the load went through
        ApuPtr target(apu_create());
        cycles(target.get(), 77);
        std::vector<uint8_t> before = save_state(target.get());
        StateStream in;
        state_stream_mem_init(&in, chunk.data(), chunk.size(), false);
        EXPECT_FALSE(apu_serialize(target.get(), &in));
        EXPECT_TRUE(in.error);
        EXPECT_EQ(save_state(target.get()), before);
    }
    // A truncated state (the SPC700 chunk missing) changes nothing either.
    ApuPtr target(apu_create());
    std::vector<uint8_t> before = save_state(target.get());
    StateStream in;
    state_stream_mem_init(&in, good.data(), good.size() - 3, false);
    EXPECT_FALSE(apu_serialize(target.get(), &in));
    EXPECT_EQ(save_state(target.get()), before);
}

// ---- Hooks ------------------------------------------------------------------------------------

int hook_replace(uint16_t address, uint8_t* v)
{
    if (address == 0x2141) {
        *v = 0x5A;
        return 1;
    }
    return 0;
}
int hook_never(uint16_t, uint8_t* v)
{
    *v = 0xEE;
    return 0;
}

TEST(ApuHooks, ReadHooksInSlotOrderFirstNonzeroStops)
{
    EXPECT_EQ(apu_run_port_read_hooks(0x2141, 0x12), 0x12);
    g_apu_port_read_hooks[0] = hook_replace;
    g_apu_port_read_hooks[1] = hook_never;
    g_apu_port_read_hook_count = 2;
    EXPECT_EQ(apu_run_port_read_hooks(0x2141, 0x12), 0x5A);
    EXPECT_EQ(apu_run_port_read_hooks(0x2140, 0x12), 0xEE);
    g_apu_port_read_hooks[0] = g_apu_port_read_hooks[1] = nullptr;
    g_apu_port_read_hook_count = 0;
}

// ---- Statistics -----------------------------------------------------------------------------

TEST(AudioStats, DropRuns)
{
    const AudioStatsTotals* t = audio_stats_totals();
    uint64_t dropped = t->dropped, runs = t->drop_runs, audible = t->dropped_audible;
    for (int i = 0; i < 10; i++) audio_stats_sink(1000, 0, true, 8192);
    EXPECT_EQ(t->dropped, dropped + 10);
    EXPECT_EQ(t->drop_runs, runs + 1);
    EXPECT_EQ(t->dropped_audible, audible + 10);
    audio_stats_sink(0, 0, false, 8191);
    audio_stats_sink(5, -5, true, 8192);
    EXPECT_EQ(t->drop_runs, runs + 2);
    EXPECT_EQ(t->dropped_audible, audible + 10);   // quiet frames are not audible
}

TEST(AudioStats, PortEventRules)
{
    uint64_t n0 = audio_stats_port_event_count();
    ApuPtr apu = idle_apu();
    ApuState* a = apu.get();
    // Same value written twice: two "cpu_wr" and two "cpu_ap".
    for (int i = 0; i < 2; i++) {
        audio_stats_cpu_port_write(3, 0x42);
        apu_write_port_direct(a, 3, 0x42);
    }
    EXPECT_EQ(audio_stats_port_event_count(), n0 + 4);
    // The SPC700 reading the unchanged port twice: one "spc_rd".
    apu_bus_read(a, 0xF7);
    apu_bus_read(a, 0xF7);
    EXPECT_EQ(audio_stats_port_event_count(), n0 + 5);
    std::vector<AudioPortEvent> ev(8);
    uint64_t oldest, total;
    uint32_t got = audio_stats_copy_port_events(n0, 8, ev.data(), &oldest, &total);
    ASSERT_EQ(got, 5u);
    const char* names[] = {"cpu_wr", "cpu_ap", "cpu_wr", "cpu_ap", "spc_rd"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(audio_stats_port_event_name(ev[i].kind), names[i]);
        EXPECT_EQ(ev[i].port, 3);
        EXPECT_EQ(ev[i].value, 0x42);
    }
}

TEST(AudioStats, CopyReturnsTheNewestRecordsInOrder)
{
    for (uint32_t i = 0; i < 70000; i++) audio_stats_port_event(AUDIO_PORT_CPU_WR, i & 3, (uint8_t)(i >> 2));
    std::vector<AudioPortEvent> ev(AUDIO_PORT_EVENT_RING_SIZE);
    uint64_t oldest = 0, total = 0;
    uint32_t got = audio_stats_copy_port_events(0, AUDIO_PORT_EVENT_RING_SIZE, ev.data(), &oldest, &total);
    ASSERT_GE(total, 70000u);
    EXPECT_EQ(oldest, total - AUDIO_PORT_EVENT_RING_SIZE);
    ASSERT_EQ(got, (uint32_t)AUDIO_PORT_EVENT_RING_SIZE);
    // The last 65,536 of the 70,000 written, oldest first.
    for (uint32_t k = 0; k < got; k++) {
        uint32_t i = 70000 - AUDIO_PORT_EVENT_RING_SIZE + k;
        ASSERT_EQ(ev[k].port, i & 3) << k;
        ASSERT_EQ(ev[k].value, (uint8_t)(i >> 2)) << k;
    }
}

// ---- CPU side with a machine -------------------------------------------------------------------

struct ApuMachine : MachineFixture {
    ApuState* apu = nullptr;
    void SetUp() override
    {
        ASSERT_NE(make_machine(), nullptr);
        apu = g_snes->apu;
        g_apu_cpu_clock_mode = false;
        g_guest_frame_counter = 0;
        apu_catchup_reset(g_cpu.master_clock);
    }
    void TearDown() override
    {
        g_apu_cpu_clock_mode = false;
        g_guest_frame_counter = 0;
        apu_catchup_reset(g_cpu.master_clock);
        apu_set_tick_source(nullptr);
        MachineFixture::TearDown();
    }
    // Moves the CPU on by mc master clocks, ending and starting frames the
    // way the frame runner does.
    void cpu_advance(uint64_t mc)
    {
        g_cpu.master_clock += mc;
        while (g_cpu.master_clock - g_apu_frame_start_clock[0] >= APU_MASTER_CLOCKS_PER_FRAME) {
            uint64_t boundary = g_apu_frame_start_clock[0] + APU_MASTER_CLOCKS_PER_FRAME;
            uint64_t now = g_cpu.master_clock;
            g_cpu.master_clock = boundary;
            g_guest_frame_counter++;
            EXPECT_TRUE(apu_frame_boundary_sync());
            apu_frame_begin(boundary);
            g_cpu.master_clock = now;
        }
    }
    uint8_t read_port(int p)
    {
        cpu_advance(48);
        return apu_cpu_port_read((uint16_t)(0x2140 + p));
    }
    void write_port(int p, uint8_t v)
    {
        cpu_advance(48);
        apu_cpu_port_write((uint16_t)(0x2140 + p), v);
    }
    bool wait_port(int p, uint8_t v, int polls = 200000)
    {
        for (int i = 0; i < polls; i++)
            if (read_port(p) == v) return true;
        return false;
    }
};

TEST_F(ApuMachine, ClockFromCpuMappings)
{
    // Frame-count mapping: at most 17,087 cycles into the frame.
    g_guest_frame_counter = 3;
    g_apu_frame_start_clock[0] = 1000;
    g_cpu.master_clock = 1000 + 10 * APU_MASTER_CLOCKS_PER_FRAME;
    EXPECT_EQ(apu_clock_from_cpu(), 3u * APU_CYCLES_PER_FRAME + 17087);
    g_cpu.master_clock = 1000 + APU_MASTER_CLOCKS_PER_FRAME / 2;
    EXPECT_EQ(apu_clock_from_cpu(), 3u * APU_CYCLES_PER_FRAME + APU_CYCLES_PER_FRAME / 2);
    // CPU-clock mapping never goes below the frame-start target.
    g_apu_cpu_clock_mode = true;
    g_apu_frame_start_clock[1] = 5000;
    g_apu_frame_start_target = 777;
    g_cpu.master_clock = 4000;
    EXPECT_EQ(apu_clock_from_cpu(), 777u);
    g_cpu.master_clock = 5000 + 2 * APU_MASTER_CLOCKS_PER_FRAME;
    EXPECT_EQ(apu_clock_from_cpu(), 777u + 2 * APU_CYCLES_PER_FRAME);
}

TEST_F(ApuMachine, FrameBoundarySyncTargetsAndSpeedRatio)
{
    // Frame-count mapping: the target is frame count x 17,088.
    apu_frame_begin(g_cpu.master_clock);
    apu_cpu_port_write(0x2140, 1);   // queue a write: the mapping starts here
    g_cpu.master_clock += APU_MASTER_CLOCKS_PER_FRAME;
    g_guest_frame_counter = 1;
    EXPECT_TRUE(apu_frame_boundary_sync());
    EXPECT_EQ(g_apu_target, (uint64_t)APU_CYCLES_PER_FRAME);
    EXPECT_EQ(apu->clock, (uint64_t)APU_CYCLES_PER_FRAME);
    EXPECT_EQ(snes_emulated_speed_ratio(), 1.0);

    // CPU-clock mode: a short frame still advances a whole frame's worth.
    snes_enable_audio_clock();
    apu_frame_begin(g_cpu.master_clock);
    g_cpu.master_clock += 1000;
    EXPECT_TRUE(apu_frame_boundary_sync());
    EXPECT_EQ(g_apu_advance, (uint64_t)APU_CYCLES_PER_FRAME);
    EXPECT_EQ(snes_emulated_speed_ratio(), 1.0);
    apu_frame_begin(g_cpu.master_clock);
    g_cpu.master_clock += 2 * APU_MASTER_CLOCKS_PER_FRAME;
    EXPECT_TRUE(apu_frame_boundary_sync());
    EXPECT_EQ(g_apu_advance, 2u * APU_CYCLES_PER_FRAME);
    EXPECT_EQ(snes_emulated_speed_ratio(), 2.0);
}

TEST_F(ApuMachine, BootHandshakeUploadsAndRunsAProgram)
{
    // Guest-clock sync is on and the CPU polls before it has written
    // anything: the boot program's $AA/$BB must still show up.
    apu_frame_begin(g_cpu.master_clock);
    ASSERT_TRUE(wait_port(0, 0xAA));
    ASSERT_TRUE(wait_port(1, 0xBB));

    // 0200: MOV A,#$2A / MOV Y,#$03 / MUL YA / MOV $F5,A / MOV $F4,#$5A / BRA *
    const uint8_t program[] = {0xE8, 0x2A, 0x8D, 0x03, 0xCF, 0xC4, 0xF5, 0x8F, 0x5A, 0xF4, 0x2F, 0xFE};
    write_port(2, 0x00);
    write_port(3, 0x02);
    write_port(1, 0x01);
    write_port(0, 0xCC);
    ASSERT_TRUE(wait_port(0, 0xCC));
    for (uint8_t i = 0; i < sizeof program; i++) {
        write_port(1, program[i]);
        write_port(0, i);
        ASSERT_TRUE(wait_port(0, i)) << "byte " << (int)i;
    }
    write_port(2, 0x00);
    write_port(3, 0x02);
    write_port(1, 0x00);
    uint8_t kick = sizeof program + 1;
    write_port(0, kick);
    ASSERT_TRUE(wait_port(0, kick));
    ASSERT_TRUE(wait_port(0, 0x5A));
    EXPECT_EQ(read_port(1), 0x7E);
    EXPECT_EQ(std::memcmp(apu->ram + 0x200, program, sizeof program), 0);
}

TEST_F(ApuMachine, BeforeTheFirstFramePortReadsBuyApuTime)
{
    // No frame has started: every CPU access to a port is worth 256 x 2 / 7
    // APU cycles, run before the read. A still clock means no stall nudge.
    apu_set_tick_source([] { return (uint64_t)5000; });
    snes_access_counts_reset();
    g_snes->apu_credit = 0;
    ASSERT_FALSE(apu_guest_clock_sync_enabled());
    int polls = 0;
    while (snes_cpu_read8(&g_cpu, 0x00, 0x2140) != 0xAA && polls < 1000) polls++;
    EXPECT_LT(polls, 1000) << "the boot program never announced itself";
    EXPECT_GT(polls, 10);
    double expect = (polls + 1) * 256.0 * 2.0 / 7.0;
    EXPECT_NEAR((double)apu->clock, expect, 1.0);
}

TEST_F(ApuMachine, DirectWritesOutsideFramesAndTheStallNudge)
{
    static uint64_t now;
    now = 1000;
    apu_set_tick_source([] { return now; });
    // Outside frames a write lands at once.
    apu_cpu_port_write(0x2142, 0x66);
    EXPECT_EQ(apu->port_in[2], 0x66);
    EXPECT_EQ(apu->queue_write, 0u);
    // The host consumed nothing: 10 ms later the next credit adds
    // 10 x 1,024 cycles of nudge.
    g_snes->apu_credit = 0;
    now = 1010;
    apu_credit_port_touches();
    EXPECT_EQ(g_snes->apu_credit, 10.0 * 1024);
    now = 1200;
    g_snes->apu_credit = 0;
    apu_credit_port_touches();
    EXPECT_EQ(g_snes->apu_credit, 32.0 * 1024);   // at most 32 ms worth
    // While the ring is being drained nothing is added.
    apu->dsp->ring_read += 1;
    now = 1210;
    g_snes->apu_credit = 0;
    apu_credit_port_touches();
    EXPECT_EQ(g_snes->apu_credit, 0.0);
    // Credit is suspended while the interpreter bridge runs.
    apu_set_credit_suspended(true);
    now = 2000;
    apu_credit_port_touches();
    EXPECT_EQ(g_snes->apu_credit, 0.0);
    apu_set_credit_suspended(false);
}

TEST_F(ApuMachine, HostRingPositionAndReset)
{
    EXPECT_EQ(snes_get_dsp_ring_write_pos(), 0u);
    cycles(apu, 64 * 32);
    EXPECT_EQ(snes_get_dsp_ring_write_pos(), 64u);
    snes_set_dsp_ring_write_pos(10);
    EXPECT_EQ(dsp_ring_level(apu->dsp), 10u);
    apu_frame_begin(g_cpu.master_clock);
    EXPECT_TRUE(apu_guest_clock_sync_enabled());
    apu_catchup_reset(g_cpu.master_clock);
    EXPECT_FALSE(apu_guest_clock_sync_enabled());
    EXPECT_EQ(g_apu_target, 0u);
}

}  // namespace
