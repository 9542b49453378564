// The "system" settings section: its frame and the BIOS row (the BIOS in
// use, "Select BIOS...", its verdict and "Clear").
#include <imgui.h>

#include "launcher/media/media_views.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_system_visible(LauncherState* s) { return oui_bios_row_shown(s) ? 1 : 0; }

void oui_system_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("SYSTEM");
    oui_bios_row(s, theme);
}

void oui_section_system_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("system", true, 0)) oui_system_section_body(s, theme);
    oui_card_end("system");
}
