// Rows of the settings sections (see the header). Draw only; no state.
#include "launcher/sections/settings_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/sections/section_registry.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {
// ImGui's usual wait before a tooltip shows.
constexpr float kHoverDelay = 0.5f;
constexpr float kRowHeight = 30;
}  // namespace

// The same width is reserved beside the label and given to the button. The scope ID is needed
// because the button's text is its current value: two rows that both read "Off" would otherwise
// share an ImGui ID.
bool oui_settings_button_row(const char* label, const ThemePalette* theme, const char* scope, const char* text,
                             float width, bool enabled)
{
    oui_row_label_right(label, theme, width);
    ImGui::PushID(scope);
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::Button(text, ImVec2(width, kRowHeight));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    return clicked && enabled;
}

bool oui_settings_checkbox_row(const char* label, const ThemePalette* theme, const char* id, bool value, bool enabled)
{
    oui_row_label_right(label, theme, ImGui::GetFrameHeight());
    if (!enabled) ImGui::BeginDisabled();
    // ImGui flips this copy, which is then dropped. The caller gets the click and must change the
    // setting itself.
    bool v = value;
    bool clicked = ImGui::Checkbox(id, &v);
    if (!enabled) ImGui::EndDisabled();
    return clicked && enabled;
}

void oui_settings_tooltip(const char* text, bool at_once)
{
    if (!text || !*text) return;
    if (at_once) {
        // The flag lets greyed items answer too, so this path can explain why a row is disabled.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
        return;
    }
    // The timer holds how long the mouse has been over the item, so keyboard focus alone does not
    // bring up the text.
    if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kHoverDelay) ImGui::SetTooltip("%s", text);
}

void oui_settings_path_text(const char* text, float width, float min_width, int colour, const char* hover_text)
{
    char shown[600];
    // A crowded row can pass a negative width: -20 with a minimum of 50 is fitted to 50.
    oui_fit_text_ellipsis(text ? text : "", width < min_width ? min_width : width, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    oui_text_coloured(colour, shown);
    if (hover_text && *hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
}
