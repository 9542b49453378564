// The launcher's compact form of one gamepad binding:
//   below 1      unbound
//   1..99        a pad button (code - 1 is the SDL gamepad button)
//   100..999     an axis direction ((code - 100) / 2 is the axis; odd +, even -)
//   1000 and up  a chord: bit i of (code - 1000) is button i
// Chord codes are computed in 64 bits and only masks of the pad's buttons
// (bits 0..25) that fit an int32 code are accepted; anything else is refused.
#pragma once
#include <cstdint>

enum {
    OUI_BIND_BUTTON_BASE = 1,
    OUI_BIND_AXIS_BASE = 100,
    OUI_BIND_CHORD_BASE = 1000,
    OUI_BIND_CHORD_BITS = 26,  // SDL gamepad buttons 0..25
};

int32_t oui_bind_button_code(int button);
int32_t oui_bind_axis_code(int axis, bool positive);
// False (and *code untouched) for an empty mask or a mask with bits beyond
// the pad's buttons.
bool oui_bind_chord_code(uint32_t mask, int32_t* code);
// The chord mask of a code; false when the code is not a chord the table
// holds.
bool oui_bind_chord_mask(int32_t code, uint32_t* mask);
