// The machine serializer: writes or reads the whole machine state over a
// StateStream, section by section in a fixed order. Because the stream's
// transfer is symmetric, one routine serves saves and loads; a load stream
// may peek ahead to recognise older layouts.
//
// Section order (the version is the one set with snes_set_state_version):
//   1. CPU block, the 24-byte MachineCpuState
//   2. APU
//   3. DMA controller (222 bytes; up to version 7 possibly the older 216)
//   4. PPU chunk
//   5. cartridge and coprocessors
//   6. version 6+: the 96-byte timing block (40-byte record after an older
//      DMA layout)
//   7. work RAM, 131,072 bytes
//   8. wram_port_addr, 4 bytes
//   9. version 7+: port_strobe, port_bit_index[2], port_shift[2]
//  10. version 8+: the controller ports' 58-byte block
//  11. version 10+: vblank_flag
// After the last section the CPU block's E byte is 0 in both directions.
#pragma once
#include <cstdint>

#include "runtime/machine.h"
#include "runtime/state_stream.h"

enum : uint32_t {
    SNES_STATE_VERSION = 10,       // what saves write
    SNES_STATE_VERSION_MIN = 6,    // oldest version a load accepts
    SNES_TIMING_BLOCK_SIZE = 96,
    SNES_TIMING_RECORD_OLD_SIZE = 40,
};

void snes_serialize(SnesMachine* machine, StateStream* s);
// After a run that left the stream in error: the name of the first section
// that did ("CPU", "APU", "DMA", "PPU", "cartridge", "timing", "work RAM",
// ...), or null.
const char* snes_serialize_failed_section();

// The version that serializers consult; 0 sets 10.
uint32_t snes_get_state_version();
void snes_set_state_version(uint32_t v);
