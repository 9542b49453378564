// Placeholder until the binding store lands: no key is bound.
#include "launcher/input/keybinds.h"

void keybinds_init(const char*) {}
uint16_t keybinds_pad_word(const uint8_t*, int) { return 0; }
