// The mods block of the launcher state: what the Mods page keeps between
// frames. Mods are reached only through the descriptor's ModProviderOps
// table (LauncherState::mod_provider). The mod pages add their own fields.
//
// Plain data; zeroed by oui_state_init.
#pragma once
#include <cstdint>

struct LauncherModsUi {
    int32_t selected_package;         // -1 none
    int32_t selected_feature;         // -1 none
    char status_text[256];            // last mod operation's message
};
