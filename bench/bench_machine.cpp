// The frame benchmarks' machine (see the header).
#include "bench/bench_machine.h"

#include <cstdio>
#include <string>

#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"

// Reads a built test ROM into memory and runs it as the current game of a LoROM machine. Set-up
// fills in the caller's game record, creates the machine, then registers the record and resets the
// interpreter; tear-down destroys the machine before clearing that record.
std::vector<uint8_t> bench_read_rom(const char* name)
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

bool bench_machine_up(benchmark::State& state, const std::vector<uint8_t>& rom, GameInfo* gi)
{
    gi->slug = "bench";
    gi->frame_entry = interp_run_frame;
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    // On failure no game is registered and the benchmark is marked skipped, so the caller must
    // return without running frames.
    if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) {
        state.SkipWithError("machine set-up failed");
        return false;
    }
    snes_set_game_info(gi);
    interp_reset_pc();
    interp_bridge_reset();
    return true;
}

void bench_machine_down()
{
    snes_module_destroy_machine();
    snes_set_game_info(nullptr);
    interp_reset_pc();
    interp_bridge_reset();
}
