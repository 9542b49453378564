// The "hotkeys" settings section: its frame and a minimal body listing the
// hotkeys the profile offers with their current labels; rebinding them is
// the binding pages'.
#include <imgui.h>

#include <cstdio>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_hotkeys_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("HOTKEYS");
    uint32_t mask = s->profile ? s->profile->hotkey_mask : static_cast<uint32_t>(PROFILE_DEFAULT_HOTKEY_MASK);
    int shown = 0;
    for (int h = 0; h < LAUNCHER_HOTKEYS; h++) {
        if (!(mask & (1u << h))) continue;
        if (!s->input.bind.hotkey_labels[h][0]) continue;
        oui_row_label(s->input.bind.hotkey_labels[h], theme, 0);
        ImGui::NewLine();
        shown++;
    }
    if (!shown) oui_text_coloured(THEME_TEXT_MUTED, "Hotkeys are read from keybinds.ini and config.ini.");
}

void oui_section_hotkeys_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("hotkeys", true, 0)) oui_hotkeys_section_body(s, theme);
    oui_card_end("hotkeys");
}
