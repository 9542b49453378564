// The lobby list page (3): connecting, the lobbies, the players online and
// server chat; the Join Lobby and Join Direct dialogs; the page's footer
// actions; and the Network Settings dialog.
//
// Owns: nothing beyond the netplay fields. Never: joins a lobby whose id it
// did not check (netplay_actions), or shows peer text through a format.
//
// Index of this file
//   [SECTION] The page
//   [SECTION] Players online
//   [SECTION] Join dialogs
//   [SECTION] Footer actions
//   [SECTION] Network Settings dialog
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "desktop/desktop_config.h"
#include "launcher/emoji/emoji_cache.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_signin.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// Draws the lobby list page and what belongs to it: the lobby table, the players-online column,
// server chat, the footer bar, and the dialogs for joining and for the server address. Each frame
// netplay_lobby_list_page checks availability, pumps the provider, launches a ready match and then
// lays out its panels from rows read afresh. Table, footer and dialogs share NetplayUi: buttons
// call netplay actions or set an open flag there, and the dialogs follow those flags. The page and
// both join dialogs show the same lobby_status text.
static void heading(NetplayScreen* s, const char* text)
{
    if (s->heading_font) ImGui::PushFont(s->heading_font);
    netplay_text_coloured(s->c.heading, text);
    if (s->heading_font) ImGui::PopFont();
}

// ============================================================================
// [SECTION] The page
// ============================================================================

static void lobby_table(NetplayScreen* s)
{
    // A row is known by its index in the provider's list. selected_lobby stores that index and is
    // set before netplay_join_selected runs, by a double click as well as by the Join button.
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (!ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        // EndTable must not be called when BeginTable returned false, but the pushed style still
        // has to be popped.
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    const int32_t n = netplay_count(h, h->lobby_count);
    if (n == 0) {
        ImGui::TableNextRow(0, 32);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    // At most 1024 rows are read, whatever count comes back. A row that cannot be read is skipped,
    // and the others keep their own index.
    for (int32_t i = 0; i < n && i < 1024; i++) {
        NetplayLobbyRow row;
        if (!netplay_read_lobby(h, i, &row)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 32);
        ImGui::TableNextColumn();
        // Taken before the Selectable moves the cursor; every cell of the row is placed from it.
        const float row_y = ImGui::GetCursorPosY();
        // The Selectable spans the whole row. Overlap is allowed so that the Join button, drawn
        // over it in the last column, still receives its clicks.
        if (ImGui::Selectable("##lobby_row", ui->selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, 26))) {
            ui->selected_lobby = i;
            // The old message goes before a join is tried, so what shows afterwards belongs to
            // this attempt.
            ui->lobby_status[0] = 0;
            if (ImGui::IsMouseDoubleClicked(0)) netplay_join_selected(&s->env, ui);
        }
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_y + 4);
        netplay_flag_icon(s, row.country);
        char name[240];
        std::snprintf(name, sizeof name, "%s%s", row.name[0] ? row.name : "Unnamed lobby",
                      row.lobby_type == 1 && row.locked ? "  [PSX-Link] [locked]"
                      : row.lobby_type == 1             ? "  [PSX-Link]"
                      : row.locked                      ? "  [locked]"
                                                        : "");
        netplay_text_emoji(name);
        // Every cell's text sits on the same line as the lobby's name.
        const float text_y = row_y + 4;
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(text_y);
        ImGui::Text("%d/%d", row.players, row.max_players);
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(text_y);
        if (row.spectators_allowed && row.spectator_limit > 0)
            ImGui::Text("%d/%d", row.spectator_count, row.spectator_limit);
        else
            netplay_text_coloured(s->c.dim, "No");
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(text_y);
        char latency[32];
        // The negative test comes first: an unmeasured latency shows a dash even when it is
        // flagged as estimated. 0 counts as measured.
        if (row.latency_ms < 0) {
            netplay_text_coloured(s->c.dim, "\xE2\x80\x94");
        } else if (row.latency_estimated) {
            std::snprintf(latency, sizeof latency, "~%d ms", row.latency_ms);
            netplay_text_coloured(s->c.dim, latency);
        } else {
            ImGui::Text("%d ms", row.latency_ms);
        }
        ImGui::TableNextColumn();
        // Centres the 64-pixel button in the cell: with 80 available it starts 8 pixels in. One
        // pixel down puts its 24 pixels in the middle of the 26-pixel Selectable.
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) * 0.5f, row_y + 1));
        const bool ready = s->env.content_ready;
        if (!ready) ImGui::BeginDisabled();
        if (ImGui::Button("Join", ImVec2(64, 24))) {
            ui->selected_lobby = i;
            ui->lobby_status[0] = 0;
            netplay_join_selected(&s->env, ui);
        }
        if (!ready) ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void netplay_lobby_list_page(NetplayScreen* s)
{
    // The steps before the layout depend on their order. Availability comes first, since the hook
    // table is used without a null test further down. The pump runs before the error, match and
    // connection checks and before the lists are read, so they see in this frame what it brought
    // in.
    NetplayUi* ui = s->ui;
    netplay_view_size(s);
    if (const char* off = netplay_unavailable_text(&s->env)) {
        heading(s, "LOBBIES");
        netplay_text_coloured(s->c.warning, off);
        return;
    }
    const NetplayHooks* h = s->env.hooks;
    netplay_first_visit(&s->env, ui);
    // Asks for a name when none is known: not signed in with one, and the setting is empty.
    // name_auto_prompted is set along with the dialog, so a player who dismisses it is not asked
    // again in the next frame.
    if (!netplay_signed_in_with_name(h) && s->env.settings && !s->env.settings->netplay_name[0] &&
        !ui->name_dialog_open && !ui->name_auto_prompted) {
        ui->name_auto_prompted = true;
        netplay_open_name_dialog(s);
    }
    if (!ui->lobby_list_primed) netplay_refresh_lobbies(&s->env, ui);
    if (h->pump) h->pump(h->context);
    netplay_show_lobby_error(&s->env, ui);
    // Evaluated left to right: the launch is tried only when the provider reports a match ready,
    // and the caller's action is set only when the launch succeeded.
    if (netplay_truth(h, h->match_ready) && netplay_launch_match(&s->env, ui) && s->action) *s->action = 1;
    netplay_update_connection_status(&s->env, ui);

    const bool online = ui->mode == NETPLAY_MODE_ONLINE;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The column needs both slots and enough room: at 880 pixels, the column's 300 and the gap of
    // 20 leave 560 for the lobbies.
    const bool players_column = online && h->online_player_count && h->get_online_player && avail.x >= 880;
    NetplayChatOps chat;
    const bool server_chat = online && netplay_server_chat_ops(h, &chat) && netplay_truth(h, h->is_connected);
    // Twice the item spacing but at least 10: a spacing of 4 gives 10, a spacing of 8 gives 16.
    const float gap = ImGui::GetStyle().ItemSpacing.y * 2 < 10 ? 10 : ImGui::GetStyle().ItemSpacing.y * 2;
    // A size of 0 lets an ImGui child take all that is left. With chat, a height of 600 and a gap
    // of 16, the lobbies get 354 and the chat its 230; a width of 1000 with the players column
    // leaves them 680.
    const float lobbies_h = server_chat && avail.y > 430 ? avail.y - 230 - gap : 0;
    const float lobbies_w = players_column ? avail.x - 300 - 20 : 0;

    oui_begin_child("netplay_lobbies", ImVec2(lobbies_w, lobbies_h), false);
    heading(s, "LOBBIES");
    if (ui->lobby_status[0]) netplay_text_coloured(s->c.warning, ui->lobby_status);
    netplay_publish_blocked(h);
    // Set before lobby_table asks for the count and the rows, so both are read under the mode this
    // page shows.
    if (h->set_list_mode) h->set_list_mode(h->context, online ? 2 : 1);
    lobby_table(s);
    ImGui::EndChild();
    if (players_column) {
        ImGui::SameLine(0, 20);
        oui_begin_child("netplay_online", ImVec2(300, lobbies_h), false);
        netplay_players_online(s);
        ImGui::EndChild();
    }
    if (server_chat) {
        ImGui::Dummy(ImVec2(0, gap * 0.5f));
        oui_begin_child("netplay_server_chat", ImVec2(0, 230), false);
        netplay_chat_panel(s, &chat, "server_chat", "SERVER CHAT",
                           "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                           "you are here.",
                           "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                           &ui->server_chat);
        ImGui::EndChild();
    }
}

// ============================================================================
// [SECTION] Players online
// ============================================================================

void netplay_players_online(NetplayScreen* s)
{
    const NetplayHooks* h = s->env.hooks;
    const int32_t n = netplay_count(h, h->online_player_count);
    netplay_text_coloured(s->c.heading, "PLAYERS ONLINE");
    ImGui::SameLine();
    char count[16];
    std::snprintf(count, sizeof count, "%d", n);
    netplay_text_coloured(s->c.dim, count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
    if (n <= 0) {
        ImGui::TextUnformatted("Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int32_t i = 0; i < n && i < 1024; i++) {
            NetplayOnlinePlayer p;
            if (!netplay_read_online_player(h, i, &p)) continue;
            // Blocked and hidden differ: a blocked player's row is left out, a hidden one keeps
            // its row with "(ignored)". is_me is tested first so that the player's own row is
            // never dropped.
            if (!p.is_me && moderation_is_blocked(p.account_id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            netplay_flag_icon(s, p.country);
            const char* name = p.name[0] ? p.name : "Player";
            char enc[256];
            oui_emoji_encode_text(name, enc, sizeof enc);
            if (p.is_me) {
                netplay_text_coloured(s->c.heading, enc);
                ImGui::SameLine();
                netplay_text_coloured(s->c.dim, "(you)");
            } else {
                ImGui::TextUnformatted(enc);
                netplay_player_menu(s, "##online_player", p.name, p.account_id, nullptr);
                if (moderation_is_hidden(p.account_id)) {
                    ImGui::SameLine();
                    netplay_text_coloured(s->c.dim, "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            if (p.in_lobby) {
                netplay_text_coloured(p.hosting ? s->c.ok : s->c.accent, p.hosting ? "Hosting" : "In lobby");
                if (ImGui::IsItemHovered() && p.lobby_name[0]) ImGui::SetTooltip("%s", p.lobby_name);
            } else {
                netplay_text_coloured(s->c.dim, "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// ============================================================================
// [SECTION] Join dialogs
// ============================================================================

void netplay_join_password_dialog(NetplayScreen* s)
{
    // join_password_open opens the popup and has to be cleared together with it, otherwise the
    // popup would open again in the next frame.
    NetplayUi* ui = s->ui;
    if (ui->join_password_open && !ImGui::IsPopupOpen("Join Lobby")) ImGui::OpenPopup("Join Lobby");
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal("Join Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##join_password", ui->join_password, sizeof ui->join_password, ImGuiInputTextFlags_Password);
    if (ui->lobby_status[0]) netplay_text_coloured(s->c.warning, ui->lobby_status);
    bool close = oui_dialog_cancel_button("Cancel", ImVec2(120, 0));
    ImGui::SameLine();
    // Only a join that succeeds closes the dialog. After a failure it stays open for another try,
    // and a message put in lobby_status appears in the next frame, because that text is drawn
    // above the buttons.
    if (ImGui::Button("Join", ImVec2(120, 0)) && netplay_join_with_password(&s->env, ui)) close = true;
    if (close) {
        ui->join_password_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ImGui asks this for each character typed or pasted: 0 keeps it and 1 drops it, so "70a1" becomes
// "701". It sees single characters, never the value, so an empty field or a number too large for a
// port is not caught here.
static int digits_only(ImGuiInputTextCallbackData* d)
{
    return d->EventChar >= '0' && d->EventChar <= '9' ? 0 : 1;
}

void netplay_join_direct_dialog(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    if (ui->join_direct_open && !ImGui::IsPopupOpen("Join Direct")) ImGui::OpenPopup("Join Direct");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 490);
    ImGui::TextUnformatted(
        "Join a LAN / Direct IP lobby by its host's IP address and port, or pick a LAN lobby from the list after "
        "Refresh (hosts on your network announce themselves). The host creates the lobby with the LAN / Direct IP "
        "option and keeps the waiting room open. On the same network use the host's LAN IP; from elsewhere use the "
        "host's public IP, with the UDP port forwarded to the host's PC. Online lobbies are joined from the server "
        "list instead.");
    ImGui::PopTextWrapPos();
    ImGui::TextUnformatted("Host IP");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_ip", ui->direct_host_ip, sizeof ui->direct_host_ip);
    ImGui::TextUnformatted("Port");
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##direct_port", ui->direct_port, sizeof ui->direct_port, ImGuiInputTextFlags_CallbackCharFilter,
                     digits_only);
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_password", ui->direct_password, sizeof ui->direct_password,
                     ImGuiInputTextFlags_Password);
    if (ui->lobby_status[0]) netplay_text_coloured(s->c.warning, ui->lobby_status);
    bool close = oui_dialog_cancel_button("Cancel", ImVec2(120, 0));
    ImGui::SameLine();
    // Taken after the fields were drawn, so an edit in this frame counts, and taken once, so
    // BeginDisabled and EndDisabled stay paired even if the join changes ui.
    const bool ready = netplay_join_direct_ready(ui);
    if (!ready) ImGui::BeginDisabled();
    if (ImGui::Button("Join Direct", ImVec2(140, 0)) && ready && netplay_join_direct(&s->env, ui)) close = true;
    if (!ready) ImGui::EndDisabled();
    if (close) {
        ui->join_direct_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ============================================================================
// [SECTION] Footer actions
// ============================================================================

// Below this width the bar's buttons do not fit beside one another and move
// into the Actions list.
constexpr float k_footer_wide_width = 708.0f;
constexpr const char* k_refresh_tooltip = "Reload server lobbies and rescan LAN/Direct IP";

static void hover_text(const char* text)
{
    // Speaks for the widget drawn just before the call. Disabled widgets count too, so a
    // greyed-out automatch entry can still show its tooltip; a null text shows nothing.
    if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

static void open_join_direct(NetplayUi* ui)
{
    // lobby_status is shared with the list page; cleared here, so the dialog does not open with a
    // message left from there.
    ui->lobby_status[0] = 0;
    ui->join_direct_open = true;
}

// The Actions button and its list, for a bar too narrow for the buttons.
static void footer_menu(NetplayScreen* s, float height, const NetplayAutomatchEntry& am, const char* am_label)
{
    // Offers the wide bar's actions through the same calls. The automatch entry is passed in, so
    // either layout shows the reading the footer made for this frame.
    NetplayUi* ui = s->ui;
    const bool pressed = ImGui::Button("Actions##np_footer", ImVec2(160, height));
    // Read right after the button, while it is still ImGui's last item. The pivot (0, 1) below
    // puts the list's bottom-left corner on this point.
    const ImVec2 button_top = ImGui::GetItemRectMin();
    if (pressed) ImGui::OpenPopup("##netplay_footer_menu");
    // The bar is at the window's bottom edge: the list opens upwards from
    // the button.
    ImGui::SetNextWindowPos(button_top, ImGuiCond_Appearing, ImVec2(0.0f, 1.0f));
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    // Four rows of 28 with three gaps of 4 take 124 of the 168 pixels; the rest is room for the
    // waiting line of a queued automatch.
    ImGui::BeginChild("##netplay_footer_list", ImVec2(220, 168), false);
    // Rows as tall as a list a thumb or a pad walks comfortably, close
    // enough that every entry and the waiting line fit without scrolling.
    const ImVec2 row(0, 28);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
    // The list sits in a child of the popup, so a chosen entry closes the
    // popup itself.
    bool chosen = false;
    if (ImGui::Selectable("Host Lobby", false, 0, row)) {
        netplay_host_lobby_action(&s->env, ui);
        chosen = true;
    }
    if (ImGui::Selectable("Network Settings", false, 0, row)) {
        netplay_open_network_settings(s);
        chosen = true;
    }
    if (ImGui::Selectable("Refresh", false, 0, row)) {
        netplay_refresh_lobbies(&s->env, ui);
        chosen = true;
    }
    hover_text(k_refresh_tooltip);
    if (ui->mode == NETPLAY_MODE_LAN) {
        if (ImGui::Selectable("Join Direct", false, 0, row)) {
            open_join_direct(ui);
            chosen = true;
        }
    } else {
        if (ImGui::Selectable(am_label, false, am.enabled ? 0 : ImGuiSelectableFlags_Disabled, row) && am.enabled) {
            netplay_automatch_toggle(&s->env, ui);
            chosen = true;
        }
        hover_text(am.tooltip);
        if (am.queued) netplay_text_coloured(s->c.dim, am.waiting);
    }
    ImGui::PopStyleVar(2);
    ImGui::EndChild();
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void netplay_lobby_list_footer(NetplayScreen* s, float height)
{
    if (netplay_unavailable_text(&s->env)) return;
    NetplayUi* ui = s->ui;
    NetplayAutomatchEntry am;
    // One reading serves the label, the enabled state, the tooltip and the waiting text, so they
    // agree within the frame.
    netplay_automatch_entry(s->env.hooks, &am);
    // The id stays put while the queued clock changes the label.
    char encoded[96], am_label[112];
    oui_emoji_encode_text(am.label, encoded, sizeof encoded);
    std::snprintf(am_label, sizeof am_label, "%s###np_automatch", encoded);

    // Taken before any button moves the cursor; the right-hand button and the waiting line are
    // placed from these.
    const float x0 = ImGui::GetCursorPosX();
    const float y0 = ImGui::GetCursorPosY();
    const float width = ImGui::GetContentRegionAvail().x;
    // The buttons are 190 + 170 + 120 + 190 = 670 pixels wide, which leaves 38 for the gaps at the
    // limit of 708.
    if (width < k_footer_wide_width) {
        footer_menu(s, height, am, am_label);
        return;
    }
    if (ImGui::Button("Host Lobby", ImVec2(190, height))) netplay_host_lobby_action(&s->env, ui);
    ImGui::SameLine();
    if (ImGui::Button("Network Settings", ImVec2(170, height))) netplay_open_network_settings(s);
    ImGui::SameLine();
    if (ImGui::Button("Refresh", ImVec2(120, height))) netplay_refresh_lobbies(&s->env, ui);
    hover_text(k_refresh_tooltip);
    ImGui::SameLine();
    // Right-aligned: with x0 at 10 and 800 available, the button starts at 620 and ends at 810,
    // the edge of the bar.
    const float right_x = x0 + width - 190;
    ImGui::SetCursorPos(ImVec2(right_x, y0));
    if (ui->mode == NETPLAY_MODE_LAN) {
        if (ImGui::Button("Join Direct", ImVec2(190, height))) open_join_direct(ui);
        return;
    }
    ImGui::BeginDisabled(!am.enabled);
    const bool pressed = ImGui::Button(am_label, ImVec2(190, height));
    ImGui::EndDisabled();
    hover_text(am.tooltip);
    if (pressed && am.enabled) netplay_automatch_toggle(&s->env, ui);
    if (am.queued) {
        const float text_w = ImGui::CalcTextSize(am.waiting).x;
        // Centred under the button: a text 100 pixels wide starts 45 pixels in from the button's
        // left edge.
        ImGui::SetCursorPos(ImVec2(right_x + (190 - text_w) / 2, y0 + height + 1));
        netplay_text_coloured(s->c.dim, am.waiting);
    }
}

// ============================================================================
// [SECTION] Network Settings dialog
// ============================================================================

void netplay_open_network_settings(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    // The edit field starts from the address the provider reports, so text left from an earlier
    // visit is replaced. A missing hook table is allowed for here.
    netplay_read_text(h, h ? h->lobby_server_url : nullptr, ui->network_url_edit, sizeof ui->network_url_edit);
    ui->network_error[0] = 0;
    ui->network_dialog_open = true;
}

void netplay_network_settings_dialog(NetplayScreen* s)
{
    // Edits stay in network_url_edit until Save or Enter. Cancel reloads the field and touches
    // neither the provider nor the stored settings.
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    if (ui->network_dialog_open && !ImGui::IsPopupOpen("Network Settings")) ImGui::OpenPopup("Network Settings");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::TextUnformatted("Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // With EnterReturnsTrue the result means Enter, not a change. Edits are therefore detected by
    // IsItemEdited, which must follow this field directly.
    const bool enter = ImGui::InputText("##lobby_server_url", ui->network_url_edit, sizeof ui->network_url_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) ui->network_error[0] = 0;
    if (ui->network_error[0]) netplay_text_coloured(s->c.warning, ui->network_error);
    bool close = false;
    if (oui_dialog_cancel_button("Cancel", ImVec2(120, 0))) {
        netplay_read_text(h, h ? h->lobby_server_url : nullptr, ui->network_url_edit, sizeof ui->network_url_edit);
        close = true;
    }
    ImGui::SameLine();
    const bool can_save = ui->network_url_edit[0] != 0;
    if (!can_save) ImGui::BeginDisabled();
    const bool save = ImGui::Button("Save", ImVec2(120, 0));
    if (!can_save) ImGui::EndDisabled();
    // The disabled Save button does not stop Enter in the text field, so can_save is tested again
    // for both.
    if ((save || enter) && can_save) {
        // Only a secure address reaches the provider or the file.
        if (!netplay_server_url_allowed(ui->network_url_edit)) {
            netplay_copy_peer_text(ui->network_error, sizeof ui->network_error, k_netplay_server_url_error);
        } else {
            // Connecting comes last, after the provider has been given the new address and the
            // settings have been saved. Without the slot the address is still stored.
            if (NETPLAY_HAS(h, set_lobby_server_url)) h->set_lobby_server_url(h->context, ui->network_url_edit);
            netplay_copy_peer_text(ui->net.lobby_url, sizeof ui->net.lobby_url, ui->network_url_edit);
            netplay_save_network_settings(&ui->net, s->env.settings_root);
            netplay_connect(&s->env, ui);
            close = true;
        }
    }
    if (close) {
        ui->network_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
