// MSU-1 audio and data streaming. Not built yet: it never becomes active, so
// reads answer 0, writes do nothing and nothing is mixed.
#pragma once
#include <cstdint>

void msu1_init();
void msu1_set_rom_path(const char* path);
bool msu1_active();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
void msu1_mix(int16_t* buffer, int32_t frames);
void msu1_detect_pack();
