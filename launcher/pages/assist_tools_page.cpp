// The assist tools page (page 5): the switch, the title's description, the
// fast-forward speed when the title offers a range, and the table of the
// host's extra actions when the host keeps their bindings.
#include <imgui.h>

#include "launcher/pages/page_registry.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Draws one card from the launcher state on each frame. The widgets edit local copies, and
// s->settings is written only when ImGui reports a change, so just showing the page alters no
// setting. The descriptor decides which of the lower parts appear.
void oui_assist_tools_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    if (oui_card_begin("assist_tools_page", true, 0)) {
        oui_section_header("ASSIST TOOLS / CHEATS");
        bool on = s->settings.assist_enabled != 0;
        if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) s->settings.assist_enabled = on ? 1 : 0;
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(0);
        const char* text = s->desc.assist_description && s->desc.assist_description[0]
                               ? s->desc.assist_description
                               : "This optional host mode enables game-specific convenience features. The game window "
                                 "should disclose when it is active.";
        oui_text_coloured(THEME_TEXT_MUTED, text);
        ImGui::PopTextWrapPos();
        const int32_t lo = s->desc.fast_forward_min, hi = s->desc.fast_forward_max;
        if (lo < hi) {
            ImGui::Dummy(ImVec2(0, 8));
            oui_text_coloured(THEME_ACCENT, "FAST-FORWARD SPEED");
            oui_text_coloured(THEME_TEXT_MUTED, "Target emulation speed while Fast-forward is held or latched.");
            // Only the shown value is clamped: with a range of 2 to 8, a saved 12 shows as 8 and a
            // saved 0 as 2. The setting keeps its old number until the slider is moved.
            int v = s->settings.fast_forward_speed < lo ? lo : s->settings.fast_forward_speed > hi ? hi : s->settings.fast_forward_speed;
            ImGui::SetNextItemWidth(360);
            if (ImGui::SliderInt("##assist_fast_forward_speed", &v, lo, hi, "%dx")) s->settings.fast_forward_speed = v;
        }
        if (s->desc.host_bindings) {
            ImGui::Dummy(ImVec2(0, 8));
            oui_assist_bindings_table(s, theme, "assist_binds", 0, true);
        }
    }
    // Stands outside the if because the card has to be ended even when oui_card_begin returned
    // false.
    oui_card_end("assist_tools_page");
}
