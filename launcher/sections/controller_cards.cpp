// The controller page's optional cards: the accessory pak of the seat's
// port, the mouse (sensitivity, inversion, what each mouse button presses),
// the motion sensor (sensitivity and a live meter of the seat's gyro) and
// the 3D camera keys of an enabled camera mod. They draw and call the
// settings model and the binding capture; what shows when is decided in
// controller_card_rules.cpp, and no file is touched here.
#include <imgui.h>

#include <cstdio>

#include "launcher/input/bind_capture.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/controller_cards.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

void card_title(const char* text)
{
    oui_text_coloured(THEME_ACCENT, text);
    ImGui::Spacing();
}

// A row label; the control follows at x (from the card's left).
void row_label(const char* text, float x)
{
    ImGui::AlignTextToFramePadding();
    oui_text_coloured(THEME_TEXT_MUTED, text);
    ImGui::SameLine(x);
}

// The width comes from the widest label, so every row of a card can share one x and its controls
// line up. The cursor position is part of the result because row_label hands it to SameLine, which
// counts from the window's left; call this at the start of a row. Cursor 8, widest label 90 and
// item spacing 8 give 8 + 90 + 16 = 114.
float label_column(const char* const* labels, int n)
{
    float w = 0;
    for (int i = 0; i < n; i++) {
        float t = ImGui::CalcTextSize(labels[i]).x;
        if (t > w) w = t;
    }
    return ImGui::GetCursorPosX() + w + ImGui::GetStyle().ItemSpacing.x * 2;
}

// alpha scales the palette entry's own alpha instead of replacing it. GetColorU32 then applies the
// style's global alpha too, so shapes put straight into the draw list fade together with the
// widgets around them.
ImU32 colour_u32(const ThemePalette* theme, int colour, float alpha = 1)
{
    ImVec4 c = oui_palette_colour(theme, colour);
    c.w *= alpha;
    return ImGui::GetColorU32(c);
}

}  // namespace

void oui_cfg_pak_card(LauncherState* s, const ThemePalette* theme, int seat)
{
    card_title("CONTROLLER PAK");
    oui_accessory_kind_combo(s, seat, ImGui::GetContentRegionAvail().x);
    // Looked up after the combo has run, so the panel is chosen from the state a toggle in this
    // frame leaves behind.
    const AccessoryKind* kind = oui_accessory_kind(s, seat);
    // A kind without a draw function has no panel; the card then ends at the combo.
    if (kind->draw) {
        ImGui::Dummy(ImVec2(0, 8));
        kind->draw(s, theme, seat);
    }
}

void oui_cfg_mouse_card(LauncherState* s, const ThemePalette*)
{
    DesktopConfig& c = s->settings;
    card_title("MOUSE");
    static const char* const kLabels[] = {"Sensitivity", "Left click", "Right click", "Middle click"};
    const float x = label_column(kLabels, 4);
    row_label("Sensitivity", x);
    ImGui::SetNextItemWidth(200);
    // The slider works on a copy and the setting changes only through the model's setter.
    // AlwaysClamp also holds a number typed with Ctrl+click within 0.01 to 0.5, which a plain
    // slider would let through.
    float sens = c.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        oui_set_mouse_sensitivity(s, sens);
    // These copies only feed the checkboxes. A click calls a toggle that isn't given the new
    // value, so the copies must start from the stored flags each frame or the tick and the setting
    // would drift apart.
    bool inv_x = c.mouse_invert_x != 0, inv_y = c.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &inv_x)) oui_toggle_mouse_invert_x(s);
    ImGui::SameLine(0, 24);
    if (ImGui::Checkbox("Invert Y", &inv_y)) oui_toggle_mouse_invert_y(s);
    OuiComboItem items[1 + PROFILE_MAX_BUTTONS];
    const int n = oui_mouse_button_items(s->profile, items, 1 + PROFILE_MAX_BUTTONS);
    // The button number on the ID stack keeps the three combos apart, since all use "##mbtn". The
    // inner PushID does the same for items, so two profile buttons with the same text remain
    // separate choices.
    for (int button = 0; button < 3; button++) {
        ImGui::PushID(button);
        row_label(kLabels[1 + button], x);
        ImGui::SetNextItemWidth(200);
        const int32_t current = c.mouse_buttons[button];
        // A stored index outside the button list reads (and is ticked) as "None".
        const bool known = s->profile && current >= 0 && current < s->profile->button_count;
        // -1 is the value of the "None" item. With 10 profile buttons a stored 9 stays 9 and a
        // stored 12 becomes -1; without a profile each value becomes -1. Only the tick is
        // affected: the stored index stays until an item is chosen.
        const int32_t shown = known ? current : -1;
        if (oui_begin_combo("##mbtn", oui_mouse_button_name(s->profile, current))) {
            for (int i = 0; i < n; i++) {
                ImGui::PushID(i);
                if (oui_combo_item(items[i].text, items[i].value == shown)) oui_set_mouse_button(s, button, items[i].value);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
}

void oui_cfg_motion_card(LauncherState* s, const ThemePalette* theme, int seat)
{
    card_title("MOTION");
    static const char* const kLabels[] = {"Gyro sensitivity"};
    row_label(kLabels[0], label_column(kLabels, 1));
    ImGui::SetNextItemWidth(200);
    float sens = s->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx", ImGuiSliderFlags_AlwaysClamp))
        oui_set_gyro_sensitivity(s, sens);
    int count = 0;
    const ConnectedPad* pads = oui_connected_pads(&count);
    // The sensitivity is read from the settings again, after the slider's setter, rather than from
    // the local copy. A rate of -2 rad/s at sensitivity 1.5 gives an output of 2 x 128 x 1.5 =
    // 384.
    const GyroReadout r = oui_gyro_readout(s->input.bind.seats[seat], pads, count, s->settings.gyro_sensitivity);
    oui_text_coloured(r.source == GYRO_PAD_WITH_SAMPLE ? THEME_TEXT : THEME_TEXT_MUTED, oui_gyro_status_line(r));

    // For an output of 384 on a 360 wide meter the centre is 180 and the needle 180 + 360 x (384 /
    // 1536) / 2 = 225.
    const GyroMeter m = oui_gyro_meter(ImGui::GetContentRegionAvail().x, r.output);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Draw-list shapes take no room in the layout, so this item reserves the meter's area; the
    // position is taken before it because it moves the cursor. ImGui asserts on a zero-sized
    // invisible button, hence the minimum width of 1 in a very narrow card.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(m.width > 1 ? m.width : 1, m.height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + m.width, at.y + m.height);
    draw->AddRectFilled(at, end, colour_u32(theme, THEME_FILL), 4);
    draw->AddRect(at, end, colour_u32(theme, THEME_BORDER), 4);
    // On a 360 wide meter the ticks fall at 36, 108, 180, 252 and 324. The middle one (k = 2) is 2
    // pixels wide and the others 1, which marks the zero position.
    for (int k = 0; k < 5; k++) {
        const float x = at.x + m.ticks[k], half = k == 2 ? 1.0f : 0.5f;
        draw->AddRectFilled(ImVec2(x - half, at.y + 7), ImVec2(x + half, end.y - 7), colour_u32(theme, THEME_TEXT_MUTED, 0.7f));
    }
    const float needle = at.x + m.needle, centre = at.x + m.centre;
    // The needle can lie on either side of the centre, so the two x values are sorted to give the
    // rectangle its left and right edges. Its inset of 9 keeps the bar shorter than the ticks (7)
    // and the needle (3).
    if (m.bar)
        draw->AddRectFilled(ImVec2(needle < centre ? needle : centre, at.y + 9),
                            ImVec2(needle < centre ? centre : needle, end.y - 9), colour_u32(theme, THEME_ACCENT, 0.6f));
    // Drawn last so that it stays on top of the bar and ticks. Without a sample it takes the
    // warning colour, which tells a resting needle from a sensor that really reads zero.
    draw->AddRectFilled(ImVec2(needle - 1.5f, at.y + 3), ImVec2(needle + 1.5f, end.y - 3),
                        colour_u32(theme, r.source == GYRO_PAD_WITH_SAMPLE ? THEME_GOOD : THEME_WARNING));
    char text[96];
    oui_gyro_readout_text(r, text, sizeof text);
    ImGui::TextUnformatted(text);
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_TEXT_MUTED));
    ImGui::TextWrapped("%s", "A compatible controller motion sensor is used automatically. Mouse drag remains available "
                             "as a fallback.");
    ImGui::PopStyleColor();
}

void oui_cfg_camera_card(LauncherState* s, const ThemePalette* theme)
{
    LauncherInputState& b = s->input.bind;
    // Kept ahead of the table, whose buttons take their text from b.camera_labels.
    bind_nes_camera_labels(&b);
    card_title("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_TEXT_MUTED));
    ImGui::TextWrapped("%s", "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                             "keyboard actions use the numpad.");
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < CAMERA_ROWS; row++) {
            // Two actions bound to the same key produce the same button label, "##cam" included;
            // the row number on the ID stack keeps them separate.
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(g_camera_action_names[row]);
            ImGui::TableNextColumn();
            // The index counts only while a capture is active. The result is held in a constant
            // because the button below can start a capture: testing the state again for the pop
            // could remove a colour that was never pushed.
            const bool listening = b.camera_capture_active && b.camera_capture_index == row;
            if (listening) ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_ACCENT));
            char label[64];
            std::snprintf(label, sizeof label, "%s##cam", listening ? "[ press a key... ]" : b.camera_labels[row]);
            if (ImGui::Button(label, ImVec2(-1, 0))) bind_capture_camera_start(&b, row);
            if (listening) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            oui_text_coloured(THEME_TEXT_MUTED, g_camera_pad_defaults[row]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings")) bind_nes_camera_reset(&b);
    if (b.camera_capture_active) oui_text_coloured(THEME_WARNING, "Listening... (Esc cancels, Backspace unbinds)");
}
