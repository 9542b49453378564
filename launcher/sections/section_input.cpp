// The "input" settings section: the PlayStation multitap switches and the
// Nintendo DS virtual stylus, each through the settings value model. The
// section is listed only when one of its rows exists.
#include <imgui.h>

#include <cstring>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Decides whether the section has anything to show and draws a checkbox row for each option that
// applies. The body asks the same shown and available queries as this test, so the two must change
// together or the card could be listed empty. The settings model holds the values: each frame
// reads them afresh and a click calls the matching toggle.
int32_t oui_section_input_visible(LauncherState* s)
{
    if (!s) return 0;
    return oui_multitap_shown(s) || oui_multitap_available(s) || s->desc.stylus ? 1 : 0;
}

// Must follow its checkbox directly, since the hover test looks at the last item submitted.
static void wrapped_tooltip(const char* text)
{
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void oui_input_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("INPUT");
    bool row = false;
    const float gap = theme->metrics[THEME_M_ITEM_SPACING_Y];
    if (oui_multitap_shown(s)) {
        // A local copy for ImGui to flip; only the toggle call changes the setting.
        bool on = oui_multitap_on(s);
        if (ImGui::Checkbox("Multitap", &on)) oui_toggle_multitap(s);
        wrapped_tooltip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
                        "controller ports. Netplay lobbies with 3 or more players always use multitap.");
        row = true;
    }
    if (oui_multitap_available(s)) {
        if (row) ImGui::Dummy(ImVec2(0, gap));
        bool on = oui_multitap_analog_on(s);
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) oui_toggle_multitap_analog(s);
        wrapped_tooltip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
                        "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
        row = true;
    }
    if (s->desc.stylus) {
        // The gap depends on an earlier row, so a stylus row on its own starts right under the
        // header.
        if (row) ImGui::Dummy(ImVec2(0, gap));
        bool on = oui_stylus_on(s);
        if (ImGui::Checkbox("Virtual Stylus", &on)) oui_toggle_stylus(s);
    }
}

void oui_section_input_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("input", true, 0)) oui_input_section_body(s, theme);
    oui_card_end("input");
}
