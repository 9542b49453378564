// Prepare-match through the mod provider table.
//
// Owns: nothing. Never: reaches the mod catalog except through the table.
#include "launcher/netplay/netplay_mod_prepare.h"

#include "mods/provider.h"

NetplayPrepareResult netplay_mods_prepare_match(const ModProviderOps* mods, const char* content_path)
{
    if (!mods || !mods->prepare_match) return NETPLAY_PREPARE_NOT_OFFERED;
    return mods->prepare_match(mods->context, content_path ? content_path : "") ? NETPLAY_PREPARE_DONE
                                                                              : NETPLAY_PREPARE_REFUSED;
}
