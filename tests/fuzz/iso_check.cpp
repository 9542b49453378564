// The ISO 9660 check of a disc image. Input layout: one byte picks where
// the rest lands (0: sector 16 of 2,048-byte sectors, 1: raw mode 1,
// 2: raw mode 2, else at the start of the file); the image is zeros up to
// there, then the rest of the input.
#include <cstring>
#include <string>
#include <vector>

#include "launcher/media/disc_set.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    static const size_t k_at[] = {16 * 2048, 16 * 2352 + 16, 16 * 2352 + 24, 0};
    const uint8_t pick = r.u8();
    const std::string rest = r.rest();
    std::vector<uint8_t> image(k_at[pick < 3 ? pick : 3], 0);
    image.insert(image.end(), rest.begin(), rest.end());
    const std::string path = fuzz_path("disc.bin");
    fuzz_write(path, image.data(), image.size());
    bool found = disc_image_has_iso_header(path.c_str());
    bool expected = false;
    for (int i = 0; i < 3; i++)
        if (image.size() >= k_at[i] + 6 && image[k_at[i]] == 1 && std::memcmp(&image[k_at[i] + 1], "CD001", 5) == 0)
            expected = true;
    fuzz_check(found == expected, "the header is found exactly where it is");
    DiscInfo info;
    disc_identify_fallback(path.c_str(), "", "PAL", &info);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    for (uint8_t k = 0; k < 3; k++) {
        FuzzSeed s = {"header-layout-" + std::to_string(k), {k, 1, 'C', 'D', '0', '0', '1', 1, 0}};
        seeds.push_back(s);
    }
    return seeds;
}
