// The X server's own picture of its screen, for the window tests that drive
// a program with xdotool: what the player sees, without the program's help.
// Xlib stays in this file (its macros would clash with other headers), and
// comes after the test headers for the same reason.
#include "tests/launcher_window/window_test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool save_png(const Image& img, const std::string& path)
{
    return img.ok() && stbi_write_png(path.c_str(), img.w, img.h, 3, img.rgb.data(), img.w * 3) != 0;
}

Image grab_screen(const std::string& display)
{
    Image img;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return img;
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, root, &a)) {
        XImage* x = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
        if (x) {
            img.w = a.width;
            img.h = a.height;
            img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
            for (int y = 0; y < img.h; y++)
                for (int xx = 0; xx < img.w; xx++) {
                    unsigned long p = XGetPixel(x, xx, y);
                    uint8_t* o = &img.rgb[(static_cast<size_t>(y) * img.w + xx) * 3];
                    o[0] = static_cast<uint8_t>(p >> 16);
                    o[1] = static_cast<uint8_t>(p >> 8);
                    o[2] = static_cast<uint8_t>(p);
                }
            XDestroyImage(x);
        }
    }
    XCloseDisplay(d);
    return img;
}
