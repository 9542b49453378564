// The "controller_config" section: the body of the controller page for the
// player in current_player — the input source and pad profile card, the
// optional pak, mouse, motion and camera cards (controller_cards.cpp), the
// binding table (the PlayStation's own two tables), the light gun, the
// listening prompts and the line saying what Reset to Defaults did. What a
// click binds, and every file, belongs to the binding model
// (launcher/input); this file only draws and calls it.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/bind_capture.h"
#include "launcher/input/bind_conflicts.h"
#include "launcher/input/bind_seats.h"
#include "launcher/input/ini_edit.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/binding_conflict_view.h"
#include "launcher/sections/controller_cards.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/key_nav.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

// Module state kept between frames.
char g_rename[3][64];        // SNES, N64, PlayStation
// Each entry is an ImGui::GetTime() value: a save sets it to now + 2.5, and "Input Profile Saved!"
// is drawn while the clock is below it. The entries go by row and not by seat, so the message
// stays up if the player tab changes within those 2.5 seconds.
double g_saved_until[3];     // N64 profile row, PlayStation pad table, PlayStation key table
char g_reset_note[BIND_SEATS][512];  // what the seat's last Reset to Defaults did, until its next capture

// These values index g_rename here, kIds in rename_modal and kTitles in source_card, so the order
// of all four must stay the same.
enum { RENAME_SNES, RENAME_N64, RENAME_PSX };

const char* const kListening = "Listening... (Esc cancels, Backspace unbinds)";

// Choosing a gamepad as the source is not enough: without a recorded GUID the seat counts as
// having no pad. The profile buttons are then greyed, and the PlayStation page shows its keyboard
// table.
bool pad_seat(const LauncherInputState& b, int s)
{
    return b.seats[s].input_source == BIND_SOURCE_GAMEPAD && b.seats[s].pad_guid[0];
}

// Gives "?" when there is no profile or the index is outside it, so callers may loop over a fixed
// 24 or BIND_ROWS actions without checking the profile's own count.
const char* action_name(const LauncherState* st, int a)
{
    const ConsoleProfile* p = st->profile;
    return p && a >= 0 && a < p->button_count ? p->buttons[a].name : "?";
}

// A palette colour at full strength.
ImVec4 opaque(int colour)
{
    ImVec4 c = oui_palette_colour(oui_current_palette(), colour);
    c.w = 1;
    return c;
}

// Draws one binding button and reports its clicks through the pointers; right may be null where a
// right click means nothing. ImGui hashes the whole label, the part after ## included, so id keeps
// apart two slots of one action that show the same text. Callers push the action's number to keep
// the rows apart.
void coloured_button_text(bool prompt, const char* text, float width, const char* id, bool* clicked, bool* right)
{
    if (prompt) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertFloat4ToU32(opaque(THEME_ACCENT)));
    char label[96];
    std::snprintf(label, sizeof label, "%s##%s", text, id);
    *clicked = ImGui::Button(label, ImVec2(width, 0));
    // IsItemClicked asks about the last item drawn, so this has to follow the button with no other
    // widget between them.
    if (right) *right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    if (prompt) ImGui::PopStyleColor();
}

void source_combo(LauncherState* st, int s)
{
    LauncherInputState& b = st->input.bind;
    oui_text_coloured(THEME_TEXT_MUTED, "Input source");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    const bool mouse = st->desc.mouse != 0;
    const bool kbm = st->settings.keyboard_mouse != 0;
    // A closed combo returns here, since EndCombo may only be called for one that was opened.
    if (!oui_begin_combo("##csrc", bind_input_source_label(&b, s, mouse, kbm))) return;
    oui_input_source_items(st, s);
    ImGui::EndCombo();
}

// Runs every frame. BeginPopupModal returns false until source_card has opened a popup of this
// title, so the titles here must match kTitles there letter for letter. The text is edited in
// g_rename and reaches the binding model only on OK or Enter; Cancel leaves the model as it was.
void rename_modal(LauncherState* st, int kind, int seat)
{
    const char* title = kind == RENAME_SNES ? "Rename Controller" : "Rename Gamepad";
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(kind == RENAME_SNES ? "Display name for this controller:" : "Display name for this gamepad:");
    ImGui::SetNextItemWidth(320);
    static const char* const kIds[3] = {"##snes_rename_pad", "##n64_rename_pad", "##rename_pad"};
    // The 64 is the size of one g_rename row, terminating null included. With this flag InputText
    // returns true only when Enter is pressed, not on each edit.
    bool enter = ImGui::InputText(kIds[kind], g_rename[kind], 64, ImGuiInputTextFlags_EnterReturnsTrue);
    if (oui_dialog_cancel_button("Cancel", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // Read after InputText, so it reflects this frame's typing.
    bool empty = !g_rename[kind][0];
    if (empty) ImGui::BeginDisabled();
    bool ok = ImGui::Button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    // Greying OK does not stop Enter in the text field, so the empty check is needed here again to
    // keep a blank name from being stored.
    if ((ok || enter) && !empty) {
        LauncherInputState& b = st->input.bind;
        if (kind == RENAME_SNES) bind_snes_rename_profile(&b, seat, g_rename[kind]);
        else if (kind == RENAME_N64) bind_n64_rename_pad(&b, seat, g_rename[kind]);
        else bind_psx_rename_pad(&b, seat, g_rename[kind]);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A seat the game does not read on the keyboard may still play with the
// host's own keys of that player ([KeyMap] Controls): the page says which.
void host_keys_line(LauncherState* st, int s)
{
    const LauncherInputState& b = st->input.bind;
    // Nothing to say for a seat that already reads the keyboard, as its keys stand in the binding
    // table, nor where the host's keys do not act for this player.
    if (b.seats[s].input_source == BIND_SOURCE_KEYBOARD || !bind_host_keys_act(&b, s)) return;
    const ConsoleProfile* p = st->profile;
    char keys[BIND_HOST_KEY_ROWS * (BIND_LABEL_SIZE + 16)];
    size_t used = 0;
    for (int r = 0; r < BIND_HOST_KEY_ROWS; r++) {
        if (!b.host_key_labels[s][r][0]) continue;
        const char* name = p && r < p->button_count ? p->buttons[r].name : "?";
        // The separator goes in only once something has been written, so skipped rows without a
        // label leave no stray comma. snprintf returns the length it wanted, which is why the next
        // line can tell that a row did not fit and stop before used passes the end of the buffer.
        int n = std::snprintf(keys + used, sizeof keys - used, "%s%s %s", used ? ", " : "", name, b.host_key_labels[s][r]);
        if (n < 0 || used + static_cast<size_t>(n) >= sizeof keys) break;
        used += static_cast<size_t>(n);
    }
    if (!used) return;
    char line[sizeof keys + 160];
    std::snprintf(line, sizeof line, "The keyboard plays player %d too, with config.ini's [KeyMap] %s keys: %s.", s + 1,
                  bind_snes_controls_key(s), keys);
    ImGui::PushTextWrapPos(0);
    oui_text_coloured(THEME_TEXT_MUTED, line);
    ImGui::PopTextWrapPos();
}

// Draws the source combo, then the profile buttons of the running console, then the dead zone for
// a gamepad seat. The two lambdas place each button from the rectangle of the item drawn just
// before it, so an item added between two buttons moves the second one.
void source_card(LauncherState* st, const ThemePalette*)
{
    LauncherInputState& b = st->input.bind;
    // s counts from 0 and indexes the arrays; seat counts from 1 and goes to the calls that save,
    // rename, forget or reset. Mixing them up would act on the neighbouring player.
    const int s = st->current_player, seat = s + 1;
    char title[48];
    std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", seat);
    oui_text_coloured(THEME_ACCENT, title);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    source_combo(st, s);
    const bool pad = pad_seat(b, s);
    const float right = ImGui::GetContentRegionMax().x;
    // A profile belongs to a gamepad: on any other seat the buttons are
    // greyed, and the line under them says why.
    const bool gamepad_source = b.seats[s].input_source == BIND_SOURCE_GAMEPAD;
    const char* why_greyed = gamepad_source ? "Connect this player's gamepad to save, rename or delete its profile."
                                            : "Profiles keep a gamepad's mapping: choose a gamepad as this player's "
                                              "input source to save, rename or delete one.";
    bool any_button = false;
    // On the row while it fits (at x = at when given), else on the next line.
    auto button = [&](const char* label, const char* tip, float width = 0, float at = 0) {
        const float w = width > 0 ? width : ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
        // Item rectangles are in screen coordinates while right is relative to the window, hence
        // the subtraction of the window position.
        const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
        // Leaving out SameLine is what moves the button to the next line. With right = 600 and
        // after = 480, a button 110 wide ends at 590 and stays on the row; one 130 wide would end
        // at 610 and wraps. SameLine(0) continues after the last item, any other value is an x
        // position in the window.
        if ((at > 0 ? at : after) + w <= right) ImGui::SameLine(at);
        if (!pad) ImGui::BeginDisabled();
        bool hit = ImGui::Button(label, ImVec2(width, 0));
        if (pad && tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        if (!pad) ImGui::EndDisabled();
        // ImGui reports no hover for a disabled item unless asked to, so the reason for the
        // greying needs this flag to appear.
        if (!pad && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why_greyed);
        // Consoles without a branch below draw no profile button and leave this false, which keeps
        // the explanation of greyed buttons off their page.
        any_button = true;
        return hit;
    };
    // At the card's right edge, 130 wide or as wide as its label needs; in a
    // narrow card right after the button before it rather than over it.
    auto right_button = [&](const char* label, const char* tip) {
        float w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
        if (w < 130) w = 130;
        float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
        // With right = 600 and w = 130 the button aims for x = 470. If the item before it ends at
        // 300 it stands at 470; if that ends at 500, it is asked to start at 500, would reach 630,
        // and so button() puts it on the next line.
        return button(label, tip, w, right - w > after ? right - w : after);
    };
    const char* save_tip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    int rename = -1;
    if (bind_console_is(&b, "snes")) {
        if (button("Save Profile", save_tip)) bind_snes_save_profile(&b, seat);
        if (button("Rename", nullptr)) rename = RENAME_SNES;
        if (right_button("Delete Profile", "Forget this controller's saved profile. The mapping in use is not changed."))
            bind_snes_forget_profile(&b, seat);
    } else if (bind_console_is(&b, "n64")) {
        if (button("Save Profile", save_tip)) {
            bind_n64_save_profile(&b, seat);
            g_saved_until[0] = ImGui::GetTime() + 2.5;
        }
        if (button("Rename Gamepad", nullptr)) rename = RENAME_N64;
        if (right_button("Delete Gamepad", "Forget this controller's saved mapping, name and deadzone."))
            bind_n64_forget_pad(&b, seat);
        if (ImGui::GetTime() < g_saved_until[0]) oui_text_coloured(THEME_ACCENT, "Input Profile Saved!");
    } else if (bind_console_is(&b, "psx")) {
        if (button("Rename Gamepad", nullptr)) rename = RENAME_PSX;
        if (right_button("Delete Gamepad", nullptr)) bind_psx_forget_pad(&b, seat);
    }
    static const char* const kTitles[3] = {"Rename Controller", "Rename Gamepad", "Rename Gamepad"};
    // Acts only in the frame of the click: the field is filled with the present display name, cut
    // to 63 characters if longer, and the popup is opened. Filling it every frame would overwrite
    // what is being typed.
    if (rename >= 0) {
        std::snprintf(g_rename[rename], sizeof g_rename[rename], "%s", b.seats[s].pad_display_name);
        ImGui::OpenPopup(kTitles[rename]);
    }
    // The modals must be submitted each frame to stay open, so this stands outside the click test
    // and ahead of the early return for seats without a gamepad source. It also has to share the
    // ID stack of the OpenPopup above, or the popup would not be found.
    for (int k = 0; k < 3; k++) rename_modal(st, k, seat);
    const bool say_why = any_button && !pad;
    // The stick dead zone is a gamepad's: a keyboard seat has none, and the
    // reason for the greyed buttons takes its row.
    if (!gamepad_source) {
        if (say_why) {
            ImGui::PushTextWrapPos(0);
            oui_text_coloured(THEME_TEXT_MUTED, why_greyed);
            ImGui::PopTextWrapPos();
        }
        host_keys_line(st, s);
        return;
    }
    ImGui::AlignTextToFramePadding();
    oui_text_coloured(THEME_TEXT_MUTED, "Deadzone");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    // The clamp is on a copy: a stored value outside 0 to 100 is shown as the nearest end but
    // written back only when the slider is moved.
    int dz = b.seats[s].pad_deadzone < 0 ? 0 : b.seats[s].pad_deadzone > 100 ? 100 : b.seats[s].pad_deadzone;
    // The slider normally ends at 50 for finer control of the usual range. A value above that, say
    // 70, gets a range up to 100, since a maximum of 50 could not show it. AlwaysClamp holds typed
    // values to the range as well.
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        b.seats[s].pad_deadzone = dz;
    // Beside the slider while it fits, else under it.
    if (say_why) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        if (ImGui::CalcTextSize(why_greyed).x + spacing <= ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
        }
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, why_greyed);
        ImGui::PopTextWrapPos();
    }
    host_keys_line(st, s);
}

// A camera key capture says so under its own card.
void listening_line(const LauncherInputState& b)
{
    if (bind_capture_any(&b) && !b.camera_capture_active) oui_text_coloured(THEME_WARNING, kListening);
}

// Reset to Defaults: the seat's rows, and what its moves took from other
// bindings; the line under the buttons says both.
void reset_seat(LauncherState* st, int seat)
{
    BindTaken given[BIND_TAKEN_MAX];
    // The model does the reset and fills given with the keys that went back to other bindings; the
    // rest of this function only puts that into words.
    const int n = bind_reset_seat_giving_back(&st->input.bind, seat, given, BIND_TAKEN_MAX);
    std::string note = "Player " + std::to_string(seat) + "'s buttons are back to their defaults.";
    for (int i = 0; i < n; i++) {
        char holder[96];
        oui_binding_holder_text(st, given[i].holder, holder, sizeof holder);
        // Whole sentences only: one that no longer fits is left out.
        const std::string line = std::string(" ") + bind_key_label(given[i].key) + " is " + holder + " again.";
        // Using >= keeps a byte for the terminating null: 400 characters plus a line of 111 make
        // 511 and fit, one more does not. The first sentence that is too long ends the list, even
        // if a later one would be short enough.
        if (note.size() + line.size() >= sizeof g_reset_note[0]) break;
        note += line;
    }
    oui_copy(g_reset_note[seat - 1], note.c_str());
}

// Under the buttons while nothing listens: the last reset's note, until the
// seat's next capture.
void reset_note_line(const LauncherInputState& b, int seat)
{
    // Points into the module array, so emptying it below lasts beyond this frame. Only the seat on
    // show is touched; notes of other seats wait until their tab is drawn.
    char* note = g_reset_note[seat - 1];
    if (bind_capture_any(&b)) note[0] = 0;
    if (!note[0]) return;
    ImGui::PushTextWrapPos(0);
    oui_text_coloured(THEME_ACCENT, note);
    ImGui::PopTextWrapPos();
}

// Works out the layout first, filling cells (what each table cell shows) and order (the sequence
// for Auto Map) in one pass, then draws the table from cells. A click only starts a capture in the
// model; the prompt appears once the capture fields in b name that action. The auto map controls
// come last because they need order.
void general_table(LauncherState* st)
{
    LauncherInputState& b = st->input.bind;
    const ConsoleProfile* p = st->profile;
    const int s = st->current_player, seat = s + 1;
    // Keys shown per action: one when the host supplies the bindings, else the profile's number,
    // and one again if the profile is missing or gives none.
    int n = b.host_bindings ? 1 : (p && p->bindings_per_action > 0 ? p->bindings_per_action : 1);
    bind_refresh_all_seats(&b);
    const bool pad_mode = bind_table_pad_mode(&b);
    char title[48];
    std::snprintf(title, sizeof title, (p && p->has_pad_bindings) || b.host_bindings ? "INPUT BINDINGS - PLAYER %d"
                                                                                      : "KEYBOARD BINDINGS - PLAYER %d",
                  seat);
    oui_text_coloured(THEME_ACCENT, title);
    ImGui::Spacing();
    const int rows = oui_seat_row_count(&b, s);
    float name_w = 70;
    for (int a = 0; a < rows; a++) {
        float w = ImGui::CalcTextSize(action_name(st, a)).x + 20;
        if (w > name_w) name_w = w;
    }
    const float bw = n == 1 ? 160 : 118;
    // The width of one action: name, button or two buttons with 6 between them, and a gap of 16.
    // With the smallest name width of 70 that is 246 for one key and 328 for two, so a card 800
    // wide fits three or two of them.
    const float col_w = n == 1 ? name_w + bw + 16 : name_w + 118 + 6 + bw + 16;
    // The grid counts only if its cells match the seat's row count exactly. This also bounds the
    // read of binding_grid below, where q < rows is the only check.
    const bool grid = p && p->binding_grid && p->binding_grid_columns > 0 && p->binding_grid_rows > 0 &&
                      p->binding_grid_columns * p->binding_grid_rows == rows;
    // The profile's grid when the card is wide enough for its columns;
    // otherwise as many columns as fit, the grid's columns read top to bottom
    // and continued in the next one (a narrow window keeps every binding in
    // reach instead of cutting the last columns off). Without a grid the
    // actions run along the rows.
    int fit = (int)(ImGui::GetContentRegionAvail().x / col_w);
    // At least one column, however narrow the card, and at most four. The upper limit also means
    // that a profile grid of more than four columns is always drawn in the reflowed form.
    fit = fit < 1 ? 1 : fit > 4 ? 4 : fit;
    const bool whole_grid = grid && fit >= p->binding_grid_columns;
    const int cols = whole_grid ? p->binding_grid_columns : fit;
    // Rounds up, so a partly filled last row is kept: 10 actions in 4 columns give 13 / 4 = 3
    // rows.
    const int table_rows = (rows + cols - 1) / cols;
    // The 4 spare cells cover the padding: with at most four columns a table has at most three
    // cells more than actions.
    int cells[BIND_ROWS + 4];  // action per cell, row by row; -1 an empty cell
    int order[BIND_ROWS];      // the actions in the order shown (Auto Map follows it)
    int ncells = 0, nshown = 0;
    for (int k = 0; k < table_rows * cols && ncells < BIND_ROWS + 4; k++) {
        // The table is filled row by row while the grid is stored column by column, so k is turned
        // into row and column first. In a whole grid of 3 columns and 4 rows, cell 5 is row 1,
        // column 2, and q = 1 + 4 * 2 = 9. Reflowed to 2 columns of 6 rows, cell 5 is row 2,
        // column 1, and q = 2 + 6 = 8. Without a grid q is simply 5.
        int q = whole_grid ? (k / cols) + p->binding_grid_rows * (k % cols)
                : grid     ? (k / cols) + table_rows * (k % cols)
                           : k;
        // Positions past the last action become empty cells, and so does a negative entry in the
        // profile's grid. Neither gets into order, so Auto Map does not stop at them.
        int a = q < rows ? (grid ? p->binding_grid[q] : q) : -1;
        cells[ncells++] = a;
        if (a >= 0) order[nshown++] = a;
    }
    BindingClashes clashes{};  // keys of the table another binding holds too
    if (ImGui::BeginTable("binds", 2 * cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < cols; c++) {
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, name_w);
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w - name_w);
        }
        for (int k = 0; k < ncells; k++) {
            int a = cells[k];
            ImGui::TableNextColumn();
            // An empty cell still uses up both its name and its button column, or all later cells
            // would shift sideways.
            if (a < 0) {
                ImGui::TableNextColumn();
                continue;
            }
            // The button ids below repeat from row to row, and so do texts such as "(unbound)";
            // the action number makes them unique.
            ImGui::PushID(a);
            ImGui::AlignTextToFramePadding();
            oui_text_coloured(THEME_TEXT_MUTED, action_name(st, a));
            ImGui::TableNextColumn();
            bool clicked = false;
            if (n == 1) {
                bool capturing = b.capture_active && !b.capture_extra && b.capture_action == a && b.capture_is_pad == pad_mode;
                // The first index of bind_labels is the slot: 0 and 1 are the two keys, 2 is the
                // pad. Then come seat and action.
                const char* shown = pad_mode ? b.bind_labels[2][s][a] : b.bind_labels[0][s][a];
                BindHolder other{};
                // Only keys are checked for a second holder, and not while this button listens,
                // because its text is then the prompt and not a key. When one is found, other says
                // who holds it, for the mark drawn below.
                const bool twice = !capturing && !pad_mode && !b.host_bindings && bind_button_key_holder(&b, s, a, 0, &other);
                if (twice) ImGui::PushStyleColor(ImGuiCol_Text, opaque(THEME_WARNING));
                coloured_button_text(capturing, capturing ? (pad_mode ? "[ press a button... ]" : "[ press a key... ]")
                                                          : (shown[0] ? shown : "(unbound)"),
                                     bw, pad_mode ? "pad" : "key", &clicked, nullptr);
                // The colour is popped before the clash mark is drawn, so that the warning colour
                // stays on the button's own text.
                if (twice) ImGui::PopStyleColor();
                if (twice) oui_binding_clash_mark(st, shown, {BIND_HOLDER_BUTTON, s, a, 0, 0}, other, &clashes);
                if (clicked) {
                    if (pad_mode) bind_capture_pad_start(&b, a);
                    else bind_capture_key_start(&b, a);
                }
            } else {
                // The limit of 2 holds even if the profile asks for more, as label slot 2 belongs
                // to the pad.
                for (int j = 0; j < n && j < 2; j++) {
                    if (j) ImGui::SameLine(0, 6);
                    bool capturing = b.capture_active && !b.capture_extra && b.capture_action == a && b.capture_slot == j;
                    char id[8];
                    std::snprintf(id, sizeof id, "%d", j);
                    BindHolder other{};
                    const bool twice = !capturing && bind_button_key_holder(&b, s, a, j, &other);
                    if (twice) ImGui::PushStyleColor(ImGuiCol_Text, opaque(THEME_WARNING));
                    coloured_button_text(capturing, capturing ? "[ press a key... ]" : b.bind_labels[j][s][a], 118, id,
                                         &clicked, nullptr);
                    if (twice) ImGui::PopStyleColor();
                    if (twice) oui_binding_clash_mark(st, b.bind_labels[j][s][a], {BIND_HOLDER_BUTTON, s, a, j, 0}, other, &clashes);
                    if (clicked) bind_capture_key_slot_start(&b, a, j);
                    clicked = false;
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    oui_binding_clash_note(clashes);
    ImGui::Spacing();
    BindAutoMap& map = st->input.auto_map;
    const bool mapping = bind_auto_map_running(&map, &b);
    if (mapping) {
        // Escape stops it, whether it ended a capture or came between two.
        const bool escape = b.capture_escaped || oui_keynav_take_escape();
        // Cleared once read, so that one press of Escape is not seen again in the next frame.
        b.capture_escaped = false;
        bind_auto_map_frame(&map, &b, escape, order, rows);
        if (ImGui::Button("Cancel Auto Map")) bind_auto_map_stop(&map);
    } else if (ImGui::Button("Auto Map All")) {
        // A capture cancelled earlier may have left this set; without clearing it, the new run
        // would take that old Escape as its own and be told to stop in its first frame.
        b.capture_escaped = false;
        bind_auto_map_start(&map, &b);
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) reset_seat(st, seat);
    // Asked again instead of using mapping, because the frame step or either button above may have
    // started or ended the run since. The status line therefore fits the state after the click.
    if (bind_auto_map_running(&map, &b)) {
        static const char* names[BIND_ROWS];
        for (int a = 0; a < BIND_ROWS; a++) names[a] = action_name(st, a);
        char status[128];
        bool warn = false;
        bind_auto_map_status(&map, &b, order, rows, names, status, sizeof status, &warn);
        oui_text_coloured(warn ? THEME_WARNING : THEME_ACCENT, status);
    } else {
        listening_line(b);
        reset_note_line(b, seat);
    }
}

// The PlayStation's fixed grid: column 1 | column 2 | column 3 per row.
const int kPsxGrid[8][3] = {{0, 6, 8},   {1, 5, 9},   {2, 7, 10},  {3, 4, 11},
                            {16, 20, 14}, {17, 21, 15}, {18, 22, 12}, {19, 23, 13}};

// Shows one of two tables over the same 24 actions: one pad button each for a gamepad seat, else a
// primary and an alternate key. Clicks start captures in the model, and the line at the bottom
// describes the capture now running from the model's own fields. The loops, names and kPsxGrid all
// rely on the number 24.
void psx_tables(LauncherState* st)
{
    LauncherInputState& b = st->input.bind;
    const int s = st->current_player, seat = s + 1;
    float z = 90;
    for (int a = 0; a < 24; a++) {
        float w = ImGui::CalcTextSize(action_name(st, a)).x + 20;
        if (w > z) z = w;
    }
    const char* names[24];
    for (int a = 0; a < 24; a++) names[a] = action_name(st, a);
    const bool pad = pad_seat(b, s);
    char title[48];
    std::snprintf(title, sizeof title, pad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", seat);
    oui_text_coloured(THEME_ACCENT, title);
    if (!pad) {
        ImGui::SameLine();
        oui_text_coloured(THEME_TEXT_MUTED, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    }
    // Three groups of a name column and a button column; the buttons narrow
    // when the card is too small for three full groups.
    const float avail = ImGui::GetContentRegionAvail().x;
    // With avail = 900 and z = 90 a group is 288 wide: the pad button needs 90 + 140 + 16 = 246
    // and keeps its 140, while two keys need 336 and narrow to (288 - 90 - 22) / 2 = 88 each.
    float group = avail / 3 - 12;
    float pad_w = 140, key_w = 112;
    if (z + pad_w + 16 > group) pad_w = group - z - 16;
    if (z + 2 * key_w + 6 + 16 > group) key_w = (group - z - 6 - 16) / 2;
    // Below these widths the buttons stop shrinking: at avail = 600 and z = 90 the keys come out
    // at 38 and are raised to 48, and the table becomes wider than its share of the card.
    if (pad_w < 60) pad_w = 60;
    if (key_w < 48) key_w = 48;
    // Each form has its own table id, since ImGui keeps column state by id and the two have
    // different button widths.
    if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", 6, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; c++) {
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, z);
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, pad ? pad_w : 2 * key_w + 6);
        }
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 3; c++) {
                int a = kPsxGrid[r][c];
                ImGui::TableNextColumn();
                ImGui::PushID(a);
                ImGui::AlignTextToFramePadding();
                oui_text_coloured(THEME_TEXT_MUTED, action_name(st, a));
                ImGui::TableNextColumn();
                bool clicked = false, right = false;
                if (pad) {
                    bool mine = b.capture_active && b.capture_is_pad && !b.capture_extra && b.capture_action == a;
                    const char* text = mine && b.capture_wait_idle ? "[ release button... ]"
                                       : mine                      ? "[ press a button... ]"
                                                                   : b.bind_labels[2][s][a];
                    coloured_button_text(mine, text[0] ? text : "(unbound)", pad_w, "p", &clicked, nullptr);
                    if (clicked) {
                        // Picking a single action ends a Map All walk in progress. Both flags are
                        // cleared before the start, because the wait may be set again just after
                        // it.
                        b.capture_walk = b.capture_wait_idle = false;
                        bind_capture_pad_start(&b, a);
                        // A button still held down when the capture starts would otherwise be
                        // taken as the new binding. The flag asks for its release first, and only
                        // if the capture did start and the seat has a pad open to look at.
                        if (b.capture_active && b.seats[s].pad_instance >= 0 && !bind_pad_idle(b.seats[s].pad_instance))
                            b.capture_wait_idle = true;
                    }
                } else {
                    for (int j = 0; j < 2; j++) {
                        if (j) ImGui::SameLine(0, 6);
                        bool mine = b.capture_active && !b.capture_is_pad && !b.capture_extra && b.capture_action == a &&
                                    b.capture_slot == j;
                        const char* label = b.bind_labels[j][s][a];
                        // An unbound slot can come as an empty label or as the text "(unbound)";
                        // both must count as free, or every free slot would look like a duplicate
                        // of the others.
                        bool bound = label[0] && std::strcmp(label, "(unbound)") != 0;
                        int uses = 0;
                        // Counts this label over both slots of all 24 actions of the seat. The
                        // slot finds itself too, so 1 is the normal result and 2 or more means the
                        // key is used elsewhere as well.
                        for (int k = 0; k < 24 && bound; k++)
                            for (int m = 0; m < 2; m++) uses += !std::strcmp(b.bind_labels[m][s][k], label) ? 1 : 0;
                        bool dup = bound && uses > 1 && !mine;
                        if (dup) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(opaque(THEME_WARNING)));
                        char id[8];
                        std::snprintf(id, sizeof id, "k%d", j);
                        coloured_button_text(mine, mine ? "[ press... ]" : (j == 1 && !bound ? "-" : label), key_w, id,
                                             &clicked, &right);
                        if (dup) ImGui::PopStyleColor();
                        // Still refers to the button, as popping a colour draws no item. No
                        // tooltip while something listens, where its advice on clicking would not
                        // apply.
                        if (!bind_capture_any(&b) && ImGui::IsItemHovered()) {
                            const char* slot = j ? "Alternate" : "Primary";
                            char others[ALSO_BOUND_LIMIT + 1];
                            if (dup && oui_psx_also_bound(&b, s, a, j, names, others, sizeof others) > 0)
                                ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                                  "button), right-click to clear",
                                                  slot, label, others);
                            else
                                ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click "
                                                  "to clear",
                                                  slot, bound ? label : "(unbound)");
                        }
                        // A right click clears the slot by setting key 0, but only while nothing
                        // listens: mouse buttons can be bound here, so during a capture a right
                        // click may be the input being given.
                        if (clicked) {
                            b.capture_walk = b.capture_wait_idle = false;
                            bind_capture_key_slot_start(&b, a, j);
                        } else if (right && !bind_capture_any(&b) && bound) {
                            bind_psx_gb_set_key(&b, seat, a, j, 0);
                        }
                        clicked = right = false;
                    }
                }
                ImGui::PopID();
            }
        ImGui::EndTable();
    }
    if (ImGui::Button("Map All Bindings")) bind_capture_walk_start(&b);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) reset_seat(st, seat);
    // Sets the 120 wide button flush with the card's right edge.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 120);
    // Picks the entry of g_saved_until that belongs to the table on show, so saving keys does not
    // announce a saved pad profile.
    const int note = pad ? 1 : 2;
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        if (pad) bind_psx_save_profile(&b, seat);
        else bind_psx_rewrite_keys(&b, seat);
        g_saved_until[note] = ImGui::GetTime() + 2.5;
    }
    if (ImGui::GetTime() < g_saved_until[note]) oui_text_coloured(THEME_ACCENT, "Input Profile Saved!");
    reset_note_line(b, seat);
    // Captures for the host's extra actions are left out, as their action numbers do not refer to
    // this table.
    if (b.capture_active && !b.capture_extra) {
        char line[160];
        const char* name = b.capture_action >= 0 && b.capture_action < 24 ? action_name(st, b.capture_action) : "?";
        const char* walk = b.capture_walk ? " \xE2\x80\x94 Map All" : "";
        if (b.capture_is_pad && b.capture_wait_idle)
            std::snprintf(line, sizeof line, "Release Button (Esc cancels, Backspace unbinds)%s", walk);
        else if (b.capture_is_pad)
            std::snprintf(line, sizeof line, "Map an input to %s (Esc cancels, Backspace unbinds)%s", name, walk);
        else
            std::snprintf(line, sizeof line, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                          b.capture_slot == 1 ? "an alternate key / mouse button" : "a key", name, walk);
        oui_text_coloured(THEME_WARNING, line);
    }
}

}  // namespace

// Brackets the change with its own seats_in and seats_out, for use outside the section body. The
// checkboxes in the body call bind_nes_toggle_zapper directly because they already stand between
// such a pair. False selects the mouse switch, true the crosshair. Does nothing for a game without
// a light gun.
void oui_toggle_zapper(LauncherState* st)
{
    if (!st->desc.light_gun) return;
    oui_binding_seats_in(st);
    bind_nes_toggle_zapper(&st->input.bind, false);
    oui_binding_seats_out(st);
}

// The same bracketed change as oui_toggle_zapper, for the crosshair switch.
void oui_toggle_zapper_crosshair(LauncherState* st)
{
    if (!st->desc.light_gun) return;
    oui_binding_seats_in(st);
    bind_nes_toggle_zapper(&st->input.bind, true);
    oui_binding_seats_out(st);
}

// The cards all read and change st->input.bind between oui_binding_seats_in and
// oui_binding_seats_out. An early return added between the two would skip the closing call, so
// leave a card out with a condition instead.
void oui_controller_section_body(LauncherState* st, const ThemePalette* theme)
{
    int players = oui_player_count(st);
    // The number of players can be smaller than when the tab was chosen: tab 3 with two players
    // left falls back to 0. This must come before anything indexes a seat.
    if (st->current_player < 0 || st->current_player >= players) st->current_player = 0;
    if (players > 1) oui_player_tabs(st, theme, players);
    oui_binding_seats_in(st);
    LauncherInputState& b = st->input.bind;
    // Read after the tabs are drawn, so a change they make to current_player counts in this same
    // frame.
    const int s = st->current_player;
    // Fills in missing pad names before source_card runs, which offers the display name as the
    // starting text for a rename.
    if (bind_console_is(&b, "psx") && pad_seat(b, s) && !b.seats[s].pad_display_name[0]) bind_psx_default_pad_names(&b);
    // oui_card_end is called whatever oui_card_begin returned; only the content depends on the
    // result. The cards below follow the same pattern.
    if (oui_card_begin("cfg_src", true, 0)) source_card(st, theme);
    oui_card_end("cfg_src");
    if (oui_cfg_pak_shown(st, s)) {
        if (oui_card_begin("cfg_pak", true, 0)) oui_cfg_pak_card(st, theme, s);
        oui_card_end("cfg_pak");
    }
    if (oui_cfg_mouse_shown(st, s)) {
        if (oui_card_begin("cfg_mouse", true, 0)) oui_cfg_mouse_card(st, theme);
        oui_card_end("cfg_mouse");
    }
    if (oui_cfg_motion_shown(st, s)) {
        if (oui_card_begin("cfg_motion", true, 0)) oui_cfg_motion_card(st, theme, s);
        oui_card_end("cfg_motion");
    }
    if (oui_cfg_camera_shown(st, s)) {
        if (oui_card_begin("cfg_camera", true, 0)) oui_cfg_camera_card(st, theme);
        oui_card_end("cfg_camera");
    }
    // Hiding the binding card also hides the light gun card and the extra actions, which are
    // nested in this block.
    if (!st->desc.hide_binding_card) {
        if (oui_card_begin("cfg_binds", true, 0)) {
            if (bind_console_is(&b, "psx")) psx_tables(st);
            else general_table(st);
        }
        oui_card_end("cfg_binds");
        if (st->desc.light_gun) {
            if (oui_card_begin("cfg_zapper", true, 0)) {
                oui_text_coloured(THEME_ACCENT, "ZAPPER (LIGHT GUN)");
                ImGui::TextUnformatted("The mouse is the Zapper: move to aim, left-click to fire.");
                ImGui::Dummy(ImVec2(0, 4));
                // The checkboxes work on copies. A click flips only the copy, the model's toggle
                // makes the real change, and the next frame reads the result back from b.
                bool mouse = b.zapper_mouse, cross = b.zapper_crosshair;
                if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) bind_nes_toggle_zapper(&b, false);
                if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross)) bind_nes_toggle_zapper(&b, true);
            }
            oui_card_end("cfg_zapper");
        }
        // The host's extra actions with their keys and pad codes.
        if (b.extra_action_count > 0 && st->desc.extra_action_names) {
            // Needs both a count above zero and the names from the descriptor, as the rows could
            // not be labelled without them.
            if (oui_card_begin("cfg_assist_binds", true, 0)) oui_assist_shortcuts_table(st, theme);
            oui_card_end("cfg_assist_binds");
        }
    }
    oui_binding_seats_out(st);
}

// Wraps the body in an outer card, inside which the body opens its own cards.
void oui_section_controller_config_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("controller_config", true, 0)) oui_controller_section_body(s, theme);
    oui_card_end("controller_config");
}
