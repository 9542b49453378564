// DMA and HDMA through the machine bus. Most cases aim the B side at the
// work-RAM port ($2180-$2183), so what a transfer wrote, and where, can be
// read back from work RAM without a PPU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine_fixture.h"
#include "runtime/bus.h"
#include "runtime/dma.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state_stream.h"

namespace {

struct DmaTransfer : MachineFixture {
    SnesMachine* m = nullptr;
    DmaController* d = nullptr;
    void SetUp() override
    {
        m = make_machine();
        ASSERT_NE(m, nullptr);
        d = m->dma;
        snes_set_render(m, false); // HDMA is stepped by hand here
    }
    void channel(int ch, uint8_t ctrl, uint8_t b, uint32_t a, uint16_t count)
    {
        uint16_t r = (uint16_t)(0x4300 + 0x10 * ch);
        snes_write(m, r + 0, ctrl);
        snes_write(m, r + 1, b);
        snes_write(m, r + 2, (uint8_t)a);
        snes_write(m, r + 3, (uint8_t)(a >> 8));
        snes_write(m, r + 4, (uint8_t)(a >> 16));
        snes_write(m, r + 5, (uint8_t)count);
        snes_write(m, r + 6, (uint8_t)(count >> 8));
    }
    void port_at(uint32_t a) { m->wram_port_addr = a; }
};

TEST_F(DmaTransfer, ModeOneAlternatesTheTwoRegisters)
{
    // $2180, $2181, $2180: the second byte moves the port before the third.
    g_ram[0x1000] = 0x10;
    g_ram[0x1001] = 0x05;
    g_ram[0x1002] = 0x20;
    port_at(0x10000);
    channel(0, 0x01, 0x80, 0x7E1000, 3);
    snes_write(m, 0x00420B, 0x01);
    EXPECT_EQ(g_ram[0x10000], 0x10);
    EXPECT_EQ(g_ram[0x10005], 0x20);
    EXPECT_EQ(m->wram_port_addr, 0x10006u);
    EXPECT_EQ(d->channel[0].count, 0);
    EXPECT_EQ(d->channel[0].unit_pos, 0);
    EXPECT_EQ(d->channel[0].dma_enabled, 0);
}

TEST_F(DmaTransfer, ModeOneToVramWritesLowHighLow)
{
    ASSERT_NE(m->ppu, nullptr);
    snes_write(m, 0x002100, 0x80); // forced blank: VRAM takes the writes
    snes_write(m, 0x002115, 0x80); // step after the high byte
    snes_write(m, 0x002116, 0x00);
    snes_write(m, 0x002117, 0x00);
    g_ram[0x0100] = 0x11;
    g_ram[0x0101] = 0x22;
    g_ram[0x0102] = 0x33;
    channel(0, 0x01, 0x18, 0x7E0100, 3);
    snes_write(m, 0x00420B, 0x01);
    EXPECT_EQ(m->ppu->vram[0], 0x2211);
    EXPECT_EQ(m->ppu->vram[1] & 0xFF, 0x33);
}

TEST_F(DmaTransfer, CountZeroMovesAWholeBankAndWrapsTheAddress)
{
    for (uint32_t i = 0; i < 0x10000; i++) g_ram[i] = (uint8_t)(i ^ (i >> 8));
    port_at(0x10000);
    channel(0, 0x00, 0x80, 0x7E8000, 0);
    snes_write(m, 0x00420B, 0x01);
    bool same = true;
    for (uint32_t i = 0; i < 0x10000 && same; i++) same = g_ram[0x10000 + i] == g_ram[(0x8000 + i) & 0xFFFF];
    EXPECT_TRUE(same);
    EXPECT_EQ(m->wram_port_addr, 0u) << "65,536 bytes from $10000 end at the port's wrap";
    EXPECT_EQ(d->channel[0].a_address, 0x8000) << "the A address wrapped inside its bank";
    EXPECT_EQ(d->channel[0].a_bank, 0x7E);
}

TEST_F(DmaTransfer, FixedAndDecrementingSources)
{
    struct Case {
        uint8_t ctrl;
        uint8_t expect[4];
        uint16_t end_address;
    };
    const Case cases[] = {
        {0x00, {1, 2, 3, 4}, 0x2004},
        {0x08, {1, 1, 1, 1}, 0x2000},
        {0x10, {1, 9, 8, 7}, 0x1FFC},
        {0x18, {1, 1, 1, 1}, 0x2000},
    };
    for (const Case& k : cases) {
        g_ram[0x1FFD] = 7;
        g_ram[0x1FFE] = 8;
        g_ram[0x1FFF] = 9;
        for (int i = 0; i < 4; i++) g_ram[0x2000 + i] = (uint8_t)(i + 1);
        port_at(0x18000);
        channel(1, k.ctrl, 0x80, 0x7E2000, 4);
        snes_write(m, 0x00420B, 0x02);
        for (int i = 0; i < 4; i++) EXPECT_EQ(g_ram[0x18000 + i], k.expect[i]) << "ctrl " << +k.ctrl << " byte " << i;
        EXPECT_EQ(d->channel[1].a_address, k.end_address) << "ctrl " << +k.ctrl;
    }
}

TEST_F(DmaTransfer, BusToMemoryAndChannelOrder)
{
    for (int i = 0; i < 4; i++) g_ram[0x3000 + i] = (uint8_t)(0xA0 + i);
    port_at(0x3000);
    channel(3, 0x80, 0x80, 0x7F0000, 2); // B to A: $2180 reads into $7F:0000
    channel(2, 0x80, 0x80, 0x7F0010, 2);
    snes_write(m, 0x00420B, 0x0C);
    EXPECT_EQ(g_ram[0x10010], 0xA0) << "the lower channel runs first";
    EXPECT_EQ(g_ram[0x10011], 0xA1);
    EXPECT_EQ(g_ram[0x10000], 0xA2);
    EXPECT_EQ(g_ram[0x10001], 0xA3);
}

TEST_F(DmaTransfer, UnitTablesCoverEveryUnitPosition)
{
    // The B offset of unit position p is the mode's pattern at p modulo its
    // unit size, for every mode and every position the step can hold.
    const uint8_t pattern[8][4] = {{0}, {0, 1}, {0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0}, {0, 0, 1, 1}};
    for (int mode = 0; mode < 8; mode++)
        for (int p = 0; p < 4; p++)
            EXPECT_EQ(g_dma_unit_offsets[mode][p], pattern[mode][p % g_dma_unit_bytes[mode]]) << mode << "/" << p;
    // Mode 0 keeps one register for a whole transfer of eight bytes.
    port_at(0x100);
    channel(0, 0x08, 0x80, 0x7E0000, 8);
    snes_write(m, 0x00420B, 0x01);
    EXPECT_EQ(m->wram_port_addr, 0x108u);
}

TEST_F(DmaTransfer, TransferThatStrikesItsOwnStartRegisterEnds)
{
    // B to A aimed at $00:420B with $01 bytes: without a guard every byte
    // would start the transfer again from inside itself.
    for (int i = 0; i < 16; i++) g_ram[0x4000 + i] = 0x01;
    port_at(0x4000);
    channel(0, 0x88, 0x80, 0x00420B, 16);
    snes_write(m, 0x00420B, 0x01);
    EXPECT_EQ(d->gp_active, 0);
    EXPECT_EQ(m->wram_port_addr, 0x4010u);
}

TEST_F(DmaTransfer, RegistersReadFFAfterReset)
{
    for (int ch = 0; ch < 8; ch++) {
        for (int r = 0; r < 16; r++) {
            uint16_t a = (uint16_t)(0x4300 + ch * 16 + r);
            uint8_t expect = (r >= 0xC && r <= 0xE) ? 0x00 : 0xFF;
            EXPECT_EQ(snes_read(m, a), expect) << std::hex << a;
        }
    }
    snes_write(m, 0x004350, 0x45);
    EXPECT_EQ(snes_read(m, 0x004350), 0x45);
    snes_write(m, 0x00435F, 0x12);
    EXPECT_EQ(snes_read(m, 0x00435B), 0x12) << "$43xB and $43xF share the spare byte";
}

// ---- HDMA ----------------------------------------------------------------------

struct HdmaTable : DmaTransfer {
    // Channel 0, mode 0 into the work-RAM port, table in $7E:2000.
    void table(const std::vector<uint8_t>& bytes, uint8_t ctrl = 0x00)
    {
        for (size_t i = 0; i < bytes.size(); i++) g_ram[0x2000 + i] = bytes[i];
        channel(0, ctrl, 0x80, 0x7E2000, 0);
        snes_write(m, 0x00420C, 0x01);
        port_at(0x10000);
        snes_hdma_frame_start(d);
    }
    uint32_t written() const { return m->wram_port_addr - 0x10000; }
};

TEST_F(HdmaTable, LineCounters)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> table;
        uint32_t after_line[5];
    };
    const Case cases[] = {
        {"$83 repeats for three lines", {0x83, 1, 2, 3, 0x00}, {1, 2, 3, 3, 3}},
        {"$03 transfers on the first of three", {0x03, 9, 0x00}, {1, 1, 1, 1, 1}},
        {"$00 ends the table", {0x00, 5, 6}, {0, 0, 0, 0, 0}},
        {"two entries", {0x01, 4, 0x81, 5, 0x00}, {1, 2, 2, 2, 2}},
    };
    for (const Case& k : cases) {
        table(k.table);
        for (int line = 0; line < 5; line++) {
            snes_hdma_line(d);
            EXPECT_EQ(written(), k.after_line[line]) << k.name << ", line " << line + 1;
        }
    }
}

TEST_F(HdmaTable, IndirectTable)
{
    g_ram[0x3000] = 0xA1;
    g_ram[0x3001] = 0xA2;
    snes_write(m, 0x004307, 0x7E); // indirect bank
    table({0x82, 0x00, 0x30, 0x00}, 0x40);
    EXPECT_EQ(d->channel[0].count, 0x3000);
    snes_hdma_line(d);
    snes_hdma_line(d);
    snes_hdma_line(d);
    EXPECT_EQ(written(), 2u);
    EXPECT_EQ(g_ram[0x10000], 0xA1);
    EXPECT_EQ(g_ram[0x10001], 0xA2);
    EXPECT_EQ(d->channel[0].hdma_ended, 1);
}

TEST_F(HdmaTable, EnableRulesAndReplay)
{
    table({0x83, 1, 2, 3, 0x00});
    snes_hdma_line(d);
    snes_write(m, 0x00420C, 0x01); // already enabled: keeps its place
    snes_hdma_line(d);
    EXPECT_EQ(written(), 2u);
    snes_write(m, 0x00420C, 0x00);
    snes_write(m, 0x00420C, 0x01); // re-armed: reloads at its next line without a transfer
    snes_hdma_line(d);
    EXPECT_EQ(written(), 2u);
    EXPECT_EQ(d->channel[0].table_address, 0x2001);
    snes_hdma_line(d);
    EXPECT_EQ(written(), 3u);

    DmaChannel before = d->channel[0];
    snes_hdma_replay_line(d);
    EXPECT_EQ(written(), 4u) << "the replay writes the line";
    EXPECT_EQ(std::memcmp(&before, &d->channel[0], sizeof before), 0) << "and leaves the channel as it was";
}

// On the clock, HDMA sets its channels up at H 12 of line 0 and runs its
// line step at H 1,104 (dot 276) of lines 0-224; both hold the bus, and a
// CPU catching up through them is held as long.
TEST_F(HdmaTable, MachineClockRunsHdmaAtTheLinePointAndHoldsTheCpu)
{
    snes_set_render(m, true);
    table({0x81, 7, 0x81, 8, 0x00});
    m->hpos = 0;
    m->vpos = 0;
    snes_step_scheduler(m, 1103);
    EXPECT_EQ(written(), 0u);
    snes_step_scheduler(m, 1);
    EXPECT_EQ(written(), 1u);
    snes_step_scheduler(m, 1364);
    EXPECT_EQ(written(), 2u);
    EXPECT_EQ(g_ram[0x10001], 8);

    // The CPU's time: from line 0, H 0 to H 1,200 it meets the set-up (18 +
    // 8 for the channel), DRAM refresh (40) and a line step (18 + 8 for the
    // channel + 8 for its byte); after the table's end only refresh is left.
    struct Case {
        const char* name;
        uint16_t vpos;
        uint64_t held;
    };
    const Case cases[] = {
        {"line 0", 0, 26 + 40 + 34},
        {"line 1", 1, 40 + 34},
        {"line 3, after the table's end", 3, 40},
        {"line 230, vblank", 230, 40},
    };
    for (const Case& c : cases) {
        table({0x81, 7, 0x81, 8, 0x81, 9, 0x00});
        for (uint16_t line = 0; line < c.vpos && line < 225; line++) {
            m->vpos = line;
            m->hpos = 1104;
            snes_hdma_line(d); // the lines before, as the clock would have run them
        }
        m->vpos = c.vpos;
        m->hpos = 0;
        uint64_t cpu = m->master_clock, start = cpu;
        uint64_t held = g_snes_cpu_held;
        snes_catch_up_cpu(m, &cpu, 1200);
        EXPECT_EQ(cpu - start, c.held) << c.name;
        EXPECT_EQ(g_snes_cpu_held - held, c.held) << c.name;
        EXPECT_EQ(m->master_clock, cpu + 1200) << c.name;
        EXPECT_EQ(m->hpos, 1200 + c.held) << c.name;
        // Where the CPU waits meanwhile, the machine alone takes the time.
        m->vpos = c.vpos;
        m->hpos = 0;
        uint64_t idle = m->master_clock;
        snes_catch_up(m, idle + 1200);
        EXPECT_EQ(m->master_clock, idle + 1200) << c.name;
    }
}

// HDMA's hold on the general-purpose transfers, on the machine clock as a
// frame runs it (the render pass makes HDMA's writes, the clock walks the
// tables). Channel 0 copies into the work-RAM port; channel 1 serves HDMA
// (COLDATA, a byte on every line) and is started by the same $420B with
// its count at 0, that is 65,536 bytes.
TEST_F(DmaTransfer, HdmaStopsTheGeneralTransferOfTheChannelItServes)
{
    struct Case {
        const char* name;
        uint16_t vpos, hpos;   // where the $420B write happens
        uint16_t count0;
        uint32_t moved1;       // bytes channel 1 moved before HDMA stopped it
    } cases[] = {
        {"HDMA comes while channel 0 copies", 100, 0, 2000, 0},
        {"channel 1 starts just before the HDMA point", 100, 980, 10, 2},
        {"through vblank into the next frame", 205, 0, 12288, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < 256; i++) g_ram[0x2000 + i] = 0xFF; // repeat entries of 127 lines
        g_ram[0x2000 + 255] = 0x00;
        channel(1, 0x00, 0x32, 0x7E2000, 0);
        snes_write(m, 0x00420C, 0x02);
        m->vpos = 0;
        m->hpos = 0;
        snes_hdma_frame_start(d);
        // The clock runs up to the write; the channel is walked as it goes.
        uint64_t to = (uint64_t)k.vpos * SNES_LINE_CLOCKS + k.hpos;
        snes_step_scheduler(m, (uint32_t)to);
        ASSERT_EQ(m->vpos, k.vpos);
        ASSERT_EQ(m->hpos, k.hpos);

        channel(0, 0x08, 0x80, 0x7E8000, k.count0);
        port_at(0x10000);
        uint64_t start = m->master_clock;
        snes_write(m, 0x00420B, 0x03);
        uint64_t elapsed = m->master_clock - start;
        // The CPU's next cycle (8), the DMA unit's 8-clock grid, then 8 for
        // each channel's set-up.
        const uint64_t grid = (8 - ((start + 8) & 7)) & 7;

        EXPECT_EQ(m->wram_port_addr - 0x10000, k.count0) << "channel 0 moved all its bytes";
        EXPECT_EQ(d->channel[1].a_address, 0x2000 + k.moved1);
        EXPECT_EQ(d->channel[1].count, (uint16_t)(0x10000 - k.moved1));
        EXPECT_EQ(d->channel[1].dma_enabled, 0);
        EXPECT_EQ(d->channel[0].count, 0);
        EXPECT_EQ(d->gp_active, 0);

        // The time: the transfer's own, 40 clocks at each refresh point and
        // 34 at each HDMA point it passed (18 + 8 for the channel + 8 for
        // its byte), and 26 at the next frame's HDMA set-up.
        uint32_t refreshes = 0, hdma_lines = 0, frame_starts = 0;
        uint64_t p0 = (uint64_t)k.vpos * SNES_LINE_CLOCKS + k.hpos;
        for (uint64_t p = p0 + 1; p <= p0 + elapsed; p++) {
            uint32_t line = (uint32_t)((p / SNES_LINE_CLOCKS) % SNES_FRAME_LINES), h = (uint32_t)(p % SNES_LINE_CLOCKS);
            if (h == SNES_REFRESH_HPOS) refreshes++;
            if (h == SNES_HDMA_HPOS && line < SNES_VBLANK_LINE) hdma_lines++;
            if (h == SNES_HDMA_INIT_HPOS && line == 0) frame_starts++;
        }
        uint64_t own = 8 + grid + 8 + 8ull * k.count0 + (k.moved1 ? 8 + 8ull * k.moved1 : 0);
        EXPECT_EQ(elapsed, own + 40ull * refreshes + 34ull * hdma_lines + 26ull * frame_starts);
        EXPECT_GT(hdma_lines, 0u);
    }
}

// ---- State section -------------------------------------------------------------

TEST_F(DmaTransfer, SectionRoundTrip)
{
    channel(5, 0x43, 0x22, 0x123456, 0x789A);
    d->gp_overhead = 40;
    d->gp_active = 1;
    uint8_t buf[DMA_SECTION_SIZE];
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    snes_dma_serialize(d, &s);
    ASSERT_EQ(s.pos, (uint64_t)DMA_SECTION_SIZE);
    EXPECT_EQ(buf[5 * 26 + 0], 0x22);
    EXPECT_EQ(buf[5 * 26 + 2], 0x56);
    EXPECT_EQ(buf[5 * 26 + 16], 3);
    EXPECT_EQ(buf[210], 40);
    EXPECT_EQ(buf[214], 1);

    DmaController copy{};
    StateStream l;
    state_stream_mem_init(&l, buf, sizeof buf, false);
    EXPECT_TRUE(snes_dma_serialize_ex(&copy, &l, true, nullptr));
    EXPECT_EQ(copy.channel[5].a_address, 0x3456);
    EXPECT_EQ(copy.channel[5].a_bank, 0x12);
    EXPECT_EQ(copy.channel[5].count, 0x789A);
    EXPECT_EQ(copy.channel[5].indirect, 1);
    EXPECT_EQ(copy.gp_overhead, 40u);
    EXPECT_EQ(copy.gp_active, 1);
}

// An older state: 216 bytes of DMA, then the PPU chunk's header.
static std::vector<uint8_t> old_layout_image()
{
    std::vector<uint8_t> img(216 + 8 + 16, 0);
    img[3 * 26 + 0] = 0x18;
    img[3 * 26 + 16] = 1;
    img[208] = 0x34;
    img[209] = 0x12;
    img[212] = 1;
    std::memcpy(&img[216], "PPU0", 4);
    uint32_t size = 66656;
    for (int i = 0; i < 4; i++) img[220 + i] = (uint8_t)(size >> (8 * i));
    return img;
}

TEST_F(DmaTransfer, OlderLayoutLoadsIntoTheNewRecord)
{
    std::vector<uint8_t> img = old_layout_image();
    d->hdma_pending = 0xFF;
    StateStream l;
    state_stream_mem_init(&l, img.data(), img.size(), false);
    bool was_old = false;
    EXPECT_TRUE(snes_dma_serialize_ex(d, &l, true, &was_old));
    EXPECT_TRUE(was_old);
    EXPECT_EQ(l.pos, 216u);
    EXPECT_EQ(d->gp_overhead, 0x1234u);
    EXPECT_EQ(d->gp_active, 1);
    EXPECT_EQ(d->channel[3].b_address, 0x18);
    EXPECT_EQ(d->channel[3].mode, 1);
    EXPECT_EQ(d->hdma_pending, 0);

    // Where older layouts are not accepted the same bytes are a 222-byte section.
    StateStream n;
    state_stream_mem_init(&n, img.data(), img.size(), false);
    EXPECT_TRUE(snes_dma_serialize_ex(d, &n, false, &was_old));
    EXPECT_FALSE(was_old);
    EXPECT_EQ(n.pos, 222u);
}

TEST_F(DmaTransfer, DamagedSectionIsRefusedAndChangesNothing)
{
    struct Case {
        const char* name;
        int offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"mode past 7", 2 * 26 + 16, 8},
        {"unit position past 3", 7 * 26 + 24, 4},
        {"overhead no transfer builds", 213, 0x7F},
    };
    for (const Case& k : cases) {
        uint8_t buf[DMA_SECTION_SIZE] = {};
        buf[k.offset] = k.value;
        snes_dma_reset(d);
        StateStream l;
        state_stream_mem_init(&l, buf, sizeof buf, false);
        EXPECT_FALSE(snes_dma_serialize_ex(d, &l, false, nullptr)) << k.name;
        EXPECT_TRUE(l.error) << k.name;
        EXPECT_EQ(d->channel[2].mode, 7) << k.name;
        EXPECT_EQ(d->channel[0].a_address, 0xFFFF) << k.name;
    }
    uint8_t short_buf[100] = {};
    StateStream l;
    state_stream_mem_init(&l, short_buf, sizeof short_buf, false);
    EXPECT_FALSE(snes_dma_serialize_ex(d, &l, true, nullptr));
    EXPECT_EQ(d->channel[0].a_address, 0xFFFF);
}

} // namespace
