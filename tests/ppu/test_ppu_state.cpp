// The "PPU0" save chunk and the register-write trace ring.
#include <memory>

#include "ppu_fixture.h"
#include "runtime/machine.h"
#include "runtime/state_stream.h"

namespace {

using PpuStateTest = PpuFixture;

// The buffer is 16 bytes longer than a chunk and filled with 0xEE, so a serializer that writes too
// much shows up as a wrong stream position here rather than only as a stream error. The image is
// then cut to the bytes really written, which lets callers compare whole vectors.
std::vector<uint8_t> save_chunk(PpuState* ppu)
{
    std::vector<uint8_t> image(PPU_CHUNK_SIZE + 16, 0xEE);
    StateStream s;
    state_stream_mem_init(&s, image.data(), image.size(), true);
    ppu_serialize(ppu, &s);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.pos, (uint64_t)PPU_CHUNK_SIZE);
    image.resize((size_t)s.pos);
    return image;
}

// The image is taken by value because the stream wants a writable pointer even for reading; the
// caller's chunk stays as it was for the next load. False means the stream's error flag was set
// during the load.
bool load_chunk(PpuState* ppu, std::vector<uint8_t> image)
{
    StateStream s;
    state_stream_mem_init(&s, image.data(), image.size(), false);
    ppu_serialize(ppu, &s);
    return s.error == 0;
}

// Every memory word depends on its index and on the seed, so two fills with different small seeds
// differ in every entry. The arrays are stored to directly, past the data ports, so these stores
// do not move the change counters.
void fill(PpuState* ppu, uint32_t seed)
{
    for (int i = 0; i < PPU_VRAM_WORDS; i++) ppu->vram[i] = (uint16_t)(i * 31 + seed);
    for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(i * 7 + seed);
    for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)(i * 13 + seed);
    for (int i = 0; i < 32; i++) ppu->oam_hi[i] = (uint8_t)(i + seed);
    ppu_write_register(ppu, 0x05, 0x09);
    ppu_write_register(ppu, 0x31, 0xA1);
    ppu_write_register(ppu, 0x30, 0x02);
    ppu_write_register(ppu, 0x25, 0x33);
    // M7A is written twice, low byte first and then high byte. Only the high byte follows the
    // seed: seed 1 gives 0x81, which the layout test looks for.
    ppu_write_register(ppu, 0x1B, 0x34);
    ppu_write_register(ppu, 0x1B, (uint8_t)(0x80 + seed));
}

TEST_F(PpuStateTest, ChunkIsTaggedAndLaidOutLittleEndian)
{
    fill(ppu, 1);
    std::vector<uint8_t> c = save_chunk(ppu);
    // The total is 8 header bytes, 64 of registers, 512 of CGRAM, 512 of OAM, 32 of high OAM and
    // 65,536 of VRAM. The size field that follows the tag leaves out the header, hence 66,656.
    ASSERT_EQ(c.size(), 66664u);
    EXPECT_EQ(0, std::memcmp(c.data(), "PPU0", 4));
    EXPECT_EQ(c[4] | c[5] << 8 | c[6] << 16 | c[7] << 24, 66656);
    const uint8_t* regs = c.data() + 8;
    EXPECT_EQ(regs[4], 0x09);              // BGMODE
    EXPECT_EQ(regs[30], 0x34);             // M7A low
    EXPECT_EQ(regs[31], 0x81);             // M7A high
    EXPECT_EQ(regs[50], 0x33);             // WOBJSEL, byte 2 of the window selects
    EXPECT_EQ(regs[62], 0xA1);             // CGADSUB before
    EXPECT_EQ(regs[63], 0x02);             // CGWSEL
    const uint8_t* mem = regs + 64;
    // Offsets count from the end of the register block: CGRAM at 0, OAM at 512, high OAM at 1024
    // and VRAM at 1056. The last VRAM word is checked so that a shift anywhere before it is
    // noticed.
    EXPECT_EQ(mem[2] | mem[3] << 8, ppu->cgram[1]);
    EXPECT_EQ(mem[512 + 2] | mem[512 + 3] << 8, ppu->oam[1]);
    EXPECT_EQ(mem[1024 + 5], ppu->oam_hi[5]);
    EXPECT_EQ(mem[1056 + 2 * 0x7FFF] | mem[1056 + 2 * 0x7FFF + 1] << 8, ppu->vram[0x7FFF]);
}

TEST_F(PpuStateTest, RoundTripRestoresBlockAndMemoriesButNotPortLatches)
{
    fill(ppu, 3);
    std::vector<uint8_t> c = save_chunk(ppu);
    auto saved = std::make_unique<PpuState>(*ppu);

    // A second seed makes the live state differ from the chunk, so a load that skipped a memory
    // would fail the comparisons below. The two port addresses written next are not part of the
    // chunk and must keep their values through the load.
    fill(ppu, 9);
    ppu_write_register(ppu, 0x16, 0x45);
    ppu_write_register(ppu, 0x21, 0x10);
    // Read after the fill and just before the load, so the difference is the load's alone: one
    // step per memory, however many words changed.
    uint32_t vram_changes = ppu->vram_changes, oam_changes = ppu->oam_changes;
    ASSERT_TRUE(load_chunk(ppu, c));
    EXPECT_EQ(0, std::memcmp(&saved->regs, &ppu->regs, sizeof ppu->regs));
    EXPECT_EQ(0, std::memcmp(saved->vram, ppu->vram, sizeof ppu->vram));
    EXPECT_EQ(0, std::memcmp(saved->cgram, ppu->cgram, sizeof ppu->cgram));
    EXPECT_EQ(0, std::memcmp(saved->oam, ppu->oam, sizeof ppu->oam));
    EXPECT_EQ(0, std::memcmp(saved->oam_hi, ppu->oam_hi, sizeof ppu->oam_hi));
    EXPECT_EQ(ppu->vram_addr & 0xFF, 0x45);
    EXPECT_EQ(ppu->cgram_addr, 0x10);
    EXPECT_EQ(ppu->vram_changes, vram_changes + 1);
    EXPECT_EQ(ppu->oam_changes, oam_changes + 1);
    // Loading what is already there changes no counter.
    ASSERT_TRUE(load_chunk(ppu, c));
    EXPECT_EQ(ppu->vram_changes, vram_changes + 1);
    EXPECT_EQ(ppu->oam_changes, oam_changes + 1);
}

// A load compares the memories with the PPU's and rewrites only what
// differs: one changed word anywhere (the first, across a block boundary,
// the last) must still arrive and count as a change.
TEST_F(PpuStateTest, OneChangedWordAnywhereArrivesAndCounts)
{
    fill(ppu, 4);
    std::vector<uint8_t> c = save_chunk(ppu);
    struct Case {
        const char* what;
        bool vram;  // else OAM
        int word;
    } cases[] = {{"first VRAM word", true, 0},       {"VRAM word before a block end", true, 511},
                 {"VRAM word after it", true, 512},   {"last VRAM word", true, PPU_VRAM_WORDS - 1},
                 {"first OAM word", false, 0},        {"last OAM word", false, 255}};
    for (const Case& k : cases) {
        // Loading the good chunk first makes the PPU equal to it, so the word flipped below is the
        // only difference the second load can find.
        ASSERT_TRUE(load_chunk(ppu, c)) << k.what;
        uint16_t& w = k.vram ? ppu->vram[k.word] : ppu->oam[k.word];
        const uint16_t want = w;
        // Flipping the top and bottom bits changes both bytes of the word, whatever it held. VRAM
        // word 0 goes from 4 to 0x8005, and since w refers into the PPU it must read 4 again after
        // the load.
        w ^= 0x8001;
        uint32_t vram_changes = ppu->vram_changes, oam_changes = ppu->oam_changes;
        ASSERT_TRUE(load_chunk(ppu, c)) << k.what;
        EXPECT_EQ(w, want) << k.what;
        EXPECT_EQ(ppu->vram_changes, vram_changes + (k.vram ? 1 : 0)) << k.what;
        EXPECT_EQ(ppu->oam_changes, oam_changes + (k.vram ? 0 : 1)) << k.what;
        EXPECT_EQ(save_chunk(ppu), c) << k.what;
    }
}

TEST_F(PpuStateTest, ForeignOrShortChunkIsRefusedAndChangesNothing)
{
    fill(ppu, 5);
    std::vector<uint8_t> good = save_chunk(ppu);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        size_t size;
    };
    // One byte is replaced and the image is then cut to the given size. The size field holds
    // 0x10460, so 0x21 at offset 4 makes it 0x10421. Writing 'P' at offset 0 changes nothing,
    // which leaves the length as the only defect in the last two cases.
    const Case cases[] = {
        {"tag", 3, '1', PPU_CHUNK_SIZE},
        {"size", 4, 0x21, PPU_CHUNK_SIZE},
        {"size high byte", 7, 0x01, PPU_CHUNK_SIZE},
        {"cut short", 0, 'P', PPU_CHUNK_SIZE - 1},
        {"header only", 0, 'P', 8},
    };
    for (const Case& c : cases) {
        // The PPU holds other contents than the chunk, so even a partly applied load would show
        // when the whole state is compared, counters and port addresses included.
        fill(ppu, 11);
        auto before = std::make_unique<PpuState>(*ppu);
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        bad.resize(c.size);
        EXPECT_FALSE(load_chunk(ppu, bad)) << c.name;
        EXPECT_EQ(0, std::memcmp(before.get(), ppu, sizeof *ppu)) << c.name;
    }
}

// The trace ring, frame counter and line marker are globals shared by all tests in the process, so
// they are put back after each test.
struct TraceTest : PpuFixture {
    void SetUp() override
    {
        PpuFixture::SetUp();
        ppu_trace_clear();
        saved_frame = g_guest_frame_counter;
    }
    void TearDown() override
    {
        ppu_trace_clear();
        g_guest_frame_counter = saved_frame;
        g_ppu_line_marker = 0;
        g_ppu_line_marker_frame = 0;
        PpuFixture::TearDown();
    }
    uint32_t saved_frame = 0;
};

TEST_F(TraceTest, WritesAreTracedWithFrameLineAndSource)
{
    uint8_t truncated = 7;
    RegisterWriteRecord out[8];
    // With no record for frame 5 the call still writes the flag: the preset 7 must become 0.
    EXPECT_EQ(ppu_trace_read_frame(5, out, 8, &truncated), 0u);
    EXPECT_EQ(truncated, 0);

    g_guest_frame_counter = 5;
    g_ppu_line_marker_frame = 5;
    g_ppu_line_marker = 40;
    // The fixture's writes give the low byte of a 0x21xx register and are traced under the full
    // address; ppu_trace_log_write takes the full address itself. Of the six writes here, those to
    // 0x18 and 0x22 leave no record.
    w(0x0D, 0x12);
    w(0x18, 0x00); // data ports are not traced
    w(0x04, 0x00);
    w(0x22, 0x00);
    g_ppu_write_source = PPU_SOURCE_HDMA;
    w(0x2C, 0x11);
    g_ppu_write_source = PPU_SOURCE_CPU;
    ppu_trace_log_write(0x420C, 0x03);
    ASSERT_EQ(ppu_trace_read_frame(5, out, 8, nullptr), 3u);
    EXPECT_EQ(out[0].reg, 0x210D);
    EXPECT_EQ(out[0].line, 40);
    EXPECT_EQ(out[0].value, 0x12);
    EXPECT_EQ(out[1].reg, 0x212C);
    EXPECT_EQ(out[1].source, PPU_SOURCE_HDMA);
    EXPECT_EQ(out[2].reg, 0x420C);

    // Late writes of frame 5 (line 225 on) belong to frame 6 as line -1.
    g_ppu_line_marker = 230;
    w(0x05, 0x01);
    g_guest_frame_counter = 6;
    w(0x05, 0x02); // marker frame differs: line 0
    ASSERT_EQ(ppu_trace_read_frame(6, out, 8, nullptr), 2u);
    EXPECT_EQ(out[0].frame, 6u);
    EXPECT_EQ(out[0].line, -1);
    EXPECT_EQ(out[1].line, 0);
    // The return value is limited by the room in the output array, not by the two records that
    // exist.
    EXPECT_EQ(ppu_trace_read_frame(6, out, 1, nullptr), 1u);
}

TEST_F(TraceTest, WrappedRingReportsTruncation)
{
    g_guest_frame_counter = 2;
    // Ten writes more than the ring holds overwrite the oldest records, which belonged to frame 2.
    // Its list is therefore incomplete and the flag is set even with no output array; frame 9
    // never had records, so its flag is clear.
    for (uint32_t i = 0; i < PPU_TRACE_RING_SIZE + 10; i++) ppu_trace_log_write(0x2100, 0);
    uint8_t truncated = 0;
    EXPECT_EQ(ppu_trace_read_frame(2, nullptr, 0, &truncated), 0u);
    EXPECT_EQ(truncated, 1);
    ppu_trace_read_frame(9, nullptr, 0, &truncated);
    EXPECT_EQ(truncated, 0);
}

} // namespace
