// Host-rate audio output: the resampler and the sample-playback voices.
#pragma once

void audio_voices_reset();
// Console reset's audio step: the converter's drift and fade state and the
// output's fade-in ramp. Called under the audio lock.
void audio_output_console_reset();
