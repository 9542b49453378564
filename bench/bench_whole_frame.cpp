// The headless program's frame loop on the frame-benchmark ROMs: the
// machine frame (every guest instruction in the interpreter floor), the
// render pass and the present through the SDL back end on SDL's dummy video
// driver, with a window of the default size (scale 3). Reports frames per
// second and the milliseconds per frame of each of the three parts.
//
// Cases: the mode-7/HDMA ROM whose main loop polls $4210, the sprite scene
// that waits on a work-RAM flag, and the SPC700 note player whose main loop
// waits on an APU port; each with the fast renderer, the mode-7 ROM also
// with the per-pixel renderer. Then one screen per background format, all
// built alike (two layers over the whole screen, 32 sprites, scrolled every
// frame), with both renderers: 8x8 4 bpp tiles (the screen the others are
// measured against), 8 bpp tiles in mode 3 under a per-line scroll HDMA,
// 16x16 tiles, offset-per-tile in mode 2, a mosaic growing every frame and
// mode 5 high resolution.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/sdl_backend.h"
#include "desktop/sdl_compat.h"
#include "desktop/video.h"
#include "runtime/apu/apu.h"
#include "runtime/audio_lock.h"
#include "runtime/frame_runner.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

namespace {

// The parts are timed by the thread's own CPU clock: on a shared machine the
// wall clock also counts the time other programs held the core.
double now_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The host around the machine: SDL on the dummy driver, a window of the
// default size and the SDL back end, as the program's start-up leaves them.
struct HeadlessHost {
    bool ok = false;
    std::string error;

    HeadlessHost()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL_Init: ") + SDL_GetError();
            return;
        }
        config_reset_for_tests();
        int bw = 0, bh = 0;
        video_base_window_size(&bw, &bh);
        g_window = SDL_CreateWindow("korvane bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 3 * bw, 3 * bh,
                                    0);
        if (!g_window) {
            error = std::string("SDL_CreateWindow: ") + SDL_GetError();
            return;
        }
        // The program holds the audio lock around APU work; so does this.
        audio_lock_create();
        g_output = g_sdl_output_backend;
        if (!g_output.init(g_window)) {
            error = "SDL back end failed";
            return;
        }
        ok = true;
    }
    ~HeadlessHost()
    {
        if (g_output.destroy) g_output.destroy();
        g_output = OutputBackend{};
        if (g_window) SDL_DestroyWindow(g_window);
        g_window = nullptr;
        SDL_Quit();
    }
};

HeadlessHost& host()
{
    static HeadlessHost h;
    return h;
}

void whole_frame(benchmark::State& state, const char* rom_name, bool fast_renderer)
{
    HeadlessHost& h = host();
    if (!h.ok) {
        state.SkipWithError(h.error.c_str());
        return;
    }
    std::vector<uint8_t> rom = bench_read_rom(rom_name);
    if (rom.empty()) {
        state.SkipWithError("benchmark ROM not built");
        return;
    }
    static GameInfo gi = {};
    gi.render_pass = snes_render_frame;
    if (!bench_machine_up(state, rom, &gi)) return;
    snes_enable_audio_clock();
    g_ppu_render_flags = fast_renderer ? PPU_RENDER_FAST : 0u;
    uint32_t frame = 0;
    double guest = 0, raster = 0, present = 0;
    auto one = [&](bool timed) {
        double t0 = now_seconds();
        snes_run_frame(0);
        double t1 = now_seconds();
        video_draw_frame_hooks(++frame);
        double t2 = now_seconds();
        g_frame_counter = frame;
        video_present_frame(1.0);
        double t3 = now_seconds();
        if (timed) {
            guest += t1 - t0;
            raster += t2 - t1;
            present += t3 - t2;
        }
    };
    // Past the start-up (uploads, the sound program's hand-shake).
    for (int i = 0; i < 120; i++) one(false);
    for (auto _ : state) one(true);
    double n = (double)state.iterations();
    state.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["guest_ms"] = n ? guest * 1000.0 / n : 0;
    state.counters["raster_ms"] = n ? raster * 1000.0 / n : 0;
    state.counters["present_ms"] = n ? present * 1000.0 / n : 0;
    bench_machine_down();
}

BENCHMARK_CAPTURE(whole_frame, mode7_hdma_poll, "bench_mode7_hdma.sfc", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_frame, sprites_bg, "bench_sprites.sfc", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_frame, spc_notes, "bench_spc_notes.sfc", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_frame, mode7_hdma_poll_pixel_renderer, "bench_mode7_hdma.sfc", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_frame, sprites_bg_pixel_renderer, "bench_sprites.sfc", false)->Unit(benchmark::kMillisecond);

#define KORVANE_FORMAT_BENCH(name, rom)                                                                         \
    BENCHMARK_CAPTURE(whole_frame, name, rom, true)->Unit(benchmark::kMillisecond);                             \
    BENCHMARK_CAPTURE(whole_frame, name##_pixel_renderer, rom, false)->Unit(benchmark::kMillisecond)
KORVANE_FORMAT_BENCH(bg_4bpp_8x8, "bench_bg_4bpp.sfc");
KORVANE_FORMAT_BENCH(bg_8bpp_line_scroll, "bench_bg_8bpp_hdma.sfc");
KORVANE_FORMAT_BENCH(bg_16x16, "bench_bg_16x16.sfc");
KORVANE_FORMAT_BENCH(bg_offset_per_tile, "bench_bg_opt.sfc");
KORVANE_FORMAT_BENCH(bg_mosaic, "bench_bg_mosaic.sfc");
KORVANE_FORMAT_BENCH(bg_hires, "bench_bg_hires.sfc");

} // namespace
