// keybinds.ini: the keyboard bindings of players 1 to 8.
#pragma once
#include <cstdint>

void keybinds_init(const char* exe_path);
uint16_t keybinds_pad_word(const uint8_t* key_state, int player);
