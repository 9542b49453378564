// The "save" dashboard card: the battery save (cartridge consoles) or the
// memory cards (disc consoles). Importing, clearing and formatting are the
// game pages'; the body here names what the title saves to.
#include <imgui.h>

#include <cstdio>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_save_visible(LauncherState* s)
{
    if (!s || !s->profile) return 0;
    if (s->profile->save_kind == PROFILE_SAVE_MEMORY_CARDS) return 1;
    return s->profile->save_kind == PROFILE_SAVE_BATTERY && s->has_save_path ? 1 : 0;
}

void oui_save_section_body(LauncherState* s, const ThemePalette* theme, bool compact)
{
    oui_section_header(s->profile->save_kind == PROFILE_SAVE_MEMORY_CARDS ? "MEMORY CARDS" : "SAVE DATA");
    if (s->profile->save_kind == PROFILE_SAVE_MEMORY_CARDS) {
        int slots = s->profile->save_slots == 1 ? 1 : 2;
        for (int i = 0; i < slots; i++) {
            const char* path = s->settings.memory_card_path[i][0] ? s->settings.memory_card_path[i] : "(none)";
            ImGui::Text("Slot %d: %s", i + 1, path);
        }
        return;
    }
    if (!compact) oui_text_coloured(THEME_TEXT_MUTED, "Battery save");
    ImGui::TextUnformatted(s->save_path ? s->save_path : "");
    (void)theme;
}

void oui_section_save_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("save", true, 0)) oui_save_section_body(s, theme, false);
    oui_card_end("save");
}
