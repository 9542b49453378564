// Pictures as GL textures for the launcher. A PNG file goes to the
// program's checked PNG loader; the other formats (TGA above all) to a copy
// of stb_image kept private to this file, built without its PNG decoder so
// no PNG reaches it. Both allocate with malloc, so one free serves both.
// Decoding happens once per run at the frame loop's set-up, never per frame.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO_WARNINGS
#define STBI_NO_PNG
#define STBI_MALLOC std::malloc
#define STBI_REALLOC std::realloc
#define STBI_FREE std::free
#include <stb/stb_image.h>

#include "launcher/platform/launcher_platform.h"
#include "launcher/png/png_file.h"
#include "runtime/bounded_read.h"

// Whether path is a regular file (a FIFO would wait for a writer, and no
// picture is a device or a folder), and whether it starts as a PNG does.
static bool regular_file(const char* path, bool* png)
{
    uint8_t head[8] = {};
    BoundedRead info;
    FILE* f = bounded_fopen(path, UINT64_MAX, &info);
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    *png = png_file_has_signature(head, n);
    return true;
}

uint8_t* oui_image_load_rgba(const char* path, int* width, int* height)
{
    bool png = false;
    if (!path || !*path || !regular_file(path, &png)) return nullptr;
    if (png) return png_file_load_rgba(path, width, height, OUI_IMAGE_MAX_SIDE);
    // The header first: a few damaged bytes can declare a picture of
    // gigabytes (a TGA has no signature, so any file may read as one), and
    // decoding it would take that memory and seconds of time.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info(path, &w, &h, &channels) || w <= 0 || h <= 0 || w > OUI_IMAGE_MAX_SIDE || h > OUI_IMAGE_MAX_SIDE)
        return nullptr;
    return stbi_load(path, width, height, &channels, 4);
}

void oui_image_free(uint8_t* pixels) { std::free(pixels); }

void oui_image_key(uint8_t* px, int width, int height, int tolerance)
{
    if (!px || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    int kr = px[0], kg = px[1], kb = px[2];
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; i++) {
        uint8_t* p = px + i * 4;
        int dr = p[0] - kr, dg = p[1] - kg, db = p[2] - kb;
        if (dr < 0) dr = -dr;
        if (dg < 0) dg = -dg;
        if (db < 0) db = -db;
        if (dr <= tolerance && dg <= tolerance && db <= tolerance) p[3] = 0;
    }
}

static LauncherTexture upload(uint8_t* px, int w, int h)
{
    LauncherTexture t = {0, 0, 0};
    GLuint id = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

static LauncherTexture load(const char* path, bool keyed, int tolerance)
{
    int w = 0, h = 0;
    uint8_t* px = oui_image_load_rgba(path, &w, &h);
    if (!px) return LauncherTexture{0, 0, 0};
    if (keyed) oui_image_key(px, w, h, tolerance);
    LauncherTexture t = upload(px, w, h);
    oui_image_free(px);
    return t;
}

LauncherTexture oui_texture_load(const char* path) { return load(path, false, 0); }
LauncherTexture oui_texture_load_keyed(const char* path, int tolerance) { return load(path, true, tolerance); }

void oui_texture_delete(LauncherTexture* t)
{
    if (!t) return;
    if (t->id) {
        GLuint id = t->id;
        glDeleteTextures(1, &id);
    }
    t->id = 0;
}
