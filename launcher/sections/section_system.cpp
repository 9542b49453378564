// The "system" settings section (the BIOS row): its frame and a minimal
// body; the BIOS selection and verification are the game pages'.
#include <imgui.h>

#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_system_visible(LauncherState* s) { return oui_bios_row_shown(s) ? 1 : 0; }

void oui_system_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("SYSTEM");
    oui_row_label("BIOS", theme, 0);
    ImGui::TextUnformatted(s->settings.bios_path[0] ? s->settings.bios_path : "(none)");
}

void oui_section_system_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("system", true, 0)) oui_system_section_body(s, theme);
    oui_card_end("system");
}
