// Frames per second of the interpreter floor: a busy test ROM (it never
// waits, so every cycle of every frame is interpreted) run through
// snes_run_frame with the interpreter-driven frame entry; and a program off
// the rails, whose NMI handler is a BRK whose vector is itself, which must
// cost no more than a busy frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/cpu65816.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/interp_bridge.h"

namespace {

std::vector<uint8_t> read_rom(const char* name)
{
    std::string path = std::string(KORVANE_TEST_ROM_DIR) + "/" + name;
    std::vector<uint8_t> data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

void BM_InterpreterFloorFrames(benchmark::State& state)
{
    static std::vector<uint8_t> rom = read_rom("frame_busy.sfc");
    if (rom.empty()) {
        state.SkipWithError("frame_busy.sfc not built");
        return;
    }
    static GameInfo gi = {};
    gi.slug = "bench";
    gi.frame_entry = interp_run_frame;
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) {
        state.SkipWithError("machine set-up failed");
        return;
    }
    snes_set_game_info(&gi);
    interp_reset_pc();
    interp_bridge_reset();
    uint64_t frames = 0, instr0 = g_interp_instructions;
    for (auto _ : state) {
        snes_run_frame(0);
        frames++;
    }
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["instr/s"] =
        benchmark::Counter((double)(g_interp_instructions - instr0), benchmark::Counter::kIsRate);
    snes_module_destroy_machine();
    snes_set_game_info(nullptr);
    interp_reset_pc();
    interp_bridge_reset();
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
    static GameInfo gi = {};
    gi.slug = "bench";
    gi.frame_entry = interp_run_frame;
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) {
        state.SkipWithError("machine set-up failed");
        return;
    }
    snes_set_game_info(&gi);
    interp_reset_pc();
    interp_bridge_reset();
    uint64_t frames = 0, instr0 = g_interp_instructions;
    for (auto _ : state) {
        snes_run_frame(0);
        frames++;
    }
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["instr/frame"] =
        benchmark::Counter((double)(g_interp_instructions - instr0) / (double)(frames ? frames : 1));
    snes_module_destroy_machine();
    snes_set_game_info(nullptr);
    interp_reset_pc();
    interp_bridge_reset();
}
BENCHMARK(BM_NmiHandlerInABrkLoopFrames)->Unit(benchmark::kMillisecond);

} // namespace
