// Which binding already holds a key (see the header), and the move a player
// confirms. Reads labels only: the planes the controller page shows and the
// [KeyMap] hotkey and slot-key labels. Their chords are worked out again
// only when a label changed, so a page may ask about each of its keys every
// frame.
#include "launcher/input/bind_conflicts.h"

#include <SDL.h>

#include <cstring>

#include "launcher/input/keybinds.h"

namespace {

// Answers who holds a key by comparing chords, an SDL key code plus modifier bits, made from the
// labels on screen. chords() keeps them in one process-wide cache that bind_find_holder and its
// wrappers read, so the labels must be current before a question is asked. bind_move_ask parks a
// clash in state->move, and bind_move_confirm or bind_move_cancel empties it. Confirm unbinds the
// holder, binds the target and notes what a button took; bind_reset_seat_giving_back later works
// through those notes. The cache has no lock, so calls belong on one thread.
bool prefix_nocase(const char* text, const char* prefix, const char** rest)
{
    const size_t n = std::strlen(prefix);
    if (SDL_strncasecmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

// The labels the chords were made from, and the chords.
struct ChordCache {
    // False at start-up because g_cache is static and zeroed, so the first call to chords() fills
    // everything whatever the labels hold.
    bool valid;
    // The label copies must keep the dimensions of the state's arrays: chords() compares and
    // copies them as raw bytes, using the size of these members.
    char keys[2][BIND_SEATS][BIND_ROWS][BIND_LABEL_SIZE];  // planes 0 and 1
    char hotkeys[BIND_HOTKEY_COUNT][BIND_LABEL_SIZE];
    char slots[BIND_SLOT_KEYS][BIND_LABEL_SIZE];
    char host[BIND_SEATS][BIND_HOST_KEY_ROWS][BIND_LABEL_SIZE];
    BindChord key[2][BIND_SEATS][BIND_ROWS];
    BindChord host_key[BIND_SEATS][BIND_HOST_KEY_ROWS];
    BindChord hotkey[BIND_HOTKEY_COUNT];
    BindChord slot[BIND_SLOT_KEYS];
};
ChordCache g_cache;

const ChordCache& chords(const LauncherInputState* s)
{
    ChordCache& c = g_cache;
    // Whole rows are compared, bytes after a label's terminator included, so leftover bytes may
    // cause a needless rebuild but a changed label is not missed.
    if (c.valid && !std::memcmp(c.keys, s->bind_labels, sizeof c.keys) &&
        !std::memcmp(c.hotkeys, s->hotkey_labels, sizeof c.hotkeys) &&
        !std::memcmp(c.slots, s->slot_key_labels, sizeof c.slots) && !std::memcmp(c.host, s->host_key_labels, sizeof c.host))
        return c;
    std::memcpy(c.keys, s->bind_labels, sizeof c.keys);
    std::memcpy(c.hotkeys, s->hotkey_labels, sizeof c.hotkeys);
    std::memcpy(c.slots, s->slot_key_labels, sizeof c.slots);
    std::memcpy(c.host, s->host_key_labels, sizeof c.host);
    // Button labels go back to scancodes and then to key codes, because hotkeys are compared by
    // key code. Both planes are filled even when the console uses one; bind_find_holder decides
    // how many to look at.
    for (int p = 0; p < 2; p++)
        for (int seat = 0; seat < BIND_SEATS; seat++)
            for (int r = 0; r < BIND_ROWS; r++)
                c.key[p][seat][r] = bind_chord_of_scancode(bind_parse_key_name(c.keys[p][seat][r]));
    for (int h = 0; h < BIND_HOTKEY_COUNT; h++) c.hotkey[h] = bind_chord_of_label(c.hotkeys[h]);
    for (int k = 0; k < BIND_SLOT_KEYS; k++) c.slot[k] = bind_chord_of_label(c.slots[k]);
    for (int seat = 0; seat < BIND_SEATS; seat++)
        for (int r = 0; r < BIND_HOST_KEY_ROWS; r++) c.host_key[seat][r] = bind_chord_of_label(c.host[seat][r]);
    c.valid = true;
    return c;
}

// Key 0 means no key, so two unbound entries never count as a clash. Modifiers must match exactly:
// Ctrl+r and plain r are different chords.
bool equal(BindChord a, BindChord b) { return a.key != 0 && a.key == b.key && a.mods == b.mods; }

// Compares just the fields that identify a holder of that kind. A null self matches nothing, so
// then no binding is skipped.
bool same_holder(const BindHolder* a, const BindHolder& b)
{
    if (!a || a->kind != b.kind) return false;
    switch (b.kind) {
    case BIND_HOLDER_BUTTON: return a->seat == b.seat && a->action == b.action && a->slot == b.slot;
    case BIND_HOLDER_HOST_BUTTON: return a->seat == b.seat && a->action == b.action;
    case BIND_HOLDER_HOTKEY: return a->hotkey == b.hotkey;
    case BIND_HOLDER_SLOT_KEY: return a->slot == b.slot;
    default: return false;
    }
}

bool two_key_slots(const LauncherInputState* s) { return s->bindings_per_action >= 2; }

// Holders count seats from 0 while the model's setters count from 1, hence the + 1. With a single
// key per action the slot is dropped, because bind_set_key takes none.
void set_button_key(LauncherInputState* s, const BindHolder& b, int key)
{
    if (two_key_slots(s)) bind_psx_gb_set_key(s, b.seat + 1, b.action, b.slot, key);
    else bind_set_key(s, b.seat + 1, b.action, key);
}

}  // namespace

BindChord bind_chord_of_label(const char* label)
{
    BindChord c = {0, 0};
    if (!label || !*label) return c;
    const char* p = label;
    // Strips prefixes in whatever order they come: "Ctrl+Shift+r" sets bits 1 and 2, so mods is 3,
    // and leaves "r". "Keypad +" starts with none of them and reaches SDL whole.
    for (;;) {
        const char* rest = nullptr;
        if (prefix_nocase(p, "Ctrl+", &rest)) c.mods |= BIND_MOD_CTRL;
        else if (prefix_nocase(p, "Shift+", &rest)) c.mods |= BIND_MOD_SHIFT;
        else if (prefix_nocase(p, "Alt+", &rest)) c.mods |= BIND_MOD_ALT;
        else break;
        p = rest;
    }
    c.key = *p ? static_cast<int>(SDL_GetKeyFromName(p)) : 0;
    // A label without a known key must not leave modifiers behind: "Ctrl+" alone ends as {0, 0}.
    if (c.key == SDLK_UNKNOWN) c.mods = 0;
    return c;
}

BindChord bind_chord_of_scancode(int scancode)
{
    BindChord c = {0, 0};
    // Codes from SDL_NUM_SCANCODES (512) up have no key code, so 513, which bind_key_label calls
    // Mouse1, gives no key and clashes with nothing.
    if (scancode > 0 && scancode < SDL_NUM_SCANCODES)
        c.key = static_cast<int>(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
    return c;
}

BindChord bind_chord_of_key_event(int key_code, int modifiers)
{
    BindChord c = {key_code, 0};
    // Each KMOD mask covers the left and the right key, so either Ctrl gives the same bit. Caps
    // Lock and Num Lock are dropped.
    if (modifiers & KMOD_CTRL) c.mods |= BIND_MOD_CTRL;
    if (modifiers & KMOD_SHIFT) c.mods |= BIND_MOD_SHIFT;
    if (modifiers & KMOD_ALT) c.mods |= BIND_MOD_ALT;
    return c;
}

// Searches in a fixed order and stops at the first match: buttons, hotkeys, slot keys, then the
// host's own player keys. Meeting self does not end the search, so a second holder further on is
// still found. out may be null when only the answer matters.
bool bind_find_holder(const LauncherInputState* s, BindChord chord, const BindHolder* self, int own_seat,
                      BindHolder* out)
{
    if (!s || !chord.key) return false;
    const ChordCache& c = chords(s);
    const int rows = bind_row_count(s) < BIND_ROWS ? bind_row_count(s) : BIND_ROWS;
    const int planes = two_key_slots(s) ? 2 : 1;
    auto found = [&](const BindHolder& h) {
        if (same_holder(self, h)) return false;
        if (out) *out = h;
        return true;
    };
    // Buttons hold no keys with modifiers: only a bare key can clash with one.
    if (!chord.mods)
        for (int seat = 0; seat < BIND_SEATS; seat++) {
            // An own_seat of -1 equals no seat, so a hotkey's question considers keyboard seats
            // alone.
            if (seat != own_seat && s->seats[seat].input_source != BIND_SOURCE_KEYBOARD) continue;
            for (int p = 0; p < planes; p++)
                for (int r = 0; r < rows; r++)
                    if (equal(chord, c.key[p][seat][r]) && found({BIND_HOLDER_BUTTON, seat, r, p, 0})) return true;
        }
    // Bit h of hotkey_mask admits hotkey h: with a mask of 5, hotkeys 0 and 2 are compared.
    for (int h = 0; h < BIND_HOTKEY_COUNT; h++)
        if ((s->hotkey_mask >> h & 1) && equal(chord, c.hotkey[h]) && found({BIND_HOLDER_HOTKEY, 0, 0, 0, h}))
            return true;
    for (int k = 0; k < BIND_SLOT_KEYS; k++)
        if (equal(chord, c.slot[k]) && found({BIND_HOLDER_SLOT_KEY, 0, 0, k, 0})) return true;
    // The host's own keys of a player play whatever seat the keyboard is
    // said to be on: a seat on Gamepad still plays with them.
    for (int seat = 0; seat < BIND_SEATS; seat++) {
        if (!bind_host_keys_act(s, seat)) continue;
        for (int r = 0; r < BIND_HOST_KEY_ROWS; r++)
            if (equal(chord, c.host_key[seat][r]) && found({BIND_HOLDER_HOST_BUTTON, seat, r, 0, 0})) return true;
    }
    return false;
}

bool bind_button_key_holder(const LauncherInputState* s, int seat, int action, int slot, BindHolder* out)
{
    if (!s || seat < 0 || seat >= BIND_SEATS || action < 0 || action >= BIND_ROWS || slot < 0 || slot > 1) return false;
    const BindHolder self = {BIND_HOLDER_BUTTON, seat, action, slot, 0};
    // A seat that does not play on the keyboard reads no keys at all.
    if (s->seats[seat].input_source != BIND_SOURCE_KEYBOARD) return false;
    // An unbound button gives key 0 here, which bind_find_holder answers with false.
    const BindChord chord = chords(s).key[slot][seat][action];
    return bind_find_holder(s, chord, &self, seat, out);
}

bool bind_hotkey_holder(const LauncherInputState* s, int hotkey, BindHolder* out)
{
    if (!s || hotkey < 0 || hotkey >= BIND_HOTKEY_COUNT || !(s->hotkey_mask >> hotkey & 1)) return false;
    const BindHolder self = {BIND_HOLDER_HOTKEY, 0, 0, 0, hotkey};
    return bind_find_holder(s, chords(s).hotkey[hotkey], &self, -1, out);
}

// Nothing is written yet, and a new question replaces one still waiting. key is a scancode when
// the target is a button, but an SDL key code when it is a hotkey.
void bind_move_ask(LauncherInputState* s, const BindHolder& target, int key, int modifiers, const BindHolder& holder)
{
    if (!s) return;
    s->move.pending = true;
    s->move.target = target;
    s->move.key = key;
    s->move.modifiers = modifiers;
    s->move.holder = holder;
}

void bind_move_confirm(LauncherInputState* s)
{
    if (!s || !s->move.pending) return;
    // Works from a copy and clears the question first, so a second confirm finds nothing pending
    // and cannot repeat the move.
    const BindMove m = s->move;
    s->move = BindMove{};
    // The holder lets go before the target takes the key; key 0 is the unbound value in each case.
    switch (m.holder.kind) {
    case BIND_HOLDER_BUTTON: set_button_key(s, m.holder, 0); break;
    case BIND_HOLDER_HOTKEY: bind_snes_set_hotkey(s, m.holder.hotkey, 0, 0); break;
    case BIND_HOLDER_SLOT_KEY: bind_snes_set_slot_key(s, m.holder.slot, 0, 0); break;
    case BIND_HOLDER_HOST_BUTTON: bind_snes_set_player_key(s, m.holder.seat, m.holder.action, 0, 0); break;
    default: break;
    }
    if (m.target.kind == BIND_HOLDER_BUTTON) set_button_key(s, m.target, m.key);
    else if (m.target.kind == BIND_HOLDER_HOTKEY) bind_snes_set_hotkey(s, m.target.hotkey, m.key, m.modifiers);
    // What a button took from outside its own seat's rows is kept, so that
    // the seat's reset can give it back.
    const bool own_row = m.holder.kind == BIND_HOLDER_BUTTON && m.holder.seat == m.target.seat;
    if (m.target.kind != BIND_HOLDER_BUTTON || own_row || m.target.seat < 0 || m.target.seat >= BIND_SEATS) return;
    int& n = s->taken_count[m.target.seat];
    // Past BIND_TAKEN_MAX entries the move still stands but is not noted, so a reset cannot return
    // that key.
    if (n < BIND_TAKEN_MAX) s->taken[m.target.seat][n++] = {m.holder, m.key};
}

void bind_move_cancel(LauncherInputState* s)
{
    if (s) s->move = BindMove{};
}

// A binding that lost its key to a move and has none since.
static bool still_keyless(const LauncherInputState* s, const BindHolder& h)
{
    // Goes through chords() to see the current labels, so a binding that got a new key after the
    // move counts as bound and keeps it.
    const ChordCache& c = chords(s);
    switch (h.kind) {
    case BIND_HOLDER_BUTTON: return !c.key[h.slot][h.seat][h.action].key;
    case BIND_HOLDER_HOST_BUTTON: return !c.host_key[h.seat][h.action].key;
    case BIND_HOLDER_HOTKEY: return !c.hotkey[h.hotkey].key;
    case BIND_HOLDER_SLOT_KEY: return !c.slot[h.slot].key;
    default: return false;
    }
}

int bind_reset_seat_giving_back(LauncherInputState* s, int seat, BindTaken* given, int max)
{
    if (!s || seat < 1 || seat > BIND_SEATS) return 0;
    // The reset comes first: keys the seat gained through moves would otherwise still count as
    // held in the loop below.
    bind_reset_seat(s, seat);
    const int own = seat - 1;
    int count = 0;
    for (int i = 0; i < s->taken_count[own]; i++) {
        const BindTaken t = s->taken[own][i];
        const BindChord chord = bind_chord_of_scancode(t.key);
        const int own_seat = t.holder.kind == BIND_HOLDER_BUTTON ? t.holder.seat : -1;
        // Each note is checked against labels that earlier rounds may have changed: if two notes
        // carry the same key and the first gets it back, the second finds it held and is skipped.
        if (!chord.key || !still_keyless(s, t.holder) || bind_find_holder(s, chord, &t.holder, own_seat, nullptr))
            continue;
        switch (t.holder.kind) {
        case BIND_HOLDER_BUTTON: set_button_key(s, t.holder, t.key); break;
        // Buttons take the scancode back, the other kinds the key code it maps to.
        case BIND_HOLDER_HOST_BUTTON: bind_snes_set_player_key(s, t.holder.seat, t.holder.action, chord.key, 0); break;
        case BIND_HOLDER_HOTKEY: bind_snes_set_hotkey(s, t.holder.hotkey, chord.key, 0); break;
        case BIND_HOLDER_SLOT_KEY: bind_snes_set_slot_key(s, t.holder.slot, chord.key, 0); break;
        default: continue;
        }
        // Bindings past max are still given back, just not listed, and the returned count is cut
        // to max.
        if (given && count < max) given[count] = t;
        count++;
    }
    // The notes are dropped even for keys that were not given back, so a second reset without new
    // moves returns 0.
    s->taken_count[own] = 0;
    return count < max ? count : max;
}
