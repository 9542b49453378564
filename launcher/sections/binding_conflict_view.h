// What the pages say about a key that two bindings hold: the holder named
// as a player reads it, the question a capture asks before it moves a key
// ("Key already in use"), and the mark of a key held twice.
#pragma once
#include <cstddef>

struct BindHolder;
struct LauncherState;
struct ThemePalette;

// "Player 1's Right", "the Pause (dimmed) hotkey", "the key that loads
// slot 3".
const char* oui_binding_holder_text(const LauncherState* state, const BindHolder& holder, char* out, size_t size);
// The dialog of a pending move (one of the main window's popups): "Move"
// gives the key to the binding that asked, Cancel (or Escape) keeps both.
void oui_binding_move_popup(LauncherState* state, const ThemePalette* theme);
// The keys of a table that two bindings hold, gathered as it is drawn.
struct BindingClashes {
    int count;
    char lines[4][256];  // the first four, as the note says them (two holders and a key label fit)
};
// After a binding's button drawn in the warning colour (its key, what the
// button binds, what else holds the key): the tooltip naming the other, and
// a line for the note.
void oui_binding_clash_mark(const LauncherState* state, const char* key, const BindHolder& self,
                            const BindHolder& other, BindingClashes* clashes);
// Under the table, when any key of it is held twice: one line per key.
void oui_binding_clash_note(const BindingClashes& clashes);
