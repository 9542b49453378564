// Save states of a title with variants: its images are wrapped in the
// guarded envelope ("KVGUARD", see runtime/state/guard_envelope.h) that
// binds them to the running variant. The input is an envelope; it is loaded
// as it is and, when it names the envelope but its CRC does not match,
// again with the CRC made right, so that the payload checks behind the CRC
// are reached too.
#include <cstring>
#include <vector>

#include "runtime/hash.h"
#include "runtime/state/guard_envelope.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

static const FuzzMachineOptions k_options = {CART_MAP_HIROM, 8192, "fuzz-variant-b"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_target(k_options, data, size);
    if (size >= GUARD_HEADER_SIZE + GUARD_TRAILER_SIZE && std::memcmp(data, "KVGUARD", 7) == 0) {
        std::vector<uint8_t> sealed(data, data + size);
        uint32_t crc = crc32_compute(sealed.data(), size - GUARD_TRAILER_SIZE);
        std::memcpy(&sealed[size - GUARD_TRAILER_SIZE], &crc, 4);
        fuzz_machine_load(sealed.data(), sealed.size());
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds() { return fuzz_machine_seed(k_options, "guarded.state"); }
