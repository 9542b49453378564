// SuperFX pictures as the console shows them: the GSU plots a pattern over
// the whole screen in each colour depth and screen height, its RAM goes to
// VRAM as character data, a tilemap lays the characters out in the GSU's
// column order, and the PPU draws BG1 in the mode of that depth. Every pixel
// of the picture must be the colour the program plotted there.
#include <cstring>

#include "ppu_fixture.h"
#include "runtime/cart/gsu.h"

namespace {

struct GsuPicture : PpuFixture {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x40000, 0x00);
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0x00);
    GsuState* g = nullptr;

    void SetUp() override
    {
        PpuFixture::SetUp();
        g = new GsuState{};
        g->rom = rom.data();
        g->rom_size = (uint32_t)rom.size();
        g->ram = ram.data();
        g->ram_size = (uint32_t)ram.size();
        gsu_reset(g);
    }
    void TearDown() override
    {
        delete g;
        PpuFixture::TearDown();
    }

    // Plots colour (x + 2y) at every x of rows 0 to height - 1, from $00:8000.
    void plot_screen(uint8_t scmr, uint16_t height)
    {
        const std::vector<uint8_t> code = {
            0xA2, 0x00,             // 8000 IBT R2, #0
            0xA1, 0x00,             // 8002 IBT R1, #0        (row)
            0xFC, 0x00, 0x01,       // 8004 IWT R12, #256
            0xFD, 0x0A, 0x80,       // 8007 IWT R13, #$800A
            0xB1, 0x52,             // 800A FROM R1; ADD R2   (column)
            0x52,                   // 800C ADD R2: R0 = x + 2y
            0x4E,                   // 800D COLOR
            0x4C,                   // 800E PLOT (R1 + 1)
            0x3C, 0x01,             // 800F LOOP; NOP
            0xD2,                   // 8011 INC R2
            0xF3, (uint8_t)height, (uint8_t)(height >> 8), // 8012 IWT R3, #height
            0xB2, 0x3F, 0x63,       // 8015 FROM R2; CMP R3
            0x08, 0xE8, 0x01,       // 8018 BNE $8002; NOP
            0x00, 0x01,             // 801B STOP; NOP
        };
        std::memcpy(rom.data(), code.data(), code.size());
        gsu_write_register(g, 0x303A, scmr);
        gsu_write_register(g, 0x3038, 0x00); // screen base $70:0000
        gsu_write_register(g, 0x301E, 0x00);
        gsu_write_register(g, 0x301F, 0x80);
        for (int i = 0; i < 4000000 && (g->reg.sfr & GSU_SFR_GO); i++) gsu_step(g);
        ASSERT_FALSE(g->reg.sfr & GSU_SFR_GO) << "the plotting program did not stop";
    }
};

TEST_F(GsuPicture, EveryDepthAndHeightShowsWhatWasPlotted)
{
    struct Case {
        const char* name;
        uint8_t scmr;     // colour mode in bits 0-1, height in bits 2 and 5
        uint16_t height;
        int bpp;
        uint8_t bgmode;
    } cases[] = {
        {"2bpp, 128 lines", 0x00, 128, 2, 0}, {"4bpp, 128 lines", 0x01, 128, 4, 1},
        {"8bpp, 128 lines", 0x03, 128, 8, 3}, {"2bpp, 160 lines", 0x04, 160, 2, 0},
        {"4bpp, 160 lines", 0x05, 160, 4, 1}, {"8bpp, 160 lines", 0x07, 160, 8, 3},
        {"2bpp, 192 lines", 0x20, 192, 2, 0}, {"4bpp, 192 lines", 0x21, 192, 4, 1},
        {"8bpp, 192 lines", 0x23, 192, 8, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::fill(ram.begin(), ram.end(), 0);
        gsu_reset(g);
        plot_screen(k.scmr, k.height);

        // Character data from the GSU's RAM, word for word, at VRAM $0000;
        // the map at $7C00 names character (column x height/8 + row).
        const int rows = k.height / 8;
        const uint32_t bytes = 32u * (uint32_t)rows * (uint32_t)k.bpp * 8u;
        std::memset(ppu->vram, 0, sizeof ppu->vram);
        for (uint32_t i = 0; i < bytes / 2; i++) ppu->vram[i] = (uint16_t)(ram[2 * i] | ram[2 * i + 1] << 8);
        for (int ty = 0; ty < 32; ty++)
            for (int tx = 0; tx < 32; tx++)
                ppu->vram[0x7C00 + ty * 32 + tx] = (uint16_t)(ty < rows ? tx * rows + ty : 0);
        identity_palette();
        w(0x05, k.bgmode);
        w(0x07, 0x7C);       // BG1 map at $7C00, 32x32
        w(0x0B, 0x00);       // BG1 characters at $0000
        w(0x0D, 0x00);
        w(0x0D, 0x00);
        w(0x0E, 0xFF);       // VOFS = -1: output line 1 shows row 0
        w(0x0E, 0x03);
        w(0x2C, 0x01);
        w(0x2D, 0x00);
        w(0x00, 0x0F);

        const int mask = (1 << k.bpp) - 1;
        for (bool fast : {false, true}) {
            int wrong = 0, first_x = -1, first_line = -1;
            for (int line = 1; line <= k.height; line++) {
                render(line, fast);
                for (int x = 0; x < 256; x++) {
                    int y = line - 1;
                    if (px(line, x) == ppu_expect_index((x + 2 * y) & mask)) continue;
                    if (wrong++ == 0) {
                        first_x = x;
                        first_line = line;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << (fast ? "fast" : "pixel") << " renderer; first wrong pixel at x " << first_x
                                << ", line " << first_line;
        }
    }
}

} // namespace
