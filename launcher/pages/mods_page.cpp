// The Mods page (page 4). Mods are reached only through the descriptor's
// ModProviderOps table; the feature list, detail panel, installed packages
// view and the ROM PATCH block are the mod pages'. The minimal page says
// whether mods are available and shows the last mod message.
#include <imgui.h>

#include "launcher/media/rom_patch_block.h"
#include "launcher/pages/page_registry.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_mods_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    if (oui_card_begin("mods_page", true, 0)) {
        oui_section_header("MODS");
        ImGui::PushTextWrapPos(0);
        if (!s->mod_provider) oui_text_coloured(THEME_TEXT_MUTED, "Mods are not available for this title.");
        else oui_text_coloured(THEME_TEXT_MUTED, "Changes to mods apply when you press PLAY.");
        if (s->status_text[0]) oui_text_coloured(THEME_WARNING, s->status_text);
        ImGui::PopTextWrapPos();
    }
    oui_card_end("mods_page");
    oui_rom_patch_section(s, theme);
}
