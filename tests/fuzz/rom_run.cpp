// A whole ROM run in the machine: the input is the ROM image. The map type,
// battery RAM and extra chips come from the image's own header when it has
// one (as a player's file would say), or from the input's hash (every map
// type, with chips it does not imply, and sizes no header names); the
// machine is built, run four frames under the interpreter and drawn, and its
// own image must load back into it. The seeds are the test ROMs of the
// build. Four frames bound the run: each frame ends at its vblank by the
// machine's clock, whatever the program does (an interrupt handler off the
// rails in a BRK whose vector is itself included), so no run comes near the
// interpreter's step cap.
#include <cstring>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/rom_header.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/game_module.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/savestate.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The ROM images a cartridge is made for: larger ones are refused before
// the machine sees them, as the program's own ROM check does.
enum : size_t { ROM_RUN_MAX_IMAGE = ROM_HEADER_MAX_IMAGE };

// The map type the header's map mode and chip bytes name; 0 when they name
// none this machine has.
uint8_t map_from_header(const RomHeaderInfo& info)
{
    const uint8_t chip = info.chip, mode = info.map_mode;
    if (chip >= 0x13 && chip <= 0x1A) return CART_MAP_GSU;
    if (chip == 0x34 || chip == 0x35) return CART_MAP_SA1;
    if (chip == 0x43 || chip == 0x45) return CART_MAP_SDD1;
    if (chip == 0xF3 && (mode & 0x0F) == 0) return CART_MAP_CX4;
    if (chip >= 0x03 && chip <= 0x05) return (mode & 0x01) ? CART_MAP_DSP1_HIROM : CART_MAP_DSP1_LOROM;
    if ((mode & 0xE0) == 0x20) return (mode & 0x01) ? CART_MAP_HIROM : CART_MAP_LOROM;
    return 0;
}

std::vector<uint32_t> g_pixels(512 * 480);
GameInfo g_info;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > ROM_RUN_MAX_IMAGE) return 0;
    const uint32_t h = fuzz_hash(data, size);
    SnesModuleConfig cfg = {};
    RomHeaderInfo info;
    std::memset(&info, 0, sizeof info);
    rom_header_read(data, size, &info);
    cfg.map_type = info.score >= (int32_t)ROM_HEADER_MIN_SCORE && (h & 3) != 0 ? map_from_header(info) : 0;
    if (cfg.map_type) {
        cfg.sram_size = info.sram_code && info.sram_code <= 8 ? 1024u << info.sram_code : 0;
    } else {
        cfg.map_type = (uint8_t)(1 + (h >> 2) % 8);
        cfg.sram_size = (h >> 5) & 1 ? 0 : 512u << ((h >> 6) % 9);
        cfg.chips = (h >> 10) % 4 == 0 ? (h >> 12) & 0x1F : 0;
    }

    if (!snes_module_create_machine(data, (uint32_t)size, &cfg)) return 0;
    g_info = GameInfo{};
    g_info.slug = "fuzz";
    g_info.frame_entry = interp_run_frame;
    g_info.state_ext_write = interp_frame_state_write;
    g_info.state_ext_read = interp_frame_state_read;
    snes_set_game_info(&g_info);
    ppu_set_output(g_ppu, g_pixels.data(), 256 * 4, 0);
    for (int i = 0; i < 4; i++) {
        snes_run_frame(0);
        snes_render_frame();
    }
    uint64_t n = savestate_save_mem(nullptr, 0);
    std::vector<uint8_t> image(n);
    if (n) image.resize(savestate_save_mem(image.data(), image.size()));
    fuzz_check(!image.empty(), "a running machine saves");
    fuzz_check(savestate_load_mem(image.data(), image.size()), "a machine's own image loads back");
    snes_run_frame(0);

    snes_module_destroy_machine();
    interp_reset_pc();
    g_cpu = CpuContext{};
    snes_set_game_info(nullptr);
    return 0;
}
