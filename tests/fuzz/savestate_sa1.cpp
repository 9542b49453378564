// Save states of a SA1 machine: the input is a state image ("SLTR",
// see runtime/state/savestate.h), loaded into the process's one machine
// (tests/fuzz/fuzz_machine.h): refused whole, or run and drawn.
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

FuzzMachineOptions options()
{
    FuzzMachineOptions o;
    o.map_type = CART_MAP_SA1;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool built = fuzz_machine_use(options());
    fuzz_check(built, "the machine is built");
    fuzz_machine_load(data, size);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    fuzz_machine_use(options());
    return {{"after-three-frames.state", fuzz_machine_good_image()}};
}
