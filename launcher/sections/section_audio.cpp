// The "audio" settings section: its frame and the audio section's rows
// (sample rate, volume, output device, SPU quality, MSU-1 music and the
// language), each shown only when the descriptor or the profile offers it
// and each editing the settings through the settings value model.
//
// Owns no state; never writes a file (the MSU-1 folder comes from the
// folder picker into the settings).
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

static void volume_row(LauncherState* s, const ThemePalette* theme)
{
    const float field = 74, button = 32, gap = 6;
    oui_row_label_right("Volume", theme, button * 2 + field + gap * 2);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(button, 30))) oui_adjust_volume(s, -5);
    ImGui::SameLine(0, gap);
    const char* text = oui_volume_label(s);
    float x = ImGui::GetCursorPosX();
    float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(x + (field - w) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(x + field + gap);
    if (ImGui::Button("+", ImVec2(button, 30))) oui_adjust_volume(s, +5);
    ImGui::PopID();
}

// A list like the window scale's: a button that only stepped through the
// rates did not look like something to open. A stored rate outside the list
// (config.ini takes any the output converts to) keeps showing, as the
// list's first entry and its selection, until another is chosen.
static void sample_rate_row(LauncherState* s, const ThemePalette* theme)
{
    oui_row_label_right("Sample rate", theme, 150);
    ImGui::SetNextItemWidth(150);
    if (!oui_begin_combo("##sample_rate", oui_sample_rate_label(s))) return;
    bool listed = false;
    for (int i = 0; i < oui_sample_rate_count(); i++) listed = listed || oui_sample_rate_at(i) == s->settings.audio_freq;
    if (!listed) oui_combo_item(oui_sample_rate_label(s), true);
    for (int i = 0; i < oui_sample_rate_count(); i++) {
        const int32_t hz = oui_sample_rate_at(i);
        char text[24];
        std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(hz));
        const bool selected = s->settings.audio_freq == hz;
        if (oui_combo_item(text, selected)) oui_set_sample_rate(s, hz);
    }
    ImGui::EndCombo();
}

static void device_row(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    if (d.audio_device_count <= 0) return;
    oui_row_label("Output device", theme, 0);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (oui_begin_combo("##audiodev", oui_audio_device_label(s))) {
        if (oui_combo_item("(system default)", !s->settings.audio_device[0])) oui_set_audio_device(s, nullptr);
        for (int32_t i = 0; i < d.audio_device_count; i++) {
            const char* name = d.audio_device_names[i];
            if (!name || !name[0]) continue;
            ImGui::PushID(i);
            if (oui_combo_item(name, std::strcmp(name, s->settings.audio_device) == 0)) oui_set_audio_device(s, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

static void msu1_row(LauncherState* s)
{
    if (!s->desc.msu1_row) return;
    bool on = s->settings.msu1_enabled != 0;
    if (ImGui::Checkbox("Enable MSU-1 music", &on)) oui_toggle_msu1(s);
    ImGui::SameLine(0, 14);
    const char* dir = s->settings.msu1_dir;
    float width = ImGui::GetContentRegionAvail().x - 78 - ImGui::GetStyle().ItemSpacing.x;
    oui_settings_path_text(dir[0] ? dir : "(not set)", width, 50, dir[0] ? THEME_TEXT : THEME_TEXT_MUTED,
                           dir[0] ? dir : nullptr);
    float right = ImGui::GetWindowContentRegionMax().x - 78;
    ImGui::SameLine(right > ImGui::GetCursorPosX() ? right : 0);
    ImGui::PushID("msu1");
    if (ImGui::Button("Browse", ImVec2(78, 30)))
        oui_request_folder(s, "Select MSU-1 music folder", [s](const char* path) {
            if (!path) return;
            // config.ini keeps the folder on one line, and cuts it at a '#'.
            if (std::strpbrk(path, "\r\n#")) {
                oui_copy(s->settings_ui.status_text, "That folder's name holds a line break or a '#', which config.ini "
                                                     "cannot keep; choose another folder.");
                return;
            }
            oui_set_msu1_music_folder(s, path);
        });
    ImGui::PopID();
}

void oui_audio_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("AUDIO");
    if (!(s->profile && s->profile->system_option)) sample_rate_row(s, theme);
    volume_row(s, theme);
    device_row(s, theme);
    if (s->desc.high_quality_spu_row &&
        oui_settings_checkbox_row("High-quality SPU", theme, "##spuhq", s->settings.spu_high_quality != 0))
        oui_toggle_spu_quality(s);
    msu1_row(s);
    if (s->desc.language_count >= 1) {
        ImGui::Dummy(ImVec2(0, 6));
        oui_section_header("LOCALIZATION");
        if (oui_settings_button_row("Language", theme, "language", oui_language_label(s))) oui_cycle_language(s);
    }
}

void oui_section_audio_draw(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    bool grow = d.high_quality_spu_row || d.language_count > 0 || d.audio_device_count > 0 || !s->settings_ui.two_columns;
    if (grow ? oui_card_begin("audio", true, 0) : oui_card_begin("audio", false, 0)) oui_audio_section_body(s, theme);
    oui_card_end("audio");
}
