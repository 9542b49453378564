// keybinds.ini: the keyboard keys of the SNES controller buttons, one
// section per player. Two modules share the text dialect:
//  - the desktop module (keybinds_init/load/save/pad_word): 12 rows for
//    players 1 to 8, kept beside the executable; the host turns the held
//    keys into each keyboard player's joypad word every frame;
//  - the launcher module (keybinds_ext_*): 16 rows (plus l2, r2, l3, r3) for
//    players 1 to 8. It edits the same file as the desktop module, one line
//    per changed key, so every seat, comment and unknown line survives.
// Key values are SDL scancodes; 0 is unbound. A file that cannot be read as
// text is refused: its keys are not taken and it is never written over.
#pragma once
#include <cstdint>

enum { KEYBINDS_PLAYERS = 8, KEYBINDS_ROWS = 12, KEYBINDS_EXT_PLAYERS = 8, KEYBINDS_EXT_ROWS = 16 };

struct KeybindsRow {
    const char* name;  // lower case
    int index;         // into the player's key array
};
extern const KeybindsRow g_keybinds_rows[KEYBINDS_EXT_ROWS];  // desktop uses the first 12

// Shared.
int bind_parse_key_name(const char* text);
void keybinds_trim(char* text);

// Desktop module.
extern char g_keybinds_path[512];
extern int g_keybinds_players[KEYBINDS_PLAYERS][KEYBINDS_ROWS];
extern uint32_t g_keybinds_configured;  // bit n-3: a [player<n>] section (n = 3..8) was present

// The keybinds.ini of a program path: the file in its folder, or
// "keybinds.ini" in the working directory (no folder, or one too long).
void keybinds_path_beside(const char* program_path, char* out, int size);
// The running program's keybinds.ini, the one the desktop module reads.
void keybinds_program_path(char* out, int size);

// A keybinds.ini to read (never written) while the file of either module is
// missing: a program folder that cannot be written keeps the player's file
// there and the writes go elsewhere. Null or "" for none.
void keybinds_set_read_fallback(const char* path);

// exe_path: a path in the folder whose keybinds.ini is used (the program,
// or the file itself), see keybinds_path_beside.
void keybinds_init(const char* exe_path);
// Reads path; unknown sections, rows and key names are reported on stderr
// with the file and line. False when the file is missing or refused.
bool keybinds_load(const char* path);
void keybinds_save(const char* path);
uint16_t keybinds_pad_word(const uint8_t* key_state, int player);

// Launcher module.
extern char g_keybinds_ext_path[512];
extern int g_keybinds_ext_players[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];

// path: a program path (the file is keybinds_path_beside it), or null for
// "keybinds.ini" in the working directory.
void keybinds_ext_init(const char* path);
bool keybinds_ext_load(const char* path);
// Writes the whole file (the launcher's header, players 1 and 2 and every
// other player that has a key); refused over a damaged file.
void keybinds_ext_save(const char* path);
// player 1..8; any other number is player 1.
int keybinds_ext_get(int player, int row);
void keybinds_ext_set(int player, int row, int scancode);
void keybinds_ext_reset_player(int player);
// Writes the keys changed since the file was read or last written, each as
// its own line, in one write; creates the file when it is missing. False
// (reason in bind_file_last_error) when the file is damaged or unwritable.
bool keybinds_ext_flush();
