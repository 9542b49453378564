// ROM patching: appliers, the patched-ROM cache and the MSU-1 copy.
//
// IPS layout (all numbers big-endian):
//   0   5  "PATCH" or "IPS32"
//   5   .. records: offset (3 bytes, or 4 for IPS32), size (2);
//          size != 0: that many data bytes; size 0: run length (2), fill byte (1)
//   ..  3/4 end marker "EOF" / "EEOF" (a patch may also simply stop after a record)
//
// BPS layout:
//   0   4  "BPS1"
//   4   .. source size, target size, metadata size (variable-length numbers)
//   ..  .. metadata (skipped), actions
//   -12 4  source CRC-32, -8 4 target CRC-32, -4 4 patch CRC-32 (little-endian)
#include "launcher/rom_patch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desktop/desktop_config.h"
#include "launcher/media/media_file.h"
#include "launcher/rom_verify.h"
#include "launcher/widgets/text_utils.h"
#include "runtime/bounded_read.h"
#include "runtime/hash.h"

// ---------------------------------------------------------------------------
// helpers
// ---------------------------------------------------------------------------

static void patch_error(char* error, size_t error_size, const char* fmt, ...)
{
    // Callers may pass no buffer, so the message is optional. vsnprintf cuts an overlong message
    // to error_size and still terminates it.
    if (!error || error_size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(error, error_size, fmt, ap);
    va_end(ap);
}

// The appliers call this before they check their arguments and set the outputs again only on
// success, so each failure return leaves a null buffer and size 0.
static void clear_out(uint8_t** out, size_t* out_size)
{
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
}

// ---------------------------------------------------------------------------
// IPS
// ---------------------------------------------------------------------------

bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size, char* error, size_t error_size)
{
    clear_out(out, out_size);
    // A null source is accepted when its size is 0: a patch can then build its result from
    // nothing.
    if (!out || !out_size || (!source && source_size) || !patch) {
        patch_error(error, error_size, "missing buffer");
        return false;
    }
    // The magic comparisons below read five bytes, so anything shorter has to be turned away
    // first.
    if (patch_size <= 4) {
        patch_error(error, error_size, "patch too short (%zu bytes)", patch_size);
        return false;
    }
    bool ips32;
    if (std::memcmp(patch, "PATCH", 5) == 0) ips32 = false;
    else if (std::memcmp(patch, "IPS32", 5) == 0) ips32 = true;
    else {
        patch_error(error, error_size, "not an IPS patch (bad magic)");
        return false;
    }
    const char* marker = ips32 ? "EEOF" : "EOF";
    const size_t marker_len = ips32 ? 4 : 3;
    // The end marker is as wide as an offset and stands where the next record's offset would. The
    // loop therefore tests for the marker before it reads a record.
    const size_t offset_len = ips32 ? 4 : 3;
    if (patch_size < 5 + marker_len) {
        patch_error(error, error_size, "patch truncated after its header");
        return false;
    }
    // With the source within the limit, capacity starts within it too, and the growth step below
    // keeps it there.
    if (source_size > ROM_PATCH_MAX_OUTPUT) {
        patch_error(error, error_size, "source larger than the output limit");
        return false;
    }

    // Capacity must not start at 0, because the doubling loop below would then never reach the
    // needed size.
    size_t capacity = source_size ? source_size : 4096;
    uint8_t* buf = (uint8_t*)std::malloc(capacity);
    if (!buf) {
        patch_error(error, error_size, "out of memory");
        return false;
    }
    if (source_size) std::memcpy(buf, source, source_size);
    // logical is the length of the result so far and capacity the allocated size. Bytes between
    // the two are uninitialised and must not reach the caller.
    size_t logical = source_size;

    size_t pos = 5;
    // pos never passes patch_size: each advance follows a check of the bytes left. That keeps the
    // unsigned subtractions patch_size - pos from wrapping.
    for (;;) {
        if (patch_size - pos >= marker_len && std::memcmp(patch + pos, marker, marker_len) == 0) break;
        if (patch_size - pos < offset_len + 2) {
            patch_error(error, error_size, "record header at %zu runs past the patch end", pos);
            std::free(buf);
            return false;
        }
        uint64_t offset = 0;
        // Big-endian, high byte first: the bytes 00 01 80 give offset 0x180, which is 384.
        for (size_t i = 0; i < offset_len; ++i) offset = (offset << 8) | patch[pos + i];
        pos += offset_len;
        uint64_t length = ((uint64_t)patch[pos] << 8) | patch[pos + 1];
        pos += 2;
        const uint8_t* data = nullptr;
        uint8_t fill = 0;
        bool run = length == 0;
        if (!run) {
            // The length is compared with the bytes left rather than added to pos, so the test
            // itself cannot overflow.
            if (patch_size - pos < length) {
                patch_error(error, error_size, "record data at %zu runs past the patch end", pos);
                std::free(buf);
                return false;
            }
            data = patch + pos;
            pos += (size_t)length;
        } else {
            if (patch_size - pos < 3) {
                patch_error(error, error_size, "run record at %zu runs past the patch end", pos);
                std::free(buf);
                return false;
            }
            // After a zero size come the real length and the fill byte: 00 00 10, 00 00, 00 04, FF
            // writes four FF bytes at offset 16. A run length of 0 writes nothing, yet an offset
            // past the current end still extends the result with zeros up to it.
            length = ((uint64_t)patch[pos] << 8) | patch[pos + 1];
            fill = patch[pos + 2];
            pos += 3;
        }
        // Offsets are at most 32 bits and lengths 16, so the end cannot wrap
        // in 64 bits; the limit keeps the allocation sane.
        uint64_t end = offset + length;
        if (end > ROM_PATCH_MAX_OUTPUT) {
            patch_error(error, error_size, "record at offset 0x%llx writes past the output limit",
                        (unsigned long long)offset);
            std::free(buf);
            return false;
        }
        if (end > capacity) {
            // Doubling keeps the number of reallocations low when many records append: from 4,096,
            // an end of 10,000 gives 8,192 and then 16,384.
            uint64_t cap = capacity;
            while (cap < end) cap *= 2;
            // Near the limit the doubled size can overshoot it, so the exact end is used: a 40 MiB
            // buffer that needs 41 MiB gets 41, not 80.
            if (cap > ROM_PATCH_MAX_OUTPUT) cap = end;
            // realloc leaves the old block allocated when it fails, so its result goes into a
            // separate pointer and buf can still be freed.
            uint8_t* grown = (uint8_t*)std::realloc(buf, (size_t)cap);
            if (!grown) {
                patch_error(error, error_size, "out of memory");
                std::free(buf);
                return false;
            }
            buf = grown;
            capacity = (size_t)cap;
        }
        if (end > logical) {
            // A record may start beyond the current end, and the gap must be zeroed because malloc
            // and realloc do not clear memory. With logical 100, offset 120 and length 10, bytes
            // 100 to 119 become zero and logical becomes 130.
            if (offset > logical) std::memset(buf + logical, 0, (size_t)(offset - logical));
            logical = (size_t)end;
        }
        if (run) std::memset(buf + offset, fill, (size_t)length);
        else std::memcpy(buf + offset, data, (size_t)length);

        // Too few bytes remain for a marker or another record. This accepts a patch without an end
        // marker and ignores one or two stray bytes (up to three for IPS32).
        if (patch_size - pos < marker_len) break;  // stops after its last record
    }
    *out = buf;
    *out_size = logical;
    return true;
}

// ---------------------------------------------------------------------------
// BPS
// ---------------------------------------------------------------------------

static uint32_t read_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// One variable-length number from patch[*pos .. limit). False when it runs to
// the limit or does not fit 64 bits.
static bool bps_number(const uint8_t* patch, size_t limit, size_t* pos, uint64_t* value)
{
    // Each byte carries seven bits, lowest group first, and a set high bit marks the last byte.
    // Every continuation also adds the new shift, so no value has two encodings: 80 is 0, FF is
    // 127, and 00 80 is 128 (0, plus 128 for continuing, plus 0).
    uint64_t data = 0, shift = 1;
    for (;;) {
        if (*pos >= limit) return false;
        uint8_t x = patch[(*pos)++];
        uint64_t part = (uint64_t)(x & 0x7f);
        // Each multiplication, addition and shift is tested before it is done, because unsigned
        // arithmetic would wrap silently and yield a small, plausible number.
        if (part && shift > UINT64_MAX / part) return false;
        part *= shift;
        if (data > UINT64_MAX - part) return false;
        data += part;
        if (x & 0x80) break;
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (data > UINT64_MAX - shift) return false;
        data += shift;
    }
    *value = data;
    return true;
}

// Moves a running position by a signed relative number (low bit = sign).
static bool bps_move(uint64_t* position, uint64_t encoded)
{
    // The low bit is the sign and the rest the distance: 4 moves forward by 2, 5 moves back by 2.
    // A move below 0 or past 64 bits fails and leaves the position as it was; the upper bound of
    // the data is the caller's check.
    uint64_t magnitude = encoded >> 1;
    if (encoded & 1) {
        if (magnitude > *position) return false;
        *position -= magnitude;
    } else {
        if (*position > UINT64_MAX - magnitude) return false;
        *position += magnitude;
    }
    return true;
}

// Verifies the patch and source checksums, reads the three header sizes, then builds the target
// front to back from actions that copy from the source, the patch or the target itself. The buffer
// is handed over only after the finished target matches its own checksum.
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size, char* error, size_t error_size)
{
    clear_out(out, out_size);
    if (!out || !out_size || (!source && source_size) || !patch) {
        patch_error(error, error_size, "missing buffer");
        return false;
    }
    // The smallest possible patch has 19 bytes: 4 of magic, one for each of the three sizes, and
    // the 12-byte footer. This also keeps the footer subtraction below from wrapping.
    if (patch_size <= 18) {
        patch_error(error, error_size, "patch too short (%zu bytes)", patch_size);
        return false;
    }
    if (std::memcmp(patch, "BPS1", 4) != 0) {
        patch_error(error, error_size, "not a BPS patch (bad magic)");
        return false;
    }
    // footer is the upper limit for all numbers, metadata and action data, so the stored checksums
    // can never be consumed as patch content.
    const size_t footer = patch_size - 12;
    uint32_t want_source_crc = read_le32(patch + footer);
    uint32_t want_target_crc = read_le32(patch + footer + 4);
    uint32_t want_patch_crc = read_le32(patch + footer + 8);
    // The patch checksum covers all but its own four bytes, including the two other checksums.
    // Testing it first means a damaged patch is reported as damaged and not as one for another
    // ROM.
    if (crc32_compute(patch, patch_size - 4) != want_patch_crc) {
        patch_error(error, error_size, "patch checksum mismatch (damaged patch)");
        return false;
    }
    if (crc32_compute(source, source_size) != want_source_crc) {
        patch_error(error, error_size, "source checksum mismatch (patch is for another ROM)");
        return false;
    }
    size_t pos = 4;
    uint64_t declared_source = 0, target_size = 0, metadata_size = 0;
    if (!bps_number(patch, footer, &pos, &declared_source) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &metadata_size)) {
        patch_error(error, error_size, "bad size field near offset %zu", pos);
        return false;
    }
    if (declared_source != source_size) {
        patch_error(error, error_size, "source size %llu differs from the patch's %llu",
                    (unsigned long long)source_size, (unsigned long long)declared_source);
        return false;
    }
    // bps_number leaves pos at or below footer, so the subtraction cannot wrap, and a huge
    // metadata size is refused before it is added to pos.
    if (metadata_size > footer - pos) {
        patch_error(error, error_size, "metadata at %zu runs into the footer", pos);
        return false;
    }
    pos += (size_t)metadata_size;
    if (target_size > ROM_PATCH_MAX_OUTPUT) {
        patch_error(error, error_size, "target size %llu exceeds the output limit", (unsigned long long)target_size);
        return false;
    }
    // An empty target still gets one byte, since malloc(0) may return null and would look like a
    // lack of memory.
    uint8_t* target = (uint8_t*)std::malloc(target_size ? (size_t)target_size : 1);
    if (!target) {
        patch_error(error, error_size, "out of memory");
        return false;
    }
    // source_rel and target_rel are separate cursors for the two copy actions. Each starts at 0
    // and stays just past its last copy, and the next relative number moves it from there.
    uint64_t written = 0, source_rel = 0, target_rel = 0;
    while (written < target_size) {
        // pos advances while the action is decoded, so its start is kept for the error messages.
        size_t action_at = pos;
        uint64_t action;
        if (!bps_number(patch, footer, &pos, &action)) {
            patch_error(error, error_size, "action at %zu is malformed or runs past the patch data", action_at);
            std::free(target);
            return false;
        }
        uint64_t kind = action & 3;
        // The low two bits choose the action and the rest hold the length minus one, so each
        // action writes at least one byte and the loop must end. Action 17 is kind 1 with length
        // 5.
        uint64_t length = (action >> 2) + 1;
        // This bounds the write side for all four kinds; the cases below only have to check what
        // they read.
        if (length > target_size - written) {
            patch_error(error, error_size, "action at %zu overruns the target", action_at);
            std::free(target);
            return false;
        }
        bool ok = true;
        switch (kind) {
        case 0:  // source read: same position of the source
            // The position is tested before the subtraction because the target may be longer than
            // the source, and source_size - written would then wrap.
            ok = written <= source_size && length <= source_size - written;
            if (ok) std::memcpy(target + written, source + written, (size_t)length);
            break;
        case 1:  // target read: data follows in the patch
            ok = length <= footer - pos;
            if (ok) {
                std::memcpy(target + written, patch + pos, (size_t)length);
                pos += (size_t)length;
            }
            break;
        case 2: {  // source copy
            uint64_t rel;
            // The order matters: the number is read, the cursor moved, and only then is the range
            // tested. The first failure stops the chain, so rel is not used unless it was decoded.
            ok = bps_number(patch, footer, &pos, &rel) && bps_move(&source_rel, rel) &&
                 source_rel <= source_size && length <= source_size - source_rel;
            if (ok) {
                std::memcpy(target + written, source + source_rel, (size_t)length);
                source_rel += length;
            }
            break;
        }
        default: {  // target copy: reads only bytes already written; may overlap
            uint64_t rel;
            ok = bps_number(patch, footer, &pos, &rel) && bps_move(&target_rel, rel) && target_rel < written;
            if (ok) {
                // The copy must go forward one byte at a time, because later reads may depend on
                // bytes written by this same loop. With one byte written, a cursor at 0 and length
                // 4, that byte is repeated four times; memcpy or memmove would not give this
                // result.
                for (uint64_t i = 0; i < length; ++i) target[written + i] = target[target_rel + i];
                target_rel += length;
            }
            break;
        }
        }
        if (!ok) {
            patch_error(error, error_size, "action at %zu reads outside its data", action_at);
            std::free(target);
            return false;
        }
        written += length;
    }
    // The target can be full while patch data is left over. Such a patch is malformed and is
    // refused even if the target bytes would match.
    if (pos != footer) {
        patch_error(error, error_size, "actions end at %zu, not at the footer", pos);
        std::free(target);
        return false;
    }
    if (crc32_compute(target, target_size) != want_target_crc) {
        patch_error(error, error_size, "result checksum mismatch");
        std::free(target);
        return false;
    }
    *out = target;
    *out_size = (size_t)target_size;
    return true;
}

// The format is chosen by the magic alone, not by a file name.
bool apply_rom_patch(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size, char* error, size_t error_size)
{
    if (patch && patch_size > 4 && (std::memcmp(patch, "PATCH", 5) == 0 || std::memcmp(patch, "IPS32", 5) == 0))
        return ips_apply(source, source_size, patch, patch_size, out, out_size, error, error_size);
    if (patch && patch_size >= 4 && std::memcmp(patch, "BPS1", 4) == 0)
        return bps_apply(source, source_size, patch, patch_size, out, out_size, error, error_size);
    // A null, short or unknown patch also goes to ips_apply, which clears the outputs and supplies
    // the error message, so the failure contract holds here without a second copy of those checks.
    return ips_apply(source, source_size, patch, patch_size, out, out_size, error, error_size);
}

// ---------------------------------------------------------------------------
// files
// ---------------------------------------------------------------------------

bool oui_read_whole_file(const char* path, uint8_t** out, size_t* out_size)
{
    // Sizes are held as signed 32-bit values: 2 GiB and beyond is refused,
    // and so is anything but a regular file.
    return media_read_whole(path, INT32_MAX, out, out_size);
}

bool rom_patch_write_file(const char* path, const uint8_t* data, size_t size)
{
    // rename() replaces path atomically, so a failure at any point leaves the
    // earlier file whole.
    return media_replace_file(path, data, size);
}

// The image as the game runs it: a 512-byte copier header (size mod 1,024 =
// 512) is not part of it, so patches apply past it and a patched copy
// carries none.
static void skip_copier_header(const uint8_t** data, size_t* size)
{
    // A 524,800-byte file leaves 512 over a multiple of 1,024 and becomes a 524,288-byte image.
    // Only the view moves: the caller must keep the original pointer, as that is the one to free.
    if (*size % 1024 == 512) {
        *data += 512;
        *size -= 512;
    }
}

// Patch files worth reading: far above any real patch, far below memory.
enum : size_t { PATCH_FILE_MAX = 4 * ROM_PATCH_MAX_OUTPUT, SOURCE_FILE_MAX = ROM_PATCH_MAX_OUTPUT + 512 };

// Both digests are in the name, so the same ROM with another patch, or the same patch on another
// ROM, gets its own file and does not overwrite this one.
bool rom_patch_cache_name(const char* cache_dir, const char* source_sha1, const char* patch_sha1,
                          const char* source_path, char* out, size_t out_size)
{
    if (!cache_dir || !*cache_dir || !source_sha1 || !patch_sha1 || !source_path || !out || out_size == 0)
        return false;
    size_t dir_len = std::strlen(cache_dir);
    char last = cache_dir[dir_len - 1];
    const char* sep = (last == '/' || last == '\\') ? "" : "/";
    const char* base = media_last_component(source_path);
    const char* dot = std::strrchr(base, '.');
    // The ROM's extension is kept, dot included, up to 12 characters; a missing or longer one
    // becomes ".rom".
    const char* ext = (!dot || std::strlen(dot) > 12) ? ".rom" : dot;
    char name[512];
    int n = std::snprintf(name, sizeof name, "%s%s%s-%s%s", cache_dir, sep, source_sha1, patch_sha1, ext);
    if (n < 0 || n > 511) return false;
    if (n + 4 > 519) return false;  // the ".tmp" name must fit too
    // The name is built locally and copied only once it is known to fit with its terminator, so
    // out is untouched on failure.
    if ((size_t)n >= out_size) return false;
    std::memcpy(out, name, (size_t)n + 1);
    return true;
}

// Splits at the last dot of the base name, so dots in folder names do not count:
// "roms/Game.v2.sfc" gives "roms/Game.v2.msu1.sfc", and "roms/Game" gives "roms/Game.msu1".
bool rom_patch_msu1_name(const char* rom_path, char* out, size_t out_size)
{
    if (!rom_path || !*rom_path || !out || out_size == 0) return false;
    const char* base = media_last_component(rom_path);
    const char* dot = std::strrchr(base, '.');
    int dir_len = (int)(base - rom_path);
    int stem_len = dot ? (int)(dot - base) : (int)std::strlen(base);
    char name[600];
    int n = std::snprintf(name, sizeof name, "%.*s%.*s.msu1%s", dir_len, rom_path, stem_len, base, dot ? dot : "");
    if (n < 0 || n > 599 || (size_t)n >= out_size) return false;
    std::memcpy(out, name, (size_t)n + 1);
    return true;
}

// ---------------------------------------------------------------------------
// launcher operations
// ---------------------------------------------------------------------------

void rom_patch_invalidate(RomPatchState* ps)
{
    // Only the record of the prepared file is dropped. The file stays in the cache folder, and the
    // settings are not changed.
    if (!ps) return;
    ps->prepared_path[0] = 0;
    ps->prepared_sha1[0] = 0;
}

static void set_status(RomPatchState* ps, const char* text)
{
    oui_copy_text(ps->patch_status, sizeof ps->patch_status, text);
}

// One input of a patch, measured before it is read; false with why in the
// status ("Could not read the patch file: the file is 2,147,483,648 bytes,
// more than the 268,435,456 bytes it can be.").
static bool read_input(RomPatchState* ps, const char* what, const char* path, size_t max, uint8_t** out,
                       size_t* size)
{
    BoundedRead info;
    *out = bounded_read_file(path, max, size, &info);
    if (*out) return true;
    // ps may be null, as in the MSU-1 copy, which leaves patch_status alone; the caller then
    // learns only that the read failed.
    if (ps) {
        char problem[160], text[256];
        bounded_read_problem(&info, problem, sizeof problem);
        std::snprintf(text, sizeof text, "Could not read the %s: the file %s.", what, problem);
        set_status(ps, text);
    }
    return false;
}

// Applies the patch anew on each call, checks the result, writes it to the cache and only then
// updates ps and cfg. A failure thus changes nothing in them but patch_status.
bool rom_patch_prepare(RomPatchState* ps, DesktopConfig* cfg, const RomPatchSource* src)
{
    if (!ps || !cfg || !src) return false;
    const char* game_path = src->game_path ? src->game_path : "";
    // With patching off this is a success: the game runs from its own path, and clearing the
    // prepared path and patched checksums keeps values from an earlier patch from being taken for
    // this run.
    if (!ps->patching_supported || !cfg->rom_patch_enabled) {
        rom_patch_invalidate(ps);
        oui_copy_text(cfg->patch_source_rom, sizeof cfg->patch_source_rom, game_path);
        cfg->patched_sha1[0] = 0;
        cfg->patched_crc32[0] = 0;
        return true;
    }
    if (!src->verified || !src->game_sha1_hex || !src->game_sha1_hex[0]) {
        set_status(ps, "The source ROM must verify before applying a patch.");
        return false;
    }
    if (!cfg->patch_path[0] || !ps->patch_cache_dir || !ps->patch_cache_dir[0]) {
        set_status(ps, "Patch file or cache directory is unavailable.");
        return false;
    }
    uint8_t *rom = nullptr, *patch = nullptr;
    size_t rom_size = 0, patch_size = 0;
    // The source is read first, and a failure there skips the patch read. rom is then still null,
    // which std::free accepts; if the patch read fails, rom is the one buffer to release.
    if (!read_input(ps, "source ROM", game_path, SOURCE_FILE_MAX, &rom, &rom_size) ||
        !read_input(ps, "patch file", cfg->patch_path, PATCH_FILE_MAX, &patch, &patch_size)) {
        std::free(rom);
        return false;
    }
    uint8_t* result = nullptr;
    size_t result_size = 0;
    char why[128] = "";
    const uint8_t* image = rom;
    size_t image_size = rom_size;
    // image points into rom, so rom can be freed only after the patch has been applied; the result
    // is a buffer of its own.
    skip_copier_header(&image, &image_size);
    bool applied = apply_rom_patch(image, image_size, patch, patch_size, &result, &result_size, why, sizeof why);
    std::free(rom);
    if (!applied) {
        std::free(patch);
        std::fprintf(stderr, "[launcher] patch rejected: %s\n", why);
        set_status(ps, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return false;
    }
    uint8_t digest[20];
    char patch_sha1[41], result_sha1[41];
    // The patch digest becomes part of the cache name, so it has to be taken before the patch
    // buffer is freed.
    sha1_digest(patch, patch_size, digest);
    sha1_hex(digest, patch_sha1);
    std::free(patch);
    sha1_digest(result, result_size, digest);
    sha1_hex(digest, result_sha1);
    // strcmp is an exact comparison, so the expected digest must use the same letter case as
    // sha1_hex writes. The check comes before the cache write, so a mismatched result never
    // reaches the cache.
    if (ps->expected_patched_sha1 && ps->expected_patched_sha1[0] &&
        std::strcmp(ps->expected_patched_sha1, result_sha1) != 0) {
        std::free(result);
        set_status(ps, "This executable was built for a different patch release.");
        return false;
    }
    char crc_text[9];
    // Padded to eight lowercase digits, so a checksum of 0x1a2b is stored as "00001a2b"; the ninth
    // byte holds the terminator.
    std::snprintf(crc_text, sizeof crc_text, "%08x", (unsigned)crc32_compute(result, result_size));
    char cache_name[512];
    if (!rom_patch_cache_name(ps->patch_cache_dir, src->game_sha1_hex, patch_sha1, game_path, cache_name,
                              sizeof cache_name)) {
        std::free(result);
        set_status(ps, "The patched-ROM cache path is too long.");
        return false;
    }
    // The cache folder is made on first use (a title's saves/patched).
    if (ps->patch_cache_dir && ps->patch_cache_dir[0]) {
        // The error_code form does not throw. Its result is not examined, because the write below
        // decides whether the cache is usable.
        std::error_code ec;
        std::filesystem::create_directories(ps->patch_cache_dir, ec);
    }
    bool written = rom_patch_write_file(cache_name, result, result_size);
    std::free(result);
    if (!written) {
        set_status(ps, "Could not write the patched-ROM cache.");
        return false;
    }
    // cache_name and prepared_path have the same size, so a name accepted above is not shortened
    // here.
    oui_copy_text(ps->prepared_path, sizeof ps->prepared_path, cache_name);
    oui_copy_text(ps->prepared_sha1, sizeof ps->prepared_sha1, result_sha1);
    oui_copy_text(cfg->patch_source_rom, sizeof cfg->patch_source_rom, game_path);
    oui_copy_text(cfg->patched_sha1, sizeof cfg->patched_sha1, result_sha1);
    oui_copy_text(cfg->patched_crc32, sizeof cfg->patched_crc32, crc_text);
    // Only a checksum the build names is a verification; without one the
    // result is accepted as it came out of the patch's own checks.
    bool checked = ps->expected_patched_sha1 && ps->expected_patched_sha1[0];
    set_status(ps, checked ? "Patch prepared and checksum-verified."
                           : "Patch prepared (this build names no checksum for the patched ROM).");
    return true;
}

// A refused path changes only the status, so the earlier patch stays selected. An accepted one
// replaces it, turns patching on and drops the prepared file, which was made with the old patch;
// an empty path turns patching off.
void rom_patch_set_path(RomPatchState* ps, DesktopConfig* cfg, const char* path)
{
    if (!ps || !cfg || !ps->patching_supported) return;
    // A path that does not fit is refused, never cut; only a regular file
    // can be a patch.
    if (path && path[0] && !media_path_fits(path, sizeof cfg->patch_path - 1)) {
        set_status(ps, "That patch path is too long.");
        return;
    }
    if (path && path[0] && !media_is_regular_file(path)) {
        set_status(ps, "That is not a patch file.");
        return;
    }
    oui_copy_text(cfg->patch_path, sizeof cfg->patch_path, path);
    cfg->rom_patch_enabled = cfg->patch_path[0] ? 1 : 0;
    rom_patch_invalidate(ps);
    ps->patch_status[0] = 0;
}

// Works even where patching is not supported, so leftover settings can still be removed.
void rom_patch_clear(RomPatchState* ps, DesktopConfig* cfg)
{
    if (!ps || !cfg) return;
    cfg->rom_patch_enabled = 0;
    cfg->patch_path[0] = 0;
    cfg->patch_source_rom[0] = 0;
    cfg->patched_sha1[0] = 0;
    cfg->patched_crc32[0] = 0;
    rom_patch_invalidate(ps);
    ps->patch_status[0] = 0;
}

void rom_patch_toggle(RomPatchState* ps, DesktopConfig* cfg)
{
    if (!ps || !cfg || !ps->patching_supported) return;
    if (cfg->patch_path[0]) {
        cfg->rom_patch_enabled = cfg->rom_patch_enabled ? 0 : 1;
        // Needed in both directions: after switching off, the patched file must not run, and after
        // switching on, rom_patch_prepare has to build it again.
        rom_patch_invalidate(ps);
    } else {
        cfg->rom_patch_enabled = 0;
        set_status(ps, "Select a patch file first.");
    }
}

// Unlike rom_patch_prepare, this writes beside the player's ROM and not into the cache, and leaves
// cfg and patch_status alone.
bool rom_patch_write_msu1(RomPatchState* ps, const char* game_path, char* out_path, size_t out_size)
{
    if (!ps || !ps->msu1_offer_shown || !game_path || !game_path[0] || !ps->msu1_patch_path ||
        !ps->msu1_patch_path[0])
        return false;
    uint8_t *rom = nullptr, *patch = nullptr;
    size_t rom_size = 0, patch_size = 0;
    if (!read_input(nullptr, "source ROM", game_path, SOURCE_FILE_MAX, &rom, &rom_size) ||
        !read_input(nullptr, "patch file", ps->msu1_patch_path, PATCH_FILE_MAX, &patch, &patch_size)) {
        std::free(rom);
        return false;
    }
    uint8_t* result = nullptr;
    size_t result_size = 0;
    const uint8_t* image = rom;
    size_t image_size = rom_size;
    skip_copier_header(&image, &image_size);
    // Calls the IPS applier directly, so an IPS32 patch works here too but a BPS patch is
    // rejected.
    bool applied = ips_apply(image, image_size, patch, patch_size, &result, &result_size);
    std::free(rom);
    std::free(patch);
    if (!applied) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", ps->msu1_patch_path);
        return false;
    }
    char name[600];
    // The caller's buffer is measured before the file is written, so no copy is left on disk whose
    // path could not be returned.
    if (!rom_patch_msu1_name(game_path, name, sizeof name) || !out_path || std::strlen(name) >= out_size) {
        std::free(result);
        std::fprintf(stderr, "launcher: cannot write %s\n", game_path);
        return false;
    }
    bool written = rom_patch_write_file(name, result, result_size);
    std::free(result);
    if (!written) {
        std::fprintf(stderr, "launcher: cannot write %s\n", name);
        return false;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", name);
    // msu1_offer_shown stays set here; the next rom_patch_update_msu1_offer sees msu1_handled and
    // turns it off.
    ps->msu1_handled = true;
    oui_copy_text(out_path, out_size, name);
    return true;
}

void rom_patch_decline_msu1(RomPatchState* ps)
{
    // Without a visible offer there is nothing to decline, so a stray call does not suppress an
    // offer that could come later.
    if (!ps || !ps->msu1_offer_shown) return;
    ps->msu1_offer_shown = false;
    ps->msu1_handled = true;
}

void rom_patch_update_msu1_offer(RomPatchState* ps, bool game_selected, bool crc_ok)
{
    if (!ps) return;
    // The flag is recomputed in full each time, so choosing a ROM that does not match hides an
    // offer shown for the one before. Nothing here resets msu1_handled, which is what keeps the
    // offer from returning.
    ps->msu1_offer_shown = ps->msu1_offer && ps->msu1_patch_path && ps->msu1_patch_path[0] && game_selected &&
                           crc_ok && !ps->msu1_handled;
}
