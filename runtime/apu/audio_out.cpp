#include "runtime/apu/audio_out.h"

void audio_voices_reset() {}
void audio_output_console_reset() {}
