// Controller ports and multitap: two ports, each optionally carrying a
// four-seat multitap (2, 5 or 8 seats). The host sets one 12-bit button word
// per seat each frame; the guest reads them through the auto-joypad
// registers $4218-$421F or serially through $4016/$4017 after a strobe.
// IOBit ($4201 bits 6/7) picks a multitap's pad pair; $4213 reads it back.
#pragma once
#include <cstdint>

struct SnesMachine;
struct StateStream;

enum : uint32_t { SNES_PORT_BLOCK_SIZE = 58 };

// The controller-port block (stored as 58 bytes, field by field).
struct ControllerPorts {
    uint16_t seat_pad[8];     //  0 button words of seats 0-7 (12 bits)
    uint8_t seat_present[8];  // 16 1 for every seat of the configuration
    uint8_t multitap[2];      // 24 a multitap on port 1, port 2
    uint8_t iobit[2];         // 26 IOBit of port 1 ($4201 bit 6), port 2 (bit 7)
    uint16_t seat_latched[8]; // 28 words latched by the last strobe / auto-joypad read
    uint8_t serial_bit[4];    // 44 serial position, index port * 2 + pair
    uint16_t autojoy[4];      // 48 $4218/9, $421A/B, $421C/D, $421E/F
    uint8_t autojoy_valid;    // 56 an auto-joypad read has happened
    uint8_t reserved;         // 57
};
static_assert(sizeof(ControllerPorts) == 58, "ControllerPorts mirrors the 58-byte stored block");

extern ControllerPorts g_ports;

int snes_multitap_seats();
bool snes_multitap_port_enabled(int port);
void snes_multitap_set(int port, bool on);
// Stores bits & $FFF for seats 0-7; other seats are ignored.
void snes_multitap_set_pad(int seat, uint16_t bits);
// The stored word of a seat (0 for a seat outside 0-7).
uint16_t snes_multitap_get_pad(int seat);
// Seat behind (port, data line) under the current configuration and IOBits,
// or -1 when the line carries none.
int snes_multitap_seat_of(int port, int line);
void snes_multitap_set_wrio(SnesMachine* m, uint8_t value);
uint8_t snes_multitap_read_rdio();
void snes_multitap_strobe(SnesMachine* m, uint8_t value);
uint8_t snes_multitap_serial_read(SnesMachine* m, int port);
void snes_multitap_auto_read(SnesMachine* m);
uint8_t snes_multitap_read_autojoy(SnesMachine* m, uint16_t address);
void snes_multitap_reset();
// The 58-byte block. A load normalises flag bytes and pad words; after a
// short transfer (the stream's error flag set) the ports are left unchanged
// and false is returned.
bool snes_multitap_serialize(StateStream* s);
// An SNES_MULTITAP value: null or empty changes nothing; "off"/"none"/"0",
// "port1"/"1", "port2"/"2", "both"/"8" set the ports and print
// "korvane: multitap port1=%d port2=%d (%d seats)"; anything else prints the
// not-understood line, changes nothing and returns false.
bool snes_multitap_configure(const char* value);
// snes_multitap_configure(getenv("SNES_MULTITAP")) on the first call only
// (the frame runner's first frame).
void snes_multitap_apply_env();
