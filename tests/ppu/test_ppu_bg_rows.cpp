// Background rows against the per-pixel sampler: for every format (2, 4
// and 8 bpp, 8x8 and 16x16 cells, offset-per-tile in modes 2, 4 and 6, high
// resolution in modes 5 and 6 with and without interlace), scroll, flip,
// priority, mosaic size, screen and column range, the row hands out the
// pixel number and tilemap entry that ppu_bg_sample gives pixel by pixel,
// each column exactly once and in order.
#include <string>

#include "ppu_fixture.h"
#include "runtime/ppu/ppu_bg_row.h"

namespace {

struct Format {
    const char* name;
    uint8_t bgmode; // mode and tile-size bits
    uint8_t setini;
};

// Each layer of each mode, with 8x8 and 16x16 cells (BG3's size bit also
// changes the offset-per-tile map), and interlace in the high-resolution
// modes.
const Format kFormats[] = {
    {"mode 0, 8x8", 0x00, 0},        {"mode 0, 16x16", 0xF0, 0},       {"mode 1, 8x8", 0x01, 0},
    {"mode 1, 16x16", 0x71, 0},      {"mode 1, BG3 priority", 0x09, 0}, {"mode 2, 8x8", 0x02, 0},
    {"mode 2, 16x16", 0x32, 0},      {"mode 2, BG3 16x16", 0x42, 0},   {"mode 3, 8x8", 0x03, 0},
    {"mode 3, 16x16", 0x33, 0},      {"mode 4, 8x8", 0x04, 0},         {"mode 4, 16x16", 0x34, 0},
    {"mode 5, 16x8", 0x05, 0},       {"mode 5, 16x16", 0x35, 0},       {"mode 5, interlace", 0x05, 1},
    {"mode 6, 16x8", 0x06, 0},       {"mode 6, 16x16, interlace", 0x16, 1},
};

// MOSAIC sizes: off, the layer's bit with size 1, and sizes 2 to 16.
const int kMosaic[] = {0, 1, 2, 3, 5, 8, 16};

// Flip and priority bits forced into every tilemap word (0: as random).
const uint16_t kForced[] = {0x0000, 0x4000, 0x8000, 0xE000};

struct Scroll {
    uint16_t hofs, vofs;
    int shift; // a widescreen piece's BG x shift
};
const Scroll kScrolls[] = {{0, 0, 0}, {3, 1, 0}, {0x1FD, 0x107, -40}, {0x3FF, 0x3F9, 13}};

struct BgRowTest : PpuFixture {
    void fill(uint32_t seed, uint16_t forced)
    {
        PpuLcg g{seed};
        for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (uint16_t)((g.next() & 3) ? g.next() : 0);
        for (int reg = 0x07; reg <= 0x0A; reg++) w((uint8_t)reg, (uint8_t)g.next());
        w(0x0B, (uint8_t)g.next());
        w(0x0C, (uint8_t)g.next());
        // Force the bits into every word of each layer's tilemap.
        if (forced)
            for (int layer = 0; layer < 4; layer++) {
                uint32_t base = (uint32_t)(ppu->regs.bgsc[layer] >> 2) * 1024u;
                for (uint32_t i = 0; i < 4096; i++) ppu->vram[(base + i) & 0x7FFF] |= forced;
            }
        // BG3's scroll picks the offset-per-tile words.
        w16(0x11, (uint16_t)(g.next() & 0x3FF));
        w16(0x12, (uint16_t)(g.next() & 0x3FF));
    }
};

TEST_F(BgRowTest, EveryFormatMatchesTheSamplerPixelByPixel)
{
    int compared = 0;
    for (const Format& f : kFormats) {
        for (int layer = 0; layer < 4; layer++) {
            const int mode = f.bgmode & 7;
            const int mi = (mode == 1 && (f.bgmode & 8)) ? 8 : mode;
            if (!kPpuModeBpp[mi][layer]) continue;
            for (int mosaic : kMosaic) {
                for (size_t k = 0; k < sizeof kForced / sizeof kForced[0]; k++) {
                    ppu_reset(ppu);
                    const uint32_t seed = (uint32_t)(f.bgmode * 131 + layer * 17 + mosaic * 7 + (int)k);
                    fill(seed, kForced[k]);
                    w(0x05, f.bgmode);
                    w(0x33, f.setini);
                    w(0x06, mosaic ? (uint8_t)(((mosaic - 1) << 4) | (1 << layer)) : 0);
                    ppu->mosaic_start_line = (uint8_t)(seed & 1);
                    for (const Scroll& sc : kScrolls) {
                        w16((uint8_t)(0x0D + 2 * layer), sc.hofs);
                        w16((uint8_t)(0x0E + 2 * layer), sc.vofs);
                        for (int line : {1, 7, 224}) {
                            ppu->interlace_field = (uint8_t)(line & 1);
                            BgSetup L;
                            ppu_bg_setup(&L, ppu, layer, line);
                            L.hofs += sc.shift;
                            for (bool main_screen : {true, false}) {
                                // The whole line buffer, and a piece of it.
                                const int x0s[2] = {-PPU_LINE_ORIGIN, (int)(seed % 300) - 20};
                                const int x1s[2] = {PPU_LINE_ENTRIES - PPU_LINE_ORIGIN, x0s[1] + 1 + (int)(seed % 97)};
                                for (int r = 0; r < 2; r++) {
                                    const int x0 = x0s[r], x1 = x1s[r];
                                    int next = x0;
                                    bool ok = true;
                                    ppu_bg_row(L, ppu, main_screen, x0, x1, [&](int x, int n, uint16_t e, uint64_t pix) {
                                        if (!ok) return;
                                        if (x != next || n < 1 || n > 8 || x + n > x1) {
                                            ADD_FAILURE() << "run at " << x << " of " << n << ", expected " << next;
                                            ok = false;
                                            return;
                                        }
                                        for (int i = 0; i < n; i++) {
                                            uint16_t se;
                                            const int sv = ppu_bg_sample(L, ppu, x + i, main_screen, &se);
                                            const int rv = (int)((pix >> (8 * i)) & 0xFF);
                                            if (sv != rv || se != e) {
                                                ADD_FAILURE() << f.name << ", BG" << layer + 1 << ", mosaic " << mosaic
                                                              << ", forced " << std::hex << kForced[k] << std::dec
                                                              << ", hofs " << sc.hofs << " shift " << sc.shift
                                                              << ", line " << line << (main_screen ? " main" : " sub")
                                                              << ": x " << x + i << " gives " << rv << "/" << std::hex
                                                              << e << ", the sampler " << std::dec << sv << "/"
                                                              << std::hex << se;
                                                ok = false;
                                                return;
                                            }
                                            compared++;
                                        }
                                        next = x + n;
                                    });
                                    if (ok && next != x1) {
                                        ADD_FAILURE() << f.name << ": the runs end at " << next << ", not " << x1;
                                        ok = false;
                                    }
                                    if (!ok) return;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 1000000);
}

} // namespace
