// The coprocessors' clocks against the master clock across save and load:
// for each chip with a clock of its own, a machine whose chip runs a loop is
// saved, run on, loaded and run one more frame. The frame after the load
// must cost what the frame after the save did (the chip runs the same count
// of instructions or steps, no more and no fewer), whether the state is
// loaded a second later or into a new machine whose clock has just
// started; run-ahead with these chips must leave the machine as the plain
// run does. The S-DD1 has no clock of its own and is not here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/chip_clock.h"
#include "runtime/cart/cx4.h"
#include "runtime/cart/dsp1.h"
#include "runtime/cart/gsu.h"
#include "runtime/cart/sa1.h"
#include "test_runahead_fixture.h"

namespace {

// A loop for the S-CPU after it started its chip: its program is the
// writes, then "bra *".
std::vector<uint8_t> cpu_program(const std::vector<std::pair<uint16_t, uint8_t>>& writes)
{
    std::vector<uint8_t> code = {0x78, 0x18, 0xFB, 0xE2, 0x20};  // sei; clc; xce; sep #$20
    for (const auto& w : writes) {
        code.insert(code.end(), {0xA9, w.second, 0x8D, (uint8_t)w.first, (uint8_t)(w.first >> 8)});
    }
    code.insert(code.end(), {0x80, 0xFE});
    return code;
}

struct ChipCase {
    const char* name;
    uint8_t map;
    std::function<void(LoRomImage&)> program;
    std::function<uint64_t(Cartridge*)> progress;  // instructions or steps the chip has run
};

// DSP-1 firmware: "jp 0" at word 0, so the chip loops from power-on.
std::vector<uint8_t> dsp1_loop_firmware()
{
    std::vector<uint8_t> img(DSP1_FIRMWARE_BYTES, 0);
    const uint32_t jp_always_0 = 2u << 22 | 0x100u << 13;
    img[0] = (uint8_t)jp_always_0;
    img[1] = (uint8_t)(jp_always_0 >> 8);
    img[2] = (uint8_t)(jp_always_0 >> 16);
    return img;
}

// The host's side of run-ahead: every phase draws.
void render_capture(void*, int) { snes_render_frame(); }

const ChipCase kChips[] = {
    {"SA-1", CART_MAP_SA1,
     [](LoRomImage& img) {
         // The SA-1 starts at $00:9000 and counts in A forever.
         img.put(0x008000, cpu_program({{0x2203, 0x00}, {0x2204, 0x90}, {0x2200, 0x00}}));
         img.put(0x009000, {0x1A, 0x80, 0xFD});  // inc a; bra $9000
     },
     [](Cartridge* c) { return c->sa1->instructions; }},
    {"SuperFX", CART_MAP_GSU,
     [](LoRomImage& img) {
         // R15 written high byte last starts the GSU at $00:9000.
         img.put(0x008000, cpu_program({{0x301E, 0x00}, {0x301F, 0x90}}));
         img.put(0x009000, {0x05, 0xFE, 0x01});  // bra $9000; nop
     },
     [](Cartridge* c) { return c->gsu->ring_count; }},
    {"Cx4", CART_MAP_CX4,
     [](LoRomImage& img) {
         // Program page at $01:8000, started at its first word.
         img.put(0x008000, cpu_program({{0x7F49, 0x00}, {0x7F4A, 0x80}, {0x7F4B, 0x01}, {0x7F4D, 0x00},
                                        {0x7F4E, 0x00}, {0x7F4F, 0x00}}));
         img.put(0x018000, {0x00, 0x00, 0x00, 0x08});  // nop; jmp 0
     },
     [](Cartridge* c) { return c->cx4->instructions; }},
    {"DSP-1", CART_MAP_DSP1_LOROM, [](LoRomImage& img) { img.put(0x008000, cpu_program({})); },
     [](Cartridge* c) { return c->dsp1->dsp_cycles; }},
};

struct ChipClocks : StateServiceFixture {
    std::vector<uint8_t> firmware = dsp1_loop_firmware();

    bool start_chip(const ChipCase& k)
    {
        LoRomImage img;
        img.put16(0x00FFFC, 0x8000);
        k.program(img);
        SnesModuleConfig cfg = {};
        cfg.map_type = k.map;
        cfg.sram_size = 64 * 1024;
        cfg.dsp1_firmware = firmware.data();
        cfg.dsp1_firmware_size = firmware.size();
        rom = img.bytes;
        if (!snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg)) return false;
        info = *interp_test_game_info();
        info.render_pass = snes_render_frame;
        // The interpreter's place in the frame travels with the state, so a
        // new machine resumes the loaded program where it was.
        info.state_ext_write = interp_frame_state_write;
        info.state_ext_read = interp_frame_state_read;
        snes_set_game_info(&info);
        ppu_set_output(g_ppu, picture.data(), 256 * 4, 0);
        return true;
    }
    // A new machine for the same chip, its clock at the start.
    bool restart_chip(const ChipCase& k)
    {
        forget_machine();
        return start_chip(k);
    }
    uint64_t progress(const ChipCase& k) { return k.progress(g_snes->cart); }
    // What the chip runs in the next frame.
    uint64_t frame_cost(const ChipCase& k)
    {
        uint64_t before = progress(k);
        snes_run_frame(0);
        return progress(k) - before;
    }
};

TEST_F(ChipClocks, TheFrameAfterALoadCostsWhatTheFrameAfterTheSaveDid)
{
    for (const ChipCase& k : kChips) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(restart_chip(k));
        run_frames(10);
        const Bytes saved = machine_image();
        ASSERT_FALSE(saved.empty());
        const uint64_t after_save[2] = {frame_cost(k), frame_cost(k)};
        ASSERT_GT(after_save[0], 1000u) << "the chip's loop does not run";

        // Loaded a second (60 frames) after the save. The counts may differ by the odd
        // instruction (the CPU's memory-refresh phase is not in a state); a
        // chip that ran the whole gap or waited for it would be far off.
        run_frames(60);
        ASSERT_TRUE(savestate_load_mem(saved.data(), saved.size())) << savestate_last_error();
        for (uint64_t want : after_save) EXPECT_NEAR(frame_cost(k), want, want / 100);

        // A late state loaded into a machine whose clock has just started.
        run_frames(60);
        const Bytes late = machine_image();
        const uint64_t after_late = frame_cost(k);
        ASSERT_TRUE(restart_chip(k));
        ASSERT_TRUE(savestate_load_mem(late.data(), late.size())) << savestate_last_error();
        EXPECT_NEAR(frame_cost(k), after_late, after_late / 100);
        for (int i = 0; i < 60; i++) EXPECT_NEAR(frame_cost(k), after_late, after_late / 100) << "frame " << i;
    }
}

TEST_F(ChipClocks, RunAheadLeavesTheMachineAsThePlainRunDoes)
{
    for (const ChipCase& k : kChips) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(restart_chip(k));
        std::vector<Bytes> plain;
        for (int i = 0; i < 6; i++) {
            frame_and_render();
            plain.push_back(machine_image());
        }
        ASSERT_TRUE(restart_chip(k));
        runahead_set_frame_capture(render_capture, nullptr);
        runahead_set_frames(2);
        for (int i = 0; i < 6; i++) {
            ASSERT_EQ(runahead_run_frame(0), 1);
            EXPECT_EQ(machine_image(), plain[i]) << "machine differs after host frame " << i;
        }
        runahead_set_frames(0);
    }
}

// The field of a chunk holds a distance; a state written before it did
// holds a master-clock value there, which starts the chip level.
TEST(ChipClockSaved, DistancesTravelAndOlderClockValuesStartLevel)
{
    const uint64_t frame = SNES_FRAME_CLOCKS;
    struct Case {
        const char* name;
        uint64_t chip, saved_at;  // chip clock and master clock at the save
        uint64_t loaded_at;       // master clock at the load
        uint64_t want;
    } cases[] = {
        {"level", 5000, 5000, 90000, 90000},
        {"ahead by an instruction", 5012, 5000, 90000, 90012},
        {"behind", 4000, 5000, 90000, 89000},
        {"behind, loaded at the start clock", 4000, 5000, 200, 0},
        {"ahead by a frame", 5000 + frame, 5000, 0, frame},
        {"ahead by more than a frame", 5001 + frame, 5000, 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chip_clock_from_saved(chip_clock_to_saved(c.chip, c.saved_at), c.loaded_at), c.want);
    }
    // An older state's clock of an hour's play, loaded at any clock.
    for (uint64_t at : {0ull, 1000ull, 77ull * 3600 * 21477272}) EXPECT_EQ(chip_clock_from_saved(3600ull * 21477272, at), at);
}

}  // namespace
