// Transfer Pak: the host's 152-byte accessory record about a port's Game
// Boy cartridge is outside input to the launcher. Input layout: i32 the
// hook's return, the 152-byte record, then the cartridge path and the save
// path (each up to a NUL) and a port byte. The paths are set and the record
// read; its texts end inside their fields whatever the host wrote.
#include <cstring>
#include <memory>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/media/transfer_pak.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int32_t g_status;
uint8_t g_record[TPAK_RECORD_SIZE];

int32_t pak_info(const char*, const char*, uint8_t* record)
{
    std::memcpy(record, g_record, sizeof g_record);
    return g_status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<DesktopConfig> cfg(new DesktopConfig);
    std::memset(cfg.get(), 0, sizeof *cfg);
    FuzzReader r = {data, size, 0};
    g_status = r.i32();
    std::memset(g_record, 0, sizeof g_record);
    std::string rec = r.bytes(sizeof g_record);
    std::memcpy(g_record, rec.data(), rec.size());
    const std::string cart = r.text(), save = r.text();
    const int32_t port = (int8_t)r.u8();
    tpak_port_valid(port, 4, 4, false);
    tpak_set_rom(cfg.get(), port, cart.c_str());
    tpak_set_save(cfg.get(), port, save.c_str());
    tpak_is_on(cfg.get(), port);
    PakInfo info;
    std::memset(&info, 0x41, sizeof info);
    if (tpak_read_info(pak_info, cfg.get(), port, &info)) {
        fuzz_check(std::memchr(info.cart_title, 0, sizeof info.cart_title) &&
                       std::memchr(info.save_status, 0, sizeof info.save_status) &&
                       std::memchr(info.cart_id, 0, sizeof info.cart_id),
                   "the host's texts end inside their fields");
    }
    tpak_clear(cfg.get(), port);
    return 0;
}
