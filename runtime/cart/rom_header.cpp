// The cartridge's internal header (see the header for the byte layout).
//
// Owns: the size rules a SNES image obeys, the scoring that picks the header
// block among the places a map puts it, and the region names. Never: reads
// outside the image, allocates, or logs. The scoring and the thresholds are
// the code generator's, byte for byte: the program and the generator must
// agree on what is a ROM.
#include "runtime/cart/rom_header.h"

#include <cstring>

namespace {

// Finds a SNES image's internal header by scoring each place it can sit and keeping the best, then
// decodes its fields and gives a verdict. The image checksum is computed first, because both the
// scoring and the decoded checksum flag depend on it. Size checks come before any access to the
// image, and a place whose 64 bytes do not fit is skipped. The battery RAM size is worked out
// separately from a header already read, together with the same image.
struct HeaderPlace {
    uint32_t offset;
    uint8_t maps[6];  // map-mode bytes that agree with this place
    int map_count;
};

// The count keeps the padding zeros out of the comparison, so a map byte of 0 agrees with no
// place. On equal scores the earlier entry wins.
const HeaderPlace k_places[3] = {
    {0x007FC0u, {0x20, 0x30, 0x22, 0x32, 0x23, 0x33}, 6},
    {0x00FFC0u, {0x21, 0x31, 0x35, 0x3A, 0x2A, 0x00}, 5},
    {0x40FFC0u, {0x25, 0x35, 0x00, 0x00, 0x00, 0x00}, 2},
};

// Indexed by region code, so the order is fixed: 2 is Europe, and codes from 18 up fall back to
// Unknown.
const char* const k_regions[] = {
    "Japan",   "USA",   "Europe", "Sweden", "Finland",   "Denmark", "France", "Netherlands", "Spain",    "Germany",
    "Italy",   "China", "Indonesia", "Korea", "World",   "Canada",  "Brazil", "Australia",
};

uint16_t u16_at(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

int score_block(const uint8_t* h, const HeaderPlace& place, uint16_t checksum)
{
    // Reads up to h + 0x3D, so the caller must have checked that 64 bytes are there. Scores run
    // from -4 to 24, and half of the top score comes from the checksum pair.
    int score = 0;
    uint16_t comp = u16_at(h + 0x1C), csum = u16_at(h + 0x1E);
    // A valid pair is bitwise opposite, such as $EDCB and $1234. Only then is the sum compared
    // with the image's own.
    if ((comp ^ csum) == 0xFFFF) {
        score += 4;
        if (csum == checksum) score += 8;
    }
    uint8_t map = h[0x15];
    bool agrees = false;
    for (int i = 0; i < place.map_count; i++) agrees |= place.maps[i] == map;
    if (agrees) score += 3;
    else if ((map & 0xE0) == 0x20) score += 1;
    // This is the emulation-mode reset vector. Code starts in bank 0, where ROM is mapped from
    // $8000 up, so a lower value counts against the place.
    score += u16_at(h + 0x3C) >= 0x8000 ? 3 : -4;
    bool printable = true;
    for (int i = 0; i < 0x15; i++) printable &= h[i] >= 0x20 && h[i] < 0x7F;
    if (printable) score += 2;
    if (h[0x17] >= 0x07 && h[0x17] <= 0x0D) score += 1;
    if (h[0x18] <= 0x08) score += 1;
    if (h[0x19] <= 0x14) score += 1;
    if (h[0x1A] == 0x33 || h[0x1A] == 0x01) score += 1;
    return score;
}

void fill_fields(const uint8_t* h, RomHeaderInfo* out)
{
    int n = 0;
    // Unprintable bytes become spaces, so they are trimmed at the ends like real padding.
    for (int i = 0; i < 0x15; i++) out->title[n++] = h[i] >= 0x20 && h[i] < 0x7F ? (char)h[i] : ' ';
    while (n > 0 && out->title[n - 1] == ' ') n--;
    out->title[n] = 0;
    int lead = 0;
    while (out->title[lead] == ' ') lead++;
    // The extra byte moves the terminator along with the text.
    if (lead) std::memmove(out->title, out->title + lead, (size_t)(n - lead + 1));
    out->map_mode = h[0x15];
    out->chip = h[0x16];
    out->rom_size_code = h[0x17];
    out->sram_code = h[0x18];
    out->region_code = h[0x19];
    out->version = h[0x1B];
    out->complement = u16_at(h + 0x1C);
    out->checksum = u16_at(h + 0x1E);
    // Code 9 gives 1024 << 9 = 512 KiB; 0 means the code declares no usable size.
    out->declared_size = out->rom_size_code > 0 && out->rom_size_code <= 0x0E ? 1024u << out->rom_size_code : 0;
    // Relies on computed_checksum being set before this call.
    out->checksum_ok = out->checksum == out->computed_checksum && (out->complement ^ out->checksum) == 0xFFFF;
}

}  // namespace

uint16_t rom_header_image_checksum(const uint8_t* image, size_t size)
{
    if (!image || size == 0) return 0;
    size_t pow2 = 1;
    while (pow2 < size) pow2 <<= 1;
    uint32_t total = 0;
    if (pow2 == size) {
        for (size_t i = 0; i < size; i++) total += image[i];
        return (uint16_t)total;
    }
    // A size that is not a power of two is summed as if its tail were repeated to fill the upper
    // half. For 7 KiB the base is 4 KiB and the tail 3 KiB, counted once in full plus its first 1
    // KiB again.
    size_t base = pow2 >> 1;
    const uint8_t* tail = image + base;
    size_t tail_size = size - base;
    for (size_t i = 0; i < base; i++) total += image[i];
    uint32_t tail_sum = 0, rest_sum = 0;
    size_t repeats = base / tail_size, rest = base % tail_size;
    for (size_t i = 0; i < tail_size; i++) {
        tail_sum += tail[i];
        if (i < rest) rest_sum += tail[i];
    }
    // Overflow in the 32-bit sums is harmless, since only the low 16 bits are kept.
    total += (uint32_t)(tail_sum * repeats) + rest_sum;
    return (uint16_t)total;
}

bool rom_header_read(const uint8_t* image, size_t size, RomHeaderInfo* out)
{
    std::memset(out, 0, sizeof *out);
    out->place = -1;
    out->image_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
    if (!image || size == 0) {
        out->verdict = ROM_HEADER_EMPTY;
        return false;
    }
    if (size < ROM_HEADER_MIN_IMAGE) {
        out->verdict = ROM_HEADER_TOO_SHORT;
        return false;
    }
    if (size > ROM_HEADER_MAX_IMAGE) {
        out->verdict = ROM_HEADER_TOO_LARGE;
        return false;
    }
    // A dump with a 512-byte copier header in front ends up here, because the extra half KiB
    // breaks the multiple.
    if (size % 1024 != 0) {
        out->verdict = ROM_HEADER_ODD_SIZE;
        return false;
    }
    out->computed_checksum = rom_header_image_checksum(image, size);
    int best = -1, best_score = 0;
    for (int i = 0; i < 3; i++) {
        if (k_places[i].offset + 0x40 > size) continue;
        int score = score_block(image + k_places[i].offset, k_places[i], out->computed_checksum);
        // The first place that fits is taken whatever its score, since a score can be negative.
        if (best < 0 || score > best_score) {
            best = i;
            best_score = score;
        }
    }
    // The first place always fits a 32 KiB image.
    out->place = best;
    out->score = best_score;
    out->offset = k_places[best].offset;
    // The fields are filled before the score is judged, so a caller can still show them after a
    // NONE or TRUNCATED verdict.
    fill_fields(image + out->offset, out);
    if (best_score < (int)ROM_HEADER_MIN_SCORE) {
        out->verdict = ROM_HEADER_NONE;
        return false;
    }
    // Only an image of half the declared size or less is refused: with 1 MiB declared, 512 KiB
    // fails and 768 KiB passes.
    if (out->declared_size && (uint64_t)size * 2 <= out->declared_size) {
        out->verdict = ROM_HEADER_TRUNCATED;
        return false;
    }
    out->verdict = ROM_HEADER_OK;
    return true;
}

const char* rom_header_region_name(uint8_t region_code)
{
    return region_code < sizeof k_regions / sizeof k_regions[0] ? k_regions[region_code] : "Unknown";
}

uint32_t rom_header_battery_ram_size(const uint8_t* image, size_t size, const RomHeaderInfo* info)
{
    // The bounds are checked again because the image passed here need not be the one the info came
    // from.
    if (!image || !info || info->score <= 0 || (size_t)info->offset + 0x40 > size) return 0;
    const uint8_t code = info->sram_code;
    uint32_t bytes = code > 0 && code <= 0x0A ? 1024u << code : 0;
    // SA-1 and S-DD1 cartridges are told by the map byte before the chip byte.
    if (info->chip >= 0x13 && info->chip <= 0x1A && info->map_mode != 0x23 && info->map_mode != 0x32) {
        const uint8_t* h = image + info->offset;
        // The expansion RAM size lies three bytes before the header and is read only when the
        // maker byte is $33, the mark of an extended header. A value of 5 gives 32 KiB.
        uint8_t expansion = h[0x1A] == 0x33 && info->offset >= 3 ? image[info->offset - 3] : 0;
        uint32_t gsu = expansion > 0 && expansion <= 0x0A ? 1024u << expansion : 0;
        // The larger of the two declared sizes wins; if neither gives one, 32 KiB is assumed.
        if (gsu > bytes) bytes = gsu;
        if (!bytes) bytes = 0x8000;
    }
    return bytes;
}
