// The host's list in the lobby's "Lobby Mods" modal: the feature rows the
// Mods page lists (mods_feature_listable), each with its switch and, while
// it is on, its options drawn by the Mods page's own option widgets.
// Switching on a feature that needs files from other games starts the same
// chain of pickers as the Mods page; every accepted switch is told to the
// netplay provider, which then offers the lobby the new plan.
//
// Owns nothing. Never: reaches the mod catalog except through the provider
// table, or draws outside the modal's list region it is called in.
#include <imgui.h>

#include <cstdio>

#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/netplay/netplay_actions.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

static void switch_feature(LauncherState* s, const ModFeatureRow& row, bool on)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m->set_feature_enabled || !m->set_feature_enabled(m->context, row.package_id, row.feature_id, on ? 1 : 0)) {
        mods_set_error_status(s);
        return;
    }
    const NetplayHooks* h = s->netplay_hooks;
    if (h && h->local_mods_changed) h->local_mods_changed(h->context);
    netplay_mods_changed(&s->netplay.ui);
    if (on) mods_pick_feature_files(s, row.package_id, row.feature_id, 0);
}

static void options(LauncherState* s, const ModFeatureRow& row)
{
    const ModProviderOps* m = s->mod_provider;
    if (!row.enabled || row.option_count <= 0 || !m->option_row) return;
    ImGui::Indent(24);
    for (int32_t k = 0; k < row.option_count; k++) {
        ModOptionRow option;
        if (mods_read_option(m, row.package_id, row.feature_id, k, &option)) mods_option_widget(s, &row, &option);
    }
    ImGui::Unindent(24);
}

void mods_lobby_host_list(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    const int32_t n = mods_count_features(m);
    int shown = 0;
    for (int32_t i = 0; i < n; i++) {
        ModFeatureRow row;
        if (!mods_read_feature(m, i, &row) || !mods_feature_listable(m, &row)) continue;
        shown++;
        ImGui::PushID(row.package_id);
        ImGui::PushID(row.feature_id);
        bool on = row.enabled != 0;
        if (ImGui::Checkbox("##en", &on)) switch_feature(s, row, on);
        ImGui::SameLine();
        if (row.needs_attention) {
            oui_text_coloured(THEME_WARNING, "!");
            if (row.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.status);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(row.feature_name);
        const char* package = row.package_name[0] ? row.package_name : row.package_id;
        if (package[0] || row.version[0]) {
            ImGui::SameLine();
            char detail[300];
            std::snprintf(detail, sizeof detail, "(%s %s)", package, row.version);
            oui_text_coloured(THEME_TEXT_MUTED, detail);
        }
        options(s, row);
        ImGui::PopID();
        ImGui::PopID();
    }
    if (shown == 0)
        oui_text_coloured(THEME_TEXT_MUTED, mods_listable_feature_count(m) > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                              : "No mod features installed.");
}
