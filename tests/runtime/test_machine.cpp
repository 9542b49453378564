// The machine helpers: the module helper's globals and refusals, the pads'
// opposite directions, console reset (battery RAM, hooks), the CPU's
// power-on values and the test ROMs' header checksums.
#include <gtest/gtest.h>

#include <cstring>

#include "machine_fixture.h"
#include "runtime/multitap.h"

namespace {

using Machine = MachineFixture;

TEST_F(Machine, ModuleHelperSetsGlobals)
{
    SnesMachine* m = make_machine(CART_MAP_HIROM, 2048);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_snes, m);
    EXPECT_EQ(g_cpu_state_ptr, m->cpu);
    EXPECT_EQ(g_ppu, m->ppu);
    EXPECT_EQ(g_dma, m->dma);
    EXPECT_EQ(g_cpu.wram, g_ram);
    EXPECT_EQ(m->wram, g_ram);
    ASSERT_NE(m->cart, nullptr);
    EXPECT_EQ(m->cart->map_type, CART_MAP_HIROM);
    EXPECT_EQ(g_sram, m->cart->sram);
    EXPECT_EQ(g_sram_size, 2048);
    EXPECT_NE(g_offrails_fallback, nullptr);
    // A second machine is refused; the first stays.
    EXPECT_EQ(make_machine(), nullptr);
    EXPECT_EQ(g_snes, m);
}

TEST_F(Machine, ModuleHelperRefusesBadInput)
{
    SnesModuleConfig cfg = {};
    cfg.map_type = 9;
    uint8_t byte = 0;
    EXPECT_EQ(snes_module_create_machine(&byte, 1, &cfg), nullptr);
    cfg.map_type = CART_MAP_LOROM;
    EXPECT_EQ(snes_module_create_machine(nullptr, 0, &cfg), nullptr);
    EXPECT_EQ(snes_module_create_machine(&byte, 1, nullptr), nullptr);
    EXPECT_EQ(g_snes, nullptr);
}

TEST_F(Machine, SetPadCancelsOppositeDirections)
{
    ASSERT_NE(make_machine(), nullptr);
    struct Case {
        int seat;
        uint16_t in, out;
    } cases[] = {
        {0, SNES_BTN_UP | SNES_BTN_DOWN, 0},
        {0, SNES_BTN_LEFT | SNES_BTN_RIGHT | SNES_BTN_A, SNES_BTN_A},
        {1, SNES_BTN_UP | SNES_BTN_LEFT, SNES_BTN_UP | SNES_BTN_LEFT},
        {1, 0xF000 | SNES_BTN_B, SNES_BTN_B},
    };
    for (const Case& c : cases) {
        snes_set_pad(c.seat, c.in);
        EXPECT_EQ(snes_multitap_get_pad(c.seat), c.out) << "seat " << c.seat << " in " << c.in;
        EXPECT_EQ(c.seat == 0 ? g_snes->pad1 : g_snes->pad2, c.out);
    }
    // Seat 4 reaches only the controller ports.
    g_snes->pad1 = 0x11;
    g_snes->pad2 = 0x22;
    snes_set_pad(4, SNES_BTN_X);
    EXPECT_EQ(snes_multitap_get_pad(4), SNES_BTN_X);
    EXPECT_EQ(g_snes->pad1, 0x11);
    EXPECT_EQ(g_snes->pad2, 0x22);
}

TEST_F(Machine, ConsoleResetKeepsOrClearsBatteryRam)
{
    for (uint32_t flags : {1u, 0u}) {
        ASSERT_NE(make_machine(), nullptr);
        for (int i = 0; i < g_sram_size; i++) g_sram[i] = (uint8_t)(i * 3 + 1);
        std::memset(g_ram, 0x5A, sizeof g_ram);
        g_guest_frame_counter = 77;
        MachineCpuState* c = g_cpu_state_ptr;
        c->pb = 0x12; c->db = 0x34; c->a = 0x1111; c->x = 0x2222; c->y = 0x3333; c->pc = 0x8123;
        c->e = 1; c->m = 1; c->x_flag = 1; c->d_flag = 1; c->i = 0; c->s = 0x0123; c->d = 0x4400;
        uint64_t loads = snes_get_state_load_count();

        snes_console_reset(flags);

        EXPECT_EQ(snes_get_state_load_count(), loads + 1);
        EXPECT_EQ(g_guest_frame_counter, 0u);
        for (size_t i = 0; i < sizeof g_ram; i++) ASSERT_EQ(g_ram[i], 0) << "work RAM at " << i;
        for (int i = 0; i < g_sram_size; i++)
            ASSERT_EQ(g_sram[i], flags ? (uint8_t)(i * 3 + 1) : 0) << "flags " << flags << " SRAM at " << i;
        EXPECT_EQ(c->s, 0x01FF);
        EXPECT_EQ(c->d, 0);
        EXPECT_EQ(c->e, 0);
        EXPECT_EQ(c->m, 0);
        EXPECT_EQ(c->x_flag, 0);
        EXPECT_EQ(c->d_flag, 0);
        EXPECT_EQ(c->i, 1);
        EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
        snes_module_destroy_machine();
    }
}

int s_reset_hook_calls;

TEST_F(Machine, ConsoleResetCallsResetHookAndGameName)
{
    EXPECT_STREQ(snes_game_name(), "unknown");
    GameInfo info = {};
    snes_set_game_info(&info);
    EXPECT_STREQ(snes_game_name(), "unknown");
    info.slug = "demo";
    EXPECT_STREQ(snes_game_name(), "demo");
    info.reset_hook = [] { s_reset_hook_calls++; };
    ASSERT_NE(make_machine(), nullptr);
    s_reset_hook_calls = 0;
    snes_console_reset(1);
    EXPECT_EQ(s_reset_hook_calls, 1);
}

TEST(MachineCpuBlock, PowerOnValues)
{
    MachineCpuState c;
    std::memset(&c, 0xAA, sizeof c);
    snes_cpu_block_reset(&c);
    EXPECT_EQ(c.a, 0); EXPECT_EQ(c.x, 0); EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.s, 0x0100); EXPECT_EQ(c.pc, 0); EXPECT_EQ(c.d, 0);
    EXPECT_EQ(c.pb, 0); EXPECT_EQ(c.db, 0);
    EXPECT_EQ(c.i, 1); EXPECT_EQ(c.m, 1); EXPECT_EQ(c.x_flag, 1); EXPECT_EQ(c.e, 1);
    EXPECT_EQ(c.c | c.z | c.v | c.n | c.d_flag, 0);
    EXPECT_EQ(c.irq_line, 0xAA);
}

TEST(TestRoms, HeaderChecksumsAreRight)
{
    struct Case {
        const char* file;
        size_t header;
        uint8_t map_mode;
    } cases[] = {{"hello_lorom.sfc", 0x7FC0, 0x20}, {"hello_hirom.sfc", 0xFFC0, 0x21}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rom = korvane_read_test_rom(c.file);
        ASSERT_EQ(rom.size(), 128u * 1024) << c.file;
        const uint8_t* h = rom.data() + c.header;
        EXPECT_EQ(h[0x15], c.map_mode) << c.file;
        unsigned comp = h[0x1C] | h[0x1D] << 8;
        unsigned sum = h[0x1E] | h[0x1F] << 8;
        EXPECT_EQ(comp ^ sum, 0xFFFFu) << c.file;
        unsigned total = 0;
        for (uint8_t b : rom) total += b;
        EXPECT_EQ(total & 0xFFFF, sum) << c.file;
        // Reset vector points into $8000-$FFFF of bank 0.
        unsigned reset = h[0x3C] | h[0x3D] << 8;
        EXPECT_GE(reset, 0x8000u) << c.file;
    }
}

}  // namespace
