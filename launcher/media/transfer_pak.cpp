// Transfer Pak paths and the host's accessory record (see the header).
#include "launcher/media/transfer_pak.h"

#include <cstdio>
#include <cstring>

#include "desktop/desktop_config.h"
#include "launcher/media/media_file.h"

// Dividing the whole array by the port count gives one port's row, so a row that stops being 512
// bytes breaks the build instead of disagreeing with the size store passes to snprintf.
static_assert(sizeof(((DesktopConfig*)nullptr)->transfer_pak_rom) / TPAK_PORTS == 512, "512-character paths");

// With player_count 0 and one pad port the limit goes from 2 to 1, so just port 0 passes; with
// port_per_player set, ports 0 and 1 pass. A negative pad count becomes a limit of 0, which no
// port meets.
bool tpak_port_valid(int32_t port, int32_t player_count, int32_t pad_port_count, bool port_per_player)
{
    int32_t players = player_count > 0 ? player_count : 2;
    int32_t limit = players < TPAK_PORTS ? players : TPAK_PORTS;
    if (!port_per_player && pad_port_count < limit) limit = pad_port_count < 0 ? 0 : pad_port_count;
    return port >= 0 && port < limit;
}

// The length is tested before the write, so a refused path leaves the old one in place. Null is
// stored as an empty path.
static bool store(char* field, const char* path)
{
    if (!path) path = "";
    if (std::strlen(path) > MEDIA_PATH_MAX) return false;
    std::snprintf(field, 512, "%s", path);
    return true;
}

bool tpak_set_rom(DesktopConfig* cfg, int32_t port, const char* path)
{
    // store stands last in the chain because it writes: the record and port must have passed
    // before the row is indexed.
    if (!cfg || port < 0 || port >= TPAK_PORTS || !store(cfg->transfer_pak_rom[port], path)) return false;
    // Storing an empty path removes the cartridge but leaves the switch as it was.
    if (cfg->transfer_pak_rom[port][0]) cfg->battery_save_switch[port] = 1;
    return true;
}

bool tpak_set_save(DesktopConfig* cfg, int32_t port, const char* path)
{
    if (!cfg || port < 0 || port >= TPAK_PORTS) return false;
    return store(cfg->battery_save_path[port], path);
}

void tpak_clear(DesktopConfig* cfg, int32_t port)
{
    if (!cfg || port < 0 || port >= TPAK_PORTS) return;
    cfg->transfer_pak_rom[port][0] = 0;
    cfg->battery_save_path[port][0] = 0;
    // The switch returns to 0, which follows the cartridge, so tpak_is_on is false until a
    // cartridge is set again.
    cfg->battery_save_switch[port] = 0;
}

bool tpak_is_on(const DesktopConfig* cfg, int32_t port)
{
    if (!cfg || port < 0 || port >= TPAK_PORTS) return false;
    int32_t sw = cfg->battery_save_switch[port];
    // Switch values other than 0 and 1 read as off, even with a cartridge.
    return sw == 1 || (sw == 0 && cfg->transfer_pak_rom[port][0]);
}

bool tpak_read_info(PakInfoFn hook, const DesktopConfig* cfg, int32_t port, PakInfo* info)
{
    if (!info) return false;
    std::memset(info, 0, sizeof *info);
    if (!hook || !cfg || port < 0 || port >= TPAK_PORTS || !cfg->transfer_pak_rom[port][0]) return false;
    const char* save = cfg->battery_save_path[port][0] ? cfg->battery_save_path[port] : nullptr;
    // The hook fills a local buffer that is copied only on success, so a hook that fails halfway
    // leaves info zeroed.
    uint8_t record[TPAK_RECORD_SIZE] = {};
    if (!hook(cfg->transfer_pak_rom[port], save, record)) return false;
    std::memcpy(info, record, sizeof *info);
    info->cart_title[sizeof info->cart_title - 1] = 0;
    info->save_status[sizeof info->save_status - 1] = 0;
    info->cart_id[sizeof info->cart_id - 1] = 0;
    return true;
}
