// The mods block of the launcher state: what the Mods page keeps between
// frames (its view, the search text and the two selections). Mods are
// reached only through the descriptor's ModProviderOps table
// (LauncherState::mod_provider); the page's one-line result goes to the
// state's status_text.
//
// Plain data; zeroed by oui_state_init (Features view, nothing searched, the
// first rows selected). Survives page switches for the launcher's run.
#pragma once
#include <cstdint>

enum LauncherModsView : uint8_t {
    LAUNCHER_MODS_VIEW_FEATURES = 0,
    LAUNCHER_MODS_VIEW_PACKAGES = 1,
};

struct LauncherModsUi {
    uint8_t view;                     // LauncherModsView
    char search[96];                  // shared by both views
    int32_t selected_feature;         // the provider's index of the selected feature row
    int32_t selected_package;         // the provider's index of the selected package row
};
