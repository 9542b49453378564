// The input sections of the Genesis runtime's settings.ini: [input.p1] to
// [input.p4], a key ("key.<Action> = <scancode>") and a pad binding
// ("pad.<Action> = button:N | axis:N:+ | axis:N:- | none") for each of the
// 12 Genesis buttons. Every other line of the file belongs to the runtime.
#pragma once

enum { GEN_PLAYERS = 4, GEN_ACTIONS = 12 };

// Pad binding kinds: 0 none, 1 SDL gamepad button, 2 SDL gamepad axis.
struct GenPadBinding {
    int kind;
    int index;
    int sign;  // -1 or +1 for an axis, else 0
};

extern const char* const g_gen_action_names[GEN_ACTIONS];  // Up Down Left Right A B C Start X Y Z Mode
extern int g_gen_keys[GEN_PLAYERS][GEN_ACTIONS];
extern GenPadBinding g_gen_pads[GEN_PLAYERS][GEN_ACTIONS];
extern bool g_gen_loaded;

int bind_gen_action_index(const char* name);  // exact letter case; -1 for none
char* bind_gen_trim(char* text);
void bind_gen_defaults(int player);
void bind_gen_load(const char* path);
// Defaults for all four players, then the file; a missing file gets the four
// sections. Reloads on every call.
void bind_gen_open(const char* path);
int bind_gen_get_key(const char* path, int player, int action);
void bind_gen_get_pad(const char* path, int player, int action, int* kind, int* index, int* sign);
bool bind_gen_set_key(const char* path, int player, int action, int key);
bool bind_gen_set_pad(const char* path, int player, int action, int type, int index, int sign);
bool bind_gen_reset_player(const char* path, int player);
// Writes the player's lines that differ from the file (the section is added
// when missing); one write.
bool bind_gen_save(const char* path, int player);
