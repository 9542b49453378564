// Transfer Pak paths of the N64 controller ports: the Game Boy cartridge
// each port's pak holds, its battery-save file and the pak's switch, kept in
// the settings record; and the accessory record the host fills about them.
//
// Accessory record (152 bytes, filled by the host's hook):
//   0   i32 (host's own, not read)   4   char[96] cart_title
//   100 char[32] save_status         132 char[16] cart_id
//   148 i32 status_icon (1..4 a status picture, else the neutral one)
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;

enum { TPAK_PORTS = 4, TPAK_RECORD_SIZE = 152 };

struct PakInfo {
    int32_t host_value;
    char cart_title[96];
    char save_status[32];
    char cart_id[16];
    int32_t status_icon;
};
static_assert(sizeof(PakInfo) == TPAK_RECORD_SIZE, "PakInfo is the host's 152-byte record");

typedef int32_t (*PakInfoFn)(const char* cart_path, const char* save_path, uint8_t* record);

// Which ports carry an accessory: below the smaller of 4 and the player
// count (0 reads as 2), and below the pad-port count unless every player has
// a port of their own.
bool tpak_port_valid(int32_t port, int32_t player_count, int32_t pad_port_count, bool port_per_player);
// The setters refuse a path that does not fit its 511-character field (false,
// nothing changed). A cartridge switches the pak on.
bool tpak_set_rom(DesktopConfig* cfg, int32_t port, const char* path);
bool tpak_set_save(DesktopConfig* cfg, int32_t port, const char* path);
void tpak_clear(DesktopConfig* cfg, int32_t port);
// Whether the pak of a port is on (switch 1, or 0 with a cartridge).
bool tpak_is_on(const DesktopConfig* cfg, int32_t port);
// Asks the host about a port's cartridge; false (info zeroed) without a
// hook, without a cartridge or when the hook fails. The host's texts are
// terminated within their fields whatever it wrote.
bool tpak_read_info(PakInfoFn hook, const DesktopConfig* cfg, int32_t port, PakInfo* info);
