// Inert SA-1: every S-CPU read of its space answers open bus, writes vanish,
// and it offers no ROM pointers.
#include "runtime/cart/sa1.h"

#include <cstdio>

static Sa1State s_sa1;

Sa1State* sa1_create()
{
    s_sa1 = Sa1State{};
    std::fprintf(stderr, "[sa1] the cartridge asks for an SA-1; this build has none: it answers open bus and takes no time\n");
    return &s_sa1;
}

void sa1_destroy(Sa1State* s)
{
    if (s) *s = Sa1State{};
}

uint8_t sa1_cpu_read(Sa1State* s, uint8_t, uint16_t, uint8_t open_bus)
{
    if (s) s->last_data = open_bus;
    return open_bus;
}

void sa1_cpu_write(Sa1State* s, uint8_t, uint16_t, uint8_t value)
{
    if (s) s->last_data = value;
}

uint8_t* sa1_rom_pointer(Sa1State*, uint8_t, uint16_t) { return nullptr; }
bool sa1_irq_to_cpu_pending(const Sa1State*) { return false; }

void sa1_set_cpu_address(Sa1State* s, uint32_t address)
{
    if (s) s->cpu_address = address & 0xFFFFFF;
}

void sa1_run(Sa1State*, uint64_t) {}
void sa1_reset(Sa1State*) {}
void sa1_serialize(Sa1State*, StateStream*) {}
