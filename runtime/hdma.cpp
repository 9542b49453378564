// HDMA: table loading at frame start and when a channel is newly enabled,
// the per-line step at hpos 1,024 (or from the render pass), the replay of
// the first line's writes for the render pass, and the walk of the tables
// that the machine clock makes while the render pass owns the writes.
//
// Line counter byte: $00 ends the table for the frame; bit 7 set is repeat
// mode (a transfer on every line of the entry), clear a single transfer on
// the entry's first line; the low seven bits count the lines ($80 is 128).
//
// On the console HDMA takes the bus from the CPU and from a general-purpose
// transfer in progress, and a channel that HDMA serves stops its own
// general-purpose transfer: every line step and frame start clears the
// DMA-enabled byte of each channel it serves. Each step returns the master
// clocks it took: 18 when any channel was served, 8 per channel served (its
// table byte), 8 per byte moved, 16 more per indirect address loaded.
#include "runtime/dma.h"

#include "runtime/bus.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

enum : uint32_t {
    HDMA_OVERHEAD_CLOCKS = 18,
    HDMA_CHANNEL_CLOCKS = 8,
    HDMA_BYTE_CLOCKS = 8,
    HDMA_INDIRECT_CLOCKS = 16,
};

static inline SnesMachine* hdma_machine(const DmaController* d) { return d->machine ? d->machine : g_snes; }

static uint8_t table_byte(SnesMachine* m, DmaChannel& c)
{
    uint8_t v = snes_read(m, ((uint32_t)c.a_bank << 16) | c.table_address);
    c.table_address++;
    return v;
}

// Loads the next table entry; returns the clocks of the indirect address.
static uint32_t load_entry(SnesMachine* m, DmaChannel& c)
{
    c.line_counter = table_byte(m, c);
    c.hdma_ended = c.line_counter == 0;
    c.hdma_do_transfer = !c.hdma_ended;
    if (!c.indirect || c.hdma_ended) return 0;
    uint8_t lo = table_byte(m, c);
    uint8_t hi = table_byte(m, c);
    c.count = (uint16_t)(lo | (hi << 8));
    return HDMA_INDIRECT_CLOCKS;
}

// The table from its start: at the frame start, and at the first line of a
// channel newly enabled by $420C. Returns the clocks it took.
static uint32_t restart_channel(DmaController* d, SnesMachine* m, int n)
{
    DmaChannel& c = d->channel[n];
    d->hdma_pending &= (uint8_t)~(1 << n);
    c.dma_enabled = 0;
    c.table_address = c.a_address;
    c.unit_pos = 0;
    return HDMA_CHANNEL_CLOCKS + load_entry(m, c);
}

// One line's bytes of a channel: A bus (indirect or table address) to the
// B bus, whatever the direction bit says. Without writes (the render pass
// makes them) the addresses move all the same, and only a byte bound for
// INIDISP is read: the machine needs the forced-blank bit as the beam sees
// it (VRAM takes writes only under forced blank or in vblank). Returns the
// bytes moved.
static uint32_t line_writes(SnesMachine* m, DmaChannel& c, bool writes)
{
    uint8_t mode = c.mode & 7;
    uint8_t bytes = g_dma_unit_bytes[mode];
    if (writes) snes_dma_set_bus_source(PPU_SOURCE_HDMA);
    for (uint8_t i = 0; i < bytes; i++) {
        uint32_t src;
        if (c.indirect) src = ((uint32_t)c.indirect_bank << 16) | c.count++;
        else src = ((uint32_t)c.a_bank << 16) | c.table_address++;
        uint8_t b = (uint8_t)(c.b_address + g_dma_unit_offsets[mode][i]);
        if (writes) snes_write_bbus(m, b, snes_read(m, src));
        else if (b == 0x00 && m->ppu) m->ppu->regs.inidisp = snes_read(m, src);
    }
    if (writes) snes_dma_set_bus_source(PPU_SOURCE_CPU);
    return bytes;
}

static uint32_t frame_start(DmaController* d)
{
    SnesMachine* m = hdma_machine(d);
    if (!m) return 0;
    uint32_t clocks = 0;
    for (int n = 0; n < 8; n++)
        if (d->channel[n].hdma_enabled) clocks += restart_channel(d, m, n);
    return clocks ? clocks + HDMA_OVERHEAD_CLOCKS : 0;
}

static uint32_t line_step(DmaController* d, bool writes)
{
    SnesMachine* m = hdma_machine(d);
    if (!m) return 0;
    uint32_t clocks = 0;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = d->channel[n];
        if (!c.hdma_enabled) continue;
        if (d->hdma_pending & (1 << n)) {
            clocks += restart_channel(d, m, n);
            continue;
        }
        if (c.hdma_ended) continue;
        c.dma_enabled = 0;
        clocks += HDMA_CHANNEL_CLOCKS;
        if (c.hdma_do_transfer) clocks += HDMA_BYTE_CLOCKS * line_writes(m, c, writes);
        c.line_counter--;
        c.hdma_do_transfer = (c.line_counter >> 7) & 1;
        if ((c.line_counter & 0x7F) == 0) clocks += load_entry(m, c);
    }
    return clocks ? clocks + HDMA_OVERHEAD_CLOCKS : 0;
}

uint32_t snes_hdma_frame_start(DmaController* d) { return d ? frame_start(d) : 0; }

uint32_t snes_hdma_line(DmaController* d) { return d ? line_step(d, true) : 0; }

uint32_t snes_hdma_line_walk(DmaController* d) { return d ? line_step(d, false) : 0; }

void snes_hdma_replay_line(DmaController* d)
{
    if (!d) return;
    SnesMachine* m = hdma_machine(d);
    if (!m) return;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = d->channel[n];
        if (!c.hdma_enabled || c.hdma_ended || !c.hdma_do_transfer) continue;
        DmaChannel saved = c;
        line_writes(m, c, true);
        c = saved;
    }
}
