// Shared between the SuperFX core files; not for other modules.
#pragma once
#include <cstdint>

#include "runtime/cart/gsu.h"

// 21 MHz (CLSR bit 0) or 10.7 MHz costs.
inline uint32_t gsu_mem_cost(const GsuState* g) { return (g->reg.clsr & 1) ? 5u : 6u; }
inline uint32_t gsu_cycle(const GsuState* g) { return (g->reg.clsr & 1) ? 1u : 2u; }

void gsu_refresh_masks(GsuState* g);
uint8_t gsu_rom_byte(const GsuState* g, uint32_t offset);
// Null when the GSU has no RAM.
uint8_t* gsu_ram_ptr(const GsuState* g, uint32_t offset);
void gsu_finish_rom(GsuState* g);
void gsu_finish_ram(GsuState* g);
uint8_t gsu_colour_value(const GsuState* g, uint8_t source);

void gsu_plot(GsuState* g);
void gsu_rpix(GsuState* g);
void gsu_flush_pixels(GsuState* g, int which);
// Colour of pixel (x, y) in RAM by the character layout; spends per plane
// when `timed`.
uint8_t gsu_read_pixel(GsuState* g, uint8_t x, uint8_t y, bool timed);

void gsu_note_start(GsuState* g);
void gsu_arm_peer(GsuState* g);
void gsu_try_capture(GsuState* g);
// Copies the fields after `peer` (the peer's own) from src to dst.
void gsu_copy_peer_tail(GsuState* dst, const GsuState* src);
