// The "Installed packages" view of the Mods page: the installed packages
// (300 units wide, searchable) beside the selected package's details: its
// description, source and licence, the version switch for rolling back to
// another installed version, and removal behind a confirmation. Without the
// provider's feature members this view is the whole page ("package mode"):
// packages are then switched on and off whole and their package-level
// options are edited here.
//
// Rows are read from the provider every frame; a package a lobby may not
// use (developer-only features only) is neither listed nor selected.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/mods_ui/mod_links.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

// The search text edited here lives in s->mods.search and is read again further down the same
// frame: package_list filters its rows by it, and package_options filters the options by it in
// package mode. The install button appears only if the provider can install, while the search box
// is drawn either way.
void top_row(LauncherState* s)
{
    const ModProviderOps* m = s->mod_provider;
    const ModKindTexts kind = mods_kind_texts(m);
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", "Install", kind.extension.c_str());
    if (m->install_package) {
        if (ImGui::Button(label)) mods_open_install_picker(s);
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", s->mods.search, sizeof s->mods.search);
    // SameLine is called only when there is a status to show; otherwise it would stay pending and
    // pull whatever is drawn next up beside the search box.
    if (s->status_text[0]) ImGui::SameLine();
    mods_status_line(s, false);
    ImGui::Spacing();
}

// The selection is the provider's row index, not a position in the filtered list, and it is
// changed through a reference into the launcher state. That is why this has to run before
// package_detail, which reads the same index later in the frame.
void package_list(LauncherState* s, bool feature_mode)
{
    const ModProviderOps* m = s->mod_provider;
    int32_t& selected = s->mods.selected_package;
    const int32_t count = mods_count_packages(m);
    oui_begin_child("##mod_list", ImVec2(300, 0), true);
    if (count < 1) {
        // Nothing installed (no search can help): say how to get a package.
        const ModKindTexts kind = mods_kind_texts(m);
        char text[200];
        std::snprintf(text, sizeof text, "No mod packages installed yet. Press \"Install %s\" above to add one.",
                      kind.extension.c_str());
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, text);
        ImGui::PopTextWrapPos();
        // ImGui wants EndChild after every BeginChild, so this early exit closes the region
        // itself.
        ImGui::EndChild();
        return;
    }
    int32_t first_usable = -1;
    bool selected_usable = false, any_shown = false;
    for (int32_t i = 0; i < count; i++) {
        ModPackageRow r;
        if (!mods_read_package(m, i, &r) || !mods_feature_usable(m, r.id)) continue;
        // Both usability notes are taken before the search filter, so typing a search that hides
        // the selected package does not move the selection away from it.
        if (i == selected) selected_usable = true;
        if (first_usable < 0) first_usable = i;
        if (!mods_package_search_match(s->mods.search, &r)) continue;
        any_shown = true;
        // A Selectable takes its ID from its label, so without the row index two packages with the
        // same name and version would share one ID.
        ImGui::PushID(i);
        char label[400];
        // The enabled mark is left out in feature mode, where the details offer no switch for the
        // whole package either.
        if (feature_mode) std::snprintf(label, sizeof label, "%s\n%s", r.name, r.version);
        else std::snprintf(label, sizeof label, "%s\n%s  %s", r.name, r.version, r.enabled ? "[enabled]" : "[disabled]");
        if (ImGui::Selectable(label, i == selected, 0, ImVec2(0, 52))) selected = i;
        if (r.needs_attention) oui_text_coloured(THEME_WARNING, r.status);
        ImGui::PopID();
    }
    if (!any_shown) oui_text_coloured(THEME_TEXT_MUTED, "No matching packages.");
    // Replaces a selection that is out of range or not usable. With row 0 unusable, rows 1 and 2
    // usable and selected at 0, first_usable is 1 and becomes the selection. With no usable row
    // the index is left alone and package_detail shows its hint instead.
    if (!selected_usable && first_usable >= 0) selected = first_usable;
    ImGui::EndChild();
}

// The row of controls under the details: each control after the first
// goes on the same line.
void next_control(bool* row_started)
{
    // Callers must come here only once they are sure to draw their control, after their own early
    // returns. A call without a control would leave a SameLine pending for whatever comes next.
    if (*row_started) ImGui::SameLine();
    *row_started = true;
}

// Draws nothing unless the provider has all three version members and reports at least two
// versions, since with one there is nothing to switch to.
void version_combo(LauncherState* s, const ModPackageRow& r, bool* row_started)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m->version_count || !m->version_row || !m->select_version) return;
    const int32_t n = m->version_count(m->context, r.id);
    if (n <= 1) return;
    next_control(row_started);
    ImGui::SetNextItemWidth(170);
    if (oui_begin_combo("##mod_version", r.version)) {
        for (int32_t i = 0; i < n; i++) {
            ModVersionRow v;
            if (!mods_read_version(m, r.id, i, &v)) continue;
            ImGui::PushID(i);
            // A choice takes effect in the provider at once, without a confirmation. The row r was
            // read before the switch, so the new version shows in the details from the next frame
            // on.
            if (oui_combo_item(v.version, v.active != 0)) {
                if (!m->select_version(m->context, r.id, v.version)) {
                    mods_set_error_status(s);
                } else {
                    mods_set_version_status(s, r.name[0] ? r.name : r.id, v.version);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
}

// The button only opens the dialog; the dialog itself is submitted again every frame while it is
// open, and the provider is called from its second Remove button.
void removal(LauncherState* s, const ModPackageRow& r, bool* row_started)
{
    const ModProviderOps* m = s->mod_provider;
    if (!r.removable) return;
    next_control(row_started);
    // The popup's title is also its ID: OpenPopup and BeginPopupModal need the same text in the
    // same ID scope, or the dialog never appears.
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    oui_next_modal_in_window();
    // False on every frame the dialog is closed. EndPopup may be called only after a true result,
    // hence the return here.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char text[300];
    std::snprintf(text, sizeof text, "Remove %s %s from this installation?", r.name, r.version);
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    if (oui_dialog_cancel_button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // The same label as the button that opened the dialog does not clash, because a popup is a
    // window of its own and seeds its own IDs.
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        if (m->remove_version && m->remove_version(m->context, r.id, r.version)) {
            // Steps to the row above: 3 becomes 2, and 0 stays 0 so the index cannot go negative.
            // Should the row there not be usable, package_list picks another one on the next
            // frame.
            if (s->mods.selected_package > 0) s->mods.selected_package--;
            char done[300];
            std::snprintf(done, sizeof done, "%s %s removed. Changes apply when you press PLAY.", r.name[0] ? r.name : r.id,
                          r.version);
            mods_set_success_status(s, done);
        } else {
            mods_set_error_status(s);
        }
        // Closes after a failure as well, so the error is read in the status line and not behind
        // an open dialog.
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A heading is drawn whenever the group differs from that of the option shown before it, so a
// group's options must be adjacent in the provider's order: A, A, B, A would give A two headings.
// Filtering comes before the heading, so a group without a match shows none.
void package_options(LauncherState* s, const ModPackageRow& r)
{
    const ModProviderOps* m = s->mod_provider;
    std::string group;
    for (int32_t i = 0; i < r.option_count; i++) {
        ModOptionRow o;
        if (!mods_read_package_option(m, r.id, i, &o)) continue;
        if (s->mods.search[0]) {
            // Borrows the package matcher for options by putting the option's label, description
            // and group into a copy of the package row. Fields not replaced keep the package's
            // values.
            ModPackageRow probe = r;
            oui_copy(probe.name, o.label);
            oui_copy(probe.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mods_package_search_match(s->mods.search, &probe)) continue;
        }
        if (group != o.group) {
            ImGui::Spacing();
            oui_text_coloured(THEME_ACCENT_A, o.group[0] ? o.group : "General");
            ImGui::Separator();
            group = o.group;
        }
        mods_package_option_widget(s, &r, &o);
    }
}

// All the controls below work on one row read at the start, so a change made by one of them is
// seen by the others on the next frame.
void package_detail(LauncherState* s, const ThemePalette* theme, bool feature_mode)
{
    const ModProviderOps* m = s->mod_provider;
    oui_begin_child("##mod_detail", ImVec2(0, 0), true);
    ModPackageRow r;
    if (!mods_read_package(m, s->mods.selected_package, &r) || !mods_feature_usable(m, r.id)) {
        oui_text_coloured(THEME_TEXT_MUTED, "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    // 3.
    oui_text_coloured(THEME_ACCENT, r.name);
    ImGui::SameLine();
    oui_text_coloured(THEME_TEXT_MUTED, r.version);
    if (r.author[0]) mods_author_line(r.author, r.author_links, r.author_link_count, theme);
    if (r.description[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(r.description);
        ImGui::PopTextWrapPos();
    }
    mods_source_line(r.source_label, r.source_url, theme);
    if (r.license[0]) {
        char line[96];
        std::snprintf(line, sizeof line, "License: %s", r.license);
        oui_text_coloured(THEME_TEXT_MUTED, line);
    }
    ImGui::Spacing();
    // 4.
    bool row_started = false;
    if (!feature_mode) {
        row_started = true;
        // The checkbox flips only this local copy. If the provider refuses, the next frame reads
        // the row again and the box returns to the stored state.
        bool on = r.enabled != 0;
        if (ImGui::Checkbox("Enabled", &on)) {
            if (!m->set_package_enabled || !m->set_package_enabled(m->context, r.id, on ? 1 : 0)) {
                mods_set_error_status(s);
            } else {
                char text[256];
                std::snprintf(text, sizeof text, "%s %s. Changes apply when you press PLAY.", r.name[0] ? r.name : r.id,
                              on ? "switched on" : "switched off");
                mods_set_success_status(s, text);
            }
        }
    }
    // 5-6.
    version_combo(s, r, &row_started);
    removal(s, r, &row_started);
    // 7.
    ImGui::Separator();
    // 8.
    if (!feature_mode) package_options(s, r);
    ImGui::EndChild();
}

}  // namespace

// Draws nothing at all if the provider cannot list packages. The mode is asked once, so the list
// and the details agree on it within a frame.
void mods_package_list(LauncherState* s, const ThemePalette* theme)
{
    const ModProviderOps* m = s->mod_provider;
    if (!m || !m->package_count || !m->package_row) return;
    const bool feature_mode = mods_feature_mode(m);
    top_row(s);
    package_list(s, feature_mode);
    ImGui::SameLine();
    package_detail(s, theme, feature_mode);
}
