// The two renderers against each other and against hand-made golden rows:
// tile decoding (flips, scroll, 16x16 cells, 8 bpp), mosaic, offset-per-tile,
// and the choice of renderer for lines the fast one cannot draw.
#include <string>

#include "ppu_fixture.h"

namespace {

struct RendererTest : PpuFixture {
    // Random memories (half of VRAM zero, so that layers have holes) and
    // random registers within what the fast renderer draws itself.
    void randomize(uint32_t seed, uint8_t mode)
    {
        PpuLcg g{seed};
        for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (g.next() & 1) ? (uint16_t)g.next() : 0;
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)g.next();
        for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)g.next();
        for (int i = 0; i < 32; i++) ppu->oam_hi[i] = g.byte();
        for (uint8_t reg = 0x01; reg <= 0x33; reg++) {
            if (reg == 0x04 || (reg >= 0x15 && reg <= 0x19) || reg == 0x21 || reg == 0x22) continue;
            w(reg, g.byte());
            if ((reg >= 0x0D && reg <= 0x14) || (reg >= 0x1B && reg <= 0x20)) w(reg, g.byte());
        }
        w(0x00, (uint8_t)(0x08 | (g.byte() & 0x07)));
        w(0x05, (uint8_t)((g.byte() & 0xF8) | mode));
        if (mode == 3 || mode == 4 || mode == 7) w(0x30, (uint8_t)(ppu->regs.cgwsel & ~1));
        if (mode == 7) w(0x33, (uint8_t)(ppu->regs.setini & ~0x40));
        w(0x33, (uint8_t)(ppu->regs.setini & ~0x08));
    }
};

TEST_F(RendererTest, FastRendererMatchesPerPixelRendererOnRandomScreens)
{
    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
        for (uint32_t seed = 1; seed <= 12; seed++) {
            ppu_reset(ppu);
            randomize(seed * 7919u + mode, mode);
            render_frame(false);
            std::vector<uint32_t> reference = frame;
            ppu->interlace_field ^= 1; // same field for the second pass
            ppu->time_over = ppu->range_over = 0;
            bool all_fast = true;
            for (int line = 1; line <= 224; line++) {
                render(line, true);
                all_fast = all_fast && ppu->last_line_fast;
            }
            EXPECT_TRUE(all_fast) << "mode " << (int)mode << " seed " << seed;
            for (int line = 1; line <= 224; line++) {
                if (row(line) != std::vector<uint32_t>(reference.begin() + (line - 1) * 256,
                                                       reference.begin() + line * 256)) {
                    ADD_FAILURE() << "mode " << (int)mode << " seed " << seed << ": line " << line << " differs";
                    break;
                }
            }
        }
    }
}

// Lines the fast renderer cannot draw go to the per-pixel renderer, so the
// default renderer gives the right picture in every mode.
TEST_F(RendererTest, LinesTheFastRendererCannotDrawUseThePerPixelRenderer)
{
    struct Case {
        const char* name;
        uint8_t bgmode, setini, cgwsel, mosaic;
        bool fast_draws;
    };
    const Case cases[] = {
        {"mode 1", 0x01, 0x00, 0x00, 0x00, true},
        {"mode 4", 0x04, 0x00, 0x00, 0x00, true},
        {"mode 5", 0x05, 0x00, 0x00, 0x00, true},
        {"mode 5 interlace", 0x05, 0x01, 0x00, 0x00, true},
        {"mode 6", 0x06, 0x00, 0x00, 0x00, true},
        {"mode 7", 0x07, 0x00, 0x00, 0x00, true},
        {"mode 7 EXTBG", 0x07, 0x40, 0x00, 0x00, false},
        {"mode 7 direct colour", 0x07, 0x00, 0x01, 0x00, false},
        {"mode 3 direct colour", 0x03, 0x00, 0x01, 0x00, false},
        {"mode 4 direct colour", 0x04, 0x00, 0x01, 0x00, false},
        {"mode 1 direct-colour bit (no 8 bpp layer)", 0x01, 0x00, 0x01, 0x00, true},
        {"mode 5 direct-colour bit (no 8 bpp layer)", 0x05, 0x00, 0x01, 0x00, true},
        {"mode 2 mosaic", 0x02, 0x00, 0x00, 0x31, true},
        {"mode 3 mosaic", 0x03, 0x00, 0x00, 0x31, true},
        {"mode 1 mosaic", 0x01, 0x00, 0x00, 0x31, true},
        {"mode 6 mosaic", 0x06, 0x00, 0x00, 0xF1, true},
        {"mode 7 mosaic", 0x07, 0x00, 0x00, 0x31, true},
    };
    for (const Case& c : cases) {
        ppu_reset(ppu);
        randomize(99, c.bgmode & 7);
        w(0x00, 0x0F);
        w(0x05, c.bgmode);
        w(0x33, c.setini);
        w(0x30, (uint8_t)((ppu->regs.cgwsel & ~1) | c.cgwsel));
        w(0x06, c.mosaic);
        EXPECT_EQ(ppu_fast_renderer_can_draw(ppu), c.fast_draws) << c.name;
        render(50, false);
        std::vector<uint32_t> reference = row(50);
        render(50, true);
        EXPECT_EQ(ppu->last_line_fast != 0, c.fast_draws) << c.name;
        EXPECT_EQ(row(50), reference) << c.name;
    }
}

// The per-pixel renderer's row path against its pixel path (which samples
// every background through ppu_bg_sample) on random screens of every mode,
// with direct colour, EXTBG, mosaic, interlace and pseudo high resolution
// left as the random registers give them.
TEST_F(RendererTest, PerPixelRowsMatchThePixelPathInEveryMode)
{
    for (uint8_t mode = 0; mode < 8; mode++) {
        for (uint32_t seed = 1; seed <= 6; seed++) {
            ppu_reset(ppu);
            PpuLcg g{seed * 104729u + mode};
            randomize(seed * 7727u + mode, mode);
            w(0x30, g.byte());
            w(0x33, g.byte());
            ppu->interlace_field = (uint8_t)(seed & 1);
            for (int line = 1; line <= 224; line += 13) {
                render(line, false);
                const std::vector<uint32_t> rows = row(line);
                for (int x = 0; x < 256; x++) ppu_render_pixel(ppu, x, line);
                if (row(line) != rows) {
                    int x = 0;
                    while (px(line, x) == rows[(size_t)x]) x++;
                    ADD_FAILURE() << "mode " << (int)mode << " seed " << seed << " line " << line << ": x " << x
                                  << " differs";
                    break;
                }
            }
        }
    }
}

// A tile whose pixel in column i of row j is 1 + i + (j & 1) * 8 (never 0).
const uint8_t kRamp[8][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8},         {9, 10, 11, 12, 13, 14, 15, 1}, {1, 2, 3, 4, 5, 6, 7, 8},
    {9, 10, 11, 12, 13, 14, 15, 1},   {1, 2, 3, 4, 5, 6, 7, 8},       {9, 10, 11, 12, 13, 14, 15, 1},
    {1, 2, 3, 4, 5, 6, 7, 8},         {9, 10, 11, 12, 13, 14, 15, 1},
};

// Golden rows of one 4 bpp BG1 layer in mode 1: the CGRAM indices of the
// first 12 pixels of line 1 (which fetches tile row 1 + VOFS).
TEST_F(RendererTest, TileDecodingGoldenRows)
{
    struct Case {
        const char* name;
        uint16_t entry;
        uint16_t hofs, vofs;
        uint8_t expect[12];
    };
    // Palette 2 adds 32; row 1 of the ramp is 9..15, 1.
    const Case cases[] = {
        {"plain", 0x0800, 0, 0, {41, 42, 43, 44, 45, 46, 47, 33, 41, 42, 43, 44}},
        {"hflip", 0x4800, 0, 0, {33, 47, 46, 45, 44, 43, 42, 41, 33, 47, 46, 45}},
        {"vflip (row 6)", 0x8800, 0, 0, {33, 34, 35, 36, 37, 38, 39, 40, 33, 34, 35, 36}},
        {"hofs 3", 0x0800, 3, 0, {44, 45, 46, 47, 33, 41, 42, 43, 44, 45, 46, 47}},
        {"vofs 1 (row 2)", 0x0800, 0, 1, {33, 34, 35, 36, 37, 38, 39, 40, 33, 34, 35, 36}},
        {"hofs 1021 wraps", 0x0800, 1021, 0, {46, 47, 33, 41, 42, 43, 44, 45, 46, 47, 33, 41}},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            identity_palette();
            pattern_tile(0x1000, 5, 4, kRamp);
            fill_map(0x0000, (uint16_t)(c.entry | 5), 2048);
            w(0x00, 0x0F);
            w(0x05, 0x01);
            w(0x07, 0x00);
            w(0x0B, 0x01);
            w(0x0D, (uint8_t)c.hofs);
            w(0x0D, (uint8_t)(c.hofs >> 8));
            w(0x0E, (uint8_t)c.vofs);
            w(0x0E, (uint8_t)(c.vofs >> 8));
            w(0x2C, 0x01);
            render(1, fast);
            for (int x = 0; x < 12; x++)
                EXPECT_EQ(px(1, x), ppu_expect_index(c.expect[x]))
                    << c.name << (fast ? " fast" : " per-pixel") << " x " << x;
        }
    }
}

// 16x16 cells take tile + 1 on the right and tile + 16 below, flipped over
// the whole cell; 8 bpp tiles are 32 words.
TEST_F(RendererTest, LargeCellsAndEightBitTiles)
{
    struct Case {
        const char* name;
        uint8_t bgmode;
        uint16_t entry;
        int line;
        int x;
        int expect;
    };
    // 4 bpp tiles 2, 3, 18 and 19 are solid 2, 3, 10 and 11; tile 4 of the
    // 8 bpp layer is solid $84.
    const Case cases[] = {
        {"16x16 top left", 0x11, 0x0002, 1, 3, 2},
        {"16x16 top right", 0x11, 0x0002, 1, 12, 3},
        {"16x16 bottom left", 0x11, 0x0002, 9, 3, 10},
        {"16x16 bottom right", 0x11, 0x0002, 9, 12, 11},
        {"16x16 hflip top left", 0x11, 0x4002, 1, 3, 3},
        {"16x16 vflip top left", 0x11, 0x8002, 1, 3, 10},
        {"8 bpp", 0x03, 0x0004, 1, 0, 0x84},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            identity_palette();
            bool eight = (c.bgmode & 7) == 3;
            for (int t = 0; t < 32; t++) solid_tile(0x1000, t, eight ? 8 : 4, eight ? (t == 4 ? 0x84 : 0) : (t < 16 ? t : t - 8) & 15);
            fill_map(0x0000, c.entry, 2048);
            w(0x00, 0x0F);
            w(0x05, c.bgmode);
            w(0x0B, 0x01);
            w(0x2C, 0x01);
            render(c.line, fast);
            EXPECT_EQ(px(c.line, c.x), ppu_expect_index(c.expect)) << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

// Mosaic: runs of s pixels from the run's first pixel; lines in blocks of s
// from the mosaic start line (1 at frame start, 0 after a MOSAIC write).
TEST_F(RendererTest, MosaicBlocksInBothRenderers)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        identity_palette();
        // Tile t has pixel value 1 + column; tile row j of the map holds tile j.
        uint8_t columns[8][8];
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) columns[j][i] = (uint8_t)(1 + i);
        pattern_tile(0x1000, 0, 4, columns);
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++) ppu->vram[row * 32 + col] = (uint16_t)((row & 7) << 10);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
        w(0x06, 0x31); // size 4 on BG1
        ppu_render_scanline(ppu, 0); // frame start: blocks from line 1
        for (int line = 1; line <= 16; line++) render(line, fast);
        // Columns: 0-3 show pixel 1, 4-7 pixel 5.
        EXPECT_EQ(px(1, 2), ppu_expect_index(1)) << fast;
        EXPECT_EQ(px(1, 6), ppu_expect_index(5)) << fast;
        // Lines 1-4 fetch line 1 (tile row 0, palette 0), lines 5-8 line 5.
        EXPECT_EQ(px(4, 0), ppu_expect_index(1)) << fast;
        EXPECT_EQ(px(8, 0), ppu_expect_index(1)) << fast;
        EXPECT_EQ(px(9, 0), ppu_expect_index(16 + 1)) << fast; // line 9 is tile row 1
        // A MOSAIC write counts blocks from line 0: lines 8-11 fetch line 8.
        w(0x06, 0x31);
        render(8, fast);
        render(9, fast);
        EXPECT_EQ(px(8, 0), ppu_expect_index(16 + 1)) << fast;
        EXPECT_EQ(px(9, 0), ppu_expect_index(16 + 1)) << fast;
    }
}

// Offset-per-tile in mode 2: BG3's first tilemap row moves the columns after
// the first, horizontally (row 0) and vertically (row 1).
TEST_F(RendererTest, OffsetPerTileMovesColumns)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        identity_palette();
        for (int t = 0; t < 16; t++) solid_tile(0x1000, t, 4, t);
        // BG1 map: column c of row r holds tile (c + r) & 15.
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++) ppu->vram[row * 32 + col] = (uint16_t)((col + row) & 15);
        // BG3 map at $0800: column 1 (screen column 2) moves BG1 right by 8
        // pixels; column 3 (screen column 4) moves it down by 8 lines.
        ppu->vram[0x0800 + 1] = (uint16_t)(0x2000 | 8);
        ppu->vram[0x0800 + 32 + 3] = (uint16_t)(0x2000 | 8);
        w(0x00, 0x0F);
        w(0x05, 0x02);
        w(0x07, 0x00);
        w(0x09, 0x08);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
        render(1, fast);
        EXPECT_TRUE(!fast || ppu->last_line_fast);
        EXPECT_EQ(px(1, 4), ppu_expect_index(0)) << fast;  // column 0: tile 0, colour 0 = transparent
        EXPECT_EQ(px(1, 12), ppu_expect_index(1)) << fast; // column 1 unchanged
        EXPECT_EQ(px(1, 20), ppu_expect_index(3)) << fast; // column 2 shows map column 3
        EXPECT_EQ(px(1, 28), ppu_expect_index(3)) << fast; // column 3 unchanged
        EXPECT_EQ(px(1, 36), ppu_expect_index(5)) << fast; // column 4 shows map row 1, column 4
    }
}

// Guest registers can point every fetch anywhere: tilemap and character
// addresses wrap at $7FFF words.
TEST_F(RendererTest, TilemapAndCharacterAddressesWrapInsideVram)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        identity_palette();
        // BG1SC $FC puts the map at 63 x 1024 words = $FC00, which is $7C00;
        // character base nibble 15 is $F000 = $7000; tile $3FF then lies at
        // $7000 + $3FF x 16 = $12FF0, i.e. $2FF0.
        fill_map(0x7C00, 0x03FF, 1024);
        solid_tile(0x2FF0, 0, 4, 9);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x07, 0xFC);
        w(0x0B, 0x0F);
        w(0x2C, 0x01);
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(9)) << fast;
    }
}

TEST_F(RendererTest, VramSourceOverrideFeedsEveryFetch)
{
    std::vector<uint16_t> other(PPU_VRAM_WORDS, 0);
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        identity_palette();
        solid_tile(0x1000, 1, 4, 7);
        fill_map(0x0000, 0x0001, 1024);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
        ppu->vram_source = other.data();
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(0)) << "override of zeros shows the backdrop";
        // Port writes change VRAM, not what is drawn.
        w(0x16, 0x00);
        w(0x17, 0x00);
        w(0x18, 0x02);
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(0));
        ppu->vram_source = nullptr;
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(0)) << "the map entry now names the empty tile 2";
    }
}

TEST_F(RendererTest, LayerMaskHidesALayerEnabledInTm)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        identity_palette();
        solid_tile(0x1000, 1, 4, 7);
        fill_map(0x0000, 0x0001, 1024);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(7));
        g_layer_mask = 0xFE;
        render(1, fast);
        EXPECT_EQ(px(1, 0), ppu_expect_index(0)) << fast;
        g_layer_mask = 0xFF;
    }
}

} // namespace

namespace {

// Any register values, in every mode, through both renderers: every row is
// written inside its 256 pixels and nothing around the picture is touched.
TEST(PpuGuestValues, AnyRegisterSetKeepsEveryAccessInBounds)
{
    std::vector<uint32_t> guarded(256 * (224 + 2), 0xA5A5A5A5u);
    PpuState* ppu = ppu_create();
    for (uint32_t seed = 1; seed <= 40; seed++) {
        PpuLcg g{seed * 2654435761u};
        for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (uint16_t)g.next();
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)g.next();
        for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)g.next();
        for (int i = 0; i < 32; i++) ppu->oam_hi[i] = g.byte();
        for (int reg = 0; reg <= 0x33; reg++) {
            ppu_write_register(ppu, (uint8_t)reg, g.byte());
            ppu_write_register(ppu, (uint8_t)reg, g.byte());
        }
        ppu_write_register(ppu, 0x00, (uint8_t)(g.byte() & 0x7F));
        ppu->interlace_field = g.byte() & 1;
        uint32_t flags = (g.byte() & 1) ? PPU_RENDER_FAST : 0;
        if (g.byte() & 1) flags |= PPU_RENDER_NO_SPRITE_LIMIT;
        ppu_set_output(ppu, guarded.data() + 256, 256 * 4, flags);
        for (int line = 0; line <= 224; line++) ppu_render_scanline(ppu, line);
        for (int x = 0; x < 256; x++) {
            ASSERT_EQ(guarded[(size_t)x], 0xA5A5A5A5u) << "seed " << seed << ": above the picture";
            ASSERT_EQ(guarded[(size_t)(225 * 256 + x)], 0xA5A5A5A5u) << "seed " << seed << ": below the picture";
        }
        for (int i = 256; i < 225 * 256; i++)
            ASSERT_EQ(guarded[(size_t)i] >> 24, 0u) << "seed " << seed << ": pixel " << i << " not written";
        std::fill(guarded.begin() + 256, guarded.begin() + 225 * 256, 0xA5A5A5A5u);
    }
    delete ppu;
}

} // namespace
