// The host's sound output: the SDL playback device, the staged block the
// callback hands out, the output gain and the resynchronisation after a
// discontinuity.
//
// Owns: the device, the staged block and the start/dry hysteresis. Never:
// produces samples (the machine's S-DSP ring does), nor allocates, locks
// beyond the audio lock or logs inside the callback after its first call.
#include "desktop/audio_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/sdl_compat.h"
#include "runtime/apu/apu.h"
#include "runtime/apu/audio_out.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/apu/dsp.h"
#include "runtime/audio_lock.h"
#include "runtime/machine.h"
#include "runtime/state/host_log.h"

uint32_t g_audio_device;
uint8_t g_audio_channels = 2;
int32_t g_audio_frames_per_block;
int16_t* g_audio_block;
bool g_audio_streaming;
std::atomic<int32_t> g_audio_gain{AUDIO_UNITY_GAIN};

// The unread rest of the staged block, in bytes from its start.
static size_t s_block_read, s_block_end;
static int32_t s_device_rate;
static bool s_device_missing;
static std::atomic<int> s_first_callback{0};

static int32_t machine_ring_level()
{
    if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return 0;
    return (int32_t)dsp_ring_level(g_snes->apu->dsp);
}

static void machine_pull(int16_t* buffer, int32_t frames, uint32_t channels) { snes_audio_pull(buffer, frames, channels); }

static int32_t (*s_ring_level)() = machine_ring_level;
static void (*s_pull)(int16_t*, int32_t, uint32_t) = machine_pull;

void audio_set_sample_source(int32_t (*ring_level)(), void (*pull)(int16_t*, int32_t, uint32_t))
{
    s_ring_level = ring_level ? ring_level : machine_ring_level;
    s_pull = pull ? pull : machine_pull;
}

int32_t audio_frames_per_block_for_rate(int32_t rate) { return (int32_t)(((int64_t)rate + 30) * 534 / 32040); }

bool audio_block_allocate(int32_t rate)
{
    audio_block_free();
    g_audio_channels = 2;
    g_audio_frames_per_block = audio_frames_per_block_for_rate(rate);
    if (g_audio_frames_per_block < 1) g_audio_frames_per_block = 1;
    g_audio_block = (int16_t*)std::calloc((size_t)g_audio_channels * (size_t)g_audio_frames_per_block, sizeof(int16_t));
    s_block_read = s_block_end = 0;
    g_audio_streaming = false;
    return g_audio_block != nullptr;
}

void audio_block_free()
{
    std::free(g_audio_block);
    g_audio_block = nullptr;
    s_block_read = s_block_end = 0;
}

void audio_set_volume_percent()
{
    int v = g_config.volume;
    if (v < 0) v = 0;
    if (v > 100) v = 100;
    g_config.volume = v;
    g_audio_gain.store((v * 128 + 50) / 100, std::memory_order_relaxed);
}

static void block_refill()
{
    size_t samples = (size_t)g_audio_channels * (size_t)g_audio_frames_per_block;
    int32_t level = s_ring_level();
    if (g_audio_streaming || level >= AUDIO_START_LEVEL_FRAMES) {
        g_audio_streaming = true;
        s_pull(g_audio_block, g_audio_frames_per_block, g_audio_channels);
        if (s_ring_level() < AUDIO_DRY_LEVEL_FRAMES) g_audio_streaming = false;
    } else {
        std::memset(g_audio_block, 0, samples * sizeof(int16_t));
        audio_stats_underflow((uint32_t)(level < 0 ? 0 : level), (uint32_t)g_audio_frames_per_block);
    }
    s_block_read = 0;
    s_block_end = samples * sizeof(int16_t);
}

void audio_stream_callback(void*, uint8_t* stream, int len)
{
    if (len <= 0 || !stream) return;
    int expected = 0;
    if (s_first_callback.compare_exchange_strong(expected, 1)) host_log("first audio callback (len=%d)", len);
    audio_lock_raw_lock();
    g_audio_callback_count++;
    if (!g_audio_block) {
        std::memset(stream, 0, (size_t)len);
        audio_lock_raw_unlock();
        return;
    }
    const uint8_t* block = (const uint8_t*)g_audio_block;
    int pos = 0;
    while (pos < len) {
        if (s_block_read >= s_block_end) block_refill();
        size_t n = s_block_end - s_block_read;
        if (n > (size_t)(len - pos)) n = (size_t)(len - pos);
        int gain = g_audio_gain.load(std::memory_order_relaxed);
        if (gain == AUDIO_UNITY_GAIN) {
            std::memcpy(stream + pos, block + s_block_read, n);
        } else {
            std::memset(stream + pos, 0, n);
            sdl_mix_s16(stream + pos, block + s_block_read, (uint32_t)n, gain);
        }
        s_block_read += n;
        pos += (int)n;
    }
    audio_lock_raw_unlock();
}

void audio_resync()
{
    audio_lock_raw_lock();
    g_audio_streaming = false;
    s_block_read = s_block_end;
    if (audio_lock_depth() == 0) audio_lock_drain_backlog();
    audio_lock_raw_unlock();
    // SDL2's callback device keeps no queue of its own to discard.
}

// Sound is not needed to play: without a device the game runs silently.
static void device_missing(const char* why)
{
    host_log("audio device open FAILED: %s", why);
    std::printf("No sound device could be opened (%s); the game plays without sound.\n", why);
    std::fflush(stdout);
    s_device_missing = true;
}

void audio_device_setup()
{
    s_device_missing = false;
    if (!audio_lock_create()) desktop_fatal_error("No mutex");
    if (!g_config.enable_audio) {
        host_log("audio disabled in config");
        return;
    }
    // The start-up brings SDL's sound system up on its own, so that a machine
    // where it cannot start still plays.
    if (!SDL_GetCurrentAudioDriver() && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        device_missing(SDL_GetError());
        return;
    }
    int n = SDL_GetNumAudioDevices(0);
    host_log("audio outputs: %d device(s)", n);
    for (int i = 0; i < n && i < 8; i++) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        host_log("audio output[%d]: %s", i, name ? name : "(null)");
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = g_config.audio_freq;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audio_stream_callback;
    want.userdata = nullptr;
    // No allowed changes: SDL converts to the device, so the callback always
    // delivers the configured rate and format.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        device_missing(SDL_GetError());
        return;
    }
    // The callback may run as soon as the device is unpaused: the block
    // exists before that (the device opens paused).
    audio_lock_raw_lock();
    bool ok = audio_block_allocate(have.freq);
    audio_lock_raw_unlock();
    if (!ok) desktop_fatal_error("memory allocation failed");
    g_audio_device = dev;
    s_device_rate = have.freq;
    snes_set_output_rate((uint32_t)have.freq);
    audio_lock_set_drain_level_source(machine_ring_level);
    host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq,
             g_config.audio_freq, 2, (int)g_config.audio_samples, g_audio_frames_per_block);
}

bool audio_device_missing() { return s_device_missing; }

int32_t audio_device_rate() { return g_audio_device ? s_device_rate : 0; }

void audio_device_pause(bool paused) { sdl_audio_pause(g_audio_device, paused); }

void audio_device_shutdown()
{
    if (g_audio_device) {
        SDL_PauseAudioDevice(g_audio_device, 1);
        SDL_CloseAudioDevice(g_audio_device);
        g_audio_device = 0;
    }
    s_device_rate = 0;
    audio_lock_set_drain_level_source(nullptr);
    audio_lock_destroy();
    audio_block_free();
}
