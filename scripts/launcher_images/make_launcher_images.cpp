// Draws the launcher's pictures at build time: pad pictures of each console
// profile, brand marks, the title-line wordmark, cartridge and accessory
// pictures, verdict icons, the memory card and the window icon. All of it is
// our own neutral artwork made from rounded rectangles, circles and lines
// (no console maker's logo); written as 32-bit TGA (and the icon as PNG)
// with stb_image_write.
//
//   make_launcher_images OUTPUT_DIR
//
// Shapes are anti-aliased by 4 x 4 supersampling of each pixel's coverage.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Components run from 0 to 1, and the colour is not premultiplied by alpha.
struct Rgba {
    float r, g, b, a;
};

constexpr Rgba rgb(int r, int g, int b, float a = 1.0f) { return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a}; }

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    // Pixels start fully transparent, so whatever no shape covers stays see-through in the written
    // image.
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, Rgba{0, 0, 0, 0}) {}

    // Paints colour c over every pixel, weighted by the shape's coverage
    // (inside(x, y) sampled 16 times per pixel).
    void fill(const std::function<bool(float, float)>& inside, Rgba c)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int hits = 0;
                // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in both
                // directions, so coverage comes in steps of 1/16.
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++)
                        if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) hits++;
                if (!hits) continue;
                // Coverage and the colour's own alpha multiply: 8 hits of 16 with alpha 0.6 give a
                // weight of 0.3.
                float k = hits / 16.0f * c.a;
                Rgba& d = px[static_cast<size_t>(y) * w + x];
                // Source-over blending with straight alpha. An opaque colour covering half of an
                // empty pixel gives out_a 0.5, and the division below restores the full colour, so
                // edges do not darken toward the black of the empty canvas.
                float out_a = k + d.a * (1 - k);
                // An alpha of 0 over an empty pixel would otherwise divide by zero.
                if (out_a <= 0) continue;
                d.r = (c.r * k + d.r * d.a * (1 - k)) / out_a;
                d.g = (c.g * k + d.g * d.a * (1 - k)) / out_a;
                d.b = (c.b * k + d.b * d.a * (1 - k)) / out_a;
                d.a = out_a;
            }
    }

    void round_rect(float x0, float y0, float x1, float y1, float r, Rgba c)
    {
        fill([=](float x, float y) {
            if (x < x0 || x > x1 || y < y0 || y > y1) return false;
            // The point is clamped to the rectangle shrunk by r, and it is inside if it lies
            // within r of the clamped point. For a rectangle from 0 to 100 with r 10, the point
            // (2, 2) clamps to (10, 10); its squared distance 128 exceeds 100, so the corner is
            // cut. The radius should not exceed half the shorter side, or the shrunk rectangle
            // turns inside out.
            float cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
            float cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        }, c);
    }

    void circle(float cx, float cy, float r, Rgba c)
    {
        fill([=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c);
    }

    void ring(float cx, float cy, float r, float width, Rgba c)
    {
        fill([=](float x, float y) {
            float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            // r is the outer edge; the band grows inward by width.
            return d <= r && d >= r - width;
        }, c);
    }

    // A line of the given thickness with round ends.
    void line(float ax, float ay, float bx, float by, float thick, Rgba c)
    {
        fill([=](float x, float y) {
            float vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
            // t is the position of the nearest point along the segment, 0 at a and 1 at b.
            // Clamping it makes the ends round, and a line of zero length becomes a dot instead of
            // dividing by zero. For the line from (20, 32) to (44, 32) with thickness 7, the point
            // (47, 32) clamps to t = 1; its squared distance 9 is below 49 / 4, so it belongs to
            // the round end.
            float t = len2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            float dx = x - (ax + t * vx), dy = y - (ay + t * vy);
            return dx * dx + dy * dy <= thick * thick / 4;
        }, c);
    }

    void cross(float cx, float cy, float size, float arm, Rgba c)
    {
        // size is the full length of both bars and arm their width. The bars overlap in the
        // middle, where a translucent colour would be blended twice.
        round_rect(cx - size / 2, cy - arm / 2, cx + size / 2, cy + arm / 2, arm * 0.2f, c);
        round_rect(cx - arm / 2, cy - size / 2, cx + arm / 2, cy + size / 2, arm * 0.2f, c);
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(px.size() * 4);
        for (size_t i = 0; i < px.size(); i++) {
            // Values are clamped before rounding, so 0.5 becomes 128 and nothing wraps in the
            // byte. The output is four bytes per pixel in the order red, green, blue, alpha, row
            // by row from the top, as the image writer expects.
            auto q = [](float v) { return static_cast<uint8_t>(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255)); };
            out[i * 4 + 0] = q(px[i].r);
            out[i * 4 + 1] = q(px[i].g);
            out[i * 4 + 2] = q(px[i].b);
            out[i * 4 + 3] = q(px[i].a);
        }
        return out;
    }
};

// A 5 x 7 pixel font of our own for the wordmark: capitals, digits, blank.
const char* glyph(char c)
{
    // Each string holds 7 rows of 5 cells, top row first, with 1 for a filled cell: T is 11111
    // followed by six times 00100. A new glyph needs all 35 characters, since text() reads that
    // many without looking for the end. Characters not listed come out blank but still take their
    // width.
    switch (c) {
    case 'N': return "10001110011010110011100011000110001";
    case 'I': return "11111001000010000100001000010011111";
    case 'T': return "11111001000010000100001000010000100";
    case 'E': return "11111100001000011110100001000011111";
    case 'D': return "11110100011000110001100011000111110";
    case 'O': return "01110100011000110001100011000101110";
    case '6': return "00110010001000011110100011000101110";
    case '4': return "00010001100101010010111110001000010";
    default: return "00000000000000000000000000000000000";
    }
}

void text(Canvas& cv, const char* s, float x, float y, float cell, Rgba c)
{
    // A character advances by 6 cells, 5 for the glyph and 1 for the gap, so a cell of 3 pixels
    // gives 18 pixels per character.
    for (; *s; s++, x += cell * 6) {
        const char* g = glyph(*s);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g[row * 5 + col] == '1')
                    cv.round_rect(x + col * cell, y + row * cell, x + (col + 1) * cell, y + (row + 1) * cell, cell * 0.2f, c);
    }
}

bool save(const std::string& dir, const char* name, const Canvas& cv)
{
    std::vector<uint8_t> b = cv.bytes();
    std::string path = dir + "/" + name;
    // The file name's ending picks the format: .png gives a PNG and any other name a TGA. The size
    // test keeps size() - 4 from wrapping on a short path.
    bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    // PNG also takes the row stride in bytes, here width times 4 with no padding. Nothing here
    // creates the directory, so a missing one shows up as a failed write.
    int ok = png ? stbi_write_png(path.c_str(), cv.w, cv.h, 4, b.data(), cv.w * 4)
                 : stbi_write_tga(path.c_str(), cv.w, cv.h, 4, b.data());
    if (!ok) std::fprintf(stderr, "make_launcher_images: cannot write %s\n", path.c_str());
    return ok != 0;
}

// These colours are all opaque, so a later shape hides the earlier ones beneath it and the order
// of the draw calls decides what shows.
const Rgba kBody = rgb(58, 64, 84), kBodyDark = rgb(38, 42, 58), kFace = rgb(92, 98, 122);
const Rgba kA = rgb(220, 80, 90), kB = rgb(240, 190, 70), kX = rgb(80, 150, 240), kY = rgb(90, 200, 130);
const Rgba kLight = rgb(214, 218, 230), kAccent = rgb(154, 92, 255);

// The generic pad (also the SNES's): a wide body with two grips, a cross,
// four face buttons, two small buttons and shoulder bumps.
Canvas pad_generic(bool sticks, bool six = false)
{
    Canvas cv(320, 200);
    // The shoulders are drawn before the body, which starts at y 40 and covers their lower part so
    // that only bumps remain.
    cv.round_rect(60, 28, 120, 52, 10, kBodyDark);
    cv.round_rect(200, 28, 260, 52, 10, kBodyDark);
    // The radius of 55 is exactly half the height of 110, which makes both ends of the body half
    // circles.
    cv.round_rect(20, 40, 300, 150, 55, kBody);
    cv.circle(80, 140, 52, kBody);
    cv.circle(240, 140, 52, kBody);
    cv.cross(85, 95, 54, 18, kBodyDark);
    if (six) {
        Rgba c[6] = {kLight, kLight, kLight, kFace, kFace, kFace};
        // The remainder picks the column and the quotient the row, 30 pixels apart: i = 4 lands at
        // (230, 112). The upper row is light and the lower one darker.
        for (int i = 0; i < 6; i++) cv.circle(200 + (i % 3) * 30, 82 + (i / 3) * 30, 11, c[i]);
    } else {
        cv.circle(235, 72, 12, kX);
        cv.circle(260, 95, 12, kA);
        cv.circle(210, 95, 12, kY);
        cv.circle(235, 118, 12, kB);
    }
    cv.round_rect(135, 100, 157, 108, 4, kFace);
    cv.round_rect(165, 100, 187, 108, 4, kFace);
    if (sticks) {
        // A smaller light disc over a dark one leaves a rim 7 pixels wide.
        cv.circle(125, 145, 20, kBodyDark);
        cv.circle(125, 145, 13, kFace);
        cv.circle(195, 145, 20, kBodyDark);
        cv.circle(195, 145, 13, kFace);
    }
    return cv;
}

Canvas pad_nes()
{
    Canvas cv(320, 160);
    cv.round_rect(20, 30, 300, 130, 10, kLight);
    // The dark panel is inset by 12 pixels on each side, which leaves the light shell as a frame.
    cv.round_rect(32, 42, 288, 118, 6, kBodyDark);
    cv.cross(80, 80, 50, 16, kBody);
    cv.round_rect(135, 85, 157, 93, 4, kFace);
    cv.round_rect(165, 85, 187, 93, 4, kFace);
    cv.circle(220, 85, 14, kA);
    cv.circle(258, 85, 14, kA);
    return cv;
}

Canvas pad_n64()
{
    Canvas cv(320, 240);
    cv.round_rect(30, 40, 290, 120, 36, kBody);
    // The three prongs share the body's colour and overlap it, so they merge into one outline. The
    // middle one reaches y 230 and the outer two y 200.
    cv.round_rect(40, 90, 100, 200, 28, kBody);
    cv.round_rect(130, 90, 190, 230, 28, kBody);
    cv.round_rect(220, 90, 280, 200, 28, kBody);
    cv.cross(75, 80, 40, 13, kBodyDark);
    cv.circle(160, 150, 18, kBodyDark);
    cv.circle(160, 150, 11, kFace);
    cv.circle(235, 92, 10, kX);
    cv.circle(215, 72, 10, kY);
    for (int i = 0; i < 4; i++) cv.circle(255 + (i % 2 ? 14 : 0) - (i == 3 ? 28 : 0), 60 + (i / 2) * 14 + (i == 0 ? 0 : 7), 6, kB);
    cv.circle(160, 82, 8, kA);
    return cv;
}

Canvas handheld(bool portrait, Rgba shell)
{
    // The two layouts have their own canvas sizes, 200 x 320 upright and 340 x 180 lying down.
    // Only the shell colour comes from the caller.
    if (portrait) {
        Canvas cv(200, 320);
        cv.round_rect(30, 10, 170, 310, 14, shell);
        cv.round_rect(46, 28, 154, 140, 6, kBodyDark);
        // The screen is inset by 14 pixels in its dark frame, from 46 to 60 on the left and
        // likewise on the other sides.
        cv.round_rect(60, 42, 140, 126, 3, rgb(120, 150, 90));
        cv.cross(72, 200, 40, 13, kBodyDark);
        cv.circle(128, 206, 11, kA);
        cv.circle(150, 192, 11, kA);
        cv.round_rect(78, 250, 96, 256, 3, kFace);
        cv.round_rect(104, 250, 122, 256, 3, kFace);
        return cv;
    }
    Canvas cv(340, 180);
    cv.round_rect(10, 30, 330, 160, 40, shell);
    cv.round_rect(100, 46, 240, 136, 6, kBodyDark);
    cv.round_rect(112, 56, 228, 126, 3, rgb(120, 140, 200));
    cv.cross(55, 90, 40, 13, kBodyDark);
    cv.circle(280, 98, 11, kA);
    cv.circle(302, 82, 11, kA);
    return cv;
}

Canvas pad_nds()
{
    Canvas cv(240, 320);
    // The two halves end at y 150 and start again at y 165; the 15 rows between them stay
    // transparent.
    cv.round_rect(30, 10, 210, 150, 12, kBody);
    cv.round_rect(30, 165, 210, 310, 12, kBody);
    cv.round_rect(60, 26, 180, 134, 4, kBodyDark);
    cv.round_rect(70, 180, 170, 296, 4, kBodyDark);
    // The controls have to fit beside the lower screen, which spans x 70 to 170: the cross covers
    // x 35 to 61 and the buttons 185 to 199.
    cv.cross(48, 220, 26, 9, kBodyDark);
    cv.circle(192, 214, 7, kA);
    cv.circle(192, 230, 7, kB);
    return cv;
}

// a colours the plate and b the sign on it. Any shape other than 0, 1 or 2 draws the triangle.
Canvas brand(Rgba a, Rgba b, int shape)
{
    Canvas cv(128, 96);
    cv.round_rect(4, 4, 124, 92, 22, a);
    if (shape == 0) {
        // Both strokes end at (64, 66), where their round ends form a smooth corner.
        cv.line(40, 30, 64, 66, 12, b);
        cv.line(64, 66, 88, 30, 12, b);
    } else if (shape == 1) {
        cv.circle(64, 48, 26, b);
        // Painting the plate's colour over the disc looks like a hole and leaves a ring 12 pixels
        // wide. The nested rectangles of shape 2 work the same way.
        cv.circle(64, 48, 14, a);
    } else if (shape == 2) {
        cv.round_rect(34, 30, 94, 66, 6, b);
        cv.round_rect(46, 40, 82, 56, 3, a);
    } else {
        cv.line(38, 66, 64, 26, 12, b);
        cv.line(64, 26, 90, 66, 12, b);
        cv.line(38, 66, 90, 66, 12, b);
    }
    return cv;
}

// The colour is used only for a full cartridge; the empty one has fixed colours.
Canvas cart(Rgba colour, bool empty)
{
    Canvas cv(96, 96);
    if (empty) {
        // At alpha 0.6 the launcher's background shows through the body.
        cv.round_rect(18, 10, 78, 86, 8, rgb(70, 76, 96, 0.6f));
        cv.round_rect(24, 16, 72, 80, 6, rgb(0, 0, 0, 0.0f));
        cv.ring(48, 48, 18, 4, kFace);
        return cv;
    }
    cv.round_rect(18, 10, 78, 86, 8, colour);
    // The ridges start at x 28, 42 and 56 and run from y 6 to 18. As the body begins at y 10, only
    // their top 4 pixels stand out.
    for (int i = 0; i < 3; i++) cv.round_rect(28 + i * 14, 6, 36 + i * 14, 18, 2, colour);
    cv.round_rect(26, 34, 70, 74, 4, kLight);
    return cv;
}

Canvas verdict(int kind)
{
    Canvas cv(64, 64);
    // The colour is chosen here and the mark in the branches below, both from kind, so a new kind
    // needs an entry in both places. Values other than 0, 1 and 2 give the neutral disc with a
    // dash.
    Rgba c = kind == 0 ? rgb(70, 227, 155) : kind == 1 ? rgb(245, 178, 60) : kind == 2 ? rgb(235, 80, 80) : kFace;
    cv.circle(32, 32, 28, c);
    Rgba ink = rgb(20, 24, 36);
    if (kind == 0) {
        cv.line(18, 33, 28, 43, 7, ink);
        cv.line(28, 43, 46, 22, 7, ink);
    } else if (kind == 1) {
        // With its round end the bar reaches y 39.5 and the dot starts at 42, which keeps the two
        // apart.
        cv.line(32, 16, 32, 36, 7, ink);
        cv.circle(32, 46, 4, ink);
    } else if (kind == 2) {
        cv.line(21, 21, 43, 43, 7, ink);
        cv.line(43, 21, 21, 43, 7, ink);
    } else {
        cv.line(20, 32, 44, 32, 7, ink);
    }
    return cv;
}

Canvas memcard()
{
    Canvas cv(96, 96);
    cv.round_rect(20, 8, 76, 88, 6, kBody);
    cv.round_rect(28, 16, 68, 44, 3, kFace);
    // Five contacts 4 pixels wide, one every 8 pixels, run from x 28 to 64 and end flush with the
    // card's lower edge at y 88.
    for (int i = 0; i < 5; i++) cv.round_rect(28 + i * 8, 72, 32 + i * 8, 88, 1, rgb(200, 170, 80));
    return cv;
}

Canvas tpak()
{
    Canvas cv(128, 96);
    cv.round_rect(8, 20, 120, 80, 10, kBody);
    // Drawn after the body, so it covers the body's top edge and stands out 12 pixels above it.
    cv.round_rect(30, 8, 98, 28, 4, kBodyDark);
    cv.ring(64, 52, 16, 4, kFace);
    return cv;
}

Canvas wordmark()
{
    // Eleven characters of 18 pixels plus 8 for margins make a width of 206; the height of 30
    // holds 7 cells of 3 pixels and the margins. A change of text or cell size must change these
    // too, since fill drops whatever falls outside the canvas.
    Canvas cv(11 * 18 + 8, 30);
    text(cv, "NINTENDO 64", 4, 4, 3, kLight);
    return cv;
}

Canvas icon()
{
    Canvas cv(64, 64);
    cv.round_rect(2, 2, 62, 62, 14, rgb(18, 22, 38));
    // One upright stroke and two slanted ones that start beside its middle, at (24, 32), and
    // overlap it to form one sign.
    cv.line(22, 16, 22, 48, 8, kAccent);
    cv.line(24, 32, 44, 16, 8, kAccent);
    cv.line(24, 32, 44, 48, 8, kAccent);
    return cv;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_launcher_images OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // &= evaluates its right side even when ok is already false, so one failed picture does not
    // keep the rest from being written; && would stop at the first failure.
    ok &= save(dir, "pad.tga", pad_generic(false));
    ok &= save(dir, "pad_analog.tga", pad_generic(true));
    ok &= save(dir, "pad_digital.tga", pad_generic(false));
    ok &= save(dir, "pad_genesis.tga", pad_generic(false, true));
    ok &= save(dir, "pad_nes.tga", pad_nes());
    ok &= save(dir, "pad_n64.tga", pad_n64());
    ok &= save(dir, "pad_gba.tga", handheld(false, rgb(96, 86, 170)));
    ok &= save(dir, "pad_gb.tga", handheld(true, rgb(190, 190, 180)));
    ok &= save(dir, "pad_gbc.tga", handheld(true, rgb(170, 60, 130)));
    ok &= save(dir, "pad_nds.tga", pad_nds());
    ok &= save(dir, "brand_mark.tga", brand(rgb(40, 30, 70), kAccent, 0));
    ok &= save(dir, "brand_psx.tga", brand(rgb(20, 40, 90), rgb(46, 125, 255), 1));
    ok &= save(dir, "brand_nes.tga", brand(rgb(80, 24, 20), rgb(229, 50, 39), 2));
    ok &= save(dir, "brand_genesis.tga", brand(rgb(14, 40, 70), rgb(23, 162, 230), 3));
    ok &= save(dir, "brand_gb.tga", brand(rgb(40, 52, 14), rgb(139, 172, 15), 2));
    ok &= save(dir, "brand_gbc.tga", brand(rgb(70, 20, 50), rgb(219, 61, 157), 1));
    ok &= save(dir, "brand_nds.tga", brand(rgb(14, 50, 60), rgb(20, 201, 226), 3));
    ok &= save(dir, "wordmark_n64.tga", wordmark());
    ok &= save(dir, "cart_empty.tga", cart(kFace, true));
    ok &= save(dir, "cart_red.tga", cart(rgb(200, 60, 60), false));
    ok &= save(dir, "cart_blue.tga", cart(rgb(60, 110, 210), false));
    ok &= save(dir, "cart_yellow.tga", cart(rgb(220, 180, 60), false));
    ok &= save(dir, "cart_green.tga", cart(rgb(70, 170, 100), false));
    ok &= save(dir, "tpak_empty.tga", tpak());
    ok &= save(dir, "verdict_ok.tga", verdict(0));
    ok &= save(dir, "verdict_warn.tga", verdict(1));
    ok &= save(dir, "verdict_bad.tga", verdict(2));
    ok &= save(dir, "verdict_none.tga", verdict(3));
    ok &= save(dir, "memcard.tga", memcard());
    ok &= save(dir, "icon.png", icon());
    // Exit code 1 means at least one picture could not be written, while 2 above is kept for wrong
    // arguments, so a build step can tell them apart.
    return ok ? 0 : 1;
}
