// PNG decoding for the shader look-up textures through a private copy of
// stb_image.
//
// Owns: the decoder's symbols (static, so no other copy clashes). Never:
// decodes anything but PNG, uploads a texture or keeps a picture.
#include "desktop/gl_png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

uint8_t* gl_png_load_rgba(const char* path, int* width, int* height)
{
    int w = 0, h = 0, channels = 0;
    // Four channels always: a 3.3 core context has no luminance formats, so
    // grey images are widened here rather than uploaded as one channel.
    stbi_uc* p = stbi_load(path, &w, &h, &channels, 4);
    if (!p || w < 1 || h < 1) {
        if (p) stbi_image_free(p);
        return nullptr;
    }
    *width = w;
    *height = h;
    return p;
}

void gl_png_free(uint8_t* pixels)
{
    if (pixels) stbi_image_free(pixels);
}
