// The SuperFX (GSU) as the cartridge sees it. This build carries no GSU
// core: registers answer open bus, the chip takes no time and raises no IRQ;
// the S-CPU still reaches ROM and RAM through it. One record exists at a
// time (the machine's); create hands out that record, reset to zero.
#pragma once
#include <cstdint>

struct StateStream;

struct GsuState {
    uint64_t clock;     // reference master clock of the last catch-up
    uint8_t irq;        // IRQ byte (SFR bit 15); never raised here
    const uint8_t* rom; // the cartridge's ROM and RAM, shared with the S-CPU
    uint32_t rom_size;
    uint8_t* ram;
    uint32_t ram_size;  // 0 or a power of two
};

GsuState* gsu_create();
void gsu_destroy(GsuState* g);
uint8_t gsu_read_register(GsuState* g, uint16_t addr);
void gsu_write_register(GsuState* g, uint16_t addr, uint8_t value);
uint8_t gsu_cpu_ram_read(GsuState* g, uint32_t offset, uint8_t open_bus);
void gsu_cpu_ram_write(GsuState* g, uint32_t offset, uint8_t value);
uint8_t gsu_cpu_rom_read(GsuState* g, uint32_t offset, uint8_t open_bus);
void gsu_run(GsuState* g, uint64_t clock);
void gsu_reset(GsuState* g);
bool gsu_irq_pending(const GsuState* g);
// The GSU chunk; the stub has none (0 bytes).
void gsu_serialize(GsuState* g, StateStream* s);
