// The settings page (page 1): the profile's settings sections in one or two
// columns. Display and audio stand side by side when half the width holds
// the longest row label plus a control; further right-column sections stack
// under audio; hotkeys run across the full width last.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_status.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Display is rich with its extended layout or any of its larger rows.
static bool display_rich(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    return oui_display_extended_layout(s) || d.aspect_count > 0 || d.aspect_mask || d.shader_row ||
           d.scaling_filter_row || d.filter_pair_row || d.affine_smoothing_row || d.frame_blend_row || d.vsync_row ||
           d.run_ahead_row || d.screen_layout_count > 0 || d.integer_scaling_row || d.hd_textures_row;
}

static bool audio_rich(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    return d.high_quality_spu_row || d.language_count > 0 || d.audio_device_count > 0;
}

static void column_child(const char* id, const SettingsSection* sec, LauncherState* s, const ThemePalette* theme,
                         float width, bool grow)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (grow) {
        oui_card_begin_ex(id, width, true, 0, false);
        sec->draw(s, theme);
        oui_card_end(id);
    } else {
        oui_begin_child(id, ImVec2(width, 240), false, ImGuiWindowFlags_NoScrollbar);
        sec->draw(s, theme);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

// The notes, one a line, under a header that counts them; each wraps.
static void oui_settings_config_notes(const char* notes)
{
    int count = 1;
    for (const char* p = notes; *p; p++) count += *p == '\n';
    char header[96];
    std::snprintf(header, sizeof header, "config.ini: %d %s not taken as written", count,
                  count == 1 ? "line was" : "lines were");
    oui_text_coloured(THEME_WARNING, header);
    ImGui::PushTextWrapPos(0);
    for (const char* p = notes; *p;) {
        const char* end = std::strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : std::strlen(p);
        ImGui::Bullet();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(p, p + n);
        ImGui::PopStyleColor();
        p += n;
        if (*p == '\n') p++;
    }
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
}

void oui_settings_page(LauncherState* s, const ThemePalette* theme, float, float)
{
    const char* const* list = s->profile->settings_sections;
    const bool psx = std::strcmp(s->profile->id, "psx") == 0;
    // 1.
    oui_settings_status_poll(s);
    if (const char* hint = oui_settings_save_hint(s)) {
        if (s->settings_ui.config_refusal[0]) {
            ImGui::PushTextWrapPos(0);
            oui_text_coloured(THEME_WARNING, hint);
            ImGui::PopTextWrapPos();
        } else {
            ImGui::TextDisabled("%s", hint);
        }
        ImGui::Spacing();
    }
    // A write that failed (or a file that cannot take the changes) is said
    // here, where the player made the change.
    if (s->settings_ui.status_text[0]) {
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_WARNING, s->settings_ui.status_text);
        ImGui::PopTextWrapPos();
    }
    // What the host did not take from config.ini as written (a refused
    // value, an unknown key), each with its file, line and what runs
    // instead: said beside the settings it concerns.
    if (s->desc.config_notes && s->desc.config_notes[0]) oui_settings_config_notes(s->desc.config_notes);
    // 2.
    const float g = theme->metrics[THEME_M_ITEM_SPACING_X];
    const float avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - g) / 2;
    const bool two = half >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * g;
    s->settings_ui.two_columns = two;
    const float col_w = two ? half : avail;
    const SettingsSection* video = oui_find_section(list, "video", s);
    const SettingsSection* audio = oui_find_section(list, "audio", s);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float left_bottom = origin.y, right_bottom = origin.y;
    // 4. Left column.
    if (video) {
        column_child("set_l", video, s, theme, col_w, display_rich(s) || !two);
        left_bottom = ImGui::GetItemRectMax().y;
    }
    // 5. Right column.
    float right_x = origin.x;
    if (audio) {
        if (video && two) {
            ImGui::SameLine(0, g);
        } else if (video) {
            ImGui::Dummy(ImVec2(0, g - ImGui::GetStyle().ItemSpacing.y));
        }
        right_x = ImGui::GetCursorScreenPos().x;
        column_child("set_r", audio, s, theme, col_w, audio_rich(s) || !two);
        right_bottom = ImGui::GetItemRectMax().y;
    }
    // 6. Further right-column sections.
    bool hotkeys_done = false;
    for (const char* const* id = list; *id; id++) {
        const char* name = *id;
        if (!std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
        bool hotkeys = !std::strcmp(name, "hotkeys");
        if (hotkeys && !psx) continue;
        const SettingsSection* sec = oui_find_section(list, name, s);
        if (!sec || (sec->column != SECTION_RIGHT && !hotkeys)) continue;
        if (hotkeys) hotkeys_done = true;
        if (audio) {
            ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + g));
            char child[48];
            std::snprintf(child, sizeof child, "set_r_%s", name);
            column_child(child, sec, s, theme, col_w, true);
            right_bottom = ImGui::GetItemRectMax().y;
        } else {
            sec->draw(s, theme);
        }
    }
    if (audio) {
        float bottom = left_bottom > right_bottom ? left_bottom : right_bottom;
        ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + g));
        ImGui::Dummy(ImVec2(0, 0));
    }
    // 7.
    if (!hotkeys_done) {
        const SettingsSection* hk = oui_find_section(list, "hotkeys", s);
        if (hk) hk->draw(s, theme);
    }
}
