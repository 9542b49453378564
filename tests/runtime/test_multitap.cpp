// Controller ports: auto-joypad registers, the multitap seat map, serial
// reads after a strobe, presence bits, configuration and the stored block.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "runtime/bus.h"
#include "runtime/multitap.h"
#include "runtime/state_stream.h"

namespace {

struct PadPorts : MachineFixture {
    SnesMachine* m = nullptr;
    void SetUp() override
    {
        m = make_machine();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override
    {
        snes_multitap_set(0, false);
        snes_multitap_set(1, false);
        snes_multitap_reset();
        MachineFixture::TearDown();
    }
    void taps(bool p1, bool p2)
    {
        snes_multitap_set(0, p1);
        snes_multitap_set(1, p2);
    }
    void wrio(bool io1, bool io2) { snes_write(m, 0x004201, (uint8_t)((io1 ? 0x40 : 0) | (io2 ? 0x80 : 0))); }
    void strobe()
    {
        snes_write(m, 0x004016, 1);
        snes_write(m, 0x004016, 0);
    }
};

TEST_F(PadPorts, AutoJoypadWithoutMultitapFollowsTheLivePads)
{
    snes_set_pad(0, SNES_BTN_B | SNES_BTN_RIGHT);
    EXPECT_EQ(snes_read(m, 0x004219), 0x81);
    EXPECT_EQ(snes_read(m, 0x004218), 0x00);
    EXPECT_EQ(snes_read(m, 0x00421C), 0x00);
    snes_set_pad(1, SNES_BTN_R | SNES_BTN_A);
    EXPECT_EQ(snes_read(m, 0x00421A), 0x90) << "A in bit 7, R in bit 4 of the low byte";
    EXPECT_EQ(snes_read(m, 0x00421B), 0x00);
}

TEST_F(PadPorts, SeatMap)
{
    struct Case {
        bool tap1, tap2, io1, io2;
        int seat[2][2]; // [port][line]
        int seats;
    };
    const Case cases[] = {
        {false, false, true, true, {{0, -1}, {1, -1}}, 2},
        {true, false, true, true, {{0, 1}, {4, -1}}, 5},
        {true, false, false, false, {{2, 3}, {4, -1}}, 5},
        {false, true, true, true, {{0, -1}, {1, 2}}, 5},
        {false, true, false, false, {{0, -1}, {3, 4}}, 5},
        {true, true, true, true, {{0, 1}, {4, 5}}, 8},
        {true, true, false, false, {{2, 3}, {6, 7}}, 8},
        {true, true, true, false, {{0, 1}, {6, 7}}, 8},
    };
    for (const Case& k : cases) {
        taps(k.tap1, k.tap2);
        wrio(k.io1, k.io2);
        for (int p = 0; p < 2; p++)
            for (int j = 0; j < 2; j++)
                EXPECT_EQ(snes_multitap_seat_of(p, j), k.seat[p][j])
                    << "taps " << k.tap1 << k.tap2 << " io " << k.io1 << k.io2 << " port " << p << " line " << j;
        EXPECT_EQ(snes_multitap_seats(), k.seats);
        EXPECT_EQ(snes_read(m, 0x004213), (k.io1 ? 0x40 : 0) | (k.io2 ? 0x80 : 0));
    }
}

TEST_F(PadPorts, SerialReadsSixteenBitsThenOnes)
{
    snes_set_pad(0, SNES_BTN_B | SNES_BTN_START | SNES_BTN_X);
    strobe();
    std::vector<int> bits;
    for (int i = 0; i < 17; i++) bits.push_back(snes_read(m, 0x004016) & 3);
    for (int i = 0; i < 16; i++) EXPECT_EQ(bits[i], (m->pad1 >> i) & 1) << "bit " << i;
    EXPECT_EQ(bits[16], 1);
    EXPECT_EQ(m->port_bit_index[0], 16);
}

TEST_F(PadPorts, SerialReadsWithAMultitapEndWithPresenceBits)
{
    taps(true, false);
    wrio(true, false);
    snes_set_pad(0, SNES_BTN_Y);
    snes_set_pad(1, SNES_BTN_L);
    strobe();
    uint16_t d0 = 0, d1 = 0;
    for (int i = 0; i < 16; i++) {
        uint8_t v = snes_read(m, 0x004016);
        d0 |= (uint16_t)((v & 1) << i);
        d1 |= (uint16_t)(((v >> 1) & 1) << i);
    }
    EXPECT_EQ(d0, SNES_BTN_Y);
    EXPECT_EQ(d1, SNES_BTN_L);
    EXPECT_EQ(snes_read(m, 0x004016), 0x03) << "seats 0 and 1 are present";
    EXPECT_EQ(snes_read(m, 0x004016), 0x03) << "then 1s on both lines";
}

TEST_F(PadPorts, StrobeHeldReportsTheMultitapSignature)
{
    taps(false, true);
    snes_write(m, 0x004016, 1);
    EXPECT_EQ(snes_read(m, 0x004017), 0x02);
    EXPECT_EQ(snes_read(m, 0x004017), 0x02) << "the position does not move while the strobe is high";
    m->pad1 = SNES_BTN_B; // the live pad counts only when no port has a multitap
    EXPECT_EQ(snes_read(m, 0x004016), 0x00) << "a port with a multitap elsewhere reads the seat's stored B";
    snes_multitap_set_pad(0, SNES_BTN_B);
    EXPECT_EQ(snes_read(m, 0x004016), 0x01);
}

TEST_F(PadPorts, AutoReadWithMultitapOnPortTwo)
{
    taps(false, true);
    for (int seat = 0; seat < 5; seat++) snes_multitap_set_pad(seat, (uint16_t)(1u << seat));
    struct Case {
        bool io2;
        int seat_a, seat_e; // seats in $421A/B and $421E/F
    };
    const Case cases[] = {{true, 1, 2}, {false, 3, 4}};
    for (const Case& k : cases) {
        wrio(false, k.io2);
        snes_multitap_auto_read(m);
        auto word = [&](uint16_t a) { return snes_read(m, a) | snes_read(m, (uint32_t)a + 1) << 8; };
        EXPECT_EQ(word(0x421A), 0x8000 >> k.seat_a) << "io2 " << k.io2;
        EXPECT_EQ(word(0x421E), 0x8000 >> k.seat_e) << "io2 " << k.io2;
        EXPECT_EQ(word(0x4218), 0x8000) << "seat 0 on port 1";
        EXPECT_EQ(word(0x421C), 0) << "port 1's second line carries no seat";
    }
}

TEST_F(PadPorts, Configuration)
{
    struct Case {
        const char* value;
        bool ok;
        int seats;
    };
    const Case cases[] = {
        {"port1", true, 5}, {"2", true, 5}, {"both", true, 8}, {"yes", false, 8}, {"", true, 8}, {"off", true, 2},
        {"8", true, 8},     {"none", true, 2},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(snes_multitap_configure(k.value), k.ok) << k.value;
        EXPECT_EQ(snes_multitap_seats(), k.seats) << k.value;
    }
}

TEST_F(PadPorts, BlockRoundTripsAndNormalisesFlags)
{
    taps(true, true);
    for (int seat = 0; seat < 8; seat++) snes_multitap_set_pad(seat, (uint16_t)(0x100 + seat));
    wrio(false, true);
    strobe();
    snes_read(m, 0x004016);
    uint8_t buf[SNES_PORT_BLOCK_SIZE];
    StateStream s;
    state_stream_mem_init(&s, buf, sizeof buf, true);
    EXPECT_TRUE(snes_multitap_serialize(&s));
    EXPECT_EQ(s.pos, (uint64_t)SNES_PORT_BLOCK_SIZE);
    EXPECT_EQ(buf[2], 0x01);  // seat 1's word, low byte
    EXPECT_EQ(buf[24], 1);    // multitap on port 1
    EXPECT_EQ(buf[27], 1);    // IOBit of port 2
    EXPECT_EQ(buf[44 + 1], 1) << "port 1, pair 1 (IOBit low) advanced once";

    ControllerPorts saved = g_ports;
    snes_multitap_reset();
    taps(false, false);
    buf[25] = 0x7F; // a flag byte other than 0/1 reads as set
    StateStream l;
    state_stream_mem_init(&l, buf, sizeof buf, false);
    EXPECT_TRUE(snes_multitap_serialize(&l));
    EXPECT_EQ(g_ports.multitap[1], 1);
    EXPECT_EQ(g_ports.seat_pad[7], saved.seat_pad[7]);
    EXPECT_EQ(g_ports.serial_bit[1], saved.serial_bit[1]);
    EXPECT_EQ(snes_multitap_seats(), 8);

    uint8_t short_buf[10] = {};
    StateStream t;
    state_stream_mem_init(&t, short_buf, sizeof short_buf, false);
    EXPECT_FALSE(snes_multitap_serialize(&t));
    EXPECT_EQ(g_ports.seat_pad[7], saved.seat_pad[7]) << "a short block changes nothing";
}

TEST_F(PadPorts, SerialPositionsNeverRunPastTheirCounters)
{
    strobe();
    for (int i = 0; i < 1000; i++) snes_read(m, 0x004017);
    EXPECT_EQ(g_ports.serial_bit[2], 255);
    EXPECT_EQ(m->port_bit_index[1], 16);
    EXPECT_EQ(snes_read(m, 0x004017) & 1, 1);
}

} // namespace
