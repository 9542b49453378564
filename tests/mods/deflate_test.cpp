// DEFLATE decoder: known-good streams made once with zlib (raw deflate,
// window bits -15) and embedded here, hand-assembled streams for the edge
// cases, and a table of corrupt streams that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mods/deflate.h"

namespace {

// zlib level 0 of "Stored block text.": one final stored block.
// zlib level 9 of "abcabcabcabc hello hello": one fixed-Huffman block.
// zlib level 9 of the ten "feature N enabled=true; option M" lines: dynamic.
// zlib level 9 of 64 LCG bytes, 32300 zeros and the same 64 bytes again: a
// dynamic block whose last match reaches 32364 bytes back.
// zlib of the empty input: a fixed block holding only end-of-block.
const uint8_t kStoredStream[] = {
    0x01, 0x12, 0x00, 0xed, 0xff, 0x53, 0x74, 0x6f, 0x72, 0x65, 0x64, 0x20, 0x62, 0x6c, 0x6f, 0x63,
    0x6b, 0x20, 0x74, 0x65, 0x78, 0x74, 0x2e,
};
const uint8_t kFixedStream[] = {
    0x4b, 0x4c, 0x4a, 0x4e, 0x84, 0x21, 0x85, 0x8c, 0xd4, 0x9c, 0x9c, 0x7c, 0x08, 0x09, 0x00,
};
const uint8_t kDynamicStream[] = {
    0x75, 0xcf, 0x41, 0x0a, 0x80, 0x20, 0x10, 0x85, 0xe1, 0xbd, 0xa7, 0x98, 0x23, 0x38, 0x6a, 0xa9,
    0x44, 0x87, 0x31, 0x1a, 0x21, 0x08, 0x0d, 0xd1, 0xfb, 0xb7, 0x89, 0x69, 0x33, 0xee, 0x3f, 0x7e,
    0xde, 0xcb, 0x94, 0xfa, 0x68, 0x04, 0x1a, 0xa8, 0xa4, 0xe3, 0xa6, 0x73, 0xef, 0x6d, 0xd0, 0x06,
    0xf5, 0xe9, 0x57, 0x2d, 0xa0, 0x55, 0xfe, 0x00, 0xca, 0xc0, 0x33, 0x30, 0x32, 0x40, 0x06, 0x56,
    0x06, 0x81, 0x81, 0x93, 0x81, 0x61, 0xb0, 0xc8, 0x20, 0x32, 0x58, 0x65, 0x60, 0x19, 0xf8, 0xc9,
    0xc8, 0xff, 0x67, 0x90, 0x85, 0x63, 0x10, 0x27, 0x09, 0x54, 0x2f,
};
const uint8_t kFarStream[] = {
    0xed, 0xdd, 0xad, 0x0e, 0x81, 0x01, 0x00, 0x00, 0x40, 0x9b, 0x9f, 0x66, 0xa6, 0x19, 0x55, 0xb7,
    0x99, 0x09, 0x66, 0x93, 0x18, 0x26, 0x13, 0x28, 0xb2, 0x51, 0x55, 0xc1, 0x0b, 0x98, 0x60, 0xa3,
    0x09, 0xdf, 0x6c, 0x82, 0x64, 0xaa, 0x29, 0xaa, 0xa0, 0x9a, 0x60, 0xd3, 0x45, 0x89, 0x67, 0x30,
    0xf5, 0xee, 0x45, 0xee, 0xb9, 0xc9, 0xec, 0x53, 0x95, 0xc3, 0xea, 0xb0, 0x8c, 0x0f, 0xa2, 0x41,
    0x63, 0xb7, 0x19, 0xe5, 0x13, 0x91, 0xfa, 0xbd, 0xdb, 0x3e, 0x95, 0x3a, 0xb3, 0x56, 0xb1, 0xf9,
    0x5e, 0x5f, 0xaa, 0x93, 0xcf, 0xb9, 0xf0, 0x08, 0xa7, 0x83, 0x69, 0xbf, 0xd6, 0x8b, 0xd5, 0xcb,
    0xf3, 0xed, 0x22, 0x9b, 0x1c, 0x1e, 0xaf, 0xaf, 0xdb, 0x38, 0x91, 0x0b, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0xb3, 0xe7, 0x9f, 0xd7,
    0xfc, 0x17,
};
const uint8_t kEmptyStream[] = {
    0x03, 0x00,
};

std::vector<uint8_t> lcg_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        out.push_back((uint8_t)((x >> 16) & 0xff));
    }
    return out;
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string dynamic_text() {
    std::string s;
    char line[96];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(line, sizeof line, "feature %d enabled=true; option %d\n", i, i * 7 % 13);
        s += line;
    }
    return s;
}

// Writes DEFLATE bit fields (least significant bit first) and Huffman codes
// (most significant code bit first).
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void bit(int b) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (b) bytes.back() |= (uint8_t)(1u << used);
        ++used;
    }
    void field(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bit((value >> i) & 1);
    }
    void code(uint32_t value, int len) {
        for (int i = len - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Fixed-Huffman literal/length symbol.
    void fixed_symbol(int s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + (s - 144), 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + (s - 280), 8);
    }
    void fixed_header(bool final_block) {
        field(final_block ? 1 : 0, 1);
        field(1, 2);
    }
};

struct GoodCase {
    const char* name;
    const uint8_t* data;
    size_t size;
    std::vector<uint8_t> expected;
};

TEST(Deflate, DecodesStreamsMadeByZlib) {
    std::vector<uint8_t> far = lcg_bytes(64, 1234);
    std::vector<uint8_t> zeros(32300, 0);
    std::vector<uint8_t> far_expected = far;
    far_expected.insert(far_expected.end(), zeros.begin(), zeros.end());
    far_expected.insert(far_expected.end(), far.begin(), far.end());
    const GoodCase cases[] = {
        {"stored", kStoredStream, sizeof kStoredStream, text_bytes("Stored block text.")},
        {"fixed", kFixedStream, sizeof kFixedStream, text_bytes("abcabcabcabc hello hello")},
        {"dynamic", kDynamicStream, sizeof kDynamicStream, text_bytes(dynamic_text())},
        {"match beyond 32000 bytes back", kFarStream, sizeof kFarStream, far_expected},
        {"empty", kEmptyStream, sizeof kEmptyStream, {}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        ASSERT_TRUE(zip_inflate(c.data, c.size, c.expected.size(), out));
        EXPECT_EQ(out, c.expected);
        // One byte more or less than the stream holds is refused.
        EXPECT_FALSE(zip_inflate(c.data, c.size, c.expected.size() + 1, out));
        if (!c.expected.empty()) {
            EXPECT_FALSE(zip_inflate(c.data, c.size, c.expected.size() - 1, out));
            EXPECT_LE(out.size(), c.expected.size() - 1);  // never past the bound
        }
        // Every truncation of the stream fails (the last byte may hold only
        // padding for some streams, so it is kept).
        for (size_t cut = 0; cut + 1 < c.size; ++cut) {
            std::vector<uint8_t> shortened(c.data, c.data + cut);
            EXPECT_FALSE(zip_inflate(shortened.data(), shortened.size(), c.expected.size(), out)) << "cut " << cut;
        }
    }
}

TEST(Deflate, HandMadeEdgeCases) {
    std::vector<uint8_t> out;

    // An empty final stored block decodes to nothing for an expected size of 0.
    const uint8_t empty_stored[] = {0x01, 0x00, 0x00, 0xff, 0xff};
    EXPECT_TRUE(zip_inflate(empty_stored, sizeof empty_stored, 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(zip_inflate(empty_stored, sizeof empty_stored, 1, out));

    // A match of length 258 at distance 1 repeats the last byte.
    BitWriter w;
    w.fixed_header(true);
    w.fixed_symbol('z');
    w.fixed_symbol(285);  // length 258, no extra bits
    w.code(0, 5);         // distance 1
    w.fixed_symbol(256);
    ASSERT_TRUE(zip_inflate(w.bytes.data(), w.bytes.size(), 259, out));
    EXPECT_EQ(out, std::vector<uint8_t>(259, 'z'));

    // Two blocks: a non-final stored block, then a final fixed block with a
    // match that reaches back into the first block's bytes.
    BitWriter two;
    two.field(0, 1);
    two.field(0, 2);
    two.used = 8;  // stored data starts on a byte boundary
    for (uint8_t b : std::initializer_list<uint8_t>{0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c'}) two.bytes.push_back(b);
    two.fixed_header(true);
    two.fixed_symbol(257);  // length 3
    two.code(2, 5);         // distance 3
    two.fixed_symbol(256);
    ASSERT_TRUE(zip_inflate(two.bytes.data(), two.bytes.size(), 6, out));
    EXPECT_EQ(out, text_bytes("abcabc"));

    // An expected size that cannot be reserved is a plain failure.
    EXPECT_FALSE(zip_inflate(kStoredStream, sizeof kStoredStream, SIZE_MAX, out));

    // Bytes after the final block are ignored.
    std::vector<uint8_t> trailing(kStoredStream, kStoredStream + sizeof kStoredStream);
    for (uint8_t b : std::initializer_list<uint8_t>{0xde, 0xad, 0xbe, 0xef}) trailing.push_back(b);
    EXPECT_TRUE(zip_inflate(trailing.data(), trailing.size(), 18, out));
}

// A dynamic block whose code-length code gives symbols 0, 1, 2 and 18 two
// bits each; the literal/length code gives literal 0 and end-of-block two
// bits each (an incomplete code), and the one distance code dist_len bits.
std::vector<uint8_t> small_dynamic_block(int dist_len, bool use_unassigned_code) {
    BitWriter w;
    w.field(1, 1);
    w.field(2, 2);
    w.field(0, 5);   // HLIT 257
    w.field(0, 5);   // HDIST 1
    w.field(15, 4);  // HCLEN 19
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
    const int cl[19] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0};
    for (int v : cl) w.field(v, 3);
    // Canonical codes: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
    w.code(2, 2);  // literal 0: length 2
    w.code(3, 2);
    w.field(127, 7);  // 138 zeros
    w.code(3, 2);
    w.field(106, 7);  // 117 zeros (symbols 1..255)
    w.code(2, 2);     // symbol 256: length 2
    w.code(dist_len == 0 ? 0 : 1, 2);  // the one distance length (0 or 1)
    // Literal/length codes: 0 -> 00, 256 -> 01; 1x reaches no symbol.
    w.code(0, 2);
    if (use_unassigned_code) w.code(3, 2);
    w.code(1, 2);
    return w.bytes;
}

TEST(Deflate, IncompleteCodesDecodeWhileOnlyAssignedCodesOccur) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> good = small_dynamic_block(1, false);
    ASSERT_TRUE(zip_inflate(good.data(), good.size(), 1, out));
    EXPECT_EQ(out, std::vector<uint8_t>(1, 0));
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> stream;
    size_t expected;
};

TEST(Deflate, RefusesCorruptStreams) {
    std::vector<BadCase> cases;
    cases.push_back({"no input at all", {}, 0});
    cases.push_back({"block type 3", {0x07, 0x00}, 0});
    cases.push_back({"stored LEN and NLEN disagree", {0x01, 0x02, 0x00, 0xfd, 0xfe, 'a', 'b'}, 2});
    cases.push_back({"stored block shorter than LEN", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, 5});
    cases.push_back({"stored block larger than expected", {0x01, 0x02, 0x00, 0xfd, 0xff, 'a', 'b'}, 1});
    cases.push_back({"non-final block then end of input", {0x00, 0x00, 0x00, 0xff, 0xff}, 0});
    {
        BitWriter w;  // match before any output
        w.fixed_header(true);
        w.fixed_symbol(257);
        w.code(0, 5);
        w.fixed_symbol(256);
        cases.push_back({"distance beyond the output", w.bytes, 3});
    }
    {
        BitWriter w;  // distance 2 with one byte produced
        w.fixed_header(true);
        w.fixed_symbol('a');
        w.fixed_symbol(257);
        w.code(1, 5);
        w.fixed_symbol(256);
        cases.push_back({"distance one past the output", w.bytes, 4});
    }
    for (int sym : {286, 287}) {
        BitWriter w;
        w.fixed_header(true);
        w.fixed_symbol('a');
        w.fixed_symbol(sym);
        w.code(0, 5);
        w.fixed_symbol(256);
        cases.push_back({"length symbol 286/287", w.bytes, 4});
    }
    for (int dsym : {30, 31}) {
        BitWriter w;
        w.fixed_header(true);
        w.fixed_symbol('a');
        w.fixed_symbol(257);
        w.code(dsym, 5);
        w.fixed_symbol(256);
        cases.push_back({"distance symbol 30/31", w.bytes, 4});
    }
    {
        BitWriter w;  // a match that would run past the expected size
        w.fixed_header(true);
        w.fixed_symbol('a');
        w.fixed_symbol(285);
        w.code(0, 5);
        w.fixed_symbol(256);
        cases.push_back({"match past the expected size", w.bytes, 100});
    }
    {
        BitWriter w;  // code-length code of four 1-bit codes: over-subscribed
        w.field(1, 1);
        w.field(2, 2);
        w.field(0, 5);
        w.field(0, 5);
        w.field(0, 4);
        for (int i = 0; i < 4; ++i) w.field(1, 3);
        for (int i = 0; i < 8; ++i) w.field(0, 8);
        cases.push_back({"over-subscribed code-length code", w.bytes, 0});
    }
    {
        BitWriter w;  // code-length code with every length 0: empty code
        w.field(1, 1);
        w.field(2, 2);
        w.field(0, 5);
        w.field(0, 5);
        w.field(0, 4);
        for (int i = 0; i < 4; ++i) w.field(0, 3);
        for (int i = 0; i < 8; ++i) w.field(0, 8);
        cases.push_back({"empty code-length code", w.bytes, 0});
    }
    {
        BitWriter w;  // repeat code 16 first: nothing to repeat
        w.field(1, 1);
        w.field(2, 2);
        w.field(0, 5);
        w.field(0, 5);
        w.field(0, 4);  // lengths for 16, 17, 18, 0
        w.field(1, 3);
        w.field(0, 3);
        w.field(0, 3);
        w.field(1, 3);  // 0 -> code 0, 16 -> code 1
        w.code(1, 1);
        w.field(0, 2);
        for (int i = 0; i < 8; ++i) w.field(0, 8);
        cases.push_back({"repeat with nothing to repeat", w.bytes, 0});
    }
    {
        BitWriter w;  // 18 repeats 138 zeros twice: 276 < 258, then a third overruns
        w.field(1, 1);
        w.field(2, 2);
        w.field(0, 5);
        w.field(0, 5);
        w.field(0, 4);
        w.field(0, 3);
        w.field(0, 3);
        w.field(1, 3);  // 18 -> code 1
        w.field(1, 3);  // 0 -> code 0
        w.code(1, 1);
        w.field(127, 7);
        w.code(1, 1);
        w.field(127, 7);  // 276 lengths > 258 declared
        for (int i = 0; i < 8; ++i) w.field(0, 8);
        cases.push_back({"repetition past the declared count", w.bytes, 0});
    }
    cases.push_back({"distance code of length 0 only", small_dynamic_block(0, false), 1});
    cases.push_back({"code that reaches no symbol", small_dynamic_block(1, true), 1});

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        EXPECT_FALSE(zip_inflate(c.stream.data(), c.stream.size(), c.expected, out));
        EXPECT_LE(out.size(), c.expected);
    }
}

// Every single-bit flip of the known-good streams either decodes or fails,
// and never produces more than the expected size (the sanitizer build
// catches any read or write outside the buffers).
TEST(Deflate, BitFlipsStayInsideTheirBounds) {
    const struct {
        const uint8_t* data;
        size_t size;
        size_t expected;
    } streams[] = {
        {kStoredStream, sizeof kStoredStream, 18},
        {kFixedStream, sizeof kFixedStream, 24},
        {kDynamicStream, sizeof kDynamicStream, dynamic_text().size()},
        {kFarStream, sizeof kFarStream, 32428},
    };
    std::vector<uint8_t> out;
    for (const auto& s : streams) {
        std::vector<uint8_t> copy(s.data, s.data + s.size);
        for (size_t bit = 0; bit < copy.size() * 8; ++bit) {
            copy[bit / 8] ^= (uint8_t)(1u << (bit % 8));
            bool ok = zip_inflate(copy.data(), copy.size(), s.expected, out);
            EXPECT_LE(out.size(), s.expected);
            if (ok) {
                EXPECT_EQ(out.size(), s.expected);
            }
            copy[bit / 8] ^= (uint8_t)(1u << (bit % 8));
        }
    }
}

TEST(Deflate, HuffmanTableBuild) {
    ZipHuffmanTable t;
    // Lengths 2,1,3,3 give the canonical order 1,0,2,3.
    ASSERT_TRUE(zip_build_huffman({2, 1, 3, 3}, t));
    EXPECT_EQ(t.counts[1], 1);
    EXPECT_EQ(t.counts[2], 1);
    EXPECT_EQ(t.counts[3], 2);
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{1, 0, 2, 3}));
    EXPECT_TRUE(zip_build_huffman({0, 1, 0}, t));  // incomplete is accepted
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{1}));
    EXPECT_FALSE(zip_build_huffman({0, 0, 0}, t));      // empty
    EXPECT_FALSE(zip_build_huffman({1, 1, 1}, t));      // over-subscribed
    EXPECT_FALSE(zip_build_huffman({16, 1}, t));        // length above 15
}

}  // namespace
