// CRC-32 and SHA-256. Both are the published algorithms; the CRC table is
// built lazily on first use (main thread only, like every caller).
#include "runtime/hash.h"

#include <cstring>

// Computes CRC-32 checksums and SHA-256 digests over in-memory buffers and converts bytes to and
// from hex text. The checksum goes through crc32_update, which builds the shared table on its
// first call and then folds in one byte per step, while crc32_compute wraps it with the preset and
// the final inversion. The digest hands whole 64-byte blocks to sha256_compress straight from the
// caller's buffer and pads the rest in a local block. The hex functions keep no state.
static uint32_t s_crc_table[256];
static bool s_crc_table_built;

static void crc32_build_table()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Eight shifts, one per bit of the index. Index 128 is shifted down to 1 by the first
        // seven, and the eighth drops that bit and leaves 0xEDB88320 as the entry.
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        s_crc_table[i] = c;
    }
    s_crc_table_built = true;
}

uint32_t crc32_update(uint32_t reg, const void* data, uint64_t length)
{
    if (!s_crc_table_built) crc32_build_table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The register carries the whole state, so passing the result into a further call gives the
    // same value as one call over the joined pieces.
    for (uint64_t i = 0; i < length; i++) reg = (reg >> 8) ^ s_crc_table[(reg ^ p[i]) & 0xFF];
    return reg;
}

uint32_t crc32_compute(const void* data, uint64_t length)
{
    // Returns before data is used, so an empty buffer may come with a null pointer.
    if (length == 0) return 0;
    return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// SHA-256

static const uint32_t k_sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, since a shift by 32 is undefined.
static inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void sha256_compress(uint32_t h[8], const uint8_t block[64])
{
    uint32_t w[64];
    // Built byte by byte as big-endian, whatever the host's order: 61 62 63 80 gives 0x61626380.
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 |
               (uint32_t)block[i * 4 + 2] << 8 | (uint32_t)block[i * 4 + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t S1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = hh + S1 + ch + k_sha256_k[i] + w[i];
        uint32_t S0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = S0 + maj;
        // The order matters: each variable takes its neighbour's old value, so a is written last.
        hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

void sha256_digest(const void* data, uint64_t length, uint8_t out[32])
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t whole = length / 64;
    for (uint64_t i = 0; i < whole; i++) sha256_compress(h, p + i * 64);

    uint8_t block[64];
    size_t tail = (size_t)(length % 64);
    // Skipped for an empty tail, because p may be null then and memcpy must not be given a null
    // pointer.
    if (tail) std::memcpy(block, p + whole * 64, tail);
    block[tail] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes, so a tail of 55 still fits this block; a
    // tail of 56 needs a second one holding only zeros and the length.
    if (tail >= 56) {
        std::memset(block + tail + 1, 0, 63 - tail);
        sha256_compress(h, block);
        std::memset(block, 0, 56);
    } else {
        std::memset(block + tail + 1, 0, 55 - tail);
    }
    uint64_t bits = length * 8;
    // Length in bits, high byte first: 3 bytes are 24 bits, so block[63] is 0x18 and the seven
    // bytes before it are 0.
    for (int i = 0; i < 8; i++) block[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    sha256_compress(h, block);

    for (int i = 0; i < 8; i++) {
        out[i * 4] = (uint8_t)(h[i] >> 24);
        out[i * 4 + 1] = (uint8_t)(h[i] >> 16);
        out[i * 4 + 2] = (uint8_t)(h[i] >> 8);
        out[i * 4 + 3] = (uint8_t)h[i];
    }
}

// ---------------------------------------------------------------------------
// Hex

void hash_hex_lower(const uint8_t* bytes, size_t n, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[i * 2] = digits[bytes[i] >> 4];
        out[i * 2 + 1] = digits[bytes[i] & 15];
    }
    out[n * 2] = 0;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hash_hex_parse(const char* text, uint8_t* bytes, size_t n)
{
    if (!text) return false;
    for (size_t i = 0; i < n; i++) {
        int hi = hex_value(text[i * 2]);
        // The first digit is checked before the second is read, so a short text stops at its NUL.
        // Bytes parsed before a failure stay written.
        if (hi < 0) return false;
        int lo = hex_value(text[i * 2 + 1]);
        if (lo < 0) return false;
        bytes[i] = (uint8_t)(hi << 4 | lo);
    }
    return text[n * 2] == 0;
}

bool hash_is_sha256_hex_lower(const char* text)
{
    if (!text) return false;
    // A NUL is not a digit, so text[64] is read only after 64 valid characters.
    for (int i = 0; i < 64; i++) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return text[64] == 0;
}
