// The "controller" dashboard card: the player tabs and the player's pad card
// with an accessory panel beside or below it. The player cards and tabs
// themselves (input source, pad choice, binding summary) are the binding
// pages'; their minimal forms here show the player's input source and the
// console's pad picture.
#include <imgui.h>

#include <cstdio>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

static const char* source_name(int32_t source)
{
    return source == 1 ? "Keyboard" : source == 2 ? "Gamepad" : "None";
}

void oui_player_tabs(LauncherState* s, const ThemePalette*, int players)
{
    for (int i = 0; i < players; i++) {
        char label[48];
        std::snprintf(label, sizeof label, "Player %d##ptab%d", i + 1, i);
        if (i) ImGui::SameLine();
        bool current = s->current_player == i;
        if (current) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::Button(label)) s->current_player = i;
        if (current) ImGui::PopStyleColor();
    }
}

void oui_player_card(LauncherState* s, const ThemePalette*, int player)
{
    char header[32];
    std::snprintf(header, sizeof header, "PLAYER %d", player + 1);
    oui_section_header(header);
    float w = ImGui::GetContentRegionAvail().x;
    oui_draw_image_contain(&oui_textures()->pad, w, 120);
    ImGui::Text("Input: %s", source_name(s->settings.input_source[player & 7]));
    if (s->input.pad_name[player & 7][0]) oui_text_coloured(THEME_TEXT_MUTED, s->input.pad_name[player & 7]);
}

void oui_dashboard_controller_card(LauncherState* s, const ThemePalette* theme)
{
    if (s->desc.accessory_ports) return;  // the accessory card takes this place
    int n = oui_player_count(s);
    if (s->current_player < 0 || s->current_player >= n) s->current_player = 0;
    if (n > 1) {
        oui_player_tabs(s, theme, n);
        ImGui::Dummy(ImVec2(0, theme->metrics[THEME_M_ITEM_SPACING_Y]));
    }
    const float spacing = theme->metrics[THEME_M_ITEM_SPACING_X];
    const int player = s->current_player;
    const bool has_port = player < oui_pad_port_count(s);
    const float avail = ImGui::GetContentRegionAvail().x;
    const bool half = has_port && avail >= 600 + spacing;
    const float card_w = half ? (avail - spacing) / 2 : avail;
    const AccessoryKind* acc = has_port ? oui_accessory_kind(s, player) : nullptr;
    if (oui_card_begin_ex("pc", card_w, true, 0, false)) oui_player_card(s, theme, player);
    oui_card_end("pc");
    if (acc && acc->draw) {
        if (half) ImGui::SameLine(0, spacing);
        else ImGui::Dummy(ImVec2(0, spacing));
        acc->draw(s, theme, player, card_w);
    }
}

void oui_section_controller_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("controller", true, 0)) {
        oui_section_header("CONTROLLER");
        oui_dashboard_controller_card(s, theme);
    }
    oui_card_end("controller");
}
