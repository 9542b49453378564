// The checked PNG loader (see the header).
//
// Owns: the program's PNG decoder (a private copy of stb_image, PNG only)
// and the chunk walk in front of it. Never: hands the decoder a file the walk
// refused, reads a file larger than its bound, or decodes more pixels than
// the bound allows.
#include "launcher/png/png_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MALLOC std::malloc
#define STBI_REALLOC std::realloc
#define STBI_FREE std::free
#include <stb/stb_image.h>

#include "runtime/bounded_read.h"
#pragma GCC diagnostic pop

static const uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

static uint32_t be32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static bool type_is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The bit depths each colour type allows.
static bool depth_allowed(uint8_t colour, uint8_t depth)
{
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

bool png_file_has_signature(const uint8_t* bytes, size_t size)
{
    return bytes && size >= sizeof k_signature && std::memcmp(bytes, k_signature, sizeof k_signature) == 0;
}

const char* png_file_check(const uint8_t* bytes, size_t size, int* width, int* height)
{
    if (!png_file_has_signature(bytes, size)) return "not a PNG file";
    if (size > PNG_FILE_MAX_BYTES) return "the file is too large";
    size_t at = sizeof k_signature;
    bool seen_data = false, data_ended = false, first = true;
    uint32_t w = 0, h = 0;
    for (;;) {
        if (size - at < 12) return "the file ends inside a chunk";
        const uint32_t length = be32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        if (length > 0x7FFFFFFFu || length > size - at - 12) return "a chunk runs past the end of the file";
        for (int i = 0; i < 4; i++) {
            const uint8_t c = type[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "a chunk has no name";
        }
        const uint8_t* data = type + 4;
        if (first) {
            if (!type_is(type, "IHDR") || length != 13) return "the file does not start with its header";
            w = be32(data);
            h = be32(data + 4);
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return "the picture has no size";
            if ((uint64_t)w * h > PNG_FILE_MAX_PIXELS) return "the picture is too large";
            if (!depth_allowed(data[9], data[8]) || data[10] != 0 || data[11] != 0 || data[12] > 1)
                return "the header names no picture format";
            first = false;
        } else if (type_is(type, "IHDR")) {
            return "the file has a second header";
        } else if (type_is(type, "IDAT")) {
            // An empty data chunk carries nothing, and the decoder copies
            // from it as if it did.
            if (length == 0) return "an image data chunk is empty";
            if (data_ended) return "the image data is split by another chunk";
            seen_data = true;
        } else if (type_is(type, "IEND")) {
            if (!seen_data) return "the file has no image data";
            break;
        } else if (seen_data) {
            data_ended = true;
        }
        at += 12 + (size_t)length;
    }
    if (width) *width = (int)w;
    if (height) *height = (int)h;
    return nullptr;
}

uint8_t* png_file_load_rgba(const char* path, int* width, int* height, int max_side)
{
    if (!path || !*path || !width || !height) return nullptr;
    // The whole file within the bound, through the shared reader: a FIFO
    // named like a picture is refused instead of waited on.
    size_t size = 0;
    BoundedRead info;
    uint8_t* bytes = bounded_read_file(path, PNG_FILE_MAX_BYTES, &size, &info);
    if (!bytes) return nullptr;
    int w = 0, h = 0;
    stbi_uc* px = nullptr;
    int dw = 0, dh = 0, channels = 0;
    if (!png_file_check(bytes, size, &w, &h) && (max_side <= 0 || (w <= max_side && h <= max_side)))
        px = stbi_load_from_memory(bytes, (int)size, &dw, &dh, &channels, 4);
    std::free(bytes);
    if (!px) return nullptr;
    if (dw != w || dh != h) {
        stbi_image_free(px);
        return nullptr;
    }
    *width = w;
    *height = h;
    return px;
}

void png_file_free(uint8_t* pixels) { stbi_image_free(pixels); }
