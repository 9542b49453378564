// Rendered frames per second of each renderer on busy screens: three
// background layers, 128 sprites, a window and colour math (mode 1), and a
// rotated mode-7 plane with sprites.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/ppu/ppu.h"

namespace {

// Fills a PPU with pseudo-random video memory, palette and sprites, then times how fast it draws
// 224 lines into a pixel buffer. The generator starts from a fixed seed, so both renderers of a
// mode draw the same screen. The output must be set before the first pass.
struct BusyScreen {
    PpuState* ppu;
    std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 224);

    explicit BusyScreen(uint8_t bgmode)
    {
        ppu = ppu_create();
        uint32_t s = 7;
        auto next = [&s] { return (s = s * 1664525u + 1013904223u) >> 8; };
        // About one word in four is zero; the rest are random.
        for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (next() & 3) ? (uint16_t)next() : 0;
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)next();
        // 128 OBJs of 16x16 spread over the screen: the line limits are hit.
        for (int n = 0; n < 128; n++) {
            ppu->oam[2 * n] = (uint16_t)((next() & 0xFF) | ((next() % 224) << 8));
            ppu->oam[2 * n + 1] = (uint16_t)next();
        }
        // Two bits per sprite: 0xAA sets each size bit and leaves the ninth X bit clear.
        for (int i = 0; i < 32; i++) ppu->oam_hi[i] = 0xAA;
        auto w = [this](uint8_t r, uint8_t v) { ppu_write_register(ppu, r, v); };
        w(0x00, 0x0F);
        w(0x01, 0x02);
        w(0x05, bgmode);
        // The upper six bits count 0x400-word steps, so the three maps start at words 0, 0x400 and
        // 0x800.
        w(0x07, 0x00);
        w(0x08, 0x04);
        w(0x09, 0x08);
        w(0x0B, 0x32);
        w(0x0C, 0x05);
        // Matrix registers take the low byte first, then the high: 0x00DD is 221/256, about cos
        // 30°, and 0xFF80 is -0.5.
        w(0x1B, 0xDD);
        w(0x1B, 0x00);
        w(0x1C, 0x80);
        w(0x1C, 0x00);
        w(0x1D, 0x80);
        w(0x1D, 0xFF);
        w(0x1E, 0xDD);
        w(0x1E, 0x00);
        w(0x2C, 0x17);
        w(0x2D, 0x02);
        // Window 1 hides layer 1 on the main screen from column 40 to 210.
        w(0x23, 0x02);
        w(0x25, 0x20);
        w(0x26, 40);
        w(0x27, 210);
        w(0x2E, 0x01);
        w(0x30, 0x12);
        w(0x31, 0x41);
        w(0x32, 0x3F);
    }
    ~BusyScreen() { delete ppu; }

    void frame_pass()
    {
        for (int line = 1; line <= 224; line++) ppu_render_scanline(ppu, line);
    }
};

void run(benchmark::State& state, uint8_t bgmode, uint32_t flags)
{
    BusyScreen screen(bgmode);
    // The pitch is in bytes, four per pixel.
    ppu_set_output(screen.ppu, screen.frame.data(), 256 * 4, flags);
    for (auto _ : state) {
        screen.frame_pass();
        // Keeps the compiler from dropping the pixel writes.
        benchmark::DoNotOptimize(screen.frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PpuMode1FastRenderer(benchmark::State& state) { run(state, 0x01, PPU_RENDER_FAST); }
void BM_PpuMode1PerPixelRenderer(benchmark::State& state) { run(state, 0x01, 0); }
void BM_PpuMode7FastRenderer(benchmark::State& state) { run(state, 0x07, PPU_RENDER_FAST); }
void BM_PpuMode7PerPixelRenderer(benchmark::State& state) { run(state, 0x07, 0); }

BENCHMARK(BM_PpuMode1FastRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PpuMode1PerPixelRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PpuMode7FastRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PpuMode7PerPixelRenderer)->Unit(benchmark::kMicrosecond);

} // namespace
