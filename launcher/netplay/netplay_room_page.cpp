// The lobby room page (7): the per-frame room snapshot, the layout, swap
// requests, the room's address and relay, the "Game ROM needed" prompt,
// lobby chat, the Lobby Settings modal and the room's bar at the bottom.
//
// Owns: nothing of the room between frames (the provider answers every
// frame). Never: shows a peer's text through a format.
//
// Index of this file
//   [SECTION] Helpers
//   [SECTION] The page
//   [SECTION] Room info and the Game ROM needed prompt
//   [SECTION] The room's bar
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_config.h"
#include "launcher/netplay/lobby_mod_needs.h"
#include "launcher/netplay/netplay_room.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// ============================================================================
// [SECTION] Helpers
// ============================================================================

static const char* noun(const NetplayScreen* s)
{
    // A null or empty noun falls back to "ROM", so the texts built from it never have a gap.
    return s->env.media_noun && *s->env.media_noun ? s->env.media_noun : "ROM";
}

bool netplay_in_room(const NetplayScreen* s)
{
    const NetplayHooks* h = s->env.hooks;
    // The provider's answer wins whenever it has the hook; the UI's own LAN flag only stands in
    // when it does not.
    if (NETPLAY_HAS(h, in_room)) return h->in_room(h->context) != 0;
    return s->ui->lan_room;
}

// The snapshot of this frame, with the lobby mods' file needs of this player.
static void snapshot(NetplayScreen* s, NetplayRoomView* view)
{
    // The needs list and the joined labels live only for this call, while the inputs hold a bare
    // pointer into the labels. That works because netplay_room_snapshot copies the text into the
    // view before it returns; a view that kept the pointer would dangle.
    std::vector<NetplayFileNeed> needs;
    netplay_lobby_mod_file_needs(s->env.hooks, s->env.mods, &needs);
    const std::string labels = netplay_file_need_labels(needs);
    NetplayRoomInputs in = {};
    // Passed by address so that the snapshot can write the provider's seat count back to the UI,
    // where it serves later frames in which the provider gives none.
    in.room_seat_count = &s->ui->room_seat_count;
    in.fallback_seat_count = oui_netplay_seat_count_env(&s->env, s->ui->lan_room);
    in.game_ready = s->env.game_ready;
    in.mod_names = netplay_mod_ids_to_names_cb;
    // The callback context is a plain void pointer, so the const has to be cast away to pass the
    // mod provider through.
    in.mod_names_ctx = const_cast<ModProviderOps*>(s->env.mods);
    in.my_file_need_count = static_cast<int32_t>(needs.size());
    in.my_file_need_labels = labels.c_str();
    netplay_room_snapshot(s->env.hooks, &in, view);
}

// ============================================================================
// [SECTION] The page
// ============================================================================

static void swap_prompt(NetplayScreen* s, const NetplayRoomView* view)
{
    NetplayUi* ui = s->ui;
    char* name = ui->swap_name;
    // A reference, not a copy: netplay_pending_swap below may fill swap_seat in this same frame,
    // and the text further down must show the new value.
    const int32_t& seat = ui->swap_seat;
    // The provider is asked for a request only while no prompt is up, so the name and seat cannot
    // change under a player who is about to answer.
    if (!ui->swap_prompt_open) {
        if (netplay_pending_swap(&s->env, ui, ui->swap_name, sizeof ui->swap_name, &ui->swap_seat)) {
            ui->swap_prompt_open = true;
            ImGui::OpenPopup("Swap seats?");
        }
    }
    oui_next_modal_in_window();
    // When the popup is not showing, the flag is cleared so that the next frame can pick up a
    // pending request again. EndPopup belongs only to a Begin that returned true, hence the
    // return.
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ui->swap_prompt_open = false;
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s wants to swap seats with you.", name[0] ? name : "Another player");
    netplay_text_emoji(line);
    // A negative seat means there is no position to tell, so only the first line is shown.
    if (seat >= 0) {
        // Labels count from 1 within their own table: with the first spectator seat at 8, seat 9
        // reads S2, while player seat 2 reads P3.
        if (view->spectator_seat_count > 0 && seat >= view->first_spectator_seat)
            std::snprintf(line, sizeof line,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          seat - view->first_spectator_seat + 1);
        else
            std::snprintf(line, sizeof line, "They are in P%d; you would move there.", seat + 1);
        ImGui::TextUnformatted(line);
    }
    bool close = false;
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        netplay_answer_swap(&s->env, ui, true);
        close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        netplay_answer_swap(&s->env, ui, false);
        close = true;
    }
    // Either answer clears the flag together with closing the popup, which lets a later request
    // open the prompt anew.
    if (close) {
        ui->swap_prompt_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void lobby_settings_modal(NetplayScreen* s, bool is_host)
{
    NetplayUi* ui = s->ui;
    // The bar's button only sets the flag and the popup is opened here, because ImGui matches
    // OpenPopup and BeginPopupModal by the ID stack they are called under. The IsPopupOpen test
    // avoids opening it again each frame.
    if (ui->lobby_settings_open && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Lobby Settings", nullptr, ImGuiWindowFlags_NoResize)) return;
    netplay_room_info(s);
    ImGui::Dummy(ImVec2(0, 14));
    netplay_match_settings(s, is_host);
    if (oui_dialog_cancel_button("Close", ImVec2(120, 0))) {
        // The flag must go down with the popup; left set, it would make the next frame open the
        // modal again.
        ui->lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void netplay_room_page(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    netplay_view_size(s);
    // The hooks are used without a null test after this point, so the page relies on this return
    // for the case where netplay is not available.
    if (const char* off = netplay_unavailable_text(&s->env)) {
        netplay_text_coloured(s->c.warning, off);
        return;
    }
    const NetplayHooks* h = s->env.hooks;
    // The provider is pumped before anything is read from it, so the error, match and room checks
    // and the snapshot below all see the state after this frame's pump.
    if (h->pump) h->pump(h->context);
    netplay_show_lobby_error(&s->env, ui);
    // A negative code means there is nothing to report about the memory card.
    if (h->report_memory_card && s->memcard_code >= 0) h->report_memory_card(h->context, s->memcard_code, -1);
    if (h->report_local_ready) h->report_local_ready(h->context, s->env.game_ready ? 1 : 0);
    // The order of the tests matters: a launch is tried only while the provider says the match is
    // ready, and the action is set only when that launch succeeded.
    if (netplay_truth(h, h->match_ready) && netplay_launch_match(&s->env, ui) && s->action) *s->action = 1;
    // Tested after the pump, which may have changed the answer. Outside a room no snapshot is
    // taken and no modal is drawn.
    if (!netplay_in_room(s)) {
        netplay_text_coloured(s->c.dim, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    NetplayRoomView view;
    snapshot(s, &view);

    const float w = ImGui::GetContentRegionAvail().x;
    // Side by side, the 400 taken from the seats is the 380-wide chat plus the 20 gap, so a width
    // of 1000 leaves 600 for the seats. Stacked, the 332 is the 320-high chat plus the 12 spacer.
    const bool wide = w >= 920;
    oui_begin_child("lobby_seats", ImVec2(wide ? w - 400 : 0, wide ? 0 : ImGui::GetContentRegionAvail().y - 332),
                      false);
    netplay_players_tables(s, &view);
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    oui_begin_child("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320), false);
    NetplayChatOps chat;
    if (netplay_lobby_chat_ops(h, &chat)) {
        netplay_chat_panel(s, &chat, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                           "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", &ui->lobby_chat);
    } else {
        netplay_text_coloured(s->c.heading, "CHAT");
        netplay_text_coloured(s->c.dim, "This build does not have lobby chat.");
    }
    ImGui::EndChild();

    // The modals run after both children have ended, so their popup IDs belong to the page's
    // window and not to a child.
    lobby_settings_modal(s, view.i_am_host);
    swap_prompt(s, &view);
    netplay_game_rom_needed(s, &view);
    netplay_lobby_mods(s, view.i_am_host);
    // The files prompt waits until the mods window is closed and the game itself is selected, so
    // the player handles one request at a time.
    if (!ui->lobby_mods_open && !view.need_game) netplay_mod_files_needed(s, view.i_am_host);
}

// ============================================================================
// [SECTION] Room info and the Game ROM needed prompt
// ============================================================================

void netplay_room_info(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    netplay_text_coloured(s->c.heading, "ROOM");
    if (!ui->lan_room) {
        ImGui::TextUnformatted("Lobby Server");
        char url[256];
        netplay_read_text(h, h->lobby_server_url, url, sizeof url);
        // The provider's own address comes first, then the configured one, then a plain label, so
        // the field is never blank.
        if (!url[0]) netplay_copy_peer_text(url, sizeof url, ui->net.lobby_url[0] ? ui->net.lobby_url : "lobby server");
        netplay_readonly_field("##lobby_server", url, 440, s);
        // Both tests are needed: the hook can report success and still leave an empty text, and
        // then the relay block is left out.
        if (netplay_read_fill(h, h->relay_description, ui->relay_text, sizeof ui->relay_text) && ui->relay_text[0]) {
            ImGui::TextUnformatted("Match Relay");
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
            ImGui::TextUnformatted(ui->relay_text);
            ImGui::PopTextWrapPos();
        }
        return;
    }
    char ip[96], port[16];
    netplay_copy_peer_text(ip, sizeof ip, ui->room_endpoint);
    // The endpoint is split at its last colon: "host:7001" gives "host" and "7001". With no colon,
    // or nothing after it, the port shows the default 7777.
    char* colon = std::strrchr(ip, ':');
    netplay_copy_peer_text(port, sizeof port, colon && colon[1] ? colon + 1 : "7777");
    if (colon) *colon = 0;
    // The port column sits 96 wide at the right edge of the modal.
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    // SameLine takes a position from the window's left edge, so the cursor's start is added. With
    // a start of 8, 488 available and a spacing of 8, the port column begins at 400 and the
    // address field is 384 wide, which leaves exactly the spacing between them.
    const float port_x = x0 + avail - 96;
    const float ip_w = avail - 96 - ImGui::GetStyle().ItemSpacing.x;
    ImGui::TextUnformatted("LAN IP Address");
    ImGui::SameLine(port_x);
    ImGui::TextUnformatted("Port");
    netplay_readonly_field("##lobby_ip", ip, ip_w, s);
    ImGui::SameLine(port_x);
    netplay_readonly_field("##lobby_port", port, 96, s);
    if (!ui->public_ip_fetched) {
        // Set before the call so that the provider is asked once and not every frame. A failed
        // answer is remembered as well: "Unavailable" stays until something clears the flag.
        ui->public_ip_fetched = true;
        if (!netplay_read_fill(h, h->public_address, ui->public_ip, sizeof ui->public_ip) || !ui->public_ip[0])
            netplay_copy_peer_text(ui->public_ip, sizeof ui->public_ip, "Unavailable");
    }
    ImGui::TextUnformatted("Public IP Address");
    netplay_readonly_field("##lobby_public_ip", ui->public_ip, ip_w, s);
    ImGui::SameLine();
    // The click result is ignored on purpose; the button is only something to hover for the help
    // text.
    ImGui::SmallButton("?");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(
            "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
            "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
            "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
            "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while "
            "they connect.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void netplay_game_rom_needed(NetplayScreen* s, const NetplayRoomView* view)
{
    NetplayUi* ui = s->ui;
    // The picker query is optional; without it the picker counts as closed.
    const bool picker = s->picker_open && s->picker_open(s->user);
    if (!view->need_game) {
        // Once the game is there, an earlier "Later" is forgotten, so the prompt comes back if the
        // game is needed again.
        ui->rom_needed_dismissed = false;
        if (ImGui::IsPopupOpen("Game ROM needed")) {
            // CloseCurrentPopup acts on the popup being built, so the modal has to be begun once
            // more just to close it.
            if (ImGui::BeginPopupModal("Game ROM needed")) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
        return;
    }
    // The prompt opens by itself unless the player chose "Later", the file picker is up, or it is
    // already open.
    if (!ui->rom_needed_dismissed && !picker && !ImGui::IsPopupOpen("Game ROM needed")) ImGui::OpenPopup("Game ROM needed");
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* title = s->env.title && *s->env.title ? s->env.title : "this game";
    char text[400];
    std::snprintf(text, sizeof text,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun(s));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(text);
    // This point is reached only while the game is not ready, so a selected file here is one that
    // was not accepted.
    if (s->game_selected) {
        std::snprintf(text, sizeof text, "%s is not a recognized copy of %s.",
                      s->game_base_name ? s->game_base_name : "The selected file", title);
        netplay_text_coloured(s->c.warning, text);
    }
    ImGui::PopTextWrapPos();
    char select[64];
    std::snprintf(select, sizeof select, "Select %s\xE2\x80\xA6", noun(s));
    if (ImGui::Button(select, ImVec2(180, 0))) {
        // Closing does not set the dismissed flag, so if the picker ends without a usable file the
        // prompt opens again.
        ImGui::CloseCurrentPopup();
        if (s->pick_game) s->pick_game(s->user);
    }
    ImGui::SameLine();
    if (oui_dialog_cancel_button("Later", ImVec2(120, 0))) {
        ui->rom_needed_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ============================================================================
// [SECTION] The room's bar
// ============================================================================

void netplay_room_side_panel(NetplayScreen* s, float x, float width, float height)
{
    NetplayUi* ui = s->ui;
    if (netplay_unavailable_text(&s->env)) return;
    // The bar takes its own snapshot, since the page's view is a local of netplay_room_page.
    NetplayRoomView view;
    snapshot(s, &view);
    // The row's top is kept because the area at the right is placed by absolute position after the
    // buttons have moved the cursor.
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosX(x);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button("Leave Lobby", ImVec2(150, height));
    // Pops the four colours pushed above, and does so before the early return so that the style
    // stack stays balanced.
    ImGui::PopStyleColor(4);
    if (leave) {
        netplay_leave_room(&s->env, ui);
        if (s->set_page) s->set_page(s->user, NETPLAY_PAGE_LOBBY_LIST);
        else if (s->page) *s->page = NETPLAY_PAGE_LOBBY_LIST;
        // The view describes the room just left, so nothing more is drawn from it.
        return;
    }
    ImGui::SameLine(0, 10);
    if (ImGui::Button(view.i_am_host ? "Settings" : "Room Info", ImVec2(130, height))) {
        ui->lobby_settings_open = true;
        ui->lobby_settings_reread = false;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", view.i_am_host ? "Room address, match settings, and the mod plan"
                                               : "Room address and the settings the host chose");
    if (s->env.mods) {
        ImGui::SameLine(0, 10);
        if (ImGui::Button(view.i_am_host ? "Mods" : "View Mods", ImVec2(130, height))) ui->lobby_mods_open = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", view.i_am_host ? "Pick the mods everyone in this lobby will run"
                                                   : "See the mods the host has enabled for this lobby");
    }
    // The last 210 units of the bar are for the main action: with x 20 and width 1000 it starts at
    // 810 and ends at 1020.
    const float area_x = x + width - 210;
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(area_x, y));
    if (view.i_am_host) {
        // The host is not part of the ready and files counts, so its own state is tested through
        // need_game and my_file_need_count. One free seat or more does not block the start; two
        // seated players are enough.
        const bool enabled = view.seated_count >= 2 && !view.need_game && view.my_file_need_count == 0 &&
                             view.not_ready_count == 0 && view.needs_files_count == 0;
        if (netplay_card_button(s, "##lobby_play", "PLAY", ImVec2(210, height), enabled, true)) {
            if (netplay_start_match(&s->env, ui) && s->action) *s->action = 1;
        }
        // ImGui reports no hover for a disabled item by default, and the tooltip is wanted exactly
        // then.
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            // The reasons follow the order of the conditions in enabled, so the first unmet one is
            // shown and the last text is left for needs_files_count.
            const char* why = view.seated_count < 2       ? "Waiting for another player to join"
                              : view.need_game            ? "Select your copy of the game first"
                              : view.my_file_need_count   ? "Select the files this lobby's mods need first"
                              : view.not_ready_count      ? "Waiting for every player to be ready (their copy of the "
                                                            "game, or this lobby's mods)"
                                                          : "Waiting for every player to select the files this lobby's "
                                                            "mods need";
            ImGui::SetTooltip("%s", why);
        }
    } else if (view.need_game) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", noun(s));
        // The button call comes first in the condition so that it is drawn even when there is no
        // pick_game hook.
        if (netplay_card_button(s, "##lobby_select_rom", label, ImVec2(210, height), true, false) && s->pick_game)
            s->pick_game(s->user);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
    } else {
        const char* wait = "Waiting for the host to start\xE2\x80\xA6";
        const ImVec2 ts = ImGui::CalcTextSize(wait);
        // Half of the unused space goes before the text: a text 150 wide starts 30 into the 210
        // area.
        ImGui::SetCursorPos(ImVec2(area_x + (210 - ts.x) * 0.5f, y + (height - ts.y) * 0.5f));
        netplay_text_coloured(s->c.dim, wait);
    }
}
