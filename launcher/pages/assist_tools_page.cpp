// The assist tools page (page 5). Its rows (assist level, fast-forward
// speed, the per-slot lists) are the settings pages'; the minimal page
// shows the title's description and the current level.
#include <imgui.h>

#include <cstdio>

#include "launcher/pages/page_registry.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_assist_tools_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    if (oui_card_begin("assist_page", true, 0)) {
        oui_section_header("ASSIST TOOLS");
        ImGui::PushTextWrapPos(0);
        if (s->desc.assist_description && s->desc.assist_description[0])
            oui_text_coloured(THEME_TEXT_MUTED, s->desc.assist_description);
        ImGui::PopTextWrapPos();
        if (!oui_assist_eligible(s)) {
            oui_text_coloured(THEME_WARNING, "Assist tools need player 1 on a connected gamepad.");
        } else {
            oui_row_label("Assist", theme, 0);
            ImGui::TextUnformatted(s->settings.assist_enabled ? "On" : "Off");
            char v[32];
            std::snprintf(v, sizeof v, "%d", s->settings.assist_level);
            oui_row_label("Level", theme, 0);
            ImGui::TextUnformatted(v);
        }
    }
    oui_card_end("assist_page");
}
