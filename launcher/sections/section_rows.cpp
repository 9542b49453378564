// Row helpers of the settings sections and the growing card frame.
//
// ImGui 1.86 has no auto-resizing child: a growing card is sized from the
// height its content reached on the previous frame (first frame: one line),
// so it settles after one frame.
#include <imgui.h>

#include <cstring>

#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

struct CardFrame {
    ImGuiID key;
    bool drawn;  // BeginChild let the content draw this frame
};
CardFrame s_stack[16];
int s_depth;
ImGuiStorage s_heights;

}  // namespace

bool oui_card_begin(const char* id, bool grow, float fixed_height)
{
    return oui_card_begin_ex(id, 0, grow, fixed_height, true);
}

bool oui_card_begin_ex(const char* id, float width, bool grow, float fixed_height, bool border)
{
    ImGuiID key = ImGui::GetID(id);
    float h = fixed_height;
    ImGuiWindowFlags flags = 0;
    if (grow) {
        h = s_heights.GetFloat(key, ImGui::GetFrameHeightWithSpacing() * 2);
        flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    } else if (fixed_height <= 0) {
        flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    }
    if (s_depth < 16) s_stack[s_depth].key = grow ? key : 0;
    s_depth++;
    // A card draws its own panel whatever its parent's background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, border ? oui_palette_colour(oui_current_palette(), THEME_PANEL) : ImVec4(0, 0, 0, 0));
    bool open = oui_begin_child(id, ImVec2(width, h), border, flags);
    ImGui::PopStyleColor();
    if (s_depth - 1 < 16) s_stack[s_depth - 1].drawn = open;
    return open;
}

void oui_card_end(const char*)
{
    s_depth--;
    // A card scrolled out of sight draws nothing: it keeps the height its
    // content had, or it would shrink to its padding and, scrolled back,
    // show only its first lines.
    if (s_depth >= 0 && s_depth < 16 && s_stack[s_depth].key && s_stack[s_depth].drawn) {
        float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y - ImGui::GetStyle().ItemSpacing.y;
        s_heights.SetFloat(s_stack[s_depth].key, content);
    }
    if (s_depth < 0) s_depth = 0;
    ImGui::EndChild();
}

void oui_row_label(const char* label, const ThemePalette* theme, float width)
{
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_TEXT_MUTED));
    ImGui::TextUnformatted(label ? label : "");
    ImGui::PopStyleColor();
    float column = width > 0 ? width : theme->metrics[THEME_M_ITEM_SPACING_X] * 10;
    ImGui::SameLine(column);
}

void oui_row_label_right(const char* label, const ThemePalette* theme, float control_width)
{
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_TEXT_MUTED));
    ImGui::TextUnformatted(label ? label : "");
    ImGui::PopStyleColor();
    float column = theme->metrics[THEME_M_ITEM_SPACING_X] * 10;
    float right = ImGui::GetWindowContentRegionMax().x - control_width;
    ImGui::SameLine(right > column ? right : column);
}

int32_t oui_row_combo(const char* label, const ThemePalette* theme, const char* combo_id, const OuiComboItem* items,
                      int count, int32_t current)
{
    oui_row_label_right(label, theme, 150);
    const char* shown = "";
    for (int i = 0; i < count; i++)
        if (items[i].value == current) shown = items[i].text;
    int32_t result = current;
    ImGui::SetNextItemWidth(150);
    // Tall enough for every row list (the ten window scales): a list that
    // scrolls opens on its selected value with the first ones cut off.
    if (oui_begin_combo(combo_id, shown, ImGuiComboFlags_HeightLarge)) {
        for (int i = 0; i < count; i++) {
            bool selected = items[i].value == current;
            if (oui_combo_item(items[i].text, selected)) result = items[i].value;
        }
        ImGui::EndCombo();
    }
    return result;
}

void oui_run_ahead_row(LauncherState* s, const ThemePalette* theme)
{
    static const OuiComboItem kItems[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
    int32_t v = oui_row_combo("Run-ahead", theme, "##run_ahead", kItems, 5, s->settings.run_ahead);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each "
                          "frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime "
                          "turns it off during netplay,\nwhere a peer's input cannot be predicted.");
    if (v != s->settings.run_ahead) oui_set_run_ahead(s, v);
}
