// Frame thumbnails: the nearest-neighbour reduction to 128 x 112 for every
// picture size the host presents, and the lazy record: a thumbnail shows the
// frame last offered before it was taken, and is scaled only then.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/state/frame_thumb.h"

namespace {

// Every pixel holds its own position, so a wrong source pixel shows.
std::vector<uint32_t> numbered_frame(int w, int h)
{
    std::vector<uint32_t> f((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f[(size_t)y * w + x] = (uint32_t)(y << 12 | x);
    return f;
}

TEST(FrameThumb, ScalingTakesTheNearestSourcePixelForEveryPictureSize)
{
    struct Size {
        int w, h;
    } sizes[] = {{256, 224}, {256, 239}, {512, 448}, {608, 224}, {300, 200}, {128, 112}, {129, 113}, {64, 64},
                 {1, 1},     {3, 700}};
    for (const Size& s : sizes) {
        std::vector<uint32_t> frame = numbered_frame(s.w, s.h);
        std::vector<uint32_t> out(FRAME_THUMB_PIXELS, 0);
        frame_thumb_scale(out.data(), frame.data(), s.w, s.h);
        int wrong = 0;
        for (int y = 0; y < FRAME_THUMB_HEIGHT; y++)
            for (int x = 0; x < FRAME_THUMB_WIDTH; x++) {
                uint32_t expect = frame[(size_t)(y * s.h / FRAME_THUMB_HEIGHT) * s.w + x * s.w / FRAME_THUMB_WIDTH];
                wrong += out[y * FRAME_THUMB_WIDTH + x] != (expect | 0xFF000000u);
            }
        EXPECT_EQ(wrong, 0) << s.w << " x " << s.h;
    }
}

TEST(FrameThumb, AThumbnailShowsTheLastFrameOfferedBeforeItIsTaken)
{
    FrameThumb t = {};
    EXPECT_EQ(frame_thumb_pixels(&t), nullptr);
    EXPECT_FALSE(frame_thumb_present(&t));
    std::vector<uint32_t> a(256 * 224, 0x00111111u), b(256 * 224, 0x00222222u);
    frame_thumb_offer(&t, a.data(), 256, 224);
    frame_thumb_offer(&t, b.data(), 256, 224);
    EXPECT_TRUE(frame_thumb_present(&t));
    // Offering only remembers: what the pixels hold when the thumbnail is
    // taken is what it shows (the host draws nothing in between).
    b[0] = 0x00ABCDEFu;
    const uint32_t* px = frame_thumb_pixels(&t);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xFFABCDEFu);
    EXPECT_EQ(px[1], 0xFF222222u);
    // Once taken it no longer looks at the frame.
    b[0] = 0x00000001u;
    EXPECT_EQ(frame_thumb_pixels(&t)[0], 0xFFABCDEFu);
    // Null or empty frames leave it; a frame taken at once is scaled now.
    frame_thumb_offer(&t, nullptr, 256, 224);
    frame_thumb_offer(&t, a.data(), 0, 224);
    frame_thumb_offer(&t, a.data(), 256, -1);
    EXPECT_EQ(frame_thumb_pixels(&t)[0], 0xFFABCDEFu);
    frame_thumb_take(&t, a.data(), 256, 224);
    a[0] = 0x00999999u;
    EXPECT_EQ(frame_thumb_pixels(&t)[0], 0xFF111111u);
    frame_thumb_clear(&t);
    EXPECT_EQ(frame_thumb_pixels(&t), nullptr);
}

}  // namespace
