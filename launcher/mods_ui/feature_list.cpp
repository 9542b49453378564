// The Features view of the Mods page: Install, "Disable all" and the search
// field on top, then a grouped list of the features a player may see
// (330 units wide, each group a collapsing header) beside the selected
// feature's detail panel.
//
// Rows are read from the provider every frame (zeroed first; a failed read
// skips the row), sorted by group, name, package and id. The selection is
// the provider's row index: when it is not a listable row it moves to the
// first shown row, or to the first listable row when the search shows none.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

struct ShownRow {
    int32_t index;
    ModFeatureRow row;
};

const char* kExperimentalTip =
    "EXPERIMENTAL\nWorks, but has not been validated on this game. Expect rough edges, and turn it off if something "
    "looks wrong.";
const char* kDeveloperTip =
    "DEVELOPER\nA work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
    "are seeing it because this is a local build.";

}  // namespace

void mods_status_line(const LauncherState* s, bool wrap)
{
    if (!s->status_text[0]) return;
    if (wrap) ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
    oui_text_coloured(mods_status_is_success(s) ? THEME_GOOD : THEME_WARNING, s->status_text);
    if (wrap) ImGui::PopTextWrapPos();
}

namespace {

void top_row(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    const ModKindTexts kind = mods_kind_texts(m);
    char label[96];
    std::snprintf(label, sizeof label, "Install %s", kind.extension.c_str());
    if (m->install_package) {
        if (ImGui::Button(label)) mods_open_install_picker(s);
        ImGui::SameLine();
    }
    if (ImGui::Button("Disable all")) mods_disable_all(s);
    if (ImGui::IsItemHovered()) {
        // Above the button, not under the pointer: the status line under the
        // row says what the press did, and the pointer is still there.
        const ImVec2 at = ImGui::GetItemRectMin();
        ImGui::SetNextWindowPos(ImVec2(at.x, at.y - ImGui::GetStyle().ItemSpacing.y), ImGuiCond_Always,
                                ImVec2(0, 1));
        ImGui::SetTooltip("Disable every installed mod feature");
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", s->mods.search,
                             sizeof s->mods.search);
    mods_status_line(s, true);
    ImGui::Spacing();
}

void feature_row(LauncherState* s, const ShownRow& shown)
{
    const ModProviderOps* m = s->mod_provider;
    const ModFeatureRow& r = shown.row;
    ImGui::PushID(r.package_id);
    ImGui::PushID(r.feature_id);
    bool on = r.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) {
        if (!m->set_feature_enabled(m->context, r.package_id, r.feature_id, on ? 1 : 0)) {
            mods_set_error_status(s);
        } else {
            // The box shows what was done; an older line would only mislead.
            s->status_text[0] = 0;
            if (on) mods_pick_feature_files(s, r.package_id, r.feature_id, 0);
        }
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", r.enabled ? "Disable" : "Enable", r.feature_name);
    if (r.needs_attention) {
        ImGui::SameLine();
        oui_text_coloured(THEME_WARNING, "!");
        if (r.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.status);
    }
    if (r.maturity == 1 || r.maturity == 2) {
        ImGui::SameLine();
        oui_text_coloured(r.maturity == 1 ? THEME_WARNING : THEME_ACCENT, r.maturity == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.maturity == 1 ? kExperimentalTip : kDeveloperTip);
    }
    ImGui::SameLine();
    char label[400];
    std::snprintf(label, sizeof label, "%s\n%s%s%s", r.feature_name, r.package_name[0] ? r.package_name : r.package_id,
                  r.version[0] ? "  " : "", r.version);
    if (ImGui::Selectable(label, shown.index == s->mods.selected_feature, 0, ImVec2(0, 44)))
        s->mods.selected_feature = shown.index;
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

void mods_feature_list(LauncherState* s, const ThemePalette* theme)
{
    const ModProviderOps* m = s->mod_provider;
    if (!mods_feature_mode(m)) return;
    // 1.
    top_row(s);
    // 2.
    const int32_t count = mods_count_features(m);
    int32_t& selected = s->mods.selected_feature;
    if (count <= 0) selected = 0;
    else if (selected >= count) selected = count - 1;
    else if (selected < 0) selected = 0;
    // 3.
    std::vector<ShownRow> shown;
    int32_t listable = 0, first_listable = -1;
    bool selected_listable = false;
    for (int32_t i = 0; i < count; i++) {
        ShownRow r;
        r.index = i;
        if (!mods_read_feature(m, i, &r.row) || !mods_feature_listable(m, &r.row)) continue;
        listable++;
        if (first_listable < 0) first_listable = i;
        if (i == selected) selected_listable = true;
        if (mods_search_match(s->mods.search, &r.row)) shown.push_back(r);
    }
    // 4.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const ShownRow& a, const ShownRow& b) { return mods_feature_order(a.row, b.row); });
    // 5.
    if (!selected_listable && listable > 0) selected = shown.empty() ? first_listable : shown.front().index;
    // 6.
    oui_begin_child("##mod_feature_list", ImVec2(330, 0), true);
    for (size_t at = 0; at < shown.size();) {
        size_t end = at;
        while (end < shown.size() && std::strcmp(shown[end].row.group, shown[at].row.group) == 0) end++;
        const char* group = shown[at].row.group;
        ImGui::PushID(group[0] ? group : "##general");
        if (s->mods.search[0]) ImGui::SetNextItemOpen(true);
        if (ImGui::CollapsingHeader(group[0] ? group : "General", ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t i = at; i < end; i++) feature_row(s, shown[i]);
        ImGui::PopID();
        at = end;
    }
    // 7.
    if (shown.empty() && listable > 0) {
        oui_text_coloured(THEME_TEXT_MUTED, "No matching features.");
    } else if (shown.empty()) {
        // Nothing installed: say how a package comes in.
        char text[200];
        std::snprintf(text, sizeof text, "No mod features installed. Press \"Install %s\" above to add a package.",
                      mods_kind_texts(s->mod_provider).extension.c_str());
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, text);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    // 8.
    ImGui::SameLine();
    oui_begin_child("##mod_feature_detail", ImVec2(0, 0), true);
    ModFeatureRow row;
    const bool have = listable > 0 && mods_read_feature(m, selected, &row);
    mods_feature_detail(s, theme, have ? &row : nullptr);
    ImGui::EndChild();
}
