// The bridge's services: the 16-bit bus callback's rule, volatile reads and
// the read cache, the run-ahead block and its state-stream form, the
// interpret-into target list, work-RAM routine discovery, and the
// fast-forwards that belong to one title.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/state_stream.h"
#include "test_frame_runner_fixture.h"

namespace {

using BridgeServices = InterpFrameFixture;

// A pair is handled when both bytes sit in the I/O window of a system bank and hi is lo + 1. Each
// refused case breaks one of these conditions: $00:1FFF/$2000 is consecutive, but its low byte is
// work RAM.
TEST_F(BridgeServices, WordReadsAreTakenOnlyForSystemBankIoPairs)
{
    ASSERT_TRUE(make_machine());
    uint16_t v = 0;
    struct Case {
        uint32_t lo, hi;
        bool handled;
    } cases[] = {
        {0x001FFF, 0x002000, false}, // work RAM edge
        {0x002140, 0x002142, false}, // not consecutive
        {0x7E2140, 0x7E2141, false}, // not a system bank
        {0x005FFF, 0x006000, false}, // past the I/O window
        {0x004216, 0x004217, true},
        {0x804216, 0x804217, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(interp_bus_read16(&g_cpu, k.lo, k.hi, &v), k.handled) << std::hex << k.lo;
    EXPECT_FALSE(interp_bus_write16(&g_cpu, 0x004202, 0x004203, 0x1234, true)) << "high-first writes are declined";
}

TEST_F(BridgeServices, RepeatedVolatileReadCountsOneChange)
{
    ASSERT_TRUE(make_machine());
    // The counters run on across tests, so only differences from these starting values are
    // checked.
    uint64_t vol = g_interp_volatile_reads, changes = g_interp_read_changes;
    interp_bus_read8(&g_cpu, 0x004212);
    // Nothing in the test moves the clock between the two reads, so the second finds the same
    // status byte. It still counts as a volatile read, giving 2, but not as a change, giving 1.
    interp_bus_read8(&g_cpu, 0x004212);
    EXPECT_EQ(g_interp_volatile_reads - vol, 2u);
    EXPECT_EQ(g_interp_read_changes - changes, 1u);
    // Work RAM through bank $7E is not volatile; through bank $00 it is.
    vol = g_interp_volatile_reads;
    interp_bus_read8(&g_cpu, 0x7E0010);
    EXPECT_EQ(g_interp_volatile_reads, vol);
    interp_bus_read8(&g_cpu, 0x000010);
    EXPECT_EQ(g_interp_volatile_reads - vol, 1u);
}

TEST_F(BridgeServices, BlockRestoreRecordsARollbackAndSavingChangesNothing)
{
    interp_set_resume_pc(0xC08000);
    InterpBridgeBlock block;
    interp_bridge_save_block(&block);
    EXPECT_EQ(std::string((const char*)block.bytes, 4), "QXBI");
    // The resume PC is stored low byte first in three bytes from offset 56: 00 80 C0 reads back as
    // $C0:8000.
    EXPECT_EQ(block.bytes[56] | block.bytes[57] << 8 | block.bytes[58] << 16, 0xC08000);

    interp_set_resume_pc(0xC09000);
    // The total before the load is also the index of the record the load will add. Masking it with
    // INTERP_RESUME_RING - 1 finds the slot, which needs a ring size that is a power of two.
    uint64_t total = g_interp_resume_total;
    interp_bridge_load_block(&block);
    EXPECT_EQ(interp_get_resume_pc(), 0xC08000u);
    ASSERT_EQ(g_interp_resume_total - total, 1u);
    const ResumeRecord& r = g_interp_resume_ring[total & (INTERP_RESUME_RING - 1)];
    EXPECT_EQ(r.reason, IRR_ROLLBACK);
    EXPECT_EQ(r.kind, IRK_RESTORE);
    // The record keeps both ends of the jump: from is the live PC that was overwritten, to is the
    // one held in the block.
    EXPECT_EQ(r.from, 0xC09000u);
    EXPECT_EQ(r.to, 0xC08000u);

    // A block with another tag is ignored.
    block.bytes[0] = 'X';
    interp_set_resume_pc(0x123456);
    interp_bridge_load_block(&block);
    EXPECT_EQ(interp_get_resume_pc(), 0x123456u);
}

TEST_F(BridgeServices, StreamFormRoundTripsAndRefusesAWrongTag)
{
    interp_set_resume_pc(0x808123);
    interp_set_deadline(777);
    // The 16 spare bytes let the position check show that saving stops at the block size by
    // itself, not because the buffer ran out.
    uint8_t buf[INTERP_BRIDGE_BLOCK_SIZE + 16] = {};
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    uint64_t records = g_interp_resume_total;
    EXPECT_TRUE(interp_bridge_serialize(&s));
    EXPECT_EQ(s.pos, (uint64_t)INTERP_BRIDGE_BLOCK_SIZE);
    EXPECT_EQ(interp_get_resume_pc(), 0x808123u) << "saving leaves the live state";
    EXPECT_EQ(g_interp_resume_total, records);

    // The live values are changed first, so the loaded PC and the deadline of 777 can only have
    // come from the buffer.
    interp_set_resume_pc(0x008000);
    interp_set_deadline(0);
    StateStream l;
    state_stream_mem_init(&l, buf, INTERP_BRIDGE_BLOCK_SIZE, false);
    EXPECT_TRUE(interp_bridge_serialize(&l));
    EXPECT_EQ(interp_get_resume_pc(), 0x808123u);
    EXPECT_EQ(interp_get_deadline(), 777u);

    // The second tag byte is enough to refuse the block. The PC set on the next line shows that
    // the refusal comes before any live state is written.
    buf[1] = 'Z';
    interp_set_resume_pc(0x008000);
    StateStream bad;
    state_stream_mem_init(&bad, buf, INTERP_BRIDGE_BLOCK_SIZE, false);
    EXPECT_FALSE(interp_bridge_serialize(&bad));
    EXPECT_EQ(interp_get_resume_pc(), 0x008000u) << "a refused block changes nothing";

    StateStream shortl;
    state_stream_mem_init(&shortl, buf, 100, false);
    EXPECT_FALSE(interp_bridge_serialize(&shortl));
    // The good load brought 777 back as the live deadline; 0 means no deadline.
    interp_set_deadline(0);
}

TEST_F(BridgeServices, TargetListParsesHexLinesAndSkipsTheRest)
{
    std::string path = testing::TempDir() + "/interp_target_list_parse.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    // Three lines count. Leading blanks are skipped and text after the number is ignored, while
    // the lines starting with # and zzz yield nothing. The last value has seven digits: $1FF8000
    // loses its top bit and becomes $FF8000.
    std::fputs("c0ffee followed by a comment\n  008123\n# not a number\nzzz\n\t1FF8000\n", f);
    std::fclose(f);
    EXPECT_EQ(interp_load_target_list_file(path.c_str()), 3u);
    EXPECT_TRUE(interp_target_list_contains(0xC0FFEE));
    EXPECT_TRUE(interp_target_list_contains(0x008123));
    EXPECT_TRUE(interp_target_list_contains(0xFF8000)) << "kept to 24 bits";
    EXPECT_FALSE(interp_target_list_contains(0x008124));
    // Loading replaces the list rather than adding to it, and a file that can't be opened leaves
    // it empty, so $C0FFEE is gone afterwards.
    EXPECT_EQ(interp_load_target_list_file((path + ".missing").c_str()), 0u);
    EXPECT_FALSE(interp_target_list_contains(0xC0FFEE));
    std::remove(path.c_str());
}

TEST_F(BridgeServices, WorkRamRoutineTurnsNondeterministicWhenItsBytesChange)
{
    uint32_t before = g_interp_ram_routine_count;
    // Bank $7F is the second 64 KiB of g_ram, so $7F:4000 lies at $10000 + $4000. Byte i holds the
    // low 8 bits of i, which is why bytes[5] must be 5.
    for (int i = 0; i < 512; i++) g_ram[0x14000 + i] = (uint8_t)i; // $7F:4000
    interp_snapshot_ram_routine(0x7F4000, 0x008000, 3);
    ASSERT_EQ(g_interp_ram_routine_count, before + 1);
    InterpRamRoutine& r = g_interp_ram_routines[before];
    EXPECT_EQ(r.bytes[5], 5);
    EXPECT_EQ(r.length, 0);
    // The same target with the same bytes reuses its entry, adding a hit without marking it.
    interp_snapshot_ram_routine(0x7F4000, 0x008000, 3);
    EXPECT_EQ(r.nondeterministic, 0);
    // One flipped bit, $10 to $11 at offset 16, marks the routine. The snapshot still counts as a
    // hit on the same entry, so hits ends at 3 with one entry added.
    g_ram[0x14010] ^= 1;
    interp_snapshot_ram_routine(0x7F4000, 0x008000, 3);
    EXPECT_EQ(r.nondeterministic, 1);
    EXPECT_EQ(r.hits, 3u);
    interp_snapshot_ram_routine(0x008000, 0x008000, 3); // ROM targets are not taken
    EXPECT_EQ(g_interp_ram_routine_count, before + 1);
}

// The vblank wait at one of the title's fixed addresses ($C0:849E here:
// LDA $4212 / BPL back).
struct VblankSkip : InterpFrameFixture {
    // This is the interpreter's register set, apart from g_cpu. The fast-forward takes both: the
    // loop's PC and flags are set here, while time is read and moved in g_cpu.
    Cpu65816 cpu = {};
    void start(uint32_t quirks)
    {
        LoRomImage img;
        img.put(0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB});
        ASSERT_TRUE(boot_image(img.bytes, quirks));
        cpu.pb = 0xC0;
        cpu.pc = 0x849E;
        cpu.flag_i = 0;
        g_guest_frame_counter = 20;
        interp_set_deadline(0);
    }
    // Puts the CPU at line `line` + `into` clocks of the current frame.
    void at(uint32_t frame_offset)
    {
        // A frame is 262 lines x 1364 clocks = 357368, so this is five whole frames plus the
        // offset. The catch-up after it makes vpos agree with the clock.
        g_cpu.master_clock = 5ull * 357368 + frame_offset;
        snes_catch_up(g_snes, g_cpu.master_clock);
    }
};

TEST_F(VblankSkip, SkipsToLine225OnlyForTheTitleThatAsksForIt)
{
    start(QUIRK_FIXED_IDLE_FASTFORWARDS);
    at(100 * 1364 + 5);
    ASSERT_EQ(g_snes->vpos, 100);
    uint64_t c = g_cpu.master_clock;
    ibr_ff_vblank(&g_cpu, &cpu);
    uint64_t r = 306900 - (100 * 1364 + 5);
    uint64_t expect = c + 42 * ((r + 41) / 42);
    EXPECT_EQ(g_cpu.master_clock, expect);
    EXPECT_EQ(g_snes->vpos, 225);

    // Not for other titles.
    TearDown();
    // The fixture is rebuilt by hand so the second boot starts on a fresh machine; the framework's
    // own TearDown then frees that one.
    SetUp();
    start(0);
    at(100 * 1364 + 5);
    c = g_cpu.master_clock;
    ibr_ff_vblank(&g_cpu, &cpu);
    EXPECT_EQ(g_cpu.master_clock, c);
}

TEST_F(VblankSkip, NeverMovesTimeWhenLinesAndClockDisagree)
{
    start(QUIRK_FIXED_IDLE_FASTFORWARDS);
    at(100 * 1364);
    // The machine's lines say 100 but the clock says past line 225.
    g_cpu.master_clock += 310000 - 100 * 1364;
    uint64_t c = g_cpu.master_clock;
    g_snes->vpos = 100;
    ibr_ff_vblank(&g_cpu, &cpu);
    EXPECT_EQ(g_cpu.master_clock, c);
    // With a deadline set nothing is skipped either.
    at(100 * 1364 + 5);
    c = g_cpu.master_clock;
    interp_set_deadline(c + 1000000);
    ibr_ff_vblank(&g_cpu, &cpu);
    interp_set_deadline(0);
    EXPECT_EQ(g_cpu.master_clock, c);
}

} // namespace

namespace {

// The $D9 wait of one title at $C0:84B2 (LDA $D9 / BEQ back), V-IRQ at 216.
struct D9Wait : InterpFrameFixture {
    Cpu65816 cpu = {};
    void start()
    {
        LoRomImage img;
        img.put(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
        ASSERT_TRUE(boot_image(img.bytes, QUIRK_FIXED_IDLE_FASTFORWARDS));
        g_snes->virq_enable = 1;
        g_snes->vtime = 216;
        cpu.flag_m = 1;
        cpu.flag_x = 1;
        cpu.pb = 0xC0;
        cpu.pc = 0x84B2;
        g_cpu.master_clock = 1364;
        snes_catch_up(g_snes, g_cpu.master_clock);
    }
};

TEST_F(D9Wait, ANonZeroByteCostsOneLoadAndTheFallThrough)
{
    start();
    g_ram[0xD9] = 5;
    uint64_t c = g_cpu.master_clock, cyc = g_cpu.cycles;
    // The result 1 means the wait is over and the registers have moved on: PC passes two 2-byte
    // instructions, $84B2 to $84B6. The load takes 3 cycles and the untaken branch 2, charged at 6
    // clocks each, 30 in all.
    EXPECT_EQ(ibr_ff_d9(&g_cpu, &cpu), 1);
    EXPECT_EQ(cpu.pc, 0x84B6);
    EXPECT_EQ(cpu.a & 0xFF, 5);
    EXPECT_EQ(g_cpu.cycles - cyc, 5u);
    EXPECT_EQ(g_cpu.master_clock - c, 30u);
}

TEST_F(D9Wait, TheDeadlineStopsTheWaitBetweenLoadAndBranch)
{
    start();
    g_ram[0xD9] = 0;
    // Ten clocks run out before a full pass of the loop, so the wait must stop partway.
    interp_set_deadline(g_cpu.master_clock + 10);
    uint64_t total = g_interp_resume_total;
    EXPECT_EQ(ibr_ff_d9(&g_cpu, &cpu), 2);
    interp_set_deadline(0);
    ASSERT_EQ(g_interp_resume_total - total, 1u);
    EXPECT_EQ(g_interp_resume_ring[total & (INTERP_RESUME_RING - 1)].reason, IRR_D9_DEADLINE);
    // The resume PC is the BEQ, not the LDA: the load is already done and must not be charged
    // again.
    EXPECT_EQ(interp_get_resume_pc(), 0xC084B4u);
}

TEST_F(D9Wait, OtherTitlesInterpretTheLoop)
{
    LoRomImage img;
    img.put(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
    ASSERT_TRUE(boot_image(img.bytes, 0));
    g_snes->virq_enable = 1;
    g_snes->vtime = 216;
    cpu.flag_m = 1;
    cpu.pb = 0xC0;
    cpu.pc = 0x84B2;
    // The loop and the V-IRQ setup match start(), but without the quirk the result is 0, which
    // leaves the loop to the interpreter.
    EXPECT_EQ(ibr_ff_d9(&g_cpu, &cpu), 0);
}

// Diagnostics are fixed per process once read; the test sets them directly.
struct BridgeDiag : InterpFrameFixture {
    void TearDown() override
    {
        // The switches are global to the process, so they go back to their defaults before the
        // machine is freed; otherwise later tests would keep tracing.
        g_ibr_diag = BridgeDiagSwitches{};
        InterpFrameFixture::TearDown();
    }
    static size_t count(const std::string& s, const char* what)
    {
        size_t n = 0;
        // The search moves on by one character, so overlapping matches count too; text without a
        // match gives 0.
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
        return n;
    }
};

TEST_F(BridgeDiag, PcTraceEveryNthStepAndNothingWhenOff)
{
    LoRomImage img;
    img.put(0x008100, {0xEA, 0xEA, 0x60}); // NOP / NOP / RTS
    ASSERT_TRUE(boot_image(img.bytes));
    g_cpu.s = 0x1FF0;
    for (long n : {1L, 0L}) {
        g_ibr_diag = BridgeDiagSwitches{};
        // Marking the switches as decided keeps the run on the values set here.
        g_ibr_diag.decided = true;
        g_ibr_diag.pctrace = n;
        testing::internal::CaptureStderr();
        interp_bridge_enter(&g_cpu, 0x008100, 0x1FF0, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                            false);
        std::string out = testing::internal::GetCapturedStderr();
        // The RTS pulled two bytes and left S at $1FF2. It must be back at the entry value passed
        // to the bridge before the next pass.
        g_cpu.s = 0x1FF0;
        EXPECT_EQ(count(out, "[pctrace] step="), n ? 9u : 0u) << out; // 3 steps, each with pre and post lines
        EXPECT_EQ(count(out, " op="), n ? 3u : 0u) << out;
    }
}

TEST_F(BridgeDiag, WatchedRunsAnnounceTheirEntry)
{
    LoRomImage img;
    img.put(0x008100, {0x60});
    ASSERT_TRUE(boot_image(img.bytes));
    g_ibr_diag = BridgeDiagSwitches{};
    g_ibr_diag.decided = true;
    g_ibr_diag.watch_on = true;
    g_ibr_diag.watch_lo = 0x008000;
    g_ibr_diag.watch_hi = 0x0081FF;
    g_ibr_diag.watch_frame = 12;
    // The entry $00:8100 lies inside the watched range in both passes, so only the frame counter
    // decides whether the run is announced.
    for (uint32_t frame : {11u, 12u}) {
        g_guest_frame_counter = frame;
        g_cpu.s = 0x1FF0;
        testing::internal::CaptureStderr();
        interp_bridge_enter(&g_cpu, 0x008100, 0x1FF0, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0,
                            false);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(out, "[ibr] ENTER frame=12 pc=$008100"), frame == 12 ? 1u : 0u) << out;
        // Opcode $60 is the RTS, the routine's single instruction, so a watched run reports one
        // return.
        EXPECT_EQ(count(out, "[ibr] ret  op=$60"), frame == 12 ? 1u : 0u) << out;
    }
}

} // namespace
