#include "runtime/audio_lock.h"

#include <mutex>

static std::recursive_mutex* s_audio_mutex;
static thread_local int t_depth;
void (*g_audio_lock_drain_hook)();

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

void audio_lock_enter()
{
    if (s_audio_mutex) s_audio_mutex->lock();
    t_depth++;
}

void audio_lock_leave()
{
    if (t_depth <= 0) return;
    t_depth--;
    if (s_audio_mutex) s_audio_mutex->unlock();
    if (t_depth == 0 && g_audio_lock_drain_hook) g_audio_lock_drain_hook();
}

int audio_lock_depth() { return t_depth; }

void audio_lock_raw_lock()
{
    if (s_audio_mutex) s_audio_mutex->lock();
}

void audio_lock_raw_unlock()
{
    if (s_audio_mutex) s_audio_mutex->unlock();
}
