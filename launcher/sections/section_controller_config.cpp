// The "controller_config" section (the controller page): its frame and a
// minimal body with the player tabs and each action's name and bindings
// (the binding grid of the profile when it fits). Capturing and writing
// bindings are the binding pages'.
#include <imgui.h>

#include <cstdio>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_controller_section_body(LauncherState* s, const ThemePalette* theme)
{
    const ConsoleProfile* p = s->profile;
    int n = oui_player_count(s);
    if (s->current_player < 0 || s->current_player >= n) s->current_player = 0;
    if (n > 1) oui_player_tabs(s, theme, n);
    char header[64];
    std::snprintf(header, sizeof header, p->has_pad_bindings ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
                  s->current_player + 1);
    oui_section_header(header);
    int actions = p->button_count < LAUNCHER_BIND_ACTIONS ? p->button_count : LAUNCHER_BIND_ACTIONS;
    int columns = p->binding_grid && p->binding_grid_columns * p->binding_grid_rows == actions ? p->binding_grid_columns : 2;
    if (ImGui::BeginTable("bindings", columns, ImGuiTableFlags_SizingStretchSame)) {
        for (int i = 0; i < actions; i++) {
            int a = p->binding_grid && columns == p->binding_grid_columns ? p->binding_grid[i] : i;
            if (a < 0 || a >= actions) continue;
            ImGui::TableNextColumn();
            oui_text_coloured(THEME_TEXT_MUTED, p->buttons[a].name);
            ImGui::SameLine();
            ImGui::TextUnformatted(s->input.name_label[a]);
        }
        ImGui::EndTable();
    }
}

void oui_section_controller_config_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("controller_config", true, 0)) oui_controller_section_body(s, theme);
    oui_card_end("controller_config");
}
