// A line editor for INI files that other programs own (the host's
// config.ini, the NES keybinds.ini): one key is set at a time and every other
// line, comment and section stays as it was. Also the SNES pad map of
// config.ini ([GamepadMap] Controls, ControlsP2 .. ControlsP8) and the saved pad profiles
// ([Controller.<guid>]).
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "launcher/input/bind_file.h"

enum { BIND_SNES_PLAYERS = 8, BIND_SNES_PAD_ITEMS = 12, BIND_SNES_ITEM_SIZE = 48, BIND_SNES_HOTKEYS = 19, BIND_SNES_HOTKEY_LABEL_SIZE = 32 };

// The host's config.ini; "config.ini" in the working directory when null or
// empty.
// wire: belongs with the binding model's globals once that module exists.
extern const char* g_bind_config_path;

// Sets "key = value" in the section (value null writes it empty); a missing
// file is created. Returns false, with the reason in bind_file_last_error(),
// when the section, key or value holds a line break, the section is one the
// file's reader would not take (INI_EDIT_HOST_CONFIG), or the file is
// damaged (unreadable, not text) or could not be written; the file is then
// left as it was. Line ends (LF or CR LF) are kept. flags as for
// ini_lines_set.
bool ini_set_value(const char* path, const char* section, const char* key, const char* value, int flags = 0);

// The editor on lines in memory, for modules that set several lines with one
// write. The key is found in every section of that name (the last live line
// wins, as readers take it); a commented "# key = ..." line is never made
// live: the new line goes right after it. Otherwise the line is added after
// the last non-blank line of the (first; with INI_EDIT_HOST_CONFIG, last)
// section of that name, or in a new "[section]" at the end.
enum {
    INI_EDIT_EXACT_CASE = 1,  // keys compared with their letter case
    INI_EDIT_NO_SECTIONS = 2, // the file has no sections: the whole file is one; a new line goes at the end
    INI_EDIT_BARE_KEY = 4,    // a key's line is "key=" at the start of the line, no blanks (input.cfg)
    // The host's config.ini: its headers are what the host's reader takes
    // (config_line_section). The lines after a header it refuses
    // ("[KeyMap]junk", an unclosed "[KeyMap") belong to no section, so a key
    // is never set or added there, and a section it does not know is
    // refused.
    INI_EDIT_HOST_CONFIG = 8,
};
// The sections of a file's lines, found in one pass, for an edit that sets
// many lines of one file: without it every set and get looks for the
// sections through the whole file again. The editor keeps it in step with
// the lines it inserts; lines inserted by other means are announced with
// ini_sections_lines_inserted, and any other change needs a new one.
struct IniSections {
    // (line, lower-cased name), in line order; a header the file's reader
    // refuses has the name "\n", which no section is called.
    std::vector<std::pair<size_t, std::string>> headers;
    int flags = 0;  // the rule the headers were found by (INI_EDIT_HOST_CONFIG)
    // A name asked for: where its headers stand in `headers` (cleared when a
    // header is added).
    mutable std::unordered_map<std::string, std::vector<size_t>> places_of;
};
void ini_sections_find(const BindLines& lines, IniSections* index, int flags = 0);
// count lines were put in at line `at`.
void ini_sections_lines_inserted(const BindLines& lines, size_t at, size_t count, IniSections* index);
// The line of the first header named lower_name (or, with prefix, whose
// name begins with it); lines.size() when there is none.
size_t ini_sections_first(const BindLines& lines, const IniSections& index, const char* lower_name, bool prefix);
// Whole-file looks for sections in this process (ini_sections_find and
// each set or get without an index): an edit of one file makes one.
extern unsigned g_ini_section_scans;

// A section, key or line holding a line break (or a NUL) is refused: false,
// and the lines are left as they were. With an index, the sections are
// taken from it (and it is kept up to date).
bool ini_lines_set(BindLines* lines, const char* section, const char* key, const std::string& line, int flags = 0,
                   IniSections* index = nullptr);
// The value (blanks at both ends trimmed) of the live line that
// ini_lines_set would replace; false when there is none.
bool ini_lines_get(const BindLines& lines, const char* section, const char* key, std::string* value, int flags = 0,
                   const IniSections* index = nullptr);
// Removes every section of that name, header and lines, up to the next
// header; returns the number of sections removed.
int ini_lines_remove_section(BindLines* lines, const char* section, int flags = 0);
// Removes every live line of the key in every section of that name.
int ini_lines_remove_key(BindLines* lines, const char* section, const char* key, int flags = 0);
// Reads path (missing: no lines), or false when it is damaged.
bool ini_lines_read(const char* path, BindLines* lines);
// 1-based generation of config.ini edits made by this process: callers that
// cache what they read from config.ini compare it.
unsigned ini_edit_generation();
// Whole reads of config.ini by the readers below (the pad maps, profiles,
// hotkeys): per-frame work must not add to it.
extern unsigned g_ini_config_reads;

// Skips leading blanks and tabs and removes trailing blanks, tabs and
// carriage returns, in place.
char* bind_trim(char* text);

// The [GamepadMap] key of a player's list (0 "Controls", 1 "ControlsP2", ..
// 7 "ControlsP8"; any other number is player 0's).
const char* bind_snes_controls_key(int player);
// Pad list of a player (0..7), in the order Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R; items are the host's pad button names.
void bind_snes_read_controls(int player, char out[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE]);
bool bind_snes_write_controls(int player, const char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE]);
bool bind_snes_reset_controls(int player);
// The list re-ordered into the launcher's rows (Up, Down, Left, Right, A, B,
// X, Y, L, R, Start, Select).
void bind_snes_controls_view_order(int player, char out[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE]);
// List item of launcher row r.
int bind_snes_row_item(int row);
// The list item value of a captured pad input (type 0 unbound, 1 button,
// 2 axis), or null when the input has none.
const char* bind_snes_item_for_input(int type, int index, int sign);
void bind_snes_pad_display_name(const char* item, char* out, int size);
int bind_snes_profile_get(const char* guid, const char* key, char* out, int size);

// [KeyMap] Controls, ControlsP2 .. ControlsP8: the keys the host itself
// binds to a player's 12 buttons (apart from keybinds.ini), as labels in
// the launcher's row order (bind_snes_row_item), "" for none. True when
// config.ini gives the player's line; without one the labels are the host's
// defaults (the arrows, X, Z, ... for player 1, none for the others).
bool bind_snes_read_player_keys(int player, char labels[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE]);
// Rewrites the key of one launcher row in the player's line ("None" for key
// code 0), the other keys as they are. False when nothing was written.
bool bind_snes_write_player_key(int player, int row, int key_code, int modifiers);

// [KeyMap]: the desktop hotkeys, by number 0..18.
const char* bind_snes_hotkey_name(int hotkey);           // null out of range
// The label a hotkey shows where config.ini has no line for it: the key the
// host binds then (its own default), or the table's label for a key the host
// does not know. "" for none or out of range.
const char* bind_snes_hotkey_default_label(int hotkey);
// The label of every hotkey: the [KeyMap] value, "(unbound)" for an empty or
// "None" value, the default label where config.ini has no line.
void bind_snes_read_hotkey_labels(char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE]);
// "Ctrl+", "Alt+", "Shift+" (as the SDL modifier mask holds them) and the SDL
// key name; empty for key code 0 or a key without a name.
void bind_snes_hotkey_text(int key_code, int modifiers, char* out, int size);
// Writes the [KeyMap] line of the hotkey ("None" for no key) and gives its
// label, "(unbound)" for no key. False when nothing was written.
bool bind_snes_write_hotkey(int hotkey, int key_code, int modifiers, char* label, int label_size);
// The slot keys of [KeyMap] Load (slots 0..9) and Save (10..19), labelled as
// the hotkeys are: the list's items, "(unbound)" for an empty or "None"
// item or one the list does not reach, the host's defaults without a line.
enum { BIND_SNES_SLOT_KEYS = 20 };
void bind_snes_read_slot_key_labels(char labels[BIND_SNES_SLOT_KEYS][BIND_SNES_HOTKEY_LABEL_SIZE]);
// Rewrites one item of the Load or Save list ("None" for no key), the other
// items as they are; gives its label. False when nothing was written.
bool bind_snes_write_slot_key(int slot, int key_code, int modifiers, char* label, int label_size);
