// The controller-configuration page (page 2): the profile's
// "controller_config" section when the profile lists it, under the status
// line that says when a binding file could not be written.
#include <imgui.h>

#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_status.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_controller_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    // A binding file that could not be written (or was refused) is said
    // above the bindings the player is changing.
    oui_settings_status_poll(s);
    if (s->settings_ui.status_text[0]) {
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_WARNING, s->settings_ui.status_text);
        ImGui::PopTextWrapPos();
    }
    if (!oui_profile_list_has(s->profile->extra_sections, "controller_config")) return;
    const SettingsSection* row = oui_section_row("controller_config");
    if (row && (!row->visible || row->visible(s))) row->draw(s, theme);
}
