// Emoji code point sets and cluster scanning.
//
// Owns: the program's fixed emoji sets. Never: allocates, or reads past the
// length it is given.
#include "launcher/emoji/emoji_text.h"

#include <algorithm>

namespace {
// Finds emoji clusters in UTF-8 text, working on byte offsets and keeping no state between calls.
// A scan walks the text one code point at a time, asks at each position whether an emoji sequence
// begins there, and then extends a match across zero-width joiners. The sequence check decodes
// ahead and tests code points against two sorted range tables, one for characters that are emoji
// by themselves and one for those that need a variation selector. Malformed bytes decode as U+FFFD
// with length one, so a scan always moves forward.
struct Range {
    uint32_t lo, hi;
};
}   // namespace

// Emoji shown in colour by default.
static const Range k_presentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when U+FE0F follows.
static const Range k_text_default[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Binary search for the last range starting at or before cp, then a check of its end. U+23EA lands
// in 23E9..23EC and is found; U+23ED lands in the same range but lies past its end. New ranges
// must keep the table ascending and free of overlaps.
template <size_t N>
static bool in_set(const Range (&set)[N], uint32_t cp)
{
    const Range* end = set + N;
    const Range* r = std::upper_bound(set, end, cp, [](uint32_t v, const Range& x) { return v < x.lo; });
    return r != set && cp <= (r - 1)->hi;
}

static const uint32_t k_zwj = 0x200D;
static const uint32_t k_vs16 = 0xFE0F;
static const uint32_t k_keycap = 0x20E3;
static const uint32_t k_cancel_tag = 0xE007F;

bool oui_is_emoji_presentation(uint32_t cp) { return in_set(k_presentation, cp); }
bool oui_is_emoji_text_default(uint32_t cp) { return in_set(k_text_default, cp); }
// These also lie inside a presentation range, so a tone standing alone counts as an emoji.
bool oui_is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool oui_is_regional_indicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// Leaves out U+E007F, the cancel tag, which has to be recognised separately as the end of a run.
static bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// Returns the bytes used, and 0 only for null or empty input. Bad bytes give U+FFFD and a length
// of 1, so the caller resumes at the very next byte and loses no valid character after the bad
// one.
size_t oui_utf8_decode(const char* bytes, size_t length, uint32_t* out)
{
    uint32_t dummy;
    if (!out) out = &dummy;
    *out = 0;
    if (!bytes || length == 0) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    unsigned char c = s[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        *out = 0xFFFD;
        return 1;
    }
    // The lead byte promises more bytes than remain, so nothing past the given length is read.
    if (n > length) {
        *out = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *out = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 9A A1 starts as 2, becomes 0x9A and ends as
        // 0x26A1.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    *out = cp;
    return n;
}

// Writes one to four bytes and no terminator, so out needs room for four. U+E000 becomes EE 80 80.
size_t oui_utf8_encode(uint32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The code point at offset pos (0 past the end), its length in *len.
static uint32_t peek(const char* s, size_t n, size_t pos, size_t* len)
{
    // A length of 0 is what marks the end, since a code point of 0 can also be a real zero byte;
    // callers therefore test the length before the value.
    uint32_t cp = 0;
    *len = pos < n ? oui_utf8_decode(s + pos, n - pos, &cp) : 0;
    return cp;
}

// Returns the byte length of the single emoji sequence at the start of bytes, or 0 when none
// starts there. Joiners are left to oui_emoji_next_cluster, which calls this once for each joined
// part.
size_t oui_emoji_sequence_length(const char* bytes, size_t length)
{
    if (!bytes || length == 0) return 0;
    size_t b = 0;
    uint32_t c = peek(bytes, length, 0, &b);
    if (b == 0) return 0;
    size_t pos = b, len = 0;
    uint32_t next;

    // A digit, # or * is an emoji only when the keycap mark closes it, with an optional selector
    // between: "1", U+FE0F, U+20E3 is 1 + 3 + 3 = 7 bytes. Without the mark it stays plain text.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
        next = peek(bytes, length, pos, &len);
        if (len && next == k_vs16) {
            pos += len;
            next = peek(bytes, length, pos, &len);
        }
        return len && next == k_keycap ? pos + len : 0;
    }
    if (oui_is_regional_indicator(c)) {
        next = peek(bytes, length, pos, &len);
        // Indicators pair up from the left, so four in a row are two flags of 8 bytes each. One
        // without a partner is a sequence of 4 bytes.
        return len && oui_is_regional_indicator(next) ? pos + len : pos;
    }
    // Presentation is tested first because some code points lie in both tables; U+26A1, for
    // instance, is in 26A0..26A7 as well and must not be made to need the selector.
    if (!oui_is_emoji_presentation(c) && !oui_is_skin_tone(c)) {
        if (!oui_is_emoji_text_default(c)) return 0;
        next = peek(bytes, length, pos, &len);
        if (!len || next != k_vs16) return 0;
        pos += len;
        next = peek(bytes, length, pos, &len);
        if (len && oui_is_skin_tone(next)) pos += len;
        return pos;
    }
    next = peek(bytes, length, pos, &len);
    if (len && next == k_vs16) {
        pos += len;
        next = peek(bytes, length, pos, &len);
    }
    // A tone attaches to an emoji but not to another tone. A thumbs-up with a tone is 4 + 4 = 8
    // bytes.
    if (!oui_is_skin_tone(c) && len && oui_is_skin_tone(next)) {
        pos += len;
        next = peek(bytes, length, pos, &len);
    }
    if (len && is_tag(next)) {
        // The run is measured in its own variable, so pos still stands before the tags if no
        // cancel tag follows and they remain outside the sequence. A black flag with five tags and
        // the cancel tag is 4 + 20 + 4 = 28 bytes.
        size_t tags = pos;
        while (len && is_tag(next)) {
            tags += len;
            next = peek(bytes, length, tags, &len);
        }
        // Only a run closed by the cancel tag belongs to the sequence.
        if (len && next == k_cancel_tag) pos = tags + len;
    }
    return pos;
}

// Offsets are counted from the start of text, not from start. When nothing is found the two
// outputs are left untouched, so the caller has to supply its own end position.
bool oui_emoji_next_cluster(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length)
{
    if (!text || !out_offset || !out_length) return false;
    size_t pos = start;
    while (pos < length) {
        size_t seq = oui_emoji_sequence_length(text + pos, length - pos);
        if (seq == 0) {
            // Steps over a whole code point, so the next check does not begin inside a multi-byte
            // character.
            uint32_t cp;
            size_t step = oui_utf8_decode(text + pos, length - pos, &cp);
            pos += step ? step : 1;
            continue;
        }
        size_t end = pos + seq;
        // Each joiner is taken only together with a sequence right after it; a trailing joiner
        // stays outside the cluster. A man, woman and girl joined by two joiners come to 4 + 3 + 4
        // + 3 + 4 = 18 bytes.
        for (;;) {
            size_t len = 0;
            uint32_t cp = peek(text, length, end, &len);
            if (!len || cp != k_zwj) break;
            size_t more = oui_emoji_sequence_length(text + end + len, length - end - len);
            if (more == 0) break;
            end += len + more;
        }
        *out_offset = pos;
        *out_length = end - pos;
        return true;
    }
    return false;
}
