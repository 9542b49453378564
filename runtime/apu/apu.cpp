#include "runtime/apu/apu.h"

#include <new>

ApuState* apu_create() { return new (std::nothrow) ApuState{}; }
void apu_catchup_reset(uint64_t) {}
