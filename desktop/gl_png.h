// PNG decoding for shader look-up textures: the program's checked PNG
// loader (launcher/png/png_file.h), which bounds the file and the
// picture and walks the chunks before anything is decoded.
#pragma once
#include <cstdint>

// Decodes the PNG file at path into 8-bit RGBA rows, top row first (16-bit
// images are reduced to 8 bits; grey, grey + alpha and RGB gain the missing
// channels). Null when the file cannot be read, is not a PNG or fails the
// loader's checks. Free the result with gl_png_free.
uint8_t* gl_png_load_rgba(const char* path, int* width, int* height);
void gl_png_free(uint8_t* pixels);
