#include "runtime/dma.h"

#include <new>

DmaController* dma_create() { return new (std::nothrow) DmaController{}; }
