// The page table of the CPU-side map: the 24-bit space cut into 4,096 pages
// of 4 KiB, each either pointing straight at work RAM, battery RAM or ROM
// bytes (with the page's access speed and what the interpreter's counters
// make of it) or left to the full access path of cpu_access.cpp, which
// serves I/O, coprocessor windows, the LoROM open-bus hole and every page
// whose bytes are not one straight run of a buffer.
//
// The table is derived from the same map rules the full path follows
// (snes_sram_offset, cart_rom_pointer, the chip windows), so a page gives
// exactly the byte, the speed and the counts the full path would. It is
// built when a run of the interpreter bridge finds the machine, the
// cartridge or a mapping input changed (cpu_pages_begin) and rebuilt when a
// bank switch or MEMSEL changes the map while it is in use. Coprocessor
// windows (SA-1, GSU, Cx4, DSP-1 registers) stay with their handlers: every
// S-CPU access there first brings the chip up to the CPU clock.
//
// Never allocates, locks or logs; the table is a fixed array.
#pragma once
#include <cstdint>

struct CpuContext;

enum : uint8_t {
    CPU_PAGE_NONROM = 1u << 0,     // reads count as reads outside ROM and work RAM
    CPU_PAGE_VOLATILE = 1u << 1,   // every address of the page is volatile for the bridge
    CPU_PAGE_WATCHED = 1u << 2,    // work RAM holding $1E72-$1E79 (the watch hook's range)
    CPU_PAGE_WRITE_DROP = 1u << 3, // writes change nothing (ROM)
};

struct CpuPage {
    const uint8_t* read; // host address of the page's first byte; null: the full path
    uint8_t* write;      // likewise for writes (null with WRITE_DROP: the write is dropped)
    uint8_t speed;       // master clocks of one access
    uint8_t flags;       // CPU_PAGE_*
    uint16_t wram_base;  // work-RAM offset >> 12 of a work-RAM page (watch hook)
};

enum : uint32_t { CPU_PAGE_SHIFT = 12, CPU_PAGE_COUNT = 1u << (24 - CPU_PAGE_SHIFT), CPU_PAGE_MASK = 0xFFF };

extern CpuPage g_cpu_pages[CPU_PAGE_COUNT];
// True while the table describes the current machine for the run in
// progress; the bus callbacks use it only then.
extern bool g_cpu_pages_live;

// Run entry: checks the table against the machine and its mapping inputs
// (rebuilding it when they changed) and makes it live for the context's
// work RAM. Returns the previous live state for cpu_pages_end.
bool cpu_pages_begin(CpuContext* ctx);
void cpu_pages_end(bool previous);
// The map changed (an S-DD1 bank register, MEMSEL, a new or destroyed
// machine): rebuilt now when live, else at the next cpu_pages_begin.
void cpu_pages_invalidate();
// Builds the table for the current machine and work RAM (tests).
void cpu_pages_build(uint8_t* wram);
