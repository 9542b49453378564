// Mode 7, windows, colour math, brightness and the pixel format, each a table
// of cases run through both renderers.
#include <utility>

#include "ppu_fixture.h"

namespace {

struct Mode7Test : PpuFixture {
    // Plane: every map cell holds tile 1, whose pixel (i, j) is 1 + i + 8j;
    // tile 0 is solid 200.
    void plane()
    {
        identity_palette();
        for (int i = 0; i < 0x4000; i++) ppu->vram[i] = 1;
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                ppu->vram[64 + j * 8 + i] |= (uint16_t)((1 + i + 8 * j) << 8);
                ppu->vram[j * 8 + i] |= (uint16_t)(200 << 8);
            }
        w(0x00, 0x0F);
        w(0x05, 0x07);
        w(0x2C, 0x01);
    }
    void m7(uint8_t reg, int v)
    {
        w(reg, (uint8_t)v);
        w(reg, (uint8_t)(v >> 8));
    }
};

TEST_F(Mode7Test, TransformCases)
{
    struct Case {
        const char* name;
        int a, b, c, d;
        int hofs;
        uint8_t m7sel;
        int line, x;
        int expect; // CGRAM index
    };
    const Case cases[] = {
        {"identity", 0x100, 0, 0, 0x100, 0, 0x00, 1, 0, 9},
        {"identity x 5", 0x100, 0, 0, 0x100, 0, 0x00, 1, 5, 14},
        {"identity line 10", 0x100, 0, 0, 0x100, 0, 0x00, 10, 3, 20},
        {"zoom in x2", 0x80, 0, 0, 0x80, 0, 0x00, 1, 5, 3},
        {"zoom in x2 far", 0x80, 0, 0, 0x80, 0, 0x00, 6, 15, 32},
        {"zoom out x2", 0x200, 0, 0, 0x200, 0, 0x00, 1, 3, 23},
        {"rotate 90", 0, 0x100, -0x100, 0, 0, 0x00, 3, 2, 52},
        // 127 x 2 = 254 keeps only 192 after AND NOT 63, so x 63 lands on
        // plane column 63 (16383 >> 8), not 64.
        {"truncation", 0x101, 0x7F, 0, 0x100, 0, 0x00, 2, 63, 24},
        {"truncation next", 0x101, 0x7F, 0, 0x100, 0, 0x00, 2, 64, 18},
        {"scrolled", 0x100, 0, 0, 0x100, 4, 0x00, 1, 0, 13},
        {"outside wraps", 0x100, 0, 0, 0x100, 1020, 0x00, 1, 10, 15},
        {"outside transparent", 0x100, 0, 0, 0x100, 1020, 0x80, 1, 10, 0},
        {"outside tile 0", 0x100, 0, 0, 0x100, 1020, 0xC0, 1, 10, 200},
        {"inside with M7SEL $80", 0x100, 0, 0, 0x100, 1020, 0x80, 1, 0, 13},
        {"horizontal flip", 0x100, 0, 0, 0x100, 0, 0x01, 1, 0, 16},
        {"vertical flip", 0x100, 0, 0, 0x100, 0, 0x02, 1, 0, 49},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            plane();
            m7(0x1B, c.a);
            m7(0x1C, c.b);
            m7(0x1D, c.c);
            m7(0x1E, c.d);
            m7(0x0D, c.hofs);
            w(0x1A, c.m7sel);
            render(c.line, fast);
            EXPECT_EQ(px(c.line, c.x), ppu_expect_index(c.expect)) << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

// EXTBG: BG2 takes bit 7 of the mode-7 colour as its priority.
TEST_F(Mode7Test, ExtbgPriorityFromColourBit7)
{
    struct Case {
        const char* name;
        int pixel;
        uint8_t tm;
        int obj_prio;
        int expect;
    };
    const Case cases[] = {
        {"BG1 full colour", 0xC5, 0x01, -1, 0xC5},
        {"BG2 drops bit 7", 0xC5, 0x02, -1, 0x45},
        {"BG2 high over OBJ1", 0xC5, 0x12, 1, 0x45},
        {"BG2 low under OBJ0", 0x45, 0x12, 0, 0xD1},
        {"OBJ2 over BG2 high", 0xC5, 0x12, 2, 0xD1},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            plane();
            hide_all_obj();
            for (int i = 0; i < 64; i++) ppu->vram[64 + i] = (uint16_t)((ppu->vram[64 + i] & 0xFF) | (c.pixel << 8));
            m7(0x1B, 0x100);
            m7(0x1E, 0x100);
            w(0x33, 0x40);
            w(0x2C, c.tm);
            if (c.obj_prio >= 0) {
                w(0x01, 0x03);
                solid_tile(0x6000, 0, 4, 1);
                set_obj(0, 0, 0, 0, (5 << 1) | (c.obj_prio << 4));
            }
            render(1, fast);
            EXPECT_EQ(px(1, 2), ppu_expect_index(c.expect)) << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

struct WindowTest : PpuFixture {
    void screen()
    {
        identity_palette();
        solid_tile(0x1000, 1, 4, 7);
        fill_map(0x0000, 0x0001, 1024);
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x0B, 0x01);
        w(0x2C, 0x01);
    }
};

TEST_F(WindowTest, LogicAndInversion)
{
    using Ranges = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        uint8_t sel;       // W12SEL low nibble for BG1
        uint8_t wh[4];
        uint8_t logic;     // WBGLOG bits 0-1
        uint8_t tmw;
        Ranges covered;    // inclusive ranges where BG1 is masked
    };
    const Case cases[] = {
        {"window 1", 0x02, {10, 20, 0, 0}, 0, 1, {{10, 20}}},
        {"window 1 inverted", 0x03, {10, 20, 0, 0}, 0, 1, {{0, 9}, {21, 255}}},
        {"window 2", 0x08, {0, 0, 15, 30}, 0, 1, {{15, 30}}},
        {"OR", 0x0A, {10, 20, 15, 30}, 0, 1, {{10, 30}}},
        {"AND", 0x0A, {10, 20, 15, 30}, 1, 1, {{15, 20}}},
        {"XOR", 0x0A, {10, 20, 15, 30}, 2, 1, {{10, 14}, {21, 30}}},
        {"XNOR", 0x0A, {10, 20, 15, 30}, 3, 1, {{0, 9}, {15, 20}, {31, 255}}},
        {"inverted 1 AND 2", 0x0B, {10, 20, 15, 30}, 1, 1, {{21, 30}}},
        {"empty window", 0x02, {50, 40, 0, 0}, 0, 1, {}},
        {"empty window inverted", 0x03, {50, 40, 0, 0}, 0, 1, {{0, 255}}},
        {"whole line", 0x02, {0, 255, 0, 0}, 0, 1, {{0, 255}}},
        {"no window enabled", 0x00, {10, 20, 0, 0}, 0, 1, {}},
        {"window not applied to the main screen", 0x02, {10, 20, 0, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen();
            w(0x23, c.sel);
            for (int i = 0; i < 4; i++) w((uint8_t)(0x26 + i), c.wh[i]);
            w(0x2A, c.logic);
            w(0x2E, c.tmw);
            render(1, fast);
            for (int x = 0; x < 256; x++) {
                bool covered = false;
                for (auto& r : c.covered) covered = covered || (x >= r.first && x <= r.second);
                if (px(1, x) != ppu_expect_index(covered ? 0 : 7)) {
                    ADD_FAILURE() << c.name << (fast ? " fast" : " per-pixel") << ": x " << x;
                    break;
                }
            }
        }
    }
}

TEST_F(WindowTest, ObjWindowUsesItsOwnSelect)
{
    for (bool fast : {false, true}) {
        ppu_reset(ppu);
        screen();
        hide_all_obj();
        w(0x01, 0x03);
        solid_tile(0x6000, 0, 4, 2);
        set_obj(0, 0, 0, 0, 0x30 | (5 << 1));
        set_obj(1, 16, 0, 0, 0x30 | (5 << 1));
        w(0x2C, 0x11);
        w(0x25, 0x02); // WOBJSEL: window 1 on OBJ
        w(0x26, 16);
        w(0x27, 31);
        w(0x2E, 0x10);
        render(1, fast);
        EXPECT_EQ(px(1, 3), ppu_expect_index(0x80 + 0x50 + 2)) << fast;
        EXPECT_EQ(px(1, 20), ppu_expect_index(7)) << fast; // OBJ masked, BG1 shows
    }
}

struct ColorMathTest : PpuFixture {
    // Mode 1: BG1 pixel index 1 on the main screen, BG2 pixel index 17 on the
    // sub screen; mode 0: BG4 pixel index 96 + 1.
    void screen(uint8_t bgmode)
    {
        solid_tile(0x1000, 1, 4, 1);
        solid_tile(0x2000, 1, 4, 1);
        solid_tile(0x3000, 1, 2, 1);
        fill_map(0x0000, 0x0001, 1024);
        fill_map(0x0400, 0x0401, 1024);
        fill_map(0x0C00, 0x0001, 1024);
        w(0x00, 0x0F);
        w(0x05, bgmode);
        w(0x07, 0x00);
        w(0x08, 0x04);
        w(0x0A, 0x0C);
        w(0x0B, 0x21);
        w(0x0C, 0x30);
    }
};

uint16_t bgr(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }

TEST_F(ColorMathTest, AddSubtractHalfFixedAndSubScreen)
{
    struct Case {
        const char* name;
        uint8_t bgmode, tm, ts, cgwsel, cgadsub;
        uint16_t main_color;
        int x;
        uint8_t wobjsel; // colour window 1 covers x 0-127 when set
        int r, g, b;
    };
    const uint16_t M = bgr(20, 10, 4);
    const Case cases[] = {
        {"no math", 0x01, 0x01, 0x02, 0x00, 0x00, M, 50, 0, 20, 10, 4},
        {"add fixed", 0x01, 0x01, 0x02, 0x00, 0x01, M, 50, 0, 31, 13, 31},
        {"add fixed half", 0x01, 0x01, 0x02, 0x00, 0x41, M, 50, 0, 17, 6, 17},
        {"sub fixed", 0x01, 0x01, 0x02, 0x00, 0x81, M, 50, 0, 5, 7, 0},
        {"sub fixed half", 0x01, 0x01, 0x02, 0x00, 0xC1, M, 50, 0, 2, 3, 0},
        {"add sub screen", 0x01, 0x01, 0x02, 0x02, 0x01, M, 50, 0, 31, 31, 14},
        {"add sub screen half", 0x01, 0x01, 0x02, 0x02, 0x41, M, 50, 0, 17, 17, 7},
        {"sub sub screen", 0x01, 0x01, 0x02, 0x02, 0x81, M, 50, 0, 5, 0, 0},
        {"sub-screen backdrop: fixed, not halved", 0x01, 0x01, 0x00, 0x02, 0x41, M, 50, 0, 31, 13, 31},
        {"math on the backdrop", 0x01, 0x00, 0x00, 0x00, 0x20, M, 50, 0, 17, 7, 31},
        {"clip always", 0x01, 0x01, 0x02, 0xC0, 0x00, M, 50, 0, 0, 0, 0},
        {"clip always then add", 0x01, 0x01, 0x02, 0xC0, 0x01, M, 50, 0, 15, 3, 31},
        {"math never", 0x01, 0x01, 0x02, 0x30, 0x01, M, 50, 0, 20, 10, 4},
        {"math inside window: inside", 0x01, 0x01, 0x02, 0x10, 0x01, M, 50, 0x20, 31, 13, 31},
        {"math inside window: outside", 0x01, 0x01, 0x02, 0x10, 0x01, M, 200, 0x20, 20, 10, 4},
        {"math outside window: inside", 0x01, 0x01, 0x02, 0x20, 0x01, M, 50, 0x20, 20, 10, 4},
        {"clip inside window: inside", 0x01, 0x01, 0x02, 0x80, 0x00, M, 50, 0x20, 0, 0, 0},
        {"clip inside window: outside", 0x01, 0x01, 0x02, 0x80, 0x00, M, 200, 0x20, 20, 10, 4},
        {"clip outside window: outside", 0x01, 0x01, 0x02, 0x40, 0x00, M, 200, 0x20, 0, 0, 0},
        {"add half saturating", 0x01, 0x01, 0x02, 0x00, 0x41, bgr(31, 31, 31), 50, 0, 23, 17, 31},
        {"mode 0 BG4 uses its own enable", 0x00, 0x08, 0x00, 0x00, 0x02, M, 50, 0, 20, 10, 4},
        {"mode 0 BG4 enabled", 0x00, 0x08, 0x00, 0x00, 0x08, M, 50, 0, 31, 13, 31},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen(c.bgmode);
            ppu->cgram[0] = bgr(2, 4, 6);
            ppu->cgram[1] = c.main_color;
            ppu->cgram[17] = bgr(15, 25, 10);
            ppu->cgram[96 + 1] = c.main_color;
            w(0x32, 0x20 | 15);
            w(0x32, 0x40 | 3);
            w(0x32, 0x80 | 31);
            w(0x2C, c.tm);
            w(0x2D, c.ts);
            w(0x30, c.cgwsel);
            w(0x31, c.cgadsub);
            w(0x25, c.wobjsel);
            w(0x26, 0);
            w(0x27, 127);
            render(1, fast);
            EXPECT_EQ(px(1, c.x), ppu_expect_rgb(c.r, c.g, c.b)) << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

TEST_F(ColorMathTest, SaturationAndFloorOfTheSpecialCases)
{
    struct Case {
        const char* name;
        uint8_t cgwsel, cgadsub;
        uint16_t main_color, sub_color, fixed;
        int r;
    };
    const Case cases[] = {
        {"add half of 31 and fixed 31", 0x00, 0x41, bgr(31, 0, 0), 0, bgr(31, 0, 0), 31},
        {"subtract 10 from 4", 0x02, 0x81, bgr(4, 0, 0), bgr(10, 0, 0), 0, 0},
        {"add 31 and 31 saturates", 0x02, 0x01, bgr(31, 0, 0), bgr(31, 0, 0), 0, 31},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            screen(0x01);
            ppu->cgram[1] = c.main_color;
            ppu->cgram[17] = c.sub_color;
            w(0x32, (uint8_t)(0x20 | (c.fixed & 31)));
            w(0x2C, 0x01);
            w(0x2D, 0x02);
            w(0x30, c.cgwsel);
            w(0x31, c.cgadsub);
            render(1, fast);
            EXPECT_EQ(px(1, 9), ppu_expect_rgb(c.r, 0, 0)) << c.name << (fast ? " fast" : " per-pixel");
        }
    }
}

// Brightness and the byte order of a pixel in memory: B, G, R, 0.
TEST_F(ColorMathTest, BrightnessAndPixelBytes)
{
    struct Case {
        uint8_t inidisp;
        uint16_t color;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {0x0F, 0x7FFF, {0xFF, 0xFF, 0xFF, 0x00}},
        {0x00, 0x7FFF, {0x00, 0x00, 0x00, 0x00}},
        {0x08, 0x7FFF, {136, 136, 136, 0x00}},
        {0x0F, 0x001F, {0x00, 0x00, 0xFF, 0x00}},
        {0x0F, 0x7C00, {0xFF, 0x00, 0x00, 0x00}},
        {0x0F, 0xFFFF, {0xFF, 0xFF, 0xFF, 0x00}}, // bit 15 of CGRAM is ignored
        {0x8F, 0x7FFF, {0x00, 0x00, 0x00, 0x00}}, // forced blank
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            ppu_reset(ppu);
            ppu->cgram[0] = c.color;
            w(0x00, c.inidisp);
            render(1, fast);
            uint8_t bytes[4];
            std::memcpy(bytes, &frame[0], 4);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(bytes[i], c.bytes[i]) << std::hex << (int)c.inidisp << " " << c.color << " byte " << i
                                                << (fast ? " fast" : " per-pixel");
        }
    }
}

} // namespace
