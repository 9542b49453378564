// Host-rate audio output: the S-DSP ring converted to the host's rate, then
// MSU-1, the sample-playback voices and the output ramp.
#include "runtime/apu/audio_out.h"

#include <cstring>

#include "runtime/apu/apu.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"
#include "runtime/apu/msu1.h"
#include "runtime/audio_lock.h"
#include "runtime/machine.h"

// Produces the host's stereo frames one pull at a time. A pull holds the audio lock while it
// resamples the S-DSP ring, adds MSU-1 and the sample voices, and blends what is left of the
// output ramp over the result. The converter state carries phase, smoothed level, fades and last
// samples between pulls, so that consecutive buffers join without a step. Voices keep their own
// positions in the shared clip bank and are freed here when their clip ends.
static const double NOMINAL_RATE = 32040.0;
static const double TARGET_LEVEL = (double)AUDIO_TARGET_LEVEL;

AudioConverterState g_audio_converter = {
    NOMINAL_RATE, true, -1.0, 0.0, false, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
AudioVoice g_audio_voices[AUDIO_VOICE_COUNT];
SoundClip g_sound_bank[AUDIO_CLIP_COUNT];
uint32_t g_audio_voice_generation;

// A rate outside 8,000-192,000 Hz is ignored and the previous one stays; audio_mix_voices refuses
// to mix outside the same range.
void snes_set_output_rate(uint32_t hz)
{
    if (hz >= 8000 && hz <= 192000) g_audio_converter.output_rate = hz;
}

double snes_get_output_rate() { return g_audio_converter.output_rate; }

// Holds the last ring sample and scales it by countdown / 64: a full countdown gives 63/64 on the
// first frame and 0 on the 64th, then silence. The countdown survives the call, so a short buffer
// continues the fade in the next pull.
void audio_fade_out_tail(int16_t* out, int32_t frames)
{
    AudioConverterState& c = g_audio_converter;
    int cd = c.fade_out_countdown;
    for (int32_t i = 0; i < frames; i++) {
        int d = 0;
        if (cd >= 1) d = --cd;
        out[2 * i] = (int16_t)(c.last_left * d / AUDIO_FADE_FRAMES);
        out[2 * i + 1] = (int16_t)(c.last_right * d / AUDIO_FADE_FRAMES);
    }
    c.fade_out_countdown = cd;
    if (cd == 0) c.last_left = c.last_right = 0;
}

void audio_resample_from_dsp(DspState* dsp, int16_t* out, int32_t n)
{
    if (n < 1 || !out) return;
    AudioConverterState& c = g_audio_converter;
    uint32_t level = dsp_ring_level(dsp);
    if (c.priming) {
        // Leaving priming needs both a filled ring and a finished fade-out; otherwise the fade-in
        // would cut into a tail still sounding.
        if (level < (uint32_t)AUDIO_TARGET_LEVEL || c.fade_out_countdown != 0) {
            audio_fade_out_tail(out, n);
            audio_stats_priming(level);
            return;
        }
        c.priming = false;
        c.fade_in_active = true;
        c.fade_in_count = 0;
        c.smoothed_level = -1.0;
    }
    double L = (double)level;
    // The first level after a start seeds the average directly; later pulls move it by a twentieth
    // of the difference, so one uneven pull barely changes the pitch.
    if (c.smoothed_level < 0) c.smoothed_level = L;
    else c.smoothed_level += 0.05 * (L - c.smoothed_level);
    // A ring 10 % off target reaches the limit: about 2,350 frames give 1 + 0.05 * 0.1 = 1.005,
    // which reads faster and drains the surplus.
    double ratio = 1.0 + 0.05 * (c.smoothed_level - TARGET_LEVEL) / TARGET_LEVEL;
    if (ratio < 0.995) ratio = 0.995;
    if (ratio > 1.005) ratio = 1.005;
    // Ring frames per output frame: at 48,000 Hz and ratio 1, 32,040 / 48,000 = 0.6675.
    double step = ratio * NOMINAL_RATE / c.output_rate;

    int32_t m = n;
    // The last output frame interpolates between ring frames k and k + 1, so the ring must hold k
    // + 2 frames.
    if (L < (double)((int64_t)((n - 1) * step + c.phase) + 2)) {
        if (level < 2) {
            m = 0;
        } else {
            double x = (L - 2) - c.phase;
            if (x <= 0) {
                m = 0;
            } else {
                // Counts the outputs whose position stays at or below level - 2. With level 10,
                // phase 0 and step 0.6675, 8 / 0.6675 gives 11, plus the one at position 0: 12
                // frames.
                int64_t fit = (int64_t)(x / step) + 1;
                m = fit < n ? (int32_t)fit : n;
            }
        }
    }
    for (int32_t i = 0; i < m; i++) {
        double p = i * step + c.phase;
        uint32_t k = (uint32_t)p;
        double f = p - k;
        int16_t l0, r0, l1, r1;
        dsp_ring_sample_at(dsp, k, &l0, &r0);
        dsp_ring_sample_at(dsp, k + 1, &l1, &r1);
        int vl = (int)(l0 + (l1 - l0) * f);
        int vr = (int)(r0 + (r1 - r0) * f);
        if (c.fade_in_active) {
            // The weight runs from 0 on the first frame to 63/64 on the 64th, after which the flag
            // clears.
            int w = c.fade_in_count++;
            if (w > AUDIO_FADE_FRAMES) w = AUDIO_FADE_FRAMES;
            vl = vl * w / AUDIO_FADE_FRAMES;
            vr = vr * w / AUDIO_FADE_FRAMES;
            if (c.fade_in_count >= AUDIO_FADE_FRAMES) c.fade_in_active = false;
        }
        out[2 * i] = (int16_t)vl;
        out[2 * i + 1] = (int16_t)vr;
    }
    if (m > 0) {
        // Taken before MSU-1 and the voices are mixed in, so a later fade-out tail continues the
        // ring's sound alone.
        c.last_left = out[2 * (m - 1)];
        c.last_right = out[2 * (m - 1) + 1];
        double end = m * step + c.phase;
        // Whole frames leave the ring and the fraction stays as phase: 100 outputs at step 0.6675
        // end at 66.75, so 66 are consumed and 0.75 carries over.
        uint32_t consumed = (uint32_t)end;
        dsp_ring_consume(dsp, consumed);
        c.phase = end - consumed;
    }
    // The ring ran short: the rest of this buffer begins the 64-frame tail, and later pulls prime
    // again before fading in.
    if (m < n) {
        c.phase = 0;
        c.fade_in_active = true;
        c.fade_in_count = 0;
        c.priming = true;
        c.fade_out_countdown = AUDIO_FADE_FRAMES;
        audio_stats_underflow(level, (uint32_t)(n - m));
        audio_fade_out_tail(out + 2 * m, n - m);
    }
}

// Interpolates towards the next frame, fraction being in units of 1 / 2^32: samples 100 and 200 at
// 0x80000000 give 150. The last frame has no successor and is returned as it is. The caller must
// keep frame below clip->frames.
int audio_clip_sample(const SoundClip* clip, uint32_t frame, uint32_t fraction, uint32_t channel)
{
    uint32_t ch = clip->channels;
    uint64_t index = (uint64_t)frame * ch + (ch == 1 ? 0 : channel);
    int s0 = clip->data[index];
    if (frame + 1 < clip->frames) {
        int s1 = clip->data[index + ch];
        return s0 + (int)((int64_t)(s1 - s0) * (int64_t)fraction / 4294967296LL);
    }
    return s0;
}

static void free_voice(AudioVoice& v) { v = AudioVoice{}; }

void audio_mix_voices(int16_t* out, int32_t n, int32_t rate, uint32_t ch)
{
    if (!out || n <= 0 || rate < 8000 || rate > 192000 || (ch != 1 && ch != 2)) return;
    for (int32_t i = 0; i < n; i++) {
        // Sums in 64 bits on top of what the buffer already holds and clamps once after the last
        // voice, so opposite peaks can cancel before clipping.
        int64_t acc[2] = {out[i * ch], ch == 2 ? out[i * ch + 1] : 0};
        for (AudioVoice& v : g_audio_voices) {
            if (v.clip_id == 0) continue;
            const SoundClip* clip = (v.clip_id >= 1 && v.clip_id <= AUDIO_CLIP_COUNT) ? &g_sound_bank[v.clip_id - 1]
                                                                                      : nullptr;
            // A clip whose channel count is not 1 or 2 cannot be indexed safely.
            if (!clip || !clip->data || (clip->channels != 1 && clip->channels != 2) ||
                (v.position >> 32) >= clip->frames) {
                free_voice(v);
                continue;
            }
            uint32_t frame = (uint32_t)(v.position >> 32), frac = (uint32_t)v.position;
            for (uint32_t c = 0; c < ch; c++) {
                int s;
                if (ch == 1 && clip->channels == 2)
                    s = (audio_clip_sample(clip, frame, frac, 1) + audio_clip_sample(clip, frame, frac, 0)) / 2;
                else s = audio_clip_sample(clip, frame, frac, clip->channels == 1 ? 0 : c);
                acc[c] += (int64_t)s * v.volume / 100;
            }
            uint64_t scale = v.rate_scale > 0 ? (uint64_t)v.rate_scale : 1024;
            // Clip frames per output frame in 32.32, scaled by rate_scale / 1,024: a 24,000 Hz
            // clip at 48,000 Hz advances half a frame, or a whole one with rate_scale 2,048.
            uint64_t step = (scale * (((uint64_t)clip->rate << 32) / (uint64_t)rate)) >> 10;
            if (v.position + step < v.position) {
                free_voice(v);
                continue;
            }
            v.position += step;
            uint64_t pos_frame = v.position >> 32;
            if (v.loop) {
                if (pos_frame >= v.loop_end) {
                    // Subtracting the loop length keeps the overshoot: in a loop of 100-200,
                    // position 200.25 becomes 100.25. If that still falls outside, or the loop is
                    // empty, the voice restarts exactly at loop_start.
                    if (v.loop_end > v.loop_start) v.position -= (uint64_t)(v.loop_end - v.loop_start) << 32;
                    pos_frame = v.position >> 32;
                    if (pos_frame < v.loop_start || pos_frame >= v.loop_end)
                        v.position = (uint64_t)v.loop_start << 32;
                }
            } else if (pos_frame >= clip->frames) {
                free_voice(v);
            }
        }
        for (uint32_t c = 0; c < ch; c++) {
            int64_t a = acc[c];
            out[i * ch + c] = (int16_t)(a < -32768 ? -32768 : a > 32767 ? 32767 : a);
        }
    }
}

void snes_audio_pull(int16_t* buffer, int32_t frames, uint32_t channels)
{
    if (!buffer || frames <= 0) return;
    audio_lock_enter();
    DspState* dsp = (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr;
    audio_resample_from_dsp(dsp, buffer, frames);
    msu1_mix(buffer, frames);
    audio_mix_voices(buffer, frames, (int32_t)(g_audio_converter.output_rate + 0.5), channels);
    AudioConverterState& c = g_audio_converter;
    int r = c.ramp_remaining > AUDIO_RAMP_MAX ? AUDIO_RAMP_MAX : c.ramp_remaining;
    for (int32_t i = 0; i < frames && r > 0; i++, r--) {
        // The weights add up to 128: at r = 128 the new sample counts 1 and the ramp start 127, at
        // r = 1 the new sample counts fully. The remainder carries into the next pull.
        buffer[2 * i] = (int16_t)((buffer[2 * i] * (129 - r) + c.ramp_start_left * (r - 1)) / 128);
        buffer[2 * i + 1] = (int16_t)((buffer[2 * i + 1] * (129 - r) + c.ramp_start_right * (r - 1)) / 128);
    }
    c.ramp_remaining = r;
    c.delivered_left = buffer[2 * (frames - 1)];
    c.delivered_right = buffer[2 * (frames - 1) + 1];
    audio_lock_leave();
}

// The generation moves with each reset, so a value read before it no longer matches.
void audio_voices_reset()
{
    audio_lock_enter();
    for (AudioVoice& v : g_audio_voices) free_voice(v);
    g_audio_voice_generation++;
    audio_lock_leave();
}

// Leaves last_left and last_right alone, so the armed countdown fades out from the sample last
// played instead of cutting it off. Takes no lock itself.
void audio_converter_reset()
{
    AudioConverterState& c = g_audio_converter;
    c.phase = 0;
    c.smoothed_level = -1.0;
    c.priming = true;
    c.fade_in_active = true;
    c.fade_in_count = 0;
    c.fade_out_countdown = AUDIO_FADE_FRAMES;
}

void audio_output_console_reset()
{
    audio_converter_reset();
    AudioConverterState& c = g_audio_converter;
    c.ramp_remaining = 0;
    c.ramp_start_left = c.ramp_start_right = 0;
    c.delivered_left = c.delivered_right = 0;
}
