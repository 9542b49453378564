// The NES game runtime's keybinds.ini: the keys of four players, the Zapper
// light-gun options and twelve keys of an optional 3D camera. Key codes are
// SDL scancodes, 0 unbound. The two [gamepad] sections belong to the runtime:
// written once when the file is created, never read.
#pragma once

enum { NES_KEY_PLAYERS = 4, NES_KEY_ACTIONS = 8, NES_CAMERA_KEYS = 12 };

extern const char* const g_nes_action_names[NES_KEY_ACTIONS];  // up down left right a b start select
extern const char* const g_nes_camera_names[NES_CAMERA_KEYS];
extern int g_nes_keys[NES_KEY_PLAYERS][NES_KEY_ACTIONS];
extern int g_nes_camera_keys[NES_CAMERA_KEYS];
extern bool g_nes_camera_seen[NES_CAMERA_KEYS];
extern bool g_nes_zapper[2];  // mouse as the light gun, crosshair
extern bool g_nes_loaded;

void bind_nes_load(const char* path);
// Defaults, then the file: an older file gains the camera keys it lacks (in
// one write); a missing file is written whole.
void bind_nes_open(const char* path);
bool bind_nes_save(const char* path);
int bind_nes_get(const char* path, int player, int action);
bool bind_nes_set(const char* path, int player, int action, int key);
// Players 1 and 2 get their defaults, 3 and 4 are unbound; one write.
bool bind_nes_reset_player(const char* path, int player);
int bind_nes_camera_get(const char* path, int action);
bool bind_nes_camera_set(const char* path, int action, int key);
bool bind_nes_camera_defaults(const char* path);
void bind_nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
bool bind_nes_zapper_set(const char* path, bool mouse, bool crosshair);
// A Zapper switch value: "true", "1", "yes" and "on" (any case) are on.
bool bind_nes_switch_value(const char* text);
