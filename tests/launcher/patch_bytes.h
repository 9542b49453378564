// Byte writers of the ROM patch tests: big-endian fields of IPS, the
// little-endian CRCs of BPS and BPS's variable-length numbers, so that the
// hand-built and the swept patches are written by the same rules.
#pragma once
#include <cstdint>
#include <vector>

namespace patch_bytes {

typedef std::vector<uint8_t> Bytes;

// v in n bytes, most significant first (IPS offsets and lengths).
inline void put_be(Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) b.push_back((uint8_t)(v >> (8 * i)));
}

inline void put_le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// A BPS number: seven bits a byte, the last byte flagged with 0x80, each
// further byte standing for one more than its bits.
inline void put_bps_number(Bytes& b, uint64_t v)
{
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            break;
        }
        b.push_back(x);
        v--;
    }
}

}  // namespace patch_bytes
