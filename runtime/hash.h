// CRC-32 (the zlib/PNG polynomial) and SHA-256, plus the hex helpers the
// callers use to print and compare digests.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of a buffer: preset 0xFFFFFFFF, reflected polynomial 0xEDB88320,
// final XOR 0xFFFFFFFF. An empty buffer gives 0.
uint32_t crc32_compute(const void* data, uint64_t length);
// The bare table step over the bytes: no preset, no final inversion, so a
// caller can run one checksum over several pieces.
uint32_t crc32_update(uint32_t reg, const void* data, uint64_t length);

// One-shot SHA-256 (FIPS 180-4); out receives the usual 32 big-endian bytes.
void sha256_digest(const void* data, uint64_t length, uint8_t out[32]);

// Lower-case hex of n bytes into out (2n + 1 bytes with the NUL).
void hash_hex_lower(const uint8_t* bytes, size_t n, char* out);
// Parses exactly 2n hex digits (either case) into bytes; false on any other
// character or length.
bool hash_hex_parse(const char* text, uint8_t* bytes, size_t n);
// True when text is exactly 64 lower-case hex digits.
bool hash_is_sha256_hex_lower(const char* text);
