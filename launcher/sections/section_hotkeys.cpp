// The "hotkeys" settings section: the desktop hotkeys the profile (and the
// descriptor) offer, each with the key chord bound to it; a click starts
// the binding capture of that hotkey, which writes its [KeyMap] line. A
// hotkey whose key a keyboard player's button (or another hotkey) holds too
// is marked; the Load and Save slot keys follow, for reading.
//
// Owns no state: the labels and the capture are the binding model's.
#include <imgui.h>

#include <cstdio>

#include "launcher/input/bind_conflicts.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/binding_conflict_view.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_hotkeys_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("HOTKEYS");
    const uint32_t mask = oui_offered_hotkeys(s);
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
    BindingClashes clashes{};  // hotkeys whose key another binding holds too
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
        BindHolder other{};
        const bool twice = !capturing && bind_hotkey_holder(&b, h, &other);
        if (twice) ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_WARNING));
        if (ImGui::Button(label, ImVec2(130, 0))) oui_capture_start_hotkey(s, h);
        if (twice) ImGui::PopStyleColor();
        if (twice) oui_binding_clash_mark(s, b.hotkey_labels[h], {BIND_HOLDER_HOTKEY, 0, 0, 0, h}, other, &clashes);
        if (capturing) ImGui::PopStyleColor(3);
        ImGui::PopID();
    }
    // The slot keys of [KeyMap] Load and Save: shown (and counted when a
    // button takes one of their keys), edited in config.ini.
    for (int list = 0; list < 2; list++) {
        ImGui::TableNextColumn();
        const char* name = list ? "Save slots 1-10" : "Load slots 1-10";
        ImGui::AlignTextToFramePadding();
        oui_text_coloured(THEME_TEXT_MUTED, name);
        ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
        const char(*keys)[BIND_LABEL_SIZE] = b.slot_key_labels + list * 10;
        char summary[2 * BIND_LABEL_SIZE + 8];
        std::snprintf(summary, sizeof summary, "%s \xE2\x80\xA6 %s", keys[0], keys[9]);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(summary);
        if (ImGui::IsItemHovered()) {
            char all[10 * (BIND_LABEL_SIZE + 12) + 80];
            int used = std::snprintf(all, sizeof all, "%s", list ? "Save states:\n" : "Load states:\n");
            for (int k = 0; k < 10 && used > 0 && used < (int)sizeof all; k++)
                used += std::snprintf(all + used, sizeof all - used, "  slot %d: %s\n", k + 1, keys[k]);
            if (used > 0 && used < (int)sizeof all)
                std::snprintf(all + used, sizeof all - used, "Set in config.ini, [KeyMap] %s.", list ? "Save" : "Load");
            ImGui::SetTooltip("%s", all);
        }
    }
    ImGui::EndTable();
    oui_binding_clash_note(clashes);
}

void oui_section_hotkeys_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("hotkeys", true, 0)) oui_hotkeys_section_body(s, theme);
    oui_card_end("hotkeys");
}
