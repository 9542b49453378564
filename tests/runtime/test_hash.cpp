// CRC-32 and SHA-256 against known values (split updates included, digests
// at the block boundaries) and the hex parsing and checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/hash.h"

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
}

TEST(Crc32, SplitUpdatesEqualWhole)
{
    std::vector<uint8_t> buf(1000);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8_t)(i * 7 + 3);
    uint32_t whole = crc32_compute(buf.data(), buf.size());
    for (size_t split : {size_t(0), size_t(1), size_t(4), size_t(500), size_t(999), size_t(1000)}) {
        uint32_t r = crc32_update(0xFFFFFFFFu, buf.data(), split);
        r = crc32_update(r, buf.data() + split, buf.size() - split);
        EXPECT_EQ(r ^ 0xFFFFFFFFu, whole) << "split at " << split;
    }
}

TEST(Sha256, KnownDigestsAtBlockBoundaries)
{
    struct Case {
        size_t length;
        const char* hex;
    } cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        std::string input(c.length, 'a');
        uint8_t digest[32];
        sha256_digest(input.data(), input.size(), digest);
        char hex[65];
        hash_hex_lower(digest, 32, hex);
        EXPECT_STREQ(hex, c.hex) << "length " << c.length;
    }
    uint8_t digest[32];
    char hex[65];
    sha256_digest("abc", 3, digest);
    hash_hex_lower(digest, 32, hex);
    EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hex, ParseAndCheck)
{
    uint8_t b[2];
    EXPECT_TRUE(hash_hex_parse("aB0f", b, 2));
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[1], 0x0F);
    EXPECT_FALSE(hash_hex_parse("aB0", b, 2));
    EXPECT_FALSE(hash_hex_parse("aB0fe", b, 2));
    EXPECT_FALSE(hash_hex_parse("zz00", b, 2));
    EXPECT_FALSE(hash_hex_parse(nullptr, b, 2));
    std::string good(64, 'a');
    EXPECT_TRUE(hash_is_sha256_hex_lower(good.c_str()));
    std::string upper(64, 'A');
    EXPECT_FALSE(hash_is_sha256_hex_lower(upper.c_str()));
    EXPECT_FALSE(hash_is_sha256_hex_lower(std::string(63, 'a').c_str()));
    EXPECT_FALSE(hash_is_sha256_hex_lower(std::string(65, 'a').c_str()));
    EXPECT_FALSE(hash_is_sha256_hex_lower(nullptr));
}
