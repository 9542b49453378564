// PNG files as 8-bit RGBA pixels: the one PNG decoder of the program (the
// launcher's pictures, the flag sheet and the shader chain's look-up
// textures all come through here), behind a check of the file's chunks.
//
// A PNG file is untrusted: it is read whole (at most PNG_FILE_MAX_BYTES),
// and its chunk structure is walked before the decoder sees a byte of it.
// The signature comes first, then IHDR (13 bytes, a width and height of at
// least 1 whose product is at most PNG_FILE_MAX_PIXELS, a bit depth its
// colour type allows, compression and filter method 0, interlace 0 or 1);
// every chunk's length stays inside the file; the image data is one run of
// IDAT chunks, none of them empty, before IEND. Anything else is refused.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PNG_FILE_MAX_BYTES = 64u * 1024 * 1024,
    PNG_FILE_MAX_PIXELS = 4096u * 4096,  // 64 MiB of RGBA
};

// True when the bytes start with the PNG signature.
bool png_file_has_signature(const uint8_t* bytes, size_t size);
// The check above over a whole file in memory: null when it may be decoded
// (width and height filled), else why not.
const char* png_file_check(const uint8_t* bytes, size_t size, int* width, int* height);
// Reads, checks and decodes the file at path into RGBA rows, top row first
// (grey, grey + alpha and RGB gain the missing channels, 16-bit samples are
// reduced to 8 bits). A picture wider or taller than max_side (0: no limit
// beyond the pixel count) is refused before it is decoded. Null on any
// failure; free the result with png_file_free.
uint8_t* png_file_load_rgba(const char* path, int* width, int* height, int max_side);
void png_file_free(uint8_t* pixels);
