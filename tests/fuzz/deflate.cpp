// The DEFLATE decoder: input layout: u32 expected size (little-endian,
// taken modulo 1 MiB), then the raw DEFLATE stream. A stream that decodes
// gives exactly the expected size.
#include <vector>

#include "mods/deflate.h"
#include "tests/fuzz/mod_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    const size_t expected = r.u32() % (1u << 20);
    std::vector<uint8_t> out;
    if (zip_inflate(data + r.at, size - r.at, expected, out))
        fuzz_check(out.size() == expected, "a decoded stream has the expected size");
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    const std::string texts[] = {"", "abcabcabcabcabcabcabc hello hello hello",
                                 std::string(5000, 'z') + "the end of a long run"};
    int n = 0;
    for (const std::string& t : texts)
        for (int level : {0, 1, 9}) {
            FuzzSeed s = {"level" + std::to_string(level) + "-" + std::to_string(n), {}};
            for (int i = 0; i < 4; i++) s.bytes.push_back((uint8_t)(t.size() >> (8 * i)));
            std::vector<uint8_t> d = fuzz_raw_deflate(t, level);
            s.bytes.insert(s.bytes.end(), d.begin(), d.end());
            seeds.push_back(s);
            n++;
        }
    return seeds;
}
