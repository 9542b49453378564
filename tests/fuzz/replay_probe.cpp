// A target for the replay's own test: every input works the CPU for half as
// long again as a fuzz run allows one input, then returns. The replay must
// stop it and name it; a replay with a longer limit would let it pass.
#include <ctime>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)
{
    const double seconds = KORVANE_FUZZ_TIMEOUT_SECONDS * 1.5;
    volatile unsigned sink = 0;
    const std::clock_t start = std::clock();
    while ((double)(std::clock() - start) / CLOCKS_PER_SEC < seconds)
        for (int i = 0; i < 100000; i++) sink = sink + (unsigned)i;
    return 0;
}
