// Frames per second of the interpreter floor: a busy test ROM (it never
// waits, so every cycle of every frame is interpreted) run through
// snes_run_frame with the interpreter-driven frame entry; and a program off
// the rails, whose NMI handler is a BRK whose vector is itself, which must
// cost no more than a busy frame.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <vector>

#include "bench/bench_machine.h"
#include "runtime/cpu65816.h"
#include "runtime/frame_runner.h"

namespace {

// Runs a frame of rom for each iteration; the frames run and the guest
// instructions they took. False (the benchmark skipped) without a machine.
bool run_frames(benchmark::State& state, const std::vector<uint8_t>& rom, uint64_t* frames, uint64_t* instructions)
{
    static GameInfo gi = {};
    if (!bench_machine_up(state, rom, &gi)) return false;
    uint64_t n = 0, instr0 = g_interp_instructions;
    for (auto _ : state) {
        snes_run_frame(0);
        n++;
    }
    *frames = n;
    *instructions = g_interp_instructions - instr0;
    bench_machine_down();
    return true;
}

void BM_InterpreterFloorFrames(benchmark::State& state)
{
    static std::vector<uint8_t> rom = bench_read_rom("frame_busy.sfc");
    if (rom.empty()) {
        state.SkipWithError("frame_busy.sfc not built");
        return;
    }
    uint64_t frames = 0, instructions = 0;
    if (!run_frames(state, rom, &frames, &instructions)) return;
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["instr/s"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterFloorFrames)->Unit(benchmark::kMillisecond);

// 32 KiB LoROM: reset turns the NMI on and waits in BRA *; the NMI handler
// at $9000 is BRK, and BRK's vector (emulation mode) is $9000 again.
std::vector<uint8_t> brk_loop_rom()
{
    std::vector<uint8_t> rom(32768, 0x00);
    auto put = [&](uint16_t address, std::initializer_list<uint8_t> bytes) {
        size_t at = address & 0x7FFF;
        for (uint8_t b : bytes) rom[at++] = b;
    };
    put(0x8000, {0xA9, 0x80, 0x8D, 0x00, 0x42, 0x80, 0xFE});
    put(0xFFD5, {0x20});
    put(0xFFFA, {0x00, 0x90});
    put(0xFFFC, {0x00, 0x80});
    put(0xFFFE, {0x00, 0x90});
    return rom;
}

void BM_NmiHandlerInABrkLoopFrames(benchmark::State& state)
{
    static std::vector<uint8_t> rom = brk_loop_rom();
    uint64_t frames = 0, instructions = 0;
    if (!run_frames(state, rom, &frames, &instructions)) return;
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["instr/frame"] = benchmark::Counter((double)instructions / (double)(frames ? frames : 1));
}
BENCHMARK(BM_NmiHandlerInABrkLoopFrames)->Unit(benchmark::kMillisecond);

} // namespace
