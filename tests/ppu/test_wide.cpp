// Widescreen margins: geometry, margin permission, fill rules, HUD and split
// pieces, OBJ HUD shift, agreement of the two renderers, extension planes.
#include <functional>

#include "test_wide_fixture.h"

namespace {

// One margin value sets both extensions and the x offset, capped at 272; 65535 is the largest
// value the parameter can carry.
TEST(PpuWideGeometry, SetterCapsTheMarginAndClearsTheTables)
{
    PpuState* ppu = ppu_create();
    ASSERT_NE(ppu, nullptr);
    const struct {
        int in, stored;
    } cases[] = {{0, 0}, {64, 64}, {272, 272}, {300, 272}, {65535, 272}};
    for (const auto& c : cases) {
        // Entries in different parts of the tables are dirtied on every pass, so the comparison
        // with a zeroed struct proves the whole block was cleared. The HUD flags live outside it
        // and are cleared by ppu_reset only.
        ppu->wide.wrap_fill_mask = 0x0F;
        ppu->wide.nm_end[2][3] = 9;
        ppu->wide.stretch[5][3][7].dst_end = 12;
        ppu->wide.widen_mask = 1;
        ppu->hud.flags = 0x85;
        ppu_set_widescreen_margin(ppu, (uint16_t)c.in);
        EXPECT_EQ(ppu->left_ext, c.stored) << c.in;
        EXPECT_EQ(ppu->right_ext, c.stored) << c.in;
        EXPECT_EQ(ppu->x_offset, c.stored) << c.in;
        PpuWideTables zero = {};
        EXPECT_EQ(std::memcmp(&ppu->wide, &zero, sizeof zero), 0) << c.in;
        EXPECT_EQ(ppu->hud.flags, 0x85) << "HUD settings survive a margin change";
    }
    ppu_reset(ppu);
    EXPECT_EQ(ppu->x_offset, 0);
    EXPECT_EQ(ppu->hud.flags, 0);
    delete ppu;
}

// ppu_margin_allowed gives back the offered margin or 0. Layers 0 to 3 are the backgrounds, 4 is
// OBJ and 5 the colour window.
TEST(PpuWideGeometry, MarginPermissionFollowsTheTables)
{
    PpuState* ppu = ppu_create();
    ASSERT_NE(ppu, nullptr);
    ppu_set_widescreen_margin(ppu, 64);
    struct Case {
        const char* name;
        std::function<void(PpuState*)> setup;
        int layer, line, expected;
    };
    const Case cases[] = {
        {"plain BG1", [](PpuState*) {}, 0, 10, 64},
        {"BG3 without a start line", [](PpuState*) {}, 2, 10, 0},
        {"BG3 below its start line", [](PpuState* p) { p->hud.bg3_margin_start_line = 40; }, 2, 39, 0},
        {"BG3 from its start line", [](PpuState* p) { p->hud.bg3_margin_start_line = 40; }, 2, 40, 64},
        {"enable mask lacks BG2", [](PpuState* p) { p->hud.bg_margin_mask = 1; }, 1, 10, 0},
        {"enable mask has BG1", [](PpuState* p) { p->hud.bg_margin_mask = 1; }, 0, 10, 64},
        {"no-margin mask", [](PpuState* p) { p->wide.no_margin_mask = 2; }, 1, 10, 0},
        {"mirror-fill mask", [](PpuState* p) { p->wide.mirror_fill_mask = 1; }, 0, 10, 0},
        {"wrap-fill mask", [](PpuState* p) { p->wide.wrap_fill_mask = 8; }, 3, 10, 0},
        {"set 1 inside", [](PpuState* p) { p->wide.nm_start[0][0] = 5, p->wide.nm_end[0][0] = 11; }, 0, 10, 0},
        {"set 1 end is exclusive", [](PpuState* p) { p->wide.nm_start[0][0] = 5, p->wide.nm_end[0][0] = 10; }, 0, 10, 64},
        {"set 2 inside", [](PpuState* p) { p->wide.nm_start[1][1] = 1, p->wide.nm_end[1][1] = 224; }, 1, 100, 0},
        {"set 3 empty range", [](PpuState* p) { p->wide.nm_start[2][0] = 20, p->wide.nm_end[2][0] = 20; }, 0, 20, 64},
        {"OBJ ignores the masks", [](PpuState* p) { p->hud.bg_margin_mask = 1; }, 4, 10, 64},
        {"colour window ignores the masks", [](PpuState* p) { p->wide.no_margin_mask = 0xFF; }, 5, 10, 64},
    };
    for (const Case& c : cases) {
        // A reset drops the settings of the case before, HUD included, but also the margin, which
        // must be set again before the case's own setup: setting it later would clear the tables.
        ppu_reset(ppu);
        ppu_set_widescreen_margin(ppu, 64);
        c.setup(ppu);
        EXPECT_EQ(ppu_margin_allowed(ppu, c.layer, c.line, 64), c.expected) << c.name;
    }
    delete ppu;
}

struct PpuWide : WideFixture {};

TEST_F(PpuWide, MarginZeroIgnoresEveryWidescreenSetting)
{
    bg1_columns(true);
    bg3_columns();
    mode1(0x05);
    for (int n = 0; n < 8; n++) set_obj(n, 20 * n, 8, 1, 0x30);
    // Both references are rendered before any widescreen setting exists. Each renderer is later
    // compared with its own picture, so this test does not depend on the two agreeing.
    render_frame(true);
    const std::vector<uint32_t> plain_fast = frame;
    render_frame(false);
    const std::vector<uint32_t> plain_pixels = frame;
    // The margin comes before the table entries because setting it clears the tables; the other
    // way round the test would run with nothing configured.
    set_margin(0);
    ppu->hud.flags = 0xFF;
    ppu->hud.left_bound = 48;
    ppu->hud.right_bound = 208;
    ppu->hud.obj_line_limit = 100;
    ppu->hud.obj_range1_count = 8;
    ppu->wide.wrap_fill_mask = 1;
    ppu->wide.nudge_left[0] = 5;
    ppu->wide.split_line_start[0][0] = 1;
    ppu->wide.split_line_end[0][0] = 224;
    ppu->wide.split_x_start[0][0] = 64;
    ppu->wide.split_x_end[0][0] = 192;
    ppu->wide.widen_mask = 0x3F;
    ppu->wide.widen_flags = 3;
    for (bool fast : {true, false}) {
        // The frame still holds the last picture, so it is overwritten first; otherwise a render
        // that drew nothing could pass.
        std::fill(frame.begin(), frame.end(), 0xDEADBEEF);
        render_frame(fast);
        EXPECT_EQ(frame, fast ? plain_fast : plain_pixels) << (fast ? "fast" : "per-pixel");
    }
}

TEST_F(PpuWide, PlainMarginsDrawBg1FromItsTilemapAndKeepBg3Inside)
{
    bg1_columns(true);
    mode1(0x01);
    set_margin(64);
    render(1, true);
    // x -8 is column 63 of the 64-column map, x 256 column 32.
    EXPECT_EQ(at(1, -8), ppu_expect_index(7 * 16 + ((63 * 3) % 15) + 1));
    // Column 32 gives 96 % 15 + 1 = 7 in palette 0, so colour index 7. Column 63 gives 189 % 15 +
    // 1 = 10 in palette 7, so index 122.
    EXPECT_EQ(at(1, 256), ppu_expect_index(0 * 16 + ((32 * 3) % 15) + 1));

    bg3_columns();
    // With BG3 alone on the main screen, a zero pixel means BG3 drew nothing there. The four
    // positions tested are the first and last pixel of each margin; no start line is set, so BG3
    // gets no margin.
    w(0x2C, 0x04);
    render(2, true);
    for (int x : {-64, -1, 256, 319}) EXPECT_EQ(at(2, x), 0u) << x;
    EXPECT_NE(at(2, 0), 0u);
    EXPECT_NE(at(2, 255), 0u);
}

TEST_F(PpuWide, BothRenderersAgreeOnAWideRow)
{
    bg1_columns(true);
    mode1(0x01);
    // A scroll of 13 is not a multiple of 8, so the row begins and ends inside a tile and both
    // renderers have to cut tiles at the margin edges.
    w16(0x0D, 13);
    set_margin(64);
    struct Case {
        const char* name;
        bool split;
    } cases[] = {{"plain", false}, {"split", true}};
    // The plain case must run first, since the split entries stay set once written.
    for (const Case& c : cases) {
        if (c.split) {
            ppu->wide.split_line_start[0][0] = 1;
            ppu->wide.split_line_end[0][0] = 224;
            ppu->wide.split_x_start[0][0] = 64;
            ppu->wide.split_x_end[0][0] = 192;
        }
        render(5, true);
        // The row is copied before the second render writes the same line of the frame.
        std::vector<uint32_t> fast = wide_row(5);
        render(5, false);
        EXPECT_EQ(fast, wide_row(5)) << c.name;
    }
}

// Every tiled mode reaches into the margins with its own layers: offset-per-
// tile, 8 bpp and high resolution in the fast renderer's margin path agree
// with the per-pixel renderer's sampler, pixel for pixel.
TEST_F(PpuWide, TiledModesDrawTheirOwnLayersIntoTheMargins)
{
    // The low three bits choose the mode; bits 4 and 5 switch BG1 and BG2 to 16-pixel tiles, so
    // 0x34 is mode 4 with both large.
    for (uint8_t bgmode : {0x02, 0x03, 0x34, 0x04, 0x05, 0x35, 0x06, 0x16}) {
        ppu_reset(ppu);
        // The generator is seeded from the mode, so each mode gets its own contents and a failure
        // repeats exactly on the next run.
        uint32_t s = 977u * bgmode + 1;
        auto next = [&s] { return (s = s * 1664525u + 1013904223u) >> 8; };
        // About a quarter of the words are forced to zero, which mixes empty data in with the
        // noise.
        for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (next() & 3) ? (uint16_t)next() : 0;
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)next();
        hide_all_obj();
        w(0x00, 0x0F);
        w(0x05, bgmode);
        w(0x07, 0x01);
        w(0x08, 0x0D);
        w(0x09, 0x18);
        w(0x0B, 0x42);
        // None of the scroll values is a multiple of 8, so tiles are cut at the edges in both
        // directions. BG3 is scrolled although it is not on the main screen, because the
        // offset-per-tile modes read their offsets from it.
        w16(0x0D, 0x123);
        w16(0x0E, 0x045);
        w16(0x0F, 0x3F1);
        w16(0x10, 0x20A);
        w16(0x11, 0x016);
        w(0x2C, 0x03);
        set_margin(48);
        // The first, a middle and the last visible line are compared.
        for (int line : {1, 77, 224}) {
            render(line, true);
            std::vector<uint32_t> fast = wide_row(line);
            render(line, false);
            EXPECT_EQ(fast, wide_row(line)) << "BGMODE " << std::hex << (int)bgmode << std::dec << ", line " << line;
        }
    }
}

TEST_F(PpuWide, SplitMovesTheOuterPiecesIntoTheMargins)
{
    bg1_columns(false);
    mode1(0x01);
    // The reference row is drawn without a margin, so its 256 pixels can serve as source positions
    // for the pieces.
    render(3, true);
    std::vector<uint32_t> ref = row(3);
    set_margin(32);
    ppu->wide.split_line_start[0][0] = 1;
    ppu->wide.split_line_end[0][0] = 10;
    ppu->wide.split_x_start[0][0] = 64;
    ppu->wide.split_x_end[0][0] = 192;
    render(3, true);
    for (int x = -32; x < 288; x++) {
        // Pixels 0-63 move left by the margin to -32..31, 64-191 stay, and 192-255 move right to
        // 224..287. The gaps they leave, 32-63 and 192-223, must be empty.
        uint32_t expect = x < 32 ? ref[x + 32] : x < 64 ? 0u : x < 192 ? ref[x] : x < 224 ? 0u : ref[x - 32];
        ASSERT_EQ(at(3, x), expect) << x;
    }
}

// Each case pairs a table setting with a function that maps a wide x to the unextended pixel it
// should show.
TEST_F(PpuWide, FillRulesTakeTheirSourcePixels)
{
    bg1_columns(false);
    mode1(0x01);
    w16(0x0D, 5);
    render(4, true);
    const std::vector<uint32_t> ref = row(4);
    const int m = 32;
    struct Case {
        const char* name;
        std::function<void(PpuState*)> setup;
        std::function<int(int)> source; // -1: nothing drawn
    };
    // Mirroring does not repeat the edge pixel: x -1 shows 1 and x 256 shows 254. The set 3
    // stretch spreads 256 pixels over 320, so x -32 shows 0, x 0 shows 25 and x 287 shows 255.
    const Case cases[] = {
        {"wrap-fill mask", [](PpuState* p) { p->wide.wrap_fill_mask = 1; },
         [](int x) { return x < 0 ? x + 256 : x > 255 ? x - 256 : x; }},
        {"mirror-fill mask", [](PpuState* p) { p->wide.mirror_fill_mask = 1; },
         [](int x) { return x < 0 ? -x : x > 255 ? 254 - (x - 256) : x; }},
        {"set 2 wraps", [](PpuState* p) { p->wide.nm_start[1][0] = 1, p->wide.nm_end[1][0] = 224; },
         [](int x) { return x < 0 ? x + 256 : x > 255 ? x - 256 : x; }},
        {"set 3 stretches", [](PpuState* p) { p->wide.nm_start[2][0] = 1, p->wide.nm_end[2][0] = 224; },
         [m](int x) { return (x + m) * 256 / (2 * m + 256); }},
        {"segment stretch",
         [](PpuState* p) {
             p->wide.stretch_line_start[0][0] = 1;
             p->wide.stretch_line_end[0][0] = 224;
             p->wide.stretch_count[0][0] = 1;
             // Source pixels 0-127 are spread over the 160 positions from -32 to 127, sampled at
             // pixel centres: x -32 takes 0 and x 127 takes 319 * 128 / 320 = 127. From x 128 on
             // no segment covers the line, so nothing is drawn.
             p->wide.stretch[0][0][0] = {0, 128, -32, 128};
         },
         [](int x) { return x >= 128 ? -1 : ((x + 32) * 2 + 1) * 128 / (160 * 2); }},
    };
    for (const Case& c : cases) {
        // Setting the margin again clears the tables, so the rule of the case before does not
        // carry over.
        set_margin(m);
        c.setup(ppu);
        render(4, true);
        for (int x = -m; x < 256 + m; x++) {
            int s = c.source(x);
            uint32_t expect = s < 0 ? 0u : ref[s];
            ASSERT_EQ(at(4, x), expect) << c.name << " x " << x;
        }
    }
}

TEST_F(PpuWide, Bg3HudMovesTheStatusBarOutwards)
{
    bg3_columns();
    mode1(0x04);
    render(10, true);
    render(30, true);
    // Both rows are copied before the margin is set, one inside the HUD and one below it.
    const std::vector<uint32_t> ref10 = row(10), ref30 = row(30);
    set_margin(64);
    ppu->hud.flags = 20;
    ppu->hud.left_bound = 48;
    ppu->hud.right_bound = 208;
    render(10, true);
    render(30, true);
    EXPECT_EQ(at(10, -44), ref10[20]);
    EXPECT_EQ(at(10, 284), ref10[220]);
    for (int x = -64; x < 320; x++) {
        // The bounds 48 and 208 cut the bar in three. Pixels 0-47 move to -64..-17, 48-207 stay
        // and 208-255 move to 272..319, so the bar touches both outer edges with empty gaps
        // between the pieces.
        uint32_t expect = x < -16 ? ref10[x + 64] : x < 48 ? 0u : x < 208 ? ref10[x] : x < 272 ? 0u : ref10[x - 64];
        ASSERT_EQ(at(10, x), expect) << x;
        // Below the HUD, BG3 has no start line for margins, so it stays within 0-255.
        uint32_t below = (x < 0 || x > 255) ? 0u : ref30[x];
        ASSERT_EQ(at(30, x), below) << "line 30 is below the HUD, x " << x;
    }
}

TEST_F(PpuWide, ObjHudShiftMovesHudObjsOnly)
{
    set_margin(40);
    ppu->hud.left_bound = 32;
    ppu->hud.right_bound = 224;
    ppu->hud.obj_line_limit = 50;
    // A range is a first OBJ and a count: 10 and 4 cover OBJ 10 to 13, which is why OBJ 14 stays
    // where it is.
    ppu->hud.obj_range1_start = 10;
    ppu->hud.obj_range1_count = 4;
    ppu->hud.obj_range2_start = 100;
    ppu->hud.obj_range2_count = 1;
    const struct {
        int obj, y, x, expected;
    } cases[] = {
        {10, 8, 5, 5 - 40},     // left piece moves left
        {13, 8, 230, 230 + 40}, // right piece moves right
        {12, 8, 100, 100},      // the middle stays
        {14, 8, 5, 5},          // outside the ranges
        {100, 230, 5, 5 - 40},  // range 2, Y of 224 and above counts
        {11, 60, 5, 5},         // Y below the line limit
        {10, 8, -3, -3},        // already left of the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(ppu_sprite_hud_shift(ppu, c.obj, c.y, c.x), c.expected) << c.obj << " " << c.x;
    ppu->hud.flags = 0x80;
    // The offset is made different from the margin of 40 so that the two can be told apart: the
    // result must be -11, not -35.
    ppu->x_offset = 16;
    EXPECT_EQ(ppu_sprite_hud_shift(ppu, 10, 8, 5), 5 - 16) << "bit 7 uses the x offset";
}

// --- Extension planes ---------------------------------------------------

struct PpuWidemap : WideFixture {
    std::vector<uint16_t> plane = std::vector<uint16_t>((size_t)WIDEMAP_COLUMNS * WIDEMAP_ROWS, 0);
    // One bit per plane entry tells whether a tile was stored there, hence the division by 8.
    std::vector<uint8_t> written = std::vector<uint8_t>((size_t)WIDEMAP_COLUMNS * WIDEMAP_ROWS / 8, 0);

    void SetUp() override
    {
        PpuFixture::SetUp();
        g_widemap[0] = WidemapPlane{};
        g_widemap[1] = WidemapPlane{};
        std::memset(g_widemap_stats, 0, sizeof g_widemap_stats);
    }
    // The global planes point into this fixture's vectors, so they are reset before the vectors go
    // away; otherwise a later test could follow dangling pointers.
    void TearDown() override
    {
        g_widemap[0] = WidemapPlane{};
        g_widemap[1] = WidemapPlane{};
        std::memset(g_widemap_stats, 0, sizeof g_widemap_stats);
        PpuFixture::TearDown();
    }
    // Both backgrounds would share the same two vectors, so a test enables one plane only. The
    // tilemap base is a VRAM word address; fields not set here keep the zero state from SetUp.
    WidemapPlane& enable(int bg)
    {
        WidemapPlane& p = g_widemap[bg];
        p.enabled = 1;
        p.plane = plane.data();
        p.written = written.data();
        p.tilemap_base = 0x1000;
        return p;
    }
    void vram_word(uint16_t v)
    {
        w(0x18, (uint8_t)v);
        w(0x19, (uint8_t)(v >> 8));
    }
    // Entry i is bit i & 7 of byte i >> 3, the layout the fetch tests also use when they mark an
    // entry by hand.
    bool is_written(uint32_t i) const { return (written[i >> 3] >> (i & 7)) & 1; }
};

TEST_F(PpuWidemap, TilemapWritesLandAtTheirWorldColumn)
{
    WidemapPlane& p = enable(0);
    p.x_origin = 3 * 256; // tilemap column 0 is world column 96
    vmadd(0x1000 + 2 * 32 + 5);
    // This makes the VRAM address advance after the high byte, so the low and high writes of
    // vram_word go to the same word.
    w(0x15, 0x80);
    vram_word(0x1234);
    // The plane is stored row by row, so row 2 starts at twice the plane's width; tilemap column 5
    // is then world column 96 + 5 = 101.
    const uint32_t at = 2u * WIDEMAP_COLUMNS + 96u + 5u;
    EXPECT_EQ(plane[at], 0x1234);
    EXPECT_TRUE(is_written(at));

    // The game scrolls on and reuses the tilemap column: the old world
    // column keeps its tile.
    p.x_origin = 4 * 256;
    // The VRAM address is the same as before, but the origin has moved by one screen, so the tile
    // lands 32 columns further on.
    vmadd(0x1000 + 2 * 32 + 5);
    vram_word(0x5678);
    EXPECT_EQ(plane[at], 0x1234);
    EXPECT_EQ(plane[at + 32], 0x5678);

    // Outside the tilemap, or beyond the plane: nothing.
    vmadd(0x1000 + 1024);
    // Word 1024 is the first one after a 32 by 32 tilemap. The origin set next puts the column at
    // 6400, past the plane's width.
    vram_word(0x9999);
    p.x_origin = 200u * 256u;
    vmadd(0x1000);
    vram_word(0x9999);
    // The whole plane is searched, since a missing bounds check could put the tile anywhere.
    for (uint16_t v : plane) ASSERT_NE(v, 0x9999);
}

TEST_F(PpuWidemap, WideTilemapRightScreenFollowsTheScrollDirection)
{
    WidemapPlane& p = enable(1);
    p.wide_tilemap = 1;
    p.x_origin = 2 * 256; // screen 2 (even) holds the left-hand tilemap screen
    const struct {
        int32_t direction;
        uint32_t column;
    } cases[] = {{1, 3 * 32 + 7}, {-1, 1 * 32 + 7}};
    for (const auto& c : cases) {
        p.scroll_direction = c.direction;
        // This is column 7 of the right-hand tilemap screen. Moving right it holds the screen
        // ahead, 3, so world column 103; moving left it holds the screen behind, 1, so column 39.
        ppu_widemap_vram_write(0x1000 + 1024 + 7, 0x4321);
        EXPECT_EQ(plane[c.column], 0x4321) << c.direction;
    }
}

TEST_F(PpuWidemap, FetchPrefersThePlaneThenRepeatsThenFallback)
{
    WidemapPlane& p = enable(0);
    p.x_origin = 1024;
    plane[(1024 - 8) / 8] = 0x0ABC; // the tile just left of the screen
    // Screen x -8 is world pixel 1016 and so column 127, which is bit 7 of byte 15. The tile is
    // marked written, as a VRAM write would do.
    written[((1024 - 8) / 8) >> 3] |= (uint8_t)(1u << (((1024 - 8) / 8) & 7));
    EXPECT_EQ(ppu_widemap_fetch_tile(0, -8, 0, 0, 0x1000, 0x0001), 0x0ABC);
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_LEFT_HITS], 1u);
    EXPECT_EQ(ppu_widemap_fetch_tile(0, 100, 0, 0, 0x1000, 0x0001), 0x0001) << "on-screen tiles stay";
    // World column 160 was not written, repeat detection is off and no fallback is set, so the
    // entry passed in comes back and both a miss and an unresolved tile are counted.
    EXPECT_EQ(ppu_widemap_fetch_tile(0, 256, 0, 0, 0x1000, 0x0001), 0x0001) << "unresolved";
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_RIGHT_MISSES], 1u);
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_RIGHT_UNRESOLVED], 1u);
    // The fallback is stored plus one so that zero can mean there is none, while entry 0 can still
    // be chosen.
    p.fallback_entry = 0x0777 + 1;
    EXPECT_EQ(ppu_widemap_fetch_tile(0, 256, 0, 0, 0x1000, 0x0001), 0x0777);
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_RIGHT_FALLBACKS], 1u);
    EXPECT_EQ(ppu_widemap_fetch_tile(2, -8, 0, 0, 0x1000, 0x0001), 0x0001) << "BG3 has no plane";
}

TEST_F(PpuWidemap, RepeatDetectionFindsAFourTilePattern)
{
    WidemapPlane& p = enable(0);
    // Without a plane there can be no hit, so the answer has to come from the repeat search.
    p.plane = nullptr;
    p.repeat_detection = 1;
    p.vram_words = ppu->vram;
    // The right screen of a 64-column tilemap starts 1024 words after the left one. Entries run
    // 100, 101, 102, 103 and over again across both screens.
    for (int c = 0; c < 64; c++) ppu->vram[0x1000 + (c >= 32 ? 1024 : 0) + (c & 31)] = (uint16_t)(100 + c % 4);
    // Start column 2 (BG1HOFS 16); 40 columns on is column 42 in the right screen.
    const uint32_t addr = 0x1000 + 1024 + (42 - 32);
    ppu->vram[addr] = 0x0EEE; // what the tilemap holds there now
    // Column 42 continues the pattern with 42 % 4 = 2, so entry 102 is expected in place of the
    // 0x0EEE now in VRAM. The period found is kept in the cache slot checked below.
    EXPECT_EQ(ppu_widemap_fetch_tile(0, 300, 0, 16, addr, 0x0EEE), 100 + 2 % 4);
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_RIGHT_REPEATS], 1u);
    EXPECT_EQ(p.repeat_cache[0].valid, 1);
    EXPECT_EQ(p.repeat_cache[0].period, 4);
    // A tile less than 32 columns on keeps its own entry.
    EXPECT_EQ(ppu_widemap_fetch_tile(0, 300, 0, 16, 0x1000 + 20, 0x0123), 0x0123);
}

TEST_F(PpuWidemap, MarginTilesOfA4bppLayerComeFromThePlane)
{
    WideFixture& wide = *this;
    wide.bg1_columns(false);
    wide.mode1(0x01);
    wide.set_margin(32);
    WidemapPlane& p = enable(0);
    p.x_origin = 1024;
    const uint32_t col = (1024 - 8) / 8; // the tile at x -8 on line 1 (row 0)
    // The entry is tile 5 with palette 2. Its first pixel is (4 * 3) % 15 + 1 = 13, so the
    // expected colour index is 2 * 16 + 13 = 45.
    plane[col] = (uint16_t)(5 | (2 << 10));
    written[col >> 3] |= (uint8_t)(1u << (col & 7));
    wide.render(1, true);
    EXPECT_EQ(wide.at(1, -8), ppu_expect_index(2 * 16 + ((4 * 3) % 15) + 1)) << "plane entry";
    EXPECT_EQ(wide.at(1, -9), ppu_expect_index(6 * 16 + ((30 * 3 + 7) % 15) + 1)) << "miss keeps the tilemap";
    // Hits are counted by tile, not by pixel: the eight pixels of the one written tile add a
    // single hit.
    EXPECT_EQ(g_widemap_stats[0][WIDEMAP_LEFT_HITS], 1u);
}

struct HookLog {
    int calls[2] = {0, 0};
    int last_line = 0;
};

// The context pointer is the HookLog given when the hook was set. Masking the screen number keeps
// the index within the two counters, main screen first.
void record_hook(PpuState* ppu, int line, int screen, void* context)
{
    HookLog* log = (HookLog*)context;
    log->calls[screen & 1]++;
    log->last_line = line;
    // Screen x 0 lies at PPU_LINE_ORIGIN in the line buffer, so this changes x 10, which the test
    // then expects to come out as 0.
    ppu->main_line[PPU_LINE_ORIGIN + 10] = 0x0500; // the hook may change the line
}

TEST_F(PpuWide, ScreenHookRunsOnlyWithAMargin)
{
    bg1_columns(false);
    mode1(0x01);
    HookLog log;
    ppu->screen_hook = record_hook;
    ppu->screen_hook_context = &log;
    const struct {
        int margin, calls;
    } cases[] = {{0, 0}, {16, 1}};
    for (const auto& c : cases) {
        // The log is cleared by assignment, so the pointer held by the PPU still refers to it.
        log = HookLog{};
        set_margin(c.margin);
        render(9, true);
        EXPECT_EQ(log.calls[0], c.calls) << c.margin;
        EXPECT_EQ(log.calls[1], 0) << "no sub screen drawn";
        if (c.calls) {
            EXPECT_EQ(log.last_line, 9);
            EXPECT_EQ(at(9, 10), 0u) << "the hook's change reaches the picture";
            // While a hook is set BG1 without clips stays inside 0-255.
            EXPECT_EQ(at(9, -1), 0u);
            EXPECT_EQ(at(9, 256), 0u);
        }
    }
}

TEST_F(PpuWide, WindowWideningReachesIntoTheMargins)
{
    // Window 1 covers 10 to 20 inclusive, so its span ends at 21. Widening by the margin of 32
    // moves the edges to 10 - 32 = -22 and 21 + 32 = 53. It needs the layer's bit in the mask and
    // the window's bit in the flags: BG1 with window 2, or BG2 with window 1, leaves the edges
    // alone.
    set_margin(32);
    w(0x23, 0x02); // window 1 on BG1
    w(0x26, 10);
    w(0x27, 20);
    const struct {
        uint8_t mask, flags;
        int left, right_end;
    } cases[] = {{0, 0, 10, 21}, {1, 1, -22, 53}, {1, 2, 10, 21}, {2, 1, 10, 21}};
    for (const auto& c : cases) {
        ppu->wide.widen_mask = c.mask;
        ppu->wide.widen_flags = c.flags;
        PpuWindowSpans s;
        ppu_build_window_spans(&s, ppu, 0, 5, 32, 32);
        // Three spans need four edges, so x[3] is the end of the last span, 256 + 32 = 288. Bit n
        // of the mask marks span n as inside, so 2 marks the middle one.
        ASSERT_EQ(s.count, 3) << (int)c.mask << "/" << (int)c.flags;
        EXPECT_EQ(s.x[0], -32);
        EXPECT_EQ(s.x[1], c.left);
        EXPECT_EQ(s.x[2], c.right_end);
        EXPECT_EQ(s.x[3], 288);
        EXPECT_EQ(s.mask, 2) << "only the middle span is inside the window";
    }
}

} // namespace
