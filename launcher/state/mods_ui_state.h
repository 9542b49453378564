// The mods block of the launcher state: what the Mods page keeps between
// frames (its view, the search text and the two selections). Mods are
// reached only through the descriptor's ModProviderOps table
// (LauncherState::mod_provider); the page's one-line result goes to the
// state's status_text, and a success is remembered here to be told from the
// failures other pages put there.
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
    char status_success[256];         // the last success the mod screens put into status_text
                                      // (status_text shows as a success only while it still holds it)
    char install_folder[512];         // where the last package was installed from (the install picker starts there)
};
