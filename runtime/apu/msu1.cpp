#include "runtime/apu/msu1.h"

void msu1_init() {}
void msu1_set_rom_path(const char*) {}
bool msu1_active() { return false; }
uint8_t msu1_read(uint16_t) { return 0; }
void msu1_write(uint16_t, uint8_t) {}
void msu1_mix(int16_t*, int32_t) {}
void msu1_detect_pack() {}
