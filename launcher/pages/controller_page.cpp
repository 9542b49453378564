// The controller-configuration page (page 2): the profile's
// "controller_config" section when the profile lists it.
#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"

void oui_controller_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    if (!oui_profile_list_has(s->profile->extra_sections, "controller_config")) return;
    const SettingsSection* row = oui_section_row("controller_config");
    if (row && (!row->visible || row->visible(s))) row->draw(s, theme);
}
