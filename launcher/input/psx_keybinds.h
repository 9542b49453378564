// The PlayStation keybinds.ini: the keyboard side of a DualShock-style pad,
// 24 actions with a primary and an alternate key, players 1 to 5. The game
// runtime reads the same file. Key codes are SDL scancodes, 513..517 for the
// mouse buttons 1..5, 0 unbound.
#pragma once

enum { PSX_KEY_PLAYERS = 5, PSX_KEY_ACTIONS = 24 };

extern const char* const g_psx_action_names[PSX_KEY_ACTIONS];
extern int g_psx_keys[PSX_KEY_PLAYERS][PSX_KEY_ACTIONS];
extern int g_psx_keys_alt[PSX_KEY_PLAYERS][PSX_KEY_ACTIONS];
extern bool g_psx_keys_loaded;

// SDL scancode names plus "enter", "lshift", "lalt", "esc", "none",
// "mouse1".."mouse5", "lmb", "mmb", "rmb".
int bind_psx_parse_key_name(const char* text);
// The name written for a key code: "Mouse1".."Mouse5", the SDL scancode
// name, "None" for 0 or a key SDL cannot name.
const char* bind_psx_key_file_name(int key);

void bind_psx_keys_defaults();
// Reads the file into the tables (keys the file does not name keep theirs);
// returns the number of lines, within valid player sections, that name a
// core action, or -1 when the file is missing or refused.
int bind_psx_keys_load(const char* path);
// Defaults, then the file; a missing file is written with the defaults. A
// file that names no core action is kept and read all the same.
void bind_psx_keys_open(const char* path);
int bind_psx_keys_get(const char* path, int player, int action, int slot);
// slot 1 the alternate, any other the primary; the key moves away from the
// action's other slot. Writes the one line of the action.
bool bind_psx_keys_set(const char* path, int player, int action, int slot, int key);
bool bind_psx_keys_reset_player(const char* path, int player);
// Writes every key that differs from the file, in one write.
bool bind_psx_keys_flush(const char* path);
// Writes the whole file (header, players 1 to 5); refused over a damaged file.
bool bind_psx_keys_save(const char* path);
