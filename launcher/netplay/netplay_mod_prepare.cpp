// Prepare-match through the mod provider table.
//
// Owns: nothing. Never: reaches the mod catalog except through the table.
#include "launcher/netplay/netplay_mod_prepare.h"

// The provider table's record is not part of this tree yet; until it is, no
// provider can offer the member and every match goes on without it.
NetplayPrepareResult netplay_mods_prepare_match(const ModProviderOps* mods, const char* content_path)
{
    (void)mods;
    (void)content_path;
    return NETPLAY_PREPARE_NOT_OFFERED;
}
