// Host-rate audio output: converts the S-DSP's 32,040 Hz ring to the host's
// rate by linear interpolation, steering the ratio by up to 0.5 % to keep
// the ring near 2,136 frames, with priming, fade-in after every start and a
// fade-out of the last sample when the ring runs dry; then mixes the MSU-1
// track, the eight sample-playback voices and the output ramp on top.
// Runs on the audio thread under the audio lock.
#pragma once
#include <cstdint>

struct DspState;

enum : int32_t {
    AUDIO_TARGET_LEVEL = 2136,
    AUDIO_FADE_FRAMES = 64,
    AUDIO_VOICE_COUNT = 8,
    AUDIO_CLIP_COUNT = 64,
    AUDIO_RAMP_MAX = 128,
};

struct AudioConverterState {
    double output_rate;       // Hz
    bool priming;
    double smoothed_level;    // < 0: none yet
    double phase;
    bool fade_in_active;
    int fade_in_count;
    int fade_out_countdown;
    int16_t last_left, last_right;
    int ramp_remaining;       // at most 128
    int16_t ramp_start_left, ramp_start_right;
    int16_t delivered_left, delivered_right;
};
extern AudioConverterState g_audio_converter;

struct AudioVoice {
    int clip_id;              // 1-64, 0 = free
    uint64_t position;        // 32.32 clip frames
    int volume;               // percent
    int rate_scale;           // 1,024 = 1.0; <= 0 means 1,024
    int loop;
    uint32_t loop_start, loop_end;
};

struct SoundClip {
    const int16_t* data;      // interleaved by channel
    uint32_t frames;
    uint32_t rate;
    uint32_t channels;        // 1 or 2
};

extern AudioVoice g_audio_voices[AUDIO_VOICE_COUNT];
extern SoundClip g_sound_bank[AUDIO_CLIP_COUNT];
extern uint32_t g_audio_voice_generation;

void snes_set_output_rate(uint32_t hz);
double snes_get_output_rate();
// Fills frames stereo frames for the host (takes the audio lock).
void snes_audio_pull(int16_t* buffer, int32_t frames, uint32_t channels);
void audio_resample_from_dsp(DspState* dsp, int16_t* out, int32_t frames);
void audio_fade_out_tail(int16_t* out, int32_t frames);
void audio_mix_voices(int16_t* out, int32_t frames, int32_t rate, uint32_t channels);
int audio_clip_sample(const SoundClip* clip, uint32_t frame, uint32_t fraction, uint32_t channel);
// Frees all voices (takes the audio lock).
void audio_voices_reset();
// After a state load: phase 0, no smoothed level, priming, fade-in armed,
// fade-out countdown 64.
void audio_converter_reset();
// Console reset: the converter reset plus the ramp and the last delivered
// frame cleared. Called under the audio lock.
void audio_output_console_reset();
