// The launcher's one font: up to four font files merged into a single atlas
// (main Latin font, Japanese, symbols, monochrome emoji), plus the glyphs an
// emoji provider places into the atlas as custom glyphs; and the ImGui style
// built from the palette. Fonts and theme are always rebuilt together.
//
// Dear ImGui 1.86 here: glyph code points are 16 bits wide, so glyphs above
// U+FFFF (colour emoji, flags) live in the Private Use Area U+E000-U+F8FF
// through the emoji hooks; density is handled by building the atlas at
// size x density and scaling the font by 1/density.
#pragma once
#include <string>

struct ImFont;
struct ImFontAtlas;
struct ThemePalette;

enum OuiFontRole { OUI_FONT_MAIN, OUI_FONT_EXTRA, OUI_FONT_SYMBOLS, OUI_FONT_EMOJI, OUI_FONT_ROLES };

// The file of a role: the copy under the program's assets/fonts when it is
// there, else the Debian package's file under /usr/share/fonts; "" when
// neither exists (the first miss of each role logs one line). A file that is
// there but not usable (oui_font_usable) is passed over with a line.
std::string oui_font_file(OuiFontRole role);
// True when the file is a font (or a collection holding face `face`) whose
// table directory lies inside the file and names the tables and the Unicode
// character map the atlas builder reads: what can be handed to ImGui, which
// stops the program on a file it cannot parse.
bool oui_font_usable(const char* path, int face);
// The face index of the Japanese face inside a font collection (.ttc), 0 for
// a single font or when the collection names no Japanese face.
int oui_font_collection_jp_index(const char* path);

// Colour emoji (launcher/emoji) join the atlas as custom glyphs of the main
// font: registered before the build, their pictures copied in after it. The
// emoji cache raises this flag when it gains glyphs; the frame loop rebuilds
// the atlas then, and the build clears it.
extern bool g_oui_fonts_dirty;

// Rebuilds the atlas (any path may be null or empty), uploads it to the GL
// texture and replaces the current ImGui style. Needs a current ImGui
// context with the OpenGL 3 back end initialised.
void oui_build_font_atlas(const ThemePalette* palette, float density, const char* main_font, const char* extra_font,
                          const char* symbol_font, const char* emoji_font);
// Merges one font file when it exists; nothing for an empty path or null ranges.
void oui_add_font_if_present(const char* path, float size, float density, const unsigned short* ranges);
// The ImGui style of a palette (also part of oui_build_font_atlas).
void oui_apply_theme(const ThemePalette* palette);
