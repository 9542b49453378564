// A PPU whose output row is 256 + 2 x margin pixels wide, with small
// column-coded background fixtures: every pixel's colour tells which
// background column it came from, so a wrong mapping shows up as a mismatch.
#pragma once
#include "ppu_fixture.h"

struct WideFixture : PpuFixture {
    int margin = 0;
    int width = 256;

    void set_margin(int m)
    {
        margin = m;
        width = 256 + 2 * m;
        frame.assign((size_t)width * 224, 0xDEADBEEF);
        ppu_set_output(ppu, frame.data(), (uint32_t)width * 4, ppu->render_flags);
        ppu_set_widescreen_margin(ppu, (uint16_t)m);
    }
    // Pixel at screen x (negative in the left margin).
    uint32_t at(int line, int x) const { return frame[(size_t)(line - 1) * width + (size_t)(x + margin)]; }
    std::vector<uint32_t> wide_row(int line) const
    {
        return std::vector<uint32_t>(frame.begin() + (line - 1) * width, frame.begin() + line * width);
    }

    // Mode 1 BG1, 4 bpp 8x8 tiles at character base 0, tilemap at $1000
    // (64 columns wide when wide_map): column c shows tile 1 + c with
    // palette c AND 7, the tile's pixel i having value ((c x 3 + i) mod 15) + 1.
    void bg1_columns(bool wide_map)
    {
        for (int c = 0; c < 64; c++) {
            uint8_t pat[8][8];
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) pat[j][i] = (uint8_t)(((c * 3 + i) % 15) + 1);
            pattern_tile(0, 1 + c, 4, pat);
        }
        for (int row = 0; row < 32; row++)
            for (int c = 0; c < 64; c++) {
                uint32_t a = 0x1000u + (c >= 32 ? 1024u : 0u) + (uint32_t)row * 32u + (uint32_t)(c & 31);
                ppu->vram[a] = (uint16_t)((1 + c) | ((c & 7) << 10));
            }
        w(0x07, (uint8_t)(0x10 | (wide_map ? 1 : 0)));
        w(0x0B, 0x00);
    }
    // Mode 1 BG3, 2 bpp, character base $2000, tilemap at $1800 (32 columns).
    void bg3_columns()
    {
        for (int c = 0; c < 32; c++) {
            uint8_t pat[8][8];
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) pat[j][i] = (uint8_t)(((c + i) % 3) + 1);
            pattern_tile(0x2000, 1 + c, 2, pat);
        }
        for (int row = 0; row < 32; row++)
            for (int c = 0; c < 32; c++) ppu->vram[0x1800 + row * 32 + c] = (uint16_t)((1 + c) | ((c & 7) << 10));
        w(0x09, 0x18);
        w(0x0C, 0x02);
    }
    void mode1(uint8_t tm)
    {
        identity_palette();
        hide_all_obj();
        w(0x00, 0x0F);
        w(0x05, 0x01);
        w(0x2C, tm);
    }
};
