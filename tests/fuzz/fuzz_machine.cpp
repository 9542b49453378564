// The machine of the save-state targets (see the header).
//
// Owns: the one machine of the process and its good image. Never: keeps a
// machine of another map type alive beside it.
#include "tests/fuzz/fuzz_machine.h"

#include <cstring>
#include <string>

#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/game_module.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/savestate.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Machine {
    bool built = false;
    FuzzMachineOptions options;
    std::vector<uint8_t> rom;
    std::vector<uint8_t> good;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(512 * 480);
    GameInfo info = {};
    std::string variant;
};

Machine g_machine;

const char* variant_id() { return g_machine.variant.c_str(); }

}  // namespace

std::vector<uint8_t> fuzz_machine_image()
{
    uint64_t n = savestate_save_mem(nullptr, 0);
    std::vector<uint8_t> image(n);
    if (n) image.resize(savestate_save_mem(image.data(), image.size()));
    return image;
}

bool fuzz_machine_use(const FuzzMachineOptions& options)
{
    Machine& m = g_machine;
    if (m.built && m.options.map_type == options.map_type && m.options.sram_size == options.sram_size) return true;
    if (m.built) {
        snes_module_destroy_machine();
        interp_reset_pc();
        g_cpu = CpuContext{};
    }
    m.options = options;
    m.variant = options.variant_id ? options.variant_id : "";
    m.rom.resize(128 * 1024);
    for (size_t i = 0; i < m.rom.size(); i++) m.rom[i] = (uint8_t)(i ^ (i >> 8));
    SnesModuleConfig cfg = {};
    cfg.map_type = options.map_type;
    cfg.sram_size = options.sram_size;
    if (!snes_module_create_machine(m.rom.data(), (uint32_t)m.rom.size(), &cfg)) return false;
    m.info = GameInfo{};
    m.info.slug = "fuzz";
    m.info.frame_entry = interp_run_frame;
    m.info.state_ext_write = interp_frame_state_write;
    m.info.state_ext_read = interp_frame_state_read;
    if (options.variant_id) m.info.variant_id = variant_id;
    snes_set_game_info(&m.info);
    ppu_set_output(g_ppu, m.pixels.data(), 256 * 4, 0);
    for (int i = 0; i < 3; i++) snes_run_frame(0);
    m.good = fuzz_machine_image();
    m.built = !m.good.empty();
    return m.built;
}

const std::vector<uint8_t>& fuzz_machine_good_image() { return g_machine.good; }

void fuzz_machine_load(const uint8_t* data, size_t size)
{
    Machine& m = g_machine;
    // Every input starts from the good image. Whether a refused load left
    // the machine as it was is checked on one input in eight (picked by the
    // input's hash): a machine image costs as much as the load itself.
    if (!savestate_load_mem(data, size)) {
        if (fuzz_hash(data, size) % 8 == 0)
            fuzz_check(fuzz_machine_image() == m.good, "a refused load leaves the machine as it was");
        return;
    }
    snes_run_frame(0);
    snes_render_frame();
    snes_run_frame(0);
    snes_render_frame();
    fuzz_check(savestate_load_mem(m.good.data(), m.good.size()), "the good image loads again");
}

void fuzz_machine_target(const FuzzMachineOptions& options, const uint8_t* data, size_t size)
{
    fuzz_check(fuzz_machine_use(options), "the machine is built");
    fuzz_machine_load(data, size);
}

std::vector<FuzzSeed> fuzz_machine_seed(const FuzzMachineOptions& options, const char* name)
{
    if (!fuzz_machine_use(options)) return {};
    return {{name, g_machine.good}};
}
