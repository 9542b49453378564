// The credits page (page 6): the title's credits text, wrapped.
#include <imgui.h>

#include "launcher/pages/page_registry.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Draws the credits card from s->credits_text on each frame, with a fixed sentence when that text
// is null or empty.
void oui_credits_page(LauncherState* s, const ThemePalette*, float, float)
{
    if (oui_card_begin("credits_page", true, 0)) {
        oui_section_header("CREDITS");
        ImGui::PushTextWrapPos(0);
        if (s->credits_text && s->credits_text[0]) oui_text_coloured(THEME_TEXT, s->credits_text);
        else oui_text_coloured(THEME_TEXT, "Credits have not been supplied for this title.");
        ImGui::PopTextWrapPos();
    }
    // Called whatever oui_card_begin returned, so that begin and end stay paired.
    oui_card_end("credits_page");
}
