// The "solar" settings section (the cartridge light sensor): its frame and
// a minimal body; the rows are the settings pages'.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_solar_visible(LauncherState* s) { return s && s->desc.solar_sensor ? 1 : 0; }

void oui_solar_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("SOLAR SENSOR");
    oui_row_label("Light level", theme, 0);
    char v[32];
    std::snprintf(v, sizeof v, "%d", s->settings.solar_level);
    ImGui::TextUnformatted(s->settings.solar_auto ? "Automatic" : v);
}

void oui_section_solar_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("solar", true, 0)) oui_solar_section_body(s, theme);
    oui_card_end("solar");
}
