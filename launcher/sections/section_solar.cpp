// The "solar" settings section: the light sensor some Game Boy Advance
// cartridges carry, fed either by the live sunlight of the player's place
// (postal code, country, the irradiance of a full gauge) or by a fixed
// level. Listed when the descriptor declares the sensor.
//
// Keeps only its two edit buffers (settings_ui); every value goes through
// the settings value model.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Draws the controls that choose where the light level comes from. The body runs inside a growing
// card and picks its rows from solar_mode each frame: mode 1 shows a level slider and stops, any
// other mode goes on to two text rows and the full-gauge slider. Changed values leave through the
// oui_set_solar_ functions, while typed text waits in settings_ui between frames until it is
// saved.
int32_t oui_section_solar_visible(LauncherState* s) { return s && s->desc.solar_sensor ? 1 : 0; }

namespace {

// Rebuilt for each call, so editing and buffer must point at state that outlives the frame; the
// ids must differ between rows of one window.
struct TextRow {
    const char* label;
    const char* input_id;
    const char* save_id;
    const char* cancel_id;
    const char* edit_id;
    float min_width;
    const char* empty_text;
    bool* editing;
    char* buffer;
    size_t buffer_size;
    const char* value;
    void (*store)(LauncherState*, const char*);
};

void text_row(LauncherState* s, const ThemePalette* theme, const TextRow& r)
{
    ImGui::Dummy(ImVec2(0, 4));
    oui_row_label(r.label, theme, 0);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (*r.editing) {
        // Leaves room for two 78-wide buttons and their gaps: with 400 available and a spacing of
        // 8 the field gets 228. With 200 it would get 28, so min_width takes over.
        float w = ImGui::GetContentRegionAvail().x - 156 - 2 * spacing;
        ImGui::SetNextItemWidth(w < r.min_width ? r.min_width : w);
        bool enter = ImGui::InputText(r.input_id, r.buffer, r.buffer_size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        bool save = ImGui::Button(r.save_id, ImVec2(78, 30));
        ImGui::SameLine();
        bool cancel = ImGui::Button(r.cancel_id, ImVec2(78, 30));
        // Only Enter or Save hands the buffer to store; typing alone changes no setting.
        if (enter || save) {
            r.store(s, r.buffer);
            *r.editing = false;
        } else if (cancel) {
            *r.editing = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (r.value[0]) oui_text_coloured(THEME_TEXT, r.value);
    else oui_text_coloured(THEME_TEXT_MUTED, r.empty_text);
    float right = ImGui::GetWindowContentRegionMax().x - 78;
    // The cursor is already back at the start of the next line here, so this compares the button's
    // place with the row's left edge. In a very narrow card, 0 puts the button straight after the
    // text.
    ImGui::SameLine(right > ImGui::GetCursorPosX() ? right : 0);
    if (ImGui::Button(r.edit_id, ImVec2(78, 30))) {
        // Refilling from the stored value drops whatever a cancelled edit left in the buffer.
        oui_copy_text(r.buffer, r.buffer_size, r.value);
        *r.editing = true;
    }
}

}  // namespace

void oui_solar_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("SOLAR SENSOR");
    DesktopConfig& c = s->settings;
    LauncherSettingsUi& u = s->settings_ui;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Light source: two buttons ending at the right edge.
    oui_row_label_right("Light source", theme, 96 * 2 + spacing);
    if (ImGui::Button(c.solar_mode == 0 ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28))) oui_set_solar_mode(s, 0);
    oui_settings_tooltip("Read the current sunlight where you are.", true);
    ImGui::SameLine();
    if (ImGui::Button(c.solar_mode == 1 ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) oui_set_solar_mode(s, 1);
    oui_settings_tooltip("Hold a chosen level. Makes no network request.");
    if (c.solar_mode == 1) {
        ImGui::Dummy(ImVec2(0, 4));
        oui_row_label_right("Level", theme, 200);
        int level = c.solar_level;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) oui_set_solar_level(s, level);
        // The editing flags are left as they are, so a text row open before the switch to Fixed is
        // not closed here.
        return;
    }
    text_row(s, theme,
             {"Postal code", "##solarzip", "Save", "Cancel", "Edit", 80, "(not set \xE2\x80\x94 sensor stays dark)",
              &u.solar_zip_editing, u.solar_zip_edit, sizeof u.solar_zip_edit, c.solar_postal_code,
              oui_set_solar_postal_code});
    // The ##cc suffixes keep these button ids apart from the postal row's, as both rows can be in
    // edit mode at once.
    text_row(s, theme,
             {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", 60, "us", &u.solar_country_editing,
              u.solar_country_edit, sizeof u.solar_country_edit, c.solar_country, oui_set_solar_country});
    ImGui::Dummy(ImVec2(0, 4));
    oui_row_label_right("Full sun", theme, 200);
    int watts = oui_solar_full_sun(s);
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2")) oui_set_solar_full_sun(s, watts);
    oui_settings_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.", true);
}

void oui_section_solar_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("solar", true, 0)) oui_solar_section_body(s, theme);
    // Runs even when the card drew nothing, since it closes the child window and steps the card
    // stack back.
    oui_card_end("solar");
}
