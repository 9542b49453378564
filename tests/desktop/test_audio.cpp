// The audio device callback, the gain, and the audio lock's backlog drain.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "desktop/audio_device.h"
#include "desktop/config.h"
#include "runtime/audio_lock.h"

namespace {

// A fake S-DSP: a ring level and a pull that writes a running counter.
int32_t g_level;
// One pull stages one block, so this count tells whether a request was served from the staged rest
// or needed new data.
int g_pulls;
// Raised before each write, so the first sample after a reset is 1 and a 0 in the output can only
// be silence.
int16_t g_next_sample;
int32_t g_level_after_pull = -1;  // level a pull leaves (-1: unchanged)
int16_t g_constant = 0;           // nonzero: pull writes this value

int32_t fake_level() { return g_level; }
// Fills interleaved samples: a 735-frame stereo pull writes 1 to 1470. The ring level does not
// fall by itself; it changes only when a test has set g_level_after_pull.
void fake_pull(int16_t* buffer, int32_t frames, uint32_t channels)
{
    g_pulls++;
    for (int32_t i = 0; i < frames * (int32_t)channels; i++) buffer[i] = g_constant ? g_constant : ++g_next_sample;
    if (g_level_after_pull >= 0) g_level = g_level_after_pull;
}

// The source, the gain and the counters are globals, so they are put back to a known state before
// each test and detached after it.
struct AudioTest : ::testing::Test {
    void SetUp() override
    {
        g_level = 0;
        g_pulls = 0;
        g_next_sample = 0;
        g_level_after_pull = -1;
        g_constant = 0;
        audio_set_sample_source(fake_level, fake_pull);
        // At 44100 Hz a block is 735 frames; the request sizes in the tests are built from that
        // number.
        ASSERT_TRUE(audio_block_allocate(44100));
        g_audio_gain = AUDIO_UNITY_GAIN;
    }
    void TearDown() override
    {
        audio_block_free();
        audio_set_sample_source(nullptr, nullptr);
        g_audio_gain = AUDIO_UNITY_GAIN;
    }
    // The size is in bytes, and a stereo frame takes four of them. The buffer starts as 0x5555, so
    // samples the callback failed to write cannot pass for silence.
    std::vector<int16_t> request(int bytes)
    {
        std::vector<int16_t> out((size_t)bytes / 2, 0x5555);
        audio_stream_callback(nullptr, (uint8_t*)out.data(), bytes);
        return out;
    }
};

}  // namespace

// The percentage is clamped to 0 to 100 and written back to the config, then scaled to 128 with
// rounding: 99 gives 126.72, hence 127, and 1 gives 1.28, hence 1.
TEST(AudioVolume, PercentToGainTable)
{
    struct Case {
        int stored, clamped, gain;
    } cases[] = {{100, 100, 128}, {50, 50, 64}, {1, 1, 1}, {0, 0, 0}, {150, 100, 128}, {-5, 0, 0}, {99, 99, 127}};
    for (const Case& c : cases) {
        g_config.volume = c.stored;
        audio_set_volume_percent();
        EXPECT_EQ(g_config.volume, c.clamped) << c.stored;
        EXPECT_EQ(g_audio_gain.load(), c.gain) << c.stored;
    }
    g_config.volume = 100;
    audio_set_volume_percent();
}

// A block is a sixtieth of a second, rounded to the nearest frame with halves going up: 32000 / 60
// is 533.3, hence 533, and 22050 / 60 is 367.5, hence 368.
TEST(AudioBlock, FramesPerBlockTable)
{
    struct Case {
        int rate, frames;
    } cases[] = {{44100, 735}, {48000, 800}, {32000, 533}, {22050, 368}, {11025, 184}};
    for (const Case& c : cases) EXPECT_EQ(audio_frames_per_block_for_rate(c.rate), c.frames) << c.rate;
}

TEST_F(AudioTest, EmptyRequestTouchesNothing)
{
    uint64_t before = g_audio_callback_count;
    request(0);
    int16_t x = 7;
    // A negative length counts as empty too: neither the buffer nor the callback counter may
    // change.
    audio_stream_callback(nullptr, (uint8_t*)&x, -4);
    EXPECT_EQ(g_audio_callback_count, before);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(g_pulls, 0);
}

// Starting and stopping use different levels. Pulling begins at the start level, goes on below it,
// and ends only when a pull leaves less than the dry level, so a ring hovering near one limit does
// not switch the sound on and off.
TEST_F(AudioTest, StartsPullingOnlyWhenTheRingHoldsEnough)
{
    g_level = AUDIO_START_LEVEL_FRAMES - 1;
    uint64_t before = g_audio_callback_count;
    std::vector<int16_t> out = request(735 * 4);  // one block
    EXPECT_EQ(g_pulls, 0);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    // A silent run is counted as well; the drain tests below use this counter as the sign that the
    // callback is alive.
    EXPECT_EQ(g_audio_callback_count, before + 1);
    EXPECT_FALSE(g_audio_streaming);

    g_level = AUDIO_START_LEVEL_FRAMES;
    out = request(735 * 4);
    EXPECT_EQ(g_pulls, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_TRUE(g_audio_streaming);

    // Streaming continues below the start level until a pull leaves the ring dry.
    g_level = 100;
    g_level_after_pull = AUDIO_DRY_LEVEL_FRAMES - 1;
    request(735 * 4);
    // A level of 100 still allows this pull because streaming was already on. The flag falls
    // afterwards, when the pull has left the ring dry.
    EXPECT_EQ(g_pulls, 2);
    EXPECT_FALSE(g_audio_streaming);
    request(735 * 4);
    EXPECT_EQ(g_pulls, 2) << "a dry ring plays silence until it refills";
}

// Follows one block over several requests. The first 100 frames use samples 1 to 200, so the
// second request must begin at 201 and end at 1470 without another pull.
TEST_F(AudioTest, BlocksAreConsumedWholeAcrossRequests)
{
    g_level = 5000;
    std::vector<int16_t> a = request(100 * 4);  // smaller than a block
    EXPECT_EQ(g_pulls, 1);
    std::vector<int16_t> b = request(635 * 4);  // the rest of the block
    EXPECT_EQ(g_pulls, 1);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 201);
    EXPECT_EQ(b.back(), 1470);
    // Two blocks plus two frames need a third pull for those last frames, which takes the count
    // from 1 to 4.
    std::vector<int16_t> c = request(735 * 4 * 2 + 8);  // more than two blocks: refills within one run
    EXPECT_EQ(g_pulls, 4);
    EXPECT_EQ(c[0], 1471);
}

// Gain is value * gain / 128 with the fraction dropped: 8000 * 127 / 128 is 7937.5, hence 7937.
TEST_F(AudioTest, GainScalesThroughTheMixer)
{
    g_level = 5000;
    g_constant = 8000;
    struct Case {
        int gain;
        int16_t want;
    } cases[] = {{128, 8000}, {127, 7937}, {64, 4000}, {0, 0}};
    for (const Case& c : cases) {
        g_audio_gain = c.gain;
        // Four requests of 64 frames all fit in the first 735-frame block, so the gain is seen to
        // act as samples leave the block, not when they are staged.
        std::vector<int16_t> out = request(64 * 4);
        for (int16_t s : out) ASSERT_EQ(s, c.want) << "gain " << c.gain;
    }
    g_constant = -32768;
    g_audio_gain = 128;
    // 479 frames of 8000 are still staged at this point. Asking for 800 runs past them into a new
    // block, which is why only the last sample is checked.
    std::vector<int16_t> out = request(800 * 4);
    EXPECT_EQ(out.back(), -32768) << "unity gain is a bit-exact copy";
}

// After 100 of 735 frames, 635 remain staged, and a one-frame request would be served from them
// without a pull. The second pull therefore proves that the rest was dropped.
TEST_F(AudioTest, ResyncDropsTheStagedRest)
{
    g_level = 5000;
    request(100 * 4);
    EXPECT_EQ(g_pulls, 1);
    audio_resync();
    EXPECT_FALSE(g_audio_streaming);
    request(4);
    EXPECT_EQ(g_pulls, 2) << "the rest of the old block was played after a resync";
}

// ---------------------------------------------------------------------------
// The audio lock's drain.
// ---------------------------------------------------------------------------
namespace {

double g_clock;
int g_sleeps;
int32_t g_drain_level;
int32_t g_level_drop_per_sleep;
// Starts true and is only ever cleared by a sleep, so one failed attempt in any of a test's sleeps
// is still visible at its end.
bool g_other_thread_could_lock = true;

double fake_clock() { return g_clock; }
int32_t fake_drain_level() { return g_drain_level; }
// Replaces the real wait: each call moves the fake clock on by 1 ms and lowers the level, so
// timeouts are reached without spending time.
void fake_sleep()
{
    g_sleeps++;
    g_clock += 0.001;
    g_drain_level -= g_level_drop_per_sleep;
    // The audio thread must be able to take the lock while the main thread sleeps.
    bool ok = false;
    // The attempt needs a thread of its own. The owner may take this lock again, as the nested
    // tests below do, so trying from the sleeping thread would succeed even with the lock held.
    std::thread t([&] {
        ok = audio_lock_try_raw_lock();
        if (ok) audio_lock_raw_unlock();
    });
    // Joining first makes ok readable without a race and ensures the helper has given the lock
    // back before the drain goes on.
    t.join();
    if (!ok) g_other_thread_could_lock = false;
}

// Puts fakes in place of the drain's clock, sleep and level source, and resets the lock's thread
// state on both sides of a test so that no arming or give-up flag reaches the next one.
struct DrainTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(audio_lock_create());
        g_clock = 100.0;
        g_sleeps = 0;
        g_drain_level = 0;
        g_level_drop_per_sleep = 0;
        g_other_thread_could_lock = true;
        audio_lock_set_drain_clock(fake_clock);
        audio_lock_set_drain_sleep(fake_sleep);
        audio_lock_set_drain_level_source(fake_drain_level);
        *audio_lock_thread_state() = AudioLockThreadState{};
    }
    void TearDown() override
    {
        *audio_lock_thread_state() = AudioLockThreadState{};
        audio_lock_set_drain_clock(nullptr);
        audio_lock_set_drain_sleep(nullptr);
        audio_lock_set_drain_level_source(nullptr);
        audio_lock_destroy();
    }
    void bracket()
    {
        audio_lock_enter();
        audio_lock_leave();
    }
};

}  // namespace

// The drain waits while the level is above 4096: 4096 itself needs no sleep, 4097 falls to 3097
// after one, and 8000 passes 7000, 6000 and 5000 to reach 4000 after four. Unarmed, even 8000 does
// not wait.
TEST_F(DrainTest, WaitsOnlyAboveTheLevel)
{
    struct Case {
        int32_t level;
        bool armed;
        int sleeps;
    } cases[] = {{4096, true, 0}, {4097, true, 1}, {8000, false, 0}, {8000, true, 4}};
    for (const Case& c : cases) {
        *audio_lock_thread_state() = AudioLockThreadState{};
        audio_lock_set_drain_on_leave(c.armed);
        g_drain_level = c.level;
        g_level_drop_per_sleep = 1000;
        g_sleeps = 0;
        bracket();
        EXPECT_EQ(g_sleeps, c.sleeps) << c.level;
        EXPECT_EQ(audio_lock_depth(), 0);
    }
    EXPECT_TRUE(g_other_thread_could_lock);
}

// The inner leave only lowers the depth; sleeping there would keep the lock from the audio thread,
// since the outer enter still holds it.
TEST_F(DrainTest, OnlyTheOutermostLeaveDrains)
{
    audio_lock_set_drain_on_leave(true);
    g_drain_level = 5000;
    g_level_drop_per_sleep = 5000;
    audio_lock_enter();
    audio_lock_enter();
    audio_lock_leave();
    EXPECT_EQ(g_sleeps, 0);
    audio_lock_leave();
    EXPECT_EQ(g_sleeps, 1);
    EXPECT_TRUE(g_other_thread_could_lock);
}

// A drain that times out is not tried again until the callback counter moves, so a stalled device
// costs one wait of 0.25 s and not one for every leave.
TEST_F(DrainTest, TimeoutDisarmsUntilTheCallbackRuns)
{
    audio_lock_set_drain_on_leave(true);
    g_drain_level = 8000;  // never drains
    bracket();
    EXPECT_EQ(g_sleeps, 250);  // 0.25 s of 1 ms steps on the fake clock
    AudioLockThreadState* ts = audio_lock_thread_state();
    EXPECT_TRUE(ts->drain_gave_up);
    EXPECT_FALSE(ts->drain_on_leave);
    // Re-armed in the same callback period: no second wait.
    audio_lock_set_drain_on_leave(true);
    g_sleeps = 0;
    bracket();
    EXPECT_EQ(g_sleeps, 0);
    // The callback ran once: the next leave waits again.
    audio_lock_raw_lock();
    // Stands for one run of the callback. Arming is not repeated afterwards: the request made
    // before the skipped bracket still stands, so the next leave waits.
    g_audio_callback_count++;
    audio_lock_raw_unlock();
    g_level_drop_per_sleep = 8000;
    bracket();
    EXPECT_EQ(g_sleeps, 1);
    EXPECT_FALSE(ts->drain_gave_up);
    EXPECT_TRUE(g_other_thread_could_lock);
}

// Bracket depth alone cannot show the raw hold; holds counts it too, and must be back at zero once
// everything is released.
TEST_F(DrainTest, NeverSleepsWhileTheMutexIsStillHeld)
{
    // A raw hold around the bracket: releasing once would not free the
    // mutex, so the drain must not wait at all.
    audio_lock_set_drain_on_leave(true);
    g_drain_level = 8000;
    audio_lock_raw_lock();
    bracket();
    audio_lock_raw_unlock();
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(audio_lock_thread_state()->holds, 0);
}

// With no bracket open, the resync does the waiting itself: 6000 falls to 5000 and then 4000, two
// sleeps. Within a bracket the same two sleeps move to the leave.
TEST_F(DrainTest, ResyncAtDepthZeroDrainsWithTheLockReleased)
{
    audio_lock_set_drain_on_leave(true);
    g_drain_level = 6000;
    g_level_drop_per_sleep = 1000;
    audio_resync();
    EXPECT_EQ(g_sleeps, 2);
    EXPECT_TRUE(g_other_thread_could_lock);
    // Inside a bracket the resync leaves the drain to the outermost leave.
    g_sleeps = 0;
    g_drain_level = 6000;
    audio_lock_enter();
    audio_resync();
    EXPECT_EQ(g_sleeps, 0);
    audio_lock_leave();
    EXPECT_EQ(g_sleeps, 2);
}

// A leave without an enter must not push depth or holds below zero; otherwise the following enter
// would not arrive at depth 1.
TEST(AudioLock, UnbalancedLeaveIsIgnored)
{
    ASSERT_TRUE(audio_lock_create());
    audio_lock_leave();
    EXPECT_EQ(audio_lock_depth(), 0);
    EXPECT_EQ(audio_lock_thread_state()->holds, 0);
    audio_lock_enter();
    EXPECT_EQ(audio_lock_depth(), 1);
    audio_lock_leave();
    audio_lock_destroy();
}

// ---------------------------------------------------------------------------
// A real device: SDL's disk driver writes what the callback produced.
// ---------------------------------------------------------------------------
namespace {

// Plays the constant 8000 through a real SDL device into a file and returns what was written. An
// empty result means the driver or device could not be opened or nothing was captured; opened_rate
// is set only once a device is open.
std::vector<int16_t> capture_with_disk_driver(const std::string& file, int rate, int volume, int* opened_rate)
{
    std::vector<int16_t> samples;
    // The disk driver takes its file name and its delay between writes from these variables, so
    // they are set before the device is opened.
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    if (SDL_AudioInit("disk") != 0) return samples;
    g_config.enable_audio = 1;
    g_config.audio_freq = rate;
    g_config.audio_samples = 2048;
    g_config.volume = volume;
    audio_set_volume_percent();
    g_level = 5000;
    g_constant = 8000;
    audio_set_sample_source(fake_level, fake_pull);
    audio_device_setup();
    if (audio_device_missing()) {
        audio_device_shutdown();
        SDL_AudioQuit();
        return samples;
    }
    *opened_rate = audio_device_rate();
    audio_device_pause(false);
    // Wait until the driver has written a few device buffers; bounded, and
    // generous because a loaded machine (the sanitizer pass of a parallel
    // run) may give the audio thread little time.
    for (int i = 0; i < 4000; i++) {
        FILE* f = std::fopen(file.c_str(), "rb");
        long size = 0;
        if (f) {
            std::fseek(f, 0, SEEK_END);
            size = std::ftell(f);
            std::fclose(f);
        }
        // 16384 bytes are 4096 stereo frames, two device buffers of 2048. At 5 ms a round, the
        // 4000 rounds give up after about 20 seconds.
        if (size >= 16384) break;
        SDL_Delay(5);
    }
    // The device is closed before the file is read and before the source is detached, so the audio
    // thread is no longer writing or pulling by then.
    audio_device_shutdown();
    SDL_AudioQuit();
    audio_set_sample_source(nullptr, nullptr);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f) {
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 2, 4096, f)) > 0) samples.insert(samples.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(file.c_str());
    return samples;
}

}  // namespace

TEST_F(AudioTest, DiskDriverCapturesTheConfiguredRateAndVolumeFiftyHalves)
{
    // SetUp made a block for 44100 Hz, 735 frames; the device below runs at 22050 Hz, where a
    // block is 368, so the old one is released first.
    audio_block_free();
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "audio already initialised in this process";
    // The process id keeps test processes running side by side from writing to the same file.
    std::string base = ::testing::TempDir() + "/audio_disk_" + std::to_string(getpid());
    int rate_full = 0, rate_half = 0;
    std::vector<int16_t> full = capture_with_disk_driver(base + "_100.raw", 22050, 100, &rate_full);
    // Only the first capture may skip the test. Once it has worked the driver is known to be
    // there, so an empty second capture is a failure.
    if (full.empty()) GTEST_SKIP() << "SDL's disk audio driver is not available: " << SDL_GetError();
    std::vector<int16_t> half = capture_with_disk_driver(base + "_50.raw", 22050, 50, &rate_half);
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(rate_full, 22050);
    EXPECT_EQ(rate_half, 22050);
    // The device writes silence while paused (before the first resume and
    // after the pause at shutdown); everything else is the stream.
    auto check = [](const std::vector<int16_t>& v, int16_t want) {
        size_t played = 0;
        for (int16_t s : v) {
            // Neither expected value is 0, so skipping zeros drops only silence; the count of
            // played samples then keeps an all-silent file from passing.
            if (s == 0) continue;
            ASSERT_EQ(s, want);
            played++;
        }
        EXPECT_GT(played, 2048u);
    };
    check(full, 8000);
    check(half, 4000);
    g_config.volume = 100;
    audio_set_volume_percent();
}
