// Inert DSP-1: both registers read the CPU's open bus, writes vanish.
#include "runtime/cart/dsp1.h"

#include <cstdio>

#include "runtime/machine.h"

static Dsp1State s_dsp1;

Dsp1State* dsp1_create()
{
    s_dsp1 = Dsp1State{};
    std::fprintf(stderr, "[dsp1] the cartridge asks for a DSP-1; this build has none: it answers open bus and takes no time\n");
    return &s_dsp1;
}

void dsp1_destroy(Dsp1State* d)
{
    if (d) *d = Dsp1State{};
}

uint8_t dsp1_host_read(Dsp1State*, int) { return g_cpu.open_bus; }
void dsp1_host_write(Dsp1State*, int, uint8_t) {}

void dsp1_catch_up(Dsp1State* d, uint64_t clock)
{
    if (d) d->clock = clock;
}

void dsp1_reset(Dsp1State*) {}
void dsp1_serialize(Dsp1State*, StateStream*) {}
