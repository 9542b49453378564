// A machine for the run-ahead, rewind and state-menu tests: a test ROM run
// through snes_run_frame with the interpreter-driven frame entry and the
// render pass drawing into a local picture, with every service these tests
// touch put back as it was.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cpu_access.h"
#include "runtime/frame_runner.h"
#include "runtime/interp_bridge.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/rewind.h"
#include "runtime/state/runahead.h"
#include "runtime/state/savestate.h"
#include "runtime/test_frame_runner_fixture.h"

typedef std::vector<uint8_t> Bytes;

// A program that never waits: the main loop counts in $20/$21 (so its PC
// and registers matter at every frame boundary) and the NMI handler counts
// frames in $10 and writes the count into colour 0, so every frame's
// picture differs from the last.
inline std::vector<uint8_t> busy_colour_rom()
{
    LoRomImage img;
    img.put(0x008000, {0x78, 0x18, 0xFB,              // sei; clc; xce
                       0xC2, 0x30, 0xA2, 0xFF, 0x1F,  // rep #$30; ldx #$1FFF
                       0x9A, 0xE2, 0x20,              // txs; sep #$20
                       0xA9, 0x0F, 0x8D, 0x00, 0x21,  // lda #$0F; sta $2100
                       0xA9, 0x80, 0x8D, 0x00, 0x42,  // lda #$80; sta $4200
                       0x58,                          // cli
                       // loop ($8016)
                       0xC2, 0x20, 0xE6, 0x20,        // rep #$20; inc $20
                       0xE2, 0x20, 0xA5, 0x20,        // sep #$20; lda $20
                       0x85, 0x30, 0x80, 0xF4});      // sta $30; bra loop
    img.put(0x009000, {0xE2, 0x20, 0x48,              // sep #$20; pha
                       0xA5, 0x10, 0x1A, 0x85, 0x10,  // lda $10; inc a; sta $10
                       0x9C, 0x21, 0x21,              // stz $2121
                       0x8D, 0x22, 0x21,              // sta $2122
                       0xA9, 0x00, 0x8D, 0x22, 0x21,  // lda #0; sta $2122
                       0xAD, 0x10, 0x42, 0x68, 0x40}); // lda $4210; pla; rti
    img.put(0x009100, {0x40});                        // rti
    img.put16(0x00FFEA, 0x9000);
    img.put16(0x00FFEE, 0x9100);
    img.put16(0x00FFFA, 0x9000);
    img.put16(0x00FFFE, 0x9100);
    img.put16(0x00FFFC, 0x8000);
    return img.bytes;
}

struct StateServiceFixture : InterpFrameFixture {
    GameInfo info = {};
    std::vector<uint32_t> picture = std::vector<uint32_t>(256 * 240);

    void SetUp() override
    {
        InterpFrameFixture::SetUp();
        runahead_reset_for_tests();
        rewind_reset();
        g_rewind_ring.host_enable = -1;
        g_rewind_ring.host_depth = 0;
        g_rewind_ring.host_interval = 0;
    }
    void TearDown() override
    {
        runahead_reset_for_tests();
        rewind_reset();
        g_rewind_ring.host_enable = -1;
        g_rewind_ring.host_depth = 0;
        g_rewind_ring.host_interval = 0;
        snes_set_hidden_frame(false);
        InterpFrameFixture::TearDown();
    }
    // Boots an image (a built ROM when name is given) with this fixture's
    // GameInfo, which tests may change afterwards.
    bool start(const std::vector<uint8_t>& image)
    {
        if (image.empty() || !boot_image(image)) return false;
        info = *interp_test_game_info();
        info.render_pass = snes_render_frame;
        snes_set_game_info(&info);
        ppu_set_output(g_ppu, picture.data(), 256 * 4, 0);
        return true;
    }
    bool start_rom(const char* name) { return start(korvane_read_test_rom(name)); }
    // Frees the machine and puts back what a new one starts from.
    static void forget_machine()
    {
        snes_module_destroy_machine();
        interp_reset_pc();
        interp_bridge_reset();
        g_cpu = CpuContext{};
        g_guest_frame_counter = 0;
    }
    // A second machine in the same test: the first one is gone afterwards.
    bool restart(const std::vector<uint8_t>& image)
    {
        forget_machine();
        return start(image);
    }
    static Bytes machine_image()
    {
        Bytes b(savestate_save_mem(nullptr, 0));
        if (!b.empty()) b.resize(savestate_save_mem(b.data(), b.size()));
        return b;
    }
    // The CPU register block without its host pointer.
    static Bytes cpu_block()
    {
        CpuContext c = g_cpu;
        c.wram = nullptr;
        Bytes b(sizeof c);
        std::memcpy(b.data(), &c, sizeof c);
        return b;
    }
    void frame_and_render(uint32_t input = 0)
    {
        snes_run_frame(input);
        snes_render_frame();
    }
};
