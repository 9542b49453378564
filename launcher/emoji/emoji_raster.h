// Rasterising one emoji cluster into a straight-RGBA picture: flags come
// from the flag sheet when it has the country, everything else from the
// colour emoji font (Noto Color Emoji from fonts-noto-color-emoji) through
// FreeType's colour bitmaps, with HarfBuzz shaping the cluster so that a ZWJ
// family, a keycap or a skin tone becomes the font's one glyph.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/emoji/flag_sheet.h"

enum { EMOJI_BITMAP_MAX = 1024 };

// Where the colour font is looked for first (beside the program, then the
// system's font folders). Tests and the launcher may name another file
// before the first probe.
void oui_emoji_set_font_path(const char* path);
// Once per process: renders U+1F600 at 16 pixels; the backend is usable when
// that succeeds.
void oui_emoji_backend_probe();
bool oui_emoji_backend_available();
// "freetype" or "none".
const char* oui_emoji_backend_name();
// The cluster through the colour font at height pixels; false when the font
// is missing or lacks any glyph of the cluster.
bool oui_emoji_render_font(const char* text, size_t length, int32_t height, EmojiBitmap* out);
// Flag sheet first (for exactly two regional indicators), then the font.
bool oui_emoji_rasterize(const char* cluster, size_t length, int32_t height, EmojiBitmap* out);
