// The flag sheet: a PNG of 26 x 26 cells, row = first letter, column =
// second letter of a two-letter country code, each cell holding that flag
// (or nothing). assets/img/flags.png is drawn at build time by
// scripts/draw_flags.py from the project's own flag descriptions.
#pragma once
#include <cstddef>
#include <cstdint>

// A straight-RGBA picture, rows top to bottom.
struct EmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;   // width * height * 4 bytes (malloc'd)
};
void oui_emoji_bitmap_free(EmojiBitmap* b);

// Decodes the PNG (8-bit RGBA); both sides must be multiples of 26 and at
// least 26, else it is refused and the previous sheet stays.
bool oui_flag_atlas_load(const char* png_path);
// The same from pixels already in memory (copied).
bool oui_flag_atlas_set(const uint8_t* rgba, int32_t width, int32_t height);
bool oui_flag_atlas_loaded();
void oui_flag_atlas_unload();
int32_t oui_flag_atlas_cell_width();
int32_t oui_flag_atlas_cell_height();
// True only for exactly two regional indicators (8 bytes); letters 'A'..'Z'.
bool oui_flag_pair_letters(const char* text, size_t length, char* l1, char* l2);
// Letters in either case; false without a sheet or for a letter outside A-Z.
bool oui_flag_atlas_has(char l1, char l2);
// The cell scaled to height pixels (box filter, alpha-weighted colours).
bool oui_flag_atlas_extract(char l1, char l2, int32_t height, EmojiBitmap* out);
