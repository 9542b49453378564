// The DSP-1 as the cartridge sees it. This build carries no DSP-1 core: the
// record answers open bus and takes no time.
// One record exists at a time (the machine's); create hands it out reset.
#pragma once
#include <cstdint>

struct StateStream;

struct Dsp1State {
    uint64_t clock;   // reference master clock of the last catch-up
};

Dsp1State* dsp1_create();
void dsp1_destroy(Dsp1State* d);
// select 1: status register, 0: data register.
uint8_t dsp1_host_read(Dsp1State* d, int select);
void dsp1_host_write(Dsp1State* d, int select, uint8_t value);
void dsp1_catch_up(Dsp1State* d, uint64_t clock);
void dsp1_reset(Dsp1State* d);
// The DSP-1 chunk; the stub has none (0 bytes).
void dsp1_serialize(Dsp1State* d, StateStream* s);
