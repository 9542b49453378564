// Register writes and reads with their latches and the data ports.
#include <memory>

#include "ppu_fixture.h"
#include "runtime/machine.h"

namespace {

using PpuRegisterTest = PpuFixture;

TEST_F(PpuRegisterTest, VramPortStepsAfterTheByteVmainNames)
{
    struct Case {
        uint8_t vmain;
        uint16_t addr_after_low, addr_after_high;
    };
    const Case cases[] = {
        {0x80, 0x1000, 0x1001}, // step after $2119
        {0x00, 0x1001, 0x1000}, // step after $2118 (address set again before $2119)
        {0x81, 0x1000, 0x1020}, // 32 words
        {0x82, 0x1000, 0x1080}, // 128 words
        {0x83, 0x1000, 0x1080},
    };
    for (const Case& c : cases) {
        ppu_reset(ppu);
        w(0x15, c.vmain);
        w(0x16, 0x00);
        w(0x17, 0x10);
        w(0x18, 0x34);
        EXPECT_EQ(ppu->vram_addr, c.addr_after_low) << (int)c.vmain;
        if (!(c.vmain & 0x80)) w(0x16, 0x00), w(0x17, 0x10);
        w(0x19, 0x12);
        EXPECT_EQ(ppu->vram_addr, c.addr_after_high) << (int)c.vmain;
        EXPECT_EQ(ppu->vram[0x1000], 0x1234) << (int)c.vmain;
        EXPECT_EQ(ppu->vram_changes, 2u);
    }
}

TEST_F(PpuRegisterTest, VramAddressRemapModes)
{
    struct Case {
        uint8_t vmain;
        uint16_t addr, word;
    };
    const Case cases[] = {
        {0x80, 0x1234, 0x1234},
        {0x84, 0x1221, 0x1209}, // low 8 bits rotated left by 3
        {0x88, 0x1341, 0x120D}, // low 9 bits
        {0x8C, 0x1781, 0x140F}, // low 10 bits
        {0x80, 0xFFFF, 0x7FFF}, // the address is masked to VRAM
    };
    for (const Case& c : cases) {
        ppu_reset(ppu);
        w(0x15, c.vmain);
        vmadd(c.addr);
        w(0x18, 0xCD);
        w(0x19, 0xAB);
        EXPECT_EQ(ppu->vram[c.word], 0xABCD) << std::hex << c.addr << " mode " << (int)c.vmain;
    }
}

TEST_F(PpuRegisterTest, VramReadsArePrefetchedAtTheAddressWrite)
{
    for (int i = 0; i < 4; i++) ppu->vram[0x2000 + i] = (uint16_t)(0x1111 * (i + 1));
    w(0x15, 0x80);
    vmadd(0x2000);
    EXPECT_EQ(r(0x39), 0x11);
    EXPECT_EQ(r(0x3A), 0x11); // the read of $213A reloads from $2000, then steps
    EXPECT_EQ(r(0x39), 0x11);
    EXPECT_EQ(r(0x3A), 0x11);
    EXPECT_EQ(r(0x3A), 0x22);
    w(0x15, 0x00);
    vmadd(0x2002);
    EXPECT_EQ(r(0x39), 0x33);
    EXPECT_EQ(r(0x39), 0x33);
    EXPECT_EQ(r(0x39), 0x44);
}

TEST_F(PpuRegisterTest, ScrollRegistersShareTheirLatches)
{
    w(0x0D, 0x12);
    w(0x0D, 0x03);
    EXPECT_EQ(ppu->regs.hofs[0], 0x312);
    // The low three bits come from the last byte written to any BGnHOFS.
    w(0x0D, 0x07);
    w(0x0F, 0x00);
    w(0x0D, 0x01);
    EXPECT_EQ(ppu->regs.hofs[0], 0x100);
    w(0x10, 0xFF);
    w(0x10, 0x07);
    EXPECT_EQ(ppu->regs.vofs[1], 0x3FF);
    // $210D also feeds M7HOFS through the mode-7 latch.
    w(0x0D, 0xCD);
    w(0x0D, 0x1B);
    EXPECT_EQ(ppu->regs.m7hofs, 0x1BCD);
}

TEST_F(PpuRegisterTest, OamLowTableWrapsIntoTheHighTable)
{
    w(0x02, 0x00);
    w(0x03, 0x00);
    for (int i = 0; i < 512; i++) w(0x04, (uint8_t)i);
    EXPECT_EQ(ppu->oam[0], 0x0100);
    EXPECT_EQ(ppu->oam[255], 0xFFFE);
    EXPECT_EQ(ppu->oam_high, 1);
    w(0x04, 0xA5);
    EXPECT_EQ(ppu->oam_hi[0], 0xA5);
    // 512 bytes cycle through the 32-byte high table, then the low table again.
    for (int i = 1; i < 512; i++) w(0x04, (uint8_t)(i & 0xFF));
    EXPECT_EQ(ppu->oam_high, 0);
    EXPECT_EQ(ppu->oam_hi[31], 0xFF & 511);
    w(0x04, 0x11);
    w(0x04, 0x22);
    EXPECT_EQ(ppu->oam[0], 0x2211);
    EXPECT_EQ(ppu->oam_changes, 512u / 2 + 512u + 1u);
}

TEST_F(PpuRegisterTest, OamReadsFollowTheSameAddressing)
{
    ppu->oam[3] = 0xBEEF;
    ppu->oam_hi[7] = 0x5A;
    w(0x02, 0x03);
    w(0x03, 0x00);
    EXPECT_EQ(r(0x38), 0xEF);
    EXPECT_EQ(r(0x38), 0xBE);
    w(0x02, 0x03);
    w(0x03, 0x01); // high table, position 3: bytes 6 and 7
    EXPECT_EQ(r(0x38), ppu->oam_hi[6]);
    EXPECT_EQ(r(0x38), 0x5A);
}

TEST_F(PpuRegisterTest, CgramWritesPairsAndReadsMaskBit15)
{
    w(0x21, 0xFF);
    w(0x22, 0x34);
    w(0x22, 0xF2);
    EXPECT_EQ(ppu->cgram[0xFF], 0xF234);
    EXPECT_EQ(ppu->cgram_addr, 0); // the address wraps as a byte
    w(0x21, 0xFF);
    EXPECT_EQ(r(0x3B), 0x34);
    EXPECT_EQ(r(0x3B), 0x72);
}

TEST_F(PpuRegisterTest, ColdataSetsTheChannelsItNames)
{
    struct Case {
        uint8_t v;
        uint16_t before, after;
    };
    const Case cases[] = {
        {0xE0 | 0x0A, 0x0000, (0x0A << 10) | (0x0A << 5) | 0x0A},
        {0x1F, 0x1234, 0x1234},
        {0x20 | 0x1F, 0x0000, 0x001F},
        {0x40 | 0x01, 0x7FFF, 0x7C3F},
        {0x80 | 0x00, 0x7FFF, 0x03FF},
    };
    for (const Case& c : cases) {
        ppu->regs.coldata = c.before;
        w(0x32, c.v);
        EXPECT_EQ(ppu->regs.coldata, c.after) << std::hex << (int)c.v;
    }
}

TEST_F(PpuRegisterTest, MultiplyAndCounterLatches)
{
    w16(0x1B, 0xFF00); // M7A = -256
    w(0x1C, 0x00);
    w(0x1C, 0x03); // high byte of M7B = 3
    EXPECT_EQ(r(0x34), 0x00);
    EXPECT_EQ(r(0x35), 0xFD);
    EXPECT_EQ(r(0x36), 0xFF); // -768

    SnesMachine m = {};
    m.hpos = 1000;
    m.vpos = 261;
    SnesMachine* saved = g_snes;
    g_snes = &m;
    EXPECT_EQ(r(0x37), 0);
    g_snes = saved;
    EXPECT_EQ(r(0x3C), 250 & 0xFF);
    EXPECT_EQ(r(0x3C), 0);
    EXPECT_EQ(r(0x3D), 261 & 0xFF);
    EXPECT_EQ(r(0x3D), 1);
    EXPECT_EQ(r(0x3F) & 0x40, 0x40); // counters latched
    // $213F cleared the toggles and the latched flag.
    EXPECT_EQ(r(0x3C), 250 & 0xFF);
    EXPECT_EQ(r(0x3F) & 0x40, 0);
    EXPECT_EQ(r(0x3E), 0x01);
    ppu->time_over = 1;
    ppu->range_over = 1;
    EXPECT_EQ(r(0x3E), 0xC1);
    EXPECT_EQ(r(0x40), 0);
    EXPECT_EQ(r(0x33), 0); // write-only registers read 0 here
}

TEST_F(PpuRegisterTest, DirectWordWriteOfTheBus)
{
    // The bus's 16-bit $2118 store is the $2118 and $2119 writes in turn.
    w(0x15, 0x80); // increment after $2119, remap off: one word
    vmadd(0xC123);
    ppu_vram_write_word_direct(ppu, 0xBEEF);
    EXPECT_EQ(ppu->vram[0x4123], 0xBEEF);
    EXPECT_EQ(ppu->vram_addr, 0xC124);
    EXPECT_EQ(ppu->vram_changes, 1u);
    w(0x15, 0x00); // increment after $2118: the high byte lands in the next word
    vmadd(0x0010);
    ppu_vram_write_word_direct(ppu, 0x2233);
    EXPECT_EQ(ppu->vram[0x0010], 0x0033);
    EXPECT_EQ(ppu->vram[0x0011], 0x2200);
    EXPECT_EQ(ppu->vram_addr, 0x0011);
    w(0x15, 0x8D); // 32-word step, remap mode 3: $0001 is word $0008
    vmadd(0x0001);
    ppu_vram_write_word_direct(ppu, 0x1111);
    EXPECT_EQ(ppu->vram[0x0008], 0x1111);
    EXPECT_EQ(ppu->vram_addr, 0x0021);
}

TEST_F(PpuRegisterTest, ResetKeepsTheRenderTarget)
{
    w(0x2C, 0x1F);
    ppu->vram[5] = 9;
    ppu_set_output(ppu, frame.data(), 1024, PPU_RENDER_FAST);
    ppu_reset(ppu);
    EXPECT_EQ(ppu->regs.tm, 0);
    EXPECT_EQ(ppu->vram[5], 0);
    EXPECT_EQ(ppu->buffer, frame.data());
    EXPECT_EQ(ppu->pitch, 1024u);
    EXPECT_EQ(ppu->render_flags, PPU_RENDER_FAST);
    EXPECT_EQ(ppu->vram_step, 1);
    EXPECT_EQ(ppu->track_line, -1);
    EXPECT_EQ(ppu->edge_clip_motion, 1);
}

TEST_F(PpuRegisterTest, FrameStartLatches)
{
    w(0x33, 0x05);
    w(0x02, 0x20);
    w(0x03, 0x01);
    ppu->oam_addr = 0x77;
    ppu_latch_overscan(ppu);
    ppu_reload_oam_address(ppu);
    EXPECT_EQ(ppu->overscan_latch, 1);
    EXPECT_EQ(ppu->interlace_latch, 1);
    EXPECT_EQ(ppu->oam_addr, 0x20);
    EXPECT_EQ(ppu->oam_high, 1);
    // Under forced blank the OAM address stays where the guest left it.
    w(0x00, 0x80);
    ppu->oam_addr = 0x77;
    ppu_reload_oam_address(ppu);
    EXPECT_EQ(ppu->oam_addr, 0x77);
}

TEST_F(PpuRegisterTest, LatchBlockRoundTrip)
{
    ppu->oam_addr = 0x42;
    ppu->oam_high = 7; // normalised to 1
    ppu->oam_second = 1;
    ppu->oam_latch = 0x99;
    ppu->track_line = 17;
    ppu->track_x[5] = -12;
    ppu->track_id[127] = 0xCAFEBABE;
    ppu->track_bits[3] = 0x81;
    ppu->track_countdown[9] = 4;
    PpuLatchBlock block;
    ppu_latch_block_save(ppu, &block);
    EXPECT_EQ(block.oam_high, 1);
    PpuState* other = ppu_create();
    ppu_latch_block_load(other, &block);
    EXPECT_EQ(other->oam_addr, 0x42);
    EXPECT_EQ(other->oam_high, 1);
    EXPECT_EQ(other->oam_latch, 0x99);
    EXPECT_EQ(other->track_line, 17);
    EXPECT_EQ(other->track_x[5], -12);
    EXPECT_EQ(other->track_id[127], 0xCAFEBABEu);
    EXPECT_EQ(other->track_bits[3], 0x81);
    EXPECT_EQ(other->track_countdown[9], 4);
    ppu_latch_block_save(nullptr, &block);
    ppu_latch_block_load(other, nullptr);
    delete other;
}

TEST_F(PpuRegisterTest, RegistersAboveTheBlockAreIgnored)
{
    auto before = std::make_unique<PpuState>(*ppu);
    for (int reg = 0x34; reg <= 0xFF; reg++) w((uint8_t)reg, 0xFF);
    EXPECT_EQ(0, std::memcmp(&before->regs, &ppu->regs, sizeof before->regs));
    EXPECT_EQ(0, std::memcmp(before->vram, ppu->vram, sizeof before->vram));
}

} // namespace
