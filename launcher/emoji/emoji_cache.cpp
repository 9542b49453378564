// The emoji glyph cache, text encoding and the atlas hook.
//
// Owns: the process-wide glyph list, its byte count and the fonts-dirty
// flag. Never: grows past 1,024 entries or 8 MiB of pixels, rasterises a
// cluster twice at one size, or lets a private-use code point from outside
// through as one of its glyphs.
#include "launcher/emoji/emoji_cache.h"

#include <imgui.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/emoji_text.h"

namespace {
// Turns the emoji clusters of UTF-8 text into single code points that the main ImGui font can
// draw, and turns them back. Encoding looks a cluster up in one process-wide cache; a new one
// takes the next index, is drawn at the current pixel size and raises the dirty flags, so that the
// atlas gets baked again. A bake reserves a rectangle for each picture, and the copy step fills
// those rectangles once the atlas is built. The index ties it together: code point minus base
// gives the entry, so entries are only appended until a reset drops them all.
struct EmojiGlyphEntry {
    std::string text;              // the cluster's UTF-8 bytes
    uint32_t code_point;           // EMOJI_GLYPH_BASE + index
    EmojiBitmap bitmap = {0, 0, nullptr};
    bool rasterised = false;
    int32_t rect = -1;             // atlas custom rectangle of the last bake
};
// The index maps a cluster's bytes to its position in entries, and that position also fixes its
// code point, so the two containers have to change together. The pictures are raw pixel buffers
// that the cache frees by hand.
struct EmojiCache {
    std::vector<EmojiGlyphEntry> entries;
    std::unordered_map<std::string, int32_t> index;
    int32_t pixel_size = 0;        // 0 until the first bake
    size_t bytes = 0;              // pixels of rasterised entries
    bool fonts_dirty = false;
    // Borrowed, and written through whenever a glyph is gained, so the flag must outlive its
    // registration.
    bool* extra_dirty = nullptr;   // the frame loop's flag, when it gave one
    ImFont* font = nullptr;
};
}   // namespace
static EmojiCache g_emoji;

static size_t bitmap_bytes(const EmojiBitmap& b) { return static_cast<size_t>(b.width) * b.height * 4; }

// Replaces the entry's picture with one at the current pixel size. The byte count only goes up
// here, with nothing taken off for the old picture, so redoing existing entries needs the count
// zeroed first, as the bake does.
static void rasterise(EmojiGlyphEntry& e)
{
    oui_emoji_bitmap_free(&e.bitmap);
    e.rasterised = false;
    // With the budget used up the entry stays without a picture, and its cluster is left in the
    // text as it stands.
    if (g_emoji.bytes >= EMOJI_CACHE_BYTES) return;
    EmojiBitmap b = {0, 0, nullptr};
    if (!oui_emoji_rasterize(e.text.data(), e.text.size(), g_emoji.pixel_size, &b)) return;
    e.bitmap = b;
    e.rasterised = true;
    g_emoji.bytes += bitmap_bytes(b);
}

uint32_t oui_emoji_glyph_for(const char* cluster, size_t length)
{
    if (!cluster || length == 0 || g_emoji.pixel_size < 1) return 0;
    std::string key(cluster, length);
    auto it = g_emoji.index.find(key);
    if (it != g_emoji.index.end()) {
        const EmojiGlyphEntry& e = g_emoji.entries[static_cast<size_t>(it->second)];
        // A cluster that could not be drawn is remembered as well, so it is not rasterised again
        // each time it is met; it gets another try when a bake changes the pixel size.
        return e.rasterised ? e.code_point : 0;
    }
    // Checked before anything is added, so a refused cluster leaves no entry behind.
    if (g_emoji.entries.size() >= EMOJI_GLYPH_LIMIT || g_emoji.bytes >= EMOJI_CACHE_BYTES) return 0;
    const int32_t i = static_cast<int32_t>(g_emoji.entries.size());
    g_emoji.entries.push_back(EmojiGlyphEntry());
    EmojiGlyphEntry& e = g_emoji.entries.back();
    e.text = key;
    e.code_point = EMOJI_GLYPH_BASE + static_cast<uint32_t>(i);
    g_emoji.index.emplace(key, i);
    rasterise(e);
    // Only a new picture needs room in the atlas; a failed cluster must not cause a rebuild.
    if (e.rasterised) {
        g_emoji.fonts_dirty = true;
        if (g_emoji.extra_dirty) *g_emoji.extra_dirty = true;
    }
    return e.rasterised ? e.code_point : 0;
}

void oui_emoji_bake_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size)
{
    g_emoji.font = font;
    // Rounded to the nearest pixel: 17.4 gives 17, 17.5 gives 18. A bake at the same rounded size
    // keeps the pictures and only registers them again.
    const int32_t p = static_cast<int32_t>(font_size + 0.5f);
    if (p != g_emoji.pixel_size) {
        g_emoji.pixel_size = p;
        g_emoji.bytes = 0;
        for (EmojiGlyphEntry& e : g_emoji.entries) rasterise(e);
    }
    for (EmojiGlyphEntry& e : g_emoji.entries) {
        // Rectangle ids belong to one bake, so the old one is dropped even when the entry gets no
        // new one.
        e.rect = -1;
        if (!atlas || !font || !e.rasterised) continue;
        // The advance leaves one pixel after the picture, and the offset centres it in the line: a
        // picture 20 high at font size 20.4 is moved down by 0.2.
        e.rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(e.code_point), e.bitmap.width,
                                               e.bitmap.height, static_cast<float>(e.bitmap.width + 1),
                                               ImVec2(0.0f, (font_size - e.bitmap.height) * 0.5f));
    }
}

void oui_emoji_fill_atlas(ImFontAtlas* atlas)
{
    if (!atlas) return;
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    oui_emoji_copy_pixels(atlas, tex, tw, th);
}

void oui_emoji_copy_pixels(ImFontAtlas* atlas, unsigned char* tex, int tw, int th)
{
    if (!atlas || !tex) return;
    for (const EmojiGlyphEntry& e : g_emoji.entries) {
        if (e.rect < 0 || !e.rasterised) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(e.rect);
        // A rectangle may not have been packed, or may differ in size from the picture; the row
        // copy below relies on both widths being equal.
        if (!r->IsPacked() || r->Width != e.bitmap.width || r->Height != e.bitmap.height) continue;
        for (int y = 0; y < e.bitmap.height; y++) {
            if (r->Y + y >= th || r->X + r->Width > tw) break;
            unsigned char* dst = tex + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4;
            const uint8_t* src = e.bitmap.pixels + static_cast<size_t>(y) * e.bitmap.width * 4;
            std::memcpy(dst, src, static_cast<size_t>(e.bitmap.width) * 4);
        }
    }
}

bool oui_emoji_fonts_dirty() { return g_emoji.fonts_dirty; }
void oui_emoji_set_dirty_flag(bool* flag) { g_emoji.extra_dirty = flag; }
void oui_emoji_clear_fonts_dirty() { g_emoji.fonts_dirty = false; }

// Appends bytes when they fit whole (out keeps room for the terminator).
static bool append(char* out, size_t out_size, size_t* o, const char* bytes, size_t n)
{
    // Using >= reserves the terminator's byte: with out_size 4 and nothing written yet, 3 bytes
    // fit and 4 do not.
    if (*o + n >= out_size) return false;
    std::memcpy(out + *o, bytes, n);
    *o += n;
    return true;
}

// Alternates between copying the plain text before a cluster and writing the cluster's glyph, or
// its own bytes when it has none. A glyph code point takes three bytes and no cluster is shorter
// than that, so the output never outgrows the input.
void oui_emoji_encode_text(const char* text, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    out[0] = 0;
    if (!text) return;
    const size_t n = std::strlen(text);
    size_t o = 0, pos = 0;
    while (pos < n) {
        size_t at = n, len = 0;
        if (!oui_emoji_next_cluster(text, n, pos, &at, &len)) at = n;
        // Plain text up to the cluster, code point by code point.
        while (pos < at) {
            uint32_t cp = 0;
            size_t b = oui_utf8_decode(text + pos, at - pos, &cp);
            if (b == 0) b = 1;
            bool ok;
            // This also hits code points that this cache handed out itself, so text that is
            // already encoded has to be decoded before it is encoded again.
            if (cp >= EMOJI_GLYPH_BASE && cp < EMOJI_GLYPH_BASE + EMOJI_GLYPH_LIMIT) {
                char rep[4];
                size_t rn = oui_utf8_encode(0xFFFD, rep);
                ok = append(out, out_size, &o, rep, rn);
            } else {
                ok = append(out, out_size, &o, text + pos, b);
            }
            if (!ok) {
                out[o] = 0;
                return;
            }
            pos += b;
        }
        if (at >= n) break;
        uint32_t g = oui_emoji_glyph_for(text + at, len);
        bool ok;
        if (g) {
            char enc[4];
            size_t en = oui_utf8_encode(g, enc);
            ok = append(out, out_size, &o, enc, en);
        } else {
            ok = append(out, out_size, &o, text + at, len);
        }
        if (!ok) break;
        pos = at + len;
    }
    out[o] = 0;
}

void oui_emoji_decode_text(const char* text, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    out[0] = 0;
    if (!text) return;
    const size_t n = std::strlen(text);
    // Only code points with an entry behind them can be looked up; the rest of the private range
    // is copied through unchanged.
    const uint32_t end = EMOJI_GLYPH_BASE + static_cast<uint32_t>(g_emoji.entries.size());
    size_t o = 0, pos = 0;
    while (pos < n) {
        uint32_t cp = 0;
        size_t b = oui_utf8_decode(text + pos, n - pos, &cp);
        if (b == 0) b = 1;
        bool ok;
        if (cp >= EMOJI_GLYPH_BASE && cp < end) {
            const std::string& t = g_emoji.entries[cp - EMOJI_GLYPH_BASE].text;
            ok = append(out, out_size, &o, t.data(), t.size());
        } else {
            ok = append(out, out_size, &o, text + pos, b);
        }
        if (!ok) break;
        pos += b;
    }
    out[o] = 0;
}

// Decodes the whole field and encodes it again, so a typed emoji becomes a glyph, and a skin tone
// typed after an existing glyph merges with it into one cluster.
int oui_emoji_input_callback(ImGuiInputTextCallbackData* data)
{
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
    char decoded[1024], encoded[1024];
    oui_emoji_decode_text(data->Buf, decoded, sizeof decoded);
    oui_emoji_encode_text(decoded, encoded, sizeof encoded);
    const size_t len = std::strlen(encoded);
    // Unchanged text is left alone, which also keeps the player's cursor and selection.
    if (std::strcmp(encoded, data->Buf) == 0 || len >= static_cast<size_t>(data->BufSize)) return 0;
    int cursor = data->CursorPos;
    if (cursor < 0) cursor = 0;
    if (cursor > data->BufTextLen) cursor = data->BufTextLen;
    if (cursor > 1023) cursor = 1023;
    // The new cursor is the encoded length of the text before the old one. After "A" and a
    // four-byte emoji it moves from 5 to 4, as the glyph takes three bytes. The prefix has to be
    // copied before the buffer is edited below.
    char before[1024], before_dec[1024], before_enc[1024];
    std::memcpy(before, data->Buf, static_cast<size_t>(cursor));
    before[cursor] = 0;
    oui_emoji_decode_text(before, before_dec, sizeof before_dec);
    oui_emoji_encode_text(before_dec, before_enc, sizeof before_enc);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, encoded);
    int at = static_cast<int>(std::strlen(before_enc));
    // A cursor inside a cluster cuts the prefix mid-sequence, so its encoded length need not match
    // a position in the full text.
    if (at > data->BufTextLen) at = data->BufTextLen;
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
    return 0;
}

int32_t oui_emoji_cache_count() { return static_cast<int32_t>(g_emoji.entries.size()); }
size_t oui_emoji_cache_bytes() { return g_emoji.bytes; }
int32_t oui_emoji_cache_pixel_size() { return g_emoji.pixel_size; }
int32_t oui_emoji_glyph_rect(int32_t index)
{
    return index >= 0 && index < oui_emoji_cache_count() ? g_emoji.entries[static_cast<size_t>(index)].rect : -1;
}

// Frees the pictures by hand before the entries go. The pixel size returns to 0, so no cluster
// gets a glyph until the next bake; the registered flag pointer is kept.
void oui_emoji_cache_reset()
{
    for (EmojiGlyphEntry& e : g_emoji.entries) oui_emoji_bitmap_free(&e.bitmap);
    bool* extra = g_emoji.extra_dirty;
    g_emoji = EmojiCache();
    g_emoji.extra_dirty = extra;
}
