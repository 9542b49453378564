// StateStream: what the machine serializer and every component serializer
// work on. The first two members are the operations serializers call; the
// rest belongs to the stream's implementation (file or memory form).
//
// transfer moves size bytes between the object and the stream in the stream's
// direction (a save stream copies from the object, a load stream into it). It
// reports nothing: a short transfer sets the stream's error flag, which the
// caller reads once the whole state is done. Because transfer is symmetric,
// one routine serves both directions; fix-ups after a load (booleans
// normalised, derived values rebuilt) must be harmless after a save.
//
// peek copies size bytes found offset bytes ahead of the current position
// without moving it; present only on load streams (null on save streams).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct StateStream {
    void (*transfer)(StateStream* s, void* data, uint64_t size);
    bool (*peek)(StateStream* s, uint64_t offset, void* out, uint64_t size);
    // Implementation: file form uses file, memory form uses base/capacity/pos.
    FILE* file;
    uint8_t* base;
    uint64_t capacity;
    uint64_t pos;
    uint8_t write;   // 1 = save stream
    uint8_t error;   // sticky: set by a short transfer
    uint8_t over_image;  // memory save stream over a buffer that holds an earlier image of the same layout
};

// Transfers of at least this many bytes (the machine's memories) compare
// before they copy on a memory load stream and on a save stream over an
// earlier image: see state_copy_changed.
enum : uint64_t { STATE_COMPARE_MIN = 4096 };

inline bool state_stream_loading(const StateStream* s) { return s && !s->write; }

// Field helpers: one call per stored field, fixed little-endian layout, so a
// record is never copied as a struct. Each works in both directions.
inline void state_u8(StateStream* s, uint8_t& v) { s->transfer(s, &v, 1); }
inline void state_bool(StateStream* s, bool& v)
{
    uint8_t b = v ? 1 : 0;
    s->transfer(s, &b, 1);
    v = b != 0;
}
inline void state_u16(StateStream* s, uint16_t& v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    s->transfer(s, b, 2);
    v = (uint16_t)(b[0] | b[1] << 8);
}
inline void state_u32(StateStream* s, uint32_t& v)
{
    uint8_t b[4];
    for (int i = 0; i < 4; i++) b[i] = (uint8_t)(v >> (8 * i));
    s->transfer(s, b, 4);
    v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)b[i] << (8 * i);
}
inline void state_u64(StateStream* s, uint64_t& v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (8 * i));
    s->transfer(s, b, 8);
    v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)b[i] << (8 * i);
}
inline void state_i16(StateStream* s, int16_t& v)
{
    uint16_t u = (uint16_t)v;
    state_u16(s, u);
    v = (int16_t)u;
}
inline void state_i32(StateStream* s, int32_t& v)
{
    uint32_t u = (uint32_t)v;
    state_u32(s, u);
    v = (int32_t)u;
}
inline void state_bytes(StateStream* s, void* data, uint64_t n) { s->transfer(s, data, n); }
// n reserved bytes: zeros on a save; on a load they are read and dropped.
inline void state_zero(StateStream* s, uint32_t n)
{
    uint8_t zero[32];
    while (n > 0) {
        uint32_t k = n < sizeof zero ? n : (uint32_t)sizeof zero;
        for (uint32_t i = 0; i < k; i++) zero[i] = 0;
        s->transfer(s, zero, k);
        n -= k;
    }
}

// Arrays of 16-bit words, stored little-endian word after word. On a
// little-endian host that is the array's own memory, so it goes through
// one transfer instead of one per word; elsewhere it goes word by word.
inline void state_u16_array(StateStream* s, uint16_t* words, size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    s->transfer(s, words, (uint64_t)n * 2);
#else
    for (size_t i = 0; i < n; i++) state_u16(s, words[i]);
#endif
}

// Copies n bytes and says whether any differed, writing only the blocks
// that changed. A snapshot read back over the machine it came from, or
// written over an earlier snapshot, finds most of a large memory as it was;
// comparing such memory costs less than rewriting it, and untouched memory
// stays clean in the cache. The result is the same as a memcpy.
inline bool state_copy_changed(void* dst, const void* src, size_t n)
{
    enum : size_t { BLOCK = 1024 };
    uint8_t* d = (uint8_t*)dst;
    const uint8_t* p = (const uint8_t*)src;
    bool changed = false;
    for (size_t at = 0; at < n; at += BLOCK) {
        size_t k = n - at < BLOCK ? n - at : BLOCK;
        if (std::memcmp(d + at, p + at, k) != 0) {
            std::memcpy(d + at, p + at, k);
            changed = true;
        }
    }
    return changed;
}

// A memory stream over a caller's buffer (save: base may be null to count).
void state_stream_mem_init(StateStream* s, uint8_t* base, uint64_t capacity, bool write);
// A file stream over an open stdio file, positioned where the body starts.
void state_stream_file_init(StateStream* s, FILE* f, bool write);

// The callbacks of the two forms. The memory form's transfer sets the error
// flag when the position would pass the capacity (or overflow), and without a
// base a save stream only counts; the file form's sets it on a short read or
// write. A peek never changes the error flag.
void statestream_mem_io(StateStream* s, void* data, uint64_t length);
bool statestream_mem_peek(StateStream* s, uint64_t offset, void* out, uint64_t length);
void statestream_file_io(StateStream* s, void* data, uint64_t length);
bool statestream_file_peek(StateStream* s, uint64_t offset, void* out, uint64_t length);
