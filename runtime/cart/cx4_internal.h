// Pieces shared by the Cx4 files: the bus, cycle spending, the cache, halt.
#pragma once
#include <cstdint>

#include "runtime/cart/cx4.h"

enum { CX4_MASK24 = 0xFFFFFF };

// Spends n Cx4 cycles; a pending bus access completes once its cycles are spent.
void cx4_step(Cx4State* x, uint32_t n);
// Halts; raises the interrupt unless it is disabled.
void cx4_halt(Cx4State* x);
// Makes the current page hold the program at pb; false when both pages are locked.
bool cx4_cache_load(Cx4State* x);
// Moves past the instruction just fetched, across the page end.
void cx4_advance(Cx4State* x);
uint8_t cx4_bus_read(Cx4State* x, uint32_t address);
void cx4_bus_write(Cx4State* x, uint32_t address, uint8_t value);
uint32_t cx4_bus_wait(const Cx4State* x, uint32_t address);
// Register read of offset addr & $3FF (no side effects).
uint8_t cx4_register_read(Cx4State* x, uint16_t addr);
// Executes one opcode (the fetch cycle has been spent).
void cx4_execute(Cx4State* x, uint16_t op);
