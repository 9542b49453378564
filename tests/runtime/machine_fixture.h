// A fresh machine per test: the module helper builds it from a ROM image (a
// test ROM from the build or a synthetic one) and the fixture frees it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/game_module.h"

inline std::vector<uint8_t> korvane_read_test_rom(const char* name)
{
    std::string path = std::string(KORVANE_TEST_ROM_DIR) + "/" + name;
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

struct MachineFixture : ::testing::Test {
    std::vector<uint8_t> rom;

    // Builds the machine; a ROM of 128 KB filled with a pattern when none given.
    SnesMachine* make_machine(uint8_t map_type = CART_MAP_LOROM, uint32_t sram_size = 8192,
                              std::vector<uint8_t> image = {})
    {
        if (image.empty()) {
            image.resize(128 * 1024);
            for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i ^ (i >> 8));
        }
        rom = image;
        SnesModuleConfig cfg = {};
        cfg.map_type = map_type;
        cfg.sram_size = sram_size;
        return snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg);
    }
    void TearDown() override
    {
        snes_module_destroy_machine();
        snes_set_game_info(nullptr);
    }
};
