/*
 * Allocates a zeroed PpuState, or returns null when memory runs out.
 */
#include "runtime/ppu/ppu.h"

#include <new>

PpuState* ppu_create() { return new (std::nothrow) PpuState{}; }
