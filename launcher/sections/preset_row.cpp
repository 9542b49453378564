// The "Graphics preset" row at the top of the display section: the preset
// combo, "Re-detect" and the hardware line. Drawn only for a host that
// offers presets; the rules are launcher/settings/graphics_preset's.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/settings/graphics_preset.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_graphics_preset_combo(LauncherState* s, const ThemePalette* theme)
{
    if (!oui_preset_available(s)) return;
    // Runs before graphics_preset is read below, so the row shows whatever value the tracking
    // leaves.
    oui_preset_track(s);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float combo_w = 110;
    if (58 - spacing > combo_w) combo_w = 58 - spacing;
    // Room is kept for the combo, one gap and the 92 wide "Re-detect" button: with a spacing of 8
    // that is 110 + 8 + 92 = 210. Change the 92 here and at the button together.
    oui_row_label_right("Graphics preset", theme, combo_w + spacing + 92);
    const int32_t preset = s->settings.graphics_preset;
    // 0 is outside the 1 to 4 listed below, so it gets its own preview text and no item is ticked
    // for it.
    const char* preview = preset == 0 ? "Detected" : oui_preset_name(preset);
    ImGui::SetNextItemWidth(combo_w);
    if (oui_begin_combo("##quality_preset", preview)) {
        for (int32_t p = 1; p <= 4; p++) {
            if (!oui_preset_offered(s, p)) continue;
            char item[48];
            if (p == s->settings_ui.detected_preset)
                std::snprintf(item, sizeof item, "%s (detected)", oui_preset_name(p));
            else
                std::snprintf(item, sizeof item, "%s", oui_preset_name(p));
            if (oui_combo_item(item, preset == p)) oui_preset_apply(s, p);
        }
        // Custom is listed only while it is current, as a ticked and disabled entry: it results
        // from changing single options and can't be picked here.
        if (preset == OUI_PRESET_CUSTOM) oui_combo_item("Custom", true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    oui_settings_tooltip("Sets every graphics option below for your hardware.\nChange any of them and the preset becomes "
                         "Custom;\nyour choices are then kept until you pick a preset again.\nDynamic resolution still "
                         "steps down if a frame runs late.");
    ImGui::SameLine();
    // Without a detection callback the button stays visible but disabled.
    const bool can_detect = s->desc.preset_detect != nullptr;
    if (!can_detect) ImGui::BeginDisabled();
    if (ImGui::Button("Re-detect", ImVec2(92, 0))) oui_preset_redetect(s);
    if (!can_detect) ImGui::EndDisabled();
    oui_settings_tooltip("Detect this computer again and apply the preset it suits.", true);
    const char* summary = s->desc.hardware_summary;
    // Leaves before the wrap position is pushed, so nothing is left to pop. Without a summary the
    // "Custom, based on" line is omitted too.
    if (!summary || !summary[0]) return;
    ImGui::PushTextWrapPos(0);
    char line[512];
    const int32_t detected = s->settings_ui.detected_preset;
    // A detected preset outside 1 to 4 has no name to show, so the summary then stands alone.
    if (detected >= 1 && detected <= 4)
        std::snprintf(line, sizeof line, "%s %s: %s", "Detected", oui_preset_name(detected), summary);
    else
        std::snprintf(line, sizeof line, "%s", summary);
    oui_text_coloured(THEME_TEXT_MUTED, line);
    const int32_t base = s->settings.graphics_preset_base;
    if (preset == OUI_PRESET_CUSTOM && base >= 1 && base <= 4) {
        std::snprintf(line, sizeof line, "%s %s", "Custom, based on", oui_preset_name(base));
        oui_text_coloured(THEME_TEXT_MUTED, line);
    }
    ImGui::PopTextWrapPos();
}
