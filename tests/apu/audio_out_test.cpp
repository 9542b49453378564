// Host-rate output tests: priming, the resampler's ratio and ramp, fades,
// shortages, the sample-playback voices and the output ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/apu/audio_out.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"

namespace {

// Checks the conversion from the DSP's sample ring to the host's output rate, and the clip voices
// mixed on top, against values worked out by hand. Most tests reset the global converter, build a
// ring of known content, pull a number of output frames and compare samples, ring position and
// converter state. The ring is a bare DspState with no APU behind it, so its content changes only
// when a test writes it. Converter, voices and sound bank are globals that the fixture puts back
// after each test; the statistics totals keep running, so tests compare them with a value taken
// beforehand.
struct Ring {
    uint8_t ram[16];
    DspState dsp;
};

// A DSP ring holding `level` frames with left = k * 8, right = -k * 8.
std::unique_ptr<Ring> ramp_ring(uint32_t level)
{
    // The Ring stays at one heap address while its unique_ptr is handed on, so the pointer from
    // dsp.ram into the same object stays valid. It is set after the memset, which would clear it.
    auto r = std::make_unique<Ring>();
    std::memset(&r->dsp, 0, sizeof r->dsp);
    r->dsp.ram = r->ram;
    // k * 8 has to fit 16 bits, which limits the ramp to 4,096 frames (4,095 x 8 = 32,760); the
    // tests go up to 4,000.
    for (uint32_t k = 0; k < level; k++) {
        r->dsp.ring[k].left = (int16_t)(k * 8);
        r->dsp.ring[k].right = (int16_t)(-(int32_t)k * 8);
    }
    r->dsp.ring_write = level;
    return r;
}

// The converter as at program start, at the given output rate.
void fresh_converter(uint32_t rate)
{
    // The 32,040 goes in before the setter runs, because a rate the setter refuses leaves the old
    // one standing. With smoothed_level at -1 no level from an earlier pull carries over into the
    // ratio.
    g_audio_converter = AudioConverterState{};
    g_audio_converter.output_rate = 32040;
    g_audio_converter.priming = true;
    g_audio_converter.smoothed_level = -1;
    snes_set_output_rate(rate);
}

// Clips in the bank point at arrays belonging to single tests, and a voice left running would be
// mixed into the next test's buffer, so both tables are emptied as well as the converter.
struct AudioOut : ::testing::Test {
    void TearDown() override
    {
        fresh_converter(32040);
        for (AudioVoice& v : g_audio_voices) v = AudioVoice{};
        for (SoundClip& c : g_sound_bank) c = SoundClip{};
    }
};

TEST_F(AudioOut, OutputRateBounds)
{
    // The order matters, since the converter is reset only once before the loop: 7,999 is refused
    // and leaves 32,040, and 192,001 is refused and leaves the 8,000 set just before it.
    struct { uint32_t hz; double expect; } cases[] = {
        {7999, 32040}, {8000, 8000}, {192001, 8000}, {192000, 192000}, {48000, 48000},
    };
    fresh_converter(32040);
    for (auto c : cases) {
        snes_set_output_rate(c.hz);
        EXPECT_EQ(snes_get_output_rate(), c.expect) << c.hz;
    }
}

TEST_F(AudioOut, PrimingPullStartsWithAZeroFrame)
{
    fresh_converter(48000);
    auto r = ramp_ring(AUDIO_TARGET_LEVEL - 1);
    std::vector<int16_t> out(2 * 100, 123);
    uint64_t priming = audio_stats_totals()->priming;
    audio_resample_from_dsp(&r->dsp, out.data(), 100);
    EXPECT_TRUE(g_audio_converter.priming);
    // The total counts pulls, not frames: 100 silent frames add one. The ring is left untouched,
    // so its level can go on rising to the target.
    EXPECT_EQ(audio_stats_totals()->priming, priming + 1);
    for (int16_t v : out) EXPECT_EQ(v, 0);
    EXPECT_EQ(dsp_ring_level(&r->dsp), (uint32_t)AUDIO_TARGET_LEVEL - 1);

    auto full = ramp_ring(AUDIO_TARGET_LEVEL);
    for (uint32_t k = 0; k < AUDIO_TARGET_LEVEL; k++) full->dsp.ring[k].left = 10000;
    audio_resample_from_dsp(&full->dsp, out.data(), 100);
    EXPECT_FALSE(g_audio_converter.priming);
    EXPECT_EQ(out[0], 0);                        // fade-in weight 0/64
    EXPECT_EQ(out[2 * 1], 10000 * 1 / 64);
    EXPECT_EQ(out[2 * 63], 10000 * 63 / 64);
    EXPECT_EQ(out[2 * 64], 10000);
}

TEST_F(AudioOut, LinearRampStaysLinearAt48000)
{
    fresh_converter(48000);
    auto r = ramp_ring(AUDIO_TARGET_LEVEL);
    const int n = 1000;
    std::vector<int16_t> out(2 * n);
    audio_resample_from_dsp(&r->dsp, out.data(), n);
    const double step = 32040.0 / 48000.0;
    for (int i = 0; i < n; i++) {
        double exact = 8.0 * i * step;
        // During the fade-in the sample is cut to an integer before it is weighted. For i = 10:
        // 53.4 becomes 53, and 53 x 10 / 64 gives about 8.3.
        if (i < AUDIO_FADE_FRAMES) exact = std::trunc(exact) * i / 64.0;
        EXPECT_NEAR(out[2 * i], exact, 1.0) << i;
        EXPECT_NEAR(out[2 * i + 1], -exact, 1.0) << i;
        if (i > AUDIO_FADE_FRAMES) {
            EXPECT_GE(out[2 * i], out[2 * i - 2]);
        }
    }
    // 1,000 output frames take 667.5 ring frames: 667 consumed, 0.5 carried.
    EXPECT_EQ(r->dsp.ring_read, 667u);
    EXPECT_NEAR(g_audio_converter.phase, 0.5, 1e-9);
}

// Any output rate the settings take, below the console's rate too: the
// ring is read at 32,040 / rate frames per output frame, the ramp stays a
// ramp.
TEST_F(AudioOut, ConvertsToEveryRateTheSettingsTake)
{
    const struct {
        uint32_t hz;
        int n;              // output frames asked for
        uint32_t consumed;  // ring frames read: floor(n * 32040 / hz)
    } cases[] = {
        {11025, 600, 1743}, {22050, 1000, 1453}, {24000, 1000, 1335}, {32000, 1000, 1001}, {44100, 1000, 726},
    };
    // 11,025 Hz asks for only 600 frames because 1,000 would need 2,906 ring frames, more than the
    // ring holds. 600 x 32,040 / 11,025 = 1,743.7, so 1,743 are consumed.
    for (auto c : cases) {
        SCOPED_TRACE(c.hz);
        fresh_converter(c.hz);
        ASSERT_EQ(snes_get_output_rate(), c.hz);
        auto r = ramp_ring(AUDIO_TARGET_LEVEL);  // the level the ratio is steered to
        std::vector<int16_t> out(2 * c.n);
        audio_resample_from_dsp(&r->dsp, out.data(), c.n);
        const double step = 32040.0 / c.hz;
        for (int i = AUDIO_FADE_FRAMES; i < c.n; i++) {
            EXPECT_NEAR(out[2 * i], 8.0 * i * step, 1.0) << i;
            EXPECT_NEAR(out[2 * i + 1], -8.0 * i * step, 1.0) << i;
        }
        EXPECT_EQ(r->dsp.ring_read, c.consumed);
    }
}

TEST_F(AudioOut, RatioSteeringIsLimitedToHalfAPercent)
{
    struct { uint32_t level; uint32_t consumed; } cases[] = {
        {2136, 667},   // exactly nominal
        {2350, 670},   // 1.005
        {4000, 670},
        {1922, 664},   // 0.995
        {1000, 664},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        fresh_converter(48000);
        // Priming is switched off by hand, as the two levels below the target would otherwise
        // yield silence and consume nothing. At the limits, 1,000 output frames take 667.5 x 1.005
        // = 670.8 or 667.5 x 0.995 = 664.2 ring frames.
        g_audio_converter.priming = false;
        auto r = ramp_ring(c.level);
        std::vector<int16_t> out(2 * 1000);
        audio_resample_from_dsp(&r->dsp, out.data(), 1000);
        EXPECT_EQ(r->dsp.ring_read, c.consumed);
    }
}

TEST_F(AudioOut, ShortageFadesTheLastFrameOutAndPrimesAgain)
{
    fresh_converter(48000);
    auto r = ramp_ring(AUDIO_TARGET_LEVEL);
    const int n = 4000;
    std::vector<int16_t> out(2 * n);
    uint64_t under = audio_stats_totals()->underflows, missing = audio_stats_totals()->missing_frames;
    audio_resample_from_dsp(&r->dsp, out.data(), n);
    // x = 2,134 ring frames after the last pair: floor(2134 / 0.6675) + 1.
    const int m = 3198;
    EXPECT_EQ(audio_stats_totals()->underflows, under + 1);
    EXPECT_EQ(audio_stats_totals()->missing_frames, missing + (n - m));
    int16_t last = out[2 * (m - 1)];
    EXPECT_GT(last, 10000);
    // The first missing frame already has weight 63/64 and the 64th has weight 0, so the fade ends
    // inside this pull and the rest is silence. The 802 missing frames count as one underflow.
    for (int j = 0; j < AUDIO_FADE_FRAMES; j++) EXPECT_EQ(out[2 * (m + j)], last * (63 - j) / 64) << j;
    for (int i = m + AUDIO_FADE_FRAMES; i < n; i++) ASSERT_EQ(out[2 * i], 0) << i;
    EXPECT_TRUE(g_audio_converter.priming);
    EXPECT_EQ(g_audio_converter.fade_out_countdown, 0);
    EXPECT_EQ(g_audio_converter.last_left, 0);
}

TEST_F(AudioOut, PendingFadeOutFinishesBeforePrimingEnds)
{
    fresh_converter(48000);
    auto r = ramp_ring(AUDIO_TARGET_LEVEL);
    // A constant level makes each expected value a plain fraction of 6,400, whatever ratio the
    // steering picks.
    for (uint32_t k = 0; k < AUDIO_TARGET_LEVEL; k++) r->dsp.ring[k].left = 6400;
    std::vector<int16_t> out(2 * 3208);
    audio_resample_from_dsp(&r->dsp, out.data(), 3208);   // 10 frames short
    // The 10 missing frames used up 10 of the 64 fade steps.
    EXPECT_EQ(g_audio_converter.fade_out_countdown, 54);
    auto full = ramp_ring(4000);
    for (uint32_t k = 0; k < 4000; k++) full->dsp.ring[k].left = 6400;
    std::vector<int16_t> more(2 * 100);
    audio_resample_from_dsp(&full->dsp, more.data(), 100);
    // The remaining 54 steps fill frames 0 to 53, with weights from 53/64 down to 0. Although this
    // ring is above the target level, the whole pull stays in priming and reads nothing; the next
    // pull starts the fade-in.
    EXPECT_EQ(more[0], 6400 * 53 / 64);   // the fade goes on
    EXPECT_EQ(more[2 * 54], 0);
    EXPECT_TRUE(g_audio_converter.priming);
    EXPECT_EQ(full->dsp.ring_read, 0u);
    audio_resample_from_dsp(&full->dsp, more.data(), 100);
    EXPECT_FALSE(g_audio_converter.priming);
    EXPECT_EQ(more[0], 0);
    EXPECT_EQ(more[2 * 64], 6400);
}

TEST_F(AudioOut, ResetsArmTheFadeOut)
{
    fresh_converter(32040);
    g_audio_converter.last_left = 6400;
    g_audio_converter.last_right = -6400;
    // A nonzero start value shows that the reset also cancels an output ramp under way.
    g_audio_converter.ramp_remaining = 5;
    audio_output_console_reset();
    EXPECT_TRUE(g_audio_converter.priming);
    EXPECT_EQ(g_audio_converter.fade_out_countdown, 64);
    EXPECT_EQ(g_audio_converter.ramp_remaining, 0);
    std::vector<int16_t> out(2 * 70);
    audio_fade_out_tail(out.data(), 70);
    EXPECT_EQ(out[0], 6300);   // 6400 x 63 / 64
    EXPECT_EQ(out[1], -6300);
    EXPECT_EQ(out[2 * 63], 0);
    EXPECT_EQ(g_audio_converter.fade_out_countdown, 0);
    EXPECT_EQ(g_audio_converter.last_left, 0);
}

TEST_F(AudioOut, PullAppliesTheOutputRampAndRemembersTheLastFrame)
{
    fresh_converter(32040);
    // The ramp falls from its start value to 0 over 128 frames, with weight (127 - i) / 128: frame
    // 0 gives 1,270, frame 63 gives 640, frame 127 gives 0. Over silence the output is the ramp
    // alone.
    g_audio_converter.ramp_remaining = 128;
    g_audio_converter.ramp_start_left = 1280;
    g_audio_converter.ramp_start_right = -1280;
    std::vector<int16_t> out(2 * 200, 7);
    snes_audio_pull(out.data(), 200, 2);   // no machine: priming silence
    EXPECT_EQ(out[0], 1280 * 127 / 128);
    EXPECT_EQ(out[1], -1280 * 127 / 128);
    EXPECT_EQ(out[2 * 63], 1280 * 64 / 128);
    EXPECT_EQ(out[2 * 127], 0);
    EXPECT_EQ(g_audio_converter.ramp_remaining, 0);
    EXPECT_EQ(g_audio_converter.delivered_left, 0);
}

// ---- Voices -------------------------------------------------------------------------------------

TEST_F(AudioOut, ClipSampleInterpolates)
{
    // Samples are interleaved, left then right. The fraction is in units of 2^-32, so 0x40000000
    // is a quarter: on the right, 100 + (-100 - 100) / 4 = 50.
    static const int16_t stereo[] = {0, 100, 1000, -100, 2000, 0};
    SoundClip clip{stereo, 3, 32000, 2};
    EXPECT_EQ(audio_clip_sample(&clip, 0, 0x80000000u, 0), 500);
    EXPECT_EQ(audio_clip_sample(&clip, 0, 0x80000000u, 1), 0);
    EXPECT_EQ(audio_clip_sample(&clip, 0, 0x40000000u, 1), 50);
    EXPECT_EQ(audio_clip_sample(&clip, 2, 0x80000000u, 0), 2000);   // last frame: no neighbour
}

TEST_F(AudioOut, VoicesMixAdvanceAndLoop)
{
    static int16_t mono[100];
    for (int i = 0; i < 100; i++) mono[i] = 1000;
    // Clip ids count from 1, so id 1 plays g_sound_bank[0]; id 0 marks a free voice.
    g_sound_bank[0] = SoundClip{mono, 100, 32000, 1};
    // Unity volume, half the output rate's speed: the position moves by half
    // a frame per output frame.
    g_audio_voices[0] = AudioVoice{1, 0, 50, 0, 0, 0, 0};
    // The buffer starts at 100 to show that voices are added to what is there. The mono clip adds
    // the same 500 to left and right.
    std::vector<int16_t> out(2 * 4, 100);
    audio_mix_voices(out.data(), 4, 64000, 2);
    for (int16_t v : out) EXPECT_EQ(v, 100 + 500);
    // Positions carry the frame in the upper 32 bits and the fraction in the lower 32: four steps
    // of 32,000 / 64,000 make two frames.
    EXPECT_EQ(g_audio_voices[0].position, 2ull << 32);

    // A looping voice that jumps past the loop end by more than the loop
    // length restarts exactly at loop start.
    g_audio_voices[0] = AudioVoice{1, 19ull << 32, 100, 1024 * 100, 1, 10, 20};
    audio_mix_voices(out.data(), 1, 32000, 2);
    EXPECT_EQ(g_audio_voices[0].position, 10ull << 32);
    // Without loop the voice frees itself at the clip's end.
    g_audio_voices[0] = AudioVoice{1, 99ull << 32, 100, 0, 0, 0, 0};
    audio_mix_voices(out.data(), 1, 32000, 2);
    EXPECT_EQ(g_audio_voices[0].clip_id, 0);
}

TEST_F(AudioOut, BadVoicesAreFreedAndBadCallsIgnored)
{
    static int16_t data[4] = {1, 2, 3, 4};
    g_sound_bank[1] = SoundClip{data, 2, 32000, 3};   // three channels: not playable
    g_audio_voices[0] = AudioVoice{70, 0, 100, 0, 0, 0, 0};
    g_audio_voices[1] = AudioVoice{2, 0, 100, 0, 0, 0, 0};
    g_audio_voices[2] = AudioVoice{5, 0, 100, 0, 0, 0, 0};   // empty clip
    std::vector<int16_t> out(2, 9);
    audio_mix_voices(out.data(), 1, 32000, 2);
    EXPECT_EQ(out[0], 9);
    for (int i = 0; i < 3; i++) EXPECT_EQ(g_audio_voices[i].clip_id, 0) << i;
    // This voice names the three-channel clip again, which a mix that runs would free. Its id
    // still being 2 afterwards proves that the bad rate, the bad channel count and the null buffer
    // each end the call before any voice is looked at.
    g_audio_voices[0] = AudioVoice{2, 0, 100, 0, 0, 0, 0};
    audio_mix_voices(out.data(), 1, 7999, 2);
    audio_mix_voices(out.data(), 1, 32000, 3);
    audio_mix_voices(nullptr, 1, 32000, 2);
    EXPECT_EQ(g_audio_voices[0].clip_id, 2);   // none of these mixed
    uint32_t gen = g_audio_voice_generation;
    audio_voices_reset();
    EXPECT_EQ(g_audio_voices[0].clip_id, 0);
    EXPECT_EQ(g_audio_voice_generation, gen + 1);
}

}  // namespace
