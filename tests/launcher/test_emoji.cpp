// Colour emoji: cluster scanning, the flag sheet, the FreeType rasteriser,
// the glyph cache and its font-atlas hook.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/emoji/emoji_cache.h"
#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/emoji_text.h"
#include "launcher/emoji/flag_sheet.h"

// Follows an emoji from UTF-8 text to pixels in the font atlas: clusters are measured in bytes,
// drawn from the flag sheet or the colour font, given a private-use code point by the cache and
// copied into the ImGui texture. The tests build their clusters from code points with this helper,
// which keeps the invisible joiners and selectors readable. The flag sheet and the cache outlive a
// single test, so tests unload or reset them when done. The cache hands out glyphs only once a
// bake call has given it a pixel size.
static std::string u8(uint32_t cp)
{
    char b[4];
    size_t n = oui_utf8_encode(cp, b);
    return std::string(b, n);
}

TEST(EmojiClusters, SequenceLengths)
{
    const std::string heart = u8(0x2764), vs = u8(0xFE0F), keycap = u8(0x20E3);
    const std::string ri_d = u8(0x1F1E9), ri_e = u8(0x1F1EA), smile = u8(0x1F600), tone = u8(0x1F3FD);
    const std::string flag_gb_eng = u8(0x1F3F4) + u8(0xE0067) + u8(0xE0062) + u8(0xE0065) + u8(0xE006E) + u8(0xE0067);
    // Lengths are in bytes, and 0 means no emoji starts here. The heart and VS16 take 3 bytes
    // each, giving 6. The closed tag run is a 4-byte flag, five 4-byte tags and the 4-byte cancel
    // tag, 28 in all; without the cancel tag only the base flag's 4 bytes count.
    struct Case {
        const char* name;
        std::string text;
        size_t length;
    } cases[] = {
        {"text-default alone", heart, 0},
        {"text-default with VS16", heart + vs, 6},
        {"keycap with VS16", "1" + vs + keycap, 7},
        {"keycap without VS16", "1" + keycap, 4},
        {"digit alone", "1", 0},
        {"lone regional indicator", ri_d + "x", 4},
        {"flag", ri_d + ri_e, 8},
        {"skin tone", smile + tone, 8},
        {"tag run closed", flag_gb_eng + u8(0xE007F), 28},
        {"tag run unclosed", flag_gb_eng, 4},
        {"plain letter", "a", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(oui_emoji_sequence_length(c.text.data(), c.text.size()), c.length) << c.name;
}

TEST(EmojiClusters, ZwjJoinsSequencesButNotATrailingJoiner)
{
    const std::string zwj = u8(0x200D);
    // Three 4-byte people and two 3-byte joiners make 18 bytes. After "hi " the cluster covers
    // bytes 3 to 20, and the joiner at 21 stays outside because no emoji follows it.
    const std::string family = u8(0x1F468) + zwj + u8(0x1F469) + zwj + u8(0x1F467);
    std::string text = "hi " + family + zwj + " there";
    size_t at = 0, len = 0;
    ASSERT_TRUE(oui_emoji_next_cluster(text.data(), text.size(), 0, &at, &len));
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(len, family.size());
    EXPECT_FALSE(oui_emoji_next_cluster(text.data(), text.size(), at + len, &at, &len));
    EXPECT_FALSE(oui_emoji_next_cluster(nullptr, 0, 0, &at, &len));
}

TEST(EmojiUtf8, DecodeAndEncode)
{
    // Starts at 1 to show that empty input sets the code point to 0 as well as returning 0.
    uint32_t cp = 1;
    EXPECT_EQ(oui_utf8_decode("", 0, &cp), 0u);
    EXPECT_EQ(cp, 0u);
    EXPECT_EQ(oui_utf8_decode("\xC3\xA9", 2, &cp), 2u);
    EXPECT_EQ(cp, 0xE9u);
    // A cut-off sequence yields U+FFFD but still consumes one byte, so a loop that advances by the
    // result can't stall.
    EXPECT_EQ(oui_utf8_decode("\xC3", 1, &cp), 1u);
    EXPECT_EQ(cp, 0xFFFDu);
    EXPECT_EQ(oui_utf8_decode("\xF0\x9F\x98\x80", 4, &cp), 4u);
    EXPECT_EQ(cp, 0x1F600u);
    char b[4];
    // U+10000 is the first code point that needs four bytes. The private-use glyphs from U+E000
    // take three, so encoding an emoji never needs more room than the emoji itself.
    EXPECT_EQ(oui_utf8_encode(0x10000, b), 4u);
    EXPECT_EQ(oui_utf8_encode(0xE000, b), 3u);
}

TEST(EmojiFlagSheet, CellSizesAndRefusedSheets)
{
    // The sheet is a 26 by 26 grid: 520 / 26 gives 20-pixel columns and 390 / 26 gives 15-pixel
    // rows. The first letter picks the row, the second the column.
    std::vector<uint8_t> px(520 * 390 * 4, 0);
    // One opaque red cell at row D, column E (DE), one half-transparent
    // white cell at row F, column R (FR).
    auto fill = [&](int row, int col, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (int y = 0; y < 15; y++)
            for (int x = 0; x < 20; x++) {
                // For DE, row 3 and column 4, the cell's first pixel is at (3 * 15 * 520 + 4 * 20)
                // * 4 = byte 93920.
                uint8_t* p = &px[((row * 15 + y) * 520 + col * 20 + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    };
    fill(3, 4, 200, 0, 0, 255);
    fill(5, 17, 255, 255, 255, 128);
    ASSERT_TRUE(oui_flag_atlas_set(px.data(), 520, 390));
    EXPECT_EQ(oui_flag_atlas_cell_width(), 20);
    EXPECT_EQ(oui_flag_atlas_cell_height(), 15);
    EXPECT_TRUE(oui_flag_atlas_has('D', 'E'));
    EXPECT_TRUE(oui_flag_atlas_has('d', 'E'));
    // Letter order matters, and a cell left fully transparent counts as no flag.
    EXPECT_FALSE(oui_flag_atlas_has('E', 'D'));
    EXPECT_FALSE(oui_flag_atlas_has('1', 'E'));

    EmojiBitmap b;
    // The width follows the height in the cell's proportions: 20 * 30 / 15 = 40.
    ASSERT_TRUE(oui_flag_atlas_extract('D', 'E', 30, &b));
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(b.height, 30);
    EXPECT_EQ(b.pixels[0], 200);
    EXPECT_EQ(b.pixels[3], 255);
    oui_emoji_bitmap_free(&b);
    EXPECT_EQ(b.width, 0);
    ASSERT_TRUE(oui_flag_atlas_extract('F', 'R', 15, &b));
    // White stays 255 at alpha 128, so the pixels are not premultiplied; premultiplied white would
    // read about 128.
    EXPECT_EQ(b.pixels[0], 255);
    EXPECT_EQ(b.pixels[3], 128);
    oui_emoji_bitmap_free(&b);
    EXPECT_FALSE(oui_flag_atlas_extract('E', 'D', 15, &b));
    EXPECT_FALSE(oui_flag_atlas_extract('D', 'E', 0, &b));

    // A sheet whose sides are not multiples of 26 is refused; the old one stays.
    std::vector<uint8_t> bad(500 * 500 * 4, 255);
    EXPECT_FALSE(oui_flag_atlas_set(bad.data(), 500, 500));
    EXPECT_TRUE(oui_flag_atlas_has('D', 'E'));
    EXPECT_FALSE(oui_flag_atlas_load("/nonexistent/flags.png"));
    EXPECT_TRUE(oui_flag_atlas_loaded());

    char l1, l2;
    // Regional indicators run from U+1F1E6 for A, so U+1F1E9 is three further on, D. Four bytes
    // hold only one indicator, which is not a pair.
    const std::string de = u8(0x1F1E9) + u8(0x1F1EA);
    ASSERT_TRUE(oui_flag_pair_letters(de.data(), de.size(), &l1, &l2));
    EXPECT_EQ(l1, 'D');
    EXPECT_EQ(l2, 'E');
    EXPECT_FALSE(oui_flag_pair_letters(de.data(), 4, &l1, &l2));
    oui_flag_atlas_unload();
}

TEST(EmojiFlagSheet, TheDrawnSheetHoldsOurFlags)
{
    ASSERT_TRUE(oui_flag_atlas_load(KORVANE_FLAGS_PNG));
    EXPECT_TRUE(oui_flag_atlas_has('D', 'E'));
    EXPECT_TRUE(oui_flag_atlas_has('J', 'P'));
    EXPECT_FALSE(oui_flag_atlas_has('Z', 'Z'));
    EmojiBitmap b;
    ASSERT_TRUE(oui_flag_atlas_extract('D', 'E', 18, &b));
    EXPECT_EQ(b.height, 18);
    EXPECT_EQ(b.width, 27);
    // Black over red over gold.
    const uint8_t* top = b.pixels + (2 * b.width + 13) * 4;
    const uint8_t* mid = b.pixels + (9 * b.width + 13) * 4;
    const uint8_t* low = b.pixels + (16 * b.width + 13) * 4;
    EXPECT_LT(top[0], 60);
    EXPECT_GT(mid[0], 150);
    EXPECT_LT(mid[1], 80);
    EXPECT_GT(low[1], 150);
    oui_emoji_bitmap_free(&b);
    oui_flag_atlas_unload();
}

TEST(EmojiRaster, ColourFontDrawsAClusterInColour)
{
    ASSERT_TRUE(oui_emoji_backend_available()) << "fonts-noto-color-emoji is a dependency";
    EXPECT_STREQ(oui_emoji_backend_name(), "freetype");
    const std::string smile = u8(0x1F600);
    EmojiBitmap b;
    ASSERT_TRUE(oui_emoji_rasterize(smile.data(), smile.size(), 32, &b));
    EXPECT_EQ(b.height, 32);
    EXPECT_GE(b.width, 30);
    EXPECT_LE(b.width, 40);
    int coloured = 0, opaque = 0;
    for (int i = 0; i < b.width * b.height; i++) {
        const uint8_t* p = b.pixels + i * 4;
        if (p[3] > 200) opaque++;
        // Strong red and green with little blue is yellow. A plain black or white glyph could pass
        // the opaque count but never this one.
        if (p[3] > 200 && p[0] > 200 && p[1] > 120 && p[2] < 100) coloured++;   // the yellow face
    }
    EXPECT_GT(opaque, 200);
    EXPECT_GT(coloured, 100);
    oui_emoji_bitmap_free(&b);

    // A family is one glyph of the font: as wide as one emoji.
    const std::string zwj = u8(0x200D);
    const std::string family = u8(0x1F468) + zwj + u8(0x1F469) + zwj + u8(0x1F467);
    ASSERT_TRUE(oui_emoji_rasterize(family.data(), family.size(), 32, &b));
    EXPECT_LE(b.width, 40);
    oui_emoji_bitmap_free(&b);

    // A flag the sheet lacks comes from the font; nothing at all is refused.
    const std::string kp = u8(0x1F1F0) + u8(0x1F1F5);
    EXPECT_TRUE(oui_emoji_rasterize(kp.data(), kp.size(), 20, &b));
    oui_emoji_bitmap_free(&b);
    EXPECT_FALSE(oui_emoji_rasterize("a", 1, 20, &b));
    // The size has an upper limit: the same cluster that draws at 32 is refused at 2000.
    EXPECT_FALSE(oui_emoji_rasterize(smile.data(), smile.size(), 2000, &b));
}

namespace {
struct EmojiCacheTest : ::testing::Test {
    void SetUp() override
    {
        oui_emoji_cache_reset();
        // Must follow the reset, which also forgets the pixel size. With no atlas or font there is
        // nowhere to put glyphs, so the call serves only to set the size.
        oui_emoji_bake_glyphs(nullptr, nullptr, 16.0f);   // a pixel size, as after a first atlas build
    }
    void TearDown() override { oui_emoji_cache_reset(); }
};
}   // namespace

TEST_F(EmojiCacheTest, EncodeDecodeRoundTrip)
{
    const std::string text = "gg " + u8(0x1F600) + " and " + u8(0x2764) + u8(0xFE0F) + "!";
    char enc[128], dec[128];
    oui_emoji_encode_text(text.c_str(), enc, sizeof enc);
    // Glyphs are numbered by first appearance: the face gets U+E000, the heart U+E001. The heart's
    // VS16 is part of its cluster, so both code points become one glyph, and decoding brings both
    // back.
    const std::string expect = "gg " + u8(0xE000) + " and " + u8(0xE001) + "!";
    EXPECT_EQ(std::string(enc), expect);
    EXPECT_TRUE(oui_emoji_fonts_dirty());
    oui_emoji_decode_text(enc, dec, sizeof dec);
    EXPECT_EQ(std::string(dec), text);
    // The same cluster again reuses its glyph.
    oui_emoji_encode_text(text.c_str(), enc, sizeof enc);
    EXPECT_EQ(oui_emoji_cache_count(), 2);

    // A private-use code point sent by a peer never shows one of our glyphs,
    // and one beyond the cache is left alone by decoding.
    const std::string spoof = "x" + u8(0xE000) + u8(0xE3FF);
    oui_emoji_encode_text(spoof.c_str(), enc, sizeof enc);
    EXPECT_EQ(std::string(enc), "x" + u8(0xFFFD) + u8(0xFFFD));
    // Only two clusters are cached, so U+E005 has nothing to decode to.
    const std::string beyond = u8(0xE005);
    oui_emoji_decode_text(beyond.c_str(), dec, sizeof dec);
    EXPECT_EQ(std::string(dec), beyond);

    // A glyph that does not fit whole ends the output before it.
    char small[5];
    oui_emoji_encode_text(("ab" + u8(0x1F600)).c_str(), small, sizeof small);
    EXPECT_STREQ(small, "ab");
}

TEST_F(EmojiCacheTest, NoGlyphsBeforeTheFirstAtlasBuild)
{
    // Undoes the size set by SetUp. Without it no glyph can be drawn, so the lookup gives 0 and
    // encoding passes the emoji through unchanged.
    oui_emoji_cache_reset();
    const std::string smile = u8(0x1F600);
    EXPECT_EQ(oui_emoji_glyph_for(smile.data(), smile.size()), 0u);
    char enc[16];
    oui_emoji_encode_text(smile.c_str(), enc, sizeof enc);
    EXPECT_EQ(std::string(enc), smile);
}

TEST_F(EmojiCacheTest, TheCacheStopsAt1024Clusters)
{
    // Distinct clusters: presentation emoji, each with and without VS16.
    int made = 0;
    // The range holds 848 code points, so two forms of each give ample clusters; the loop stops at
    // 1030, six past the limit.
    for (uint32_t cp = 0x1F300; cp <= 0x1F64F && made < 1030; cp++) {
        for (int vs = 0; vs < 2 && made < 1030; vs++) {
            std::string c = u8(cp) + (vs ? u8(0xFE0F) : "");
            uint32_t g = oui_emoji_glyph_for(c.data(), c.size());
            if (made < EMOJI_GLYPH_LIMIT) {
                // A cluster that can't be drawn gives 0, yet `made` still advances. The next glyph
                // must equal the base plus `made`, so a failed cluster has to use up its slot, and
                // the final count includes it.
                if (g) {
                    EXPECT_EQ(g, EMOJI_GLYPH_BASE + static_cast<uint32_t>(made));
                }
            } else {
                EXPECT_EQ(g, 0u);
            }
            made++;
        }
    }
    EXPECT_EQ(oui_emoji_cache_count(), EMOJI_GLYPH_LIMIT);
    EXPECT_LE(oui_emoji_cache_bytes(), static_cast<size_t>(EMOJI_CACHE_BYTES));
}

TEST_F(EmojiCacheTest, GlyphsLandInTheFontAtlas)
{
    const std::string smile = u8(0x1F600);
    const uint32_t g = oui_emoji_glyph_for(smile.data(), smile.size());
    ASSERT_EQ(g, static_cast<uint32_t>(EMOJI_GLYPH_BASE));
    ImFontAtlas atlas;
    ImFont* font = atlas.AddFontDefault();
    // The order matters: baking registers the rectangles, Build packs them and creates the
    // texture, and only then can the fill copy pixels in. Baking after Build would leave the glyph
    // without a place.
    oui_emoji_bake_glyphs(&atlas, font, 20.0f);   // a new size re-rasterises
    EXPECT_EQ(oui_emoji_cache_pixel_size(), 20);
    ASSERT_GE(oui_emoji_glyph_rect(0), 0);
    ASSERT_TRUE(atlas.Build());
    oui_emoji_fill_atlas(&atlas);
    // The lookup without fallback returns null for a missing glyph, where the ordinary one would
    // hide it behind the substitute. U+E000 also fits a 16-bit ImWchar, which U+1F600 would not.
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(g));
    ASSERT_NE(glyph, nullptr);
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsRGBA32(&tex, &tw, &th);
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(oui_emoji_glyph_rect(0));
    EXPECT_EQ(r->Height, 20);
    // The middle of the glyph's rectangle holds the face's yellow, not the
    // atlas's white.
    const unsigned char* p = tex + ((r->Y + r->Height / 2) * tw + r->X + r->Width / 2) * 4;
    EXPECT_GT(p[0], 180);
    EXPECT_LT(p[2], 120);
    EXPECT_GT(p[3], 200);
}

TEST_F(EmojiCacheTest, InputCallbackKeepsTheFieldEncoded)
{
    ImGuiContext* ctx = ImGui::CreateContext();
    char buf[64];
    const std::string typed = "hi " + u8(0x1F600);
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = sizeof buf;
    data.BufTextLen = static_cast<int>(std::strlen(buf));
    // The cursor is a byte offset, here 7: "hi " plus a 4-byte emoji. The callback swaps the emoji
    // for a 3-byte glyph in place, so the cursor must move back to 6 or it would point past the
    // text. The selection start moves with it, leaving nothing selected.
    data.CursorPos = data.BufTextLen;
    EXPECT_EQ(oui_emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), "hi " + u8(0xE000));
    EXPECT_EQ(data.CursorPos, 6);
    EXPECT_EQ(data.SelectionStart, 6);
    ImGui::DestroyContext(ctx);
}
