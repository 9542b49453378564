// The machine the save-state targets load into: built once per process for
// one map type from a 128 KiB pattern ROM, run three frames under the
// interpreter floor, its image kept as the seed and as the state every
// accepted input is followed by (so each input starts from the same
// machine). A map change rebuilds it.
//
// An input is loaded; a refused load must leave the machine byte for byte
// as it was (checked on one input in eight), an accepted one is run two
// frames and drawn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "tests/fuzz/fuzz_support.h"

struct FuzzMachineOptions {
    uint8_t map_type = CART_MAP_LOROM;
    uint32_t sram_size = 8192;
    const char* variant_id = nullptr;  // a title with variants: images are guarded
};

// Builds (or keeps) the machine; false when it could not be built.
bool fuzz_machine_use(const FuzzMachineOptions& options);
// The image of the machine as built (the seed of its map type).
const std::vector<uint8_t>& fuzz_machine_good_image();
// Loads one input as described above.
void fuzz_machine_load(const uint8_t* data, size_t size);
// The machine's current image.
std::vector<uint8_t> fuzz_machine_image();
// A whole save-state target: builds the machine once, loads the input.
void fuzz_machine_target(const FuzzMachineOptions& options, const uint8_t* data, size_t size);
// Its seed: the machine's image as built, under that name.

std::vector<FuzzSeed> fuzz_machine_seed(const FuzzMachineOptions& options, const char* name);
