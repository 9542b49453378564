// Placeholder until the controller ports land: two seats, words stored.
#include "runtime/multitap.h"

static uint16_t s_seat_pad[8];

int snes_multitap_seats() { return 2; }

void snes_multitap_set_pad(int seat, uint16_t bits)
{
    if (seat >= 0 && seat < 8) s_seat_pad[seat] = bits & 0x0FFF;
}

uint16_t snes_multitap_get_pad(int seat) { return (seat >= 0 && seat < 8) ? s_seat_pad[seat] : 0; }
