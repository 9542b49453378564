// The Cx4 as the cartridge sees it. This build carries no Cx4 core: the
// record answers open bus, takes no time and raises no IRQ.
// One record exists at a time (the machine's); create hands it out reset.
#pragma once
#include <cstdint>

struct StateStream;

struct Cx4State {
    uint64_t clock;   // reference master clock of the last catch-up
};

Cx4State* cx4_create();
void cx4_destroy(Cx4State* x);
uint8_t cx4_read(Cx4State* x, uint16_t addr);
void cx4_write(Cx4State* x, uint16_t addr, uint8_t value);
// Data-RAM byte for $6000-$7FFF, or null (always null here).
uint8_t* cx4_ram_pointer(Cx4State* x, uint16_t addr);
bool cx4_busy(const Cx4State* x);
uint8_t cx4_vector_read(Cx4State* x, uint16_t addr);
uint8_t cx4_irq_pending(const Cx4State* x);
void cx4_run(Cx4State* x, uint64_t clock);
void cx4_reset(Cx4State* x);
// The Cx4 chunk; the stub has none (0 bytes).
void cx4_serialize(Cx4State* x, StateStream* s);
