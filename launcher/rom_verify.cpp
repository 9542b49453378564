// Game file verification: size text, header skip and digest verdicts.
#include "launcher/rom_verify.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/media/media_file.h"
#include "launcher/widgets/text_utils.h"
#include "runtime/bounded_read.h"
#include "runtime/hash.h"

// ---------------------------------------------------------------------------
// SHA-1
// ---------------------------------------------------------------------------

static uint32_t rol32(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Folds one 64-byte block into state in place. Blocks must be passed in message order, because
// each one starts from the state the previous one left.
void sha1_block(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    // The words are built big-endian by shifts, so the result depends on neither the host's byte
    // order nor the alignment of block: bytes 01 02 03 04 give 0x01020304.
    for (int i = 0; i < 16; ++i)
        w[i] = ((uint32_t)block[i * 4] << 24) | ((uint32_t)block[i * 4 + 1] << 16) |
               ((uint32_t)block[i * 4 + 2] << 8) | (uint32_t)block[i * 4 + 3];
    for (int i = 16; i < 80; ++i) w[i] = rol32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
        else if (i < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
        else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
        else { f = b ^ c ^ d; k = 0xCA62C1D6; }
        uint32_t t = rol32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol32(b, 30);
        b = a;
        a = t;
    }
    // The working words are added to the incoming state modulo 2^32, not stored over it; this is
    // what chains a block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// Hashes a whole buffer in one call: the full blocks straight from data, then one or two padded
// blocks built in tail. With length 0 nothing is read from data.
void sha1_digest(const void* data, size_t length, uint8_t out[20])
{
    uint32_t st[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = (const uint8_t*)data;
    size_t full = length / 64;
    for (size_t i = 0; i < full; ++i) sha1_block(st, p + i * 64);
    // The zero fill doubles as the padding between the 0x80 marker and the length field, so the
    // array must start cleared.
    uint8_t tail[128] = {};
    size_t rest = length - full * 64;
    if (rest) std::memcpy(tail, p + full * 64, rest);
    tail[rest] = 0x80;
    // The marker takes 1 byte and the length 8. A rest of 55 just fits one block (55 + 1 + 8 =
    // 64); a rest of 56 needs 65 bytes and so a second block.
    size_t tail_len = rest < 56 ? 64 : 128;
    uint64_t bits = (uint64_t)length * 8;
    // Writes the length in bits big-endian into the last eight bytes, lowest byte last: a 3-byte
    // message has 24 bits, so the final byte is 0x18.
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = (uint8_t)(bits >> (8 * i));
    sha1_block(st, tail);
    if (tail_len == 128) sha1_block(st, tail + 64);
    for (int i = 0; i < 5; ++i) {
        out[i * 4] = (uint8_t)(st[i] >> 24);
        out[i * 4 + 1] = (uint8_t)(st[i] >> 16);
        out[i * 4 + 2] = (uint8_t)(st[i] >> 8);
        out[i * 4 + 3] = (uint8_t)st[i];
    }
}

// Writes 40 digits and a NUL. The digits must stay lower case, because sha1_entry_matches folds
// only the expected text.
void sha1_hex(const uint8_t digest[20], char out[41])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[i * 2] = digits[digest[i] >> 4];
        out[i * 2 + 1] = digits[digest[i] & 15];
    }
    out[40] = 0;
}

// ---------------------------------------------------------------------------
// verdicts
// ---------------------------------------------------------------------------

size_t rom_verify_header_skip(const uint8_t* data, size_t size)
{
    if (!data) return 0;
    // A size of 524800 is 512 * 1024 + 512 and gives 512, while 524288 gives 0. A remainder of 512
    // implies at least 512 bytes, so size - skip cannot wrap in the caller.
    size_t skip = (size % 1024 == 512) ? 512 : 0;
    // The iNES magic wins over the size rule, since this assignment comes last. The test size > 16
    // comes first, which keeps the four reads in bounds and leaves at least one payload byte.
    if (size > 16 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A) skip = 16;
    return skip;
}

// Compares one expected text with the computed digest, ignoring ASCII case in the entry. A null
// entry in the list is no match and does not end the search.
static bool sha1_entry_matches(const char* entry, const char* hex)
{
    if (!entry) return false;
    for (int i = 0; i < 40; ++i) {
        char c = entry[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != hex[i]) return false;  // also stops at a short entry's NUL
    }
    // The text must end right after 40 digits; a longer one is refused even when its first 40
    // agree.
    return entry[40] == 0;
}

void rom_verify_image(RomGameBlock* game, const RomExpectedDigests* expect, const uint8_t* data, size_t size)
{
    if (!game) return;
    // The old results are cleared before the inputs are checked, so a return for missing digests
    // or data cannot leave the verdict of an earlier image.
    game->crc_ok = game->sha256_ok = game->sha1_ok = false;
    game->game_sha1_hex[0] = 0;
    if (!expect || !data) return;
    size_t skip = rom_verify_header_skip(data, size);
    const uint8_t* payload = data + skip;
    size_t payload_size = size - skip;

    // False means either a mismatch or no expected CRC; rom_verify_verified looks at
    // has_expected_crc32 to tell the two apart.
    game->crc_ok = expect->has_expected_crc32 && expect->expected_crc32 == crc32_compute(payload, payload_size);
    if (expect->expected_sha256 && expect->expected_sha256_count > 0) {
        uint8_t digest[32];
        sha256_digest(payload, payload_size, digest);
        // One matching digest in the list is enough, and the loop stops there. Entries lie 32
        // bytes apart, so entry 2 starts at byte 64.
        for (int32_t i = 0; i < expect->expected_sha256_count && !game->sha256_ok; ++i)
            game->sha256_ok = std::memcmp(expect->expected_sha256 + (size_t)i * 32, digest, 32) == 0;
    }
    if (expect->expected_sha1 && expect->expected_sha1_count > 0) {
        uint8_t digest[20];
        sha1_digest(payload, payload_size, digest);
        sha1_hex(digest, game->game_sha1_hex);
        for (int32_t i = 0; i < expect->expected_sha1_count && !game->sha1_ok; ++i)
            game->sha1_ok = sha1_entry_matches(expect->expected_sha1[i], game->game_sha1_hex);
    }
}

// Both units are based on 1048576, and the Mbit figure is cut to a whole number: 4194304 bytes
// read "4.00 MB (32 Mbit)".
void rom_verify_size_text(int64_t size, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    std::snprintf(out, out_size, "%.2f MB (%ld Mbit)", (double)size / 1048576.0,
                  (long)((int64_t)size * 8 / 1048576));
}

bool rom_verify_select(RomGameBlock* game, const RomExpectedDigests* expect, const char* path, bool disc_media)
{
    if (!game) return false;
    // A path that does not fit the field is refused and the selection kept:
    // a cut path could name some other file.
    if (path && std::strlen(path) >= sizeof game->game_path) return false;
    // Set before the copy, because the next line and the base name below choose their text by it.
    game->game_selected = path && path[0];
    std::snprintf(game->game_path, sizeof game->game_path, "%s", game->game_selected ? path : "");
    game->game_sha1_hex[0] = 0;
    if (game->game_selected) {
        oui_copy(game->game_base_name, media_last_component(game->game_path));
    } else {
        oui_copy(game->game_base_name, "(none)");
    }
    game->game_size_text[0] = 0;
    // Cleared here as well as in rom_verify_image, which is not reached for a cleared selection,
    // disc media, or a file that is too large or cannot be read.
    game->crc_ok = game->sha256_ok = game->sha1_ok = false;

    // Only a regular file is measured (a directory "opens" on POSIX and a
    // FIFO would hold the UI thread), and only one a cartridge can be is
    // read to be verified: the size is checked first, so a file of
    // gigabytes is named by its size and costs nothing.
    if (game->game_selected) {
        BoundedRead info;
        // This open serves to fill info; the descriptor is closed at once, and the contents are
        // read by a separate call below.
        int fd = bounded_open(game->game_path, UINT64_MAX, &info);
        if (fd >= 0) {
            ::close(fd);
            // Any size is said, so that the card can say why a file of
            // gigabytes is no game.
            if (info.size > 0 && info.size <= (uint64_t)INT64_MAX)
                rom_verify_size_text((int64_t)info.size, game->game_size_text, sizeof game->game_size_text);
            if (info.size > 0 && !disc_media && info.size <= ROM_VERIFY_MAX_BYTES) {
                size_t size = 0;
                uint8_t* buf = bounded_read_file(game->game_path, ROM_VERIFY_MAX_BYTES, &size, &info);
                // The verdicts cover the size this read reports, not the one measured before it.
                if (buf && size) rom_verify_image(game, expect, buf, size);
                // The buffer belongs to this function, and the game block keeps only results, no
                // pointer into it. Freeing null is harmless when the read failed.
                std::free(buf);
            }
        }
    }
    // "--" is also a marker: rom_verify_ready_to_play compares with this exact text to refuse an
    // unmeasured file, so both places must change together.
    if (!game->game_size_text[0]) std::snprintf(game->game_size_text, sizeof game->game_size_text, "--");
    return true;
}

bool rom_verify_has_digests(const RomExpectedDigests* expect)
{
    if (!expect) return false;
    return expect->has_expected_crc32 || (expect->expected_sha256 && expect->expected_sha256_count > 0) ||
           (expect->expected_sha1 && expect->expected_sha1_count > 0);
}

// Within a list any one match will do, but the kinds are combined strictly: a title with a CRC and
// a SHA-1 list needs both crc_ok and sha1_ok.
bool rom_verify_verified(const RomGameBlock* game, const RomExpectedDigests* expect)
{
    if (!game || !game->game_selected || !rom_verify_has_digests(expect)) return false;
    if (expect->has_expected_crc32 && !game->crc_ok) return false;
    if (expect->expected_sha256 && expect->expected_sha256_count > 0 && !game->sha256_ok) return false;
    if (expect->expected_sha1 && expect->expected_sha1_count > 0 && !game->sha1_ok) return false;
    return true;
}

bool rom_verify_ready_to_play(const RomGameBlock* game, const RomExpectedDigests* expect, const RomReadyInputs* in)
{
    if (!game || !in || !game->game_selected) return false;
    if (std::strcmp(game->game_size_text, "--") == 0) return false;
    if (in->patch_blocks) return false;
    // Disc media is judged by its status alone, since rom_verify_select computes no digests for
    // it. For other media, a title without digests accepts any measured file.
    if (in->disc_media) {
        if (in->disc_status == 0 || in->disc_status == 3) return false;
    } else if (rom_verify_has_digests(expect) && !rom_verify_verified(game, expect)) {
        return false;
    }
    if (in->bios_blocks || in->job_running) return false;
    return true;
}

// ---------------------------------------------------------------------------
// disc names
// ---------------------------------------------------------------------------

bool oui_is_sbi_path(const char* path)
{
    if (!path) return false;
    size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* e = path + n - 4;
    // Setting bit 0x20 folds ASCII capitals to lower case: 'S' is 0x53 and becomes 0x73.
    return e[0] == '.' && (e[1] | 0x20) == 's' && (e[2] | 0x20) == 'b' && (e[3] | 0x20) == 'i';
}

// Takes the last path component, drops its last extension and lowers ASCII letters:
// "/a/Game.Disc1.CUE" gives "game.disc1".
size_t oui_disc_stem(const char* path, char* out, size_t out_size)
{
    if (!path || !out || out_size == 0) return 0;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    size_t len = std::strlen(base);
    const char* dot = std::strrchr(base, '.');
    // A dot in first place is part of the name, so ".cue" stays whole instead of giving an empty
    // stem.
    if (dot && dot != base) len = (size_t)(dot - base);
    // A long stem is cut to leave room for the NUL, and the returned length is that of the cut
    // text. The check for out_size 0 above keeps this subtraction from wrapping.
    if (len > out_size - 1) len = out_size - 1;
    for (size_t i = 0; i < len; ++i) {
        char c = base[i];
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    out[len] = 0;
    return len;
}
