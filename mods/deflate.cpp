// Small canonical-Huffman DEFLATE decoder: one bit per step, no lookup
// tables, byte-by-byte match copies. Speed is traded for size; the ZIP
// limits cap the work at the expected size, which the caller bounds. Never
// writes past the expected size or reads past the input.
#include "mods/deflate.h"

#include <exception>

namespace {

// Indexed by the literal/length symbol minus 257, in step with kLengthExtra: the base plus that
// many extra bits gives the match length.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Paired with kDistExtra. Distance symbol 10 has base 33 and 4 extra bits, so it covers 33 to 48,
// and symbol 11 continues at 49.
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends its code-length lengths. Symbols beyond the transmitted
// count keep length zero.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct BitReader {
    const uint8_t* pos;
    const uint8_t* end;
    uint32_t bitbuf;  // pending bits, least significant first
    int bitcnt;       // always below 8 between calls
};

// Reads n (0..16) bits as a little-endian number; false when the input ends.
bool bits_read(BitReader& br, int n, uint32_t& value) {
    // Locals hold the bits until the read succeeds. With 3 bits pending and n = 5, one byte is
    // added above them, 5 of the 11 bits are returned and 6 remain. A 16-bit read holds at most 23
    // bits, so the buffer cannot overflow.
    uint32_t buf = br.bitbuf;
    int cnt = br.bitcnt;
    while (cnt < n) {
        if (br.pos >= br.end) return false;
        buf |= (uint32_t)(*br.pos++) << cnt;
        cnt += 8;
    }
    value = buf & ((1u << n) - 1u);
    br.bitbuf = buf >> n;
    br.bitcnt = cnt - n;
    return true;
}

// At each length, first is the lowest code of that length and index is where its symbols start.
// For lengths 1, 2, 2 and bits 1, 0: code 1 is outside the single one-bit code, so first and code
// become 2 and index 1; the next bit gives offset 0, hence symbols[1].
bool huffman_decode(BitReader& br, const ZipHuffmanTable& table, int& symbol) {
    int code = 0, first = 0, index = 0;
    for (int n = 1; n <= 15; ++n) {
        uint32_t bit = 0;
        if (!bits_read(br, 1, bit)) return false;
        code |= (int)bit;
        int count = table.counts[n];
        if (code - first < count) {
            size_t at = (size_t)(index + (code - first));
            if (at >= table.symbols.size()) return false;
            symbol = table.symbols[at];
            return true;
        }
        index += count;
        first = (first + count) * 2;
        code *= 2;
    }
    return false;  // the bits reach no symbol of an incomplete code
}

bool inflate_stored(BitReader& br, size_t expected, std::vector<uint8_t>& out) {
    // Fewer than 8 bits are pending, all from the byte before pos, so clearing them leaves pos at
    // the next byte boundary.
    br.bitbuf = 0;  // drop the rest of the current byte
    br.bitcnt = 0;
    if (br.end - br.pos < 4) return false;
    uint32_t len = (uint32_t)br.pos[0] | ((uint32_t)br.pos[1] << 8);
    uint32_t nlen = (uint32_t)br.pos[2] | ((uint32_t)br.pos[3] << 8);
    br.pos += 4;
    // The second field is the complement of the first: 0x0005 pairs with 0xFFFA, and the sum must
    // be 0xFFFF.
    if (len + nlen != 0xFFFFu) return false;
    // The subtraction cannot wrap because each write is checked first, keeping out.size() at or
    // below expected.
    if (len > expected - out.size()) return false;
    if ((size_t)(br.end - br.pos) < len) return false;
    out.insert(out.end(), br.pos, br.pos + len);
    br.pos += len;
    return true;
}

bool inflate_codes(BitReader& br, const ZipHuffmanTable& lit, const ZipHuffmanTable& dist, size_t expected,
                   std::vector<uint8_t>& out) {
    for (;;) {
        int symbol = 0;
        if (!huffman_decode(br, lit, symbol)) return false;
        if (symbol < 256) {
            if (out.size() >= expected) return false;
            out.push_back((uint8_t)symbol);
            continue;
        }
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29) return false;  // 286 and 287 have no meaning
        uint32_t extra = 0;
        if (!bits_read(br, kLengthExtra[symbol], extra)) return false;
        // Symbol 266 becomes index 9: base 13 plus one extra bit gives length 13 or 14.
        size_t length = kLengthBase[symbol] + extra;
        int dsym = 0;
        if (!huffman_decode(br, dist, dsym)) return false;
        if (dsym >= 30) return false;
        if (!bits_read(br, kDistExtra[dsym], extra)) return false;
        size_t distance = kDistBase[dsym] + extra;
        // A match may reach into earlier blocks, since they share out, but not before the first
        // output byte.
        if (distance > out.size()) return false;
        if (length > expected - out.size()) return false;
        // One byte at a time so an overlapping match repeats recent bytes.
        size_t from = out.size() - distance;
        // With output ending in "ab", distance 2 and length 5 append "ababa"; the later bytes come
        // from ones this loop has just added.
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
}

const ZipHuffmanTable& fixed_literal_table() {
    static const ZipHuffmanTable table = [] {
        // Symbols 286 and 287 get lengths too, because the canonical codes are assigned over all
        // 288 symbols; inflate_codes rejects them if they appear.
        std::vector<uint8_t> lengths(288);
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        ZipHuffmanTable t;
        zip_build_huffman(lengths, t);
        return t;
    }();
    return table;
}

const ZipHuffmanTable& fixed_distance_table() {
    static const ZipHuffmanTable table = [] {
        ZipHuffmanTable t;
        // All 32 five-bit codes are built, though inflate_codes refuses distance symbols 30 and
        // 31.
        zip_build_huffman(std::vector<uint8_t>(32, 5), t);
        return t;
    }();
    return table;
}

// Decodes in two stages: a small code describes the lengths of the literal and distance codes, and
// those two then decode the data.
bool inflate_dynamic(BitReader& br, size_t expected, std::vector<uint8_t>& out) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits_read(br, 5, hlit) || !bits_read(br, 5, hdist) || !bits_read(br, 4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::vector<uint8_t> cl_lengths(19, 0);
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v = 0;
        if (!bits_read(br, 3, v)) return false;
        cl_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
    }
    ZipHuffmanTable cl_table;
    if (!zip_build_huffman(cl_lengths, cl_table)) return false;

    // Both length lists form one sequence, so a repeat may start among the literal lengths and run
    // on into the distance lengths.
    const uint32_t total = hlit + hdist;
    std::vector<uint8_t> lengths;
    lengths.reserve(total);
    while (lengths.size() < total) {
        int symbol = 0;
        if (!huffman_decode(br, cl_table, symbol)) return false;
        if (symbol < 16) {
            lengths.push_back((uint8_t)symbol);
            continue;
        }
        uint8_t repeat_value = 0;
        uint32_t repeat = 0, extra = 0;
        // Symbol 16 repeats the previous length 3 to 6 times and so needs one before it. Symbols
        // 17 and 18 write zeros, 3 to 10 and 11 to 138 of them.
        if (symbol == 16) {
            if (lengths.empty()) return false;
            repeat_value = lengths.back();
            if (!bits_read(br, 2, extra)) return false;
            repeat = 3 + extra;
        } else if (symbol == 17) {
            if (!bits_read(br, 3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!bits_read(br, 7, extra)) return false;
            repeat = 11 + extra;
        }
        // A repeat running past the declared total fails the block instead of being trimmed.
        if (lengths.size() + repeat > total) return false;
        lengths.insert(lengths.end(), repeat, repeat_value);
    }

    ZipHuffmanTable lit, dist;
    std::vector<uint8_t> lit_lengths(lengths.begin(), lengths.begin() + hlit);
    std::vector<uint8_t> dist_lengths(lengths.begin() + hlit, lengths.end());
    if (!zip_build_huffman(lit_lengths, lit) || !zip_build_huffman(dist_lengths, dist)) return false;
    return inflate_codes(br, lit, dist, expected, out);
}

}  // namespace

bool zip_build_huffman(const std::vector<uint8_t>& lengths, ZipHuffmanTable& table) {
    for (uint16_t& c : table.counts) c = 0;
    table.symbols.clear();
    if (lengths.size() > 0xFFFF) return false;  // counts are 16-bit
    for (uint8_t len : lengths) {
        if (len > 15) return false;
        table.counts[len] += 1;
    }
    if ((size_t)table.counts[0] == lengths.size()) return false;  // empty code
    // Tracks the codes still free at each length. Three symbols of length 1 give 2 - 3 = -1 and
    // fail; lengths 1 and 2 leave one code free, which is accepted.
    int left = 1;
    for (int n = 1; n <= 15; ++n) {
        left = 2 * left - table.counts[n];
        if (left < 0) return false;  // over-subscribed
    }
    // Each offset is the first slot for its length. Lengths 2, 1, 2 give offset[1] = 0 and
    // offset[2] = 1, so symbols becomes 1, 0, 2; scanning symbols upwards keeps number order
    // within a length.
    uint32_t offset[16] = {};
    for (int n = 1; n < 15; ++n) offset[n + 1] = offset[n] + table.counts[n];
    table.symbols.assign(lengths.size() - table.counts[0], 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        uint8_t n = lengths[s];
        if (n != 0) table.symbols[offset[n]++] = (uint16_t)s;
    }
    return true;
}

bool zip_inflate(const uint8_t* input, size_t input_length, size_t expected_size, std::vector<uint8_t>& out) {
    out.clear();
    try {
        out.reserve(expected_size);
        // A null input is treated as empty, so the first header read fails whatever length was
        // given.
        BitReader br{input, input + (input ? input_length : 0), 0, 0};
        for (;;) {
            uint32_t bfinal = 0, btype = 0;
            if (!bits_read(br, 1, bfinal) || !bits_read(br, 2, btype)) return false;
            // Stays false for block type 3, which no branch handles, so such a stream fails.
            bool ok = false;
            if (btype == 0) ok = inflate_stored(br, expected_size, out);
            else if (btype == 1) ok = inflate_codes(br, fixed_literal_table(), fixed_distance_table(), expected_size, out);
            else if (btype == 2) ok = inflate_dynamic(br, expected_size, out);
            if (!ok) return false;
            if (bfinal) return out.size() == expected_size;  // trailing input is ignored
        }
    } catch (const std::exception&) {
        // An expected size beyond what can be reserved.
        return false;
    }
}
