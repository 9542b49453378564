// The host side of sound: the SDL playback device and its callback, the
// output gain and the resynchronisation after discontinuities. The audio
// lock itself is runtime/audio_lock.h.
//
// SDL2 calls the callback on its audio thread to fill the device buffer;
// the callback pulls host-rate samples from the machine in staged blocks of
// one 60th of a second, with a hysteresis that waits for the S-DSP ring to
// hold 2,136 frames before it starts pulling and plays silence once a pull
// leaves fewer than 4.
#pragma once
#include <atomic>
#include <cstdint>

enum : int32_t {
    AUDIO_START_LEVEL_FRAMES = 2136,
    AUDIO_DRY_LEVEL_FRAMES = 4,
    AUDIO_UNITY_GAIN = 128,
};

extern uint32_t g_audio_device;              // SDL device id, 0 when none
extern uint8_t g_audio_channels;             // always 2
extern int32_t g_audio_frames_per_block;
extern int16_t* g_audio_block;
extern bool g_audio_streaming;
// Written by the main thread, read by the audio thread without the lock.
extern std::atomic<int32_t> g_audio_gain;

// (rate + 30) * 534 / 32,040: one 60th of a second, rounded.
int32_t audio_frames_per_block_for_rate(int32_t rate);

// Start-up: the audio lock's mutex (fatal "No mutex" when it cannot be
// made), then, unless [Sound] EnableAudio is 0, the default playback device
// at AudioFreq, stereo, signed 16-bit. A machine without a sound device (or
// whose sound system SDL could not start) plays without sound: the reason is
// printed and logged, and audio_device_missing says so afterwards.
void audio_device_setup();
// True when sound was wanted but no device could be opened.
bool audio_device_missing();
// The opened rate, 0 when there is no device.
int32_t audio_device_rate();
void audio_device_pause(bool paused);
// Shutdown: pause and close the device, destroy the lock's mutex, free the block.
void audio_device_shutdown();

void audio_resync();
void audio_set_volume_percent();
// The SDL device callback (audio thread).
void audio_stream_callback(void* userdata, uint8_t* stream, int len);

// Where the callback takes its samples: the S-DSP ring level (stereo frames)
// and the host-rate pull. Null restores the machine's own; tests install
// their own sources.
void audio_set_sample_source(int32_t (*ring_level)(), void (*pull)(int16_t* buffer, int32_t frames, uint32_t channels));
// Allocates the staged block for a rate without opening a device (tests).
bool audio_block_allocate(int32_t rate);
void audio_block_free();
