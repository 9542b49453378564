// DMA and HDMA: eight channels programmed through $43x0-$43xF moving bytes
// between the A bus (24-bit addresses) and the B bus ($21xx). General-purpose
// DMA runs to completion inside its $420B write; HDMA transfers a few bytes
// per visible line, driven by the machine clock at hpos 1,104 or, when HDMA
// is deferred, by the render pass. Per-byte paths allocate and log nothing
// (the KORVANE_DMA_DEBUG lines aside, which are capped).
#pragma once
#include <cstdint>

struct SnesMachine;
struct StateStream;

// One channel; mirrors the 26-byte stored record field for field (the record
// is written field by field, never copied).
struct DmaChannel {
    uint8_t b_address;        //  0 $43x1
    uint8_t reserved1;        //  1
    uint16_t a_address;       //  2 $43x2/$43x3
    uint8_t a_bank;           //  4 $43x4
    uint8_t reserved5;        //  5
    uint16_t count;           //  6 $43x5/$43x6: byte count (DMA), indirect address (HDMA)
    uint8_t indirect_bank;    //  8 $43x7
    uint8_t reserved9;        //  9
    uint16_t table_address;   // 10 $43x8/$43x9
    uint8_t line_counter;     // 12 $43xA
    uint8_t spare;            // 13 $43xB / $43xF
    uint8_t dma_enabled;      // 14 this channel's bit of the last $420B
    uint8_t hdma_enabled;     // 15 this channel's bit of the last $420C
    uint8_t mode;             // 16 $43x0 bits 0-2
    uint8_t fixed;            // 17 $43x0 bit 3
    uint8_t decrement;        // 18 $43x0 bit 4
    uint8_t indirect;         // 19 $43x0 bit 6
    uint8_t direction;        // 20 $43x0 bit 7: 1 = B bus to A bus
    uint8_t bit5;             // 21 $43x0 bit 5, kept
    uint8_t hdma_do_transfer; // 22 HDMA transfers on the coming line
    uint8_t hdma_ended;       // 23 HDMA table ended for this frame
    uint8_t unit_pos;         // 24 position within the current unit (0-3)
    uint8_t reserved25;       // 25
};
static_assert(sizeof(DmaChannel) == 26, "DmaChannel mirrors the 26-byte stored record");

enum : uint32_t {
    DMA_CHANNEL_RECORD_SIZE = 26,
    DMA_SECTION_SIZE = 222,
    DMA_SECTION_OLD_SIZE = 216,
};

struct DmaController {
    SnesMachine* machine;     // the bus it transfers on
    uint8_t hdma_pending;     // bit n: channel n loads its table at its next HDMA line
    DmaChannel channel[8];
    uint32_t gp_overhead;     // overhead units left for the general-purpose transfer
    uint8_t gp_active;        // a general-purpose transfer is in progress
};

// Bytes per unit and the B-address offset of each unit position, by mode.
// Every row has four entries so that any unit position 0-3 stays inside it.
extern const uint8_t g_dma_unit_bytes[8];
extern const uint8_t g_dma_unit_offsets[8][4];

// Allocates a controller with reset values (machine pointer null until the
// machine reset attaches it).
DmaController* dma_create();

void snes_dma_write_reg(DmaController* d, uint16_t address, uint8_t value);
uint8_t snes_dma_read_reg(DmaController* d, uint16_t address);
// A $420B write (hdma false) or a $420C write (hdma true).
void snes_dma_start(DmaController* d, uint8_t mask, bool hdma);
// One step of the general-purpose transfer; false when nothing is running.
bool snes_dma_step(DmaController* d);
// Moves one byte between the A-bus address and the B-bus register.
void snes_dma_transfer_unit(DmaController* d, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool b_to_a,
                            int channel);
// HDMA at the frame start and at one visible line; both return the master
// clocks HDMA held the bus (0 when no channel was served) and stop the
// general-purpose transfer of every channel they serve.
uint32_t snes_hdma_frame_start(DmaController* d);
uint32_t snes_hdma_line(DmaController* d);
// The machine clock's line step while the render pass makes HDMA's writes:
// the tables move, the time is counted and the general-purpose transfers are
// stopped as by snes_hdma_line, but nothing reaches the B bus except the
// INIDISP value, kept in the PPU's register so that VRAM knows whether the
// beam is in forced blank.
uint32_t snes_hdma_line_walk(DmaController* d);
// The same steps on copies of the channels and the pending mask, moving no
// byte: what they would cost, for a caller that passes time without running
// the machine. Only the tables are read (through snes_read), so they must lie
// where reading has no side effect.
uint32_t snes_hdma_dry_frame_start(SnesMachine* m, DmaChannel* channels, uint8_t* pending);
uint32_t snes_hdma_dry_line(SnesMachine* m, DmaChannel* channels, uint8_t* pending);
// The first line's HDMA writes without moving any channel (render pass).
void snes_hdma_replay_line(DmaController* d);
void snes_dma_reset(DmaController* d);

// The 222-byte section. On a load stream the older 216-byte layout is
// recognised by peeking at the next section's header.
void snes_dma_serialize(DmaController* d, StateStream* s);
// The same with the machine serializer's controls: accept_old_layout lets a
// load recognise the 216-byte layout (state versions up to 7); *was_old
// (may be null) tells whether it did. Returns false, marking the stream's
// error flag and leaving the controller unchanged, when a loaded section
// holds a value outside its range (mode, unit position, flag bytes).
bool snes_dma_serialize_ex(DmaController* d, StateStream* s, bool accept_old_layout, bool* was_old);

uint8_t snes_dma_get_hdma_mask(const DmaController* d);
void snes_dma_set_hdma_mask(DmaController* d, uint8_t mask);
// KORVANE_DMA_DEBUG set (even empty); decided on first use.
bool snes_dma_debug_enabled();

// The origin of the B-bus write in progress: 0 CPU, 1 general-purpose DMA,
// 2 HDMA (the PPU's write log reads it).
uint8_t snes_dma_bus_source();
// Sets it (and the PPU's g_ppu_write_source with it).
void snes_dma_set_bus_source(uint8_t source);

// Called for each general-purpose channel that writes VRAM ($2118/$2119)
// with (A bank, A address, VMADD, byte count); never set by the runtime.
extern void (*g_dma_vram_hook)(uint8_t a_bank, uint16_t a_address, uint16_t vmadd, uint32_t count);
