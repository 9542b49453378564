// HDMA: table loading at frame start and when a channel is newly enabled,
// the per-line step at hpos 1,024 (or from the render pass), and the replay
// of the first line's writes for the render pass.
//
// Line counter byte: $00 ends the table for the frame; bit 7 set is repeat
// mode (a transfer on every line of the entry), clear a single transfer on
// the entry's first line; the low seven bits count the lines ($80 is 128).
#include "runtime/dma.h"

#include "runtime/bus.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

static inline SnesMachine* hdma_machine(const DmaController* d) { return d->machine ? d->machine : g_snes; }

static uint8_t table_byte(SnesMachine* m, DmaChannel& c)
{
    uint8_t v = snes_read(m, ((uint32_t)c.a_bank << 16) | c.table_address);
    c.table_address++;
    return v;
}

static void load_entry(SnesMachine* m, DmaChannel& c)
{
    c.line_counter = table_byte(m, c);
    c.hdma_ended = c.line_counter == 0;
    if (c.indirect && !c.hdma_ended) {
        uint8_t lo = table_byte(m, c);
        uint8_t hi = table_byte(m, c);
        c.count = (uint16_t)(lo | (hi << 8));
    }
    c.hdma_do_transfer = !c.hdma_ended;
}

// The table from its start: at the frame start, and at the first line of a
// channel newly enabled by $420C.
static void restart_channel(DmaController* d, SnesMachine* m, int n)
{
    DmaChannel& c = d->channel[n];
    d->hdma_pending &= (uint8_t)~(1 << n);
    c.table_address = c.a_address;
    load_entry(m, c);
    c.unit_pos = 0;
}

// One line's bytes of a channel: A bus (indirect or table address) to the
// B bus, whatever the direction bit says.
static void line_writes(SnesMachine* m, DmaChannel& c)
{
    uint8_t mode = c.mode & 7;
    snes_dma_set_bus_source(PPU_SOURCE_HDMA);
    for (uint8_t i = 0; i < g_dma_unit_bytes[mode]; i++) {
        uint32_t src;
        if (c.indirect) src = ((uint32_t)c.indirect_bank << 16) | c.count++;
        else src = ((uint32_t)c.a_bank << 16) | c.table_address++;
        uint8_t v = snes_read(m, src);
        snes_write_bbus(m, (uint8_t)(c.b_address + g_dma_unit_offsets[mode][i]), v);
    }
    snes_dma_set_bus_source(PPU_SOURCE_CPU);
}

void snes_hdma_frame_start(DmaController* d)
{
    if (!d) return;
    SnesMachine* m = hdma_machine(d);
    if (!m) return;
    for (int n = 0; n < 8; n++)
        if (d->channel[n].hdma_enabled) restart_channel(d, m, n);
}

void snes_hdma_line(DmaController* d)
{
    if (!d) return;
    SnesMachine* m = hdma_machine(d);
    if (!m) return;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = d->channel[n];
        if (!c.hdma_enabled) continue;
        if (d->hdma_pending & (1 << n)) {
            restart_channel(d, m, n);
            continue;
        }
        if (c.hdma_ended) continue;
        if (c.hdma_do_transfer) line_writes(m, c);
        c.line_counter--;
        c.hdma_do_transfer = (c.line_counter >> 7) & 1;
        if ((c.line_counter & 0x7F) == 0) load_entry(m, c);
    }
}

void snes_hdma_replay_line(DmaController* d)
{
    if (!d) return;
    SnesMachine* m = hdma_machine(d);
    if (!m) return;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = d->channel[n];
        if (!c.hdma_enabled || c.hdma_ended || !c.hdma_do_transfer) continue;
        DmaChannel saved = c;
        line_writes(m, c);
        c = saved;
    }
}
