// The table of the host's extra actions (assist controls, or host
// shortcuts when the title is not in assist mode) with their keyboard and
// controller bindings: the assist tools page's copy with its reset button
// and the controller page's card. A click starts the binding capture of
// that action; the bindings are the binding model's.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/input/bind_capture.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

bool assist_mode(const LauncherState* s) { return s->desc.assist_tools != 0; }
bool is_psx(const LauncherState* s) { return s->profile && std::strcmp(s->profile->id, "psx") == 0; }

// True for a single cell of the table: the action and the device column must both match, and the
// capture must be one for an extra action. An ordinary button capture therefore leaves these cells
// unchanged.
bool capturing(const LauncherState* s, int action, bool pad)
{
    const LauncherInputState& b = s->input.bind;
    return b.capture_active && b.capture_extra && b.capture_is_pad == pad && b.capture_action == action;
}

const char* key_text(int key)
{
    // SDL's scancode 0 is its unknown key, so 0 and negative values count as unbound. A code for
    // which SDL has an empty name gets the same text, which keeps the button from being blank.
    if (key >= 1) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
        if (name && name[0]) return name;
    }
    return "(unbound)";
}

// Codes 1 to 999 are single buttons. On the "psx" profile they fire with Select held, so the text
// gets the "select + " prefix; codes outside that range show their label as it stands.
void pad_text(const LauncherState* s, int code, char* out, size_t size)
{
    char label[96];
    oui_binding_label(code, label, sizeof label);
    if (is_psx(s) && code >= 1 && code <= 999) std::snprintf(out, size, "select + %s", label);
    else std::snprintf(out, size, "%s", label);
}

// Only starts the capture in the binding model; no binding is changed here. The cells read the
// model again each time they are drawn, which is how a new binding appears.
void start_capture(LauncherState* s, int action, bool pad)
{
    bind_capture_extra_start(&s->input.bind, action, pad);
}

// The line under the table: the chord hint with the controller column, else
// why the controller column is hidden; and the listening line.
void after_table(LauncherState* s, bool controller)
{
    // Takes the caller's answer on the controller column instead of asking again, so the line
    // cannot contradict the table just drawn.
    if (controller) {
        oui_assist_chord_hint(s);
    } else {
        oui_text_coloured(THEME_TEXT_MUTED, s->settings.input_source[0] == 2
                                                ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
    }
}

void listening_line(const LauncherState* s)
{
    const LauncherInputState& b = s->input.bind;
    if (b.capture_active && b.capture_extra)
        oui_text_coloured(THEME_ACCENT, "Listening... (Esc cancels, Backspace unbinds)");
}

// Both tables return before drawing even their heading when this is false. The names in the rows
// come from the binding model; the descriptor's list is tested here only for being present.
bool has_actions(const LauncherState* s) { return s->input.bind.extra_action_count > 0 && s->desc.extra_action_names; }

}  // namespace

// Restores the defaults in two places: the settings and the binding model, from which the tables
// draw. Writing only one would leave the display and the settings in disagreement.
void oui_extra_bindings_reset(LauncherState* s)
{
    if (!s) return;
    for (int i = 0; i < 8; i++) {
        s->settings.extra_keys[i] = s->desc.extra_action_default_keys[i];
        s->settings.extra_pads[i] = s->desc.extra_action_default_pads[i];
        // The settings have eight entries, while the model's arrays are bounded by
        // BIND_EXTRA_ACTIONS; this test keeps the index inside them when that is the smaller
        // number.
        if (i < BIND_EXTRA_ACTIONS) {
            s->input.bind.extra_keys[i] = s->settings.extra_keys[i];
            s->input.bind.extra_pads[i] = s->settings.extra_pads[i];
        }
    }
}

// Draws the hint at most once, at the first action bound to a single button. With every pad
// binding unbound or outside 1 to 999 it draws nothing.
void oui_assist_chord_hint(LauncherState* s)
{
    if (!is_psx(s)) return;
    for (int i = 0; i < s->input.bind.extra_action_count; i++) {
        int code = s->input.bind.extra_pads[i];
        if (code >= 1 && code <= 999) {
            oui_text_coloured(THEME_TEXT_MUTED, "Single-button shortcuts fire with Select held; capture two buttons "
                                                "together for a chord without Select.");
            return;
        }
    }
}

void oui_assist_bindings_table(LauncherState* s, const ThemePalette*, const char* table_id, int row_limit,
                               bool with_reset)
{
    if (!has_actions(s)) return;
    const bool assist = assist_mode(s);
    oui_text_coloured(THEME_ACCENT, assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    oui_text_coloured(THEME_TEXT_MUTED, assist ? "Global controls; they only operate while Assist Tools is enabled."
                                               : "Press a controller button or chord.");
    // Asked once and kept, so that the column count, the header, the cells and the line below
    // agree. A differing answer halfway would put cells in the wrong columns.
    const bool controller = oui_assist_eligible(s);
    const int columns = controller ? 3 : 2;
    const LauncherInputState& b = s->input.bind;
    int rows = b.extra_action_count;
    // A limit of 0 or less means all rows: with 8 actions, a limit of 5 draws 5 and a limit of 0
    // draws 8. The reset button still covers the actions not drawn.
    if (row_limit > 0 && row_limit < rows) rows = row_limit;
    // ImGui wants EndTable only when BeginTable returned true, which is why it stands inside this
    // block.
    if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
        if (controller) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < rows; i++) {
            // ImGui derives a button's identity from its label, and several cells can read
            // "(unbound)". The row number together with "key" or "pad" keeps them apart; every
            // PushID needs its PopID before the row ends.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Lowers the plain text by the frame padding so that it lines up with the button
            // labels in the same row.
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(b.extra_names[i]);
            ImGui::TableNextColumn();
            ImGui::PushID("key");
            if (ImGui::Button(capturing(s, i, false) ? "[ press a key... ]" : key_text(b.extra_keys[i]), ImVec2(170, 0)))
                start_capture(s, i, false);
            ImGui::PopID();
            if (controller) {
                ImGui::TableNextColumn();
                char text[120];
                pad_text(s, b.extra_pads[i], text, sizeof text);
                ImGui::PushID("pad");
                if (ImGui::Button(capturing(s, i, true) ? "[ press a button... ]" : text, ImVec2(170, 0)))
                    start_capture(s, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    after_table(s, controller);
    // Without with_reset the button is not even drawn, because the test comes first. The rows
    // above are already drawn by now, so restored bindings show in the next frame.
    if (with_reset && ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
        oui_extra_bindings_reset(s);
    // Looks at no particular action, so the line also appears while an action beyond row_limit is
    // being captured.
    listening_line(s);
}

// Differs from oui_assist_bindings_table in having stretched columns, no row limit and no reset
// button. The cells follow the same rules, so a change to one loop usually belongs in the other.
void oui_assist_shortcuts_table(LauncherState* s, const ThemePalette*)
{
    if (!has_actions(s)) return;
    const bool assist = assist_mode(s);
    oui_text_coloured(THEME_ACCENT, assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    oui_text_coloured(THEME_TEXT_MUTED, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    const bool controller = oui_assist_eligible(s);
    const LauncherInputState& b = s->input.bind;
    // The widths are shared out by weight: with three columns and 310 pixels to divide, the
    // weights 1.1, 1.0 and 1.0 give about 110, 100 and 100.
    if (ImGui::BeginTable("controller_assist_binds", controller ? 3 : 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (controller) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < b.extra_action_count; i++) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(b.extra_names[i]);
            ImGui::TableNextColumn();
            ImGui::PushID("key");
            // A negative width makes ImGui stretch the button to the right edge of its cell, less
            // one pixel.
            if (ImGui::Button(capturing(s, i, false) ? "[ key... ]" : key_text(b.extra_keys[i]), ImVec2(-1, 0)))
                start_capture(s, i, false);
            ImGui::PopID();
            if (controller) {
                ImGui::TableNextColumn();
                char text[120];
                pad_text(s, b.extra_pads[i], text, sizeof text);
                ImGui::PushID("pad");
                if (ImGui::Button(capturing(s, i, true) ? "[ button... ]" : text, ImVec2(-1, 0))) start_capture(s, i, true);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    after_table(s, controller);
    listening_line(s);
}
