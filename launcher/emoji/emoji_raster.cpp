// The colour emoji rasteriser over FreeType and HarfBuzz.
//
// Owns: the FreeType library, the colour font face and its HarfBuzz font
// (created once, kept for the process). Never: draws anything but the
// cluster it is given, or returns a picture larger than 1,024 x 1,024.
//
// Noto Color Emoji carries one bitmap strike (109 ppem, 136 x 128 cells of
// premultiplied BGRA); a cluster is shaped at that strike, composed on a
// canvas of the strike's line height and scaled down to the asked height
// with a box filter in premultiplied space, then made straight RGBA.
#include "launcher/emoji/emoji_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/emoji/emoji_text.h"

// Draws one emoji cluster as a straight RGBA picture of a requested height. A pair of flag letters
// is served from the flag sheet when it has them; other clusters go to the colour font, which is
// opened on first use and kept in one shared state. There HarfBuzz picks and places the glyphs,
// FreeType loads their bitmaps, and they are blended on a canvas that is then scaled. The font
// path counts only until the first open, and the result of that open and of the probe stays for
// the whole run.
struct EmojiFont {
    bool probed = false;
    bool available = false;
    bool opened = false;      // an open was tried
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    std::string path;         // asked for by the launcher or a test
};
static EmojiFont g_emoji_font;

// The path is read once, when the font is first opened; setting it later has no effect.
void oui_emoji_set_font_path(const char* path) { g_emoji_font.path = path ? path : ""; }

static std::string exe_dir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no terminator, which is why one byte of the buffer was held back for it.
    buf[n] = 0;
    char* slash = std::strrchr(buf, '/');
    if (!slash) return "";
    *slash = 0;
    return buf;
}

static bool open_font()
{
    EmojiFont& f = g_emoji_font;
    if (f.opened) return f.face != nullptr;
    // Set before trying, so a failed open is not repeated for every cluster; later calls just
    // report whether there is a face.
    f.opened = true;
    if (FT_Init_FreeType(&f.lib) != 0) {
        f.lib = nullptr;
        return false;
    }
    // Tried in order, and the first usable file wins: the named path, the program's own folder,
    // then the system folders.
    std::vector<std::string> candidates;
    if (!f.path.empty()) candidates.push_back(f.path);
    const std::string dir = exe_dir();
    if (!dir.empty()) candidates.push_back(dir + "/assets/fonts/NotoColorEmoji.ttf");
    candidates.push_back("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    candidates.push_back("/usr/share/fonts/noto/NotoColorEmoji.ttf");
    for (const std::string& p : candidates) {
        FT_Face face = nullptr;
        if (FT_New_Face(f.lib, p.c_str(), 0, &face) != 0) continue;
        // Only a colour font with a bitmap strike will do, because drawing reads ready-made BGRA
        // bitmaps. A file that opens but fails this is released and the next one is tried.
        if (!FT_HAS_COLOR(face) || face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) {
            FT_Done_Face(face);
            continue;
        }
        f.face = face;
        // Created after the strike is selected, since HarfBuzz takes its scale from the face's
        // current size.
        f.hb = hb_ft_font_create_referenced(face);
        return true;
    }
    std::fprintf(stderr, "[oui] no colour emoji font found; emoji are shown as plain text\n");
    return false;
}

// Draws a real glyph rather than only opening the file, so a font that opens but cannot produce a
// picture counts as unavailable.
void oui_emoji_backend_probe()
{
    if (g_emoji_font.probed) return;
    g_emoji_font.probed = true;
    EmojiBitmap b = {};
    g_emoji_font.available = oui_emoji_render_font("\xF0\x9F\x98\x80", 4, 16, &b);
    oui_emoji_bitmap_free(&b);
}

bool oui_emoji_backend_available()
{
    oui_emoji_backend_probe();
    return g_emoji_font.available;
}

const char* oui_emoji_backend_name() { return oui_emoji_backend_available() ? "freetype" : "none"; }

// One premultiplied BGRA glyph bitmap drawn over the canvas at (x, y).
static void blend_glyph(std::vector<uint8_t>& canvas, int cw, int ch, const FT_Bitmap& bm, int x, int y)
{
    for (unsigned row = 0; row < bm.rows; row++) {
        int cy = y + static_cast<int>(row);
        if (cy < 0 || cy >= ch) continue;
        // Rows are stepped by pitch, as a bitmap row may be longer than its visible pixels.
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; col++) {
            int cx = x + static_cast<int>(col);
            if (cx < 0 || cx >= cw) continue;
            const uint8_t* s = src + col * 4;
            uint8_t* d = &canvas[(static_cast<size_t>(cy) * cw + cx) * 4];
            const unsigned inv = 255u - s[3];
            // Premultiplied source-over, rounded to nearest. A source value of 100 with alpha 128
            // over 200 gives 100 + (200 * 127 + 127) / 255 = 200.
            for (int k = 0; k < 4; k++) d[k] = static_cast<uint8_t>(s[k] + (d[k] * inv + 127) / 255);
        }
    }
}

bool oui_emoji_render_font(const char* text, size_t length, int32_t height, EmojiBitmap* out)
{
    if (!out) return false;
    // Cleared before any check, so that after a failure the caller holds an empty bitmap.
    out->width = out->height = 0;
    out->pixels = nullptr;
    if (!text || length == 0 || length > 256 || height < 1 || height > EMOJI_BITMAP_MAX) return false;
    if (!open_font()) return false;
    FT_Face face = g_emoji_font.face;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, static_cast<int>(length), 0, static_cast<int>(length));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_emoji_font.hb, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);

    // FreeType sizes and HarfBuzz positions are in 1/64 pixel, hence the shifts by 6 and the
    // divisions by 64.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int line = static_cast<int>(face->size->metrics.height >> 6);
    int canvas_w = 0;
    bool ok = n > 0 && line > 0;
    for (unsigned i = 0; ok && i < n; i++) {
        // Glyph 0 is the font's missing-glyph mark. One such glyph rejects the whole cluster, so
        // no picture with a gap is made.
        if (info[i].codepoint == 0) ok = false;   // the font lacks part of the cluster
        canvas_w += pos[i].x_advance / 64;
    }
    // A cluster that shapes to nothing visible (a joiner alone) is no emoji.
    if (ok && (canvas_w <= 0 || canvas_w > 64 * 136)) ok = false;
    std::vector<uint8_t> canvas;
    if (ok) {
        canvas.assign(static_cast<size_t>(canvas_w) * line * 4, 0);
        int pen = 0;
        bool drew = false;
        for (unsigned i = 0; i < n && ok; i++) {
            if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_COLOR) != 0) {
                ok = false;
                break;
            }
            const FT_Bitmap& bm = face->glyph->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.rows && bm.width) {
                int gx = pen + pos[i].x_offset / 64 + face->glyph->bitmap_left;
                // Font coordinates grow upwards and canvas rows downwards: with an ascender of 100
                // and a bitmap top of 90, drawing starts at row 10.
                int gy = ascender - face->glyph->bitmap_top - pos[i].y_offset / 64;
                blend_glyph(canvas, canvas_w, line, bm, gx, gy);
                drew = true;
            }
            pen += pos[i].x_advance / 64;
        }
        ok = ok && drew;
    }
    // The glyph infos and positions belong to this buffer, so it may go only after the drawing
    // loop, on success and failure alike.
    hb_buffer_destroy(buf);
    if (!ok) return false;

    // Box-filter the canvas down to the asked height.
    const double scale = static_cast<double>(height) / line;
    // The width follows the height's scale: a canvas of 136 by 128 at height 16 gives a scale of
    // 0.125 and a width of 17, each target pixel averaging 8 by 8 canvas pixels.
    int W = static_cast<int>(std::ceil(canvas_w * scale));
    if (W < 1) W = 1;
    if (W > EMOJI_BITMAP_MAX) return false;
    uint8_t* px = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(W) * height * 4, 1));
    if (!px) return false;
    const double sx = static_cast<double>(canvas_w) / W, sy = static_cast<double>(line) / height;
    for (int y = 0; y < height; y++) {
        // The box covers at least one canvas row. When enlarging, 128 rows to 256 for example, a
        // step is 0.5 and row 0 would otherwise cover rows 0 to 0, which is nothing.
        int ya = static_cast<int>(y * sy), yb = std::max(ya + 1, std::min(line, static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < W; x++) {
            int xa = static_cast<int>(x * sx), xb = std::max(xa + 1, std::min(canvas_w, static_cast<int>((x + 1) * sx)));
            unsigned long sum[4] = {0, 0, 0, 0};
            unsigned long cnt = 0;
            for (int yy = ya; yy < yb && yy < line; yy++)
                for (int xx = xa; xx < xb && xx < canvas_w; xx++) {
                    const uint8_t* s = &canvas[(static_cast<size_t>(yy) * canvas_w + xx) * 4];
                    for (int k = 0; k < 4; k++) sum[k] += s[k];
                    cnt++;
                }
            if (!cnt) continue;
            const double a = static_cast<double>(sum[3]) / cnt;
            uint8_t* d = px + (static_cast<size_t>(y) * W + x) * 4;
            // Fully transparent pixels stay zero from calloc, and the division by alpha below is
            // avoided.
            if (a <= 0) continue;
            // Premultiplied BGRA -> straight RGBA.
            auto straight = [&](unsigned long v) {
                // Undoes the premultiplication: an average colour of 64 at an average alpha of 128
                // becomes 127.5, stored as 128. Rounding can carry a value above 255, so it is
                // capped.
                long c = std::lround((static_cast<double>(v) / cnt) * 255.0 / a);
                return static_cast<uint8_t>(c > 255 ? 255 : c);
            };
            d[0] = straight(sum[2]);
            d[1] = straight(sum[1]);
            d[2] = straight(sum[0]);
            d[3] = static_cast<uint8_t>(a + 0.5);
        }
    }
    out->width = W;
    out->height = height;
    // The calloc buffer now belongs to the caller, who releases it through oui_emoji_bitmap_free.
    out->pixels = px;
    return true;
}

bool oui_emoji_rasterize(const char* cluster, size_t length, int32_t height, EmojiBitmap* out)
{
    char l1, l2;
    // Comes before the probe, so flags on the sheet are drawn even when there is no colour font. A
    // pair the sheet lacks goes on to the font.
    if (oui_flag_pair_letters(cluster, length, &l1, &l2) && oui_flag_atlas_has(l1, l2))
        return oui_flag_atlas_extract(l1, l2, height, out);
    oui_emoji_backend_probe();
    if (!g_emoji_font.available) {
        if (out) *out = EmojiBitmap{0, 0, nullptr};
        return false;
    }
    return oui_emoji_render_font(cluster, length, height, out);
}
