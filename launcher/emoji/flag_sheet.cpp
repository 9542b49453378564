// The flag sheet and its cell extraction.
//
// Owns: the process-wide sheet pixels and the 26 x 26 presence table. Never:
// keeps a half-loaded sheet (a refused picture leaves the previous one).
#include "launcher/emoji/flag_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "launcher/emoji/emoji_text.h"
#include "launcher/png/png_file.h"

// Keeps one flag picture in memory, records which letter pairs have a flag, and cuts out single
// flags scaled to a wanted height. Loading decodes the file and passes the pixels to
// oui_flag_atlas_set, which copies them, replaces g_flags as a whole and scans the cells' alpha.
// Lookups then read that table, and extraction asks it first before averaging source pixels into a
// new buffer that the caller releases with oui_emoji_bitmap_free. All of it works on the shared
// g_flags without a lock, so a set or unload must not overlap an extraction.
struct FlagSheet {
    uint8_t* pixels = nullptr;   // straight RGBA
    int32_t width = 0, height = 0;
    // A sheet of 832 x 624 gives cells of 32 x 24; both stay 0 while no sheet is held.
    int32_t cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
};
static FlagSheet g_flags;

void oui_emoji_bitmap_free(EmojiBitmap* b)
{
    if (!b) return;
    std::free(b->pixels);
    // Clearing the pointer makes a second call on the same bitmap harmless, since free does
    // nothing with null.
    b->pixels = nullptr;
    b->width = 0;
    b->height = 0;
}

bool oui_flag_atlas_set(const uint8_t* rgba, int32_t width, int32_t height)
{
    if (!rgba || width < 26 || height < 26 || width % 26 || height % 26) return false;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes));
    if (!copy) return false;
    std::memcpy(copy, rgba, bytes);
    // The old sheet goes only once the copy is complete, so a failed allocation leaves it in use.
    oui_flag_atlas_unload();
    g_flags.pixels = copy;
    g_flags.width = width;
    g_flags.height = height;
    g_flags.cell_w = width / 26;
    g_flags.cell_h = height / 26;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 26; c++) {
            // One pixel with non-zero alpha is enough to count the cell as a flag.
            bool any = false;
            for (int y = 0; y < g_flags.cell_h && !any; y++) {
                const uint8_t* row = copy + (static_cast<size_t>(r * g_flags.cell_h + y) * width + c * g_flags.cell_w) * 4;
                for (int x = 0; x < g_flags.cell_w; x++)
                    if (row[x * 4 + 3]) {
                        any = true;
                        break;
                    }
            }
            g_flags.present[r][c] = any;
        }
    return true;
}

bool oui_flag_atlas_load(const char* png_path)
{
    if (!png_path) return false;
    int w = 0, h = 0;
    uint8_t* px = png_file_load_rgba(png_path, &w, &h, 0);
    if (!px) return false;
    bool ok = oui_flag_atlas_set(px, w, h);
    png_file_free(px);
    return ok;
}

bool oui_flag_atlas_loaded() { return g_flags.pixels != nullptr; }

void oui_flag_atlas_unload()
{
    std::free(g_flags.pixels);
    g_flags = FlagSheet();
}

int32_t oui_flag_atlas_cell_width() { return g_flags.cell_w; }
int32_t oui_flag_atlas_cell_height() { return g_flags.cell_h; }

bool oui_flag_pair_letters(const char* text, size_t length, char* l1, char* l2)
{
    if (!text || length != 8) return false;
    uint32_t a = 0, b = 0;
    // A regional indicator takes four bytes in UTF-8, so each half must decode to exactly 4.
    // U+1F1EB minus 0x1F1E6 is 5, which gives 'F'.
    if (oui_utf8_decode(text, 4, &a) != 4 || oui_utf8_decode(text + 4, 4, &b) != 4) return false;
    if (!oui_is_regional_indicator(a) || !oui_is_regional_indicator(b)) return false;
    if (l1) *l1 = static_cast<char>('A' + (a - 0x1F1E6));
    if (l2) *l2 = static_cast<char>('A' + (b - 0x1F1E6));
    return true;
}

static int letter_index(char c)
{
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

bool oui_flag_atlas_has(char l1, char l2)
{
    int r = letter_index(l1), c = letter_index(l2);
    return g_flags.pixels && r >= 0 && c >= 0 && g_flags.present[r][c];
}

bool oui_flag_atlas_extract(char l1, char l2, int32_t height, EmojiBitmap* out)
{
    if (!out) return false;
    // The result is emptied first and filled only at the very end, so a caller sees no pixels
    // after any failure.
    out->width = out->height = 0;
    out->pixels = nullptr;
    if (!oui_flag_atlas_has(l1, l2) || height <= 0 || height > 1024) return false;
    const int r = letter_index(l1), c = letter_index(l2);
    const int cw = g_flags.cell_w, ch = g_flags.cell_h;
    // The width keeps the cell's proportions, rounded to nearest: a 32 x 24 cell at height 18
    // becomes 24 wide.
    const int W = static_cast<int>(static_cast<double>(cw) * height / ch + 0.5);
    if (W <= 0 || W > 1024) return false;
    uint8_t* px = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(W) * height * 4, 1));
    if (!px) return false;
    const double sx = static_cast<double>(cw) / W, sy = static_cast<double>(ch) / height;
    const int x0 = c * cw, y0 = r * ch;
    for (int y = 0; y < height; y++) {
        int ya = static_cast<int>(std::floor(y * sy));
        // Each output row averages source rows ya up to but not including yb. From 24 rows to 18,
        // output row 2 covers rows 2 and 3. When enlarging, the max keeps at least one source row,
        // so rows repeat instead of coming out empty.
        int yb = std::max(ya + 1, static_cast<int>(std::floor((y + 1) * sy)));
        if (yb > ch) yb = ch;
        for (int x = 0; x < W; x++) {
            int xa = static_cast<int>(std::floor(x * sx));
            int xb = std::max(xa + 1, static_cast<int>(std::floor((x + 1) * sx)));
            if (xb > cw) xb = cw;
            double wsum = 0, rs = 0, gs = 0, bs = 0;
            int count = 0;
            for (int yy = ya; yy < yb; yy++)
                for (int xx = xa; xx < xb; xx++) {
                    const uint8_t* s = g_flags.pixels + (static_cast<size_t>(y0 + yy) * g_flags.width + x0 + xx) * 4;
                    // Weighting by alpha keeps the colour of transparent pixels out of the edges:
                    // opaque red next to a fully transparent pixel gives pure red with alpha 128.
                    double w = s[3] / 255.0;
                    wsum += w;
                    rs += w * s[0];
                    gs += w * s[1];
                    bs += w * s[2];
                    count++;
                }
            uint8_t* d = px + (static_cast<size_t>(y) * W + x) * 4;
            if (count == 0 || wsum <= 0) continue;   // transparent black
            d[0] = static_cast<uint8_t>(rs / wsum + 0.5);
            d[1] = static_cast<uint8_t>(gs / wsum + 0.5);
            d[2] = static_cast<uint8_t>(bs / wsum + 0.5);
            d[3] = static_cast<uint8_t>(wsum / count * 255 + 0.5);
        }
    }
    out->width = W;
    out->height = height;
    out->pixels = px;
    return true;
}
