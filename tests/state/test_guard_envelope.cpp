// The guard envelope: its exact size, every flipped byte and a wrong length
// refused, and the id rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/hash.h"
#include "runtime/state/guard_envelope.h"

namespace {

// The payload is copied in behind the space left for the header, and the wrap then fills in the
// header and trailer around it in place. The vector is cut to the returned length, so a refused
// wrap, which returns 0, gives an empty vector.
std::vector<uint8_t> wrap_payload(const std::vector<uint8_t>& payload, const char* id)
{
    std::vector<uint8_t> buf(GUARD_HEADER_SIZE + payload.size() + GUARD_TRAILER_SIZE);
    std::memcpy(buf.data() + GUARD_HEADER_SIZE, payload.data(), payload.size());
    uint64_t n = savestate_guard_wrap(buf.data(), buf.size(), payload.size(), id);
    buf.resize(n);
    return buf;
}

// Since 7 is odd, the byte values repeat only after 256 entries, so in the payloads of 20 and 100
// bytes used here no two bytes are equal and a shifted payload would show.
std::vector<uint8_t> sample_payload(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; i++) p[i] = (uint8_t)(i * 7 + 3);
    return p;
}

}  // namespace

// Builds the expected envelope by hand and compares it byte for byte: a 48-byte header, 100
// payload bytes and a 4-byte CRC make 152.
TEST(GuardEnvelope, HundredBytePayloadIsExactly152Bytes)
{
    std::vector<uint8_t> payload = sample_payload(100);
    std::vector<uint8_t> env = wrap_payload(payload, "abc");
    ASSERT_EQ(env.size(), 152u);
    // With a null buffer of size 0 the call only reports the size it would need.
    EXPECT_EQ(savestate_guard_wrap(nullptr, 0, 100, "abc"), 152u);

    std::vector<uint8_t> want;
    const char magic[] = "KVGUARD";
    want.insert(want.end(), magic, magic + 7);
    want.push_back(0x01);
    // The length is eight bytes, lowest first; 100 fits in the first, so the other seven are zero.
    for (int i = 0; i < 8; i++) want.push_back(i == 0 ? 100 : 0);
    want.push_back('a');
    want.push_back('b');
    want.push_back('c');
    // The id field is 32 bytes, here three letters and 29 zeros.
    want.insert(want.end(), 29, 0);
    want.insert(want.end(), payload.begin(), payload.end());
    // The CRC covers header and payload, so it must be computed before its own four bytes are
    // appended, lowest first.
    uint32_t crc = crc32_compute(want.data(), want.size());
    for (int i = 0; i < 4; i++) want.push_back((uint8_t)(crc >> (8 * i)));
    EXPECT_EQ(env, want);

    const uint8_t* out = nullptr;
    uint64_t out_len = 0;
    ASSERT_TRUE(savestate_guard_unwrap(env.data(), env.size(), "abc", &out, &out_len));
    EXPECT_EQ(out_len, 100u);
    // The unwrapped payload points into the envelope just past the header, so it is valid only as
    // long as the envelope's buffer.
    EXPECT_EQ(out, env.data() + 48);
}

TEST(GuardEnvelope, EveryFlippedByteFailsTheUnwrap)
{
    std::vector<uint8_t> env = wrap_payload(sample_payload(100), "abc");
    for (size_t i = 0; i < env.size(); i++) {
        // Lowest bit, highest bit, then all eight, at each position including the stored CRC
        // itself.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> bad = env;
            bad[i] ^= mask;
            const uint8_t* out = nullptr;
            uint64_t out_len = 0;
            EXPECT_FALSE(savestate_guard_unwrap(bad.data(), bad.size(), "abc", &out, &out_len))
                << "byte " << i << " mask " << (int)mask;
        }
    }
}

TEST(GuardEnvelope, LengthOffByOneFails)
{
    std::vector<uint8_t> env = wrap_payload(sample_payload(100), "abc");
    const uint8_t* out = nullptr;
    uint64_t out_len = 0;
    // The image one byte shorter or longer than the stored length says.
    EXPECT_FALSE(savestate_guard_unwrap(env.data(), env.size() - 1, "abc", &out, &out_len));
    std::vector<uint8_t> longer = env;
    longer.push_back(0);
    EXPECT_FALSE(savestate_guard_unwrap(longer.data(), longer.size(), "abc", &out, &out_len));
    // The stored length one off, CRC recomputed so only the length is wrong.
    for (int delta : {-1, 1}) {
        std::vector<uint8_t> bad = env;
        // Byte 8 is the lowest length byte; 99 and 101 need no carry into the next.
        bad[8] = (uint8_t)(100 + delta);
        uint32_t crc = crc32_compute(bad.data(), bad.size() - 4);
        for (int i = 0; i < 4; i++) bad[bad.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
        EXPECT_FALSE(savestate_guard_unwrap(bad.data(), bad.size(), "abc", &out, &out_len)) << delta;
    }
}

TEST(GuardEnvelope, IdRule)
{
    struct Case {
        std::string id;
        bool ok;
    };
    // 31 characters is the longest id, which leaves one zero byte in the 32-byte field.
    const Case cases[] = {{"", false}, {"a", true}, {std::string(31, 'x'), true}, {std::string(32, 'x'), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(savestate_guard_id_ok(c.id.c_str()), c.ok) << c.id.size();
        // Exactly the 62 bytes a 10-byte payload needs, so only the id can cause a refusal.
        std::vector<uint8_t> buf(48 + 10 + 4);
        EXPECT_EQ(savestate_guard_wrap(buf.data(), buf.size(), 10, c.id.c_str()) != 0, c.ok) << c.id.size();
    }
    EXPECT_FALSE(savestate_guard_id_ok(nullptr));
}

TEST(GuardEnvelope, IdsAndBareImagesMustMatch)
{
    std::vector<uint8_t> env = wrap_payload(sample_payload(20), "abc");
    const uint8_t* out = nullptr;
    uint64_t out_len = 0;
    // Another id, or a title without one, refuses the envelope.
    EXPECT_FALSE(savestate_guard_unwrap(env.data(), env.size(), "abd", &out, &out_len));
    EXPECT_FALSE(savestate_guard_unwrap(env.data(), env.size(), nullptr, &out, &out_len));
    // A bare image passes only without an id.
    std::vector<uint8_t> bare = {'S', 'L', 'T', 'R', 10, 0, 0, 0};
    EXPECT_FALSE(savestate_guard_unwrap(bare.data(), bare.size(), "abc", &out, &out_len));
    ASSERT_TRUE(savestate_guard_unwrap(bare.data(), bare.size(), nullptr, &out, &out_len));
    // A bare image comes back whole, from its first byte.
    EXPECT_EQ(out, bare.data());
    EXPECT_EQ(out_len, bare.size());
    // Too small a buffer, or a length that would overflow, wraps nothing.
    std::vector<uint8_t> small(48 + 20 + 3);
    // The buffer holds 71 bytes where 72 are needed.
    EXPECT_EQ(savestate_guard_wrap(small.data(), small.size(), 20, "abc"), 0u);
    // Adding the 52 bytes of header and trailer gives exactly 2^64, the first total that 64 bits
    // cannot hold.
    EXPECT_EQ(savestate_guard_wrap(nullptr, 0, UINT64_MAX - 51, "abc"), 0u);
}
