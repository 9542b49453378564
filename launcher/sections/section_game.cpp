// The "game" dashboard card: its frame, and the game section's body (box
// art, the selected file and its verdict). The game pages extend the body
// (selection buttons, patching, discs, BIOS) in this file.
#include <imgui.h>

#include <cstdio>

#include "launcher/media/game_selection.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Set by the dashboard: whether the game card sits in the wide left column.
bool g_oui_game_wide_column;

void oui_game_section_body(LauncherState* s, const ThemePalette* theme, bool wide_column)
{
    oui_section_header("GAME");
    float width = ImGui::GetContentRegionAvail().x;
    float art = wide_column ? 220.0f : 160.0f;
    oui_draw_image_fit(&oui_textures()->box_art, art, width);
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(s->title);
    ImGui::PopTextWrapPos();
    if (s->subtitle[0]) oui_text_coloured(THEME_TEXT_MUTED, s->subtitle);
    ImGui::Spacing();
    const RomGameBlock& g = s->media.game;
    bool digests = rom_verify_has_digests(&s->media.expect);
    bool verified = oui_rom_verified(s);
    if (ImGui::BeginTable("game_facts", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 70);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, ImGui::GetTextLineHeight());
        char name[128];
        oui_fit_text_ellipsis(g.game_base_name, width - 110, name, sizeof name);
        oui_label_value_row(s->media_noun, name, theme, g.game_selected, g.game_selected && (verified || !digests));
        oui_label_value_row("Size", g.game_size_text, theme, false, false);
        const char* verdict = !g.game_selected ? "No file selected"
                              : !digests       ? "Not checked (no expected digest)"
                              : verified       ? "Verified"
                                               : "Does not match this title";
        oui_label_value_row("Status", verdict, theme, false, false);
        ImGui::EndTable();
    }
    if (s->status_text[0]) {
        ImGui::Spacing();
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_WARNING, s->status_text);
        ImGui::PopTextWrapPos();
    }
}

void oui_section_game_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("game", true, 0)) oui_game_section_body(s, theme, g_oui_game_wide_column);
    oui_card_end("game");
}
