// The "input" settings section (multitap, virtual stylus): its frame and a
// minimal body; the rows are the settings pages'.
#include <imgui.h>

#include <cstring>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_input_visible(LauncherState* s)
{
    if (!s) return 0;
    bool psx_many = std::strcmp(s->profile->id, "psx") == 0 && oui_player_count(s) > 2;
    return psx_many || oui_multitap_available(s) || s->desc.stylus ? 1 : 0;
}

void oui_input_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("INPUT");
    oui_row_label("Multitap", theme, 0);
    ImGui::TextUnformatted(s->settings.multitap ? "On" : "Off");
}

void oui_section_input_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("input", true, 0)) oui_input_section_body(s, theme);
    oui_card_end("input");
}
