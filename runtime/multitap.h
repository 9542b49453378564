// Controller ports and multitap: 2, 5 or 8 seats.
#pragma once
#include <cstdint>

int snes_multitap_seats();
void snes_multitap_set_pad(int seat, uint16_t bits);
uint16_t snes_multitap_get_pad(int seat);
