// The "ROM PATCH" block of the Mods page: the switch, the patch file with
// "Browse..." and "Clear", the title's note and the last patch message. The
// Mods page calls oui_rom_patch_section where the block belongs. Never
// patches: that happens at PLAY (oui_apply_rom_patch).
#include <imgui.h>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/rom_patch_block.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_rom_patch_section(LauncherState* s, const ThemePalette*)
{
    if (!s || !s->media.patch.patching_supported) return;
    if (oui_begin_child("##rom_patch", ImVec2(0, 170), true)) {
        oui_section_header("ROM PATCH");
        bool enabled = s->settings.rom_patch_enabled != 0;
        if (ImGui::Checkbox("Enable ROM patch", &enabled)) oui_toggle_rom_patch(s);
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 173);
        if (ImGui::Button("Browse...##patch", ImVec2(95, 28)))
            oui_request_open_file(s, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                                  [s](const char* path) {
                                      if (path) oui_set_patch_path(s, path);
                                  });
        ImGui::SameLine();
        ImGui::BeginDisabled(!s->settings.patch_path[0]);
        if (ImGui::Button("Clear##patch", ImVec2(70, 28))) oui_clear_patch(s);
        ImGui::EndDisabled();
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
