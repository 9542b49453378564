// Disc media on screen: the disc verdict, the disc choice of a set and the
// checklist (serial, region, ISO header, SBI file, tracks) of the game
// section, and the disc list of the first-run setup.
#include <imgui.h>

#include <cstdio>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/media/media_views.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Draws disc media afresh from the launcher state on each call and keeps nothing between frames.
// One function shows the verdict, the disc choice and the checklist of the selected game; the
// other lists the discs of a set with a Browse button for each. What the player picks goes through
// oui_select_disc, oui_set_disc_path and oui_disc_set_consistent, which change the state that
// later drawing reads. Both functions must be called with an ImGui window open. The red below
// marks a failed verification.
static const ImVec4 k_failed_red(0.945f, 0.322f, 0.322f, 1.0f);

// Fills one row of the open three-column table: key, value, mark. With active false the mark cell
// stays empty, for a value that is neither good nor bad.
static void checklist_row(const char* key, const char* value, bool active, bool ok, const ThemePalette* theme)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    oui_text_coloured(THEME_TEXT_MUTED, key);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    ImGui::TableSetColumnIndex(2);
    if (active) oui_verdict_icon(ok, theme);
}

void oui_disc_verdict_rows(LauncherState* s, const ThemePalette* theme, float W)
{
    // A reference, not a copy: picking another disc in the combo below identifies it at once, so
    // the checklist already shows the new record while the verdict above it changes in the next
    // frame.
    const DiscInfo& info = s->media.disc_info;
    bool selected = s->media.game.game_selected;
    const char* text = "No disc selected";
    int verdict = OUI_VERDICT_NONE;
    if (selected) {
        // Status 0 and unknown values share the default. A disc identified by
        // disc_identify_fallback gets 2 or 0, so that path shows a warning verdict at best.
        switch (info.status) {
        case 1: text = "Disc verified", verdict = OUI_VERDICT_OK; break;
        case 2: text = "Disc verified (warnings)", verdict = OUI_VERDICT_WARN; break;
        case 3: text = "Disc verification failed", verdict = OUI_VERDICT_BAD; break;
        default: text = "Disc not recognized", verdict = OUI_VERDICT_WARN; break;
        }
    }
    float icon_h = ImGui::GetTextLineHeight() * 1.35f;
    const LauncherTexture& pic = oui_textures()->verdict[verdict];
    // The icon keeps its texture's proportions: at a line height of 20 icon_h is 27, and a 64x32
    // texture becomes 54 wide. Without a usable texture the icon's place is square.
    float icon_w = pic.id && pic.height > 0 ? icon_h * (float)pic.width / (float)pic.height : icon_h;
    float group = icon_w + 6 + ImGui::CalcTextSize(text).x;
    // Centres icon and text as one group: W 300 and a group of 200 move the cursor 50 to the
    // right. A group wider than W starts at the left edge instead of at a negative offset.
    if (W > group) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - group) * 0.5f);
    if (pic.id) oui_draw_image_contain(&pic, icon_w, icon_h);
    else if (!selected) ImGui::Dummy(ImVec2(icon_w, icon_h));
    else oui_verdict_icon(info.status == 1, theme);
    ImGui::SameLine(0, 6);
    if (!selected) oui_text_coloured(THEME_TEXT_MUTED, text);
    else if (info.status == 1) oui_text_coloured(THEME_GOOD, text);
    else if (info.status == 3) ImGui::TextColored(k_failed_red, "%s", text);
    else oui_text_coloured(THEME_WARNING, text);

    ImGui::Dummy(ImVec2(0, 8));
    int count = oui_disc_count(s);
    // One disc leaves nothing to choose, so the combo appears from two discs on.
    if (count >= 2) {
        oui_text_coloured(THEME_TEXT_MUTED, "Disc Selection");
        ImGui::Dummy(ImVec2(0, 4));
        int current = oui_current_disc(s);
        ImGui::SetNextItemWidth(W);
        if (oui_begin_combo("##disc_selection", oui_disc_label(s, current))) {
            for (int i = 0; i < count; i++) {
                bool is_current = i == current;
                // Clicking the current disc again does nothing, which spares a new identification
                // of the same image.
                if (oui_combo_item(oui_disc_label(s, i), is_current) && !is_current) oui_select_disc(s, i);
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        // The key column fits its label "ISO header" plus 18 pixels and is at least 96 wide: a
        // label of 70 gives 96, one of 90 gives 108.
        float k = ImGui::CalcTextSize("ISO header").x + 18;
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k > 96 ? k : 96);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const char* dash = "\xE2\x80\x94";
        checklist_row("Serial", selected && info.serial[0] ? info.serial : dash, true, info.serial[0] != 0, theme);
        checklist_row("Region", selected && info.region[0] ? info.region : dash, true, info.region[0] != 0, theme);
        checklist_row("ISO header", !selected ? dash : info.iso_header_ok ? "OK" : "Mismatch", true,
                      info.iso_header_ok != 0, theme);
        const char* sbi = !selected ? dash : info.sbi_state == 2 ? "OK" : info.sbi_state == 1 ? "Missing" : "N/A";
        // State 0 means that no SBI file applies, so the row reads "N/A" and carries no mark; 1 is
        // marked bad and 2 good.
        checklist_row("SBI File", sbi, info.sbi_state != 0, info.sbi_state == 2, theme);
        // Track layout matters here only with netplay. The row also appears when there is a
        // message but no track count, and then shows a dash.
        if (s->netplay_enabled && selected && (info.track_count > 0 || info.layout_message[0])) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", (int)info.track_count);
            checklist_row("Tracks", info.track_count > 0 ? tracks : dash, true, info.track_layout_ok != 0, theme);
        }
        ImGui::EndTable();
    }
    if (s->netplay_enabled && selected && info.layout_message[0] && !info.track_layout_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is a window-local x, so the width W is added to the cursor's x; the
        // pop must follow the text, or later text would wrap there too.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        oui_text_coloured(THEME_WARNING, info.layout_message);
        ImGui::PopTextWrapPos();
    }
}

// Draws the set's progress line, one row per disc and the search button. patterns, count and
// description are handed on to the picker of each Browse button; progress_text receives the
// outcome of a search and may be null.
void oui_setup_disc_list(LauncherState* s, const ThemePalette* theme, const char* const* patterns, int count,
                         const char* description, const char* help, char* progress_text, size_t progress_size)
{
    // Both counts are taken once, before the rows. A disc chosen further down changes the heading
    // and the search button in the next frame.
    int total = oui_disc_count(s), located = oui_discs_located(s);
    char head[48];
    std::snprintf(head, sizeof head, "%d of %d located", located, total);
    oui_text_coloured(located == total ? THEME_GOOD : THEME_WARNING, head);
    ImGui::SameLine();
    oui_text_coloured(THEME_TEXT_MUTED, "- all discs are required.");
    ImGui::SameLine();
    oui_text_coloured(THEME_TEXT_MUTED, "(?)");
    // The hover test refers to the item drawn last, the "(?)", so no other item may come between
    // them.
    if (ImGui::IsItemHovered() && help) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(help);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    // Sized to hold every row without scrolling: 3 discs with a frame height of 23, a spacing of 4
    // and a padding of 8 give 3 * 27 + 16 = 97.
    float h = total * (ImGui::GetFrameHeight() + st.ItemSpacing.y) + 2 * st.WindowPadding.y;
    if (oui_begin_child("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < total; i++) {
            // Every row has a button named "Browse"; the pushed index gives each its own ImGui ID,
            // without which they would clash.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(oui_disc_label(s, i));
            ImGui::SameLine(72);
            // What remains for the path after the 88-pixel button and a gap of 12: 400 available
            // leaves 300.
            float w = ImGui::GetContentRegionAvail().x - 88 - 12;
            char shown[512];
            // A file on disk shows its path; a missing one shows the file name to look for, muted;
            // a row without such a name says that nothing is selected. The tooltip holds the full
            // text that the ellipsis may have cut.
            if (oui_disc_present(s, i)) {
                oui_fit_text_ellipsis(oui_disc_path(s, i), w, shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", oui_disc_path(s, i));
            } else if (oui_disc_expected_name(s, i)[0]) {
                oui_fit_text_ellipsis(oui_disc_expected_name(s, i), w, shown, sizeof shown);
                oui_text_coloured(THEME_TEXT_MUTED, shown);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", oui_disc_expected_name(s, i));
            } else {
                oui_text_coloured(THEME_TEXT_MUTED, "(not selected)");
            }
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                char title[96];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", oui_disc_label(s, i));
                PickerRequest r = picker_game_file_request(s->media.game.game_path, title, patterns, count,
                                                           description, true);
                // The completion holds its own copies of s and i, so it does not depend on the
                // loop variable. A null path leaves the disc as it was.
                r.completion = [s, i](const char* path) {
                    if (path) oui_set_disc_path(s, i, path);
                };
                oui_run_picker_request(s, std::move(r));
            }
            ImGui::PopID();
        }
    }
    // Called whether or not the child is visible, as ImGui requires for BeginChild.
    ImGui::EndChild();
    // The search needs one located disc to derive names from and at least one missing disc to
    // find.
    bool can_find = located >= 1 && located < total;
    ImGui::BeginDisabled(!can_find);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        // Despite its name this call searches: it stores a path for each missing disc found beside
        // the first located one and returns how many it found.
        int found = oui_disc_set_consistent(s);
        if (progress_text && progress_size) {
            if (found > 0) std::snprintf(progress_text, progress_size, "Located %d more disc image(s).", found);
            else
                std::snprintf(progress_text, progress_size,
                              "No sibling disc images found next to the one you picked -- browse for them.");
        }
    }
    ImGui::EndDisabled();
    // ImGui reports no hover on a disabled item unless the flag allows it, and with no disc
    // located the button is disabled.
    if (located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Pick one disc first, then this looks for the rest.");
    (void)theme;
}
