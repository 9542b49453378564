// The "hotkeys" settings section: the desktop hotkeys the profile (and the
// descriptor) offer, each with the key chord bound to it; a click starts
// the binding capture of that hotkey, which writes its [KeyMap] line.
//
// Owns no state: the labels and the capture are the binding model's.
#include <imgui.h>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// The hotkeys offered: the profile's mask, the light-sensor hotkeys with
// the sensor, "Open launcher" when the descriptor offers it.
static uint32_t offered_hotkeys(const LauncherState* s)
{
    uint32_t mask = s->profile ? s->profile->hotkey_mask : static_cast<uint32_t>(PROFILE_DEFAULT_HOTKEY_MASK);
    if (s->desc.solar_sensor) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (s->desc.open_launcher_hotkey) mask |= 1u << 16;
    return mask;
}

void oui_hotkeys_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("HOTKEYS");
    const uint32_t mask = offered_hotkeys(s);
    float widest = 0;
    for (int h = 0; h < OUI_HOTKEY_COUNT; h++)
        if (mask & (1u << h)) {
            float w = ImGui::CalcTextSize(oui_hotkey_name(h)).x;
            if (w > widest) widest = w;
        }
    int columns = static_cast<int>(ImGui::GetContentRegionAvail().x / 280);
    columns = columns < 1 ? 1 : columns > 3 ? 3 : columns;
    if (!ImGui::BeginTable("hk", columns)) return;
    const LauncherInputState& b = s->input.bind;
    for (int h = 0; h < OUI_HOTKEY_COUNT && h < LAUNCHER_HOTKEYS; h++) {
        if (!(mask & (1u << h))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(h);
        const char* name = oui_hotkey_name(h);
        ImGui::AlignTextToFramePadding();
        oui_text_coloured(THEME_TEXT_MUTED, name);
        ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
        const bool capturing = b.hotkey_capture_active && b.hotkey_capture_index == h;
        const char* label = capturing ? "[ press... ]" : b.hotkey_labels[h][0] ? b.hotkey_labels[h] : "(unbound)";
        if (capturing) {
            // Hovered or not, the listening button keeps the accent colour.
            const float* a = theme->colours[THEME_ACCENT_A];
            const ImVec4 accent(a[0], a[1], a[2], a[3]);
            ImGui::PushStyleColor(ImGuiCol_Button, accent);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, accent);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, accent);
        }
        if (ImGui::Button(label, ImVec2(130, 0))) oui_capture_start_hotkey(s, h);
        if (capturing) ImGui::PopStyleColor(3);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void oui_section_hotkeys_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("hotkeys", true, 0)) oui_hotkeys_section_body(s, theme);
    oui_card_end("hotkeys");
}
