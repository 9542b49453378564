// The N64 runner's input.cfg: two devices (the keyboard and one pad device
// shared by every gamepad), 18 N64 inputs, two binding slots each. One
// binding per line, "<dev>.<input>.<slot>=<field>".
#pragma once

enum {
    N64_DEVICES = 2,  // 0 "kb", 1 "pad"
    N64_INPUTS = 18,
    N64_SLOTS = 2,
};

// Binding kinds: 0 none (code -1), 1 key (SDL scancode), 2 button (SDL
// gamepad button), 3 axis+ and 4 axis- (SDL gamepad axis), 5 joybtn, 6
// joyaxis+, 7 joyaxis- (raw joystick).
enum { N64_NONE, N64_KEY, N64_BUTTON, N64_AXIS_POS, N64_AXIS_NEG, N64_JOYBTN, N64_JOYAXIS_POS, N64_JOYAXIS_NEG };

struct N64Binding {
    int kind;
    int code;
};

extern const char* const g_n64_input_names[N64_INPUTS];
extern N64Binding g_n64_binds[N64_DEVICES][N64_INPUTS][N64_SLOTS];
extern bool g_n64_binds_loaded;

// Defaults, then the file (missing: nothing more). A slot 0 line without a
// slot 1 line leaves slot 1 unbound, whichever order the lines come in.
void bind_n64_cfg_load(const char* path);
// Loads again and marks the tables loaded; a missing file is written with
// the defaults.
void bind_n64_cfg_open(const char* path);
void bind_n64_cfg_get(const char* path, int device, int input, int slot, int* kind, int* code);
// Stores and writes the one line; a key binding with code 0, or kind 0, is
// stored unbound and written "none", so it stays unbound on the next load.
bool bind_n64_cfg_set(const char* path, int device, int input, int slot, int kind, int code);
bool bind_n64_cfg_reset(const char* path, int device);
// The whole file; refused over a damaged file.
bool bind_n64_cfg_save(const char* path);
// The text the controller page shows for a binding.
void bind_n64_cfg_label(int kind, int code, char* out, int size);
