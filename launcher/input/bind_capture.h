// Binding capture: while the player rebinds an action, a hotkey or a camera
// key, every SDL event reaches oui_capture_event_filter before the UI sees
// it; the first fitting key, mouse button, pad button or pad axis becomes the
// binding (through the binding model), then the capture ends, or, during the
// PlayStation walk over all 24 actions, moves to the next action.
//
// Escape cancels any capture, Backspace clears the binding being captured,
// and a capture left waiting BIND_CAPTURE_TIMEOUT_MS ends by itself. A key
// or pad button that was held when the capture began (the one that opened
// it) is never taken until it has been released.
//
// Pad codes of the host's extra actions: 0 unbound; 1..31 a button (SDL
// button + 1); 100 + 2 x axis (+ 1 for a positive push) an axis; 1000 + mask
// a chord, bit n of the mask being SDL button n (buttons 0..30).
#pragma once
#include <SDL.h>

#include <cstdint>

#include "launcher/input/bind_model.h"

enum { BIND_CAPTURE_TIMEOUT_MS = 10000, BIND_AXIS_THRESHOLD = 20000, BIND_AXIS_IDLE = 8000 };

extern const int g_bind_psx_walk_order[24];

// Buttons held on a pad (bit n: SDL button n, 0..30); 0 for no such pad.
uint32_t bind_pad_buttons(int instance);
// No button held and every axis within -7,999..7,999.
bool bind_pad_idle(int instance);

int bind_capture_key_start(LauncherInputState* state, int action);
void bind_capture_key_slot_start(LauncherInputState* state, int action, int slot);
int bind_capture_pad_start(LauncherInputState* state, int action);
void bind_capture_extra_start(LauncherInputState* state, int action, bool is_pad);
void bind_capture_hotkey_start(LauncherInputState* state, int hotkey);
void bind_capture_camera_start(LauncherInputState* state, int action);
void bind_capture_walk_start(LauncherInputState* state);
void bind_capture_walk_next(LauncherInputState* state);
void bind_capture_end(LauncherInputState* state);
void bind_capture_hotkey_end(LauncherInputState* state);
void bind_capture_camera_end(LauncherInputState* state);
bool bind_capture_any(const LauncherInputState* state);
bool bind_seat_has_pad(const LauncherInputState* state);

// The clock a capture's time-out is counted on: SDL's milliseconds unless
// set (null sets SDL's back). A UI script sets its own, which counts frames:
// a screenshot, or a machine slowed by a sanitizer, holds a frame far longer
// than a player's frame and must not end a capture the script is about to
// answer.
void bind_capture_set_clock(uint32_t (*now_ms)());
uint32_t bind_capture_now_ms();

// True when the event was consumed (the frame loop then does not pass it on);
// a key-up is never consumed.
bool oui_capture_event_filter(LauncherInputState* state, const SDL_Event* event);
// Once per idle frame, after the pads and the automatic assignment were
// refreshed: idle detection, the PlayStation D-pad poll and the time-out.
void bind_capture_poll(LauncherInputState* state, uint32_t now_ms);

// "Auto Map All" of the controller page: one capture after another over the
// seat's actions (in the profile's grid order when it has one), waiting
// while the seat's pad is held between them.
struct BindAutoMap {
    int step;  // -1 idle
    int seat;  // 0..7 being mapped, -1 none
};
void bind_auto_map_start(BindAutoMap* map, const LauncherInputState* state);
void bind_auto_map_stop(BindAutoMap* map);
bool bind_auto_map_running(const BindAutoMap* map, const LauncherInputState* state);
// Once a frame while it runs for the current seat; order (or null) lists
// count actions.
void bind_auto_map_frame(BindAutoMap* map, LauncherInputState* state, bool escape_pressed, const int* order, int count);
// The status line; *warning set for the "release the controller" line.
void bind_auto_map_status(const BindAutoMap* map, const LauncherInputState* state, const int* order, int count,
                          const char* const* action_names, char* out, int size, bool* warning);
// Pad mode of the binding table: the profile binds pads (or the host does)
// and the seat plays on a pad.
bool bind_table_pad_mode(const LauncherInputState* state);

void bind_capture_store_extra_key(LauncherInputState* state, int key);
void bind_capture_store_extra_pad(LauncherInputState* state, int code);
int bind_extra_pad_button_code(const LauncherInputState* state, int action, int button);
// The chord code of a held-button mask, or 0 when it holds fewer than two
// buttons or buttons above 30.
int bind_chord_code(uint32_t mask);
