// Network settings file and the local address list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/netplay/network_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"

namespace {
// Exercises reading and writing the key=value network settings text, and how the local address
// list picks the advertised address. Each test starts from a new directory and a fake provider
// reached through the hooks table. The tests change the file text, the settings fields or the hook
// slots, run a load, save or refresh, then compare the fields, the file and what the fake
// recorded.
struct NetworkSettingsFile : ::testing::Test {
    std::string root;
    std::string path;
    FakeNetplay fake;
    NetplayHooks hooks = {};
    NetplayNetworkSettings s;
    void SetUp() override
    {
        // The variable lets a plain http loopback server through, so a value inherited from the
        // shell would break the refusal checks.
        unsetenv("KORVANE_NETPLAY_TEST_SERVER");
        root = fresh_test_dir();
        path = root + "/saves/netplay/network settings";
        hooks = fake_netplay_hooks(&fake);
        // The hooks must be filled first, because the starting lobby address comes from the
        // provider behind them.
        netplay_network_settings_init(&s, &hooks);
    }
    void write(const std::string& text)
    {
        std::filesystem::create_directories(root + "/saves/netplay");
        write_whole_file(path, text);
    }
};
}   // namespace

TEST_F(NetworkSettingsFile, StartValues)
{
    EXPECT_STREQ(s.lobby_url, "https://lobby.example.invalid");
    EXPECT_STREQ(s.advertised_ip, "Detecting...");
    EXPECT_STREQ(s.host_port, "7777");
    // Placeholder text shares the field with real addresses, so the usability check has to tell
    // them apart.
    EXPECT_FALSE(netplay_advertised_ip_usable(&s));
}

TEST_F(NetworkSettingsFile, CrlfAndLfReadTheSame)
{
    // A carriage return left on a value would fail these comparisons, for example "7790\r" against
    // "7790".
    write("lobby_url=https://a.example\r\npreferred_ip=10.0.0.2\r\npreferred_port=7790\r\n");
    ASSERT_TRUE(netplay_load_network_settings(&s, &hooks, root.c_str()));
    EXPECT_STREQ(s.lobby_url, "https://a.example");
    EXPECT_STREQ(s.preferred_ip, "10.0.0.2");
    EXPECT_STREQ(s.advertised_ip, "10.0.0.2");
    EXPECT_STREQ(s.host_port, "7790");
    EXPECT_EQ(fake.lobby_url, "https://a.example");   // handed to the provider
}

TEST_F(NetworkSettingsFile, EmptyValuesUnknownKeysAndLaterLines)
{
    // An empty value does not erase an earlier one, while a later non-empty value wins, so port 1
    // becomes 2. The line without an equals sign and the unknown key must not stop the parse,
    // since the port lines follow them.
    write("preferred_ip=10.0.0.2\npreferred_ip=\nnonsense\ncolour=blue\npreferred_port=1\npreferred_port=2\n");
    netplay_load_network_settings(&s, &hooks, root.c_str());
    EXPECT_STREQ(s.preferred_ip, "10.0.0.2");
    EXPECT_STREQ(s.host_port, "2");
}

TEST_F(NetworkSettingsFile, OnlyHttpsServersReachTheProvider)
{
    write("lobby_url=http://lobby.example.org\n");
    netplay_load_network_settings(&s, &hooks, root.c_str());
    EXPECT_STREQ(s.lobby_url, "https://lobby.example.invalid");
    EXPECT_EQ(fake.called("set_lobby_server_url"), 1);   // the provider's own address, unchanged
    EXPECT_EQ(fake.lobby_url, "https://lobby.example.invalid");

    write("lobby_url=http://127.0.0.1:9000\n");
    netplay_load_network_settings(&s, &hooks, root.c_str());
    EXPECT_STREQ(s.lobby_url, "https://lobby.example.invalid");
    // The file is the same as for the load before, so only the variable changes the result. It
    // therefore has to be looked up at load time.
    setenv("KORVANE_NETPLAY_TEST_SERVER", "1", 1);
    netplay_load_network_settings(&s, &hooks, root.c_str());
    EXPECT_STREQ(s.lobby_url, "http://127.0.0.1:9000");
    unsetenv("KORVANE_NETPLAY_TEST_SERVER");
}

TEST_F(NetworkSettingsFile, SavedUnderSavesNetplayThroughATemporaryFile)
{
    // Saving writes the advertised address under the preferred_ip key; the preferred_ip field is
    // not set here.
    std::strcpy(s.advertised_ip, "192.168.0.9");
    std::strcpy(s.host_port, "7801");
    ASSERT_TRUE(netplay_save_network_settings(&s, root.c_str()));
    EXPECT_EQ(read_whole_file(path),
              "lobby_url=https://lobby.example.invalid\npreferred_ip=192.168.0.9\npreferred_port=7801\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A write that cannot happen leaves the old file.
    std::filesystem::create_directory(path + ".tmp");
    // The directory occupies the temporary file's name, so opening it for writing fails. Port 1
    // would show in the file if saving wrote over it directly.
    std::strcpy(s.host_port, "1");
    EXPECT_FALSE(netplay_save_network_settings(&s, root.c_str()));
    EXPECT_NE(read_whole_file(path).find("preferred_port=7801"), std::string::npos);
}

TEST_F(NetworkSettingsFile, LocalAddresses)
{
    netplay_refresh_lan_addresses(&s, &hooks);
    ASSERT_EQ(s.lan_count, 1);
    EXPECT_STREQ(s.lan[0].address, "127.0.0.1");
    EXPECT_STREQ(s.lan[0].label, "Loopback");
    EXPECT_STREQ(s.advertised_ip, "127.0.0.1");
    EXPECT_TRUE(netplay_advertised_ip_usable(&s));

    // A preferred address that is gone is replaced by the first one, which
    // the next save writes back.
    std::strcpy(s.preferred_ip, "10.9.9.9");
    netplay_refresh_lan_addresses(&s, &hooks);
    EXPECT_STREQ(s.preferred_ip, "127.0.0.1");
    ASSERT_TRUE(netplay_save_network_settings(&s, root.c_str()));
    EXPECT_NE(read_whole_file(path).find("preferred_ip=127.0.0.1"), std::string::npos);

    // Only the fallback slot: labelled "Local network".
    hooks.get_local_address = nullptr;
    netplay_refresh_lan_addresses(&s, &hooks);
    ASSERT_EQ(s.lan_count, 1);
    EXPECT_STREQ(s.lan[0].label, "Local network");

    // Neither: "Unavailable", which cannot host.
    hooks.local_address = nullptr;
    netplay_refresh_lan_addresses(&s, &hooks);
    EXPECT_EQ(s.lan_count, 0);
    EXPECT_STREQ(s.advertised_ip, "Unavailable");
    EXPECT_FALSE(netplay_advertised_ip_usable(&s));
}

TEST_F(NetworkSettingsFile, DuplicateAndEmptyAddressRowsAreSkipped)
{
    hooks.get_local_address = [](void*, int32_t i, NetplayLocalAddressRow* row) -> int32_t {
        static const char* const addrs[] = {"10.0.0.1", "", "10.0.0.1", "10.0.0.2"};
        // Zero ends the list; an empty address still returns 1, so it must be skipped without
        // ending the scan.
        if (i >= 4) return 0;
        std::strcpy(row->address, addrs[i]);
        // Copying the label has to be bounded and add its own terminator, which gives 63
        // characters here.
        std::memset(row->label, 'L', sizeof row->label);   // no terminator
        return 1;
    };
    netplay_refresh_lan_addresses(&s, &hooks);
    ASSERT_EQ(s.lan_count, 2);
    EXPECT_STREQ(s.lan[1].address, "10.0.0.2");
    EXPECT_EQ(std::strlen(s.lan[0].label), 63u);
}
