// S-DSP tests: tables, BRR decoding, envelopes, noise, echo, the ring and
// the save chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"
#include "runtime/state_stream.h"

namespace {

// A DSP on its own 64 KB of RAM.
struct DspRig {
    uint8_t ram[65536];
    DspState dsp;
    DspRig()
    {
        // DspRig has its own constructor, so make_unique does not zero the 64 KB. The tests rely
        // on unwritten RAM reading as 0, for instance when the echo test scans for the first
        // non-zero byte.
        std::memset(ram, 0, sizeof ram);
        // dsp.ram points into this same object, so a rig must not be copied or moved: the copy
        // would go on using the old object's memory. That is why rig() hands out a pointer.
        dsp.ram = ram;
        dsp.shadow = nullptr;
        dsp_reset(&dsp);
    }
    // Goes through the register write rather than poking regs, because writes have side effects
    // that the tests depend on: a write to $7C, for example, clears ENDX whatever the value.
    void w(uint8_t reg, uint8_t v) { dsp_write_register(&dsp, reg, v); }
    void samples(int n)
    {
        for (int i = 0; i < n; i++) dsp_sample(&dsp);
    }
    // Sample directory at $0200 with source 0 starting and looping at the
    // given addresses.
    void source0(uint16_t start, uint16_t loop)
    {
        // The directory register holds a page number, so 2 means $0200. Each source takes four
        // bytes there, start then loop, low byte first: start $1000 is stored as 00 10.
        w(0x5D, 0x02);
        ram[0x200] = (uint8_t)start;
        ram[0x201] = (uint8_t)(start >> 8);
        ram[0x202] = (uint8_t)loop;
        ram[0x203] = (uint8_t)(loop >> 8);
    }
};

std::unique_ptr<DspRig> rig() { return std::make_unique<DspRig>(); }

// ---- Tables ------------------------------------------------------------------------------

TEST(DspTables, GaussianTableShape)
{
    // The first 16 entries are so small that they round to 0; entry 16 is the first to hold 1.
    for (int i = 0; i < 16; i++) EXPECT_EQ(g_dsp_gauss_table[i], 0) << i;
    EXPECT_EQ(g_dsp_gauss_table[16], 1);
    EXPECT_EQ(g_dsp_gauss_table[511], 1305);
    // Equal neighbours are allowed, since rounding makes runs of the same value near the start.
    for (int i = 1; i < 512; i++) EXPECT_GE(g_dsp_gauss_table[i], g_dsp_gauss_table[i - 1]) << i;
    // The four taps used for one fraction always add up to about unity.
    for (int f = 0; f < 256; f++) {
        // The fraction picks two entries from each half: fraction 0 uses 255, 511, 256 and 0, and
        // fraction 255 uses 0, 256, 511 and 255. Unity is 2048, and rounding leaves the sum at
        // most 1 away from it.
        int sum = g_dsp_gauss_table[255 - f] + g_dsp_gauss_table[511 - f] + g_dsp_gauss_table[256 + f] +
                  g_dsp_gauss_table[f];
        EXPECT_GE(sum, 2047) << "fraction " << f;
        EXPECT_LE(sum, 2049) << "fraction " << f;
    }
}

TEST(DspTables, RateTable)
{
    // Periods are in samples between steps. Rate 0 has period 0, which means no steps at all
    // rather than a step on each sample.
    struct { int rate; uint16_t period; } pins[] = {
        {0, 0}, {1, 2048}, {2, 1536}, {10, 256}, {16, 64}, {21, 20}, {26, 6}, {30, 2}, {31, 1},
    };
    for (auto p : pins) EXPECT_EQ(g_dsp_rate_table[p.rate], p.period) << p.rate;
    // Starts at 2 because rate 0 holds the special period 0; comparing rate 1 (2048) with it would
    // break the falling order.
    for (int i = 2; i < 32; i++) EXPECT_LT(g_dsp_rate_table[i], g_dsp_rate_table[i - 1]) << i;
}

// ---- BRR ---------------------------------------------------------------------------------

struct BrrCase {
    const char* name;
    // High nibble is the shift, bits 2-3 the filter, bits 0-1 the end and loop flags: 0xC4 is
    // shift 12, filter 1, no flags.
    uint8_t header;
    // Each byte holds two samples, high nibble first, as signed 4-bit values: 0x78 is 7, then -8.
    std::vector<uint8_t> data;   // up to 8 bytes, the rest 0
    // p1 is the newer sample and p2 the one before it. Filter 1 uses p1 alone, filters 2 and 3 use
    // both.
    int16_t p1, p2;              // filter history before the block
    std::vector<int16_t> expect; // first decoded samples
};

// Decoding is driven the way the voice does it: the pitch counter wraps
// on this sample, so the block at the BRR address is decoded first.
std::vector<int16_t> decode_block(const BrrCase& c)
{
    auto r = rig();
    DspVoice& v = r->dsp.voice[0];
    r->ram[0x1000] = c.header;
    for (size_t i = 0; i < c.data.size(); i++) r->ram[0x1001 + i] = c.data[i];
    v.brr_address = 0x1000;
    v.prev[0] = c.p1;
    v.prev[1] = c.p2;
    v.pitch = 1;
    // Adding the pitch of 1 carries the 16-bit counter past 0xFFFF, which makes this one sample
    // fetch a new block.
    v.pitch_counter = 0xFFFF;
    dsp_sample(&r->dsp);
    // A block is one header byte and eight data bytes, so the address moves on by 9. These checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(v.brr_address, 0x1009);
    EXPECT_EQ(v.end_loop, c.header & 3);
    // The block's 16 samples sit at indices 3 to 18 of the buffer; the three entries before them
    // are not part of this block.
    return std::vector<int16_t>(v.buffer + 3, v.buffer + 19);
}

TEST(DspBrr, FiltersShiftsClampAndWrap)
{
    // Worked values: shift 12 turns nibble 7 into (7 << 12) >> 1 = 14336. Filter 1 adds 15/16 of
    // the last sample, so 1000 gives 937, then 878. In the wrap case 14336 + 15359 = 29695, which
    // does not fit 15 bits and becomes 29695 - 32768 = -3073. The clamped cases first stop at
    // 32767 or -32768, and the wrap then turns those into -1 and 0.
    const BrrCase cases[] = {
        {"filter 0 shift 0 halves the nibbles", 0x00, {0x78, 0x1F}, 0, 0, {3, -4, 0, -1, 0}},
        {"filter 0 shift 4", 0x40, {0x78}, 0, 0, {56, -64}},
        {"filter 0 shift 12", 0xC0, {0x78}, 0, 0, {14336, -16384}},
        {"filter 0 shift 13 gives -2048 or 0", 0xD0, {0xF5}, 0, 0, {-2048, 0}},
        {"filter 0 shift 15 gives -2048 or 0", 0xF0, {0x8F}, 0, 0, {-2048, -2048}},
        {"filter 1", 0x04, {0x00}, 1000, 0, {937, 878}},
        {"filter 2", 0x08, {0x00}, 1000, 500, {1437}},
        {"filter 3", 0x0C, {0x00}, 1000, 500, {1389}},
        {"15-bit wrap", 0xC4, {0x70}, 16383, 0, {-3073}},
        {"clamped high, then wrapped", 0xC8, {0x70}, 16383, -16384, {-1}},
        {"clamped low, then wrapped", 0xC8, {0x80}, -16384, 16383, {0}},
        {"end and loop bits are kept", 0x03, {}, 0, 0, {0}},
    };
    for (const BrrCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> got = decode_block(c);
        // Compares just the samples a case lists; the rest of the block is not checked.
        for (size_t i = 0; i < c.expect.size(); i++) EXPECT_EQ(got[i], c.expect[i]) << "sample " << i;
    }
}

TEST(DspBrr, EndWithoutLoopSetsEndxAndReleases)
{
    struct { uint8_t end_loop; bool silenced; } cases[] = {{1, true}, {3, false}};
    for (auto c : cases) {
        auto r = rig();
        r->w(0x6C, 0x20);   // FLG: no soft reset, no mute
        r->w(0x7C, 0x00);   // clear ENDX
        // Start and loop differ so that the address check below can tell which of the two was
        // followed.
        r->source0(0x1000, 0x2000);
        r->ram[0x2000] = 0xB0;
        DspVoice& v = r->dsp.voice[2];
        // Set by hand as if the block just played had carried these flags. The wrap acts on them
        // before it decodes the next block, whose own header (0xB0) has neither flag.
        v.end_loop = c.end_loop;
        v.env_state = DSP_ENV_SUSTAIN;
        v.envelope = 0x400;
        v.pitch = 1;
        v.pitch_counter = 0xFFFF;
        r->samples(1);
        // Bit 2 stands for voice 2. ENDX is set in both cases, with or without the loop flag.
        EXPECT_EQ(r->dsp.regs[0x7C], 0x04);
        EXPECT_EQ(v.brr_address, 0x2009);   // continued from the loop address
        if (c.silenced) {
            EXPECT_EQ(v.env_state, DSP_ENV_RELEASE);
            // The end of a sample drops the envelope to 0 at once, unlike a key-off, which falls
            // by 8 per sample.
            EXPECT_EQ(v.envelope, 0);
            EXPECT_EQ(v.output, 0);
        } else {
            EXPECT_EQ(v.env_state, DSP_ENV_SUSTAIN);
            EXPECT_EQ(v.envelope, 0x400);
        }
        r->w(0x7C, 0x55);   // any write clears every bit
        EXPECT_EQ(r->dsp.regs[0x7C], 0x00);
    }
}

TEST(DspVoice, KeyedOnSampleEndsAndGoesSilent)
{
    auto r = rig();
    r->w(0x6C, 0x20);
    r->w(0x7C, 0x00);
    r->source0(0x1000, 0x1000);
    r->ram[0x1000] = 0xB1;                      // shift 11, end without loop
    std::memset(r->ram + 0x1001, 0x77, 8);
    r->w(0x02, 0x00);
    r->w(0x03, 0x10);                           // pitch $1000: one sample per step
    r->w(0x05, 0x00);                           // GAIN mode
    r->w(0x07, 0x7F);                           // direct GAIN $7F0
    r->w(0x4C, 0x01);                           // KON voice 0
    // At this pitch the 16-sample block is over after about 16 samples, so 64 leave room for both
    // the sound and the silence after it.
    int nonzero = 0;
    for (int i = 0; i < 64; i++) {
        r->samples(1);
        if (r->dsp.voice[0].output != 0) nonzero++;
    }
    EXPECT_GT(nonzero, 0);
    EXPECT_EQ(r->dsp.regs[0x7C] & 1, 1);
    EXPECT_EQ(r->dsp.voice[0].env_state, DSP_ENV_RELEASE);
    EXPECT_EQ(r->dsp.voice[0].output, 0);
}

// ---- Envelopes -----------------------------------------------------------------------------

// Keys voice 0 on from a fresh DSP; the key-on sample is the second one.
void key_on_voice0(DspRig& r, uint8_t adsr1, uint8_t adsr2, uint8_t gain)
{
    r.w(0x6C, 0x20);
    r.source0(0x1000, 0x1000);
    // End and loop are both set, so the block repeats for as long as a test runs and the voice is
    // not released by reaching the end.
    r.ram[0x1000] = 0x03;   // silent looping block
    // Bit 7 of this register chooses the mode: set means ADSR, clear means the GAIN register
    // drives the envelope.
    r.w(0x05, adsr1);
    r.w(0x06, adsr2);
    r.w(0x07, gain);
    r.w(0x4C, 0x01);
    r.samples(1);
    // The counter ran on the sample before the key-on; start it from 0 so
    // that the key-on sample is the first one counted.
    r.dsp.voice[0].env_counter = 0;
    r.samples(1);
    // The request is cleared once it has been acted on. A failing ASSERT here leaves this helper
    // but not the calling test.
    ASSERT_EQ(r.dsp.voice[0].key_on, 0);
}

TEST(DspEnvelope, StepsComeAtTheRatePeriod)
{
    struct Case {
        const char* name;
        uint8_t adsr1, adsr2, gain;
        // Must match the rate table: attack 10 uses rate 10 * 2 + 1 = 21, whose period is 20.
        int period;      // samples between steps
        uint16_t first;  // envelope after the first step
        // The envelope stops at $7FF, so attack 15 goes 1024, then 2047 rather than 2048.
        uint16_t second; // and after the second
    } cases[] = {
        {"attack 10: rate 21", 0x8A, 0x00, 0x00, 20, 32, 64},
        {"attack 0: rate 1", 0x80, 0x00, 0x00, 2048, 32, 64},
        {"attack 15: rate 31 adds 1024", 0x8F, 0x00, 0x00, 1, 1024, 2047},
        {"GAIN linear increase rate 26", 0x00, 0x00, 0xDA, 6, 32, 64},
        {"GAIN bent increase rate 30", 0x00, 0x00, 0xFE, 2, 32, 64},
        {"GAIN linear decrease from direct $100", 0x00, 0x00, 0x9E, 2, 0x100 - 32, 0x100 - 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rig();
        key_on_voice0(*r, c.adsr1, c.adsr2, c.gain);
        DspVoice& v = r->dsp.voice[0];
        // A decrease has nothing to take away from the 0 left by key-on, so this case needs a
        // level first. Direct GAIN multiplies by 16: 0x10 gives $100.
        if (c.gain == 0x9E) {
            // Start the decrease from a known level set by direct GAIN.
            r->w(0x07, 0x10);
            r->samples(1);
            ASSERT_EQ(v.envelope, 0x100);
            r->w(0x07, 0x9E);
            // Restarts the period at the switch to the decrease, so the count below starts from 0
            // instead of somewhere inside a period.
            v.env_counter = 0;
        }
        uint16_t start = v.envelope;
        int count = c.gain == 0x9E ? 0 : 1;   // the key-on sample counts
        // Attack 15 has already stepped on the key-on sample, so start equals c.first and the loop
        // is skipped with count 1, its period. Attack 10 starts at 0 and needs 19 more samples to
        // reach 20. The limit of 5000 lies above the longest period, 2048, and ends the loop if no
        // step ever comes.
        while (v.envelope == start && start != c.first && count < 5000) {
            r->samples(1);
            count++;
        }
        EXPECT_EQ(count, c.period);
        EXPECT_EQ(v.envelope, c.first);
        int n = 0;
        while (v.envelope == c.first && n < 5000) {
            r->samples(1);
            n++;
        }
        EXPECT_EQ(n, c.period);
        EXPECT_EQ(v.envelope, c.second);
    }
}

TEST(DspEnvelope, AttackDecaySustain)
{
    auto r = rig();
    // Attack 15, decay 7 (rate 30, every 2 samples), sustain level 3 ->
    // boundary $400, sustain rate 0 (frozen).
    key_on_voice0(*r, 0xFF, 0x60, 0x00);
    DspVoice& v = r->dsp.voice[0];
    EXPECT_EQ(v.envelope, 1024);
    // The second step of 1024 hits the 2047 limit, and that same sample moves the voice on to
    // decay.
    r->samples(1);
    EXPECT_EQ(v.envelope, 2047);
    EXPECT_EQ(v.env_state, DSP_ENV_DECAY);
    int guard = 0;
    while (v.env_state == DSP_ENV_DECAY && guard++ < 10000) r->samples(1);
    EXPECT_EQ(v.env_state, DSP_ENV_SUSTAIN);
    // The boundary is (3 + 1) * $100 = $400. Decay ends on the step that takes the envelope below
    // it, so the held level lies under the boundary rather than on it.
    EXPECT_LT(v.envelope, 0x400);
    uint16_t held = v.envelope;
    r->samples(500);
    EXPECT_EQ(v.envelope, held);
}

TEST(DspEnvelope, DirectGainAndReleaseEightPerSample)
{
    auto r = rig();
    key_on_voice0(*r, 0x00, 0x00, 0x7F);
    DspVoice& v = r->dsp.voice[0];
    EXPECT_EQ(v.envelope, 0x7F0);
    r->w(0x5C, 0x01);   // KOFF
    // Key-on and key-off are looked at on every second sample. The helper used two, with key-on on
    // the second, so this third sample ignores KOFF and the fourth acts on it.
    r->samples(1);      // odd sample: key-off not looked at yet
    EXPECT_EQ(v.envelope, 0x7F0);
    r->samples(1);
    EXPECT_EQ(v.env_state, DSP_ENV_RELEASE);
    EXPECT_EQ(v.envelope, 0x7F0 - 8);
    for (int k = 2; k <= 10; k++) {
        r->samples(1);
        EXPECT_EQ(v.envelope, 0x7F0 - 8 * k);
    }
    // From 2032 - 80 = 1952 the fall takes 244 more samples. Running 400 also shows that the
    // envelope stays at 0 and does not go below it.
    r->samples(400);
    EXPECT_EQ(v.envelope, 0);
}

TEST(DspEnvelope, KeyOnCancelledBeforeTheEvenSampleNeverStarts)
{
    auto r = rig();
    r->w(0x6C, 0x20);
    r->w(0x07, 0x7F);
    r->w(0x4C, 0x01);
    // Both writes come before any sample, so by the time the DSP looks at key-on the request is
    // gone.
    r->w(0x4C, 0x00);
    r->samples(4);
    EXPECT_EQ(r->dsp.voice[0].env_state, DSP_ENV_ATTACK);   // as reset: never keyed
    EXPECT_EQ(r->dsp.voice[0].brr_address, 0);
}

TEST(DspEnvelope, ResetHoldsEverythingSilentUntilFlgIsWritten)
{
    auto r = rig();
    r->source0(0x1000, 0x1000);
    // Voice, volumes and a loud looping sample are all set up to be heard. FLG is the one register
    // left alone, so silence can be put down to its reset value.
    r->ram[0x1000] = 0xC3;
    std::memset(r->ram + 0x1001, 0x77, 8);
    r->w(0x0C, 0x7F);
    r->w(0x1C, 0x7F);
    r->w(0x00, 0x7F);
    r->w(0x01, 0x7F);
    r->w(0x03, 0x10);
    r->w(0x07, 0x7F);
    r->w(0x4C, 0x01);
    r->samples(200);
    // Nothing drains the ring, and 200 frames are far below its capacity, so this looks at each
    // frame since reset.
    for (uint32_t i = 0; i < dsp_ring_level(&r->dsp); i++) {
        int16_t l, rr;
        dsp_ring_sample_at(&r->dsp, i, &l, &rr);
        ASSERT_EQ(l, 0);
        ASSERT_EQ(rr, 0);
    }
}

// ---- Noise ---------------------------------------------------------------------------------

TEST(DspNoise, LfsrFromC000)
{
    auto r = rig();
    EXPECT_EQ(r->dsp.noise, 0xC000);
    r->w(0x6C, 0x3F);   // noise rate 31: one step per sample
    // Each step shifts 15 bits right and feeds bit 0 XOR bit 1 into bit 14, which is copied to bit
    // 15. The lone bit of 0x4000 reaches 0x0002 after 13 steps; the next step feeds in a 1, giving
    // 0x4001, stored as 0xC001.
    struct { int steps; uint16_t value; } pins[] = {
        {1, 0x2000}, {2, 0x1000}, {13, 0x0002}, {14, 0xC001}, {15, 0xE000}, {16, 0x3000},
    };
    int done = 0;
    for (auto p : pins) {
        // The step counts are totals from reset, so just the difference is run.
        r->samples(p.steps - done);
        done = p.steps;
        EXPECT_EQ(r->dsp.noise, p.value) << "after " << p.steps;
    }
    // A 15-bit maximal sequence, always sign-extended.
    r->samples(32767 - done);
    // A 15-bit register has 2^15 - 1 = 32767 non-zero states; coming back to the start after that
    // many steps fits a full cycle.
    EXPECT_EQ(r->dsp.noise, 0xC000);
}

TEST(DspNoise, PeriodZeroFreezesTheNoiseVoice)
{
    auto r = rig();
    r->w(0x6C, 0x20);   // noise rate 0
    r->w(0x3D, 0x01);   // NON voice 0
    r->w(0x05, 0x00);
    r->w(0x07, 0x7F);
    r->w(0x4C, 0x01);
    r->samples(4);
    // The noise stays at its reset value 0xC000, which is not 0, so the voice gives a constant
    // level. No sample data is needed, since noise takes its place.
    int16_t first = r->dsp.voice[0].output;
    EXPECT_NE(first, 0);
    for (int i = 0; i < 50; i++) {
        r->samples(1);
        EXPECT_EQ(r->dsp.voice[0].output, first);
    }
}

// ---- Echo ------------------------------------------------------------------------------------

TEST(DspEcho, ImpulseComesBackAfterTheBufferLength)
{
    // EDL counts steps of 2048 bytes, and a stereo frame takes 4 bytes, so each step delays by 512
    // samples. EDL 0 leaves a single 4-byte frame, hence a delay of 1.
    struct { uint8_t edl; int delay; } cases[] = {{1, 512}, {2, 1024}, {0, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.edl);
        auto r = rig();
        r->w(0x7D, c.edl);
        r->w(0x6D, 0x40);          // echo buffer at $4000
        r->w(0x6C, 0x00);          // echo writes on, no mute, no soft reset
        // C7 weighs the newest echo sample, so the filter adds no delay of its own to the one
        // being measured.
        r->w(0x7F, 0x40);          // C7 = 1.0, the others 0
        r->w(0x2C, 0x7F);
        r->w(0x3C, 0x7F);
        r->w(0x0C, 0x00);          // dry signal off: only the echo is heard
        r->w(0x1C, 0x00);
        r->source0(0x1000, 0x1000);
        r->ram[0x1000] = 0xC3;
        std::memset(r->ram + 0x1001, 0x77, 8);
        r->w(0x00, 0x40);
        r->w(0x01, 0x40);
        r->w(0x03, 0x10);
        r->w(0x05, 0x00);
        r->w(0x07, 0x7F);
        r->w(0x4D, 0x01);          // EON voice 0
        r->w(0x4C, 0x01);
        int first_in = -1, first_out = -1;
        // Limits the scan to the echo buffer itself: 2048 bytes per EDL step, or one frame for EDL
        // 0.
        uint32_t span = c.edl ? c.edl * 2048u : 4u;
        // 3000 samples cover the longest delay, 1024, plus the start of the voice, and stay below
        // the ring's 8,192 frames. A full ring would drop new frames, and the newest one read
        // below would no longer belong to sample i.
        for (int i = 0; i < 3000 && first_out < 0; i++) {
            r->samples(1);
            if (first_in < 0) {
                for (uint32_t k = 0; k < span; k++) {
                    // The buffer area starts out as zeros, so the first non-zero byte marks the
                    // sample on which the voice entered the echo.
                    if (r->ram[0x4000 + k]) {
                        first_in = i;
                        break;
                    }
                }
            }
            int16_t l, rr;
            dsp_ring_sample_at(&r->dsp, dsp_ring_level(&r->dsp) - 1, &l, &rr);
            if (l != 0 && first_out < 0) first_out = i;
        }
        ASSERT_GE(first_in, 0);
        EXPECT_EQ(first_out - first_in, c.delay);
    }
}

// ---- Ring --------------------------------------------------------------------------------------

TEST(DspRing, FullRingDropsAndCountsTheFrame)
{
    auto r = rig();
    // The indices keep counting and are not wrapped to the ring size; their difference is the
    // level, so this pair describes a full ring.
    r->dsp.ring_write = DSP_RING_FRAMES;
    r->dsp.ring_read = 0;
    // The totals are shared by the whole process and other tests may have added to them, so only
    // the change is compared.
    uint64_t dropped = audio_stats_totals()->dropped;
    r->samples(1);
    // The new frame is the one lost: the write index stays put and unread frames are not
    // overwritten.
    EXPECT_EQ(r->dsp.ring_write, DSP_RING_FRAMES);
    EXPECT_EQ(audio_stats_totals()->dropped, dropped + 1);
}

TEST(DspRing, ConsumeAndWriteIndex)
{
    auto r = rig();
    r->samples(10);
    EXPECT_EQ(dsp_ring_level(&r->dsp), 10u);
    dsp_ring_consume(&r->dsp, 4);
    EXPECT_EQ(dsp_ring_level(&r->dsp), 6u);
    // Asking for more than the 6 frames left empties the ring and stops the read index at the
    // write index, 10.
    dsp_ring_consume(&r->dsp, 100);
    EXPECT_EQ(dsp_ring_level(&r->dsp), 0u);
    r->samples(5);
    dsp_ring_set_write_index(&r->dsp, 3);   // behind the read index (10)
    // A plain unsigned 3 - 10 would give a level of over four billion; it must read as empty
    // instead.
    EXPECT_EQ(dsp_ring_level(&r->dsp), 0u);
    EXPECT_EQ(dsp_ring_write_index(nullptr), 0u);
    dsp_ring_set_write_index(nullptr, 5);   // no DSP: nothing happens
}

TEST(DspRing, SaveRestoreRefusesImpossibleIndices)
{
    auto r = rig();
    r->samples(20);
    std::vector<uint8_t> blob(DSP_RING_SAVE_SIZE);
    dsp_ring_save(&r->dsp, blob.data());
    // Moves the write index on to 25, so the 20 seen after the restore must come from the blob.
    r->samples(5);
    ASSERT_TRUE(dsp_ring_restore(&r->dsp, blob.data()));
    EXPECT_EQ(r->dsp.ring_write, 20u);
    // 9,000 pending frames cannot exist.
    blob[32768] = 0x28;
    // The ring takes 8192 * 4 = 32768 bytes, then come the write and read indices, low byte first.
    // 0x2328 is 9000, more than the ring holds; the two upper bytes are already 0 because 20 was
    // saved.
    blob[32769] = 0x23;
    blob[32772] = 0;
    blob[32773] = 0;
    EXPECT_FALSE(dsp_ring_restore(&r->dsp, blob.data()));
    EXPECT_EQ(r->dsp.ring_write, 20u);
}

// ---- Chunk ---------------------------------------------------------------------------------------

std::vector<uint8_t> save_chunk(DspState* d)
{
    std::vector<uint8_t> buf(DSP_CHUNK_SIZE);
    StateStream s;
    state_stream_mem_init(&s, buf.data(), buf.size(), true);
    EXPECT_TRUE(dsp_serialize(d, &s));
    // Saving must fill the chunk exactly; a field added or dropped without changing DSP_CHUNK_SIZE
    // shows up here.
    EXPECT_EQ(s.pos, (uint64_t)DSP_CHUNK_SIZE);
    return buf;
}

TEST(DspChunk, RoundTripAndLayout)
{
    auto r = rig();
    r->w(0x6C, 0x20);
    r->w(0x7D, 0x03);
    r->w(0x1F, 0x12);   // C1
    r->w(0x05, 0x00);
    r->w(0x07, 0x7F);
    r->w(0x4C, 0x01);
    r->samples(50);
    std::vector<uint8_t> a = save_chunk(&r->dsp);
    EXPECT_EQ(a[0x1F], 0x12);                              // registers first
    // Stored in frames, not bytes: EDL 3 is 3 * 512 = 1536.
    EXPECT_EQ(a[836] | a[837] << 8, 3 * 512);              // echo length
    // The voices follow the 128 registers, 86 bytes each, with the envelope 76 bytes into a voice.
    EXPECT_EQ(a[128 + 76] | a[128 + 77] << 8, 0x7F0);      // voice 0 envelope
    // The write index comes right after the ring: 884 + 32768 = 33652. The cast keeps the top byte
    // from being shifted into the sign bit of an int.
    uint32_t wi = a[33652] | a[33653] << 8 | a[33654] << 16 | (uint32_t)a[33655] << 24;
    EXPECT_EQ(wi, 50u);

    auto other = rig();
    StateStream in;
    state_stream_mem_init(&in, a.data(), a.size(), false);
    ASSERT_TRUE(dsp_serialize(&other->dsp, &in));
    // Saving the loaded state again and comparing bytes covers each field in the chunk without
    // naming it.
    EXPECT_EQ(save_chunk(&other->dsp), a);
    EXPECT_EQ(other->dsp.ram, other->ram);   // the RAM pointer is not part of it
}

// The output ring in the chunk (from byte 884) and in the run-ahead copy:
// frame after frame, the left and then the right sample, little-endian.
TEST(DspChunk, RingFramesAreLeftThenRightLittleEndian)
{
    auto r = rig();
    // Written straight into the array, so both indices stay 0 and the ring counts as empty. Its
    // contents must be saved all the same, not just the pending frames.
    r->dsp.ring[0] = DspFrame{-2, 0x1234};
    // The last slot shows that the 4-byte stride holds through the whole ring.
    r->dsp.ring[DSP_RING_FRAMES - 1] = DspFrame{0x0102, -32768};
    std::vector<uint8_t> a = save_chunk(&r->dsp);
    std::vector<uint8_t> blob(DSP_RING_SAVE_SIZE);
    dsp_ring_save(&r->dsp, blob.data());
    for (const uint8_t* ring : {a.data() + 884, blob.data()}) {
        EXPECT_EQ(std::vector<uint8_t>(ring, ring + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x34, 0x12}));
        const uint8_t* last = ring + 4 * (DSP_RING_FRAMES - 1);
        EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x80}));
    }
    auto other = rig();
    StateStream in;
    state_stream_mem_init(&in, a.data(), a.size(), false);
    ASSERT_TRUE(dsp_serialize(&other->dsp, &in));
    EXPECT_EQ(other->dsp.ring[0].left, -2);
    EXPECT_EQ(other->dsp.ring[DSP_RING_FRAMES - 1].right, -32768);
    auto third = rig();
    ASSERT_TRUE(dsp_ring_restore(&third->dsp, blob.data()));
    EXPECT_EQ(third->dsp.ring[0].right, 0x1234);
}

TEST(DspChunk, OutOfRangeIndicesRefuseTheLoadAndChangeNothing)
{
    // Each case spoils one byte of a good chunk. Envelope byte 77 is the high half, so 8 there
    // means at least $800. Byte 2 of the write index adds 65536 to the level.
    struct Bad {
        const char* name;
        uint32_t offset;
        uint8_t value;
    } bad[] = {
        {"FIR position 8", 842, 8},
        {"envelope state 3", 128 + 66, 3},
        {"envelope state 5 on voice 7", 128 + 7 * 86 + 66, 5},
        {"envelope above $7FF", 128 + 77, 0x08},
        {"ring level above 8,192", 33652 + 2, 0x01},
        {"echo length 0", 836, 0},
        {"echo countdown 0", 838, 0},
        {"GAIN kind 4", 128 + 71, 4},
    };
    auto src = rig();
    src->w(0x6C, 0x20);
    src->samples(30);
    std::vector<uint8_t> good = save_chunk(&src->dsp);
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> chunk = good;
        chunk[b.offset] = b.value;
        // The echo length and countdown take two bytes each. Clearing the low one may not give 0:
        // 512 is 0x0200, so the high byte has to go too.
        if (b.offset == 836) chunk[837] = 0;
        if (b.offset == 838) chunk[839] = 0;
        auto target = rig();
        // Gives the target a state unlike the source's, so that a partly applied load would show
        // in the comparison.
        target->w(0x0C, 0x33);
        target->samples(7);
        std::vector<uint8_t> before = save_chunk(&target->dsp);
        StateStream in;
        state_stream_mem_init(&in, chunk.data(), chunk.size(), false);
        EXPECT_FALSE(dsp_serialize(&target->dsp, &in));
        EXPECT_TRUE(in.error);
        // Several of the bad bytes come late in the chunk, so this also fails if the fields before
        // them were already taken over.
        EXPECT_EQ(save_chunk(&target->dsp), before);
    }
}

TEST(DspChunk, ShortChunkChangesNothing)
{
    auto src = rig();
    std::vector<uint8_t> good = save_chunk(&src->dsp);
    auto target = rig();
    target->samples(3);
    std::vector<uint8_t> before = save_chunk(&target->dsp);
    StateStream in;
    // 1000 bytes reach past the registers and voices and end inside the ring, which starts at 884.
    // The load therefore runs out after reading many good fields, and none of them may stick.
    state_stream_mem_init(&in, good.data(), 1000, false);
    EXPECT_FALSE(dsp_serialize(&target->dsp, &in));
    EXPECT_EQ(save_chunk(&target->dsp), before);
}

}  // namespace
