// Transfer Pak ports, paths and the host's accessory record.
#include "launcher/media/transfer_pak.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/desktop_config.h"

TEST(TransferPak, ValidPorts)
{
    // The count starts from the players, with zero taken as two and eight giving four. The pad
    // ports then cap it unless the pak has its own port: 4 players on 2 pad ports get 2, or 4 with
    // own_port.
    struct Case {
        int32_t players, pad_ports;
        bool own_port;
        int valid;
    } cases[] = {
        {4, 4, false, 4}, {2, 4, false, 2}, {0, 4, false, 2}, {8, 4, false, 4},
        {4, 2, false, 2}, {4, 2, true, 4},  {4, 0, false, 0}, {4, 0, true, 4},
    };
    // Ports -1 and 4 probe just outside the range on either side.
    for (const Case& c : cases) {
        for (int port = -1; port <= 4; ++port)
            EXPECT_EQ(tpak_port_valid(port, c.players, c.pad_ports, c.own_port), port >= 0 && port < c.valid)
                << c.players << " players, " << c.pad_ports << " pad ports, port " << port;
    }
}

TEST(TransferPak, SettersAndSwitch)
{
    static DesktopConfig cfg;
    cfg = {};
    // Starts at -1 so that the 1 below can only come from inserting the cartridge.
    cfg.battery_save_switch[1] = -1;
    ASSERT_TRUE(tpak_set_rom(&cfg, 1, "/gb/Pocket.gbc"));
    EXPECT_EQ(cfg.battery_save_switch[1], 1);  // inserting turns the pak on
    EXPECT_TRUE(tpak_is_on(&cfg, 1));
    ASSERT_TRUE(tpak_set_save(&cfg, 1, "/gb/Pocket.srm"));
    EXPECT_FALSE(tpak_set_rom(&cfg, 1, std::string(512, 'x').c_str()));
    EXPECT_STREQ(cfg.transfer_pak_rom[1], "/gb/Pocket.gbc");  // too long: refused, not cut
    // Clearing empties both paths and leaves the switch at 0, not back at -1.
    tpak_clear(&cfg, 1);
    EXPECT_STREQ(cfg.transfer_pak_rom[1], "");
    EXPECT_STREQ(cfg.battery_save_path[1], "");
    EXPECT_EQ(cfg.battery_save_switch[1], 0);
    EXPECT_FALSE(tpak_is_on(&cfg, 1));
    EXPECT_FALSE(tpak_set_rom(&cfg, 4, "/gb/x.gb"));
    EXPECT_FALSE(tpak_set_rom(&cfg, -1, "/gb/x.gb"));
}

static int32_t fake_pak_info(const char* cart, const char* save, uint8_t* record)
{
    if (std::strstr(cart, "fail")) return 0;
    // No string in the record has a terminator, so the lengths checked below hold only if the
    // reader ends each text itself.
    std::memset(record, 'A', TPAK_RECORD_SIZE);  // a host that fills every byte
    // The icon tells whether a save path arrived: 1 means the reader passed null for an unset
    // save, 3 that it passed the path.
    int32_t icon = save ? 3 : 1;
    std::memcpy(record + 148, &icon, 4);
    return 1;
}

TEST(TransferPak, HostRecordIsTerminated)
{
    static DesktopConfig cfg;
    cfg = {};
    PakInfo info;
    EXPECT_FALSE(tpak_read_info(fake_pak_info, &cfg, 0, &info));  // no cartridge
    tpak_set_rom(&cfg, 0, "/gb/Game.gb");
    ASSERT_TRUE(tpak_read_info(fake_pak_info, &cfg, 0, &info));
    EXPECT_EQ(std::strlen(info.cart_title), 95u);
    EXPECT_EQ(std::strlen(info.save_status), 31u);
    EXPECT_EQ(std::strlen(info.cart_id), 15u);
    EXPECT_EQ(info.status_icon, 1);
    tpak_set_save(&cfg, 0, "/gb/Game.srm");
    ASSERT_TRUE(tpak_read_info(fake_pak_info, &cfg, 0, &info));
    EXPECT_EQ(info.status_icon, 3);
    // The host's failure must also wipe the previous result, so the icon drops from 3 to 0.
    tpak_set_rom(&cfg, 0, "/gb/fail.gb");
    EXPECT_FALSE(tpak_read_info(fake_pak_info, &cfg, 0, &info));
    EXPECT_EQ(info.status_icon, 0);
    EXPECT_FALSE(tpak_read_info(nullptr, &cfg, 0, &info));
}
