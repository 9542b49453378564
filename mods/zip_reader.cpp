// ZIP reader for mod packages. All numbers are little-endian; the central
// directory is authoritative (the local header's own sizes, CRC and flags are
// not read).
//
// End of central directory (22 bytes + comment), searched backwards:
//   +0  u32 signature 0x06054b50      +10 u16 total entry count
//   +12 u32 directory size            +16 u32 directory offset
// Central directory header (46 bytes + name + extra + comment):
//   +0  u32 signature 0x02014b50      +5  u8  creator system (3 Unix)
//   +8  u16 flags (bit 0: encrypted)  +38 u32 external attributes
//   +10 u16 method                    +16 u32 CRC-32
//   +20 u32 compressed size           +24 u32 uncompressed size
//   +28 u16 name length               +30 u16 extra length
//   +32 u16 comment length            +42 u32 local header offset
//   +46 name
// Local file header (30 bytes + name + extra, then the data):
//   +0  u32 signature 0x04034b50      +26 u16 name length
//   +28 u16 extra length
//
// ZIP64 archives fail the ordinary checks: their 0xFFFF entry count exceeds
// the entry cap and their 0xFFFFFFFF offsets lie outside the archive.
#include "mods/zip_reader.h"

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "mods/deflate.h"
#include "runtime/bounded_read.h"
#include "runtime/hash.h"

namespace {

constexpr uint32_t kSigEndRecord = 0x06054b50;
constexpr uint32_t kSigCentral = 0x02014b50;
constexpr uint32_t kSigLocal = 0x04034b50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kMaxCommentBytes = 65535;

uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool zip_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool mod_is_safe_relative_path(const std::string& text) {
    if (text.empty() || text.size() > kZipMaxNameBytes) return false;
    if (text[0] == '/' || text[0] == '\\') return false;
    unsigned char c0 = (unsigned char)text[0];
    if (text.size() >= 2 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && text[1] == ':') return false;
    // An embedded NUL would cut the name when it reaches the system, which
    // could leave a different (escaping) path than the one checked here.
    if (text.find('\0') != std::string::npos) return false;
    std::string slashed = text;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::filesystem::path normal = std::filesystem::path(slashed).lexically_normal();
    for (const std::filesystem::path& element : normal) {
        const std::string& e = element.native();
        if (e.empty() || e == "." || e == "..") return false;
    }
    return true;
}

bool zip_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
    // Measured before it is read: an archive larger than any package is
    // refused at once, and a FIFO without waiting on it.
    BoundedRead info;
    FILE* f = bounded_fopen(path.c_str(), kZipMaxArchiveBytes, &info);
    if (!f) {
        if (info.status == BOUNDED_READ_TOO_LARGE) {
            char seen[48];
            bounded_read_grouped(info.size, seen, sizeof seen);
            return zip_fail(error, std::string("archive is too large: ") + seen +
                                       " bytes, more than the 256 MiB a package can be");
        }
        if (info.status == BOUNDED_READ_CANNOT_OPEN) return zip_fail(error, "cannot open " + path.string());
        return zip_fail(error, "cannot read " + path.string());
    }
    bool ok = false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize((size_t)info.size);
        ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // One that grew or shrank while it was read is not the archive that was
    // measured.
    if (ok && std::fgetc(f) != EOF) ok = false;
    std::fclose(f);
    if (!ok) return zip_fail(error, "cannot read " + path.string());
    out = std::move(bytes);
    return true;
}

namespace {

bool read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
    const uint64_t size = archive.size();
    const uint8_t* base = archive.data();
    if (size < kEndRecordBytes) return zip_fail(error, "not a ZIP archive");

    // The window covers an archive comment of up to 65,535 bytes.
    int64_t end_at = -1;
    int64_t lowest = (int64_t)size - (int64_t)kEndRecordBytes - (int64_t)kMaxCommentBytes;
    if (lowest < 0) lowest = 0;
    for (int64_t p = (int64_t)(size - kEndRecordBytes); p >= lowest; --p) {
        if (rd32(base + p) == kSigEndRecord) {
            end_at = p;
            break;
        }
    }
    if (end_at < 0) return zip_fail(error, "ZIP end record is missing");

    const uint8_t* end_record = base + end_at;
    const uint32_t count = rd16(end_record + 10);
    const uint64_t dir_size = rd32(end_record + 12);
    const uint64_t dir_offset = rd32(end_record + 16);
    if (count > kZipMaxEntries || dir_offset + dir_size > size) return zip_fail(error, "ZIP central directory is invalid");

    std::vector<ZipEntry> found;
    uint64_t total_expanded = 0;
    uint64_t at = dir_offset;
    for (uint32_t i = 0; i < count; ++i) {
        // Headers only need to lie inside the archive, not inside the
        // declared directory size.
        if (size - at < kCentralBytes || rd32(base + at) != kSigCentral) return zip_fail(error, "ZIP entry record is invalid");
        const uint8_t* h = base + at;
        const uint16_t flags = rd16(h + 8);
        const uint16_t method = rd16(h + 10);
        if (flags & 1u) return zip_fail(error, "encrypted ZIP entries are not supported");
        if (method != 0 && method != 8) return zip_fail(error, "ZIP compression method is not supported");
        const uint64_t name_len = rd16(h + 28);
        const uint64_t record_len = kCentralBytes + name_len + rd16(h + 30) + rd16(h + 32);
        if (record_len > size - at) return zip_fail(error, "ZIP entry name is truncated");

        ZipEntry entry;
        entry.name.assign((const char*)h + kCentralBytes, (size_t)name_len);
        for (char& c : entry.name)
            if (c == '\\') c = '/';
        entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
        std::string tested = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!mod_is_safe_relative_path(tested)) return zip_fail(error, "unsafe ZIP path: " + entry.name);

        entry.method = method;
        entry.crc32 = rd32(h + 16);
        entry.compressed_size = rd32(h + 20);
        entry.uncompressed_size = rd32(h + 24);
        entry.local_header_offset = rd32(h + 42);
        entry.creator_system = h[5];
        entry.external_attributes = rd32(h + 38);
        total_expanded += entry.uncompressed_size;
        if (total_expanded > kZipMaxExpandedBytes) return zip_fail(error, "expanded archive exceeds the size limit");
        found.push_back(std::move(entry));
        at += record_len;
    }
    entries.insert(entries.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

bool extract_all(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                 const std::filesystem::path& staging, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return zip_fail(error, "cannot create staging directory: " + ec.message());

    const uint64_t size = archive.size();
    const uint8_t* base = archive.data();
    std::vector<uint8_t> inflated;
    for (const ZipEntry& entry : entries) {
        // The list normally comes from zip_read_central_directory, but the
        // names decide where bytes land, so they are checked again here.
        std::string tested = entry.name;
        if (!tested.empty() && tested.back() == '/') tested.pop_back();
        if (!mod_is_safe_relative_path(tested)) return zip_fail(error, "unsafe ZIP path: " + entry.name);
        const fs::path target = staging / tested;

        if (entry.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return zip_fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }

        const uint64_t local = entry.local_header_offset;
        if (local > size || size - local < kLocalBytes || rd32(base + local) != kSigLocal)
            return zip_fail(error, "ZIP local entry is invalid");
        const uint64_t data_at = local + kLocalBytes + rd16(base + local + 26) + rd16(base + local + 28);
        if (data_at > size || entry.compressed_size > size - data_at) return zip_fail(error, "ZIP entry payload is invalid");

        const uint8_t* data = base + data_at;
        size_t data_len = entry.compressed_size;
        if (entry.method == 0) {
            if (entry.compressed_size != entry.uncompressed_size)
                return zip_fail(error, "stored ZIP entry has inconsistent size");
        } else if (entry.method == 8) {
            // The directory reader caps the sum of sizes; a hand-made list
            // gets the same cap per entry so the reservation stays bounded.
            if (entry.uncompressed_size > kZipMaxExpandedBytes ||
                !zip_inflate(data, data_len, entry.uncompressed_size, inflated))
                return zip_fail(error, "cannot inflate ZIP entry: " + entry.name);
            data = inflated.data();
            data_len = inflated.size();
        } else {
            return zip_fail(error, "ZIP compression method is not supported");
        }

        if (crc32_compute(data, data_len) != entry.crc32) return zip_fail(error, "ZIP entry checksum failed: " + entry.name);

        fs::create_directories(target.parent_path(), ec);
        if (ec) return zip_fail(error, "cannot create archive parent directory: " + ec.message());

        FILE* f = std::fopen(target.c_str(), "wb");
        bool written = f != nullptr;
        if (f) {
            if (data_len > 0 && std::fwrite(data, 1, data_len, f) != data_len) written = false;
            if (std::fclose(f) != 0) written = false;
        }
        if (!written) return zip_fail(error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}

}  // namespace

bool zip_read_central_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                                std::string* error) {
    try {
        return read_directory(archive, entries, error);
    } catch (const std::exception&) {
        return zip_fail(error, "ZIP central directory is too large to read");
    }
}

bool zip_extract_all(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                     const std::filesystem::path& staging, std::string* error) {
    try {
        return extract_all(archive, entries, staging, error);
    } catch (const std::exception& e) {
        return zip_fail(error, std::string("cannot extract archive: ") + e.what());
    }
}
