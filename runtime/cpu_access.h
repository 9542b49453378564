// CPU-side memory access: the S-CPU's reads and writes as translated code
// and the interpreter see them, by (bank, 16-bit offset) on a CpuContext.
// They keep open_bus up to date, catch the machine and the coprocessors up
// before accesses that can observe time, feed the write logs and the APU's
// access accounting, and dispatch $2000-$5FFF of the system banks to the
// I/O registers. Also the per-access master-clock cost. (DRAM refresh is the
// machine timeline's, runtime/bus.h.)
//
// Work RAM is served without any call or catch-up; the ROM through a host
// pointer. No path allocates or logs (the off-rails report prints once).
#pragma once
#include <cstdint>

struct CpuContext;

// ---- Memory ----------------------------------------------------------------

uint8_t snes_cpu_read8(CpuContext* c, uint8_t bank, uint16_t offset);
// Low byte at offset; the high byte from offset + 1 within the same bank
// (the ROM path reads the two consecutive image bytes instead).
uint16_t snes_cpu_read16(CpuContext* c, uint8_t bank, uint16_t offset);
void snes_cpu_write8(CpuContext* c, uint8_t bank, uint16_t offset, uint8_t value);
void snes_cpu_write16(CpuContext* c, uint8_t bank, uint16_t offset, uint16_t value);

// ---- I/O dispatch ($2000-$5FFF of the system banks) -----------------------

uint8_t snes_io_read(uint16_t offset, uint8_t open_bus);
uint16_t snes_io_read16(uint16_t offset);
void snes_io_write(uint16_t offset, uint8_t value);
void snes_io_write16(uint16_t offset, uint16_t value);
// snes_read_io / snes_write_io on g_snes (0 / nothing without a machine).
uint8_t snes_read_io_global(uint16_t offset);
void snes_write_io_global(uint16_t offset, uint8_t value);
// The machine bus's APU port write: registered port hooks, then the port
// write itself (queued inside a frame, direct outside).
void snes_apu_port_write(uint16_t offset, uint8_t value);

// ---- Addresses and timing --------------------------------------------------

// Master clocks from the start of the instruction being run (g_cpu's clock)
// to the moment of the access being made: the interpreter sets it for every
// access it times (reads 4 clocks before their cycle ends, writes at the
// end), 0 elsewhere. The I/O dispatch catches the machine up to that moment.
extern uint32_t g_cpu_access_offset;

// Master clocks of one access at a 24-bit address: 6, 8 or 12.
uint32_t snes_access_cycles(uint32_t address);
// Battery-RAM offset of a CPU address, or -1.
int32_t snes_sram_offset(uint8_t bank, uint16_t offset);
// Work-RAM offset of a CPU address, or -1.
int32_t snes_wram_offset(uint8_t bank, uint16_t offset);
// Whether the address lies in the coprocessor window of the cartridge's map
// type (GSU and SA-1: everything outside work RAM and I/O; Cx4 and DSP-1:
// their $6000-$7FFF registers), where accesses go to the cartridge.
bool snes_in_chip_window(uint8_t bank, uint16_t offset);
// Host pointer for a ROM address; never null: unresolved addresses give the
// off-rails fallback buffer (g_offrails_fallback, itself never null while a
// machine exists). At least two bytes are readable at the result.
uint8_t* snes_offrails_romptr(uint32_t address);

// MEMSEL ($420D bit 0, as last written from the CPU side).
uint8_t snes_get_memsel();
void snes_set_memsel(uint8_t memsel);
// The last $420C value.
uint8_t snes_get_last_hdmaen();
void snes_set_last_hdmaen(uint8_t value);

// I/O and APU-port access counts in 1/256 units (each access adds 256).
uint64_t snes_io_access_count();
uint64_t snes_apu_port_access_count();
void snes_set_access_counts(uint64_t io, uint64_t apu_port);
// Console reset's share: both counts 0.
void snes_access_counts_reset();

// ---- Hooks the game module may set -----------------------------------------

// Called for CPU writes to work-RAM offsets $1E72-$1E79 with (offset, PC of
// the writing instruction).
extern void (*g_wram_watch_hook)(uint32_t wram_offset, uint32_t pc);
