// The dashboard (page 0): the profile's home cards (game, controller,
// accessories, identity, save) in a wide two-column layout from 820 logical
// units, else one under the other.
#include <imgui.h>

#include <initializer_list>

#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

extern bool g_oui_game_wide_column;
// The dashboard's layout width and content height, read by the game section
// (its box art takes the height the rest of the card leaves).
float g_oui_dashboard_width;
// Whether the cards stand in one scrolling column (a narrow window): the game
// card then puts its statuses at its foot, under the buttons they answer.
bool g_oui_dashboard_stacked;
float g_oui_dashboard_height;

static void dashboard_layout(LauncherState* s, const ThemePalette* theme, float width);

void oui_dashboard_page(LauncherState* s, const ThemePalette* theme, float width, float)
{
    g_oui_dashboard_height = ImGui::GetContentRegionAvail().y;
    // The columns are layout only: the cards draw their own panels.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    dashboard_layout(s, theme, width);
    ImGui::PopStyleColor();
}

static void dashboard_layout(LauncherState* s, const ThemePalette* theme, float width)
{
    g_oui_dashboard_width = width;
    g_oui_dashboard_stacked = width < 820;
    const char* const* home = s->profile->home_sections;
    const SettingsSection* game = oui_find_section(home, "game", s);
    const SettingsSection* controller = oui_find_section(home, "controller", s);
    const SettingsSection* save = oui_find_section(home, "save", s);
    const SettingsSection* tpak = oui_find_section(home, "tpak", s);
    const SettingsSection* identity = oui_find_section(home, "identity", s);
    const float gap = theme->metrics[THEME_M_ITEM_SPACING_X];
    auto card = [&](const SettingsSection* sec, bool first) {
        if (!sec) return;
        if (!first) ImGui::Dummy(ImVec2(0, gap));
        sec->draw(s, theme);
    };

    if (g_oui_dashboard_stacked) {
        const SettingsSection* order[] = {game, controller, tpak, identity, save};
        bool first = true;
        g_oui_game_wide_column = false;
        for (const SettingsSection* sec : order) {
            if (!sec) continue;
            if (!first) ImGui::Separator();
            sec->draw(s, theme);
            first = false;
        }
        return;
    }
    if (!save) {
        if (!game && !controller) return;
        g_oui_game_wide_column = true;
        if (game) {
            oui_begin_child("dash_l", ImVec2(400, 0), false, 0);
            game->draw(s, theme);
            ImGui::EndChild();
            ImGui::SameLine();
        }
        oui_begin_child("dash_r", ImVec2(0, 0), false, 0);
        bool first = true;
        for (const SettingsSection* sec : {controller, tpak, identity}) {
            if (!sec) continue;
            card(sec, first);
            first = false;
        }
        ImGui::EndChild();
        return;
    }
    g_oui_game_wide_column = false;
    if (game) {
        if (oui_card_begin_ex("dash_l", 400, true, 0, false)) game->draw(s, theme);
        oui_card_end("dash_l");
        ImGui::SameLine();
    }
    if (oui_player_count(s) < 3) {
        oui_begin_child("dash_r", ImVec2(0, 0), false, 0);
        bool first = true;
        for (const SettingsSection* sec : {controller, tpak, identity, save}) {
            if (!sec) continue;
            card(sec, first);
            first = false;
        }
        ImGui::EndChild();
        return;
    }
    float avail = ImGui::GetContentRegionAvail().y;
    oui_begin_child("dash_r", ImVec2(0, avail < 80 ? 80 : avail), false, ImGuiWindowFlags_NoScrollbar);
    // Under the controller card: 300 units for the save card, or what its
    // memory-card panels need to fill it.
    float keep = oui_save_card_fill_height(s);
    if (keep < 300) keep = 300;
    float inner = ImGui::GetContentRegionAvail().y - keep - gap;
    oui_begin_child("dash_ctrl", ImVec2(0, inner < 100 ? 100 : inner), false, 0);
    if (controller) controller->draw(s, theme);
    ImGui::EndChild();
    card(tpak, false);
    card(identity, false);
    ImGui::Dummy(ImVec2(0, gap));
    // The save card takes what the column leaves.
    const float rest = ImGui::GetContentRegionAvail().y;
    if (oui_card_begin("save_compact", rest <= 0, rest > 0 ? rest : 0)) oui_save_section_body(s, theme, true);
    oui_card_end("save_compact");
    ImGui::EndChild();
}
