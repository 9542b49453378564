// A PNG of a whole X screen, taken by the test itself: for roads where the
// program's own screenshot cannot be asked for at the moment that matters
// (a window of a program the first one started, a job half way). For the
// 24-bit TrueColor screens Xvfb makes; needs Xlib (link PkgConfig::X11) and
// stb_image_write.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// The screen, once it shows something: a software-GL window caught while it
// puts its next frame on the screen reads all black now and then (Mesa on
// Xvfb), so shots that are black throughout are taken again.
inline bool x_screenshot(const std::string& display_name, const std::string& png_path, int tries = 20);

inline bool x_screenshot_once(const std::string& display_name, const std::string& png_path, bool* all_black)
{
    Display* d = XOpenDisplay(display_name.c_str());
    if (!d) return false;
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    bool ok = XGetWindowAttributes(d, root, &a) != 0;
    XImage* img = ok ? XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap) : nullptr;
    if (img) {
        std::vector<uint8_t> rgb(static_cast<size_t>(a.width) * a.height * 3);
        *all_black = true;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(img, x, y);
                uint8_t* o = &rgb[(static_cast<size_t>(y) * a.width + x) * 3];
                o[0] = static_cast<uint8_t>((p & img->red_mask) >> 16);
                o[1] = static_cast<uint8_t>((p & img->green_mask) >> 8);
                o[2] = static_cast<uint8_t>(p & img->blue_mask);
                if (o[0] | o[1] | o[2]) *all_black = false;
            }
        ok = stbi_write_png(png_path.c_str(), a.width, a.height, 3, rgb.data(), a.width * 3) != 0;
        XDestroyImage(img);
    } else {
        ok = false;
    }
    XCloseDisplay(d);
    return ok;
}

inline bool x_screenshot(const std::string& display_name, const std::string& png_path, int tries)
{
    for (int i = 0; i < tries; i++) {
        bool black = true;
        if (!x_screenshot_once(display_name, png_path, &black)) return false;
        if (!black) return true;
        usleep(50000);
    }
    return true;
}
