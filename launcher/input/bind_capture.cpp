// Binding capture. Owns the capture fields of the launcher input state and
// the reading of pads for it; what a captured input becomes is the binding
// model's (bind_model.cpp). Never draws.
#include "launcher/input/bind_capture.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "launcher/input/bind_conflicts.h"
#include "launcher/input/bind_seats.h"

// Turns keys, mouse buttons and pad input into bindings while a capture is open. A start function
// records the target, and capture_begin stamps the time and notes what is already held. From then
// on oui_capture_event_filter takes the events, hands the input to the binding model and ends the
// capture or moves the walk on, while bind_capture_poll applies the timeout and reads the seat's
// pad directly. The walk chains captures from inside the filter, whereas the auto map opens its
// next one from a per-frame call once the previous one has closed.
const int g_bind_psx_walk_order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static bool is_psx(const LauncherInputState* s) { return bind_console_is(s, "psx"); }

// ---------------------------------------------------------------------------
// Pads
// ---------------------------------------------------------------------------
uint32_t bind_pad_buttons(int instance)
{
    SDL_GameController* pad = instance >= 0 ? SDL_GameControllerFromInstanceID(instance) : nullptr;
    if (!pad) return 0;
    uint32_t mask = 0;
    // Bit b stands for button b, so buttons 0 and 4 held together give 17. Stopping at 30 keeps
    // bit 31 clear, which bind_chord_code requires.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b <= 30; b++)
        if (SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b)) mask |= 1u << b;
    return mask;
}

bool bind_pad_idle(int instance)
{
    SDL_GameController* pad = instance >= 0 ? SDL_GameControllerFromInstanceID(instance) : nullptr;
    // A pad that is gone counts as idle, so nothing waits forever for it to be released.
    if (!pad) return true;
    if (bind_pad_buttons(instance)) return false;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
        int v = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)a);
        // An axis is idle strictly inside BIND_AXIS_IDLE on both sides; a value equal to it
        // already counts as moved.
        if (v < -(BIND_AXIS_IDLE - 1) || v > BIND_AXIS_IDLE - 1) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Start and end
// ---------------------------------------------------------------------------
static int seat_index(const LauncherInputState* state) { return clamp(state->current_player, 0, BIND_SEATS - 1); }

bool bind_seat_has_pad(const LauncherInputState* state)
{
    if (!state) return false;
    const BindSeat& s = state->seats[seat_index(state)];
    return s.input_source == BIND_SOURCE_GAMEPAD && s.pad_guid[0];
}

// The instance of the seat's pad: its own, or the connected pad of its
// model; -1 when the seat has no known pad.
static int seat_pad_instance(const LauncherInputState* state)
{
    const BindSeat& s = state->seats[seat_index(state)];
    // A stored instance wins without a look at the pad list; the model's GUID is compared only
    // when there is none, and the first match is taken.
    if (s.pad_instance >= 0) return s.pad_instance;
    if (s.input_source != BIND_SOURCE_GAMEPAD || !s.pad_guid[0]) return -1;
    for (int i = 0; i < state->pad_count; i++)
        if (!std::strcmp(state->pads[i].guid, s.pad_guid)) return state->pads[i].instance;
    return -1;
}

static uint32_t sdl_ticks() { return SDL_GetTicks(); }
static uint32_t (*s_capture_clock)() = sdl_ticks;

// Null puts the SDL clock back. The time given to bind_capture_poll must come from the same clock,
// because it is compared with the start time taken here.
void bind_capture_set_clock(uint32_t (*now_ms)()) { s_capture_clock = now_ms ? now_ms : sdl_ticks; }
uint32_t bind_capture_now_ms() { return s_capture_clock(); }

// What is held as the capture begins is not taken until it is released:
// the key or button that opened the capture must not become its binding.
static void capture_begin(LauncherInputState* state)
{
    // capture_escaped is reset here and not when a capture ends, so a caller can still read after
    // the end whether Escape closed it.
    state->capture_started_ms = bind_capture_now_ms();
    state->capture_escaped = false;
    std::memset(state->capture_held_keys, 0, sizeof state->capture_held_keys);
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // One bit per scancode, eight to a byte: scancode 40 is bit 0 of byte 5. The loop stops at the
    // shorter of SDL's key array and this bitmap.
    for (int sc = 0; keys && sc < count && sc < (int)sizeof state->capture_held_keys * 8; sc++)
        if (keys[sc]) state->capture_held_keys[sc >> 3] |= (uint8_t)(1u << (sc & 7));
    state->capture_held_buttons = 0;
    // The held buttons of all listed pads are merged into one mask, without noting which pad holds
    // which.
    for (int i = 0; i < state->pad_count; i++) state->capture_held_buttons |= bind_pad_buttons(state->pads[i].instance);
}

static bool key_held_at_start(const LauncherInputState* state, int sc)
{
    return sc >= 0 && sc < (int)sizeof state->capture_held_keys * 8 && (state->capture_held_keys[sc >> 3] >> (sc & 7)) & 1;
}

// Clearing the bit on key-up lets the next press of the same key be taken as a binding.
static void key_released(LauncherInputState* state, int sc)
{
    if (sc >= 0 && sc < (int)sizeof state->capture_held_keys * 8)
        state->capture_held_keys[sc >> 3] &= (uint8_t)~(1u << (sc & 7));
}

// Returns the number of rows even when action is out of range; in that case no capture field
// changes. The pad, slot and walk starts build on this function and then adjust its result.
int bind_capture_key_start(LauncherInputState* state, int action)
{
    if (!state) return 0;
    int rows = bind_row_count(state);
    if (action >= 0 && action < rows) {
        state->capture_active = true;
        state->capture_action = action;
        state->capture_slot = 0;
        state->capture_is_pad = false;
        state->capture_mouse_ok = true;
        state->capture_extra = false;
        state->hotkey_capture_active = false;
        state->camera_capture_active = false;
        capture_begin(state);
    }
    return rows;
}

void bind_capture_key_slot_start(LauncherInputState* state, int action, int slot)
{
    if (!state) return;
    int rows = bind_capture_key_start(state, action);
    // The key start has just set slot 0, so the slot must be written after it; anything other than
    // 1 falls back to 0.
    if (action >= 0 && action < rows) state->capture_slot = slot == 1 ? 1 : 0;
}

int bind_capture_pad_start(LauncherInputState* state, int action)
{
    int rows = bind_capture_key_start(state, action);
    // The key start clears capture_is_pad, so the flag can only be set afterwards.
    if (state && state->capture_active) state->capture_is_pad = true;
    return rows;
}

void bind_capture_extra_start(LauncherInputState* state, int action, bool is_pad)
{
    // For extra actions the index counts within extra_actions, not within the rows of the binding
    // table, so it has its own range check.
    if (!state || action < 0 || action >= state->extra_action_count) return;
    state->capture_extra = true;
    state->hotkey_capture_active = false;
    state->capture_active = true;
    state->capture_is_pad = is_pad;
    state->capture_action = action;
    state->capture_slot = 0;
    capture_begin(state);
}

void bind_capture_hotkey_start(LauncherInputState* state, int hotkey)
{
    if (!state || hotkey < 0 || hotkey >= BIND_HOTKEY_COUNT) return;
    state->capture_active = false;
    state->capture_is_pad = false;
    state->camera_capture_active = false;
    state->hotkey_capture_active = true;
    state->hotkey_capture_index = hotkey;
    capture_begin(state);
}

void bind_capture_camera_start(LauncherInputState* state, int action)
{
    if (!state || action < 0 || action >= BIND_CAMERA_COUNT) return;
    state->capture_active = false;
    state->capture_is_pad = false;
    state->hotkey_capture_active = false;
    state->camera_capture_active = true;
    state->camera_capture_index = action;
    capture_begin(state);
}

// Also drops the walk, so code that wants the walk to go on must call walk_or_end instead.
void bind_capture_end(LauncherInputState* state)
{
    if (!state) return;
    state->capture_active = false;
    state->capture_is_pad = false;
    state->capture_walk = false;
    state->capture_extra = false;
    state->capture_wait_idle = false;
    state->capture_walk_step = 0;
}

void bind_capture_hotkey_end(LauncherInputState* state)
{
    if (state) state->hotkey_capture_active = false;
}

void bind_capture_camera_end(LauncherInputState* state)
{
    if (state) state->camera_capture_active = false;
}

bool bind_capture_any(const LauncherInputState* state)
{
    return state && (state->capture_active || state->hotkey_capture_active || state->camera_capture_active);
}

void bind_capture_walk_start(LauncherInputState* state)
{
    if (!is_psx(state)) return;
    state->capture_walk = true;
    state->capture_wait_idle = false;
    state->capture_walk_step = 0;
    // A seat with a pad walks pad buttons, any other seat walks keys; bind_capture_walk_next makes
    // the same choice again at each step.
    if (bind_seat_has_pad(state)) {
        bind_capture_pad_start(state, 0);
    } else if (bind_row_count(state) > 0) {
        bind_capture_key_start(state, 0);
        state->capture_is_pad = false;
    }
}

void bind_capture_walk_next(LauncherInputState* state)
{
    if (!state || !state->capture_walk) return;
    state->capture_walk_step++;
    // Steps run from 0 to 23, the indices of the order table; reaching 24 closes the walk before
    // the table is read.
    if (state->capture_walk_step >= 24) {
        bind_capture_end(state);
        return;
    }
    // The step is a position in the order table, not an action: step 4 asks for action 16, and
    // step 8 for action 6.
    int action = g_bind_psx_walk_order[state->capture_walk_step];
    bool pad = bind_seat_has_pad(state);
    state->capture_active = true;
    state->capture_action = action;
    state->capture_slot = 0;
    state->capture_is_pad = pad;
    // With a pad, the next action waits until everything is let go; otherwise a button or stick
    // still held from the last action could bind this one as well.
    state->capture_wait_idle = pad;
    state->capture_started_ms = bind_capture_now_ms();  // each action gets its own time
}

static void walk_or_end(LauncherInputState* state)
{
    if (state->capture_walk) bind_capture_walk_next(state);
    else bind_capture_end(state);
}

// ---------------------------------------------------------------------------
// Extra actions
// ---------------------------------------------------------------------------
void bind_capture_store_extra_key(LauncherInputState* state, int key)
{
    // A key is stored only for an open extra capture that expects a key; the pad version below
    // demands the opposite capture_is_pad, so neither can write the other's table.
    if (!state || !state->capture_active || !state->capture_extra || state->capture_is_pad) return;
    if (state->capture_action < 0 || state->capture_action >= state->extra_action_count) return;
    state->extra_keys[state->capture_action] = key;
}

void bind_capture_store_extra_pad(LauncherInputState* state, int code)
{
    if (!state || !state->capture_active || !state->capture_extra || !state->capture_is_pad) return;
    if (state->capture_action < 0 || state->capture_action >= state->extra_action_count) return;
    state->extra_pads[state->capture_action] = code;
}

int bind_chord_code(uint32_t mask)
{
    // A chord needs at least two buttons. mask & (mask - 1) removes the lowest set bit, so a
    // single button leaves 0 and is refused, while 17 (buttons 0 and 4) leaves 16 and becomes code
    // 1017.
    if (!mask || (mask & 0x80000000u) || !(mask & (mask - 1))) return 0;
    long long code = 1000ll + (long long)mask;
    return code <= INT_MAX ? (int)code : 0;
}

int bind_extra_pad_button_code(const LauncherInputState* state, int action, int button)
{
    // 1000 + (1 << 31) would not fit an int: buttons above 30 have no code.
    if (!state || button < 0 || button > 30) return 0;
    // The chord action stores even a single button in chord form: button 3 becomes 1008 there, but
    // 4 for any other action.
    if (action == state->extra_chord_action) return 1000 + (int)(1u << button);
    return button + 1;
}

// ---------------------------------------------------------------------------
// The filter
// ---------------------------------------------------------------------------
static bool two_key_slots(const LauncherInputState* state) { return state->bindings_per_action >= 2; }

static void bind_key_for_action(LauncherInputState* state, int key)
{
    // The binding model's setters count seats from 1, while seat_index and the holder records
    // count from 0.
    int seat = seat_index(state) + 1;
    if (state->capture_extra && state->host_bindings) bind_capture_store_extra_key(state, key);
    else if (two_key_slots(state)) bind_psx_gb_set_key(state, seat, state->capture_action, state->capture_slot, key);
    else bind_set_key(state, seat, state->capture_action, key);
}

static void clear_binding(LauncherInputState* state)
{
    int seat = seat_index(state) + 1;
    // Zero means unbound in each of these tables; for pads the type, the index and the direction
    // are all zero.
    if (state->capture_is_pad) {
        if (state->capture_extra) bind_capture_store_extra_pad(state, 0);
        else bind_set_pad(state, seat, state->capture_action, 0, 0, 0);
    } else if (state->capture_extra) {
        bind_capture_store_extra_key(state, 0);
    } else if (two_key_slots(state)) {
        bind_psx_gb_set_key(state, seat, state->capture_action, state->capture_slot, 0);
    } else {
        bind_set_key(state, seat, state->capture_action, 0);
    }
}

// A key that another binding holds is not taken at once: the question waits
// in state->move for the player. Not during the PlayStation walk, which
// binds 24 keys in a row and shows keys bound twice in its table.
static bool ask_before_taking_key(LauncherInputState* state, int scancode)
{
    if (state->capture_extra || state->capture_walk) return false;
    const int seat = seat_index(state);
    // Describes the binding being captured, so the search can tell it from other holders. With one
    // key per action the slot is 0.
    const BindHolder self = {BIND_HOLDER_BUTTON, seat, state->capture_action, two_key_slots(state) ? state->capture_slot : 0, 0};
    BindHolder holder;
    if (!bind_find_holder(state, bind_chord_of_scancode(scancode), &self, seat, &holder)) return false;
    bind_move_ask(state, self, scancode, 0, holder);
    return true;
}

// Does the event's pad count as the seat's pad?
static bool from_seat_pad(const LauncherInputState* state, int which)
{
    int own = seat_pad_instance(state);
    // With a known pad only that pad counts. Without one, any pad is accepted, except on the
    // PlayStation and N64, where none is.
    if (own >= 0) return which == own;
    return !(is_psx(state) || bind_console_is(state, "n64"));
}

static void bind_pad_button(LauncherInputState* state, int button)
{
    int action = state->capture_action;
    if (is_psx(state)) {
        bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
        // Actions 0 to 3 accept only their own D-pad button, action 0 taking up and action 3
        // right; all other actions refuse the D-pad. A refused button leaves the capture open.
        if (action >= 0 && action <= 3 ? button != SDL_CONTROLLER_BUTTON_DPAD_UP + action : dpad) return;
    }
    // The number after the action is the kind of input: 1 is a button, 2 an axis with its
    // direction, 0 nothing.
    bind_set_pad(state, seat_index(state) + 1, action, 1, button, 0);
    walk_or_end(state);
}

static bool filter_pad_capture(LauncherInputState* state, const SDL_Event* e)
{
    bool down = e->type == SDL_CONTROLLERBUTTONDOWN, up = e->type == SDL_CONTROLLERBUTTONUP;
    bool axis = e->type == SDL_CONTROLLERAXISMOTION;
    if (!down && !up && !axis) return true;
    int which = down || up ? e->cbutton.which : e->caxis.which;
    // Done before any of the returns below, so a release is noted even while the capture waits for
    // an idle pad.
    if (up && e->cbutton.button <= 30) state->capture_held_buttons &= ~(1u << e->cbutton.button);

    if (state->capture_extra) {
        if (!state->host_bindings) return true;
        if (down) {
            int button = e->cbutton.button;
            if (button > 30) return true;
            // The pressed button is added to what the pad reports as held. Holding select (4) and
            // pressing button 0 gives 17, so chord code 1017.
            uint32_t mask = (bind_pad_buttons(which) | (1u << button)) & 0x7FFFFFFFu;
            int code = bind_chord_code(mask);
            if (!code) {
                if (button == SDL_CONTROLLER_BUTTON_BACK) return true;  // select waits for a partner
                code = bind_extra_pad_button_code(state, state->capture_action, button);
            }
            bind_capture_store_extra_pad(state, code);
            bind_capture_end(state);
        } else if (axis) {
            int v = e->caxis.value;
            if (v > -BIND_AXIS_THRESHOLD && v < BIND_AXIS_THRESHOLD) return true;
            // Each axis has two codes, negative first: axis 1 gives 102 for negative and 103 for
            // positive.
            bind_capture_store_extra_pad(state, 100 + 2 * e->caxis.axis + (v > 0 ? 1 : 0));
            bind_capture_end(state);
        }
        return true;
    }

    if (state->capture_wait_idle) {
        // The event that finds the pad idle only ends the wait; it is never itself taken as a
        // binding.
        if (from_seat_pad(state, which) && bind_pad_idle(which)) state->capture_wait_idle = false;
        return true;
    }
    if (up) return true;
    if (!from_seat_pad(state, which)) return true;
    if (down) {
        // A button already down when the capture opened is ignored until its release clears the
        // bit.
        if (e->cbutton.button <= 30 && (state->capture_held_buttons >> e->cbutton.button) & 1) return true;
        bind_pad_button(state, e->cbutton.button);
        return true;
    }
    int v = e->caxis.value;
    if (v > -BIND_AXIS_THRESHOLD && v < BIND_AXIS_THRESHOLD) return true;
    int a = e->caxis.axis;
    // On the PlayStation the four stick axes can bind only actions 16 to 23. Axes above 3, the
    // triggers, pass for every action.
    if (is_psx(state) && a <= 3 && !(state->capture_action >= 16 && state->capture_action <= 23)) return true;
    bind_set_pad(state, seat_index(state) + 1, state->capture_action, 2, a, v < 0 ? -1 : 1);
    walk_or_end(state);
    return true;
}

// Returns true when the event is used up here and must not reach the UI. The order of the checks
// matters: Escape and Backspace come before the captures, so they cannot be bound by a fresh
// press.
bool oui_capture_event_filter(LauncherInputState* state, const SDL_Event* e)
{
    if (!bind_capture_any(state) || !e) return false;
    // A key-up also goes on to the UI: Dear ImGui keeps a key down until it
    // sees one, so the Enter or Space that opened the capture, released
    // during it, would stay down and swallow the next press.
    if (e->type == SDL_KEYUP) {
        key_released(state, e->key.keysym.scancode);
        return false;
    }
    // Comes before the Escape test, so even an Escape held since the start does nothing until it
    // has been released and pressed again.
    if (e->type == SDL_KEYDOWN && key_held_at_start(state, e->key.keysym.scancode)) return true;

    // 1. Escape cancels every capture, the walk included.
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
        state->capture_escaped = true;
        bind_capture_end(state);
        bind_capture_hotkey_end(state);
        bind_capture_camera_end(state);
        return true;
    }
    // 2. Backspace clears what is being captured.
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_BACKSPACE && !e->key.repeat) {
        if (state->camera_capture_active) {
            bind_nes_set_camera_key(state, state->camera_capture_index, 0);
            bind_capture_camera_end(state);
        } else if (state->hotkey_capture_active) {
            bind_snes_set_hotkey(state, state->hotkey_capture_index, 0, 0);
            bind_capture_hotkey_end(state);
        } else if (state->capture_active) {
            clear_binding(state);
            // Clearing counts as an answer in the walk, which goes on to the next action.
            walk_or_end(state);
        }
        return true;
    }
    // 3. Camera keys.
    if (state->camera_capture_active) {
        if (e->type == SDL_KEYDOWN) {
            bind_nes_set_camera_key(state, state->camera_capture_index, e->key.keysym.scancode);
            bind_capture_camera_end(state);
        }
        return true;
    }
    // 4-5. Pad captures.
    if (state->capture_active && state->capture_is_pad) return filter_pad_capture(state, e);
    // 6. Key captures take mouse buttons on the two-slot consoles.
    if (state->capture_active && e->type != SDL_KEYDOWN) {
        if (e->type == SDL_MOUSEBUTTONDOWN && two_key_slots(state) && state->capture_mouse_ok && e->button.button >= 1 &&
            e->button.button <= 5) {
            // Mouse buttons share the key slots as codes above 512: button 1 is stored as 513 and
            // button 5 as 517.
            bind_psx_gb_set_key(state, seat_index(state) + 1, state->capture_action, state->capture_slot,
                                512 + e->button.button);
            walk_or_end(state);
        }
        return true;
    }
    // 7. Keys.
    if (e->type != SDL_KEYDOWN) return true;
    if (state->capture_active) {
        // The key just bound is often still down as the next action opens; without this its
        // auto-repeat would bind that action too.
        if (state->capture_walk && e->key.repeat) return true;
        if (ask_before_taking_key(state, e->key.keysym.scancode)) {
            // The capture closes while the question is open; the key and its target now live in
            // state->move.
            bind_capture_end(state);
            return true;
        }
        bind_key_for_action(state, e->key.keysym.scancode);
        walk_or_end(state);
        return true;
    }
    if (state->hotkey_capture_active) {
        int sc = e->key.keysym.scancode;
        // Modifiers alone do not finish a hotkey; they arrive in the modifier field of the key
        // that follows.
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return true;  // a chord is being built
        const BindHolder self = {BIND_HOLDER_HOTKEY, 0, 0, 0, state->hotkey_capture_index};
        BindHolder holder;
        // Hotkeys are stored as a key symbol plus modifiers, unlike button bindings, which use
        // scancodes. A key that is already held elsewhere goes to the move question instead of
        // being set.
        if (bind_find_holder(state, bind_chord_of_key_event(e->key.keysym.sym, e->key.keysym.mod), &self, -1, &holder))
            bind_move_ask(state, self, e->key.keysym.sym, e->key.keysym.mod, holder);
        else
            bind_snes_set_hotkey(state, state->hotkey_capture_index, e->key.keysym.sym, e->key.keysym.mod);
        bind_capture_hotkey_end(state);
    }
    return true;
}

void bind_capture_poll(LauncherInputState* state, uint32_t now_ms)
{
    if (!bind_capture_any(state)) return;
    // Unsigned subtraction stays right when the millisecond counter wraps: a start at 0xFFFFFFF0
    // and a now of 0x10 are 32 ms apart.
    if (now_ms - state->capture_started_ms >= BIND_CAPTURE_TIMEOUT_MS) {
        bind_capture_end(state);
        bind_capture_hotkey_end(state);
        bind_capture_camera_end(state);
        return;
    }
    if (!state->capture_active || !state->capture_is_pad || state->capture_extra) return;
    // Only the seat's own instance is polled; a pad known just by its model is left to the event
    // filter.
    int own = state->seats[seat_index(state)].pad_instance;
    if (own < 0) return;
    uint32_t held = bind_pad_buttons(own);
    state->capture_held_buttons &= held;  // released buttons may be taken again
    if (state->capture_wait_idle) {
        if (bind_pad_idle(own)) state->capture_wait_idle = false;
        return;
    }
    int action = state->capture_action;
    // D-pad buttons for actions 0 to 3 are also read from the pad's state, so they bind without a
    // button event. If the event came first, the capture has ended or waits for idle, and the
    // press is not used twice.
    if (is_psx(state) && action >= 0 && action <= 3) {
        int button = SDL_CONTROLLER_BUTTON_DPAD_UP + action;
        if ((held >> button) & 1 && !((state->capture_held_buttons >> button) & 1)) bind_pad_button(state, button);
    }
}

// ---------------------------------------------------------------------------
// Auto map
// ---------------------------------------------------------------------------
bool bind_table_pad_mode(const LauncherInputState* state)
{
    return state && (state->has_pad_bindings || state->host_bindings) &&
           state->seats[seat_index(state)].input_source == BIND_SOURCE_GAMEPAD;
}

void bind_auto_map_start(BindAutoMap* map, const LauncherInputState* state)
{
    if (!map || !state) return;
    map->step = 0;
    // The run belongs to this seat. While another seat is current it stands still, and it resumes
    // if the player switches back.
    map->seat = seat_index(state);
}

void bind_auto_map_stop(BindAutoMap* map)
{
    if (!map) return;
    map->step = -1;
    map->seat = -1;
}

bool bind_auto_map_running(const BindAutoMap* map, const LauncherInputState* state)
{
    return map && state && map->seat >= 0 && map->seat == seat_index(state);
}

static bool pad_held(const LauncherInputState* state)
{
    int own = state->seats[seat_index(state)].pad_instance;
    return bind_table_pad_mode(state) && own >= 0 && !bind_pad_idle(own);
}

void bind_auto_map_frame(BindAutoMap* map, LauncherInputState* state, bool escape_pressed, const int* order, int count)
{
    if (!bind_auto_map_running(map, state)) return;
    if (escape_pressed) {
        bind_auto_map_stop(map);
        return;
    }
    if (state->capture_active || state->move.pending) return;  // a capture, or its question, is open
    if (pad_held(state)) return;  // wait until the last button is let go
    // Checked only once no capture is open and the pad is released, so the run stays active until
    // the last action has been answered.
    if (map->step >= count) {
        bind_auto_map_stop(map);
        return;
    }
    int action = order ? order[map->step] : map->step;
    // The mode is chosen anew for each action, so changing the seat's input source during a run
    // switches between keys and pad.
    if (bind_table_pad_mode(state)) bind_capture_pad_start(state, action);
    else bind_capture_key_start(state, action);
    // Advances whether or not a capture opened, so an action outside the table is passed over. A
    // capture that times out is likewise left unbound and the next one follows.
    map->step++;
}

void bind_auto_map_status(const BindAutoMap* map, const LauncherInputState* state, const int* order, int count,
                          const char* const* action_names, char* out, int size, bool* warning)
{
    if (warning) *warning = false;
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!bind_auto_map_running(map, state)) return;
    if (!state->capture_active && pad_held(state)) {
        std::snprintf(out, (size_t)size, "Auto Map - release the controller to continue");
        if (warning) *warning = true;
        return;
    }
    // The step was already advanced when the capture opened, so the action being asked for is one
    // back: with step 3 the text shows 3 and names entry 2.
    int k = map->step - 1;
    // Before the first capture k is -1, and the first action of the order is named instead.
    int action = k >= 0 && k < count ? (order ? order[k] : k) : (order && count > 0 ? order[0] : 0);
    const char* name = action_names && action >= 0 ? action_names[action] : "";
    std::snprintf(out, (size_t)size, "Auto Map %d/%d - press %s%s", map->step, count, name ? name : "",
                  bind_table_pad_mode(state) ? " on the controller" : "");
}
