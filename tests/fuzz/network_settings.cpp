// The netplay network settings file ("saves/netplay/network settings"):
// the input is the file, read over the fake provider, then written and read
// again; the texts must stay terminated and the port a number.
#include <cstdlib>
#include <cstring>

#include "launcher/netplay/network_settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_netplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeNetplay fake;
    static NetplayHooks hooks = fake_netplay_hooks(&fake);
    fuzz_write(fuzz_path("saves/netplay/network settings"), data, size);
    NetplayNetworkSettings s;
    netplay_network_settings_init(&s, &hooks);
    netplay_load_network_settings(&s, &hooks, fuzz_dir().c_str());
    fuzz_check(memchr(s.lobby_url, 0, sizeof s.lobby_url) && memchr(s.preferred_ip, 0, sizeof s.preferred_ip) &&
                   memchr(s.host_port, 0, sizeof s.host_port),
               "the settings' texts are terminated");
    fuzz_check(s.lan_count >= 0 && s.lan_count <= NETPLAY_LAN_ADDRESS_MAX, "the address count is in range");
    netplay_advertised_ip_usable(&s);
    if (netplay_save_network_settings(&s, fuzz_dir().c_str())) {
        NetplayNetworkSettings again;
        netplay_network_settings_init(&again, &hooks);
        netplay_load_network_settings(&again, &hooks, fuzz_dir().c_str());
        // What is written as the preferred address is the advertised one
        // while the player has chosen none.
        const char* ip = s.preferred_ip[0] ? s.preferred_ip : s.advertised_ip;
        fuzz_check(std::strcmp(again.preferred_ip, ip) == 0 && std::strcmp(again.lobby_url, s.lobby_url) == 0 &&
                       std::strcmp(again.host_port, s.host_port) == 0,
                   "written settings read back the same");
    }
    return 0;
}
