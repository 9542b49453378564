// Costs of the state services per host frame: a rewind capture (one state
// save into a slot), the thumbnails the host hands over with every frame, a
// host frame with rewind at its default cadence, a run-ahead snapshot round
// trip, a whole run-ahead host frame against a plain frame, and the two
// overlay pictures. The machine is the frame_busy test ROM through the
// interpreter-driven frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "runtime/cpu_access.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/interp_bridge.h"
#include "runtime/state/rewind.h"
#include "runtime/state/runahead.h"
#include "runtime/state/statemenu.h"

namespace {

GameInfo s_info;

// Builds the machine; false (with the benchmark skipped) when it cannot.
bool machine_up(benchmark::State& state)
{
    static std::vector<uint8_t> rom = bench_read_rom("frame_busy.sfc");
    if (rom.empty()) {
        state.SkipWithError("frame_busy.sfc not built");
        return false;
    }
    s_info = GameInfo{};
    g_cpu = CpuContext{};
    if (!bench_machine_up(state, rom, &s_info)) return false;
    for (int i = 0; i < 3; i++) snes_run_frame(0);
    return true;
}

void machine_down()
{
    runahead_reset_for_tests();
    rewind_reset();
    bench_machine_down();
    g_cpu = CpuContext{};
}

void BM_RewindCapture(benchmark::State& state)
{
    if (!machine_up(state)) return;
    rewind_configure(1, 16, 1);
    rewind_init();
    std::vector<uint32_t> frame(256 * 224, 0x00336699u);
    for (auto _ : state) {
        rewind_set_thumbnail(frame.data(), 256, 224);
        rewind_capture();
    }
    state.counters["bytes"] = (double)g_rewind_ring.snapshot_size;
    machine_down();
}
BENCHMARK(BM_RewindCapture);

// What every presented frame costs the save-state menu and rewind when
// nobody opens either: both are handed the frame, and rewind captures at its
// default cadence (one snapshot every six frames).
void BM_FrameThumbnails(benchmark::State& state)
{
    if (!machine_up(state)) return;
    rewind_configure(1, 60, 6);
    rewind_init();
    std::vector<uint32_t> frame(256 * 224, 0x00336699u);
    for (auto _ : state) {
        statemenu_capture_thumb(frame.data(), 256, 224);
        rewind_set_thumbnail(frame.data(), 256, 224);
    }
    statemenu_reset_for_tests();
    machine_down();
}
BENCHMARK(BM_FrameThumbnails);

// One host frame of a game with rewind on and neither overlay open: the
// guest frame, the two thumbnails and the rewind capture every sixth frame.
// BM_RunaheadHostFrame/0 is the same frame without the state services.
void BM_HostFrameWithRewind(benchmark::State& state)
{
    if (!machine_up(state)) return;
    rewind_configure(1, 60, 6);
    rewind_init();
    std::vector<uint32_t> frame(256 * 224, 0x00336699u);
    for (auto _ : state) {
        snes_run_frame(0);
        statemenu_capture_thumb(frame.data(), 256, 224);
        rewind_set_thumbnail(frame.data(), 256, 224);
        rewind_capture();
    }
    statemenu_reset_for_tests();
    machine_down();
}
BENCHMARK(BM_HostFrameWithRewind);

void BM_RunaheadSnapshotRoundTrip(benchmark::State& state)
{
    if (!machine_up(state)) return;
    std::vector<uint8_t> buffer(runahead_snapshot_size());
    for (auto _ : state) {
        uint64_t n = runahead_snapshot_save(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(runahead_snapshot_load(buffer.data(), n));
    }
    machine_down();
}
BENCHMARK(BM_RunaheadSnapshotRoundTrip);

void capture_nothing(void*, int) {}

// Host frames per second with run-ahead of 0 (plain frames) to 4 frames.
void BM_RunaheadHostFrame(benchmark::State& state)
{
    if (!machine_up(state)) return;
    int frames = (int)state.range(0);
    runahead_set_frame_capture(capture_nothing, nullptr);
    runahead_set_frames(frames);
    for (auto _ : state) {
        if (!runahead_run_frame(0)) snes_run_frame(0);
    }
    state.counters["host frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    machine_down();
}
BENCHMARK(BM_RunaheadHostFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

void BM_FilmstripRender(benchmark::State& state)
{
    if (!machine_up(state)) return;
    rewind_configure(1, 16, 1);
    rewind_init();
    std::vector<uint32_t> frame(256 * 224, 0x00336699u);
    rewind_set_thumbnail(frame.data(), 256, 224);
    for (int i = 0; i < 8; i++) rewind_capture();
    rewind_enter();
    const uint32_t* px;
    int w, h;
    for (auto _ : state) benchmark::DoNotOptimize(rewind_render(&px, &w, &h));
    rewind_cancel();
    machine_down();
}
BENCHMARK(BM_FilmstripRender);

void BM_StateMenuRender(benchmark::State& state)
{
    statemenu_reset_for_tests();
    statemenu_check_open(0);
    statemenu_check_open(STATEMENU_OPEN_MASK);
    for (auto _ : state) {
        g_statemenu.dirty = true;
        g_statemenu.thumbs_loaded = true;  // no files: measure the drawing
        statemenu_render();
    }
    statemenu_reset_for_tests();
}
BENCHMARK(BM_StateMenuRender);

} // namespace
