// The "controller" dashboard card: the player tabs and the selected
// player's card (pad picture, controller types, input source, "Configure",
// the connection marker and the port's accessory choice) with the port's
// accessory card beside or below it; the accessory choice and the accessory
// card with its player header, which the controller page and the "tpak" card
// share.
// The seats and the source list are the binding model's (launcher/input).
#include <imgui.h>

#include <cstdio>

#include "launcher/input/bind_seats.h"
#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// The seat is clamped to 0..7 before it is stored: -3 selects the first player and 12 the eighth.
void oui_open_controller_config(LauncherState* s, int seat)
{
    s->page = 2;
    s->current_player = seat < 0 ? 0 : seat > 7 ? 7 : seat;
}

// players divides the width, so it must be at least 1; the dashboard card calls this only for more
// than one. With 500 available and 4 players, (500 - 12) / 4 = 122 is cut to 120. A click only
// sets current_player, which the caller reads afterwards.
void oui_player_tabs(LauncherState* s, const ThemePalette* theme, int players)
{
    const float avail = ImGui::GetContentRegionAvail().x;
    float w = (avail - (players - 1) * 4) / players;
    if (w > 120) w = 120;
    for (int i = 0; i < players; i++) {
        char label[48];
        // ImGui takes the ID from the part after "###" alone, so a tab keeps its identity even if
        // the visible text changes.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
        if (i) ImGui::SameLine(0, 4);
        // Taken before the button, whose click changes current_player. The colours pushed are
        // counted in pushed for the same reason: the pop must match what was pushed, not the new
        // selection.
        bool current = s->current_player == i;
        int pushed = 0;
        if (current) {
            ImGui::PushStyleColor(ImGuiCol_Button, oui_palette_colour(theme, THEME_ACCENT_A));
            ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(theme, THEME_HIGHLIGHT));
            pushed = 2;
        } else {
            // The tab of a player without an input source is muted, which shows the free seats
            // without opening them.
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  oui_palette_colour(theme, s->settings.input_source[i] ? THEME_TEXT : THEME_TEXT_MUTED));
            pushed = 1;
        }
        if (ImGui::Button(label, ImVec2(w, 30))) s->current_player = i;
        ImGui::PopStyleColor(pushed);
    }
}

// Draws one button per controller type and marks the seat's current one. The binding model's mode
// list is used when it has entries, at most 8 of them; otherwise the pair Analog (1) and D-Pad (2)
// stands in, so n is at least 1 when the width is divided. Two buttons in a width of 300 get (300
// - 4) / 2 = 148 each.
static void mode_buttons(LauncherState* s, const ThemePalette* theme, int seat, float width)
{
    LauncherInputState& b = s->input.bind;
    struct Entry {
        int type;
        const char* label;
    } entries[8];
    int n = 0;
    for (int i = 0; i < b.mode_count && n < 8; i++) entries[n++] = {b.modes[i].id, b.modes[i].name};
    if (n == 0) {
        entries[n++] = {1, "Analog"};
        entries[n++] = {2, "D-Pad"};
    }
    const float w = (width - (n - 1) * 4) / n;
    for (int i = 0; i < n; i++) {
        ImGui::PushID(i);
        if (i) ImGui::SameLine(0, 4);
        bool locked = b.mode_count == 0 && b.seats[seat].input_source == BIND_SOURCE_KEYBOARD && entries[i].type == 1;
        bool on = !locked && b.seats[seat].controller_type == entries[i].type;
        // on and locked were settled before the button, so the pushes and pops still pair up when
        // the click changes the seat's type.
        if (on) ImGui::PushStyleColor(ImGuiCol_Button, oui_palette_colour(theme, THEME_ACCENT_A));
        if (locked) ImGui::BeginDisabled();
        if (ImGui::Button(entries[i].label, ImVec2(w, 28))) oui_set_controller_type(&b, seat, entries[i].type);
        if (locked) ImGui::EndDisabled();
        if (on) ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

// Fills an already open combo, so call it only between oui_begin_combo and EndCombo. It edits the
// seat in the binding model; oui_player_card copies the seats in before and out after.
void oui_input_source_items(LauncherState* s, int seat)
{
    LauncherInputState& b = s->input.bind;
    const bool mouse = s->desc.mouse != 0, kbm = s->settings.keyboard_mouse != 0;
    if (oui_combo_item("None", b.seats[seat].input_source == 0)) {
        oui_assign_controller(&b, seat, BIND_SOURCE_NONE, -1, nullptr, nullptr);
        bind_refresh_all_seats(&b);
    }
    // On the first seat of a host with mouse support the keyboard is offered twice. Both entries
    // assign the same source and differ only in keyboard_mouse, which belongs to the settings and
    // not to the seat, so it is written separately. Other seats get the single entry of the else
    // branch, whose condition itself draws the item.
    if (mouse && seat == 0) {
        if (oui_combo_item("Keyboard + Mouse", b.seats[seat].input_source == 1 && kbm)) {
            oui_assign_controller(&b, seat, BIND_SOURCE_KEYBOARD, -1, nullptr, nullptr);
            s->settings.keyboard_mouse = 1;
        }
        if (oui_combo_item("Keyboard", b.seats[seat].input_source == 1 && !kbm)) {
            oui_assign_controller(&b, seat, BIND_SOURCE_KEYBOARD, -1, nullptr, nullptr);
            s->settings.keyboard_mouse = 0;
        }
    } else if (oui_combo_item("Keyboard", b.seats[seat].input_source == 1)) {
        oui_assign_controller(&b, seat, BIND_SOURCE_KEYBOARD, -1, nullptr, nullptr);
        bind_refresh_all_seats(&b);
    }
    BindSourceEntry entries[BIND_SOURCE_ENTRIES];
    int n = bind_input_source_entries(&b, seat, entries, BIND_SOURCE_ENTRIES);
    for (int i = 0; i < n; i++) {
        // Two pads can carry the same label; the index keeps their items distinct. The entry
        // passed on by a click points into the local array and is valid only until this function
        // returns.
        ImGui::PushID(i);
        if (entries[i].disabled) ImGui::BeginDisabled();
        if (oui_combo_item(entries[i].label, entries[i].selected)) bind_choose_source_entry(&b, seat, &entries[i]);
        if (entries[i].disabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
    // A disabled line explains the missing pads, so the list doesn't simply stop after the
    // keyboard.
    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
    }
}

void oui_accessory_kind_combo(LauncherState* s, int port, float width)
{
    ImGui::PushID("pak");
    const int32_t kind = oui_pak_kind(s, port);
    ImGui::SetNextItemWidth(width);
    if (oui_begin_combo("##pakkind", oui_accessory_kind_row(kind)->label)) {
        // The item call must stand left of the && because it also draws the item. The test on its
        // right ignores a click on the current choice, where a toggle would switch the pak the
        // wrong way. A kind other than 0 or 1 is ticked as "None" too.
        if (oui_combo_item("None", kind != 1) && kind != 0) oui_toggle_pak(s, port);
        if (oui_combo_item("Transfer Pak", kind == 1) && kind != 1) oui_toggle_pak(s, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void oui_player_header(int port, const char* label)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %d - %s", "PLAYER", port + 1, label ? label : "");
    // Only the ASCII letters a to z are raised, so the bytes of a multi-byte UTF-8 character pass
    // through unchanged. Port 0 with "Transfer Pak" becomes "PLAYER 1 - TRANSFER PAK"; a null
    // label leaves nothing after the dash.
    for (char* c = text; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    oui_section_header(text);
}

void oui_accessory_card(LauncherState* s, const ThemePalette* theme, int port, float width)
{
    const AccessoryKind* kind = oui_accessory_kind(s, port);
    // Decided before a card is begun, so an accessory without a panel leaves no empty frame.
    if (!kind->draw) return;
    char outer[16], inner[16];
    // The port is part of both card names, so the panels of several ports can be on screen at once
    // without sharing an ID.
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    if (oui_card_begin_ex(outer, width, true, 0, false)) {
        if (oui_card_begin_ex(inner, 0, true, 0, true)) {
            ImGui::PushID(port);
            oui_player_header(port, kind->label);
            kind->draw(s, theme, port);
            ImGui::PopID();
        }
        // The fill below takes its rectangle from the last item submitted, so no widget may come
        // between this call and it.
        oui_card_end(inner);
        // The frame colour under the bordered panel, in its shape (a child
        // window is drawn over its parent's list).
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                  ImGui::GetColorU32(ImGuiCol_FrameBg),
                                                  ImGui::GetStyle().ChildRounding);
    }
    oui_card_end(outer);
}

void oui_player_card(LauncherState* s, const ThemePalette* theme, int player)
{
    // The seats are copied in here and handed back by oui_binding_seats_out below. Everything that
    // reads or edits b.seats belongs between the two, and an early return there would lose the
    // user's change.
    oui_binding_seats_in(s);
    LauncherInputState& b = s->input.bind;
    // The clamped number indexes arrays such as b.seats and host_key_labels from here on.
    const int seat = player < 0 ? 0 : player > 7 ? 7 : player;
    char header[48];
    // In netplay the first seat shows the number it has in the session: a local seat of 2 reads
    // "PLAYER 3 / NETPLAY". Only the heading changes; the bindings edited are still those of seat
    // 0.
    if (seat == 0 && s->netplay_enabled)
        std::snprintf(header, sizeof header, "%s %d / %s", "PLAYER", oui_netplay_local_seat(s) + 1, "NETPLAY");
    else
        std::snprintf(header, sizeof header, "%s %d", "PLAYER", seat + 1);
    oui_section_header(header);
    const float w = ImGui::GetContentRegionAvail().x;
    const LauncherTextures* t = oui_textures();
    const bool analog_pic = t->pad_analog.id != 0;
    // The digital picture is used for controller type 2, and for a keyboard seat on a host without
    // controller types. Both need the analog texture to be loaded (id not 0); without it the plain
    // pad picture serves every case.
    const bool digital = analog_pic && ((b.seats[seat].input_source == BIND_SOURCE_KEYBOARD && !b.controller_types_supported) ||
                                        b.seats[seat].controller_type == 2);
    const LauncherTexture* pic = digital ? &t->pad_digital : analog_pic ? &t->pad_analog : &t->pad;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - 120) / 2);
    oui_draw_image_contain(pic, 120, 78);
    ImGui::Dummy(ImVec2(0, 6));
    if (b.controller_types_supported && b.controller_types_per_seat) {
        mode_buttons(s, theme, seat, w);
        ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::SetNextItemWidth(w);
    if (oui_begin_combo("##src", bind_input_source_label(&b, seat, s->desc.mouse != 0, s->settings.keyboard_mouse != 0))) {
        oui_input_source_items(s, seat);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float half = (w - spacing) / 2;
    if (ImGui::Button("Configure", ImVec2(half, 32))) oui_open_controller_config(s, seat);
    ImGui::SameLine();
    // The marker says what the seat plays with now: a Gamepad seat is
    // "connected" only while its pad is.
    const int connection = bind_seat_connection(&b, seat);
    const bool connected = connection == BIND_SEAT_KEYBOARD || connection == BIND_SEAT_PAD_CONNECTED;
    // Without its pad a seat may still play with the host's own keys.
    bool host_keys = false;
    // One non-empty label among the rows is enough. The labels are looked at only when the host's
    // keys act for this seat, so leftover text can't claim that the keyboard plays.
    if (bind_host_keys_act(&b, seat))
        for (int r = 0; r < BIND_HOST_KEY_ROWS; r++) host_keys |= b.host_key_labels[seat][r][0] != 0;
    // Host keys change the wording only for a missing pad or an unassigned seat. They don't make
    // the seat connected, so the colour stays warning or muted.
    const char* text = connection == BIND_SEAT_KEYBOARD        ? "keyboard"
                       : connection == BIND_SEAT_PAD_CONNECTED ? "connected"
                       : connection == BIND_SEAT_PAD_MISSING   ? (host_keys ? "no gamepad: the keyboard plays"
                                                                            : "no gamepad connected")
                       : host_keys                             ? "not assigned: the keyboard plays"
                                                               : "not assigned";
    const int colour = connected ? THEME_GOOD : connection == BIND_SEAT_PAD_MISSING ? THEME_WARNING : THEME_TEXT_MUTED;
    // The 18 is the room for the dot, 10 pixels across, and an 8 pixel gap. In a half of 146 a
    // text 62 wide makes 80, so the marker starts 33 pixels in.
    const float text_w = ImGui::CalcTextSize(text).x + 18;
    ImVec2 at = ImGui::GetCursorScreenPos();
    at.x += (half - text_w) / 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 c = ImGui::GetColorU32(oui_palette_colour(theme, colour));
    const ImVec2 centre(at.x + 5, at.y + 16);
    // A filled dot against a ring shows the state by shape as well as by colour.
    if (connected) draw->AddCircleFilled(centre, 5, c);
    else draw->AddCircle(centre, 5, c, 0, 1.5f);
    draw->AddText(ImVec2(at.x + 18, at.y + 16 - ImGui::GetTextLineHeight() / 2), c, text);
    // The marker was drawn without taking layout space; this reserves its half of the row at the
    // height of "Configure".
    ImGui::Dummy(ImVec2(half, 32));
    oui_binding_seats_out(s);
    // Seats beyond the pad ports have no accessory to choose. The combo works on the launcher
    // state and not on the copied seats, so it can follow the copy out.
    if (seat < oui_pad_port_count(s)) {
        ImGui::Dummy(ImVec2(0, 6));
        oui_accessory_kind_combo(s, seat, w);
    }
}

// With the descriptor's accessory ports the "tpak" card holds every port's
// accessory panel; the player card stays (its accessory choice and
// "Configure" are the way to a port's pak and the controller page) and no
// panel is repeated beside it.
void oui_dashboard_controller_card(LauncherState* s, const ThemePalette* theme)
{
    int n = oui_player_count(s);
    // The player count can fall below the stored selection: player index 3 with n = 2 goes back to
    // 0. This has to come before the tabs and the card, which rely on a valid index.
    if (s->current_player < 0 || s->current_player >= n) s->current_player = 0;
    if (n > 1) {
        oui_player_tabs(s, theme, n);
        ImGui::Dummy(ImVec2(0, theme->metrics[THEME_M_ITEM_SPACING_Y]));
    }
    const float spacing = theme->metrics[THEME_M_ITEM_SPACING_X];
    // Read after the tabs, so a click on one shows that player's card in the same frame.
    const int player = s->current_player;
    const bool beside = player < oui_pad_port_count(s) && !s->desc.accessory_ports;
    const float avail = ImGui::GetContentRegionAvail().x;
    // The cards share a row only if each gets at least 300: with a spacing of 16 that starts at
    // 616. The width depends on the port and not on the chosen accessory, so the player card
    // doesn't change size when the pak is removed.
    const bool half = beside && avail >= 600 + spacing;
    const float card_w = half ? (avail - spacing) / 2 : avail;
    if (oui_card_begin_ex("pc", card_w, true, 0, false)) oui_player_card(s, theme, player);
    oui_card_end("pc");
    // The kind is looked up after the player card, whose accessory combo may just have changed it.
    if (beside && oui_accessory_kind(s, player)->draw) {
        if (half) ImGui::SameLine(0, spacing);
        else ImGui::Dummy(ImVec2(0, spacing));
        oui_accessory_card(s, theme, player, card_w);
    }
}

void oui_section_controller_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("controller", true, 0)) {
        oui_section_header("CONTROLLER");
        oui_dashboard_controller_card(s, theme);
    }
    oui_card_end("controller");
}
