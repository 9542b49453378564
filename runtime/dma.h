// DMA and HDMA: eight channels and the HDMA masks.
#pragma once
#include <cstdint>

struct DmaController {
    uint8_t placeholder;
};

DmaController* dma_create();
