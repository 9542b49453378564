// Reading a test's PNG screenshot (the launcher's UI script shots, the
// message window's) and counting the pixels near a palette colour.
#pragma once
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    bool ok() const { return w > 0 && h > 0; }
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

inline Image load_png(const std::string& path)
{
    Image img;
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (!px) return Image{};
    img.rgb.assign(px, px + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(px);
    return img;
}

inline bool near_colour(const uint8_t* px, const float c[3], int tolerance)
{
    for (int i = 0; i < 3; i++)
        if (std::abs(px[i] - static_cast<int>(std::lround(c[i] * 255))) > tolerance) return false;
    return true;
}

// Pixels within a tolerance of a palette colour inside a rectangle.
inline int count_colour(const Image& img, int x0, int y0, int x1, int y1, const float c[4], int tolerance = 28)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++)
            if (near_colour(img.at(x, y), c, tolerance)) n++;
    return n;
}

// Pixels that differ (by more than 30 over the three channels) between two
// pictures of one size inside a rectangle; -1 when they cannot be compared.
inline int changed_pixels(const Image& a, const Image& b, int x0, int y0, int x1, int y1)
{
    if (!a.ok() || !b.ok() || a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (int y = y0; y < y1 && y < a.h; y++)
        for (int x = x0; x < x1 && x < a.w; x++) {
            const uint8_t* p = a.at(x, y);
            const uint8_t* q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) n++;
        }
    return n;
}
