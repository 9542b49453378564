// Graphics decompressed by the CPU into work RAM's second bank and copied to
// VRAM by DMA from there (tests/roms/lz77_wram_dma.s): work RAM must hold
// what the LZ77 stream decodes to (literals through the work-RAM port,
// overlapping copies by MVN), VRAM what DMA from bank $7F took of it, and
// the picture those characters, in both renderers. Copied under forced
// blank all 16 KiB land; copied from the NMI with the display on only the
// bytes written before the beam leaves vblank do, as on the console.
#include <cstdio>
#include <cstring>
#include <string>

#include "rom_fixture.h"
#include "runtime/dma_timing.h"

namespace {

// The ROM's stream format: T below $80, T + 1 literal bytes; T from $80,
// (T & $7F) + 3 bytes copied one by one from `distance` back; distance 0
// ends it.
std::vector<uint8_t> lz77_decode(const std::vector<uint8_t>& rom, size_t at)
{
    std::vector<uint8_t> out;
    while (at < rom.size()) {
        uint8_t t = rom[at++];
        if (t < 0x80) {
            for (int i = 0; i <= t && at < rom.size(); i++) out.push_back(rom[at++]);
            continue;
        }
        if (at + 2 > rom.size()) break;
        size_t distance = rom[at] | rom[at + 1] << 8;
        at += 2;
        if (distance == 0 || distance > out.size()) break;
        for (int i = 0; i < (t & 0x7F) + 3; i++) out.push_back(out[out.size() - distance]);
    }
    return out;
}

struct WramDmaRom : RomMachine {};

TEST_F(WramDmaRom, DecompressedCharactersReachVramByDmaFromBank7F)
{
    std::vector<uint8_t> image = korvane_read_test_rom("lz77_wram_dma.sfc");
    ASSERT_FALSE(image.empty());
    const std::vector<uint8_t> decoded = lz77_decode(image, 0x8000); // the stream at $01:8000
    ASSERT_EQ(decoded.size(), 0x4800u);

    for (uint8_t config : {0, 1}) {
        SCOPED_TRACE(config ? "copied from the NMI with the display on" : "copied under forced blank");
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            const char* renderer = flags ? "fast" : "pixel";
            ASSERT_TRUE(boot("lz77_wram_dma.sfc", CART_MAP_LOROM, 0, config));
            run(30, flags);
            ASSERT_EQ(g_ram[0x0120], 0xA5) << "the ROM did not finish";
            EXPECT_EQ(std::memcmp(g_ram + 0x10000, decoded.data(), decoded.size()), 0) << "work RAM at $7F:0000";

            // What the console's VRAM takes of the characters: everything
            // under forced blank; from the NMI, the bytes that start before
            // the beam reaches line 0 (the transfer starts a few clocks
            // after the latch, its time held by each line's refresh).
            const PpuState* ppu = g_snes->ppu;
            uint32_t start_line = word(0x0110) & 0x1FF, start_dot = word(0x0112) & 0x1FF;
            uint32_t landed = 0x4000;
            if (config) {
                EXPECT_GE(start_line, 225u);
                const uint64_t from = (uint64_t)start_line * 1364 + start_dot * 4, wrap = 262ull * 1364;
                // Bytes that start before the wrap when the transfer starts
                // `delta` clocks after the latch (1 to 120 in this ROM).
                auto by_rule = [&](uint64_t delta) {
                    uint64_t s = from + delta;
                    uint32_t n = 0;
                    while (n < 0x4000 && s + dma_refreshed((uint32_t)(s % 1364), 20 + 8ull * n) < wrap) n++;
                    return n;
                };
                uint32_t first_lost = 0x4000;
                for (uint32_t b = 0; b < 0x4000 && first_lost == 0x4000; b++) {
                    uint16_t w = ppu->vram[b / 2];
                    if (((b & 1) ? (uint8_t)(w >> 8) : (uint8_t)w) != decoded[b]) first_lost = b;
                }
                EXPECT_LE(first_lost, by_rule(1)) << "bytes VRAM took";
                EXPECT_GE(first_lost, by_rule(120)) << "bytes VRAM took";
                EXPECT_LT(first_lost, 0x4000u);
                landed = first_lost;
                std::printf("%s: latched at line %u dot %u, %u bytes landed (%u to %u by the rule), ended on line %u\n",
                            renderer, start_line, start_dot, first_lost, by_rule(120), by_rule(1),
                            word(0x0114) & 0x1FF);
            }
            int vram_wrong = 0;
            for (uint32_t b = 0; b < 0x4000; b++) {
                uint16_t w = ppu->vram[b / 2];
                uint8_t v = (b & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
                if (v != (b < landed ? decoded[b] : 0)) vram_wrong++;
            }
            EXPECT_EQ(vram_wrong, 0) << "VRAM's characters";
            EXPECT_EQ(std::memcmp(ppu->vram + 0x7800, decoded.data() + 0x4000, 0x800), 0) << "VRAM's map";

            // The picture: BG1 4bpp, the map's tile, the character's planes.
            Diff d = diff([&](int line, int x) {
                int y = line - 1;
                uint32_t tile = ppu->vram[0x7800 + (y / 8) * 32 + x / 8] & 0x3FF;
                uint32_t row = tile * 32 + (uint32_t)(y & 7) * 2; // bytes of planes 0-1, 2-3 at + 16
                int bit = 7 - (x & 7), c = 0;
                for (int p = 0; p < 4; p++) {
                    uint32_t b = row + (uint32_t)(p >> 1) * 16 + (uint32_t)(p & 1);
                    uint8_t v = b < landed ? decoded[b] : 0;
                    c |= ((v >> bit) & 1) << p;
                }
                return ppu_expect_index(c);
            });
            EXPECT_EQ(d.wrong, 0) << renderer << " renderer: "
                                  << where(d, "lz77_" + std::to_string(config) + "_" + renderer);
            snes_module_destroy_machine();
        }
    }
}

} // namespace
