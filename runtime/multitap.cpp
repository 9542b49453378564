// Controller ports and multitap.
//
// Seat behind each data line (D0 / D1):
//
//   configuration     port 1                          port 2
//   no multitap       seat 0 / none                   seat 1 / none
//   port 1 only       IOBit high 0 / 1, low 2 / 3     seat 4 / none
//   port 2 only       seat 0 / none                   IOBit high 1 / 2, low 3 / 4
//   both              IOBit high 0 / 1, low 2 / 3     IOBit high 4 / 5, low 6 / 7
//
// Every seat index used below comes from this table (0-7), every serial
// position is a byte (the counters stop at 255), so no guest sequence of
// strobes and reads indexes outside the block.
#include "runtime/multitap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/machine.h"
#include "runtime/state_stream.h"

ControllerPorts g_ports;

static bool any_multitap() { return g_ports.multitap[0] || g_ports.multitap[1]; }

// A multitap turns a port's one seat into four, hence 3 more for each: both ports give 2 + 3 + 3 =
// 8.
int snes_multitap_seats() { return 2 + 3 * (g_ports.multitap[0] ? 1 : 0) + 3 * (g_ports.multitap[1] ? 1 : 0); }

bool snes_multitap_port_enabled(int port) { return port >= 0 && port <= 1 && g_ports.multitap[port]; }

static void mark_present()
{
    // Marks are only added here; snes_multitap_reset zeroes them first and so rebuilds the list
    // exactly.
    int n = snes_multitap_seats();
    for (int i = 0; i < n; i++) g_ports.seat_present[i] = 1;
}

void snes_multitap_set(int port, bool on)
{
    if (port < 0 || port > 1) return;
    uint8_t v = on ? 1 : 0;
    if (g_ports.multitap[port] == v) return;
    g_ports.multitap[port] = v;
    mark_present();
}

void snes_multitap_set_pad(int seat, uint16_t bits)
{
    if (seat >= 0 && seat < 8) g_ports.seat_pad[seat] = bits & 0x0FFF;
}

uint16_t snes_multitap_get_pad(int seat) { return (seat >= 0 && seat < 8) ? g_ports.seat_pad[seat] : 0; }

int snes_multitap_seat_of(int port, int line)
{
    if (port < 0 || port > 1 || line < 0 || line > 1) return -1;
    const uint8_t* mt = g_ports.multitap;
    if (port == 0) {
        if (!mt[0]) return line == 0 ? 0 : -1;
        // The IOBit picks the pad pair and the line picks the pad in it: IOBit low on D1 gives 2 +
        // 1 = seat 3.
        return (g_ports.iobit[0] ? 0 : 2) + line;
    }
    // Port 2's seats are numbered after port 1's, so they start at 4 when port 1 has a multitap
    // and at 1 when it has a single pad.
    if (!mt[1]) return line == 0 ? (mt[0] ? 4 : 1) : -1;
    if (mt[0]) return (g_ports.iobit[1] ? 4 : 6) + line;
    return (g_ports.iobit[1] ? 1 : 3) + line;
}

void snes_multitap_set_wrio(SnesMachine*, uint8_t value)
{
    g_ports.iobit[0] = (value >> 6) & 1;
    g_ports.iobit[1] = (value >> 7) & 1;
}

uint8_t snes_multitap_read_rdio() { return (uint8_t)((g_ports.iobit[0] ? 0x40 : 0) | (g_ports.iobit[1] ? 0x80 : 0)); }

static void latch(SnesMachine* m)
{
    // With no multitap the machine's pad words are the source and overwrite the stored ones;
    // otherwise the words from snes_multitap_set_pad stand.
    if (!any_multitap() && m) {
        g_ports.seat_pad[0] = m->pad1 & 0x0FFF;
        g_ports.seat_pad[1] = m->pad2 & 0x0FFF;
    }
    // Serial reads work from this copy, so a pad change by the host in the middle of a read cannot
    // mix two button words.
    std::memcpy(g_ports.seat_latched, g_ports.seat_pad, sizeof g_ports.seat_latched);
    std::memset(g_ports.serial_bit, 0, sizeof g_ports.serial_bit);
    if (m) {
        m->port_shift[0] = g_ports.seat_latched[0];
        m->port_shift[1] = g_ports.seat_latched[1];
        m->port_bit_index[0] = m->port_bit_index[1] = 0;
    }
}

void snes_multitap_strobe(SnesMachine* m, uint8_t value)
{
    if (!m) return;
    uint8_t bit = value & 1;
    // Every write of 1 latches, and so does the change from 1 to 0, which takes the newest pads
    // before shifting starts. A repeated 0 does nothing, so it does not rewind a read in progress.
    if (bit == 1 || bit != m->port_strobe) latch(m);
    m->port_strobe = bit;
}

static uint8_t data_bit(const SnesMachine* m, int port, int line, uint32_t n)
{
    int seat = snes_multitap_seat_of(port, line);
    if (seat < 0) return 0;
    // While the strobe is high nothing shifts. A multitap answers a fixed 0 on D0 and 1 on D1, by
    // which a game can recognise it; a plain pad shows the current state of B, its bit 0.
    if (m->port_strobe) {
        if (g_ports.multitap[port]) return line == 0 ? 0 : 1;
        if (!any_multitap()) return (uint8_t)(((seat == 0 ? m->pad1 : m->pad2)) & 1);
        return (uint8_t)(g_ports.seat_pad[seat] & 1);
    }
    // Positions 0-11 are the buttons; 12-15 read 0 because latched words hold 12 bits.
    if (n < 16) return (uint8_t)((g_ports.seat_latched[seat] >> n) & 1);
    // The 17th bit of a multitap line tells whether the seat is present. Later positions, and a
    // plain pad from position 16 on, read 1.
    if (n == 16 && g_ports.multitap[port]) return g_ports.seat_present[seat] ? 1 : 0;
    return 1;
}

uint8_t snes_multitap_serial_read(SnesMachine* m, int port)
{
    if (!m || port < 0 || port > 1) return 1;
    // Each pad pair has its own counter, so switching the IOBit halfway leaves the other pair's
    // position where it was.
    int pair = (g_ports.multitap[port] && !g_ports.iobit[port]) ? 1 : 0;
    uint8_t& counter = g_ports.serial_bit[port * 2 + pair];
    uint32_t n = counter;
    uint8_t v = (uint8_t)(data_bit(m, port, 0, n) | (data_bit(m, port, 1, n) << 1));
    if (!m->port_strobe) {
        // Stopping at 255 instead of wrapping keeps long reads at 1; a wrap to 0 would send the
        // buttons again.
        if (counter < 255) counter++;
        if (!g_ports.multitap[port] && m->port_bit_index[port] < 16) m->port_bit_index[port]++;
    }
    return v;
}

// Serial order starts at bit 0, but the auto-joypad registers hold the first bit in bit 15: B goes
// from 0x0001 to 0x8000, A from 0x0100 to 0x0080.
static uint16_t reverse16(uint16_t v)
{
    uint16_t r = 0;
    for (int i = 0; i < 16; i++)
        if (v & (1u << i)) r |= (uint16_t)(0x8000u >> i);
    return r;
}

void snes_multitap_auto_read(SnesMachine* m)
{
    latch(m);
    for (int p = 0; p < 2; p++) {
        for (int j = 0; j < 2; j++) {
            int seat = snes_multitap_seat_of(p, j);
            // Register order is line first, then port: port 1 D0, port 2 D0, port 1 D1, port 2 D1.
            // Port 2 on D1 is 1 * 2 + 1 = 3, read at $421E/F.
            g_ports.autojoy[j * 2 + p] = seat >= 0 ? reverse16(g_ports.seat_latched[seat]) : 0;
        }
    }
    for (int p = 0; p < 2; p++) {
        int pair = (g_ports.multitap[p] && !g_ports.iobit[p]) ? 1 : 0;
        // The automatic read used up 16 bits, so a serial read that follows goes on at position
        // 16, the presence bit of a multitap. The pair not selected stays at 0 from the latch.
        g_ports.serial_bit[p * 2 + pair] = 16;
    }
    if (m) m->port_bit_index[0] = m->port_bit_index[1] = 16;
    g_ports.autojoy_valid = 1;
}

uint8_t snes_multitap_read_autojoy(SnesMachine* m, uint16_t address)
{
    if (address < 0x4218 || address > 0x421F) return 0;
    int k = (address - 0x4218) / 2;
    uint16_t word = 0;
    // Without a multitap the registers follow the machine's current pad words, not the latched
    // ones, and $421C-$421F read 0. With one they give the last automatic read, or 0 before the
    // first.
    if (!any_multitap()) {
        if (k == 0) word = m ? reverse16(m->pad1) : 0;
        else if (k == 1) word = m ? reverse16(m->pad2) : 0;
    } else if (g_ports.autojoy_valid) {
        word = g_ports.autojoy[k];
    }
    return (address & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
}

void snes_multitap_reset()
{
    // The multitap choice is configuration, not console state, so it outlives the reset.
    uint8_t mt0 = g_ports.multitap[0], mt1 = g_ports.multitap[1];
    g_ports = ControllerPorts{};
    g_ports.multitap[0] = mt0;
    g_ports.multitap[1] = mt1;
    mark_present();
}

// Block layout (58 bytes): 0 seat_pad 8 x u16, 16 seat_present 8 bytes,
// 24 multitap 2, 26 iobit 2, 28 seat_latched 8 x u16, 44 serial_bit 4,
// 48 autojoy 4 x u16, 56 autojoy_valid, 57 reserved.
bool snes_multitap_serialize(StateStream* s)
{
    if (!s || !s->transfer) return false;
    bool loading = state_stream_loading(s);
    // The transfer runs on a copy, so a load that fails partway leaves g_ports untouched; only a
    // complete one is stored at the end.
    ControllerPorts t = g_ports;
    for (uint16_t& w : t.seat_pad) state_u16(s, w);
    state_bytes(s, t.seat_present, 8);
    state_bytes(s, t.multitap, 2);
    state_bytes(s, t.iobit, 2);
    for (uint16_t& w : t.seat_latched) state_u16(s, w);
    state_bytes(s, t.serial_bit, 4);
    for (uint16_t& w : t.autojoy) state_u16(s, w);
    state_u8(s, t.autojoy_valid);
    state_u8(s, t.reserved);
    if (!loading) return !s->error;
    if (s->error) return false;
    // Flag bytes are normalised and pad words keep their 12 bits; every
    // serial position 0-255 is one the counters can hold.
    for (uint16_t& w : t.seat_pad) w &= 0x0FFF;
    for (uint8_t& f : t.seat_present) f = f ? 1 : 0;
    for (uint8_t& f : t.multitap) f = f ? 1 : 0;
    for (uint8_t& f : t.iobit) f = f ? 1 : 0;
    t.autojoy_valid = t.autojoy_valid ? 1 : 0;
    t.reserved = 0;
    g_ports = t;
    return true;
}

bool snes_multitap_configure(const char* value)
{
    if (!value || !*value) return true;
    int p1, p2;
    // The digits are not one scale: "1" and "2" name a port, while "8" is the seat count with
    // both.
    if (!std::strcmp(value, "off") || !std::strcmp(value, "none") || !std::strcmp(value, "0")) p1 = p2 = 0;
    else if (!std::strcmp(value, "port1") || !std::strcmp(value, "1")) p1 = 1, p2 = 0;
    else if (!std::strcmp(value, "port2") || !std::strcmp(value, "2")) p1 = 0, p2 = 1;
    else if (!std::strcmp(value, "both") || !std::strcmp(value, "8")) p1 = p2 = 1;
    else {
        std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n", value);
        return false;
    }
    snes_multitap_set(0, p1 != 0);
    snes_multitap_set(1, p2 != 0);
    std::fprintf(stderr, "korvane: multitap port1=%d port2=%d (%d seats)\n", p1, p2, snes_multitap_seats());
    return true;
}

void snes_multitap_apply_env()
{
    static bool s_done;
    if (s_done) return;
    // Set before the value is parsed, so a rejected value is reported once and not on every call.
    s_done = true;
    snes_multitap_configure(std::getenv("SNES_MULTITAP"));
}
