// The cartridge chips' parts of a save state, for all eight map types. The
// input is one byte that picks the map type (LoROM, HiROM, SuperFX, Cx4,
// DSP-1 LoROM, DSP-1 HiROM, SA-1, S-DD1, by its value modulo 8), then a
// state image of that machine. The machine is rebuilt when the map type
// changes, so the fuzzer does best with one map type per corpus entry.
#include "tests/fuzz/fuzz_machine.h"
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

const uint8_t k_maps[8] = {CART_MAP_LOROM,      CART_MAP_HIROM,      CART_MAP_GSU, CART_MAP_CX4,
                           CART_MAP_DSP1_LOROM, CART_MAP_DSP1_HIROM, CART_MAP_SA1, CART_MAP_SDD1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    FuzzMachineOptions o;
    o.map_type = k_maps[data[0] % 8];
    fuzz_check(fuzz_machine_use(o), "the machine is built");
    fuzz_machine_load(data + 1, size - 1);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    for (uint8_t k = 0; k < 8; k++) {
        FuzzMachineOptions o;
        o.map_type = k_maps[k];
        if (!fuzz_machine_use(o)) continue;
        FuzzSeed s = {"map-" + std::to_string((int)k_maps[k]) + ".state", {k}};
        const std::vector<uint8_t>& img = fuzz_machine_good_image();
        s.bytes.insert(s.bytes.end(), img.begin(), img.end());
        seeds.push_back(s);
    }
    return seeds;
}
