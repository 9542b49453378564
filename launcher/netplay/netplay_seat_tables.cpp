// The room's seat tables: the players table (two for a PSX-Link room), the
// spectator table, one row per seat with its member, status, latency and
// kick button, drag-and-drop seat moves, the memory-card toggle and the
// notes under the tables.
//
// Owns: nothing; every row comes from this frame's snapshot and every move
// is a request to the provider (netplay_room_drop). Never: shows a peer's
// name through a format.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/emoji/emoji_cache.h"
#include "launcher/netplay/lobby_mod_needs.h"
#include "launcher/netplay/netplay_room.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"

namespace {
// Draws the room's seats as ImGui tables from one frame's room view. netplay_players_tables
// describes each group of seats with a SeatTable, member_table sets up six columns for it, and
// member_row fills one row per seat, with memcard_toggle added on player seat 1. Clicks and drops
// go straight to the provider's slots or to netplay_room_drop, and nothing is stored here. After
// the tables come notes worked out from the same view and from the provider's seat swap state.
// Optional slots are tested before they are called.
struct SeatTable {
    // Added to a row's index to give the seat number. With a first seat of 4, row 1 is seat 5 but
    // is labelled S2, because labels count from 1 within their own group.
    int32_t first_seat;
    // Seats in the whole group, not in one drawn table: the two console tables of a PSX-Link room
    // share one SeatTable and show different parts of it.
    int32_t rows;
    bool spectators;
    const char* label;   // "P" or "S"
};
}   // namespace

// Player and spectator rows use the same payload type, which is what lets a row be dragged from
// one table into the other.
static const char k_payload[] = "NETPLAY_MEMBER_SLOT";
static const char k_boot[] = "\xF0\x9F\x91\xA2";   // a boot

// Draws the card icon beside the player in seat 1, handles a click on it and explains the state in
// a tooltip. The icon is filled only when the guest offers a card and the host allows guest cards,
// so two separate switches decide it.
static void memcard_toggle(NetplayScreen* s, const NetplayMemberRow& m, bool i_am_host)
{
    const NetplayHooks* h = s->env.hooks;
    // A provider without this slot counts as allowing guest cards.
    const bool guest_cards = !h->guest_memory_cards_allowed || h->guest_memory_cards_allowed(h->context);
    const bool card_in = guest_cards && m.card_offered;
    // A member can click only on their own row and only with a card to bring. The host can click
    // to turn an active card off or to lift the ban. When guest cards are allowed but none is
    // offered, the host's click does nothing, since the offer belongs to the guest.
    const bool clickable = (m.is_me && m.has_card) || (i_am_host && (card_in || !guest_cards));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##memcard", ImVec2(26, 18)) && clickable) {
        // On one's own row the click flips the offer; on somebody else's row it flips the host's
        // permission. With a card in, the host sends 0; with guest cards turned off, card_in is
        // false and the host sends 1.
        if (m.is_me) {
            if (h->report_memory_card) h->report_memory_card(h->context, s->memcard_code, m.card_offered ? 0 : 1);
        } else if (h->set_guest_memory_cards) {
            h->set_guest_memory_cards(h->context, card_in ? 0 : 1);
        }
    }
    // Drawing through the draw list adds no ImGui item, so the hover test below still refers to
    // the invisible button.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(p0.x + 4, p0.y + 2), b(p0.x + 22, p0.y + 16);
    const ImU32 ink = ImGui::GetColorU32(card_in ? s->c.ok : s->c.dim);
    if (card_in) dl->AddRectFilled(a, b, ink, 2.0f);
    else dl->AddRect(a, b, ink, 2.0f);
    if (!ImGui::IsItemHovered()) return;
    char tip[400];
    // The first matching case wins, so the order matters: a launcher that can't bring a card is
    // reported before anything else, and a ban by the host is reported before the member's own
    // offer or lack of a card.
    if (!m.card_capable)
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", m.name);
    else if (card_in)
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      m.name, clickable ? "\nClick to turn it off." : "");
    else if (!guest_cards)
        std::snprintf(tip, sizeof tip,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
                      "only.%s",
                      i_am_host ? "\nClick to allow P2's card." : "");
    else if (m.is_me && m.has_card)
        std::snprintf(tip, sizeof tip,
                      "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone in this match, for games "
                      "where each player keeps their own\nsaves on their own card.\nClick to turn it on.");
    else if (m.has_card)
        std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", m.name,
                      m.name);
    else if (m.is_me)
        std::snprintf(tip, sizeof tip,
                      "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    else
        std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", m.name);
    // The finished text goes through "%s" because it contains a peer's name; a percent sign in
    // that name must not be read as a format.
    ImGui::SetTooltip("%s", tip);
}

// Draws one seat in six cells: handle, slot, member, status, latency and kick. The member pointer
// is null for an open seat, which still gets a full row so that somebody can be dropped on it.
static void member_row(NetplayScreen* s, const NetplayRoomView* v, const SeatTable& t, int32_t index, bool i_am_host)
{
    const NetplayHooks* h = s->env.hooks;
    const int32_t seat = t.first_seat + index;
    const NetplayMemberRow* m = netplay_room_member(v, seat);
    // Every row uses the same widget names, so the seat number is pushed to keep their ids apart.
    // The matching PopID is at the end, and an early return in between would unbalance the ID
    // stack.
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, 42);
    ImGui::TableNextColumn();
    // The whole row is a drop target.
    const ImVec2 row_start = ImGui::GetCursorScreenPos();
    const float row_y = ImGui::GetCursorPosY();
    // Centres a line of text in the 42-unit row: with a line height of 16 the text starts 13 below
    // the row's top. The later cells set this position again, since each new column starts at the
    // top.
    const float text_y = row_y + (42 - ImGui::GetTextLineHeight()) * 0.5f;
    // The selectable spans all columns but allows overlap, so the handle, the card icon and the
    // kick button placed over it can still take the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(k_payload)) {
            // The payload is a seat number of exactly four bytes; the size is checked before the
            // copy so that nothing else is read as a seat.
            if (p->DataSize == 4) {
                int32_t from;
                std::memcpy(&from, p->Data, 4);
                // The dragged seat and this row's seat go to the room module together with the
                // view. It also gets the lobby status buffer, whose text netplay_players_tables
                // shows under the heading.
                netplay_room_drop(h, v, from, seat, s->ui->lobby_status, sizeof s->ui->lobby_status);
            }
        }
        ImGui::EndDragDropTarget();
    }
    // Goes back to the row's start, because the selectable moved the cursor down by a full row and
    // the cells have to be drawn on top of it.
    ImGui::SetCursorScreenPos(row_start);
    // Drag handle: three short lines.
    const bool draggable = netplay_room_row_draggable(h, v, seat);
    const ImVec2 hp = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
    if (draggable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImU32 hc = ImGui::GetColorU32(draggable ? s->c.text : s->c.dim);
    // The lines lie at 17, 21 and 25 below the top, which centres them on the middle of the
    // 42-unit row.
    for (int i = 0; i < 3; i++) {
        const float y = hp.y + 17 + i * 4;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(hp.x + 7, y), ImVec2(hp.x + 21, y), hc, 1.5f);
    }
    // The drag source attaches to the last item, the invisible handle button, so a row can be
    // picked up only by its handle although it accepts drops over its whole width.
    if (draggable && ImGui::BeginDragDropSource()) {
        // ImGui copies the payload's bytes, so passing the address of a local variable is fine
        // even though the drag lasts over many frames.
        ImGui::SetDragDropPayload(k_payload, &seat, 4);
        char preview[128];
        std::snprintf(preview, sizeof preview, "%s%d %s", t.label, index + 1,
                      m->host ? "Host" : t.spectators ? "Watching" : "Connected");
        ImGui::TextUnformatted(preview);
        netplay_text_emoji(m->name);
        ImGui::EndDragDropSource();
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    char slot[16];
    std::snprintf(slot, sizeof slot, "%s%d", t.label, index + 1);
    ImGui::TextUnformatted(slot);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    if (m) {
        netplay_flag_icon(s, m->country);
        netplay_text_emoji(m->name);
        // The menu belongs to the last item, so it has to follow the name directly. One's own row
        // gets none.
        if (!m->is_me) netplay_player_menu(s, "##member_player", m->name, m->account_id, nullptr);
        // Seat 1 is P2, the one seat whose card can become slot 2. The toggle also needs a
        // provider that takes card reports and a game with a PlayStation card code; -1 hides it.
        if (!t.spectators && seat == 1 && h->report_memory_card && s->memcard_code >= 0) {
            ImGui::SameLine();
            memcard_toggle(s, *m, i_am_host);
        }
    } else {
        netplay_text_coloured(s->c.dim, t.spectators ? "Open seat" : "Open slot");
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    const char* tooltip = nullptr;
    // Declared outside the branches because tooltip may point into it until the hover test after
    // them.
    char tip[400];
    if (!m) {
        netplay_text_coloured(s->c.dim, "Waiting");
    } else if (m->host) {
        netplay_text_coloured(s->c.ok, "Host");
    } else if (t.spectators) {
        netplay_text_coloured(s->c.dim, "Watching");
        tooltip = "Runs the match in sync. Its controllers do not reach the game.";
    } else if (m->mods_reported && m->missing_mods > 0) {
        netplay_text_coloured(s->c.warning, "Needs mods");
    } else if (m->mods_reported && m->missing_files > 0) {
        netplay_text_coloured(s->c.warning, "Needs files");
        const std::string names = netplay_mod_ids_to_names(s->env.mods, m->missing_mod_ids);
        std::snprintf(tip, sizeof tip, "Has to select: %s", names.c_str());
        tooltip = tip;
    } else if (m->ready) {
        netplay_text_coloured(s->c.ok, "Connected");
    } else {
        netplay_text_coloured(s->c.warning, "Not ready");
        tooltip = "Has not selected their copy of the game yet.";
    }
    // BIOS details fill the tooltip only when the status left it empty, so an explanation of what
    // the player still has to do is not replaced.
    if (m && !tooltip && m->bios_info) {
        std::snprintf(tip, sizeof tip, "BIOS: %s%s", m->open_bios ? "OpenBIOS" : "SCPH-1001",
                      m->has_bios_dump ? "" : " (no SCPH dump)");
        tooltip = tip;
    }
    // The hovered item is the status text just drawn; adding a widget between the two would move
    // the tooltip to that widget.
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    // A dash stands for one's own row, an open seat or a negative latency; a latency of 0 is shown
    // as a number.
    if (m && !m->is_me && m->latency_ms >= 0) ImGui::Text("%d ms", m->latency_ms);
    else netplay_text_coloured(s->c.dim, "\xE2\x80\x94");
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(row_y + 4);
    char boot[16];
    oui_emoji_encode_text(k_boot, boot, sizeof boot);
    // The button works only for the host, on a taken seat that isn't the host's own, and with a
    // provider that can kick. Otherwise a disabled button keeps the column's look and its tooltip
    // gives the reason.
    if (i_am_host && m && !m->host && h->kick_member) {
        if (ImGui::Button((std::string(boot) + "##kick").c_str(), ImVec2(34, 34))) h->kick_member(h->context, seat);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    } else {
        ImGui::BeginDisabled();
        ImGui::Button((std::string(boot) + "##nokick").c_str(), ImVec2(34, 34));
        ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is given, and the reason
        // would then never appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", !m                ? (t.spectators ? "Open seat" : "Open slot")
                                    : !i_am_host      ? "Only the host can kick"
                                    : m->host         ? "Cannot kick the host"
                                                      : "Kick unavailable");
    }
    ImGui::PopID();
}

// Draws rows first_row up to first_row + row_count of a group under its own header. A null title
// leaves the caption out.
static void member_table(NetplayScreen* s, const NetplayRoomView* v, const char* id, const char* title,
                         const SeatTable& t, int32_t first_row, int32_t row_count)
{
    if (title) netplay_text_coloured(s->c.dim, title);
    // EndTable may be called only when BeginTable returned true, hence the early return. The 6
    // must match both the columns set up here and the cells member_row steps through.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(t.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    // The second limit stops at the group's last seat, and a row count of zero or less draws only
    // the header.
    for (int32_t i = first_row; i < first_row + row_count && i < t.rows; i++) member_row(s, v, t, i, v->i_am_host);
    ImGui::EndTable();
}

// Draws the whole players section: heading and status text, tables, then the notes on memory card,
// spectating host, BIOS, seat swap and dragging.
void netplay_players_tables(NetplayScreen* s, const NetplayRoomView* v)
{
    const NetplayHooks* h = s->env.hooks;
    NetplayUi* ui = s->ui;
    netplay_text_coloured(s->c.heading, "PLAYERS");
    ImGui::SameLine();
    char seated[48];
    std::snprintf(seated, sizeof seated, "  %d / %d seated", v->seated_count, v->seat_count);
    netplay_text_coloured(s->c.dim, seated);
    if (ui->lobby_status[0]) netplay_text_coloured(s->c.warning, ui->lobby_status);

    const SeatTable players = {0, v->seat_count, false, "P"};
    const SeatTable spectators = {v->first_spectator_seat, v->spectator_seat_count, true, "S"};
    const bool has_spectators = v->spectator_seat_count > 0;
    if (v->psx_link) {
        netplay_text_coloured(s->c.accent, "PSX-Link lobby");
        ImGui::SameLine(0, 0);
        netplay_text_coloured(s->c.dim, " \xE2\x80\x94 two linked consoles, 2 players each");
        member_table(s, v, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", players, 0, 2);
        // The second console gets what is left of at most four seats: with 3 seats, last is 3 and
        // one row, P3, is drawn. Rows keep their index in the whole group, so its labels start at
        // P3 and not P1.
        const int32_t last = v->seat_count < 4 ? v->seat_count : 4;
        member_table(s, v, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", players, 2, last - 2);
        if (!v->player_taken[2] && !v->player_taken[3])
            netplay_text_coloured(s->c.dim, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        member_table(s, v, "lobby_players", has_spectators ? "Players" : nullptr, players, 0, v->seat_count);
    }
    const NetplayMemberRow& p2 = v->players[1];
    // Repeats the conditions behind a filled card icon, so the note is shown only while the card
    // really counts: seat taken, card offered and guest cards not turned off.
    if (v->player_taken[1] && h->report_memory_card && s->memcard_code >= 0 && p2.card_capable && p2.has_card &&
        p2.card_offered && (!h->guest_memory_cards_allowed || h->guest_memory_cards_allowed(h->context))) {
        char line[200];
        std::snprintf(line, sizeof line, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                      p2.name);
        netplay_text_emoji(line);
    }
    if (has_spectators) {
        member_table(s, v, "lobby_spectators", "Spectators", spectators, 0, v->spectator_seat_count);
        bool host_spectating = false;
        for (int32_t k = 0; k < v->spectator_seat_count; k++)
            host_spectating = host_spectating || (v->spectator_taken[k] && v->spectators[k].host);
        if (host_spectating)
            netplay_text_coloured(s->c.dim, v->i_am_host ? "You are hosting from the spectator table: you keep save "
                                                           "states and the host controls; your controller is not in "
                                                           "the game."
                                                         : "The host is spectating and still runs the match.");
    }
    if (s->psx_profile) {
        // Only player seats are looked at, so a host in a spectator seat leaves any_host false and
        // no BIOS note is drawn.
        bool any_host = false, host_open_bios = false, all_dump = true;
        for (int32_t i = 0; i < v->seat_count; i++) {
            if (!v->player_taken[i]) continue;
            const NetplayMemberRow& m = v->players[i];
            if (m.host) {
                any_host = true;
                // A host that has not reported its BIOS is treated as using OpenBIOS.
                host_open_bios = !m.bios_info || m.open_bios;
            }
            // One seated player without a report or without a dump makes this false for good. A
            // host on SCPH-1001 with one such guest therefore gets the third text, in the warning
            // colour.
            all_dump = all_dump && m.bios_info && m.has_bios_dump;
        }
        if (any_host) {
            static const char k_note[] = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
            char line[256];
            if (host_open_bios)
                std::snprintf(line, sizeof line, "Host has selected OpenBIOS for this session.%s", k_note);
            else if (all_dump)
                std::snprintf(line, sizeof line, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                              k_note);
            else
                std::snprintf(line, sizeof line,
                              "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
                              k_note);
            netplay_text_coloured(host_open_bios || all_dump ? s->c.ok : s->c.warning, line);
        }
    }
    // A missing slot reads as 0, no request. State 1 is waiting and -1 is a refusal, which stays
    // on screen until OK is pressed; state 2 is cleared at once without a message.
    const int32_t swap = h->swap_request_status ? h->swap_request_status(h->context) : 0;
    if (swap == 1) {
        netplay_text_coloured(s->c.dim, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (swap == -1) {
        netplay_text_coloured(s->c.warning, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && h->clear_swap_request_status) h->clear_swap_request_status(h->context);
    } else if (swap == 2 && h->clear_swap_request_status) {
        h->clear_swap_request_status(h->context);
    }
    if (ui->swap_decline_until > s->env.now) {
        char line[80];
        // The cast drops the fraction and 1 is added, so 4.3 seconds left reads as 5 and the line
        // never shows 0.
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                      static_cast<int>(ui->swap_decline_until - s->env.now) + 1);
        netplay_text_coloured(s->c.dim, line);
    }
    if (v->i_am_host && (h->move_member || h->kick_member))
        netplay_text_coloured(s->c.dim, has_spectators ? "Drag a row to move a player; drag between the tables to move "
                                                         "somebody in or out of play."
                                                       : "Drag a row to move a player to another seat.");
}
