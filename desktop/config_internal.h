// Pieces of the configuration module shared between its own files.
#pragma once
#include <cstdint>

uint16_t config_pack_key(int32_t key_code, uint16_t mods);
uint16_t config_default_key(uint16_t command, bool alt_hotkeys, bool open_launcher_key);

// The reader's state beside g_config that the writer needs.
bool config_rewind_rows_enabled();

// The longest value the writer sets on one line, and its buffer.
enum { CONFIG_ROW_VALUE_MAX = 600, CONFIG_MOVED_LIST_MAX = CONFIG_ROW_VALUE_MAX + 1 };
// What the former default GamepadDeadzone of 10000 (30 %) becomes.
enum { CONFIG_DEADZONE_MIGRATED = 3277 };

// The migrations the start-up rewrite owes config.ini itself: the VolumeUp
// (which 0) or VolumeDown (1) list of its last line there with the former
// keys moved, null when that line was not moved; whether its last
// GamepadDeadzone line held the former default.
const char* config_moved_volume_list(int which);
bool config_moved_deadzone();

// The writer's record of the run: the values as the files gave them, taken
// after each reading, and the keys the player changed since.
void config_write_keep_as_read();
void config_write_reset();
