// Temporary bodies while the audio output is being written.
#include "runtime/apu/audio_out.h"

#include <cstring>

AudioConverterState g_audio_converter;
AudioVoice g_audio_voices[AUDIO_VOICE_COUNT];
SoundClip g_sound_bank[AUDIO_CLIP_COUNT];
uint32_t g_audio_voice_generation;

void snes_set_output_rate(uint32_t) {}
double snes_get_output_rate() { return 32040.0; }
void snes_audio_pull(int16_t* buffer, int32_t frames, uint32_t)
{
    if (buffer && frames > 0) std::memset(buffer, 0, (size_t)frames * 4);
}
void audio_resample_from_dsp(DspState*, int16_t*, int32_t) {}
void audio_fade_out_tail(int16_t*, int32_t) {}
void audio_mix_voices(int16_t*, int32_t, int32_t, uint32_t) {}
int audio_clip_sample(const SoundClip*, uint32_t, uint32_t, uint32_t) { return 0; }
void audio_voices_reset() {}
void audio_converter_reset() {}
void audio_output_console_reset() {}
