// The machine the frame benchmarks run: a test ROM of the build on a LoROM
// machine whose frames go through the interpreter-driven frame entry, set up
// and torn down alike for each benchmark.
//
// Owns: the set-up and the tear-down. Never: times or counts anything, or
// keeps the game record (the caller's, alive while the machine is up).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/game_info.h"

// The bytes of the test ROM name of the build; empty when it was not built.
std::vector<uint8_t> bench_read_rom(const char* name);
// Builds the machine on rom and makes gi its game (slug "bench", the
// interpreter-driven frame entry; other fields are the caller's), ready for
// snes_run_frame. False, with the benchmark skipped, when it cannot.
bool bench_machine_up(benchmark::State& state, const std::vector<uint8_t>& rom, GameInfo* gi);
// Destroys the machine and leaves no game and a reset interpreter behind.
void bench_machine_down();
