// The "identity" dashboard card: the player name other players see online.
#include <imgui.h>

#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Shows a card only when the descriptor turns online identity on, and edits the player name in
// place in the settings, with no apply step in between.
int32_t oui_section_identity_visible(LauncherState* s) { return s && s->desc.online_identity ? 1 : 0; }

void oui_section_identity_draw(LauncherState* s, const ThemePalette*)
{
    if (oui_card_begin("identity", true, 0)) {
        oui_section_header("ONLINE");
        ImGui::TextUnformatted("Player name");
        ImGui::SetNextItemWidth(-1);
        // The size passed is the whole array, so ImGui keeps the text and its terminating zero
        // inside it; sizeof would measure a pointer if netplay_name stopped being an array.
        ImGui::InputTextWithHint("##identity_name", "console default", s->settings.netplay_name,
                                 sizeof s->settings.netplay_name);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
        if (s->desc.identity_note && s->desc.identity_note[0]) {
            ImGui::PushTextWrapPos(0);
            oui_text_coloured(THEME_TEXT_MUTED, s->desc.identity_note);
            ImGui::PopTextWrapPos();
        }
    }
    // Called even when begin returned false, because an ImGui child must be ended either way.
    oui_card_end("identity");
}
