// Pieces of the configuration module shared between its own files.
#pragma once
#include <cstdint>

uint16_t config_pack_key(int32_t key_code, uint16_t mods);
uint16_t config_default_key(uint16_t command, bool alt_hotkeys, bool open_launcher_key);

// The reader's state beside g_config that the writer needs.
bool config_rewind_rows_enabled();
