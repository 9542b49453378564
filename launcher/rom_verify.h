// Game file verification: measures the selected file, skips a copier or iNES
// header, and compares the payload with the title's identity digests (CRC-32,
// SHA-256 list, SHA-1 list). The launcher's game block is the RomGameBlock
// record; the game pages call these functions with it.
//
// The file is untrusted: it is read whole (at most 2 GiB - 1 bytes), and every
// header decision is bounded by its size.
#pragma once
#include <cstddef>
#include <cstdint>

// The identity digests the title carries (copied from the descriptor).
struct RomExpectedDigests {
    uint32_t expected_crc32;
    int32_t has_expected_crc32;        // the CRC is compared only when set
    const uint8_t* expected_sha256;    // contiguous 32-byte digests
    int32_t expected_sha256_count;
    const char* const* expected_sha1;  // texts of 40 hex digits
    int32_t expected_sha1_count;
};

// The verification part of the launcher's game block.
struct RomGameBlock {
    bool game_selected;
    char game_path[512];
    char game_sha1_hex[41];    // SHA-1 of the verified payload, when SHA-1 digests are given
    char game_base_name[128];  // last path component, "(none)" without a selection
    char game_size_text[48];   // "%.2f MB (%ld Mbit)", "--" when unmeasured
    bool crc_ok;
    bool sha256_ok;
    bool sha1_ok;
};

// FIPS 180-1 SHA-1.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
void sha1_digest(const void* data, size_t length, uint8_t out[20]);
void sha1_hex(const uint8_t digest[20], char out[41]);

// Bytes to skip before hashing: 512 for a copier header (size mod 1024 = 512),
// 16 for an iNES header, else 0.
size_t rom_verify_header_skip(const uint8_t* data, size_t size);
// Digest verdicts of a whole file image (header skipped); fills crc_ok,
// sha256_ok, sha1_ok and game_sha1_hex of the block.
void rom_verify_image(RomGameBlock* game, const RomExpectedDigests* expect, const uint8_t* data, size_t size);
// Selects path (null or "" clears the selection), measures it and, unless it
// is disc media, reads and verifies it. Every verdict is computed afresh.
// False, with the block unchanged, when the path does not fit game_path.
// The largest game file read to be verified: the largest cartridge of the
// consoles the launcher serves (a DS card). A larger file is measured only.
enum : uint64_t { ROM_VERIFY_MAX_BYTES = 512ull * 1024 * 1024 };
bool rom_verify_select(RomGameBlock* game, const RomExpectedDigests* expect, const char* path, bool disc_media);
// The ROM verdict: at least one kind of expected digest, and a match for each
// kind that is given.
bool rom_verify_verified(const RomGameBlock* game, const RomExpectedDigests* expect);
// True when any expected digest is given.
bool rom_verify_has_digests(const RomExpectedDigests* expect);
// Size text of a measured file.
void rom_verify_size_text(int64_t size, char* out, size_t out_size);

// What PLAY readiness needs besides the game block.
struct RomReadyInputs {
    bool patch_blocks;     // patching supported, switched on, and no patch file set
    bool disc_media;
    int32_t disc_status;   // DiscInfo status for disc media
    bool bios_blocks;      // the title uses a BIOS and it is not ready
    bool job_running;
};
bool rom_verify_ready_to_play(const RomGameBlock* game, const RomExpectedDigests* expect, const RomReadyInputs* in);

// True when path is at least four characters and ends in ".sbi" (any case).
bool oui_is_sbi_path(const char* path);
// Lower-cased stem of a disc file name; returns its length (0 for null).
size_t oui_disc_stem(const char* path, char* out, size_t out_size);
