// PlayStation memory-card images: the blank formatted 128 KiB image that
// "New" writes, and the card's directory, read to show which of its 15 data
// blocks are in use.
//
// Card image (131,072 bytes: 16 blocks of 8,192; block 0 is 64 frames of 128
// bytes, each frame's byte 127 is the XOR of its bytes 0..126):
//   frame 0        header: "MC", zeros, check byte
//   frames 1..15   directory, one per data block: byte 0 the block state
//                  (0xA0 free, 0x51 first block of a save, 0x52 middle,
//                  0x53 last, 0xA1..0xA3 the same deleted), bytes 8..9 the
//                  next block (0xFFFF none)
//   frames 16..35  broken-sector list: bytes 0..3 0xFFFFFFFF (none),
//                  bytes 8..9 0xFFFF
//   frames 36..62  zero
//   frame 63       copy of frame 0
//   blocks 1..15   save data (0xFF when blank)
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    MEMCARD_SIZE = 131072,
    MEMCARD_FRAME = 128,
    MEMCARD_BLOCKS = 15,
};

uint8_t memcard_frame_check(const uint8_t* frame);
void memcard_format_blank(uint8_t* image /* MEMCARD_SIZE bytes */);
// Writes the blank image through "%s.tmp" and a rename: 0 on success, -1
// when the path is empty or anything fails (an existing file is kept then).
int write_blank_memcard(const char* path);

// What the card's directory says.
struct MemcardUsage {
    bool formatted;   // the header frame carries "MC"
    uint16_t mask;    // bit i set: data block i + 1 holds a save
};
// Reads the directory of a card image. False when the file is not a regular
// file of exactly MEMCARD_SIZE bytes (the raw .mcd/.mcr/.mc layout) or
// cannot be read; usage is then zero.
bool memcard_read_usage(const char* path, MemcardUsage* usage);
// The same from an image in memory.
void memcard_usage_of_image(const uint8_t* image, MemcardUsage* usage);
// Number of set bits among the 15 block bits.
int memcard_blocks_used(uint16_t mask);
