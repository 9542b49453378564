// Rewind: its settings, the snapshot ring, capture pauses, commits and
// refusals, and the filmstrip's thumbnails, labels and canvas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/canvas.h"
#include "test_runahead_fixture.h"

namespace {

struct ScopedEnv {
    std::string name;
    ScopedEnv(const char* n, const char* v) : name(n)
    {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

// A work-RAM byte the tests stamp before each capture, so every snapshot
// can be told apart after a commit.
enum : uint32_t { MARK = 0x1F00 };

struct RewindTest : StateServiceFixture {
    // Ring of the given size with a capture on every frame.
    void make_ring(int depth, int interval = 1)
    {
        rewind_configure(1, depth, interval);
        testing::internal::CaptureStderr();
        rewind_init();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(g_rewind_ring.slots);
    }
    // Captures n snapshots, stamping each with first, first + 1, ...
    void stamp_and_capture(int n, int first = 0)
    {
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; i++) {
            g_ram[MARK] = (uint8_t)(first + i);
            for (int f = 0; f < g_rewind_ring.interval; f++) rewind_capture();
        }
        testing::internal::GetCapturedStderr();
    }
    static uint32_t pixel(int x, int y) { return g_rewind_ring.canvas[y * REWIND_CANVAS_WIDTH + x]; }
};

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST_F(RewindTest, SettingsComeFromTheEnvironmentThenTheHost)
{
    struct Case {
        const char* rewind;    // KORVANE_REWIND
        const char* depth;     // KORVANE_REWIND_DEPTH
        const char* interval;  // KORVANE_REWIND_INTERVAL
        int host_enable, host_depth, host_interval;  // -1: not configured
        bool enabled;
        int expect_depth, expect_interval;
    } cases[] = {
        {nullptr, "2", nullptr, -1, -1, -1, true, 4, 6},
        {nullptr, "1000", nullptr, -1, -1, -1, true, 240, 6},
        {nullptr, nullptr, "0", -1, -1, -1, true, 60, 1},
        {nullptr, nullptr, "99", -1, -1, -1, true, 60, 60},
        {nullptr, nullptr, nullptr, -1, -1, -1, true, 60, 6},
        {nullptr, nullptr, nullptr, 1, 300, 2, true, 300, 2},    // host values are not clamped
        {nullptr, "8", "3", 1, 300, 2, true, 8, 3},              // the environment wins
        {nullptr, "", "", 1, 20, 0, true, 20, 6},                // empty counts as unset
        {"0", nullptr, nullptr, 1, 10, 1, false, 0, 0},
        {"0ff", nullptr, nullptr, -1, -1, -1, false, 0, 0},
        {"1", nullptr, nullptr, 0, -1, -1, false, 0, 0},         // the host's choice stands
        {"yes", nullptr, nullptr, -1, -1, -1, true, 60, 6},
    };
    for (const Case& c : cases) {
        std::string what = std::string("REWIND=") + (c.rewind ? c.rewind : "-") + " DEPTH=" +
                           (c.depth ? c.depth : "-") + " INTERVAL=" + (c.interval ? c.interval : "-") +
                           " host=" + std::to_string(c.host_enable);
        rewind_reset();
        g_rewind_ring.host_enable = -1;
        g_rewind_ring.host_depth = 0;
        g_rewind_ring.host_interval = 0;
        if (c.host_enable >= 0) rewind_configure(c.host_enable, c.host_depth, c.host_interval);
        ScopedEnv e1("KORVANE_REWIND", c.rewind), e2("KORVANE_REWIND_DEPTH", c.depth),
            e3("KORVANE_REWIND_INTERVAL", c.interval);
        testing::internal::CaptureStderr();
        rewind_init();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_rewind_ring.enabled, c.enabled) << what;
        if (!c.enabled) {
            EXPECT_FALSE(g_rewind_ring.slots) << what;
            EXPECT_EQ(err, "") << what;
            continue;
        }
        EXPECT_TRUE(g_rewind_ring.slots) << what;
        EXPECT_EQ(g_rewind_ring.depth, c.expect_depth) << what;
        EXPECT_EQ(g_rewind_ring.interval, c.expect_interval) << what;
        char line[128];
        std::snprintf(line, sizeof line, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n",
                      c.expect_depth, c.expect_interval, c.expect_interval * (double)c.expect_depth / 60.0);
        EXPECT_EQ(err, line) << what;
    }
}

TEST_F(RewindTest, InitRunsOnceUntilTheNextReset)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(8);
    RewindSlot* ring = g_rewind_ring.slots;
    rewind_configure(1, 20, 1);
    rewind_init();
    EXPECT_EQ(g_rewind_ring.slots, ring);
    EXPECT_EQ(g_rewind_ring.depth, 8);
    rewind_reset();
    EXPECT_FALSE(g_rewind_ring.slots);
    EXPECT_TRUE(g_rewind_ring.enabled);
    testing::internal::CaptureStderr();
    rewind_init();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rewind_ring.depth, 20);
}

// ---------------------------------------------------------------------------
// Capture
// ---------------------------------------------------------------------------

TEST_F(RewindTest, FirstSnapshotIsTakenOnTheIntervalthFrame)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(10, 6);
    testing::internal::CaptureStderr();
    for (int f = 1; f <= 13; f++) {
        run_frames(1);
        rewind_capture();
        int expect = f / 6;
        EXPECT_EQ(g_rewind_ring.count, expect) << "after frame " << f;
    }
    std::string err = testing::internal::GetCapturedStderr();
    uint64_t size = g_rewind_ring.snapshot_size;
    EXPECT_EQ(size, savestate_save_mem(nullptr, 0));
    char line[128];
    std::snprintf(line, sizeof line, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)size,
                  10.0 * (double)size / 1048576.0);
    EXPECT_EQ(err, line) << "the size is measured once";
    EXPECT_EQ(g_rewind_ring.slots[0].capacity, size + size / 8 + 4096);
}

TEST_F(RewindTest, FullRingOverwritesTheOldest)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    const int depth = 6;
    make_ring(depth);
    stamp_and_capture(depth + 5);
    EXPECT_EQ(g_rewind_ring.count, depth);
    EXPECT_EQ(g_rewind_ring.head, 5);
    // Buffers were allocated once per slot and kept.
    std::vector<uint8_t*> buffers;
    for (int i = 0; i < depth; i++) buffers.push_back(g_rewind_ring.slots[i].buffer);
    stamp_and_capture(depth, 100);
    for (int i = 0; i < depth; i++) EXPECT_EQ(g_rewind_ring.slots[i].buffer, buffers[i]);
    // The oldest held snapshot is stamp 100 (older ones were overwritten).
    ASSERT_TRUE(rewind_enter());
    for (int i = 0; i < depth + 3; i++) rewind_step(-1);
    EXPECT_EQ(g_rewind_ring.selection, depth - 1) << "clamped at the oldest";
    g_ram[MARK] = 0xEE;
    rewind_commit();
    EXPECT_EQ(g_ram[MARK], 100);
    EXPECT_EQ(g_rewind_ring.count, 1);
}

TEST_F(RewindTest, CaptureIsPausedWhileTheFilmstripIsOpenOrRewindIsOff)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(8);
    stamp_and_capture(3);
    ASSERT_TRUE(rewind_enter());
    stamp_and_capture(4);
    EXPECT_EQ(g_rewind_ring.count, 3);
    rewind_cancel();
    EXPECT_FALSE(rewind_is_open());
    EXPECT_EQ(g_rewind_ring.selection, 0);
    stamp_and_capture(1);
    EXPECT_EQ(g_rewind_ring.count, 4);
    g_rewind_ring.enabled = false;
    stamp_and_capture(2);
    EXPECT_EQ(g_rewind_ring.count, 4);
    EXPECT_FALSE(rewind_enter());
}

// What the player is told when the filmstrip cannot open.
TEST_F(RewindTest, ARefusedRewindSaysWhy)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(8);
    EXPECT_STREQ(rewind_refusal(), "Nothing to rewind yet");
    stamp_and_capture(1);
    EXPECT_STREQ(rewind_refusal(), "Nothing to rewind yet") << "one snapshot is no history to go back through";
    EXPECT_FALSE(rewind_enter());
    stamp_and_capture(1);
    EXPECT_EQ(rewind_refusal(), nullptr);
    EXPECT_TRUE(rewind_enter());
    rewind_cancel();
    g_rewind_ring.enabled = false;
    EXPECT_STREQ(rewind_refusal(), "Rewind is off");
}

TEST_F(RewindTest, StateThatOutgrewItsSlotMarksTheSlotInvalid)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(4);
    stamp_and_capture(5);  // slot 0 was written twice; head is at 1
    ASSERT_EQ(g_rewind_ring.head, 1);
    ASSERT_EQ(g_rewind_ring.count, 4);
    // The slot at head (the oldest snapshot) pretends to be too small.
    RewindSlot& s = g_rewind_ring.slots[1];
    uint64_t cap = s.capacity;
    s.capacity = 64;
    stamp_and_capture(1, 50);
    EXPECT_EQ(g_rewind_ring.head, 1) << "head does not move";
    EXPECT_EQ(s.slot_valid, 0);
    // Committing the lost oldest snapshot does nothing.
    ASSERT_TRUE(rewind_enter());
    for (int i = 0; i < 4; i++) rewind_step(-1);
    g_ram[MARK] = 0x77;
    uint64_t loads = g_state_load_count;
    rewind_commit();
    EXPECT_EQ(g_ram[MARK], 0x77);
    EXPECT_EQ(g_state_load_count, loads);
    EXPECT_EQ(g_rewind_ring.count, 4);
    s.capacity = cap;
    stamp_and_capture(1, 60);
    EXPECT_EQ(g_rewind_ring.head, 2);
    EXPECT_EQ(s.slot_valid, 1);
}

// ---------------------------------------------------------------------------
// Entering, stepping, committing
// ---------------------------------------------------------------------------

TEST_F(RewindTest, FilmstripNeedsTwoSnapshots)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    EXPECT_FALSE(rewind_enter()) << "no ring";
    make_ring(8);
    EXPECT_FALSE(rewind_enter());
    stamp_and_capture(1);
    EXPECT_FALSE(rewind_enter());
    stamp_and_capture(1);
    EXPECT_TRUE(rewind_enter());
    EXPECT_TRUE(rewind_is_open());
}

TEST_F(RewindTest, SteppingIsClampedAndIgnoredWhileClosed)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(8);
    stamp_and_capture(4);
    rewind_step(-1);
    EXPECT_EQ(g_rewind_ring.selection, 0) << "closed";
    ASSERT_TRUE(rewind_enter());
    struct Step {
        int direction, expect;
    } steps[] = {{1, 0}, {-1, 1}, {-5, 2}, {-1, 3}, {-1, 3}, {0, 2}, {7, 1}, {1, 0}, {1, 0}};
    for (const Step& s : steps) {
        rewind_step(s.direction);
        EXPECT_EQ(g_rewind_ring.selection, s.expect) << "direction " << s.direction;
    }
}

TEST_F(RewindTest, CommitRestoresTheSnapshotExactlyAndDropsNewerOnes)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(16);
    std::vector<Bytes> images;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) {
        run_frames(1);
        images.push_back(machine_image());
        rewind_capture();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_rewind_ring.count, 10);
    run_frames(2);
    ASSERT_TRUE(rewind_enter());
    for (int i = 0; i < 3; i++) rewind_step(-1);
    uint64_t loads = g_state_load_count;
    rewind_commit();
    EXPECT_FALSE(rewind_is_open());
    EXPECT_EQ(machine_image(), images[6]) << "snapshot 3 of 10 is the seventh capture";
    EXPECT_EQ(g_rewind_ring.count, 7);
    EXPECT_EQ(g_rewind_ring.selection, 0);
    EXPECT_EQ(g_rewind_ring.frame_counter, 0);
    EXPECT_EQ(g_state_load_count, loads + 1) << "a commit is a state load";
    // The loaded snapshot is the newest one now.
    ASSERT_TRUE(rewind_enter());
    run_frames(3);
    rewind_commit();
    EXPECT_EQ(machine_image(), images[6]);
    // Stepping back and committing again.
    ASSERT_TRUE(rewind_enter());
    rewind_step(-1);
    rewind_step(-1);
    rewind_commit();
    EXPECT_EQ(machine_image(), images[4]);
    EXPECT_EQ(g_rewind_ring.count, 5);
}

// Whatever changed since the snapshot (tiles, sprites, colours, the sound
// program's RAM; the clocks, the frame count and the VRAM address an upload
// goes on from across the frame boundary, which the state image does not
// hold), the rewound machine runs on exactly as it ran the first time, frame
// by frame, and each renderer draws the same pictures. A snapshot cut short
// is refused afterwards with the machine as it was.
TEST_F(RewindTest, RewoundMachineRunsOnAsItRanTheFirstTime)
{
    struct Case {
        const char* rom;  // null = the busy colour program
        int frames, back;
    } cases[] = {
        {nullptr, 40, 6}, {"ppu_sprites.sfc", 40, 6}, {"bench_bg_mosaic.sfc", 40, 6}, {"bench_spc_notes.sfc", 40, 6},
        {"hdma_gradient.sfc", 40, 6}, {"lz77_wram_dma.sfc", 40, 6}, {"frame_nmi_count.sfc", 40, 6},
        // Back to before the program turned the display on: the render pass's
        // log must start again from the rewound machine.
        {"bench_bg_4bpp.sfc", 8, 6},
    };
    for (const Case& c : cases) {
        const char* rom = c.rom;
        const int frames = c.frames, back = c.back;
        for (uint32_t flags : {0u, (uint32_t)PPU_RENDER_FAST}) {
            SCOPED_TRACE(std::string(rom ? rom : "busy colour program") + (flags ? ", fast renderer" : ", per-pixel"));
            std::vector<uint8_t> image = rom ? korvane_read_test_rom(rom) : busy_colour_rom();
            ASSERT_FALSE(image.empty());
            ASSERT_TRUE(restart(image));
            // As the program's titles do: the interpreter's place in the
            // frame travels with every state.
            info.state_ext_write = interp_frame_state_write;
            info.state_ext_read = interp_frame_state_read;
            ppu_set_output(g_ppu, picture.data(), 256 * 4, flags);
            rewind_reset();
            make_ring(16);
            std::vector<Bytes> states;
            std::vector<uint32_t> counts;
            std::vector<std::vector<uint32_t>> pictures;
            testing::internal::CaptureStderr();
            for (int f = 0; f < frames; f++) {
                frame_and_render();
                states.push_back(machine_image());
                counts.push_back(g_guest_frame_counter);
                pictures.push_back(picture);
                rewind_set_thumbnail(picture.data(), 256, 224);
                rewind_capture();
            }
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(rewind_enter());
            for (int i = 0; i < back; i++) rewind_step(-1);
            rewind_commit();
            const int from = frames - 1 - back;
            ASSERT_EQ(machine_image(), states[from]);
            EXPECT_EQ(g_guest_frame_counter, counts[from]);
            for (int f = from + 1; f < frames; f++) {
                frame_and_render();
                ASSERT_EQ(machine_image(), states[f]) << "machine differs " << f - from << " frames after the rewind";
                ASSERT_TRUE(picture == pictures[f]) << "picture differs " << f - from << " frames after the rewind";
            }
            // The snapshot before it, cut short: refused once the load has begun.
            ASSERT_TRUE(rewind_enter());
            rewind_step(-1);
            RewindSlot& s = g_rewind_ring.slots[(g_rewind_ring.head - 2 + g_rewind_ring.depth) % g_rewind_ring.depth];
            s.length -= 16;
            testing::internal::CaptureStderr();
            rewind_commit();
            EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
            EXPECT_EQ(machine_image(), states[frames - 1]);
        }
    }
}

TEST_F(RewindTest, RefusedSnapshotLeavesRingAndMachineAlone)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(8);
    stamp_and_capture(5);
    // Damage snapshot 2's image (slot head - 3).
    RewindSlot& s = g_rewind_ring.slots[(g_rewind_ring.head - 3 + 8) % 8];
    s.buffer[0] ^= 0xFF;
    run_frames(1);
    Bytes before = machine_image();
    ASSERT_TRUE(rewind_enter());
    rewind_step(-1);
    rewind_step(-1);
    testing::internal::CaptureStderr();
    rewind_commit();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[snes_rewind] snapshot 2 refused; staying put\n");
    EXPECT_EQ(machine_image(), before);
    EXPECT_EQ(g_rewind_ring.count, 5);
    EXPECT_EQ(g_rewind_ring.head, 5);
    EXPECT_FALSE(rewind_is_open());
    // Committing while closed does nothing.
    rewind_commit();
    EXPECT_EQ(machine_image(), before);
}

// ---------------------------------------------------------------------------
// Thumbnails and the filmstrip
// ---------------------------------------------------------------------------

TEST_F(RewindTest, ThumbnailIsScaledWithOpaqueAlpha)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(4);
    // A 256 x 224 frame whose pixel holds its own coordinates.
    std::vector<uint32_t> frame(256 * 224);
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 256; x++) frame[y * 256 + x] = (uint32_t)(y << 8 | x);
    rewind_set_thumbnail(frame.data(), 256, 224);
    const uint32_t* pending = rewind_pending_thumbnail();
    ASSERT_TRUE(pending);
    struct Probe {
        int x, y;
    } probes[] = {{0, 0}, {127, 111}, {1, 1}, {64, 56}, {100, 3}};
    for (const Probe& p : probes)
        EXPECT_EQ(pending[p.y * 128 + p.x], 0xFF000000u | (uint32_t)(p.y * 2) << 8 | (uint32_t)(p.x * 2));
    // Ignored: null, empty, or while open.
    uint32_t keep = pending[0];
    std::vector<uint32_t> other(16, 0x123456);
    rewind_set_thumbnail(nullptr, 256, 224);
    rewind_set_thumbnail(other.data(), 0, 4);
    rewind_set_thumbnail(other.data(), 4, -1);
    EXPECT_EQ(rewind_pending_thumbnail()[0], keep);
    // Taken into the next capture, and still pending afterwards.
    stamp_and_capture(1);
    EXPECT_EQ(g_rewind_ring.slots[0].thumbnail_valid, 1);
    ASSERT_TRUE(rewind_pending_thumbnail());
    EXPECT_EQ(std::memcmp(g_rewind_ring.slots[0].thumbnail, rewind_pending_thumbnail(), 128 * 112 * 4), 0);
}

// The host offers every frame in one buffer it redraws; each snapshot must
// keep the picture of the frame it was captured on, whatever the interval.
TEST_F(RewindTest, EachSnapshotKeepsThePictureOfItsOwnFrame)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    for (int interval : {1, 3, 6}) {
        SCOPED_TRACE(interval);
        rewind_reset();
        make_ring(8, interval);
        std::vector<uint32_t> framebuffer(256 * 224);
        testing::internal::CaptureStderr();
        for (int f = 1; f <= 5 * interval; f++) {
            std::fill(framebuffer.begin(), framebuffer.end(), (uint32_t)f);
            rewind_set_thumbnail(framebuffer.data(), 256, 224);
            rewind_capture();
        }
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(g_rewind_ring.count, 5);
        for (int j = 0; j < 5; j++) {
            const RewindSlot& slot = g_rewind_ring.slots[j];
            ASSERT_EQ(slot.thumbnail_valid, 1);
            EXPECT_EQ(slot.thumbnail[0], 0xFF000000u | (uint32_t)((j + 1) * interval)) << "slot " << j;
            EXPECT_EQ(slot.thumbnail[FRAME_THUMB_PIXELS - 1], slot.thumbnail[0]);
        }
    }
}

TEST_F(RewindTest, TimeLabel)
{
    struct Case {
        int interval, selection;
        const char* text;
    } cases[] = {{6, 25, "-2.5S"}, {6, 0, "-0.0S"}, {6, 1, "-0.1S"}, {1, 59, "-1.0S"}, {60, 3, "-3.0S"},
                 {7, 10, "-1.2S"}, {1, 1, "-0.0S"}, {1, 3, "-0.1S"}};
    for (const Case& c : cases) {
        char out[16];
        rewind_time_label(c.interval, c.selection, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.interval << " x " << c.selection;
    }
}

TEST_F(RewindTest, FilmstripCanvas)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(10);
    const uint32_t* px = (const uint32_t*)1;
    int w = -1, h = -1;
    EXPECT_EQ(rewind_render(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // Four snapshots, each thumbnail a solid colour 0x10 * (i + 1); the
    // first one has no thumbnail.
    std::vector<uint32_t> frame(64 * 64);
    testing::internal::CaptureStderr();
    rewind_capture();
    for (int i = 1; i < 4; i++) {
        std::fill(frame.begin(), frame.end(), 0x00101010u * (uint32_t)(i + 1));
        rewind_set_thumbnail(frame.data(), 64, 64);
        rewind_capture();
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rewind_enter());
    rewind_step(-1);  // snapshot 1 selected
    ASSERT_EQ(rewind_render(&px, &w, &h), 1);
    EXPECT_EQ(px, g_rewind_ring.canvas);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 176);
    // The background is opaque: the game picture under the filmstrip (its
    // counters, its text) does not show through anywhere.
    EXPECT_EQ(pixel(300, 120), 0xFF101014u) << "background";
    int translucent = 0;
    for (int i = 0; i < w * h; i++) translucent += (px[i] >> 24) != 0xFF;
    EXPECT_EQ(translucent, 0);
    EXPECT_EQ(pixel(5, 140), 0xFF171B25u) << "bottom bar";
    // Progress: selection 1 of 4 -> 488 - 488 / 3 = 326 pixels lit.
    EXPECT_EQ(pixel(12, 31), 0xFFE0E0E0u);
    EXPECT_EQ(pixel(12 + 325, 31), 0xFFE0E0E0u);
    EXPECT_EQ(pixel(12 + 326, 31), 0xFF303030u);
    // With fewer than six snapshots the newest sits at the right end:
    // positions 5, 4, 3, 2 show snapshots 0 (newest) .. 3 (oldest).
    struct Cell {
        int position;
        uint32_t picture;  // centre of the picture area
        uint32_t frame;    // top-left frame pixel
    } cells[] = {
        {5, 0xFF404040u, 0xFF404048u},  // snapshot 0: thumbnail colour 4
        {4, 0xFF303030u, 0xFFFFFFFFu},  // snapshot 1, selected
        {3, 0xFF202020u, 0xFF404048u},  // snapshot 2
        {2, 0xFF202028u, 0xFF404048u},  // snapshot 3: no thumbnail
        {1, 0xFF101014u, 0xFF101014u},  // empty positions
        {0, 0xFF101014u, 0xFF101014u},
    };
    for (const Cell& c : cells) {
        int x = 11 + 78 * c.position;
        EXPECT_EQ(pixel(x + 36, 72), c.picture) << "position " << c.position;
        EXPECT_EQ(pixel(x, 41), c.frame) << "position " << c.position;
    }
    // The selected frame is two pixels thick: bottom edge rows 104-105,
    // right edge columns x + 72 and x + 73.
    int sx = 11 + 78 * 4;
    EXPECT_EQ(pixel(sx + 1, 42), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(sx + 30, 104), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(sx + 72, 60), 0xFFFFFFFFu);
    int ox = 11 + 78 * 5;
    EXPECT_EQ(pixel(ox + 1, 42), 0xFF404040u) << "a one-pixel frame leaves the picture";
    EXPECT_EQ(pixel(ox + 30, 105), 0xFF404048u);
    EXPECT_EQ(pixel(ox + 73, 60), 0xFF404048u);
    // The time label is right-aligned at x 500: "-0.0S" (one frame back) at scale 2 spans
    // 420..499; the title starts at 12.
    OsdCanvas expect = {new uint32_t[512 * 176], 512, 176};
    std::fill(expect.pixels, expect.pixels + 512 * 176, 0xFF101014u);
    osd_draw_text(expect, 12, 10, "REWIND", 0xFFFFD24Du, 2);
    osd_draw_text(expect, 420, 10, "-0.0S", 0xFFE2E5EBu, 2);
    for (int y = 10; y < 26; y++)
        for (int x = 0; x < 512; x++) ASSERT_EQ(pixel(x, y), expect.pixels[y * 512 + x]) << x << "," << y;
    delete[] expect.pixels;
    rewind_cancel();
    EXPECT_EQ(rewind_render(&px, &w, &h), 0);
}

TEST_F(RewindTest, FilmstripWindowFollowsTheSelection)
{
    ASSERT_TRUE(start(busy_colour_rom()));
    make_ring(20);
    // Snapshot j's thumbnail is grey level 2 * (12 - j) (twelve snapshots).
    std::vector<uint32_t> frame(16 * 16);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; i++) {
        std::fill(frame.begin(), frame.end(), 0x00010101u * (uint32_t)(2 * (i + 1)));
        rewind_set_thumbnail(frame.data(), 16, 16);
        rewind_capture();
    }
    testing::internal::GetCapturedStderr();
    auto shown = [&](int position) {
        uint32_t c = pixel(11 + 78 * position + 36, 72) & 0xFF;
        return 12 - (int)c / 2;  // snapshot number
    };
    ASSERT_TRUE(rewind_enter());
    struct Case {
        int selection, window_start;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {8, 5}, {9, 6}, {11, 6}};
    for (const Case& c : cases) {
        while (g_rewind_ring.selection < c.selection) rewind_step(-1);
        const uint32_t* px;
        int w, h;
        ASSERT_EQ(rewind_render(&px, &w, &h), 1);
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(shown(k), c.window_start + 5 - k) << "selection " << c.selection << " position " << k;
        int selected_position = c.window_start + 5 - c.selection;
        EXPECT_EQ(pixel(11 + 78 * selected_position, 41), 0xFFFFFFFFu) << "selection " << c.selection;
    }
    // Oldest selected: the bar is two pixels wide.
    EXPECT_EQ(pixel(13, 31), 0xFFE0E0E0u);
    EXPECT_EQ(pixel(14, 31), 0xFF303030u);
}

TEST_F(RewindTest, FillRectIsClippedToTheCanvas)
{
    std::fill(std::begin(g_rewind_ring.canvas), std::end(g_rewind_ring.canvas), 0u);
    rewind_fill_rect(-10, -10, 20, 20, 0xFF00FF00u);
    rewind_fill_rect(505, 170, 100, 100, 0xFF0000FFu);
    rewind_fill_rect(0, 0, -5, 3, 0xFFFFFFFFu);
    EXPECT_EQ(pixel(9, 9), 0xFF00FF00u);
    EXPECT_EQ(pixel(10, 10), 0u);
    EXPECT_EQ(pixel(511, 175), 0xFF0000FFu);
    EXPECT_EQ(pixel(504, 175), 0u);
}

} // namespace
