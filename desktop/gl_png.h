// PNG decoding for shader look-up textures (stb_image, PNG only). The
// decoder's symbols stay private to gl_png.cpp, so another module may carry
// its own copy of stb_image without a clash.
#pragma once
#include <cstdint>

// Decodes the PNG file at path into 8-bit RGBA rows, top row first (16-bit
// images are reduced to 8 bits; grey, grey + alpha and RGB gain the missing
// channels). Null when the file cannot be read or is not a PNG. Free the
// result with gl_png_free.
uint8_t* gl_png_load_rgba(const char* path, int* width, int* height);
void gl_png_free(uint8_t* pixels);
