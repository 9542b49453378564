// The guarded envelope: binds a save-state image to one build of the game
// code (the title's variant id) and detects damage.
//
//   offset  size  field
//   0       7     "KVGUARD"
//   7       1     envelope version 0x01
//   8       8     u64 payload length L
//   16      32    id, zero-padded (at most 31 characters)
//   48      L     payload: a complete "SLTR" image
//   48+L    4     u32 CRC-32 of bytes 0 .. 48+L-1
// Total L + 52 bytes.
#pragma once
#include <cstdint>

enum : uint32_t { GUARD_HEADER_SIZE = 48, GUARD_TRAILER_SIZE = 4, GUARD_ID_SIZE = 32 };

// Non-null, non-empty and shorter than 32 characters.
bool savestate_guard_id_ok(const char* id);
// Completes an envelope around a payload already at buffer + 48. Returns
// L + 52 (also for a null buffer: a size query), 0 on failure.
uint64_t savestate_guard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* id);
// Checks an envelope and hands out its payload; without an id a bare image
// passes through unchanged.
bool savestate_guard_unwrap(const uint8_t* image, uint64_t length, const char* id, const uint8_t** payload,
                            uint64_t* payload_length);
