// What already holds a key on the keyboard. In the game a key does one
// thing: a button of one keyboard player, or a hotkey (a hotkey or a slot
// key of [KeyMap] is taken before any button, so the button never sees the
// key). The capture asks the player before it takes a key held elsewhere,
// and the pages mark keys held twice. Reads the label planes, the hotkey and
// slot-key labels and the seats' input sources; never writes a file.
#pragma once
#include "launcher/input/bind_model.h"

enum { BIND_MOD_CTRL = 1, BIND_MOD_SHIFT = 2, BIND_MOD_ALT = 4 };

// A key as the host matches it: the SDL key code and the modifier bits.
struct BindChord {
    int key;  // 0: none
    int mods;
};

// "Ctrl+r", "Alt+Return", "p", "Keypad +": modifiers, then the key's name;
// "(unbound)", "None" and names SDL does not know give no key.
BindChord bind_chord_of_label(const char* label);
// A button's key (an SDL scancode): no modifiers.
BindChord bind_chord_of_scancode(int scancode);
// A captured hotkey: the key and the Ctrl, Shift and Alt of SDL's modifier
// state.
BindChord bind_chord_of_key_event(int key_code, int modifiers);

// The first binding other than self that holds chord: a button of a seat
// (own_seat whatever its input source, the others only while they play on
// the keyboard), a hotkey the title offers, a slot key. False when none.
bool bind_find_holder(const LauncherInputState* state, BindChord chord, const BindHolder* self, int own_seat,
                      BindHolder* out);
// The holder of a button's key (seat 0..7, its row and key slot), or of a
// hotkey's chord, other than itself.
bool bind_button_key_holder(const LauncherInputState* state, int seat, int action, int slot, BindHolder* out);
bool bind_hotkey_holder(const LauncherInputState* state, int hotkey, BindHolder* out);

// After a capture took a key another binding holds: the question waits in
// state->move. Confirm gives the key to the binding that asked and unbinds
// the holder (one write to each file); cancel leaves both as they were.
void bind_move_ask(LauncherInputState* state, const BindHolder& target, int key, int modifiers,
                   const BindHolder& holder);
void bind_move_confirm(LauncherInputState* state);
void bind_move_cancel(LauncherInputState* state);

// Reset to Defaults of a seat (1..8): its rows back to their defaults
// (bind_reset_seat), then each key that moves gave its buttons in this run
// back to the binding it came from, where that binding still has no key and
// nothing holds the key now. The bindings given back go into given (at most
// max); returns their count.
int bind_reset_seat_giving_back(LauncherInputState* state, int seat, BindTaken* given, int max);
