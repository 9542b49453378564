// The machine serializer: the sections of the machine state in their fixed
// order, each written and read by its owner's routine over one StateStream.
// A load checks what it reads: every section routine refuses values outside
// their ranges by marking the stream in error, and this file checks the
// fields it carries itself (the $2180 port address). The caller then puts
// the previous machine back, so a refused load changes nothing.
#include "runtime/machine_serializer.h"

#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/cart/cartridge.h"
#include "runtime/dma.h"
#include "runtime/multitap.h"
#include "runtime/ppu/ppu.h"

static uint32_t g_state_version = SNES_STATE_VERSION;
static const char* s_failed_section;   // first section that left the stream in error

const char* snes_serialize_failed_section() { return s_failed_section; }

// Notes the section a stream first went wrong in, for the caller's message.
static void note(StateStream* s, const char* section)
{
    if (s->error && !s_failed_section) s_failed_section = section;
}

uint32_t snes_get_state_version() { return g_state_version; }
void snes_set_state_version(uint32_t v) { g_state_version = v ? v : (uint32_t)SNES_STATE_VERSION; }

static void serialize_cpu_block(MachineCpuState* c, StateStream* s)
{
    MachineCpuState dummy = {};
    if (!c) c = &dummy;
    state_u16(s, c->a);
    state_u16(s, c->x);
    state_u16(s, c->y);
    state_u16(s, c->s);
    state_u16(s, c->pc);
    state_u16(s, c->d);
    state_u8(s, c->pb);
    state_u8(s, c->db);
    state_u8(s, c->c);
    state_u8(s, c->z);
    state_u8(s, c->v);
    state_u8(s, c->n);
    state_u8(s, c->i);
    state_u8(s, c->d_flag);
    state_u8(s, c->x_flag);
    state_u8(s, c->m);
    state_u8(s, c->e);
    state_u8(s, c->irq_line);
}

void snes_serialize(SnesMachine* machine, StateStream* s)
{
    if (!machine || !s || !s->transfer) return;
    uint32_t version = g_state_version;
    bool loading = state_stream_loading(s);
    s_failed_section = s->error ? "header" : nullptr;

    // 1.
    serialize_cpu_block(machine->cpu, s);
    note(s, "CPU");
    // 2.
    if (machine->apu) apu_serialize(machine->apu, s);
    note(s, "APU");
    // 3. The older 216-byte DMA layout exists only in states up to version
    //    7; later versions never look for it, even when the bytes match.
    bool old_dma = false;
    if (machine->dma) snes_dma_serialize_ex(machine->dma, s, loading && version <= 7, &old_dma);
    note(s, "DMA");
    // 4.
    if (machine->ppu) ppu_serialize(machine->ppu, s);
    note(s, "PPU");
    // 5.
    if (machine->cart) cart_serialize(machine->cart, s);
    note(s, "cartridge");
    // 6.
    if (version >= 6) snes_timing_serialize(machine, s, old_dma);
    note(s, "timing");
    // 7.
    state_bytes(s, machine->wram ? machine->wram : g_ram, SNES_WRAM_SIZE);
    note(s, "work RAM");
    // 8. The port address indexes work RAM: a loaded value past it is damage.
    uint32_t port = machine->wram_port_addr;
    state_u32(s, port);
    if (loading) {
        if (port >= (uint32_t)SNES_WRAM_SIZE) s->error = 1;
        else if (!s->error) machine->wram_port_addr = port;
    }
    note(s, "work-RAM port");
    // 9.
    if (version >= 7) snes_port_mirror_serialize(machine, s);
    else if (loading) snes_port_mirror_clear(machine);
    note(s, "controller mirror");
    // 10.
    if (version >= 8) snes_multitap_serialize(s);
    note(s, "controller ports");
    // 11.
    if (version >= 10) {
        uint8_t v = machine->vblank_flag;
        state_u8(s, v);
        if (loading && !s->error) machine->vblank_flag = v ? 1 : 0;
    } else if (loading) {
        machine->vblank_flag = 0;
    }
    note(s, "NMI flag");
    // 12.
    if (machine->cpu) machine->cpu->e = 0;
}
