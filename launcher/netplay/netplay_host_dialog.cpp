// The Host Lobby dialog, the automatch queue picker and match offer, and
// the one call that draws every open netplay dialog.
//
// Owns: nothing beyond the netplay fields. Never: creates a lobby on a port
// it did not probe (netplay_create_lobby), or shows peer text through a
// format.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_address.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// Draws the modal dialogs for hosting a lobby and for automatch, once per ImGui frame, with
// netplay_dialogs as the entry. A flag in NetplayUi asks for the host dialog or the queue picker,
// while the match offer follows the provider's automatch state. Typed text stays in NetplayUi
// between frames; lobby type, spectators and queue state live in the provider and are read again
// each frame. Presses go out through hook slots or netplay actions. The port filter returns 0 to
// keep a digit and 1 to drop any other character.
static int digits_only(ImGuiInputTextCallbackData* d) { return d->EventChar >= '0' && d->EventChar <= '9' ? 0 : 1; }

// ============================================================================
// [SECTION] Host Lobby
// ============================================================================

void netplay_host_lobby_dialog(NetplayScreen* s)
{
    // host_dialog_open is the request and the ImGui popup follows it: opened when the flag is set
    // and no popup stands yet, closed together with the flag at the end. The hook table is used
    // without a null test, so it has to exist whenever the flag is set.
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    if (!ui->host_dialog_open) {
        ui->host_error[0] = 0;
        return;
    }
    if (!ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::TextUnformatted("Lobby name");
    ImGui::SetNextItemWidth(430);
    if (ImGui::InputText("##host_lobby_name", ui->lobby_name, sizeof ui->lobby_name)) ui->lobby_name_error[0] = 0;
    if (ui->lobby_name_error[0]) netplay_text_coloured(s->c.warning, ui->lobby_name_error);

    const bool typed = netplay_truth(h, h->psx_link_available);
    int32_t type = h->lobby_type ? h->lobby_type(h->context) : 0;
    if (typed) {
        ImGui::TextUnformatted("Lobby Type");
        ImGui::SetNextItemWidth(220);
        static const char* const k_types[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                               "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
        if (oui_begin_combo("##host_lobby_kind", k_types[type == 1 ? 1 : 0])) {
            for (int i = 0; i < 2; i++)
                if (oui_combo_item(k_types[i], (type == 1 ? 1 : 0) == i) && h->set_lobby_type)
                    h->set_lobby_type(h->context, i);
            ImGui::EndCombo();
        }
        // Read again after the combo, so a choice made in this frame already sets the hint and the
        // player count below.
        type = h->lobby_type ? h->lobby_type(h->context) : 0;
        if (type == 1) netplay_text_coloured(s->c.dim, "P1/P2 on console A, P3/P4 on console B");
        // The type dictates the size in every frame. The clamp below still applies, so a PSX-Link
        // lobby where L is 2 ends at 2.
        ui->host_max_players = type == 1 ? 4 : 2;
    }

    // lan_seats is the count for the kind of room being hosted, LAN or online, as host_lan says.
    // online_seats is always the online count and serves only the note that compares the two.
    const int32_t lan_seats = oui_netplay_seat_count_env(&s->env, ui->host_lan);
    const int32_t online_seats = oui_netplay_seat_count_env(&s->env, false);
    const int32_t L = lan_seats > 8 ? 8 : lan_seats;
    const bool fixed = typed || L < 3;
    // Brings a value kept from an earlier room into range: with L at 4, a stored 8 becomes 4 and a
    // stored 0 becomes 2.
    ui->host_max_players = ui->host_max_players < 2 ? 2 : ui->host_max_players > L ? L : ui->host_max_players;
    ImGui::TextUnformatted("Max Players");
    if (fixed) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    char current[8];
    std::snprintf(current, sizeof current, "%d", ui->host_max_players);
    if (oui_begin_combo("##host_max_players", current)) {
        for (int32_t n = 2; n <= L; n++) {
            char label[8];
            std::snprintf(label, sizeof label, "%d", n);
            if (oui_combo_item(label, n == ui->host_max_players)) {
                ui->host_max_players = n;
                // Asked only when a size is picked, so the provider's opinion does not overwrite
                // match_rollback in each frame. 0 turns rollback off, a positive answer turns it
                // on, a negative one leaves it as it was.
                if (h->rollback_for_players) {
                    const int32_t r = h->rollback_for_players(h->context, n);
                    if (r >= 0) ui->match_rollback = r != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    if (fixed) ImGui::EndDisabled();
    ImGui::SameLine();
    char note[80];
    if (fixed) {
        netplay_text_coloured(s->c.dim, typed ? (type == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                              : "(this game is 2-player)");
    } else if (ui->host_lan && L < online_seats) {
        std::snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", L);
        netplay_text_coloured(s->c.dim, note);
        std::snprintf(note, sizeof note, "Host online for up to %d players.", online_seats);
        netplay_text_coloured(s->c.dim, note);
    } else {
        // Ends the SameLine above; without it the next widget would land beside the combo.
        ImGui::NewLine();
    }

    // Offered for online lobbies only, and only when the value can be both read and set. The
    // provider keeps it; the local bool is just this frame's copy.
    if (!ui->host_lan && h->spectators_allowed && h->set_spectators_allowed) {
        bool allow = h->spectators_allowed(h->context) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allow)) h->set_spectators_allowed(h->context, allow ? 1 : 0);
        ImGui::SameLine();
        netplay_text_coloured(s->c.dim, "up to 4, on top of the players");
    }

    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Advertised IP Address");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Port");
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        NetplayNetworkSettings& net = ui->net;
        if (net.lan_count < 2) {
            netplay_readonly_field("##host_ip", net.advertised_ip, 290, s);
        } else {
            ImGui::SetNextItemWidth(290);
            if (oui_begin_combo("##host_ip", net.advertised_ip)) {
                for (int32_t i = 0; i < net.lan_count; i++) {
                    char label[140];
                    if (net.lan[i].label[0])
                        std::snprintf(label, sizeof label, "%s (%s)", net.lan[i].label, net.lan[i].address);
                    else
                        std::snprintf(label, sizeof label, "%s", net.lan[i].address);
                    ImGui::PushID(i);
                    if (oui_combo_item(label, !std::strcmp(net.lan[i].address, net.advertised_ip))) {
                        // A pick sets both the address advertised now and the preferred one, and
                        // is saved at once; Cancel does not take it back.
                        netplay_copy_peer_text(net.advertised_ip, sizeof net.advertised_ip, net.lan[i].address);
                        netplay_copy_peer_text(net.preferred_ip, sizeof net.preferred_ip, net.lan[i].address);
                        netplay_save_network_settings(&net, s->env.settings_root);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(110);
        ImGui::InputText("##host_port", net.host_port, sizeof net.host_port, ImGuiInputTextFlags_CallbackCharFilter,
                         digits_only);
        // Saved once when the player leaves the field after a change, not on each keystroke.
        if (ImGui::IsItemDeactivatedAfterEdit()) netplay_save_network_settings(&net, s->env.settings_root);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted("Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", ui->lobby_password, sizeof ui->lobby_password, ImGuiInputTextFlags_Password);

    bool close = false;
    if (oui_dialog_cancel_button("Cancel", ImVec2(120, 0))) {
        ui->host_error[0] = 0;
        close = true;
    }
    ImGui::SameLine();
    // Computed once and kept: netplay_create_lobby receives ui and may change it, while
    // BeginDisabled and EndDisabled must see the same answer.
    const bool ready = netplay_create_lobby_ready(&s->env, ui);
    if (!ready) ImGui::BeginDisabled();
    // The lobby is created only on a press while ready. A false result keeps the dialog open, and
    // host_error is shown below the buttons.
    if (ImGui::Button("Create Lobby", ImVec2(150, 0)) && ready && netplay_create_lobby(&s->env, ui)) close = true;
    if (!ready) ImGui::EndDisabled();
    // IsItemHovered asks about the last widget, so this has to follow the Create button directly.
    // Without AllowWhenDisabled a greyed-out button reports no hover.
    if (!s->env.content_ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s->env.content_message && *s->env.content_message
                                    ? s->env.content_message
                                    : "Mount the supported .cue dump for netplay.");
    if (ui->host_error[0]) netplay_text_coloured(s->c.warning, ui->host_error);
    if (close || !ui->host_dialog_open) {
        ui->host_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ============================================================================
// [SECTION] Automatch
// ============================================================================

void netplay_automatch_dialogs(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    if (!h) return;
    if (ui->queue_picker_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
    oui_next_modal_in_window();
    if (ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextUnformatted("Pick a queue. The server owns these settings for the whole match -- both players "
                               "agreed to them by queueing here, so neither side can change them once a pair is found.");
        ImGui::PopTextWrapPos();
        const int32_t n = netplay_count(h, h->queue_count);
        bool close = false;
        int shown = 0;
        // No more than 64 queues are asked for, whatever count is reported. A row that cannot be
        // read is skipped without shifting the index of the others.
        for (int32_t i = 0; i < n && i < 64; i++) {
            NetplayQueueRow q;
            if (!netplay_read_queue(h, i, &q)) continue;
            // Counts rows drawn, not rows reported, so the warning below also appears when every
            // read failed.
            shown++;
            ImGui::PushID(i);
            if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(280, 34))) {
                netplay_join_queue(&s->env, ui, q.id);
                close = true;
            }
            if (q.description[0]) netplay_text_coloured(s->c.dim, q.description);
            if (q.release[0]) {
                char rel[80];
                std::snprintf(rel, sizeof rel, "Release %s", q.release);
                netplay_text_coloured(s->c.dim, rel);
            }
            ImGui::PopID();
        }
        if (shown == 0) netplay_text_coloured(s->c.warning, "This server has no automatch queues.");
        if (oui_dialog_cancel_button("Cancel", ImVec2(120, 0))) close = true;
        if (close) {
            ui->queue_picker_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    const int32_t state = h->automatch_state ? h->automatch_state(h->context) : 0;
    const bool offer_state = state == 2 || state == 3;
    // match_offer_shown turns the state into an edge. Going from 1 to 2 opens the popup once, 2 to
    // 3 leaves it alone, and back to 1 resets the flag, so the next offer opens it again.
    if (offer_state && !ui->match_offer_shown) {
        ui->match_offer_shown = true;
        ImGui::OpenPopup("Match found");
    }
    if (!offer_state) ui->match_offer_shown = false;
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The offer is over but the popup still stands. CloseCurrentPopup works only between Begin and
    // End, and EndPopup is owed once BeginPopupModal returned true.
    if (!offer_state) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    NetplayMatchOffer offer;
    const bool have = netplay_read_match_offer(h, &offer);
    if (have) {
        netplay_flag_icon(s, offer.country);
        netplay_text_emoji(offer.opponent[0] ? offer.opponent : "Opponent");
        char line[160];
        if (offer.handle[0]) {
            std::snprintf(line, sizeof line, "@%s", offer.handle);
            netplay_text_coloured(s->c.dim, line);
        }
        if (offer.queue[0]) {
            std::snprintf(line, sizeof line, "Queue: %s", offer.queue);
            ImGui::TextUnformatted(line);
        }
        if (offer.latency_ms >= 0) std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", offer.latency_ms);
        else std::snprintf(line, sizeof line, "Estimated latency: unknown");
        ImGui::TextUnformatted(line);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    if (state == 3) {
        char line[160];
        std::snprintf(line, sizeof line, "Waiting for %s to accept...",
                      have && offer.opponent[0] ? offer.opponent : "the other player");
        netplay_text_emoji(line);
        ImGui::TextUnformatted("If they decline you go back to the front of the queue, not the back.");
    } else {
        // The provider runs the countdown; this only shows it. Without an offer row it reads 0 and
        // takes the warning colour, which starts at 5 seconds.
        const int32_t left = have ? offer.seconds_left : 0;
        char line[64];
        std::snprintf(line, sizeof line, "Auto-declines in %ds", left);
        netplay_text_coloured(left <= 5 ? s->c.warning : s->c.text, line);
        // An answer only goes to the provider. The popup stays until automatch_state moves on: 3
        // switches to the waiting text, any state other than 2 or 3 closes it.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && h->answer_match_offer) h->answer_match_offer(h->context, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && h->answer_match_offer) h->answer_match_offer(h->context, 0);
        ImGui::TextUnformatted("Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

// ============================================================================
// [SECTION] Every dialog
// ============================================================================

void netplay_dialogs(NetplayScreen* s)
{
    if (!s || !s->ui) return;
    netplay_player_name_dialog(s);
    netplay_report_dialog(s);
    netplay_moderation_dialog(s);
    // The three dialogs above are drawn even when netplay is unavailable. Those below come after
    // this test, and the host dialog reads the hook table with no null test of its own.
    if (netplay_unavailable_text(&s->env)) return;
    netplay_join_password_dialog(s);
    netplay_join_direct_dialog(s);
    netplay_network_settings_dialog(s);
    netplay_host_lobby_dialog(s);
    netplay_automatch_dialogs(s);
}
