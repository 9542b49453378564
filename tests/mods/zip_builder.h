// Writes ZIP archives for the mods tests: local headers, the central
// directory and the end record, field by field, from entries whose payload,
// method, flags, CRC, sizes and local offset the test chooses, and an end
// record whose count, directory offset and comment it may falsify (so it can
// also write wrong ones).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/hash.h"

namespace zip_builder {

typedef std::vector<uint8_t> Bytes;

struct Entry {
    std::string name;
    Bytes payload;    // as stored
    uint16_t method;  // 0 stored, 8 deflated
    uint32_t crc;     // as recorded
    uint32_t size;    // uncompressed size as recorded
    uint16_t version_made_by = 20;   // high byte 3: Unix, with a mode in the attributes
    uint32_t external_attributes = 0;
    uint16_t flags = 0;                // general-purpose bits (bit 0: encrypted)
    int64_t compressed_size = -1;      // as recorded; -1: the payload's size
    int64_t local_offset = -1;         // as recorded in the directory; -1: the true one
};

// Faults of the directory as a whole; -1 (or 0) leaves a field true.
struct ZipOptions {
    int64_t count_override = -1;
    int64_t dir_offset_override = -1;
    uint16_t comment_length = 0;
    size_t trailing_bytes = 0;  // zero bytes after the end record
};

inline void put16(Bytes& b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A stored entry with its true CRC and size.
inline Entry stored(const std::string& name, const std::string& content)
{
    return {name, Bytes(content.begin(), content.end()), 0, crc32_compute(content.data(), content.size()),
            (uint32_t)content.size()};
}

// A DEFLATE entry made of one final stored DEFLATE block (up to 65,535
// bytes of content), with its true CRC and size.
inline Entry stored_block(const std::string& name, const std::string& content)
{
    Entry e = stored(name, content);
    uint16_t len = (uint16_t)content.size();
    e.payload = {0x01, (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)~len, (uint8_t)(~len >> 8)};
    e.payload.insert(e.payload.end(), content.begin(), content.end());
    e.method = 8;
    return e;
}

// A stored entry written on Unix with the given file mode (S_IFREG | 0755,
// S_IFLNK | 0777 with the link's target as content, ...).
inline Entry unix_stored(const std::string& name, const std::string& content, uint32_t mode)
{
    Entry e = stored(name, content);
    e.version_made_by = (3u << 8) | 20;
    e.external_attributes = mode << 16;
    return e;
}

inline Bytes make_zip(const std::vector<Entry>& entries, const ZipOptions& opt = {})
{
    Bytes out;
    std::vector<uint32_t> offsets;
    auto recorded_size = [](const Entry& e) {
        return e.compressed_size >= 0 ? (uint32_t)e.compressed_size : (uint32_t)e.payload.size();
    };
    for (const Entry& e : entries) {
        offsets.push_back((uint32_t)out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, e.crc);
        put32(out, recorded_size(e));
        put32(out, e.size);
        put16(out, (uint32_t)e.name.size());
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    uint32_t dir_at = (uint32_t)out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        put32(out, 0x02014b50);
        put16(out, e.version_made_by);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, e.crc);
        put32(out, recorded_size(e));
        put32(out, e.size);
        put16(out, (uint32_t)e.name.size());
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.external_attributes);
        put32(out, e.local_offset >= 0 ? (uint32_t)e.local_offset : offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    uint32_t dir_size = (uint32_t)out.size() - dir_at;
    uint32_t count = opt.count_override >= 0 ? (uint32_t)opt.count_override : (uint32_t)entries.size();
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, dir_size);
    put32(out, opt.dir_offset_override >= 0 ? (uint32_t)opt.dir_offset_override : dir_at);
    put16(out, opt.comment_length);
    out.insert(out.end(), (size_t)opt.comment_length + opt.trailing_bytes, 0);
    return out;
}

}  // namespace zip_builder
