// The audio lock: one recursive mutex between the main thread, which runs the
// machine, and the audio thread, which pulls samples out of it. It lives in
// the core so that every machine entry can take it.
//
// The outermost release on a thread whose drain is armed (the main loop arms
// it around a paced guest frame) doubles as a brake: while the S-DSP output
// ring holds more than 4,096 frames it waits in 1 ms sleeps, with the mutex
// released, for at most 0.25 s; after such a time-out it does not wait again
// until the audio callback has run. The thread never sleeps while it holds
// the mutex: when it holds it more than once (a raw hold around the
// bracket), the drain is skipped.
#pragma once
#include <cstdint>

// Creates the mutex; until then entering and leaving do nothing (depths are
// still counted).
bool audio_lock_create();
void audio_lock_destroy();
bool audio_lock_exists();
void audio_lock_enter();
void audio_lock_leave();
// Nesting depth of audio_lock_enter on this thread.
int audio_lock_depth();
// Lock and unlock without touching this thread's depth (the audio callback,
// audio_resync).
void audio_lock_raw_lock();
void audio_lock_raw_unlock();
// Takes the mutex only if no other thread holds it (depth untouched).
bool audio_lock_try_raw_lock();

// Per-thread drain state; zero on every new thread.
struct AudioLockThreadState {
    bool drain_on_leave;           // the outermost leave waits for the backlog
    bool drain_gave_up;            // a drain timed out; no wait until the callback ran
    int32_t depth;                 // nesting depth of audio_lock_enter
    uint64_t gave_up_at_callback;  // g_audio_callback_count at the time-out
    int32_t holds;                 // times this thread holds the mutex (enter + raw)
};
AudioLockThreadState* audio_lock_thread_state();
void audio_lock_set_drain_on_leave(bool on);

// Runs of the audio callback that reached the lock; changed under the lock.
extern uint64_t g_audio_callback_count;

enum : int32_t {
    AUDIO_DRAIN_LEVEL_FRAMES = 4096,  // the ring level the drain waits for
};
constexpr double AUDIO_DRAIN_TIMEOUT_SECONDS = 0.25;

// The backlog drain itself, for a caller that holds the mutex once with the
// raw lock (audio_resync at depth 0). Waits only when this thread's drain is
// armed and a ring-level source is installed.
void audio_lock_drain_backlog();

// Where the drain reads the ring level (stereo frames), its clock (seconds)
// and how it sleeps; null restores the defaults (no level source: the drain
// never waits; a monotonic clock; a real 1 ms sleep). The host installs the
// S-DSP ring level once the audio device is open.
void audio_lock_set_drain_level_source(int32_t (*ring_level)());
void audio_lock_set_drain_clock(double (*seconds)());
void audio_lock_set_drain_sleep(void (*sleep_1ms)());
