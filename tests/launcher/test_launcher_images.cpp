// The launcher's picture decoder: a picture of its own size loads, and a
// file whose few header bytes declare a huge picture is refused before any
// of it is decoded (a TGA has no signature, so any damaged file may read as
// one).
#include <gtest/gtest.h>

#include <string>

#include "launcher/platform/launcher_platform.h"
#include "tests/support/child_process.h"

namespace {

// An uncompressed (type 2) or run-length (type 10) true-colour TGA header.
std::string tga_header(int type, int width, int height)
{
    std::string h(18, '\0');
    h[2] = (char)type;
    h[12] = (char)(width & 0xFF);
    h[13] = (char)(width >> 8);
    h[14] = (char)(height & 0xFF);
    h[15] = (char)(height >> 8);
    h[16] = 32;    // bits per pixel
    h[17] = 0x28;  // top-left origin, 8 alpha bits
    return h;
}

}  // namespace

TEST(LauncherImages, APictureLoadsAndAHugeDeclaredOneIsRefusedUnread)
{
    const std::string dir = fresh_test_dir();
    const std::string small = dir + "/small.tga";
    write_whole_file(small, tga_header(2, 2, 2) + std::string(16, '\x7F'));
    int w = 0, h = 0;
    uint8_t* px = oui_image_load_rgba(small.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    oui_image_free(px);

    // 8192 x 8192 pixels from 21 bytes: one run-length packet and nothing
    // more. Decoded, it would be 256 MiB of picture.
    const std::string huge = dir + "/huge.tga";
    write_whole_file(huge, tga_header(10, 8192, 8192) + "\xFF\x10\x20\x30");
    w = h = 0;
    px = oui_image_load_rgba(huge.c_str(), &w, &h);
    EXPECT_EQ(px, nullptr);
    if (px) oui_image_free(px);
}
