// PNG decoding for the shader look-up textures, through the program's one
// checked PNG loader.
//
// Owns: nothing but the hand-over. Never: decodes anything but PNG, uploads
// a texture or keeps a picture.
#include "desktop/gl_png.h"

#include "launcher/png/png_file.h"

uint8_t* gl_png_load_rgba(const char* path, int* width, int* height)
{
    // Four channels always: a 3.3 core context has no luminance formats, so
    // grey images are widened here rather than uploaded as one channel.
    return png_file_load_rgba(path, width, height, 0);
}

void gl_png_free(uint8_t* pixels) { png_file_free(pixels); }
