// Headless frames per second of the playable demo: the demo ROM booted
// through its generated module, every guest instruction in the interpreter
// floor, with the PPU's render pass and the APU run to each frame boundary.
// Real time is 60.1 frames a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/ppu/ppu.h"

extern GameInfo g_module_game_info;

namespace {

std::vector<uint8_t> read_rom()
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(KORVANE_DEMO_ROM, "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

void BM_DemoFrame(benchmark::State& state)
{
    std::vector<uint8_t> rom = read_rom();
    if (rom.empty()) {
        state.SkipWithError("demo ROM missing");
        return;
    }
    std::vector<uint32_t> frame(256 * 224);
    snes_set_game_info(&g_module_game_info);
    if (!SnesInit(rom.data(), (uint32_t)rom.size())) {
        state.SkipWithError("SnesInit failed");
        return;
    }
    ppu_set_output(g_ppu, frame.data(), 256 * 4, PPU_RENDER_FAST);
    // Past the start-up (sound upload, first uploads) into the steady loop,
    // holding right so the sprite moves.
    for (int i = 0; i < 120; i++) {
        snes_run_frame(SNES_BTN_RIGHT);
        g_game_info->render_pass();
    }
    for (auto _ : state) {
        snes_run_frame(SNES_BTN_RIGHT);
        g_game_info->render_pass();
    }
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter((double)state.iterations() / 60.0988, benchmark::Counter::kIsRate);
    snes_module_destroy_machine();
    snes_set_game_info(nullptr);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond);

}  // namespace
