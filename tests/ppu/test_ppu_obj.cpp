// Sprites: the 32-OBJ range limit, the 34-sliver time limit, the flag that
// lifts both, evaluation order, flips, sizes, wrap-around and colour math.
#include "ppu_fixture.h"

namespace {

struct ObjTest : PpuFixture {
    // OBJ characters at $6000; tile t is solid with pixel value tile_value(t),
    // which differs between the tiles a case may draw; OBJ palette p gives
    // CGRAM $80 + 16p + pixel.
    static int tile_value(int t) { return t == 0 ? 1 : (((t & 15) + 3 * (t >> 4)) % 15) + 1; }
    void screen()
    {
        identity_palette();
        hide_all_obj();
        w(0x00, 0x0F);
        w(0x01, 0x03);
        for (int t = 0; t < 256; t++) solid_tile(0x6000, t, 4, tile_value(t));
        w(0x2C, 0x10);
    }
    static int obj_index(int pal, int pixel) { return 0x80 + pal * 16 + pixel; }
};

TEST_F(ObjTest, ThirtyThirdObjOnALineIsDropped)
{
    for (bool no_limit : {false, true}) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen();
            ppu->render_flags = no_limit ? PPU_RENDER_NO_SPRITE_LIMIT : 0u;
            for (int n = 0; n < 32; n++) set_obj(n, n * 7, 10, 0, 0x30 | (4 << 1));
            set_obj(32, 248, 10, 0, 0x30 | (6 << 1));
            render(1, fast); // frame start
            render(11, fast);
            EXPECT_EQ(r(0x3E), no_limit ? 0x01 : 0x41) << no_limit;
            EXPECT_EQ(px(11, 0), ppu_expect_index(obj_index(4, 1)));
            EXPECT_EQ(px(11, 250), ppu_expect_index(no_limit ? obj_index(6, 1) : 0)) << no_limit << fast;
            EXPECT_EQ(px(11, 217), ppu_expect_index(obj_index(4, 1))) << "OBJ 31 is drawn";
        }
    }
}

TEST_F(ObjTest, ThirtyFifthSliverStopsThePass)
{
    // OBJ 0 is small (one sliver) at x 240; OBJs 1-17 are large (two slivers
    // each). Drawing runs from the last selected OBJ to the first, so OBJ 0
    // brings the 35th sliver and is the one missing.
    for (bool no_limit : {false, true}) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen();
            ppu->render_flags = no_limit ? PPU_RENDER_NO_SPRITE_LIMIT : 0u;
            set_obj(0, 240, 10, 0, 0x30 | (5 << 1));
            for (int n = 1; n <= 17; n++) set_obj(n, (n - 1) * 13, 10, 0, 0x30 | (4 << 1), true);
            render(1, fast);
            render(11, fast);
            EXPECT_EQ(r(0x3E), no_limit ? 0x01 : 0x81) << no_limit;
            EXPECT_EQ(px(11, 243), ppu_expect_index(no_limit ? obj_index(5, 1) : 0)) << no_limit << fast;
            EXPECT_EQ(px(11, 5), ppu_expect_index(obj_index(4, 1)));
        }
    }
}

TEST_F(ObjTest, LimitFlagsClearAtFrameStart)
{
    screen();
    for (int n = 0; n < 33; n++) set_obj(n, n, 10, 0, 0x30);
    render(1, true);
    render(11, true);
    EXPECT_EQ(r(0x3E), 0x41);
    for (int n = 0; n < 33; n++) set_obj(n, n, 0xF0, 0, 0x30);
    render(1, true);
    EXPECT_EQ(r(0x3E), 0x01);
}

TEST_F(ObjTest, EvaluationOrderAndPriorityRotation)
{
    struct Case {
        uint8_t oamaddl, oamaddh;
        int expect_pal;
    };
    const Case cases[] = {
        {0x00, 0x00, 4}, // OBJ 0 first, in front
        {0x10, 0x00, 4}, // rotation off: the address alone changes nothing
        {0x10, 0x80, 6}, // OBJ 8 first
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen();
            set_obj(0, 100, 10, 0, 0x30 | (4 << 1));
            set_obj(8, 100, 10, 0, 0x30 | (6 << 1));
            w(0x02, c.oamaddl);
            w(0x03, c.oamaddh);
            render(11, fast);
            EXPECT_EQ(px(11, 102), ppu_expect_index(obj_index(c.expect_pal, 1))) << (int)c.oamaddh;
        }
    }
}

TEST_F(ObjTest, FlipsSizesAndWrapAround)
{
    struct Case {
        const char* name;
        uint8_t obsel; // size bits only; the character base stays $6000
        int x, y, tile, attr;
        bool large;
        int line, px;
        int expect_tile; // the 8x8 tile drawn there, -1 for none
    };
    const Case cases[] = {
        {"16x16 top left", 0x00, 0, 0, 0x02, 0x30, true, 1, 3, 0x02},
        {"16x16 top right", 0x00, 0, 0, 0x02, 0x30, true, 1, 12, 0x03},
        {"16x16 bottom left", 0x00, 0, 0, 0x02, 0x30, true, 9, 3, 0x12},
        {"16x16 hflip", 0x00, 0, 0, 0x02, 0x70, true, 1, 3, 0x03},
        {"16x16 vflip", 0x00, 0, 0, 0x02, 0xB0, true, 1, 3, 0x12},
        {"32x32 column 3 row 2", 0x60, 0, 0, 0x04, 0x30, true, 17, 27, 0x27},
        {"tile column wraps in the row", 0x60, 0, 0, 0x0E, 0x30, true, 1, 20, 0x00},
        {"X 511 is -1", 0x00, 511, 0, 0x05, 0x30, false, 1, 0, 0x05},
        {"X 256 is off screen", 0x00, 256, 0, 0x05, 0x30, false, 1, 0, -1},
        {"Y 250 wraps to the top", 0x00, 0, 250, 0x06, 0x30, true, 3, 0, 0x16},
        {"line before Y", 0x00, 0, 20, 0x06, 0x30, false, 20, 0, -1},
        {"line Y + 1 is the first", 0x00, 0, 20, 0x06, 0x30, false, 21, 0, 0x06},
        // OBSEL sizes 6 and 7 are rectangular: 16x32 small, 32x64 / 32x32 large.
        {"32x64 row 7", 0xC0, 0, 0, 0x00, 0x30, true, 57, 27, 0x73},
        {"32x64 ends after 64 lines", 0xC0, 0, 0, 0x00, 0x30, true, 65, 0, -1},
        {"32x64 is 32 wide", 0xC0, 0, 0, 0x00, 0x30, true, 1, 32, -1},
        {"32x64 vflip puts row 7 first", 0xC0, 0, 0, 0x00, 0xB0, true, 1, 0, 0x70},
        {"16x32 small row 3", 0xC0, 0, 0, 0x00, 0x30, false, 25, 8, 0x31},
        {"16x32 small is 16 wide", 0xC0, 0, 0, 0x00, 0x30, false, 1, 16, -1},
        {"size 7: 32x32 large ends after 32 lines", 0xE0, 0, 0, 0x00, 0x30, true, 33, 0, -1},
        {"size 7: 16x32 small row 3", 0xE0, 0, 0, 0x00, 0x30, false, 25, 0, 0x30},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen();
            // The other OBJs wait below the picture, where even a 32-line
            // small OBJ does not wrap to the top.
            for (int n = 1; n < 128; n++) set_obj(n, 0, 224, 0, 0);
            w(0x01, (uint8_t)(c.obsel | 0x03));
            set_obj(0, c.x, c.y, c.tile, c.attr | (4 << 1), c.large);
            render(c.line, fast);
            EXPECT_EQ(px(c.line, c.px),
                      ppu_expect_index(c.expect_tile >= 0 ? obj_index(4, tile_value(c.expect_tile)) : 0))
                << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

TEST_F(ObjTest, ObjPalettesZeroToThreeIgnoreColourMath)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        screen();
        ppu->cgram[obj_index(2, 1)] = 0x0005;
        ppu->cgram[obj_index(6, 1)] = 0x0005;
        set_obj(0, 0, 0, 0, 0x30 | (2 << 1));
        set_obj(1, 16, 0, 0, 0x30 | (6 << 1));
        w(0x32, 0x20 | 10);
        w(0x31, 0x10);
        render(1, fast);
        EXPECT_EQ(px(1, 3), ppu_expect_rgb(5, 0, 0)) << fast;
        EXPECT_EQ(px(1, 20), ppu_expect_rgb(15, 0, 0)) << fast;
    }
}

TEST_F(ObjTest, ExtraObjectsSitBehindRealObjsOfTheirRank)
{
    std::vector<uint16_t> pixels(16 * 2, 0x8000 | 0x001F);
    ExtraObjRecord rec = {};
    rec.x = 4;
    rec.y = 0;
    rec.width = 16;
    rec.height = 2;
    rec.stride = 16;
    rec.priority = 3;
    rec.rank = 0;
    rec.order_key = 1;
    rec.pixels = pixels.data();
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        screen();
        ppu->extra_objs = &rec;
        ppu->extra_obj_count = 1;
        set_obj(0, 0, 0, 0, 0x30 | (4 << 1)); // x 0-7 in front of the extra object
        render(1, fast);
        EXPECT_EQ(px(1, 5), ppu_expect_index(obj_index(4, 1))) << fast;
        EXPECT_EQ(px(1, 12), ppu_expect_rgb(31, 0, 0)) << fast;
        EXPECT_EQ(px(1, 19), ppu_expect_rgb(31, 0, 0)) << fast;
        EXPECT_EQ(px(1, 20), ppu_expect_index(0)) << fast;
        render(3, fast);
        EXPECT_EQ(px(3, 12), ppu_expect_index(0)) << "two lines tall";
    }
}

} // namespace
