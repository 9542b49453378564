// Palette rows streamed by a horizontal timer IRQ ("hi-colour"): the test
// ROMs hicolor_*.s (tests/roms/hicolor.inc) give every tile row its own
// colours by moving a chunk of CGRAM by DMA from an H-IRQ on every line.
// The console's timing puts each chunk after the line's last pixel and into
// the next line's hblank: the handler starts at dot 191, latches the
// counters at dot 218 or 219, and its DMA's first colour lands at H 1,244
// (lines without HDMA) or one HDMA step later. Each row then shows its own
// colours whole, in both renderers, with and without hi-res.
#include <cstdio>
#include <string>
#include <vector>

#include "rom_fixture.h"

namespace {

struct Variant {
    const char* rom;
    int colours;   // per row: 128 (BG and OBJ rows) or 64 (BG rows)
    int hires;     // 0 none, 1 pseudo hi-res, 2 mode 5
    int extra;     // clocks the handler spends before its DMA beyond the 128-colour one's
};

const Variant kVariants[] = {
    {"hicolor_128", 128, 0, 0},
    {"hicolor_64", 64, 0, 68}, // LDA cgadd_table,X (38) and STA $2121 (30)
    {"hicolor_pseudo", 128, 1, 0},
    {"hicolor_mode5", 128, 2, 0},
};

// Colour m of row r, as the ROM's table holds it.
uint16_t row_colour(int r, int m)
{
    int p = m / 16, k = m % 16;
    return (uint16_t)(((r + k) & 31) | (((4 * p + k / 2 + r) & 31) << 5) | (((3 * r + p + 1) & 31) << 10));
}

// The picture the ROM draws when every row shows its own colours: BG rows
// and OBJ rows by the ROM's rules (hicolor.inc), the backdrop nowhere.
std::vector<uint32_t> designed_picture(const Variant& v)
{
    std::vector<uint32_t> out(256 * 224);
    const int P = v.colours / 16;
    for (int line = 1; line <= 224; line++) {
        int by = line - 1, r = by / 8, j = by % 8;
        int base = v.colours == 128 ? 128 * (r % 2) : 64 * (r % 2);
        for (int x = 0; x < 256; x++) {
            int m; // colour of the row
            if (base < 128) {
                int c = x / 8, i = x % 8, t = (c + r) % 15;
                if (v.hires == 2) {
                    int half = 2 * (x % 8) + 1; // the main screen's half of the pixel
                    t = 2 * ((c + r) % 8) + (half >= 8 ? 1 : 0);
                    i = half % 8;
                }
                int value = 1 + (i + 2 * j + t) % 15;
                m = 16 * (P - 1 - c % P) + value;
            } else {
                int s = x / 32, cx = (x % 32) / 8, i = x % 8, cy = r % 8;
                int h = line >= 129 ? 1 : 0;
                int value = 1 + (i + 2 * j + cx + 3 * cy + 7 * h) % 15;
                m = 16 * (7 - s) + value;
            }
            uint16_t c = row_colour(r, m);
            out[(size_t)by * 256 + x] = ppu_expect_rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31);
        }
    }
    return out;
}

struct HiColor : RomMachine {
    // Six frames of a variant: the first has no NMI before it; after it
    // every row's colours come round.
    void start(const Variant& v)
    {
        ASSERT_TRUE(boot((std::string(v.rom) + ".sfc").c_str()));
        run(6, 0);
    }
    // The render pass of the frame just run again, with the given renderer.
    void render(uint32_t flags)
    {
        ppu_set_output(g_snes->ppu, frame.data(), 256 * 4, flags);
        snes_render_frame();
    }
};

struct Store {
    int line;
    uint16_t hpos;
    uint8_t index;
};

// The CGRAM stores of the frame just drawn, in their order.
std::vector<Store> frame_stores()
{
    std::vector<Store> out;
    const PpuReplayLog& log = g_ppu_replay_log[g_ppu_replay_state.source & 1];
    for (int i = 0; i < log.count; i++) {
        const PpuReplayEntry& e = log.entries[i];
        if (!(e.flags & PPU_REPLAY_CGRAM_STORE)) continue;
        out.push_back({e.key >= 37 ? e.key - 37 : e.key + 225, e.hpos, e.index});
    }
    return out;
}

TEST_F(HiColor, EveryRowShowsItsOwnColoursInBothRenderers)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.rom);
        start(v);
        ASSERT_EQ(g_ram[0x10] | g_ram[0x11] << 8, 5) << "one NMI a frame after the first";
        std::vector<uint32_t> want = designed_picture(v);
        for (uint32_t flags : {0u, PPU_RENDER_FAST}) {
            const char* renderer = flags ? "fast" : "pixel";
            render(flags);
            Diff d = diff([&](int line, int x) { return want[(size_t)(line - 1) * 256 + (size_t)x]; });
            EXPECT_EQ(d.wrong, 0) << renderer << ": " << where(d, std::string(v.rom) + "_" + renderer);
        }
        snes_module_destroy_machine();
    }
}

// The timing of every chunk, as the console's rules give it. TIMEUP rises
// at H 694 (14 clocks into dot 170); the WAI that waits for it sees it at
// the end of a 6-clock cycle and takes one more, then the interrupt sequence
// takes 62 clocks: the handler starts at H 764-769 (dot 191) and latches the
// counters 108 clocks in, at dot 218 or 219. Its $420B write ends 448 clocks
// in (more for the 64-colour handler); the CPU fetches once more (8), the
// transfer waits for the DMA unit's 8-clock grid, takes 8 for its channel,
// and its first colour is stored with its second byte, 12 clocks later: at
// H 1,244 or 1,248, the grid's phase alternating from line to line (a line
// is 4 clocks off the grid). On lines 0-128 HDMA's line step at H 1,104 has
// held the CPU first: 26 clocks (18, and 8 for the OBSEL channel), 34 where
// it moves its byte (lines 0, 127 and 128). Colours follow 16 clocks apart:
// all after the line's last pixel, the last ones before the next line's
// first few pixels, where no row uses the colours being written.
TEST_F(HiColor, ChunksLandWhereTheConsolesTimingPutsThem)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.rom);
        start(v);
        const int per_chunk = v.colours / 8;
        std::vector<Store> st = frame_stores();
        // The NMI's DMA (row 0's colours) comes first, at the start of vblank.
        ASSERT_GE(st.size(), (size_t)v.colours + 216 * per_chunk);
        size_t at = st.size() - 216 * (size_t)per_chunk;
        for (int line = 0; line < 216; line++) {
            int latched = g_ram[0x400 + line];
            EXPECT_TRUE(latched == 218 || latched == 219) << "line " << line << " latched dot " << latched;
            uint32_t hold = line < 129 ? ((line == 0 || line == 127 || line == 128) ? 34 : 26) : 0;
            const Store& first = st[at];
            EXPECT_EQ(first.line, line);
            // W + 8 lies in [1,220, 1,225] plus the extra and the hold; the
            // transfer starts on the grid (every 8 clocks, 4 off from line to
            // line) at most 7 clocks later, its first colour 20 after that.
            int from = 1220 + v.extra + (int)hold, start = first.hpos - 20;
            EXPECT_TRUE(start >= from && start <= from + 12 && start % 4 == 0)
                << "line " << line << ": first colour at H " << first.hpos;
            for (int k = 0; k < per_chunk; k++) {
                const Store& s = st[at + k];
                int clocks = (s.line - line) * 1364 + s.hpos - first.hpos;
                // (A byte that starts in a line's last 8 clocks is logged at
                // the line's last clock.)
                EXPECT_TRUE(clocks == 16 * k || (s.hpos == 1363 && clocks == 16 * k - 1))
                    << "line " << line << ", colour " << k << " " << clocks << " clocks after the first";
                bool after_pixels = s.line == line && s.hpos > PPU_REPLAY_LAST_PIXEL_HPOS;
                bool next_line_edge = s.line == line + 1 && s.hpos < PPU_REPLAY_FIRST_PIXEL_HPOS + 4 * 32;
                EXPECT_TRUE(after_pixels || next_line_edge) << "line " << line << ", colour " << k;
            }
            at += per_chunk;
        }
        snes_module_destroy_machine();
    }
}

} // namespace
