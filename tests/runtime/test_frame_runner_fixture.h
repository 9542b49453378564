// A machine that runs a test ROM through snes_run_frame with the
// interpreter-driven frame entry, and leaves the runner and the bridge as it
// found them.
#pragma once
#include <cstring>

#include "machine_fixture.h"
#include "runtime/frame_runner.h"
#include "runtime/interp_bridge.h"

// A 128 KB LoROM image filled with NOP; put() places bytes at a LoROM bus
// address ($bb:8000-$FFFF).
struct LoRomImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(128 * 1024, 0xEA);
    void put(uint32_t address, const std::vector<uint8_t>& code)
    {
        uint32_t off = ((address >> 16) & 0x7F) << 15 | (address & 0x7FFF);
        for (size_t i = 0; i < code.size(); i++) bytes[(off + i) % bytes.size()] = code[i];
    }
    void put16(uint32_t address, uint16_t v) { put(address, {(uint8_t)v, (uint8_t)(v >> 8)}); }
};

inline GameInfo* interp_test_game_info()
{
    static GameInfo gi = [] {
        GameInfo g = {};
        g.slug = "interp-test";
        g.frame_entry = interp_run_frame;
        g.interp_restart = interp_reset_pc;
        return g;
    }();
    return &gi;
}

struct InterpFrameFixture : MachineFixture {
    void SetUp() override
    {
        interp_reset_pc();
        interp_bridge_reset();
        uint8_t* keep = g_cpu.wram;
        g_cpu = CpuContext{};
        g_cpu.wram = keep;
        g_guest_frame_counter = 0;
    }
    void TearDown() override
    {
        interp_reset_pc();
        interp_bridge_reset();
        snes_set_title_quirks(0);
        MachineFixture::TearDown();
        g_cpu = CpuContext{};
        g_guest_frame_counter = 0;
    }
    // Loads a built test ROM and installs the interpreter-driven GameInfo.
    bool boot(const char* rom_name, uint32_t quirks = 0)
    {
        std::vector<uint8_t> image = korvane_read_test_rom(rom_name);
        if (image.empty()) return false;
        SnesModuleConfig cfg = {};
        cfg.map_type = CART_MAP_LOROM;
        cfg.sram_size = 0;
        cfg.quirks = quirks;
        rom = image;
        if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) return false;
        snes_set_game_info(interp_test_game_info());
        return true;
    }
    // A machine on a LoROM image built by the test.
    bool boot_image(const std::vector<uint8_t>& image, uint32_t quirks = 0)
    {
        SnesModuleConfig cfg = {};
        cfg.map_type = CART_MAP_LOROM;
        cfg.sram_size = 0;
        cfg.quirks = quirks;
        rom = image;
        if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) return false;
        snes_set_game_info(interp_test_game_info());
        return true;
    }
    void run_frames(int n)
    {
        for (int i = 0; i < n; i++) snes_run_frame(0);
    }
    static uint16_t wram16(uint32_t offset) { return (uint16_t)(g_ram[offset] | g_ram[offset + 1] << 8); }
};
