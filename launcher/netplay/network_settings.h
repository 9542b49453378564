// The few netplay settings the launcher keeps between runs: the lobby server
// address, the preferred IP to advertise when hosting a LAN/Direct IP lobby,
// and the preferred port; plus the list of local addresses the provider
// offers. The record lives inside the launcher's netplay UI block.
//
// File "saves/netplay/network settings" under the launcher's working folder
// (no extension), one "key=value" per line:
//   lobby_url       the lobby server URL   (255 characters kept)
//   preferred_ip    advertised and preferred IP (63)
//   preferred_port  host port              (15)
// Lines end at the first LF or CR; lines without '=', empty values and other
// keys are skipped; a later line of the same key wins. The file is written
// through "%s.tmp" and a rename.
//
// A lobby server address is only taken when it is https (netplay_text.h);
// anything else in the file is ignored and never handed to the provider.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetplayHooks;

enum { NETPLAY_LAN_ADDRESS_MAX = 8 };

struct NetplayLanAddress {
    char address[64];
    char label[64];               // adapter label
};

struct NetplayNetworkSettings {
    char lobby_url[256];          // the provider's address, then the file's
    char advertised_ip[64];       // shown and used by the Host Lobby dialog; "Detecting..." at start
    char preferred_ip[64];        // what the player last chose; empty until chosen
    char host_port[16];           // "7777" at start
    NetplayLanAddress lan[NETPLAY_LAN_ADDRESS_MAX];
    int32_t lan_count;
};

// The start values: the provider's lobby_server_url, "Detecting...", "7777".
void netplay_network_settings_init(NetplayNetworkSettings* s, const NetplayHooks* hooks);
// "<root>/saves/netplay/network settings" ("." for a null or empty root).
bool netplay_network_settings_path(const char* root, char* out, size_t out_size);
// Reads the file when it exists; afterwards a non-empty (and allowed) URL is
// handed to set_lobby_server_url. Returns true when the file was read.
bool netplay_load_network_settings(NetplayNetworkSettings* s, const NetplayHooks* hooks, const char* root);
// Creates saves/ and saves/netplay/ as needed and writes the file. False
// when it could not be written (the old file stays).
bool netplay_save_network_settings(const NetplayNetworkSettings* s, const char* root);
// Rebuilds the local address list from the provider and picks the advertised
// IP (the preferred one when still listed, else the first; "Unavailable"
// when there is none).
void netplay_refresh_lan_addresses(NetplayNetworkSettings* s, const NetplayHooks* hooks);
// True when the advertised IP can be used to host ("Unavailable" and
// "Detecting..." cannot).
bool netplay_advertised_ip_usable(const NetplayNetworkSettings* s);
