// S-DSP shadow tests: the pass-through contract, measurement windows, the
// verdict (calibration, engage, degrade) and the shadow riding on a real
// S-DSP program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/apu/dsp.h"
#include "runtime/apu/dsp_shadow.h"

namespace {

constexpr int kWindow = DSP_SHADOW_HISTORY * DSP_SHADOW_DECIMATION;   // samples per measurement

std::unique_ptr<DspShadow> make_shadow(uint32_t threshold)
{
    auto s = std::make_unique<DspShadow>();
    dsp_shadow_init(s.get(), threshold);
    s->enabled = 1;
    return s;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

// A loud signal whose level swings slowly, so the smoothed levels move.
float swinging(int i) { return (0.2f + 0.15f * std::sin((float)i / 9000.0f)) * (i & 1 ? 1.0f : -1.0f); }

void check_window(DspShadow* s, int start, float ratio)
{
    for (int i = 0; i < kWindow; i++) {
        float c = swinging(start + i);
        dsp_shadow_check(s, c, c, c * ratio, c * ratio);
    }
}

// ---- The pass-through contract --------------------------------------------------

TEST(DspShadow, AbsentOrDisabledShadowPassesTheInputs)
{
    auto dsp = std::make_unique<DspState>();
    std::memset(dsp.get(), 0, sizeof(DspState));
    auto off = make_shadow(1);
    off->enabled = 0;
    off->engaged = 1;
    std::strcpy(off->reason, "pending");
    DspShadow* shadows[] = {nullptr, off.get()};
    for (DspShadow* s : shadows) {
        SCOPED_TRACE(s ? "disabled" : "null");
        testing::internal::CaptureStderr();
        int32_t l = 0, r = 0;
        dsp_shadow_filter(s, dsp.get(), 1234, -4321, &l, &r);
        EXPECT_EQ(l, 1234);
        EXPECT_EQ(r, -4321);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(off->decimation_counter, 0u);
}

TEST(DspShadow, InitKeepsTheThresholdAtLeastOne)
{
    DspShadow s;
    dsp_shadow_init(&s, 0);
    EXPECT_EQ(s.engage_threshold, 1u);
    EXPECT_FLOAT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.enabled, 0);
}

// ---- Measurement ------------------------------------------------------------------

TEST(DspShadow, MeasurementWindows)
{
    struct Case {
        const char* name;
        float amplitude, ratio;
        bool ready;
        float min_corr, ratio_lo, ratio_hi;
    } cases[] = {
        {"silence gives no verdict", 0.0f, 1.0f, false, 0, 0, 0},
        {"too quiet gives no verdict", 0.001f, 1.0f, false, 0, 0, 0},
        {"equal signals", 1.0f, 1.0f, true, 0.99f, 0.99f, 1.01f},
        {"shadow at half level", 1.0f, 0.5f, true, 0.99f, 0.49f, 0.51f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make_shadow(1);
        int ready = 0;
        float corr = -9, level = -9;
        for (int i = 0; i < kWindow; i++) {
            float v = swinging(i) * c.amplitude;
            float cc, ll;
            if (dsp_shadow_measure(s.get(), v, v, v * c.ratio, v * c.ratio, &cc, &ll)) ready++, corr = cc, level = ll;
        }
        EXPECT_EQ(ready, c.ready ? 1 : 0);
        EXPECT_EQ(s->history_fill, 0u) << "the history restarts after every window";
        if (c.ready) {
            EXPECT_GE(corr, c.min_corr);
            EXPECT_GE(level, c.ratio_lo);
            EXPECT_LE(level, c.ratio_hi);
        }
    }
}

TEST(DspShadow, SteadyLevelsCountAsCorrelated)
{
    // The first window still holds the smoothing's ramp; in the second the
    // canonical levels stand still, which counts as full correlation.
    auto s = make_shadow(1);
    float corr = 0, level = 0;
    int ready = 0;
    for (int i = 0; i < 2 * kWindow; i++) {
        float v = (i & 1) ? 0.25f : -0.25f;
        float cc, ll;
        if (dsp_shadow_measure(s.get(), v, v, -v, -v, &cc, &ll)) ready++, corr = cc, level = ll;
    }
    EXPECT_EQ(ready, 2);
    EXPECT_FLOAT_EQ(corr, 1.0f);
    EXPECT_NEAR(level, 1.0f, 1e-3);
}

// ---- Verdicts -------------------------------------------------------------------------

TEST(DspShadow, EngagesAfterThresholdThenDegradesOnceAndDoublesIt)
{
    struct Case {
        uint32_t threshold, after;
    } cases[] = {{1, 2}, {3, 6}, {10, 16}, {16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto s = make_shadow(c.threshold);
        int t = 0;
        for (uint32_t k = 0; k + 1 < c.threshold; k++, t += kWindow) check_window(s.get(), t, 1.0f);
        EXPECT_FALSE(s->engaged);
        check_window(s.get(), t, 1.0f);
        t += kWindow;
        EXPECT_TRUE(s->engaged);

        // One good window takes a bad one back.
        check_window(s.get(), t, 0.1f), t += kWindow;
        check_window(s.get(), t, 0.1f), t += kWindow;
        check_window(s.get(), t, 1.0f), t += kWindow;
        EXPECT_EQ(s->bad_checks, 1u);
        EXPECT_TRUE(s->engaged);
        check_window(s.get(), t, 0.1f), t += kWindow;
        EXPECT_TRUE(s->engaged);

        check_window(s.get(), t, 0.1f), t += kWindow;
        EXPECT_FALSE(s->engaged);
        EXPECT_EQ(s->degrade_count, 1u);
        EXPECT_EQ(s->engage_threshold, c.after);
        EXPECT_EQ(s->bad_checks, 0u);
        EXPECT_EQ(s->good_checks, 0u);
        EXPECT_NE(std::string(s->reason).find("level ratio 0.10"), std::string::npos) << s->reason;
        EXPECT_NEAR(s->last_level_ratio, 0.1f, 0.01f);
    }
}

TEST(DspShadow, BadVerdictWhileIdleRestartsTheCount)
{
    auto s = make_shadow(2);
    check_window(s.get(), 0, 1.0f);
    EXPECT_EQ(s->good_checks, 1u);
    // 3.0 lies inside calibration's 0.2-5.0 window: that window calibrates
    // and gives no verdict. 8.0 is a plain bad verdict.
    check_window(s.get(), kWindow, 3.0f);
    EXPECT_EQ(s->good_checks, 1u);
    EXPECT_EQ(s->calibration_count, 1u);
    check_window(s.get(), 2 * kWindow, 8.0f);
    EXPECT_EQ(s->good_checks, 0u);
    EXPECT_FALSE(s->engaged);
    EXPECT_FALSE(s->low_correlation);
}

TEST(DspShadow, CalibrationCorrectsASteadyGainOffset)
{
    auto s = make_shadow(1);
    for (int k = 0; k < 3; k++) check_window(s.get(), k * kWindow, 0.5f);
    EXPECT_TRUE(s->calibrated);
    EXPECT_NEAR(s->gain, 2.0f, 0.02f);
    EXPECT_FALSE(s->engaged) << "calibrating windows give no verdict";

    auto far = make_shadow(1);
    for (int k = 0; k < 3; k++) check_window(far.get(), k * kWindow, 0.21f);
    EXPECT_TRUE(far->calibrated);
    EXPECT_FLOAT_EQ(far->gain, 4.0f) << "gain is limited to 4";
}

// ---- On a real S-DSP -----------------------------------------------------------------------

// Voice 0 plays a looping square-wave BRR block at unit pitch with direct
// gain; its volume swings so that the levels move.
struct ShadowRig {
    uint8_t ram[65536];
    DspState dsp;
    ShadowRig()
    {
        std::memset(ram, 0, sizeof ram);
        std::memset(&dsp, 0, sizeof dsp);
        dsp.ram = ram;
        dsp.shadow = nullptr;
        dsp_reset(&dsp);
        w(0x5D, 0x02);   // directory at $0200, source 0 = $1000, loop $1000
        ram[0x201] = 0x10;
        ram[0x203] = 0x10;
        ram[0x1000] = 0xB3;   // shift 11, filter 0, end + loop
        for (int i = 1; i < 9; i++) ram[0x1000 + i] = i < 5 ? 0x77 : 0x99;
        w(0x6C, 0x20);   // unmute, no echo writes
        w(0x0C, 0x60);
        w(0x1C, 0x60);
        w(0x02, 0x00);
        w(0x03, 0x04);   // pitch $0400: four output samples per source sample
        w(0x04, 0x00);
        w(0x05, 0x00);   // GAIN mode
        w(0x07, 0x7F);   // direct gain
        volume(0);
        w(0x4C, 0x01);
    }
    void w(uint8_t reg, uint8_t v) { dsp_write_register(&dsp, reg, v); }
    void volume(int i)
    {
        int v = 70 + (int)(50 * std::sin(i / 7000.0));
        w(0x00, (uint8_t)v);
        w(0x01, (uint8_t)(v * 3 / 4));
    }
    // n samples; the ring is drained as it goes. Returns the last frame.
    DspFrame run(int start, int n)
    {
        DspFrame last{0, 0};
        for (int i = 0; i < n; i++) {
            if (((start + i) & 255) == 0) volume(start + i);
            dsp_sample(&dsp);
            dsp_ring_sample_at(&dsp, dsp_ring_level(&dsp) - 1, &last.left, &last.right);
            dsp_ring_consume(&dsp, dsp_ring_level(&dsp));
        }
        return last;
    }
};

TEST(DspShadow, AgreesWithTheMainDspAndReportsAForcedDivergence)
{
    // Both rigs run the same program in lockstep; only one has the shadow.
    // The shadow never changes DSP state, so any difference in their output
    // is the shadow's sample standing in for the canonical one.
    auto plain = std::make_unique<ShadowRig>();
    auto rig = std::make_unique<ShadowRig>();
    auto s = make_shadow(2);
    rig->dsp.shadow = s.get();
    int t = 0;
    auto step = [&](DspFrame* canon, DspFrame* out) {
        *canon = plain->run(t, 1);
        *out = rig->run(t, 1);
        t++;
    };

    // Until it engages the output is the canonical one, sample for sample.
    // The float mix runs at half the canonical scale, which calibration
    // finds and corrects first.
    int differing = 0;
    DspFrame a, b;
    for (int k = 0; k < 8 * kWindow && !s->engaged; k++) {
        step(&a, &b);
        // The sample on which it engages is already the shadow's.
        if (!s->engaged) differing += a.left != b.left || a.right != b.right;
    }
    EXPECT_EQ(differing, 0);
    ASSERT_TRUE(s->engaged) << "correlation " << s->last_correlation << ", ratio " << s->last_level_ratio;
    EXPECT_TRUE(s->calibrated);
    EXPECT_NEAR(s->gain, 1.9f, 0.2f);
    EXPECT_GE(s->last_correlation, 0.9f);
    EXPECT_NEAR(s->last_level_ratio, 1.0f, 0.15f);

    // Engaged: the output is the float mix, at the canonical level (the two
    // interpolations differ sample by sample around the wave's edges).
    double canon_sum = 0, shadow_sum = 0;
    for (int k = 0; k < 4096; k++) {
        step(&a, &b);
        float l, r;
        dsp_shadow_render(s.get(), &rig->dsp, &l, &r);
        ASSERT_EQ(b.left, (int16_t)(int32_t)l) << k;
        ASSERT_EQ(b.right, (int16_t)(int32_t)r) << k;
        canon_sum += std::abs(a.left) + std::abs(a.right);
        shadow_sum += std::abs(b.left) + std::abs(b.right);
    }
    EXPECT_NEAR(shadow_sum / canon_sum, 1.0, 0.15);

    // Force a divergence: a shadow that plays far too quietly.
    s->gain = 0.05f;
    testing::internal::CaptureStderr();
    for (int k = 0; k < 4 * kWindow && s->engaged; k++) step(&a, &b);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s->engaged);
    EXPECT_EQ(count_of(err, "[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation"), 1) << err;
    EXPECT_NE(err.find("level ratio 0.0"), std::string::npos) << err;
    EXPECT_EQ(s->reason[0], 0) << "the reason is emptied once printed";
    EXPECT_EQ(s->engage_threshold, 4u);
    EXPECT_EQ(s->degrade_count, 1u);

    // The degrading sample itself is already canonical, and so is the rest.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    differing = 0;
    for (int k = 0; k < 1000; k++) {
        step(&a, &b);
        differing += a.left != b.left || a.right != b.right;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
