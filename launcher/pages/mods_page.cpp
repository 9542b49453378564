// The Mods page (page 4): the ROM PATCH block when the title allows a ROM
// patch, the packages that failed to load, the choice between the
// "Features" and "Installed packages" views, and the chosen view. Mods are
// reached only through the descriptor's ModProviderOps table; without one
// the page holds the ROM PATCH block alone. Above it all, when the host
// says so, why installs or patches cannot work in this run.
#include <imgui.h>

#include <cstdio>

#include "launcher/media/rom_patch_block.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/pages/page_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// The game-media pages' "ROM PATCH" block, above the mod views, for titles
// that allow a ROM patch. True when it drew.
static bool rom_patch_block(LauncherState* s, const ThemePalette* theme)
{
    if (!s->media.patch.patching_supported) return false;
    oui_rom_patch_section(s, theme);
    return true;
}

static void load_failures(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m->load_failure_count || !m->load_failure_row) return;
    const int32_t n = m->load_failure_count(m->context);
    if (n <= 0) return;
    char title[96];
    std::snprintf(title, sizeof title, n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                  n);
    if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, mods_kind_texts(m).failure_hint.c_str());
        for (int32_t i = 0; i < n; i++) {
            ModIssueRow row;
            if (!mods_read_load_failure(m, i, &row)) continue;
            ImGui::PushID(i);
            oui_text_coloured(THEME_WARNING, row.message);
            if (row.key[0]) ImGui::TextUnformatted(row.key);
            ImGui::PopID();
        }
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

// Why installs or the ROM patch cannot work in this run, above everything
// they would change. True when it drew.
static bool unavailable_notice(LauncherState* s)
{
    const char* text = s->desc.mods_unavailable_text;
    if (!text || !text[0]) return false;
    ImGui::PushTextWrapPos(0);
    oui_text_coloured(THEME_WARNING, text);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    return true;
}

void mods_page(LauncherState* s, const ThemePalette* theme)
{
    const ModProviderOps* m = s->mod_provider;
    unavailable_notice(s);
    // 1-2.
    const bool patch = rom_patch_block(s, theme);
    if (!m) return;
    if (patch) ImGui::Dummy(ImVec2(0, 8));
    // 3.
    load_failures(s);
    // 4.
    if (mods_feature_mode(m)) {
        if (ImGui::RadioButton("Features", s->mods.view == LAUNCHER_MODS_VIEW_FEATURES))
            s->mods.view = LAUNCHER_MODS_VIEW_FEATURES;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", s->mods.view == LAUNCHER_MODS_VIEW_PACKAGES))
            s->mods.view = LAUNCHER_MODS_VIEW_PACKAGES;
        ImGui::Spacing();
    } else {
        s->mods.view = LAUNCHER_MODS_VIEW_PACKAGES;
    }
    // 5.
    if (s->mods.view == LAUNCHER_MODS_VIEW_PACKAGES) mods_package_list(s, theme);
    else mods_feature_list(s, theme);
}

void oui_mods_page(LauncherState* s, const ThemePalette* theme, float, float) { mods_page(s, theme); }
