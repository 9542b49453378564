// The "ROM PATCH" block of the Mods page: the switch, the patch file with
// "Browse..." and "Clear", the title's note and the last patch message. The
// Mods page calls oui_rom_patch_section where the block belongs. Where no
// patch can be applied in this run (the descriptor says why), the switch
// and the buttons are greyed with that reason as their tooltip. Never
// patches: that happens at PLAY (oui_apply_rom_patch).
#include <imgui.h>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/rom_patch_block.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Why a greyed control cannot work here, over it while it is hovered
// (wrapped: the reason names a folder and the system's words).
static void unavailable_tooltip(const char* why)
{
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
    ImGui::TextUnformatted(why);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void oui_rom_patch_section(LauncherState* s, const ThemePalette*)
{
    if (!s || !s->media.patch.patching_supported) return;
    if (oui_begin_child("##rom_patch", ImVec2(0, 170), true)) {
        oui_section_header("ROM PATCH");
        const char* why = s->media.patch.unavailable_text;
        const bool locked = why && why[0];
        bool enabled = s->settings.rom_patch_enabled != 0;
        ImGui::BeginDisabled(locked);
        if (ImGui::Checkbox("Enable ROM patch", &enabled)) oui_toggle_rom_patch(s);
        ImGui::EndDisabled();
        if (locked) unavailable_tooltip(why);
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 173);
        ImGui::BeginDisabled(locked);
        if (ImGui::Button("Browse...##patch", ImVec2(95, 28)))
            oui_request_open_file(s, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                                  [s](const char* path) {
                                      if (path) oui_set_patch_path(s, path);
                                  });
        ImGui::EndDisabled();
        if (locked) unavailable_tooltip(why);
        ImGui::SameLine();
        ImGui::BeginDisabled(locked || !s->settings.patch_path[0]);
        if (ImGui::Button("Clear##patch", ImVec2(70, 28))) oui_clear_patch(s);
        ImGui::EndDisabled();
        if (locked) unavailable_tooltip(why);
        if (s->settings.patch_path[0]) {
            char shown[512];
            oui_fit_text_ellipsis(s->settings.patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
            oui_text_coloured(THEME_TEXT_MUTED, shown);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s->settings.patch_path);
        } else {
            oui_text_coloured(THEME_TEXT_MUTED, "No patch selected");
        }
        ImGui::PushTextWrapPos(0);
        if (s->media.patch.patch_note && s->media.patch.patch_note[0]) ImGui::TextUnformatted(s->media.patch.patch_note);
        if (s->media.patch.patch_status[0]) oui_text_coloured(THEME_ACCENT, s->media.patch.patch_status);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}
