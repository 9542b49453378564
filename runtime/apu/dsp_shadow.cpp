// S-DSP shadow render and self-check.
#include "runtime/apu/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu/dsp.h"

namespace {

// Each sample moves a level 0.75% of the way towards the new |value|, a time constant of about 133
// samples. That spans roughly two 64-sample history entries, so the entries trace loudness over
// time and not the waveform.
constexpr float kSmoothing = 0.0075f;
constexpr float kQuietLevel = 0.002f;
// Counted in history entries: 56 entries of 64 samples are 3,584 samples, about 112 ms at 32 kHz.
// Starting the canonical window at entry 56 keeps 56 + j - lag from going below zero at the
// largest lag.
constexpr uint32_t kMaxLag = 56;
constexpr uint32_t kWindow = DSP_SHADOW_HISTORY - kMaxLag;   // 968 entries per lag
constexpr double kEntries = (double)DSP_SHADOW_HISTORY;

// Pearson correlation of canonical entries 56 + j and shadow entries
// 56 + j - lag over one channel; false when either side is flat.
bool channel_correlation(const DspShadow* s, uint32_t lag, bool right, double* out)
{
    // The means come first because the second pass needs centred values. The canonical window
    // stays the same for each lag and just the shadow window slides, so scores at different lags
    // stay comparable.
    double mc = 0, ms = 0;
    for (uint32_t j = 0; j < kWindow; j++) {
        const DspShadowLevels& c = s->canon_history[kMaxLag + j];
        const DspShadowLevels& h = s->shadow_history[kMaxLag + j - lag];
        mc += right ? c.right : c.left;
        ms += right ? h.right : h.left;
    }
    mc /= kWindow;
    ms /= kWindow;
    double sxx = 0, syy = 0, sxy = 0;
    for (uint32_t j = 0; j < kWindow; j++) {
        const DspShadowLevels& c = s->canon_history[kMaxLag + j];
        const DspShadowLevels& h = s->shadow_history[kMaxLag + j - lag];
        double x = (right ? c.right : c.left) - mc;
        double y = (right ? h.right : h.left) - ms;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    // The negated comparisons reject NaN as well as near-zero variance, which keeps the division
    // below meaningful. On false, *out is left unset.
    if (!(sxx > 1e-12) || !(syy > 1e-12)) return false;
    *out = sxy / std::sqrt(sxx * syy);
    return true;
}

// Steps 3-6 over a full history; false when the passage is too quiet.
bool evaluate(const DspShadow* s, float* correlation, float* level_ratio)
{
    double ml = 0, mr = 0, sl = 0, sr = 0;
    for (uint32_t i = 0; i < DSP_SHADOW_HISTORY; i++) {
        ml += s->canon_history[i].left;
        mr += s->canon_history[i].right;
        sl += s->shadow_history[i].left;
        sr += s->shadow_history[i].right;
    }
    ml /= kEntries;
    mr /= kEntries;
    sl /= kEntries;
    sr /= kEntries;
    double u = (ml + mr) / 2;
    // 0.002 of full scale is about 66 in 16-bit units. Leaving here avoids dividing by a zero
    // level, and since dsp_shadow_check then skips the verdict, a quiet passage neither helps nor
    // hurts the shadow.
    if (u < kQuietLevel) return false;
    *level_ratio = (float)(((sl + sr) / 2) / u);

    double spread = 0;
    for (uint32_t i = 0; i < DSP_SHADOW_HISTORY; i++) {
        double dl = s->canon_history[i].left - ml, dr = s->canon_history[i].right - mr;
        spread += dl * dl + dr * dr;
    }
    // A steady level has no shape to correlate, so it scores 1.0 and the level ratio alone decides
    // the verdict.
    if (spread / kEntries <= 1e-10) {
        *correlation = 1.0f;
        return true;
    }
    bool any = false;
    double best = 0;
    for (uint32_t lag = 0; lag <= kMaxLag; lag += 2) {
        double sum = 0, r;
        int channels = 0;
        // A flat channel is left out of the average instead of counting as zero, so sound on one
        // side only is judged by that side.
        if (channel_correlation(s, lag, false, &r)) sum += r, channels++;
        if (channel_correlation(s, lag, true, &r)) sum += r, channels++;
        if (channels == 0) continue;
        double avg = sum / channels;
        // best starts at 0 but correlations can be negative, so the first usable lag has to be
        // taken whatever its sign.
        if (!any || avg > best) best = avg;
        any = true;
    }
    *correlation = any ? (float)best : 0.0f;
    return true;
}

// Calibration gets the first look at a measurement. One that qualifies returns before the engage
// logic, so it counts neither as good nor as bad.
void verdict(DspShadow* s, float c, float r)
{
    s->last_correlation = c;
    s->last_level_ratio = r;

    // Gain calibration: a steady level offset with good correlation.
    if (!s->calibrated && c >= 0.7f && (r < 0.85f || r > 1.15f) && r >= 0.2f && r <= 5.0f &&
        s->calibration_count < 6) {
        // The slots are reused in turn, so the fourth to sixth ratios each replace the oldest and
        // the steadiness test runs again on the latest three. After six without success, such
        // ratios go to the normal verdict.
        s->calibration_ratios[s->calibration_count % 3] = r;
        s->calibration_count++;
        if (s->calibration_count >= 3) {
            float m = (s->calibration_ratios[0] + s->calibration_ratios[1] + s->calibration_ratios[2]) / 3;
            bool steady = true;
            for (float x : s->calibration_ratios) steady = steady && std::fabs(x / m - 1.0f) < 0.1f;
            if (steady) {
                // The measured ratio already includes the current gain, so the correction divides
                // that gain. Ratios 0.48, 0.50 and 0.52 average 0.50, all lie within 10% of it,
                // and a gain of 1.0 becomes 2.0.
                float g = s->gain / m;
                s->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
                s->calibrated = 1;
                s->bad_checks = 0;
            }
        }
        return;
    }

    bool plausible = r >= 0.55f && r <= 1.6f;
    bool good = c >= 0.5f && plausible;
    if (!s->engaged) {
        if (good) {
            s->good_checks++;
            if (s->good_checks >= s->engage_threshold) {
                s->engaged = 1;
                s->bad_checks = 0;
            }
        } else {
            s->good_checks = 0;
        }
    } else if (good) {
        // A good check takes back one bad one, so isolated misses are forgiven: bad, bad, good,
        // bad, bad counts 1, 2, 1, 2, 3 and disengages on the last.
        if (s->bad_checks) s->bad_checks--;
    } else if (++s->bad_checks >= 3) {
        std::snprintf(s->reason, sizeof s->reason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, r);
        s->engaged = 0;
        s->good_checks = 0;
        s->bad_checks = 0;
        uint32_t t = s->engage_threshold * 2;
        s->engage_threshold = t > DSP_SHADOW_MAX_THRESHOLD ? DSP_SHADOW_MAX_THRESHOLD : t;
        s->degrade_count++;
    }
    s->low_correlation = (!good && c < 0.5f && plausible) ? 1 : 0;
}

inline int32_t to_sample(float v)
{
    // The limits are applied before the cast because converting an out-of-range float to an
    // integer is undefined.
    if (!(v > -32768.0f)) return -32768;   // also catches NaN
    if (v > 32767.0f) return 32767;
    return (int32_t)v;
}

}  // namespace

void dsp_shadow_init(DspShadow* s, uint32_t engage_threshold)
{
    std::memset(s, 0, sizeof *s);
    // The memset leaves the gain at 0, which would silence the render.
    s->gain = 1.0f;
    s->engage_threshold = engage_threshold < 1 ? 1 : engage_threshold;
}

DspShadow* dsp_shadow_create(uint32_t engage_threshold)
{
    DspShadow* s = static_cast<DspShadow*>(std::malloc(sizeof(DspShadow)));
    if (s) dsp_shadow_init(s, engage_threshold);
    return s;
}

void dsp_shadow_destroy(DspShadow* s) { std::free(s); }

void dsp_shadow_render(const DspShadow* s, const DspState* d, float* left, float* right)
{
    float sum_l = 0, sum_r = 0;
    for (const DspVoice& v : d->voice) {
        float sample;
        if (v.noise_on) {
            sample = (float)(int16_t)d->noise;
        } else {
            uint32_t i = v.pitch_counter >> 12;   // 0-15: buffer[i + 3] stays inside the 19 entries
            // A counter of 0x2480 gives i = 2 and t = 72/256, so the curve runs between buffer[4]
            // and buffer[5].
            float t = (float)((v.pitch_counter >> 4) & 0xFF) / 256.0f;
            float p0 = v.buffer[i + 1], p1 = v.buffer[i + 2], p2 = v.buffer[i + 3];
            // At t = 0 this cubic gives p1 / 2 and at t = 1 it gives p2 / 2. The half scale
            // matches the 15-bit noise value, and dividing the voice volumes by 64 instead of 128
            // makes up for it.
            sample = 0.25f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 3 * p2) * t * t +
                              (3 * p1 - p0 - 2 * p2) * t * t * t);
        }
        float value = (float)v.envelope / 2048.0f * sample;
        sum_l += (float)v.vol_left / 64.0f * value;
        sum_r += (float)v.vol_right / 64.0f * value;
    }
    float gain = s ? s->gain : 1.0f;
    *left = sum_l * (float)d->mvol_left / 128.0f * gain;
    *right = sum_r * (float)d->mvol_right / 128.0f * gain;
}

bool dsp_shadow_measure(DspShadow* s, float cl, float cr, float sl, float sr, float* correlation,
                        float* level_ratio)
{
    s->decimation_counter++;
    s->level_canon_left += (std::fabs(cl) - s->level_canon_left) * kSmoothing;
    s->level_canon_right += (std::fabs(cr) - s->level_canon_right) * kSmoothing;
    s->level_shadow_left += (std::fabs(sl) - s->level_shadow_left) * kSmoothing;
    s->level_shadow_right += (std::fabs(sr) - s->level_shadow_right) * kSmoothing;
    // The levels above are updated on each sample, but only every 64th one stores an entry.
    if (s->decimation_counter <= DSP_SHADOW_DECIMATION - 1) return false;
    s->decimation_counter = 0;
    if (s->history_fill >= DSP_SHADOW_HISTORY) s->history_fill = 0;   // a bad fill from outside
    s->canon_history[s->history_fill] = {s->level_canon_left, s->level_canon_right};
    s->shadow_history[s->history_fill] = {s->level_shadow_left, s->level_shadow_right};
    if (++s->history_fill < DSP_SHADOW_HISTORY) return false;
    // Emptied before the evaluation, so the next measurement starts from new entries and windows
    // never overlap, even when this one is rejected as quiet.
    s->history_fill = 0;
    return evaluate(s, correlation, level_ratio);
}

void dsp_shadow_check(DspShadow* s, float cl, float cr, float sl, float sr)
{
    float c = 0, r = 0;
    if (dsp_shadow_measure(s, cl, cr, sl, sr, &c, &r)) verdict(s, c, r);
}

void dsp_shadow_filter(DspShadow* s, const DspState* d, int32_t left, int32_t right, int32_t* out_left,
                       int32_t* out_right)
{
    *out_left = left;
    *out_right = right;
    if (!s || !s->enabled) return;
    float sl, sr;
    dsp_shadow_render(s, d, &sl, &sr);
    // Both pairs are scaled to full scale 1.0 because the quiet threshold is absolute. sl and sr
    // themselves stay in sample units for the output below.
    dsp_shadow_check(s, (float)left / 32768.0f, (float)right / 32768.0f, sl / 32768.0f, sr / 32768.0f);
    if (s->reason[0]) {
        std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", s->reason);
        s->reason[0] = 0;
    }
    // Tested after the check, so a verdict that engages or disengages takes effect on this very
    // sample.
    if (s->enabled && s->engaged) {
        *out_left = to_sample(sl);
        *out_right = to_sample(sr);
    }
}
