// MSU-1 packs: the input is a bundle (see fuzz_support.h) of the pack's
// files: the first is "game.msu" (the data file), then tracks such as
// "@@ game-1.pcm". KORVANE_MSU1 names the pack's base; the pack is found,
// the data file read through its seek registers, tracks 0..4 selected,
// played, repeated and mixed into the output.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/apu/msu1.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::string pack = fuzz_path("pack");
    fuzz_write_bundle(pack, fuzz_split_bundle(data, size, "game.msu"));
    const std::string base = pack + "/game";
    setenv("KORVANE_MSU1", (fuzz_hash(data, size) & 1) ? pack.c_str() : base.c_str(), 1);
    msu1_init();
    msu1_set_rom_path((pack + "/game.sfc").c_str());
    msu1_detect_pack();
    const uint32_t h = fuzz_hash(data, size);
    std::vector<int16_t> out(2 * 2048);
    for (uint16_t track = 0; track < 5; track++) {
        // Seek the data file, read a few bytes.
        const uint32_t seek = (h >> track) & 0xFFFF;
        for (int b = 0; b < 4; b++) msu1_write((uint16_t)(0x2000 + b), (uint8_t)(seek >> (8 * b)));
        for (int i = 0; i < 16; i++) msu1_read(0x2001);
        msu1_write(0x2004, (uint8_t)track);
        msu1_write(0x2005, (uint8_t)(track >> 8));
        msu1_write(0x2006, (uint8_t)h);
        msu1_write(0x2007, track & 1 ? 0x03 : 0x01);
        for (uint16_t r = 0x2000; r <= 0x2007; r++) msu1_read(r);
        msu1_mix(out.data(), 2048);
        msu1_mix(out.data(), 1 + (int32_t)(h % 2047));
    }
    msu1_shutdown();
    unsetenv("KORVANE_MSU1");
    return 0;
}
