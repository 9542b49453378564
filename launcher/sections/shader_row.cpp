// The "Shader" row of the display section: the preset combo over the
// presets found under assets/shaders, "Browse" for any other .glsl/.glslp
// file, "Folder" to open the shader folder in the file manager and "Clear".
// Drawn only when the descriptor offers the shader choice; the rules are
// launcher/settings/shader_presets'.
//
// Writes nothing but the settings (and the shader folder when "Folder" finds
// it missing); the file manager is started through the host's
// desktop_open_folder (an argument vector, never a shell).
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/paths.h"
#include "launcher/media/file_picker.h"
#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/settings/shader_presets.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

static void open_shader_folder(LauncherState* s)
{
    std::error_code ec;
    const std::string folder = oui_shader_folder();
    std::filesystem::create_directories(folder, ec);
    char why[1200];
    if (!desktop_open_folder(folder.c_str(), why, sizeof why)) oui_copy(s->settings_ui.status_text, why);
}

void oui_shader_section(LauncherState* s, const ThemePalette* theme, float label_width)
{
    if (!s->desc.shader_row) return;
    oui_row_label("Shader", theme, label_width);
    oui_shader_preset_scan();
    const char* stored = s->settings.shader;
    std::string preview = stored[0] ? "Custom" : "None";
    for (size_t i = 0; i < oui_shader_presets().size(); i++)
        if (oui_shader_preset_matches(oui_shader_presets()[i].path, stored)) {
            preview = oui_shader_list_name(i);
            break;
        }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float buttons = 78 + 72 + 64 + 3 * spacing;
    float width = ImGui::GetContentRegionAvail().x - buttons;
    // A card too narrow for the combo and its three buttons on one line
    // (the two-column page) puts the buttons on the next line, right-aligned,
    // rather than cutting the last one off.
    const bool one_line = width >= 120;
    ImGui::SetNextItemWidth(one_line ? width : ImGui::GetContentRegionAvail().x);
    if (oui_begin_combo("##shader_preset", preview.c_str())) {
        oui_shader_preset_scan();
        if (oui_combo_item("None", !stored[0])) oui_clear_shader(s);
        bool matched = false;
        const std::vector<ShaderPresetEntry>& presets = oui_shader_presets();
        for (size_t i = 0; i < presets.size(); i++) {
            const ShaderPresetEntry& e = presets[i];
            bool selected = oui_shader_preset_matches(e.path, s->settings.shader);
            matched = matched || selected;
            ImGui::PushID(static_cast<int>(i));
            if (oui_combo_item(oui_shader_list_name(i).c_str(), selected))
                oui_set_shader(s, oui_shader_stored_path(s, e.path).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.path.c_str());
            ImGui::PopID();
        }
        if (s->settings.shader[0] && !matched) oui_combo_item("Custom", true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    if (s->settings.shader[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s->settings.shader);
    if (one_line) {
        ImGui::SameLine();
    } else {
        float right = ImGui::GetWindowContentRegionMax().x - (buttons - spacing);
        if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    }
    ImGui::PushID("shader");
    if (ImGui::Button("Browse", ImVec2(78, 30)))
        oui_request_open_file(s, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                              [s](const char* path) {
                                  if (path) oui_set_shader(s, path);
                              });
    ImGui::SameLine();
    if (ImGui::Button("Folder", ImVec2(72, 30))) open_shader_folder(s);
    oui_settings_tooltip("Open assets/shaders to add presets.");
    ImGui::SameLine();
    const bool empty = !s->settings.shader[0];
    if (empty) ImGui::BeginDisabled();
    if (ImGui::Button("Clear", ImVec2(64, 30))) oui_clear_shader(s);
    if (empty) ImGui::EndDisabled();
    ImGui::PopID();
    // Only the OpenGL renderer runs shaders: with another one chosen the row
    // says so instead of keeping a preset that never shows.
    const LauncherDescriptor& d = s->desc;
    const int32_t r = s->settings.renderer_index;
    const char* const* names = d.renderer_config_names ? d.renderer_config_names : d.renderer_names;
    const char* gl = d.renderer_config_names ? "opengl" : "OpenGL";
    if (stored[0] && names && r >= 0 && r < d.renderer_count && names[r] && std::strcmp(names[r], gl) != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_TEXT_MUTED));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted("Shaders show only with the OpenGL renderer.");
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}
