// The emoji glyph cache: every emoji cluster the launcher meets is rasterised
// once per font size, given a code point of its own in the Private Use Area
// (U+E000 + its index: the 16-bit ImWchar of the Dear ImGui in use holds
// nothing above U+FFFF) and registered as a custom glyph of the main font.
// Text that may hold emoji is passed through oui_emoji_encode_text before it
// is drawn; oui_emoji_decode_text turns such text back into the clusters.
//
// How the font atlas build uses it (the launcher's font code):
//   1. oui_emoji_bake_glyphs(atlas, main font, size)   before atlas->Build()
//   2. atlas->GetTexDataAsRGBA32(...)                   builds the atlas
//   3. oui_emoji_fill_atlas(atlas)                      copies the pictures in
//   4. upload the texture; oui_emoji_clear_fonts_dirty()
// New clusters met while drawing set the fonts-dirty flag; the frame loop
// rebuilds the atlas before the next frame when it is set, and until then a
// new cluster's code point draws as the font's missing glyph.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

enum {
    EMOJI_GLYPH_BASE = 0xE000,          // first code point handed out
    EMOJI_GLYPH_LIMIT = 1024,           // entries (U+E000..U+E3FF)
    EMOJI_CACHE_BYTES = 8 * 1024 * 1024,  // pixels kept
};

// The glyph code point of a cluster, or 0 (no atlas built yet, the cluster
// could not be drawn, or the cache is full).
uint32_t oui_emoji_glyph_for(const char* cluster, size_t length);
void oui_emoji_bake_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size);
void oui_emoji_fill_atlas(ImFontAtlas* atlas);
// The same into pixels the caller already has from GetTexDataAsRGBA32.
void oui_emoji_copy_pixels(ImFontAtlas* atlas, unsigned char* rgba, int width, int height);
bool oui_emoji_fonts_dirty();
void oui_emoji_clear_fonts_dirty();
// A further flag set whenever the cache gains a glyph (the frame loop's own
// fonts-dirty flag); null for none.
void oui_emoji_set_dirty_flag(bool* flag);

// text -> out (always terminated; a glyph that does not fit whole ends the
// output). Private-use code points already in the text (a peer's attempt to
// show another cluster's glyph) become U+FFFD.
void oui_emoji_encode_text(const char* text, char* out, size_t out_size);
// Glyph code points back to their clusters.
void oui_emoji_decode_text(const char* text, char* out, size_t out_size);
// Keeps an input field's text encoded while the player edits it (for
// ImGuiInputTextFlags_CallbackEdit); returns 0.
int oui_emoji_input_callback(ImGuiInputTextCallbackData* data);

// Cache figures (tests, diagnostics).
int32_t oui_emoji_cache_count();
size_t oui_emoji_cache_bytes();
int32_t oui_emoji_cache_pixel_size();
// Empties the cache (tests).
void oui_emoji_cache_reset();
// The rectangle id of an entry in the last bake (-1 none).
int32_t oui_emoji_glyph_rect(int32_t index);
