// ROM verification: the input is a game file, measured in memory and
// selected from a file (with and without a copier header, as disc media
// too), against a digest set that holds the input's own SHA-256, so both
// the match and the mismatch roads run.
#include <cstring>
#include <string>

#include "launcher/rom_verify.h"
#include "runtime/hash.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t digests[64];
    sha256_digest(data, size, digests);
    const size_t skip = rom_verify_header_skip(data, size);
    fuzz_check(skip <= size, "a header skip stays inside the image");
    sha256_digest(data + skip, size - skip, digests + 32);
    const char* sha1[] = {"0000000000000000000000000000000000000000"};
    RomExpectedDigests expect = {};
    expect.expected_crc32 = crc32_compute(data, size);
    expect.has_expected_crc32 = (fuzz_hash(data, size) & 1) != 0;
    expect.expected_sha256 = digests;
    expect.expected_sha256_count = 2;
    expect.expected_sha1 = sha1;
    expect.expected_sha1_count = (int32_t)(fuzz_hash(data, size) >> 1 & 1);

    RomGameBlock game = {};
    rom_verify_image(&game, &expect, data, size);
    fuzz_check(std::memchr(game.game_size_text, 0, sizeof game.game_size_text) != nullptr, "the size text ends");

    const std::string path = fuzz_path((fuzz_hash(data, size) & 4) ? "game.smc" : "game.sfc");
    fuzz_write(path, data, size);
    RomGameBlock selected = {};
    rom_verify_select(&selected, &expect, path.c_str(), false);
    rom_verify_verified(&selected, &expect);
    RomReadyInputs in = {};
    rom_verify_ready_to_play(&selected, &expect, &in);
    RomGameBlock disc = {};
    rom_verify_select(&disc, &expect, path.c_str(), true);
    fuzz_check(std::memchr(disc.game_base_name, 0, sizeof disc.game_base_name) != nullptr, "the base name ends");
    std::remove(path.c_str());
    return 0;
}
