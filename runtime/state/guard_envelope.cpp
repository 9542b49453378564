/*
 * Wraps a payload in a header and a checksum trailer, and checks and opens such an image again.
 * The header holds a magic, the payload length and a zero-padded id; the CRC covers header and
 * payload. Wrapping works in place: the caller puts the payload GUARD_HEADER_SIZE bytes into the
 * buffer first. Unwrapping copies nothing and returns a pointer into the image, which must outlive
 * it.
 */
#include "runtime/state/guard_envelope.h"

#include <cstring>

#include "runtime/hash.h"

static const uint8_t k_guard_magic[8] = {'K', 'V', 'G', 'U', 'A', 'R', 'D', 0x01};

bool savestate_guard_id_ok(const char* id)
{
    if (!id || !id[0]) return false;
    // Strictly shorter, so the id field keeps at least one zero byte.
    return std::strlen(id) < GUARD_ID_SIZE;
}

static void put_u64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint64_t get_u64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}

uint64_t savestate_guard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* id)
{
    const uint64_t extra = GUARD_HEADER_SIZE + GUARD_TRAILER_SIZE;
    if (!savestate_guard_id_ok(id)) return 0;
    if (payload_length > UINT64_MAX - extra) return 0;
    uint64_t total = payload_length + extra;
    // A null buffer asks only for the total size needed; 0 means failure.
    if (!buffer) return total;
    if (capacity < total) return 0;
    std::memcpy(buffer, k_guard_magic, 8);
    put_u64(buffer + 8, payload_length);
    // Unwrapping compares the whole id field, so the padding must be zero.
    std::memset(buffer + 16, 0, GUARD_ID_SIZE);
    std::memcpy(buffer + 16, id, std::strlen(id));
    uint32_t crc = crc32_compute(buffer, GUARD_HEADER_SIZE + payload_length);
    uint8_t* t = buffer + GUARD_HEADER_SIZE + payload_length;
    for (int i = 0; i < 4; i++) t[i] = (uint8_t)(crc >> (8 * i));
    return total;
}

bool savestate_guard_unwrap(const uint8_t* image, uint64_t length, const char* id, const uint8_t** payload,
                            uint64_t* payload_length)
{
    if (!image || !payload || !payload_length) return false;
    if (length >= 8 && std::memcmp(image, k_guard_magic, 8) == 0) {
        const uint64_t extra = GUARD_HEADER_SIZE + GUARD_TRAILER_SIZE;
        if (!savestate_guard_id_ok(id) || length < extra) return false;
        uint64_t l = get_u64(image + 8);
        // The first test keeps the sum from wrapping round; the second rejects truncated images
        // and trailing bytes.
        if (l > UINT64_MAX - extra || l + extra != length) return false;
        uint8_t want[GUARD_ID_SIZE] = {};
        std::memcpy(want, id, std::strlen(id));
        if (std::memcmp(image + 16, want, GUARD_ID_SIZE) != 0) return false;
        const uint8_t* t = image + GUARD_HEADER_SIZE + l;
        uint32_t stored = (uint32_t)t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 | (uint32_t)t[3] << 24;
        if (stored != crc32_compute(image, GUARD_HEADER_SIZE + l)) return false;
        *payload = image + GUARD_HEADER_SIZE;
        *payload_length = l;
        return true;
    }
    // An image without the magic passes through whole, but only when the caller expects no id.
    if (id) return false;
    *payload = image;
    *payload_length = length;
    return true;
}
