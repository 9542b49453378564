// The audio lock: one recursive mutex between the main thread, which runs the
// machine, and the audio thread, which pulls samples out of it. It lives in
// the core so that every machine entry can take it; the host creates it and
// may install a drain step for the outermost release on the main thread.
#pragma once

// Creates the mutex; until then entering and leaving do nothing.
bool audio_lock_create();
void audio_lock_destroy();
bool audio_lock_exists();
void audio_lock_enter();
void audio_lock_leave();
// Nesting depth of this thread.
int audio_lock_depth();
// Lock and unlock without touching this thread's depth (the audio callback).
void audio_lock_raw_lock();
void audio_lock_raw_unlock();
// Called by the outermost audio_lock_leave after the mutex is released; the
// hook may re-take the mutex with the raw calls while it waits.
extern void (*g_audio_lock_drain_hook)();
