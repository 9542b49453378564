// ZIP archive reading for mod packages: the whole archive in memory, the
// central directory validated and listed, every entry extracted below a
// staging directory with its CRC-32 checked. Only what packages need:
// stored or DEFLATE entries, no encryption, no ZIP64, at most 4096 entries,
// at most 256 MiB packed and unpacked, entry names that are safe relative
// paths. Every function writes one message into error (when given) and
// returns false at its first fault.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // as stored, backslashes turned into '/'; directories keep their '/'
    uint16_t method = 0;  // 0 stored, 8 DEFLATE
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
    uint8_t creator_system = 0;        // high byte of "version made by": 3 for Unix
    uint32_t external_attributes = 0;  // for Unix creators, the file mode in the high 16 bits
};

constexpr uint64_t kZipMaxArchiveBytes = 268435456;   // whole file
constexpr uint64_t kZipMaxExpandedBytes = 268435456;  // sum of uncompressed sizes
constexpr uint32_t kZipMaxEntries = 4096;
constexpr size_t kZipMaxNameBytes = 512;

// Reads a whole file in binary; out is replaced only on success.
bool zip_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);
// Validates the directory and appends its entries in directory order; on
// failure entries is left as it was.
bool zip_read_central_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries,
                                std::string* error);
// Writes every entry below staging. A failure leaves what was already
// written; the caller removes the staging directory.
bool zip_extract_all(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                     const std::filesystem::path& staging, std::string* error);
// The entry-name rule: a non-empty relative path of at most 512 bytes that
// stays inside its base after lexical normalisation.
bool mod_is_safe_relative_path(const std::string& text);
