// The cartridge's internal header: whether an image can be a SNES ROM at all
// (a size some cartridge has, a 64-byte header block at one of the places a
// map puts it) and what that header says (title, map mode, chip, sizes,
// region, checksum). The code generator applies the same rules to the same
// bytes, so a file the program refuses is one it would never be built for.
//
// Header block, 64 bytes at $7FC0 (LoROM), $FFC0 (HiROM) or $40FFC0
// (ExHiROM) of the image:
//   offset  size  field
//   $00     21    title, ASCII
//   $15     1     map mode
//   $16     1     chip (cartridge type)
//   $17     1     ROM size, 1 KiB << n
//   $18     1     battery RAM size, 1 KiB << n (0: none)
//   $19     1     region
//   $1A     1     developer ($33: an extended header sits before the block)
//   $1B     1     version
//   $1C     2     checksum complement, little-endian
//   $1E     2     checksum, little-endian
//   $3C     2     emulation-mode reset vector, little-endian
//
// Reads only inside the image it is given; never allocates.
#pragma once
#include <cstddef>
#include <cstdint>

enum RomHeaderVerdict : int32_t {
    ROM_HEADER_OK = 0,
    ROM_HEADER_EMPTY,      // no bytes at all
    ROM_HEADER_TOO_SHORT,  // below 32 KiB: no header place fits
    ROM_HEADER_TOO_LARGE,  // above 16 MiB, the largest map
    ROM_HEADER_ODD_SIZE,   // not a whole number of kilobytes
    ROM_HEADER_NONE,       // no place holds something that reads as a header
    ROM_HEADER_TRUNCATED,  // the header declares at least twice the image
};

enum : uint32_t {
    ROM_HEADER_MIN_IMAGE = 0x8000,
    ROM_HEADER_MAX_IMAGE = 16u * 1024 * 1024,
    ROM_HEADER_MIN_SCORE = 6,
};

enum RomHeaderPlace : int32_t { ROM_HEADER_LOROM = 0, ROM_HEADER_HIROM = 1, ROM_HEADER_EXHIROM = 2 };

struct RomHeaderInfo {
    int32_t verdict;        // RomHeaderVerdict
    int32_t place;          // RomHeaderPlace of the best block (valid with a score)
    int32_t score;          // how much the best block looks like a header
    uint32_t offset;        // of that block in the image
    uint32_t image_size;
    uint32_t declared_size; // 1 KiB << the size byte, 0 when the byte is out of range
    char title[22];         // printable ASCII, blanks trimmed
    uint8_t map_mode, chip, rom_size_code, sram_code, region_code, version;
    uint16_t checksum, complement, computed_checksum;
    bool checksum_ok;       // complement and checksum agree with the image's sum
};

// The 16-bit sum of the image as the console sees it: a size that is not a
// power of two has its tail mirrored up to the next power of two.
uint16_t rom_header_image_checksum(const uint8_t* image, size_t size);
// Fills out for image (a copier header already taken off). True when the
// verdict is ROM_HEADER_OK; the fields of the best block are filled whenever
// one was scored, so a refusal can still name what it found.
bool rom_header_read(const uint8_t* image, size_t size, RomHeaderInfo* out);
// The battery RAM a game module made from this image has, in bytes (0 for
// none), by the code generator's rule: 1 KiB << the size byte (1..10); a
// SuperFX cartridge takes the larger of that and its extended header's
// expansion-RAM byte, and 32 KiB when both say none. Needs a scored block.
uint32_t rom_header_battery_ram_size(const uint8_t* image, size_t size, const RomHeaderInfo* info);
// The region byte in words ("USA", "Japan", ...; "Unknown" past the table).
const char* rom_header_region_name(uint8_t region_code);
