// HDMA: table loading at frame start and when a channel is newly enabled,
// the per-line step at hpos 1,104, the replay of the first line's writes for
// the render pass, the walk of the tables that the machine clock makes while
// the render pass owns the writes (hdma_deferred), and dry steps on copies
// of the channels that only say what a step would cost.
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
// table byte), 8 per byte moved, 16 more per indirect address loaded. On the
// clock each byte is written at its own point of the line, which the PPU's
// log keeps.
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

// What a line step does with the bytes of its transfers.
enum class HdmaBytes {
    write, // to the B bus
    walk,  // the render pass writes them; only INIDISP is kept, for VRAM's blank test
    dry,   // nothing: the addresses move on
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
    uint32_t clocks = 0;
    if (c.indirect && !c.hdma_ended) {
        uint8_t lo = table_byte(m, c);
        uint8_t hi = table_byte(m, c);
        c.count = (uint16_t)(lo | (hi << 8));
        clocks = HDMA_INDIRECT_CLOCKS;
    }
    c.hdma_do_transfer = !c.hdma_ended;
    return clocks;
}

// The table from its start: at the frame start, and at the first line of a
// channel newly enabled by $420C. Returns the clocks it took.
static uint32_t restart_channel(DmaChannel& c, uint8_t* pending, SnesMachine* m, int n)
{
    *pending &= (uint8_t)~(1 << n);
    c.dma_enabled = 0;
    c.table_address = c.a_address;
    c.unit_pos = 0;
    return HDMA_CHANNEL_CLOCKS + load_entry(m, c);
}

// One line's bytes of a channel: A bus (indirect or table address) to the
// B bus, whatever the direction bit says. Byte k of the line is written at
// the middle of its 8 clocks after the step's first 8, when the clock runs
// the step (the beam is put back afterwards). Returns the bytes moved.
static uint32_t line_writes(SnesMachine* m, DmaChannel& c, uint32_t* byte_index, HdmaBytes bytes_to)
{
    const uint8_t mode = c.mode & 7;
    const uint8_t bytes = g_dma_unit_bytes[mode];
    if (bytes_to == HdmaBytes::dry) {
        if (c.indirect) c.count = (uint16_t)(c.count + bytes);
        else c.table_address = (uint16_t)(c.table_address + bytes);
        return bytes;
    }
    const bool write = bytes_to == HdmaBytes::write;
    const bool placed = write && !m->hdma_deferred && m->hpos == SNES_HDMA_HPOS;
    if (write) snes_dma_set_bus_source(PPU_SOURCE_HDMA);
    for (uint8_t i = 0; i < bytes; i++) {
        uint32_t src;
        if (c.indirect) src = ((uint32_t)c.indirect_bank << 16) | c.count++;
        else src = ((uint32_t)c.a_bank << 16) | c.table_address++;
        uint8_t b = (uint8_t)(c.b_address + g_dma_unit_offsets[mode][i]);
        if (write) {
            if (placed) {
                uint32_t at = SNES_HDMA_HPOS + 12 + 8 * (*byte_index);
                m->hpos = (uint16_t)(at < SNES_LINE_CLOCKS ? at : SNES_LINE_CLOCKS - 1);
            }
            (*byte_index)++;
            snes_write_bbus(m, b, snes_read(m, src));
        } else if (b == 0x00 && m->ppu) {
            m->ppu->regs.inidisp = snes_read(m, src);
        }
    }
    if (placed) m->hpos = SNES_HDMA_HPOS;
    if (write) snes_dma_set_bus_source(PPU_SOURCE_CPU);
    return bytes;
}

static uint32_t frame_step(SnesMachine* m, DmaChannel* ch, uint8_t* pending)
{
    uint32_t clocks = 0;
    for (int n = 0; n < 8; n++)
        if (ch[n].hdma_enabled) clocks += restart_channel(ch[n], pending, m, n);
    return clocks ? clocks + HDMA_OVERHEAD_CLOCKS : 0;
}

static uint32_t line_step(SnesMachine* m, DmaChannel* ch, uint8_t* pending, HdmaBytes bytes_to)
{
    uint32_t clocks = 0, bytes = 0;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = ch[n];
        if (!c.hdma_enabled) continue;
        if (*pending & (1 << n)) {
            clocks += restart_channel(c, pending, m, n);
            continue;
        }
        if (c.hdma_ended) continue;
        c.dma_enabled = 0;
        clocks += HDMA_CHANNEL_CLOCKS;
        if (c.hdma_do_transfer) clocks += HDMA_BYTE_CLOCKS * line_writes(m, c, &bytes, bytes_to);
        c.line_counter--;
        c.hdma_do_transfer = (c.line_counter >> 7) & 1;
        if ((c.line_counter & 0x7F) == 0) clocks += load_entry(m, c);
    }
    return clocks ? clocks + HDMA_OVERHEAD_CLOCKS : 0;
}

uint32_t snes_hdma_frame_start(DmaController* d)
{
    SnesMachine* m = d ? hdma_machine(d) : nullptr;
    return m ? frame_step(m, d->channel, &d->hdma_pending) : 0;
}

uint32_t snes_hdma_line(DmaController* d)
{
    SnesMachine* m = d ? hdma_machine(d) : nullptr;
    return m ? line_step(m, d->channel, &d->hdma_pending, HdmaBytes::write) : 0;
}

uint32_t snes_hdma_line_walk(DmaController* d)
{
    SnesMachine* m = d ? hdma_machine(d) : nullptr;
    return m ? line_step(m, d->channel, &d->hdma_pending, HdmaBytes::walk) : 0;
}

uint32_t snes_hdma_dry_frame_start(SnesMachine* m, DmaChannel* channels, uint8_t* pending)
{
    return m ? frame_step(m, channels, pending) : 0;
}

uint32_t snes_hdma_dry_line(SnesMachine* m, DmaChannel* channels, uint8_t* pending)
{
    return m ? line_step(m, channels, pending, HdmaBytes::dry) : 0;
}

void snes_hdma_replay_line(DmaController* d)
{
    if (!d) return;
    SnesMachine* m = hdma_machine(d);
    if (!m) return;
    uint32_t bytes = 0;
    for (int n = 0; n < 8; n++) {
        DmaChannel& c = d->channel[n];
        if (!c.hdma_enabled || c.hdma_ended || !c.hdma_do_transfer) continue;
        DmaChannel saved = c;
        line_writes(m, c, &bytes, HdmaBytes::write);
        c = saved;
    }
}
