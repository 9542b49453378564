// The netplay screens' one use of the mod provider outside the lobby mod
// screens: asking it to set (or clear) the game's mods for a match.
#pragma once

struct ModProviderOps;

enum NetplayPrepareResult {
    NETPLAY_PREPARE_NOT_OFFERED = 0,  // no provider or no prepare-match member: go on
    NETPLAY_PREPARE_DONE = 1,
    NETPLAY_PREPARE_REFUSED = 2,
};

// Calls the provider's prepare-match member with its context and the
// content path ("" for none).
NetplayPrepareResult netplay_mods_prepare_match(const ModProviderOps* mods, const char* content_path);
