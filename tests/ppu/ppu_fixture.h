// A standalone PPU with a 256x224 output buffer, plus helpers that build
// small VRAM/CGRAM/OAM fixtures and read pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

// The random numbers of the random-screen tests: a fixed-seed LCG.
struct PpuLcg {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    uint8_t byte() { return (uint8_t)next(); }
};

struct PpuFixture : ::testing::Test {
    PpuState* ppu = nullptr;
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224, 0xDEADBEEF);

    void SetUp() override
    {
        ppu = ppu_create();
        ASSERT_NE(ppu, nullptr);
        ppu_set_output(ppu, frame.data(), 256 * 4, 0);
        g_layer_mask = 0xFF;
    }
    void TearDown() override
    {
        delete ppu;
        ppu = nullptr;
        g_layer_mask = 0xFF;
    }

    void w(uint8_t reg, uint8_t v) { ppu_write_register(ppu, reg, v); }
    void w16(uint8_t reg, uint16_t v)
    {
        w(reg, (uint8_t)v);
        w(reg, (uint8_t)(v >> 8));
    }
    void vmadd(uint16_t a)
    {
        w(0x16, (uint8_t)a);
        w(0x17, (uint8_t)(a >> 8));
    }
    uint8_t r(uint8_t reg) { return ppu_read_register(ppu, reg); }

    // CGRAM index i holds colour i (red = i & 31, green = i >> 5): a pixel
    // read back names the index it came from.
    void identity_palette()
    {
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)i;
    }

    // Tile row words of one 8x8 tile whose every pixel has the value v.
    void solid_tile(uint32_t char_base, int tile, int bpp, int v)
    {
        uint32_t a = char_base + (uint32_t)tile * (uint32_t)(bpp * 4);
        for (int row = 0; row < 8; row++) {
            for (int plane = 0; plane < bpp; plane += 2) {
                uint16_t lo = (v >> plane) & 1 ? 0xFF : 0;
                uint16_t hi = (v >> (plane + 1)) & 1 ? 0xFF : 0;
                ppu->vram[(a + row + (uint32_t)plane * 4) & 0x7FFF] = (uint16_t)(lo | (hi << 8));
            }
        }
    }

    // A tile whose pixel (column i, row j) has the value pattern[j][i].
    void pattern_tile(uint32_t char_base, int tile, int bpp, const uint8_t pattern[8][8])
    {
        uint32_t a = char_base + (uint32_t)tile * (uint32_t)(bpp * 4);
        for (int row = 0; row < 8; row++) {
            for (int plane = 0; plane < bpp; plane += 2) {
                uint16_t word = 0;
                for (int i = 0; i < 8; i++) {
                    int v = pattern[row][i];
                    if ((v >> plane) & 1) word |= (uint16_t)(0x80 >> i);
                    if ((v >> (plane + 1)) & 1) word |= (uint16_t)(0x8000 >> i);
                }
                ppu->vram[(a + row + (uint32_t)plane * 4) & 0x7FFF] = word;
            }
        }
    }

    void fill_map(uint32_t map_base, uint16_t entry, int words = 2048)
    {
        for (int i = 0; i < words; i++) ppu->vram[(map_base + (uint32_t)i) & 0x7FFF] = entry;
    }

    // OBJ n: X (9 bits), Y, tile, attributes, large size.
    void set_obj(int n, int x, int y, int tile, int attr, bool large = false)
    {
        ppu->oam[2 * n] = (uint16_t)((x & 0xFF) | ((y & 0xFF) << 8));
        ppu->oam[2 * n + 1] = (uint16_t)((tile & 0xFF) | ((attr & 0xFF) << 8));
        uint8_t& hi = ppu->oam_hi[n >> 2];
        int shift = (n & 3) * 2;
        hi = (uint8_t)((hi & ~(3 << shift)) | ((((x >> 8) & 1) | (large ? 2 : 0)) << shift));
    }
    // Every OBJ off the visible lines.
    void hide_all_obj()
    {
        for (int n = 0; n < 128; n++) set_obj(n, 0, 0xF0, 0, 0);
    }

    void render(int line, bool fast)
    {
        ppu->render_flags = (ppu->render_flags & ~PPU_RENDER_FAST) | (fast ? PPU_RENDER_FAST : 0u);
        ppu_render_scanline(ppu, line);
    }
    void render_frame(bool fast)
    {
        for (int line = 1; line <= 224; line++) render(line, fast);
    }
    uint32_t px(int line, int x) const { return frame[(size_t)(line - 1) * 256 + (size_t)x]; }
    std::vector<uint32_t> row(int line) const
    {
        return std::vector<uint32_t>(frame.begin() + (line - 1) * 256, frame.begin() + line * 256);
    }
};

// The same PPU installed as the machine's (a bare SnesMachine in g_snes), for
// the paths that log writes by the machine's line and replay them.
struct PpuMachineFixture : PpuFixture {
    SnesMachine machine = {};
    SnesMachine* saved = nullptr;

    void SetUp() override
    {
        PpuFixture::SetUp();
        saved = g_snes;
        machine.ppu = ppu;
        g_snes = &machine;
        ppu_replay_reset();
    }
    void TearDown() override
    {
        ppu_replay_reset();
        g_snes = saved;
        PpuFixture::TearDown();
    }
};

// The output word of a 5-bit colour at full brightness.
inline uint32_t ppu_expect_rgb(int r, int g, int b)
{
    auto e = [](int c) { return (uint32_t)((c << 3) | (c >> 2)); };
    return (e(r) << 16) | (e(g) << 8) | e(b);
}

// The output word of CGRAM index i under PpuFixture::identity_palette.
inline uint32_t ppu_expect_index(int i) { return ppu_expect_rgb(i & 31, (i >> 5) & 31, 0); }
