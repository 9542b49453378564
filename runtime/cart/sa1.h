// The SA-1 as the cartridge sees it. This build carries no SA-1 core: the
// record answers open bus, takes no time and raises no IRQ.
// One record exists at a time (the machine's); create hands it out reset.
#pragma once
#include <cstdint>

struct StateStream;

struct Sa1State {
    uint32_t cpu_address; // S-CPU address of the access in progress
    uint8_t last_data;    // last byte on the S-CPU side
};

Sa1State* sa1_create();
void sa1_destroy(Sa1State* s);
uint8_t sa1_cpu_read(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t open_bus);
void sa1_cpu_write(Sa1State* s, uint8_t bank, uint16_t addr, uint8_t value);
uint8_t* sa1_rom_pointer(Sa1State* s, uint8_t bank, uint16_t addr);
bool sa1_irq_to_cpu_pending(const Sa1State* s);
void sa1_set_cpu_address(Sa1State* s, uint32_t address);
void sa1_run(Sa1State* s, uint64_t target);
void sa1_reset(Sa1State* s);
// The SA-1 chunk; the stub has none (0 bytes).
void sa1_serialize(Sa1State* s, StateStream* st);
