// Inert Cx4: registers and data RAM read the CPU's open bus, writes vanish.
#include "runtime/cart/cx4.h"

#include <cstdio>

#include "runtime/machine.h"

static Cx4State s_cx4;

Cx4State* cx4_create()
{
    s_cx4 = Cx4State{};
    std::fprintf(stderr, "[cx4] the cartridge asks for a Cx4; this build has none: it answers open bus and takes no time\n");
    return &s_cx4;
}

void cx4_destroy(Cx4State* x)
{
    if (x) *x = Cx4State{};
}

uint8_t cx4_read(Cx4State*, uint16_t) { return g_cpu.open_bus; }
void cx4_write(Cx4State*, uint16_t, uint8_t) {}
uint8_t* cx4_ram_pointer(Cx4State*, uint16_t) { return nullptr; }
bool cx4_busy(const Cx4State*) { return false; }
uint8_t cx4_vector_read(Cx4State*, uint16_t) { return g_cpu.open_bus; }
uint8_t cx4_irq_pending(const Cx4State*) { return 0; }

void cx4_run(Cx4State* x, uint64_t clock)
{
    if (x) x->clock = clock;
}

void cx4_reset(Cx4State*) {}
void cx4_serialize(Cx4State*, StateStream*) {}
