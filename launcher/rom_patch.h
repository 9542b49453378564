// ROM patching: the IPS (and IPS32) and BPS appliers, the patched-ROM cache
// that PLAY runs, and the MSU-1 patched copy written beside the player's ROM.
//
// The player's ROM is never modified. Patches apply to the image as the game
// runs it: a 512-byte copier header is skipped, and a patched copy carries
// none. Patch files and ROMs are untrusted:
// every offset, length, run, variable-length number and checksum is checked
// before it is used, and a failure leaves the source and any earlier output
// file untouched (outputs are written to "%s.tmp" and renamed into place).
//
// The launcher state's patch block is the RomPatchState record; the settings
// fields live in DesktopConfig. The launcher pages call the rom_patch_*
// operations with those two records.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;

// Largest result an applier will produce. A patch that would grow the output
// beyond it is rejected rather than allowed to exhaust memory.
enum : uint64_t { ROM_PATCH_MAX_OUTPUT = 64ull * 1024 * 1024 };

// The launcher state's patch block (copied from the descriptor at the start,
// then owned by the launcher's UI thread).
struct RomPatchState {
    bool patching_supported;       // descriptor: without it nothing here is active
    const char* patch_note;        // descriptor, may be null
    const char* patch_cache_dir;   // descriptor
    const char* unavailable_text;  // descriptor: why no patch can be applied here (null or empty: it can)
    const char* expected_patched_sha1;  // descriptor: null or empty = any result
    char patch_status[256];        // the last message of these operations
    char prepared_path[512];       // published patched file; runs in place of the game path
    char prepared_sha1[41];
    // MSU-1 copy
    bool msu1_offer;               // descriptor
    const char* msu1_patch_path;   // descriptor: an IPS file
    const char* msu1_offer_text;   // descriptor, may be null
    bool msu1_offer_shown;         // computed by the game selection
    bool msu1_handled;             // written or declined in this run
};

// What PLAY needs to know about the selected game.
struct RomPatchSource {
    const char* game_path;      // the selected file ("" = none)
    const char* game_sha1_hex;  // SHA-1 of the verified payload, 40 hex digits or ""
    bool verified;              // the ROM verdict
};

// ---- appliers ----
// Each returns true with *out a fresh malloc'd buffer (std::free it) holding
// *out_size bytes. On failure *out is null, *out_size 0 and, when error is
// given, it holds a short reason naming the offset.
bool apply_rom_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size, char* error = nullptr, size_t error_size = 0);
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size, char* error = nullptr, size_t error_size = 0);
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size, char* error = nullptr, size_t error_size = 0);

// Reads a file whole into one malloc'd buffer (at least 1 byte, so an empty
// file succeeds with size 0). Files of 2 GiB or more are refused.
bool oui_read_whole_file(const char* path, uint8_t** out, size_t* out_size);

// Writes data to "%s.tmp" beside path, commits it and renames it over path.
// On failure the temporary file is removed and path is left as it was.
bool rom_patch_write_file(const char* path, const uint8_t* data, size_t size);

// The cache file name "<dir>[/]<source sha1>-<patch sha1><ext>"; false when it
// (or its ".tmp" name) does not fit 511 / 519 characters.
bool rom_patch_cache_name(const char* cache_dir, const char* source_sha1, const char* patch_sha1,
                          const char* source_path, char* out, size_t out_size);
// "<dir><stem>.msu1<ext>" of a ROM path (the last "." of the base name splits
// it); false when it does not fit out_size (at most 600).
bool rom_patch_msu1_name(const char* rom_path, char* out, size_t out_size);

// ---- launcher operations on the patch block ----
// Prepares what PLAY runs. True: go ahead, with or without a patch. False:
// patch_status says why; prepared_path keeps its value.
bool rom_patch_prepare(RomPatchState* ps, DesktopConfig* cfg, const RomPatchSource* src);
// Completion of the patch picker.
void rom_patch_set_path(RomPatchState* ps, DesktopConfig* cfg, const char* path);
void rom_patch_clear(RomPatchState* ps, DesktopConfig* cfg);
// The "Enable ROM patch" checkbox.
void rom_patch_toggle(RomPatchState* ps, DesktopConfig* cfg);
// Writes the MSU-1 patched copy of game_path. True with out_path set to the new
// file, which the caller then selects; msu1_handled is set. False (reported on
// the error stream) leaves everything as it was.
bool rom_patch_write_msu1(RomPatchState* ps, const char* game_path, char* out_path, size_t out_size);
void rom_patch_decline_msu1(RomPatchState* ps);
// After each game selection: the offer shows for a selected ROM whose CRC-32
// matched, while the copy has been neither written nor declined in this run.
void rom_patch_update_msu1_offer(RomPatchState* ps, bool game_selected, bool crc_ok);
// A new game selection invalidates a prepared patch.
void rom_patch_invalidate(RomPatchState* ps);
