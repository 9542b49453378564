// Save states of a SA-1 machine: the input is a state image ("SLTR",
// see runtime/state/savestate.h), loaded into the process's one machine
// (tests/fuzz/fuzz_machine.h): refused whole, or run and drawn.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

static const FuzzMachineOptions k_options = {CART_MAP_SA1, 8192, nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_target(k_options, data, size);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds() { return fuzz_machine_seed(k_options, "after-three-frames.state"); }
