#include "runtime/apu/msu1.h"

void msu1_init() {}
