// Run-ahead: the frame count, a machine and pictures equal to a plain run,
// hidden frames, titles that refuse or outgrow snapshots, damaged snapshots
// and a failed rollback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_runahead_fixture.h"

namespace {

// The host's side of run-ahead, as the desktop does it: phase 0 runs the
// render pass of the real frame, phase 1 draws the frame to show and keeps
// its picture.
struct CaptureLog {
    std::vector<int> phases;
    std::vector<uint32_t> shown;  // picture of the last phase 1
    std::vector<uint32_t>* picture = nullptr;
};

void host_capture(void* context, int phase)
{
    CaptureLog* log = (CaptureLog*)context;
    log->phases.push_back(phase);
    snes_render_frame();
    if (phase == 1) log->shown = *log->picture;
}

// What every guest frame saw, through the title's post-frame hook.
struct FrameWatch {
    std::vector<uint8_t> hidden_byte;   // g_snes->hidden_frame
    std::vector<uint8_t> runner_flag;   // snes_get_hidden_frame()
};
FrameWatch* s_watch;
void watch_post_frame()
{
    if (!s_watch) return;
    s_watch->hidden_byte.push_back(g_snes ? g_snes->hidden_frame : 0xFF);
    s_watch->runner_flag.push_back(snes_get_hidden_frame() ? 1 : 0);
}

struct ScopedEnv {
    std::string name;
    ScopedEnv(const char* n, const char* v) : name(n)
    {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

struct RunaheadTest : StateServiceFixture {
    CaptureLog log;
    void use_capture()
    {
        log.picture = &picture;
        runahead_set_frame_capture(host_capture, &log);
    }
    void TearDown() override
    {
        s_watch = nullptr;
        StateServiceFixture::TearDown();
    }
};

// ---------------------------------------------------------------------------
// Setting the frame count
// ---------------------------------------------------------------------------

TEST_F(RunaheadTest, FrameCountIsClampedAndAnnouncedOnlyWhenItChanges)
{
    struct Case {
        const char* env;      // KORVANE_RUNAHEAD, null = unset
        int before;           // frames set by the host first
        int expect;
        const char* message;  // stderr, "" = nothing
    } cases[] = {
        {"9", 0, 4, "[runahead] 4 frame(s)\n"},
        {"-1", 2, 0, "[runahead] 0 frame(s) (off)\n"},
        {"-1", 0, 0, ""},
        {"2", 2, 2, ""},
        {"3", 1, 3, "[runahead] 3 frame(s)\n"},
        {"", 2, 2, ""},
        {nullptr, 1, 1, ""},
    };
    for (const Case& c : cases) {
        runahead_reset_for_tests();
        g_runahead_frames = c.before;
        ScopedEnv env("KORVANE_RUNAHEAD", c.env);
        testing::internal::CaptureStderr();
        runahead_read_env();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_runahead_frames, c.expect) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(err, c.message) << (c.env ? c.env : "(unset)");
    }
    int sets[][2] = {{7, 4}, {-5, 0}, {2, 2}};
    for (auto& s : sets) {
        runahead_set_frames(s[0]);
        EXPECT_EQ(g_runahead_frames, s[1]);
    }
}

// ---------------------------------------------------------------------------
// Same machine, same pictures
// ---------------------------------------------------------------------------

// Where two machine images first differ, and in how many bytes.
std::string image_difference(const Bytes& got, const Bytes& want)
{
    if (got.size() != want.size())
        return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
    size_t first = 0, count = 0;
    for (size_t k = 0; k < got.size(); k++)
        if (got[k] != want[k] && count++ == 0) first = k;
    return count ? std::to_string(count) + " bytes differ, the first at offset " + std::to_string(first) : "";
}

// Run-ahead with N frames must leave the machine exactly where a plain run
// is after the same number of host frames, and show the picture the plain
// run shows N frames later, with either renderer. The programs that fill
// their palettes, turn the display on and then wait in WAI during their
// first frames show what a rollback must not keep of the hidden frames: the
// render pass's log of their register writes, the waiting state of a title
// without the frame record, and the sound they left in the output ring.
TEST_F(RunaheadTest, MachineAndPicturesMatchAPlainRun)
{
    struct Case {
        const char* rom;    // null = the busy colour program
        int frames;
        bool frame_record;  // the interpreter's place travels with every state
    } cases[] = {
        {nullptr, 1, false},
        {nullptr, 2, false},
        {nullptr, 4, false},
        {"ppu_text_mode0.sfc", 2, false},
        {"hello_lorom.sfc", 3, false},
        {"ppu_text_mode1.sfc", 2, false},
        {nullptr, 2, true},
        {"ppu_text_mode1.sfc", 2, true},
        {"bench_bg_4bpp.sfc", 2, true},
        {"bench_spc_notes.sfc", 2, true},
        {"hdma_gradient.sfc", 3, true},
    };
    const int host_frames = 12;
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, (uint32_t)PPU_RENDER_FAST}) {
            SCOPED_TRACE(std::string(c.rom ? c.rom : "busy colour program") + " with " + std::to_string(c.frames) +
                         (c.frame_record ? ", frame record" : "") + (flags ? ", fast renderer" : ", per-pixel"));
            std::vector<uint8_t> image = c.rom ? korvane_read_test_rom(c.rom) : busy_colour_rom();
            ASSERT_FALSE(image.empty());
            auto boot = [&] {
                if (!restart(image)) return false;
                if (c.frame_record) {
                    info.state_ext_write = interp_frame_state_write;
                    info.state_ext_read = interp_frame_state_read;
                }
                ppu_set_output(g_ppu, picture.data(), 256 * 4, flags);
                return true;
            };
            // Plain run.
            ASSERT_TRUE(boot());
            std::vector<Bytes> states, cpus;
            std::vector<uint32_t> resume;
            std::vector<std::vector<uint32_t>> pictures;
            for (int i = 0; i < host_frames + c.frames; i++) {
                frame_and_render();
                states.push_back(machine_image());
                cpus.push_back(cpu_block());
                resume.push_back(g_interp_resume_pc);
                pictures.push_back(picture);
            }
            // The pictures really change from frame to frame for the busy program.
            if (!c.rom) {
                EXPECT_NE(pictures[2], pictures[3]);
            }
            // Run-ahead.
            ASSERT_TRUE(boot());
            use_capture();
            runahead_set_frames(c.frames);
            uint64_t loads = g_state_load_count;
            for (int i = 0; i < host_frames; i++) {
                log.phases.clear();
                ASSERT_EQ(runahead_run_frame(0), 1);
                ASSERT_EQ(g_runahead_frames, c.frames) << "run-ahead switched itself off at host frame " << i;
                EXPECT_EQ(log.phases, (std::vector<int>{0, 1}));
                EXPECT_EQ(g_guest_frame_counter, (uint32_t)(i + 1));
                EXPECT_EQ(cpu_block(), cpus[i]) << "CPU registers differ after host frame " << i;
                EXPECT_EQ(g_interp_resume_pc, resume[i]) << "resume PC differs after host frame " << i;
                EXPECT_TRUE(log.shown == pictures[i + c.frames]) << "picture of host frame " << i
                                                                 << " is not the plain run's frame " << i + c.frames;
                // Once the machines part, every later frame differs too.
                std::string diff = image_difference(machine_image(), states[i]);
                if (!diff.empty()) {
                    ADD_FAILURE() << "machine differs after host frame " << i << ": " << diff;
                    break;
                }
            }
            EXPECT_EQ(g_state_load_count, loads) << "rollbacks counted as state loads";
        }
    }
}

TEST_F(RunaheadTest, HiddenFramesAreMarkedAndTheMarksPutBack)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    FrameWatch watch;
    s_watch = &watch;
    info.post_frame = watch_post_frame;
    use_capture();
    runahead_set_frames(3);
    g_snes->hidden_frame = 0;
    ASSERT_EQ(runahead_run_frame(0), 1);
    // Real frame, then hidden frames 1, 2 (not shown) and 3 (shown).
    EXPECT_EQ(watch.hidden_byte, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(watch.runner_flag, (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(g_snes->hidden_frame, 0);
    EXPECT_FALSE(snes_get_hidden_frame());
    // A host frame that was already hidden (Turbo) stays hidden.
    watch = FrameWatch{};
    g_snes->hidden_frame = 1;
    ASSERT_EQ(runahead_run_frame(0), 1);
    EXPECT_EQ(g_snes->hidden_frame, 1);
    EXPECT_EQ(watch.hidden_byte.size(), 4u);
}

// ---------------------------------------------------------------------------
// Refusals and failures
// ---------------------------------------------------------------------------

size_t refuse_snapshot() { return 0; }
int s_ext_size_calls;
size_t ext_size_counting()
{
    s_ext_size_calls++;
    return 16;
}
size_t ext_write_marker(uint8_t* dst, size_t cap)
{
    if (cap < 16) return 0;
    for (int i = 0; i < 16; i++) dst[i] = (uint8_t)(0xA0 + i);
    return 16;
}
bool s_ext_read_ok;
Bytes s_ext_read_seen;
bool ext_read_record(const uint8_t* src, size_t n)
{
    s_ext_read_seen.assign(src, src + n);
    return s_ext_read_ok;
}
size_t ext_write_too_much(uint8_t*, size_t cap) { return cap + 1; }

TEST_F(RunaheadTest, TitleThatRefusesSnapshotsRunsNormallyThenSwitchesOff)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    info.runahead_ext_size = refuse_snapshot;
    use_capture();
    runahead_set_frames(2);
    std::string err;
    for (int i = 0; i < 120; i++) {
        log.phases.clear();
        testing::internal::CaptureStderr();
        ASSERT_EQ(runahead_run_frame(0), 1);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.phases, (std::vector<int>{1})) << "frame " << i;
        EXPECT_EQ(g_guest_frame_counter, (uint32_t)(i + 1)) << "only the real frame runs";
        if (i < 119) {
            EXPECT_EQ(g_runahead_frames, 2) << "frame " << i;
            EXPECT_EQ(err, "");
        }
    }
    EXPECT_EQ(g_runahead_frames, 0);
    EXPECT_EQ(err, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
    EXPECT_EQ(runahead_buffer_size(), 0u) << "no buffer for a title that never gives a snapshot";
    EXPECT_EQ(runahead_run_frame(0), 0);
}

TEST_F(RunaheadTest, WithoutAFrameCaptureTheHostRunsTheFrame)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    runahead_set_frames(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runahead_run_frame(0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[runahead] host provided no frame capture; disabling run-ahead\n");
    EXPECT_EQ(g_runahead_frames, 0);
    EXPECT_EQ(g_guest_frame_counter, 0u) << "no frame ran";
    runahead_set_frames(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runahead_run_frame(0), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "the message is printed once per run";
    // Off, or no machine: the host runs the frame.
    use_capture();
    runahead_set_frames(0);
    EXPECT_EQ(runahead_run_frame(0), 0);
    EXPECT_FALSE(runahead_active());
    runahead_set_frames(1);
    EXPECT_TRUE(runahead_active());
}

TEST_F(RunaheadTest, BufferIsAllocatedOnceAndReused)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    use_capture();
    runahead_set_frames(1);
    EXPECT_EQ(runahead_buffer_size(), 0u);
    testing::internal::CaptureStderr();
    ASSERT_EQ(runahead_run_frame(0), 1);
    ASSERT_EQ(runahead_run_frame(0), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runahead_buffer_size(), 1067188u);
    EXPECT_EQ(err, "[runahead] snapshot buffer is 1067188 bytes\n") << "grown once, then reused";
    runahead_free();
    EXPECT_EQ(runahead_buffer_size(), 0u);
}

TEST_F(RunaheadTest, TitleExtensionTravelsWithTheSnapshot)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    s_ext_size_calls = 0;
    s_ext_read_ok = true;
    s_ext_read_seen.clear();
    info.runahead_ext_size = ext_size_counting;
    info.runahead_ext_write = ext_write_marker;
    info.runahead_ext_read = ext_read_record;
    use_capture();
    runahead_set_frames(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(runahead_run_frame(0), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runahead_buffer_size(), 1067188u + 16u);
    Bytes expect;
    for (int i = 0; i < 16; i++) expect.push_back((uint8_t)(0xA0 + i));
    EXPECT_EQ(s_ext_read_seen, expect);
    EXPECT_EQ(g_runahead_frames, 1);
}

// The snapshot's own checks, on a real snapshot that is then damaged.
TEST_F(RunaheadTest, DamagedSnapshotsAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    run_frames(3);
    Bytes snap(runahead_snapshot_size());
    uint64_t n = runahead_snapshot_save(snap.data(), snap.size());
    ASSERT_GT(n, (uint64_t)RUNAHEAD_TRAILER_SIZE);
    snap.resize(n);
    run_frames(2);
    Bytes before = machine_image();
    Bytes cpu_before = cpu_block();
    uint32_t frame_before = g_guest_frame_counter;

    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"version 7", [](Bytes& b) { b[b.size() - RUNAHEAD_SIDE_BLOCK_SIZE + 4] = 7; }},
        {"tag", [](Bytes& b) { b[b.size() - RUNAHEAD_SIDE_BLOCK_SIZE] = 'X'; }},
        {"extension longer than the snapshot",
         [](Bytes& b) {
             size_t at = b.size() - RUNAHEAD_TRAILER_SIZE;
             uint32_t e = (uint32_t)(b.size() - RUNAHEAD_TRAILER_SIZE + 1);
             std::memcpy(&b[at], &e, 4);
         }},
        {"state image damaged", [](Bytes& b) { b[0] ^= 0xFF; }},
        {"only the trailer", [](Bytes& b) { b.erase(b.begin(), b.end() - RUNAHEAD_TRAILER_SIZE); }},
    };
    for (const Case& c : cases) {
        Bytes bad = snap;
        c.damage(bad);
        uint64_t loads = g_state_load_count;
        EXPECT_FALSE(runahead_snapshot_load(bad.data(), bad.size())) << c.what;
        EXPECT_EQ(machine_image(), before) << c.what;
        EXPECT_EQ(cpu_block(), cpu_before) << c.what;
        EXPECT_EQ(g_guest_frame_counter, frame_before) << c.what;
        EXPECT_EQ(g_state_load_count, loads) << c.what;
    }
    EXPECT_FALSE(runahead_snapshot_load(nullptr, snap.size()));
    EXPECT_EQ(runahead_snapshot_save(nullptr, 1 << 21), 0u);
    // Too small a buffer for the trailer.
    Bytes small(n - 1);
    EXPECT_EQ(runahead_snapshot_save(small.data(), small.size()), 0u);
    // The undamaged snapshot still goes back exactly.
    EXPECT_TRUE(runahead_snapshot_load(snap.data(), snap.size()));
    EXPECT_EQ(g_guest_frame_counter, 3u);
}

TEST_F(RunaheadTest, TitleClaimingMoreThanItsRoomIsRefused)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    info.runahead_ext_write = ext_write_too_much;
    Bytes snap(runahead_snapshot_size());
    EXPECT_EQ(runahead_snapshot_save(snap.data(), snap.size()), 0u);
}

// A rollback the title refuses switches run-ahead off; the snapshot's
// machine is restored whole, not the state image alone.
TEST_F(RunaheadTest, FailedRollbackSwitchesRunaheadOff)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    use_capture();
    // The plain run's machine after one frame.
    frame_and_render();
    Bytes expect_cpu = cpu_block();
    uint32_t expect_resume = g_interp_resume_pc;
    Bytes expect_state = machine_image();
    ASSERT_TRUE(restart(busy_colour_rom()));
    s_ext_read_ok = false;
    info.runahead_ext_size = ext_size_counting;
    info.runahead_ext_write = ext_write_marker;
    info.runahead_ext_read = ext_read_record;
    runahead_set_frames(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runahead_run_frame(0), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra frame(s))\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_runahead_frames, 0);
    EXPECT_EQ(machine_image(), expect_state);
    EXPECT_EQ(cpu_block(), expect_cpu) << "registers of the hidden frames paired with the snapshot's memory";
    EXPECT_EQ(g_interp_resume_pc, expect_resume);
    EXPECT_EQ(runahead_run_frame(0), 0);
}

TEST_F(RunaheadTest, SideBlockRoundTripsTheTransientValues)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    run_frames(2);
    RunaheadSideBlock* a = new RunaheadSideBlock;
    // Two frames still to end after a transfer held the CPU past them: a
    // rollback to here must end them again.
    interp_set_frames_held(2);
    // A title without the frame record waiting in WAI: it waits again.
    interp_set_frame_waiting(true);
    runahead_side_block_capture(a);
    interp_set_frames_held(0);
    interp_set_frame_waiting(false);
    EXPECT_EQ(std::memcmp(a->bytes, "QXRA", 4), 0);
    EXPECT_EQ(a->bytes[4], 8);
    Bytes cpu = cpu_block();
    uint64_t clock = g_snes->master_clock;
    uint32_t resume = g_interp_resume_pc;
    PpuPortLatches ppu;  // the latches as they were
    ppu_port_latches_save(g_ppu, &ppu);
    run_frames(3);
    // The PPU's port latches, which no state image holds, as an upload that
    // goes on across the frame boundary leaves them.
    g_ppu->vram_addr = 0x1234;
    g_ppu->vram_read_latch = 0xBEEF;
    g_ppu->vram_inc_high = 1;
    g_ppu->vram_step = 32;
    g_ppu->cgram_addr = 0x41;
    g_ppu->cgram_second = 1;
    g_ppu->scroll_latch = 0x77;
    g_ppu->m7_latch = 0x12;
    g_ppu->hcounter_latch = 0x155;
    g_ppu->counters_latched = 1;
    ASSERT_NE(cpu_block(), cpu);
    EXPECT_TRUE(runahead_side_block_restore(a));
    EXPECT_EQ(cpu_block(), cpu);
    EXPECT_EQ(g_snes->master_clock, clock);
    EXPECT_EQ(g_interp_resume_pc, resume);
    EXPECT_EQ(interp_frames_held(), 2);
    EXPECT_TRUE(interp_frame_waiting());
    EXPECT_EQ(g_ppu->vram_addr, ppu.vram_addr);
    EXPECT_EQ(g_ppu->vram_read_latch, ppu.vram_read_latch);
    EXPECT_EQ(g_ppu->vram_inc_high, ppu.vram_inc_high);
    EXPECT_EQ(g_ppu->vram_step, ppu.vram_step);
    EXPECT_EQ(g_ppu->cgram_addr, ppu.cgram_addr);
    EXPECT_EQ(g_ppu->cgram_second, ppu.cgram_second);
    EXPECT_EQ(g_ppu->scroll_latch, ppu.scroll_latch);
    EXPECT_EQ(g_ppu->m7_latch, ppu.m7_latch);
    EXPECT_EQ(g_ppu->hcounter_latch, ppu.hcounter_latch);
    EXPECT_EQ(g_ppu->counters_latched, ppu.counters_latched);
    EXPECT_EQ(g_guest_frame_counter, 2u);
    EXPECT_EQ(g_cpu.wram, g_snes->wram) << "the work-RAM pointer keeps its live value";
    RunaheadSideBlock* again = new RunaheadSideBlock;
    runahead_side_block_capture(again);
    EXPECT_EQ(std::memcmp(a->bytes, again->bytes, sizeof a->bytes), 0);
    interp_set_frames_held(0);
    interp_set_frame_waiting(false);
    // A block of another version changes nothing.
    again->bytes[4] = 9;
    run_frames(1);
    Bytes now = cpu_block();
    EXPECT_FALSE(runahead_side_block_restore(again));
    EXPECT_EQ(cpu_block(), now);
    delete a;
    delete again;
}

} // namespace
