/*
 * Guards audio state with one recursive mutex and can hold a thread back at its outermost leave
 * until the audio ring has drained. Each thread counts nested enters (depth) apart from mutex
 * holds (holds), because raw locks add only to the latter. The drain loop frees the mutex while it
 * sleeps and ends with it held, so the unlock in audio_lock_leave stays paired.
 */
#include "runtime/audio_lock.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

static std::recursive_mutex* s_audio_mutex;
static thread_local AudioLockThreadState t_state;
uint64_t g_audio_callback_count;

static double default_clock()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void default_sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

static int32_t (*s_ring_level)();
static double (*s_clock)() = default_clock;
static void (*s_sleep)() = default_sleep;

void audio_lock_set_drain_level_source(int32_t (*ring_level)()) { s_ring_level = ring_level; }
void audio_lock_set_drain_clock(double (*seconds)()) { s_clock = seconds ? seconds : default_clock; }
void audio_lock_set_drain_sleep(void (*sleep_1ms)()) { s_sleep = sleep_1ms ? sleep_1ms : default_sleep; }

bool audio_lock_create()
{
    if (!s_audio_mutex) s_audio_mutex = new (std::nothrow) std::recursive_mutex();
    return s_audio_mutex != nullptr;
}

void audio_lock_destroy()
{
    delete s_audio_mutex;
    s_audio_mutex = nullptr;
}

bool audio_lock_exists() { return s_audio_mutex != nullptr; }

AudioLockThreadState* audio_lock_thread_state() { return &t_state; }

void audio_lock_set_drain_on_leave(bool on) { t_state.drain_on_leave = on; }

static void mutex_lock()
{
    if (!s_audio_mutex) return;
    s_audio_mutex->lock();
    t_state.holds++;
}

static void mutex_unlock()
{
    // Without a recorded hold there is nothing to release, for instance when the mutex was created
    // after the matching enter.
    if (!s_audio_mutex || t_state.holds <= 0) return;
    t_state.holds--;
    s_audio_mutex->unlock();
}

void audio_lock_enter()
{
    mutex_lock();
    t_state.depth++;
}

void audio_lock_leave()
{
    // An unbalanced leave must not unlock a mutex this thread does not hold.
    if (t_state.depth <= 0) return;
    t_state.depth--;
    // Runs before the final unlock, because the drain expects exactly one hold.
    if (t_state.depth == 0) audio_lock_drain_backlog();
    mutex_unlock();
}

int audio_lock_depth() { return t_state.depth; }

void audio_lock_raw_lock() { mutex_lock(); }

void audio_lock_raw_unlock() { mutex_unlock(); }

bool audio_lock_try_raw_lock()
{
    // Reports success without a mutex but records no hold, so the matching raw unlock does
    // nothing.
    if (!s_audio_mutex) return true;
    if (!s_audio_mutex->try_lock()) return false;
    t_state.holds++;
    return true;
}

void audio_lock_drain_backlog()
{
    AudioLockThreadState& ts = t_state;
    if (!ts.drain_on_leave) return;
    // A timeout is forgotten only once the callback count has moved, which shows that audio is
    // being consumed again.
    if (ts.drain_gave_up && ts.gave_up_at_callback != g_audio_callback_count) ts.drain_gave_up = false;
    if (ts.drain_gave_up) return;
    if (!s_ring_level || !s_audio_mutex) return;
    // Releasing once must free the mutex for the audio thread; a thread that
    // holds it more often would sleep while still holding it.
    if (ts.holds != 1) return;
    if (s_ring_level() <= AUDIO_DRAIN_LEVEL_FRAMES) return;
    double deadline = s_clock() + AUDIO_DRAIN_TIMEOUT_SECONDS;
    for (;;) {
        s_audio_mutex->unlock();
        s_sleep();
        s_audio_mutex->lock();
        if (s_clock() >= deadline) {
            ts.gave_up_at_callback = g_audio_callback_count;
            ts.drain_gave_up = true;
            // Draining also stays off for this thread until audio_lock_set_drain_on_leave enables
            // it again.
            ts.drain_on_leave = false;
            return;
        }
        if (s_ring_level() <= AUDIO_DRAIN_LEVEL_FRAMES) return;
    }
}
