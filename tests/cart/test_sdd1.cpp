// S-DD1: decompression of small hand-encoded streams, the bank registers and
// both ROM mappings, the DMA hand-off (through the record and through a whole
// machine), the CPU-read stream and the save chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/cart/sdd1.h"
#include "runtime/state_stream.h"
#include "tests/runtime/machine_fixture.h"
#include "runtime/bus.h"

namespace {

// Backing store for a compressed stream. It goes to the decoder as an opaque context pointer, so
// it has to stay alive for as long as the decoder reads from it.
struct Bytes {
    std::vector<uint8_t> data;
};

// Reads past the end give 0 instead of faulting, so a short vector acts as a stream with endless
// zero bytes behind it. The 65536-byte test depends on this, since its input is a single byte.
uint8_t bytes_source(void* ctx, uint32_t a)
{
    const Bytes* b = (const Bytes*)ctx;
    return a < b->data.size() ? b->data[a] : 0;
}

std::vector<uint8_t> decode(std::vector<uint8_t> input, uint32_t length)
{
    Bytes b{std::move(input)};
    Sdd1Decoder d;
    sdd1_decoder_init(&d, bytes_source, &b, 0, length);
    // Sized from the decoder's output_length rather than the argument, because init turns a length
    // of 0 into 65536. The 0xEE fill makes a byte the decoder failed to write stand out from a
    // decoded 0.
    std::vector<uint8_t> out(d.output_length, 0xEE);
    sdd1_decompress(&d, out.data());
    return out;
}

// Streams traced by hand through the input manager, the generators, the
// evolution table and the context model.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> input;
    // Its size is also the output length requested from the decoder, so one stream can be tried at
    // several lengths: 0x0F 00 00 00 appears with two expected bytes and again with one.
    std::vector<uint8_t> expect;
};

TEST(Sdd1Decoder, HandEncodedStreams)
{
    const DecodeCase cases[] = {
        // All-zero codewords: every generator only ever yields its MPS (0).
        {"mode C0 zeros", {0xC0, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}},
        {"mode 00 zeros", {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        // Four LPS codewords from the header nibble, then MPS runs: the LPS
        // on a fresh context flips its MPS, later runs then yield 1s.
        {"mode C0 four escapes", {0xCF, 0x00, 0x00, 0x00}, {0xF3}},
        {"mode 00 four escapes", {0x0F, 0x00, 0x00, 0x00}, {0xFE, 0xFE}},
        // Odd length in a two-plane mode drops the second register of the
        // last pair.
        {"mode 00 odd length", {0x0F, 0x00, 0x00, 0x00}, {0xFE}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.input, (uint32_t)c.expect.size()), c.expect);
    }
}

TEST(Sdd1Decoder, InputManagerReadsCodewordsAcrossBytes)
{
    // Header nibble 1010, then 0xFF: first codeword 1 (escape), 3-bit code
    // appended from the next byte.
    Bytes b{{0x0A, 0xFF, 0x00}};
    Sdd1Decoder d;
    sdd1_decoder_init(&d, bytes_source, &b, 0, 1);
    // The header uses up 4 bits, so 0x0A shifted left by 4 gives 0xA0. The set top bit calls for 3
    // more code bits, and the low four places are filled from the next byte, giving 0xAF. The
    // position moves 4 + 1 + 3 = 8 bits, which wraps to bit 0 of address 1.
    EXPECT_EQ(getRunCount(&d, 3), 0xA0 | (0xFF >> 4)); // 1 0100 | 1111 shifted in
    EXPECT_EQ(d.bit_count, 5 + 3 - 8);
    EXPECT_EQ(d.address, 1u);
    EXPECT_EQ(getRunCount(&d, 0), (uint8_t)(0xFF << 0)); // top bit set -> escape, 0 extra bits
    EXPECT_EQ(d.bit_count, 1);
}

TEST(Sdd1Decoder, ZeroLengthMeans65536)
{
    Bytes b{{0x00}};
    Sdd1Decoder d;
    sdd1_decoder_init(&d, bytes_source, &b, 0, 0);
    EXPECT_EQ(d.output_length, 65536u);
    std::vector<uint8_t> out(65536, 0xEE);
    sdd1_decompress(&d, out.data());
    // The step is odd, so the samples alternate between even and odd offsets, covering both bytes
    // of an output pair. It takes 16 samples, and the last byte is checked separately below.
    for (uint32_t i = 0; i < out.size(); i += 4099) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out.back(), 0);
}

struct Sdd1Fixture : ::testing::Test {
    std::vector<uint8_t> rom;
    Sdd1State* s = nullptr;
    void SetUp() override
    {
        rom.assign(0x600000, 0);
        // Every 4 KB page holds its own page number, cut to 8 bits, so a read from the wrong page
        // usually shows. The pattern repeats each 1 MB: offset 0x501234 holds 0x01, the same as
        // 0x001234.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i >> 12);
        s = sdd1_create();
        // The state points into the vector's storage. Tests may patch bytes in place, but resizing
        // rom would leave this pointer dangling.
        s->rom = rom.data();
        s->rom_size = (uint32_t)rom.size();
    }
    void TearDown() override { sdd1_destroy(s); }
};

TEST_F(Sdd1Fixture, RegistersReadBackAndBankMasking)
{
    sdd1_write_register(s, 0x4800, 0x04);
    sdd1_write_register(s, 0x4801, 0x06);
    sdd1_write_register(s, 0x4804, 0x85);
    // Bits 4-6 of a bank register are dropped: 0x7F reads back as 0x0F, while 0x85 above survives
    // whole because it uses just bit 7 and the low nibble.
    sdd1_write_register(s, 0x4807, 0x7F);
    sdd1_write_register(s, 0x4802, 0x55);
    const struct {
        uint16_t addr;
        uint8_t expect;
    } cases[] = {{0x4800, 0x04}, {0x4801, 0x06}, {0x4802, 0}, {0x4803, 0}, {0x4804, 0x85},
                 {0x4805, 0x01}, {0x4806, 0x02}, {0x4807, 0x0F}, {0x4808, 0}, {0x480F, 0}};
    for (const auto& c : cases) EXPECT_EQ(sdd1_read_register(s, c.addr), c.expect) << std::hex << c.addr;
    EXPECT_EQ(sdd1_read_register(nullptr, 0x4800), 0);
    sdd1_reset(s);
    EXPECT_EQ(sdd1_read_register(s, 0x4804), 0);
    // After reset the four bank registers hold 0, 1, 2 and 3, so the 1 MB windows from $C0 map
    // straight onto the first 4 MB of ROM.
    EXPECT_EQ(sdd1_read_register(s, 0x4807), 3);
    EXPECT_EQ(sdd1_read_register(s, 0x4801), 0);
}

TEST_F(Sdd1Fixture, RomMappings)
{
    sdd1_write_register(s, 0x4804, 0x85);
    // The low nibble picks a 1 MB page: 5 gives 0x500000. Bit 7 of 0x85 has no effect on this
    // mapping; it matters for the LoROM banks tested below.
    EXPECT_EQ(sdd1_map_address(s, 0xC00000), 0x500000);
    EXPECT_EQ(sdd1_map_address(s, 0xC01234), 0x501234);
    EXPECT_EQ(sdd1_mmc_read(s, 0xC01234), rom[0x501234]);
    sdd1_write_register(s, 0x4805, 0x0E); // past the 6 MB ROM
    // Page 0x0E would start at 0xE00000, beyond the 0x600000-byte ROM, so the mapping reports -1
    // and the read gives 0 rather than touching memory outside the image.
    EXPECT_EQ(sdd1_map_address(s, 0xD00000), -1);
    EXPECT_EQ(sdd1_mmc_read(s, 0xD00000), 0);
    EXPECT_EQ(sdd1_map_address(s, 0xE23456), 0x223456);
    EXPECT_EQ(sdd1_map_address(s, 0xFFFFFF), 0x3FFFFF);

    EXPECT_EQ(sdd1_lorom_offset(s, 0x00, 0x8000), 0);
    EXPECT_EQ(sdd1_lorom_offset(s, 0x00, 0x7FFF), -1);
    EXPECT_EQ(sdd1_lorom_offset(s, 0x40, 0x8000), -1);
    // Banks count in 32 KB steps and bank bit 7 is ignored here, so $9F acts as 0x1F: 0xF8000 +
    // 0x7FFF = 0xFFFFF, the last byte of the first megabyte.
    EXPECT_EQ(sdd1_lorom_offset(s, 0x9F, 0xFFFF), (0x1F << 15) | 0x7FFF);
    sdd1_write_register(s, 0x4805, 0x00);
    EXPECT_EQ(sdd1_lorom_offset(s, 0x20, 0x8000), 0x100000);
    sdd1_write_register(s, 0x4805, 0x80);
    // With bit 7 of $4805 set, bank $20 mirrors bank $00, so the offset falls from 0x20 << 15 =
    // 0x100000 to 0. Bank $A0 keeps its offset until $4807 gets the same bit.
    EXPECT_EQ(sdd1_lorom_offset(s, 0x20, 0x8000), 0);
    EXPECT_EQ(sdd1_lorom_offset(s, 0xA0, 0x8000), 0x100000); // bank $A0 follows $4807
    sdd1_write_register(s, 0x4807, 0x80);
    EXPECT_EQ(sdd1_lorom_offset(s, 0xA0, 0x8000), 0);
}

TEST_F(Sdd1Fixture, DmaArmingNeedsBothEnableBits)
{
    const struct {
        uint8_t r4800, r4801;
        int channel;
        bool armed;
    } cases[] = {{0x04, 0x00, 2, false}, {0x00, 0x04, 2, false}, {0x04, 0x04, 2, true},
                 {0xFF, 0xFF, 8, false}, {0xFF, 0xFF, -1, false}};
    for (const auto& c : cases) {
        sdd1_reset(s);
        sdd1_write_register(s, 0x4800, c.r4800);
        sdd1_write_register(s, 0x4801, c.r4801);
        sdd1_dma_begin(s, c.channel, 0xC00000, 16);
        EXPECT_EQ(sdd1_channel_armed(s, c.channel), c.armed) << (int)c.r4800 << " " << (int)c.r4801;
    }
}

TEST_F(Sdd1Fixture, DmaTransferDeliversDecompressedBytesThenDisarms)
{
    const uint8_t stream[] = {0x0F, 0x00, 0x00, 0x00};
    std::memcpy(&rom[0x10000], stream, sizeof stream);
    sdd1_write_register(s, 0x4800, 0x01);
    sdd1_write_register(s, 0x4801, 0x01);
    sdd1_dma_begin(s, 0, 0xC10000, 3);
    ASSERT_TRUE(sdd1_channel_armed(s, 0));
    EXPECT_EQ(sdd1_dma_read(s, 0), 0xFE);
    EXPECT_EQ(sdd1_dma_read(s, 0), 0xFE);
    EXPECT_TRUE(sdd1_channel_armed(s, 0));
    // The third read uses up the count of 3. That disarms the channel and clears its $4801 bit,
    // and a further read returns 0. The $4800 bit stays set, which is why rewriting $4801 alone is
    // enough to arm the channel again below.
    sdd1_dma_read(s, 0);
    EXPECT_FALSE(sdd1_channel_armed(s, 0));
    EXPECT_EQ(sdd1_read_register(s, 0x4801) & 1, 0);
    EXPECT_EQ(sdd1_dma_read(s, 0), 0);

    // A zero count arms the full 64 KB.
    sdd1_write_register(s, 0x4801, 0x01);
    sdd1_dma_begin(s, 0, 0xC10000, 0);
    EXPECT_EQ(s->channels[0].remaining, 65536u);
    sdd1_dma_read(s, 0);
    EXPECT_EQ(s->channels[0].length, 65536u);
}

TEST_F(Sdd1Fixture, CpuReadStreamServesOnlyTheStartAddress)
{
    const uint8_t stream[] = {0xCF, 0x00, 0x00, 0x00};
    std::memcpy(&rom[0x20000], stream, sizeof stream);
    // Channel 3's A-bus address and count as the game programs them.
    sdd1_dma_register_write(s, 0x4332, 0x00);
    sdd1_dma_register_write(s, 0x4333, 0x00);
    sdd1_dma_register_write(s, 0x4334, 0xC2);
    sdd1_dma_register_write(s, 0x4335, 0x02);
    sdd1_dma_register_write(s, 0x4336, 0x00);
    sdd1_write_register(s, 0x4800, 0x08);
    sdd1_write_register(s, 0x4801, 0x08);
    EXPECT_TRUE(s->streams[3].open);
    uint8_t v = 0;
    // A read at any other address returns false and must not consume stream data; the next read at
    // the start address still gets the first byte, 0xF3.
    EXPECT_FALSE(sdd1_cpu_read(s, 0xC20001, &v));
    ASSERT_TRUE(sdd1_cpu_read(s, 0xC20000, &v));
    EXPECT_EQ(v, 0xF3);
    ASSERT_TRUE(sdd1_cpu_read(s, 0xC20000, &v));
    // Stream done: buffer released, channel's enable bit cleared, ROM again.
    EXPECT_EQ(sdd1_read_register(s, 0x4801) & 0x08, 0);
    EXPECT_FALSE(s->streams[3].open);
    EXPECT_FALSE(sdd1_cpu_read(s, 0xC20000, &v));
}

TEST_F(Sdd1Fixture, SaveChunkRoundTripAndRefusal)
{
    sdd1_write_register(s, 0x4800, 0x22);
    sdd1_write_register(s, 0x4801, 0x20);
    sdd1_write_register(s, 0x4806, 0x84);
    sdd1_dma_begin(s, 5, 0xC12345, 300);
    uint8_t buf[256];
    StateStream w;
    state_stream_mem_init(&w, buf, sizeof buf, true);
    sdd1_serialize(s, &w);
    ASSERT_FALSE(w.error);
    // Two enable bytes and four bank registers make 6, plus eight channel records of 14 bytes: 6 +
    // 8 * 14 = 118. The offsets in the corruption table below follow this layout, with channel 5
    // starting at byte 76.
    EXPECT_EQ(w.pos, 118u);

    sdd1_reset(s);
    StateStream r;
    state_stream_mem_init(&r, buf, 118, false);
    sdd1_serialize(s, &r);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(s->dma_enable, 0x22);
    EXPECT_EQ(s->decomp_enable, 0x20);
    EXPECT_EQ(s->mmc_bank[2], 0x84);
    EXPECT_TRUE(sdd1_channel_armed(s, 5));
    EXPECT_EQ(s->channels[5].remaining, 300u);
    EXPECT_EQ(s->channels[5].source, 0xC12345u);

    // Each corruption is refused and leaves the record as it was.
    const struct {
        const char* name;
        size_t offset;
        uint8_t value;
    } bad[] = {
        {"bank register bits 4-6", 2 + 2, 0x10},
        {"armed not a flag", 6 + 5 * 14, 2},
        {"source past 24 bits", 6 + 5 * 14 + 1 + 3, 0x01},
        {"remaining above 65536", 6 + 5 * 14 + 9 + 2, 0x02},
        {"decoded not a flag", 6 + 5 * 14 + 13, 7},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        uint8_t copy[256];
        std::memcpy(copy, buf, sizeof copy);
        copy[b.offset] = b.value;
        sdd1_reset(s);
        // A marker that differs from the saved value of 0. If loading stored fields before
        // finishing its checks, this register, bank 2 or channel 5 would show the chunk's contents
        // instead of the state set up here.
        sdd1_write_register(s, 0x4804, 0x07);
        StateStream rr;
        state_stream_mem_init(&rr, copy, 118, false);
        sdd1_serialize(s, &rr);
        EXPECT_TRUE(rr.error);
        EXPECT_EQ(s->mmc_bank[0], 0x07);
        EXPECT_EQ(s->mmc_bank[2], 0x02);
        EXPECT_FALSE(sdd1_channel_armed(s, 5));
    }
}

// The whole path: the game writes $4800/$4801 and the DMA registers through
// the bus, starts DMA from bank $C0 into WRAM through $2180, and WRAM
// receives the decompressed bytes.
struct Sdd1MachineFixture : MachineFixture {};

TEST_F(Sdd1MachineFixture, DmaThroughTheBusDecompressesIntoWram)
{
    std::vector<uint8_t> image(0x100000, 0x11);
    const uint8_t stream[] = {0x0F, 0x00, 0x00, 0x00};
    std::memcpy(&image[0x8000], stream, sizeof stream);
    SnesMachine* m = make_machine(CART_MAP_SDD1, 0, image);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->cart->sdd1, nullptr);
    // The same transfer runs twice. With $4801 clear, WRAM gets the raw bytes 0x0F 0x00; with it
    // set, the decompressed 0xFE 0xFE. Each pass has its own 0x100-byte area, so leftovers from
    // the first cannot satisfy the second.
    for (int armed = 0; armed < 2; armed++) {
        SCOPED_TRACE(armed ? "armed" : "plain ROM");
        snes_write(m, 0x002181, 0x00); // WRAM port address $7E:0000 + 0x100*armed
        snes_write(m, 0x002182, (uint8_t)armed);
        snes_write(m, 0x002183, 0x00);
        snes_write(m, 0x004800, 0x01);
        snes_write(m, 0x004801, armed ? 0x01 : 0x00);
        // Channel 0 setup: one-register mode, B-bus target $2180, source $C0:8000 and a count of
        // 2. The source matches the stream's place at image offset 0x8000, as bank $C0 maps to
        // page 0 by default.
        const uint8_t regs[][2] = {{0x00, 0x00}, {0x01, 0x80}, {0x02, 0x00}, {0x03, 0x80},
                                   {0x04, 0xC0}, {0x05, 0x02}, {0x06, 0x00}};
        for (const auto& r : regs) snes_write(m, 0x004300u | r[0], r[1]);
        snes_write(m, 0x00420B, 0x01);
        uint8_t* wram = m->wram ? m->wram : nullptr;
        ASSERT_NE(wram, nullptr);
        uint32_t base = 0x100u * armed;
        if (armed) {
            EXPECT_EQ(wram[base], 0xFE);
            EXPECT_EQ(wram[base + 1], 0xFE);
            // The enable bit must also read back clear over the bus, so a later DMA on this
            // channel copies plain ROM unless the game sets the bit again.
            EXPECT_EQ(snes_read(m, 0x004801) & 1, 0);
        } else {
            EXPECT_EQ(wram[base], 0x0F);
            EXPECT_EQ(wram[base + 1], 0x00);
        }
    }
}

} // namespace
