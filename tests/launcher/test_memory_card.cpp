// Blank memory-card images and the directory blocks they report.
#include "launcher/media/memory_card.h"

#include <gtest/gtest.h>

#include "launcher/media/media_file.h"
#include "media_test_files.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// Checks blank card images byte by byte, then the usage mask read back from directory frames, then
// failed writes. An image is 131,072 bytes: 16 blocks of 8,192, each of 64 frames of 128 bytes.
// Block 0 holds the header and directory, so frame n describes block n and sets bit n - 1 of the
// mask.
TEST(MemoryCard, BlankImageLayout)
{
    std::string dir = fresh_test_dir();
    std::string card = dir + "/card1.mcd";
    ASSERT_EQ(write_blank_memcard(card.c_str()), 0);
    MediaBytes img = media_read(card);
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(img[0], 'M');
    EXPECT_EQ(img[1], 'C');
    EXPECT_EQ(img[127], 0x0E);
    // The last byte of a frame is the XOR of the bytes before it: 'M' is 0x4D and 'C' is 0x43,
    // which gives 0x0E.
    EXPECT_EQ(img[127], memcard_frame_check(img.data()));
    for (int f = 1; f <= 15; ++f) {
        const uint8_t* fr = img.data() + f * 128;
        EXPECT_EQ(fr[0], 0xA0);
        EXPECT_EQ(fr[8], 0xFF);
        EXPECT_EQ(fr[9], 0xFF);
        // The two 0xFF bytes cancel out in the XOR, so the check equals the first byte, 0xA0.
        EXPECT_EQ(fr[127], 0xA0) << "frame " << f;
    }
    for (int f = 16; f <= 35; ++f) {
        const uint8_t* fr = img.data() + f * 128;
        EXPECT_EQ(MediaBytes(fr, fr + 4), MediaBytes(4, 0xFF));
        EXPECT_EQ(fr[127], memcard_frame_check(fr));
    }
    EXPECT_EQ(MediaBytes(img.begin() + 36 * 128, img.begin() + 63 * 128), MediaBytes(27 * 128, 0));
    // Frame 63, the last of block 0, repeats the header frame.
    EXPECT_EQ(MediaBytes(img.begin() + 63 * 128, img.begin() + 64 * 128), MediaBytes(img.begin(), img.begin() + 128));
    EXPECT_EQ(MediaBytes(img.begin() + 8192, img.end()), MediaBytes(131072 - 8192, 0xFF));

    MemcardUsage u{};
    ASSERT_TRUE(memcard_read_usage(card.c_str(), &u));
    EXPECT_TRUE(u.formatted);
    EXPECT_EQ(u.mask, 0);
}

TEST(MemoryCard, UsageComesFromTheDirectoryFrames)
{
    std::string dir = fresh_test_dir();
    MediaBytes img(131072);
    memcard_format_blank(img.data());
    // A two-block save in blocks 1-2, a one-block save in block 5, a deleted
    // save in block 7.
    img[1 * 128] = 0x51;
    img[2 * 128] = 0x53;
    img[5 * 128] = 0x51;
    img[7 * 128] = 0xA1;
    // A block in the middle of a save counts as used even though no first block leads to it here.
    // The check bytes are not updated after these edits, so the mask can't depend on them.
    img[15 * 128] = 0x52;
    std::string card = dir + "/used.mcr";
    media_write(card, img);
    MemcardUsage u{};
    ASSERT_TRUE(memcard_read_usage(card.c_str(), &u));
    // Bits 0, 1, 4 and 14 give 0x4013, four blocks. Bit 6 stays clear because the save in block 7
    // is deleted.
    EXPECT_EQ(u.mask, (1 << 0) | (1 << 1) | (1 << 4) | (1 << 14));
    EXPECT_EQ(memcard_blocks_used(u.mask), 4);

    // Not a raw card image: wrong size, a folder, a FIFO, missing.
    std::string small = dir + "/small.mcd";
    media_write(small, MediaBytes(img.begin(), img.begin() + 8192));
    fs::create_directory(dir + "/folder.mcd");
    std::string fifo = media_fifo(dir, "pipe.mcd");
    for (const std::string& p : {small, dir + "/folder.mcd", fifo, dir + "/missing.mcd"}) {
        // Stale values go in, so the zero mask has to come from the failed call itself.
        u = {true, 7};
        EXPECT_FALSE(memcard_read_usage(p.c_str(), &u)) << p;
        EXPECT_EQ(u.mask, 0);
    }
    img[0] = 'X';
    media_write(card, img);
    // A wrong header is not a read failure: the size is right, so the call succeeds and reports an
    // unformatted card.
    ASSERT_TRUE(memcard_read_usage(card.c_str(), &u));
    EXPECT_FALSE(u.formatted);
}

TEST(MemoryCard, FailedBlankWriteKeepsTheFile)
{
    std::string dir = fresh_test_dir();
    EXPECT_EQ(write_blank_memcard(""), -1);
    EXPECT_EQ(write_blank_memcard((dir + "/no/such/card.mcd").c_str()), -1);
    fs::create_directory(dir + "/folder.mcd");
    EXPECT_EQ(write_blank_memcard((dir + "/folder.mcd").c_str()), -1);
    std::string card = dir + "/card.mcd";
    media_write(card, {1, 2, 3});
    // The old content is only three bytes and no valid card, yet a failed write must still leave
    // it as it was.
    g_media_fault_before_publish = [](const char*, const char*) { return true; };
    EXPECT_EQ(write_blank_memcard(card.c_str()), -1);
    g_media_fault_before_publish = nullptr;
    EXPECT_EQ(media_read(card), MediaBytes({1, 2, 3}));
}
