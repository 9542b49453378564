// The memory stream's large transfers: a load, and a save over an earlier
// image, compare before they copy and rewrite only the blocks that differ;
// whatever differs, and wherever, the result is the plain copy's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/state_stream.h"

namespace {

TEST(StateStream, CopyOfChangedBlocksEndsEqualWhereverTheyDiffer)
{
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 4096, 70001};
    for (size_t n : sizes) {
        std::vector<uint8_t> src(n);
        for (size_t i = 0; i < n; i++) src[i] = (uint8_t)(i * 7 + 3);
        std::vector<size_t> spots = {0, 1023, 1024, 2047, n / 2, n - 1};
        for (size_t at : spots) {
            if (at >= n) continue;
            std::vector<uint8_t> dst = src;
            dst[at] ^= 0x5A;
            EXPECT_TRUE(state_copy_changed(dst.data(), src.data(), n)) << n << " at " << at;
            EXPECT_EQ(dst, src) << n << " at " << at;
        }
        std::vector<uint8_t> same = src;
        EXPECT_FALSE(state_copy_changed(same.data(), src.data(), n)) << n;
        EXPECT_EQ(same, src);
    }
}

// One large transfer through a stream in each direction, with the stream's
// far side holding nearly the same bytes (the last image, the machine).
TEST(StateStream, LargeTransfersGiveThePlainCopysResult)
{
    std::vector<uint8_t> object(STATE_COMPARE_MIN * 3 + 5);
    for (size_t i = 0; i < object.size(); i++) object[i] = (uint8_t)(i * 13);
    for (bool over : {false, true}) {
        SCOPED_TRACE(over ? "save over an earlier image" : "save into a fresh buffer");
        std::vector<uint8_t> image(object.size() + 8, 0xEE);
        std::memcpy(image.data() + 4, object.data(), object.size());
        image[4 + STATE_COMPARE_MIN * 2] ^= 1;  // the earlier image differs here
        StateStream s;
        state_stream_mem_init(&s, image.data(), image.size(), true);
        s.over_image = over ? 1 : 0;
        s.pos = 4;
        state_bytes(&s, object.data(), object.size());
        EXPECT_EQ(s.error, 0);
        EXPECT_EQ(std::memcmp(image.data() + 4, object.data(), object.size()), 0);
        EXPECT_EQ(image[3], 0xEE);
        EXPECT_EQ(image[4 + object.size()], 0xEE);
    }
    // A load into an object that differs from the image in one byte, and
    // one that is cut short (nothing is written).
    std::vector<uint8_t> image(object);
    std::vector<uint8_t> target(object);
    target[object.size() - 1] ^= 0xFF;
    StateStream s;
    state_stream_mem_init(&s, image.data(), image.size(), false);
    state_bytes(&s, target.data(), target.size());
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(target, object);
    target[7] ^= 0xFF;
    std::vector<uint8_t> kept = target;
    state_stream_mem_init(&s, image.data(), image.size() - 1, false);
    state_bytes(&s, target.data(), target.size());
    EXPECT_EQ(s.error, 1);
    EXPECT_EQ(target, kept);
}

}  // namespace
