// The right half of the Features view: the selected feature's name, origin,
// author and source links, maturity note, description, camera note, the
// files from other games it needs (with their pickers), the validation
// problems that keep it from running, and its options.
//
// Redrawn from the provider's rows every frame; keeps no state. Folders the
// player chose open through the desktop's opener (url_opener.h).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/mods_ui/mod_links.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/url_opener.h"
#include "launcher/widgets/widgets.h"

// A wrap position of 0 wraps at the right edge of the window. The push must be matched by the pop,
// or the text drawn afterwards would wrap too.
static void wrapped(int colour, const char* text)
{
    ImGui::PushTextWrapPos(0);
    oui_text_coloured(colour, text);
    ImGui::PopTextWrapPos();
}

static const char* kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
static const char* kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// ---------------------------------------------------------------------------
// [SECTION] Validation
// ---------------------------------------------------------------------------
void mods_validation_block(LauncherState* s, const ThemePalette*, const ModFeatureRow* row)
{
    const ModProviderOps* m = s->mod_provider;
    // The row's own status is drawn before the provider's issue members are checked, so a provider
    // without an issue list still gets its status shown.
    if (row->status[0]) {
        ImGui::Spacing();
        wrapped(row->needs_attention ? THEME_WARNING : THEME_TEXT_MUTED, row->status);
    }
    if (!m->issue_count || !m->issue_row) return;
    // The count is asked afresh from the provider, while row is a copy its caller read earlier, so
    // after a change in the same frame the two may differ until the next redraw.
    const int32_t n = m->issue_count(m->context, row->package_id, row->feature_id);
    if (n < 1) return;
    ImGui::Spacing();
    oui_text_coloured(THEME_ACCENT_A, "Validation");
    ImGui::Separator();
    for (int32_t i = 0; i < n; i++) {
        ModIssueRow issue;
        // A failed read skips this issue only. It comes before PushID, so the continue leaves no
        // ID on ImGui's stack.
        if (!mods_read_issue(m, row->package_id, row->feature_id, i, &issue)) continue;
        ImGui::PushID(i);
        // Only the error severity gets the warning colour; every other value is drawn muted.
        wrapped(issue.severity == MOD_ISSUE_SEVERITY_ERROR ? THEME_WARNING : THEME_TEXT_MUTED, issue.message);
        char line[600];
        if (issue.key[0]) {
            std::snprintf(line, sizeof line, "Resource: %s", issue.key);
            wrapped(THEME_TEXT_MUTED, line);
        }
        if (issue.related_feature_id[0]) {
            // With package "packA" and feature "hud" this reads "Also involved: packA / hud";
            // without a package id the separator goes as well, leaving "Also involved: hud".
            std::snprintf(line, sizeof line, "Also involved: %s%s%s", issue.related_package_id,
                          issue.related_package_id[0] ? " / " : "", issue.related_feature_id);
            wrapped(THEME_TEXT_MUTED, line);
        }
        ImGui::PopID();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Files
// ---------------------------------------------------------------------------
static const char* last_component(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Works in two steps, path to URL and then URL to the system's opener, and the second runs only
// when the first succeeded. Either way one line ends up in status_text, replacing what was there.
static void open_folder(LauncherState* s, const ModResourceRow& r)
{
    std::string url, error;
    char text[600];
    if (!oui_folder_to_url(r.path, &url, &error)) {
        std::snprintf(text, sizeof text, "Could not open folder: %s", error.c_str());
    } else if (!oui_open_folder_url(url.c_str(), &error)) {
        std::snprintf(text, sizeof text, "Could not open folder: %s",
                      error.empty() ? "The system folder opener failed." : error.c_str());
    } else {
        std::snprintf(text, sizeof text, "%s opened.", r.label);
    }
    oui_copy(s->status_text, text);
}

// Draws one resource from the copy r. A button pressed here changes the provider's data, not r, so
// the rest of the row still shows the old path until the next frame reads it again. The caller has
// already checked that set_resource_path exists.
static void resource_row(LauncherState* s, const ModFeatureRow* f, const ModResourceRow& r)
{
    const ModProviderOps* m = s->mod_provider;
    char line[400];
    if (r.required) {
        ImGui::TextUnformatted(r.label);
    } else {
        std::snprintf(line, sizeof line, "%s (optional)", r.label);
        ImGui::TextUnformatted(line);
    }
    if (r.description[0]) wrapped(THEME_TEXT_MUTED, r.description);
    // Verified wins over everything. An unverified resource warns when it is required or when a
    // path was chosen; an optional one left empty stays muted, since nothing is wrong with it.
    const int c = r.verified ? THEME_ACCENT : (r.required || r.path[0]) ? THEME_WARNING : THEME_TEXT_MUTED;
    wrapped(c, r.status[0] ? r.status : "Not selected");
    if (r.path[0]) {
        oui_text_coloured(THEME_TEXT_MUTED, last_component(r.path));
        // The hover test refers to the last item drawn, so it must directly follow the file name.
        // The path goes through "%s" because a percent sign in it would otherwise be read as a
        // format.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    // The comparison is exact, so any other format text, including an empty one, is treated as a
    // file.
    const bool folder = std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
    const char* pick = folder ? (r.path[0] ? "Change folder" : "Select folder") : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(pick)) mods_pick_requirement_file(s, f->package_id, f->feature_id, &r, nullptr, 0);
    // Only an optional resource can be cleared; a required one can only be changed for another.
    if (!r.required && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Clear selection")) {
            // Clearing is done by setting an empty path. The provider may refuse, and then its
            // error is shown instead of the success line.
            if (m->set_resource_path(m->context, f->package_id, f->feature_id, r.id, "")) {
                std::snprintf(line, sizeof line, "%s selection cleared. Changes apply on PLAY.", r.label);
                oui_copy(s->status_text, line);
            } else {
                mods_set_error_status(s);
            }
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button("Open folder")) open_folder(s, r);
    }
    ImGui::Spacing();
}

static void files_block(LauncherState* s, const ModFeatureRow* f)
{
    const ModProviderOps* m = s->mod_provider;
    // The setter is required along with the two readers because resource_row calls it without a
    // check of its own.
    if (!m->resource_count || !m->resource_row || !m->set_resource_path) return;
    const int32_t n = m->resource_count(m->context, f->package_id, f->feature_id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    oui_text_coloured(THEME_ACCENT_A, "Files");
    for (int32_t i = 0; i < n; i++) {
        ModResourceRow r;
        if (!mods_read_resource(m, f->package_id, f->feature_id, i, &r)) continue;
        // The button captions repeat from row to row, and ImGui tells widgets apart by ID, so the
        // resource id keeps one row's "Select file" separate from the next one's.
        ImGui::PushID(r.id);
        resource_row(s, f, r);
        ImGui::PopID();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The panel
// ---------------------------------------------------------------------------
static void options_block(LauncherState* s, const ModFeatureRow* f)
{
    const ModProviderOps* m = s->mod_provider;
    if (f->option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int32_t i = 0; i < f->option_count; i++) {
        ModOptionRow o;
        if (!mods_read_option(m, f->package_id, f->feature_id, i, &o)) continue;
        if (group != o.group) {
            ImGui::Spacing();
            oui_text_coloured(THEME_ACCENT_A, o.group[0] ? o.group : "Configuration");
            ImGui::Separator();
            group = o.group;
        }
        mods_option_widget(s, f, &o);
    }
}

// Accepts null, which the feature list passes when it has no row to show, and tests listability
// again before drawing. The provider itself must be set, because the blocks below use its members
// directly.
void mods_feature_detail(LauncherState* s, const ThemePalette* theme, const ModFeatureRow* f)
{
    const ModProviderOps* m = s->mod_provider;
    if (!f || !mods_feature_listable(m, f)) {
        oui_text_coloured(THEME_TEXT_MUTED, "Install or select a feature to configure it.");
        return;
    }
    // 1.
    oui_text_coloured(THEME_ACCENT, f->feature_name);
    // Maturity 1 is experimental and 2 is developer; any other value draws neither the tag here
    // nor the note further down.
    if (f->maturity == 1 || f->maturity == 2) {
        ImGui::SameLine();
        oui_text_coloured(f->maturity == 1 ? THEME_WARNING : THEME_ACCENT, f->maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    }
    if (f->group[0]) {
        ImGui::SameLine();
        oui_text_coloured(THEME_TEXT_MUTED, f->group);
    }
    // 2.
    char line[400];
    // The package id stands in for a missing name, and the space belongs to the version: "From
    // Pack 1.2", or just "From Pack" when the version is empty.
    std::snprintf(line, sizeof line, "From %s%s%s", f->package_name[0] ? f->package_name : f->package_id,
                  f->version[0] ? " " : "", f->version);
    oui_text_coloured(THEME_TEXT_MUTED, line);
    // 3-4.
    if (f->author[0]) mods_author_line(f->author, f->author_links, f->author_link_count, theme);
    mods_source_line(f->source_label, f->source_url, theme);
    // 5.
    if (f->maturity == 1 || f->maturity == 2) {
        wrapped(f->maturity == 1 ? THEME_WARNING : THEME_ACCENT, f->maturity == 1 ? kExperimentalNote : kDeveloperNote);
        ImGui::Spacing();
    }
    // 6.
    if (f->description[0]) {
        ImGui::PushTextWrapPos(0);
        // Drawn unformatted because the description comes from the provider and may contain
        // percent signs.
        ImGui::TextUnformatted(f->description);
        ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
    // 7. Camera input: the bindings live on the Controller page.
    if (f->camera_input) {
        ImGui::Separator();
        ImGui::Spacing();
        oui_text_coloured(THEME_ACCENT_A, "3D camera controls");
        wrapped(THEME_TEXT, f->enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                         "bindings before playing."
                                       : "Enable this feature to expose its camera bindings on the Controller page.");
        // The enabled test comes first, so for a disabled feature the button is not even drawn.
        if (f->enabled && ImGui::Button("Review Camera Bindings")) oui_open_controller_config(s, 0);
        ImGui::Spacing();
    }
    // 8-10.
    files_block(s, f);
    mods_validation_block(s, theme, f);
    options_block(s, f);
}
