// Room snapshot, seat counts and seat moves.
//
// Owns: nothing between frames. Never: trusts a seat number from the
// provider to index an array before it is range-checked.
#include "launcher/netplay/netplay_room.h"

#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/text_utils.h"

// Appends "<sep><piece>" to a fixed text, whole pieces only.
static void join(char* out, size_t size, const char* piece)
{
    // The length of the text so far decides the separator: an empty buffer gets none, so the
    // result never starts with a comma. The buffer must therefore already be terminated; the
    // snapshot's memset sees to that.
    const size_t n = std::strlen(out);
    const char* sep = n ? ", " : "";
    const size_t need = std::strlen(sep) + std::strlen(piece);
    // The test is >= because the terminator needs a byte too. In a 160-byte buffer holding 150
    // characters, a 7-character name needs 9 more and fits (159), while an 8-character name
    // reaches 160 and is dropped whole. A shorter piece may still be added after a dropped one, so
    // the counts, not this text, tell how many members are concerned.
    if (n + need >= size) return;
    std::memcpy(out + n, sep, std::strlen(sep));
    std::memcpy(out + n + std::strlen(sep), piece, std::strlen(piece) + 1);
}

int32_t netplay_seat_count_rule(const NetplayHooks* h, bool enabled, bool is_lan, int32_t title_players)
{
    // The policy's answer counts only above 1; 0, 1 or a negative value falls through to the
    // title's count. With enabled false the hook is not asked at all and the title decides: 1
    // gives 2, 4 gives 4, 12 gives 8.
    if (enabled && NETPLAY_HAS(h, room_seat_policy)) {
        int32_t v = h->room_seat_policy(h->context, is_lan ? 1 : 0);
        if (v > 1) return v > NETPLAY_MAX_SEATS ? NETPLAY_MAX_SEATS : v;
    }
    if (title_players < 2) return 2;
    return title_players > NETPLAY_MAX_SEATS ? NETPLAY_MAX_SEATS : title_players;
}

void netplay_room_snapshot(const NetplayHooks* h, const NetplayRoomInputs* in, NetplayRoomView* v)
{
    if (!v) return;
    // Zeroing makes all seats free and all texts empty, so the early-out paths below only have to
    // leave fields alone.
    std::memset(v, 0, sizeof *v);
    v->i_am_host = netplay_truth(h, h ? h->is_host : nullptr);
    const int32_t count = NETPLAY_HAS(h, member_count) ? netplay_count(h, h->member_count) : 0;

    int32_t seats = NETPLAY_HAS(h, player_seat_count) ? h->player_seat_count(h->context) : 0;
    // A provider count above 1 wins and is stored in the UI's field before it is limited, so an
    // answer of 12 stores 12 there while the view gets 8. Otherwise the stored count is used, and
    // the fallback only when that is below 1.
    if (seats > 1) {
        if (in && in->room_seat_count) *in->room_seat_count = seats;
    } else {
        seats = in && in->room_seat_count ? *in->room_seat_count : 0;
        if (seats < 1) seats = in ? in->fallback_seat_count : 2;
    }
    v->seat_count = seats < 2 ? 2 : seats > NETPLAY_MAX_SEATS ? NETPLAY_MAX_SEATS : seats;

    if (netplay_truth(h, h ? h->spectators_enabled : nullptr)) {
        int32_t sc = NETPLAY_HAS(h, spectator_seat_count) ? h->spectator_seat_count(h->context) : 0;
        int32_t first = NETPLAY_HAS(h, first_spectator_seat) ? h->first_spectator_seat(h->context) : 0;
        if (sc > NETPLAY_MAX_SPECTATORS) sc = NETPLAY_MAX_SPECTATORS;
        // The range is published only when both numbers are usable; otherwise the spectator count
        // stays 0 and no seat passes as a spectator seat. Capping the count at the array size is
        // what keeps the index k below in bounds, so this must run before the member loop.
        if (first >= 1 && netplay_seat_number_ok(first) && sc > 0) {
            v->spectator_seat_count = sc;
            v->first_spectator_seat = first;
        }
    }

    // However many members the provider reports, at most 64 rows are read. If two rows name the
    // same seat, the later one replaces the earlier.
    for (int32_t i = 0; i < count && i < 64; i++) {
        NetplayMemberRow m;
        if (!netplay_read_member(h, i, &m)) continue;
        // Both seat numbers are inside 0..63 here (netplay_read_member and
        // the check above), so the difference cannot overflow.
        if (m.spectator) {
            if (netplay_room_is_spectator_seat(v, m.seat)) {
                const int32_t k = m.seat - v->first_spectator_seat;
                v->spectators[k] = m;
                // A row without a name leaves its seat free, even though the row itself is stored.
                v->spectator_taken[k] = m.name[0] != 0;
            }
        } else if (m.seat >= 0 && m.seat < NETPLAY_MAX_SEATS) {
            // An out-of-range seat arrives here as -1 and fails this test, so the member is left
            // out. The bound is the array size rather than seat_count, so a player in seat 5 of a
            // four-seat room is kept in the array but not counted as seated.
            v->players[m.seat] = m;
            v->player_taken[m.seat] = m.name[0] != 0;
        }
    }
    for (int32_t s = 0; s < v->seat_count; s++)
        if (v->player_taken[s]) v->seated_count++;

    for (int32_t s = 0; s < NETPLAY_MAX_SEATS; s++) {
        if (!v->player_taken[s]) continue;
        const NetplayMemberRow& m = v->players[s];
        // The host's row is in neither the files list nor the ready list.
        if (m.host) continue;
        // This list is for members who have the lobby's mods but lack files for them. This
        // player's own row is left out because its needs arrive through my_file_need_count. A
        // member listed here who is also not ready appears in both lists.
        if (m.mods_reported && !m.is_me && m.missing_mods == 0 && m.missing_files > 0) {
            v->needs_files_count++;
            char labels[160] = "";
            if (in && in->mod_names) in->mod_names(in->mod_names_ctx, m.missing_mod_ids, labels, sizeof labels);
            char piece[256];
            std::snprintf(piece, sizeof piece, "%s (%s)", m.name, labels);
            join(v->needs_files_text, sizeof v->needs_files_text, piece);
        }
        if (!m.ready || (m.mods_reported && m.missing_mods > 0)) {
            v->not_ready_count++;
            join(v->not_ready_names, sizeof v->not_ready_names, m.name);
        }
    }
    if (in) {
        v->my_file_need_count = in->my_file_need_count;
        netplay_copy_peer_text(v->my_file_need_labels, sizeof v->my_file_need_labels, in->my_file_need_labels);
        v->need_game = !in->game_ready;
    }
    const bool psx_type = NETPLAY_HAS(h, lobby_type) && h->lobby_type(h->context) == 1;
    v->psx_link = v->seat_count >= 4 && (psx_type || netplay_truth(h, h ? h->psx_link_available : nullptr));
}

bool netplay_room_is_spectator_seat(const NetplayRoomView* v, int32_t seat)
{
    // The lower bound is tested before the subtraction. With first seat 8 and a count of 4, seats
    // 8 to 11 pass and 12 gives 4, which fails.
    return v && v->spectator_seat_count > 0 && seat >= v->first_spectator_seat &&
           seat - v->first_spectator_seat < v->spectator_seat_count;
}

const NetplayMemberRow* netplay_room_member(const NetplayRoomView* v, int32_t seat)
{
    if (!v) return nullptr;
    // The spectator range is asked first, so a number that lies in both ranges means the spectator
    // seat.
    if (netplay_room_is_spectator_seat(v, seat)) {
        const int32_t k = seat - v->first_spectator_seat;
        return v->spectator_taken[k] ? &v->spectators[k] : nullptr;
    }
    if (seat < 0 || seat >= v->seat_count) return nullptr;
    return v->player_taken[seat] ? &v->players[seat] : nullptr;
}

void netplay_room_seat_label(const NetplayRoomView* v, int32_t seat, char* out, size_t out_size)
{
    if (netplay_room_is_spectator_seat(v, seat))
        std::snprintf(out, out_size, "S%d", seat - v->first_spectator_seat + 1);
    else
        std::snprintf(out, out_size, "P%d", seat + 1);
}

bool netplay_room_row_draggable(const NetplayHooks* h, const NetplayRoomView* v, int32_t seat)
{
    const NetplayMemberRow* m = netplay_room_member(v, seat);
    if (!m || !h) return false;
    // Reading v is fine here because a member was found, which needs a non-null view.
    if (v->i_am_host && h->move_member) return true;
    return m->is_me && (h->move_self || h->request_swap);
}

static NetplaySeatMoveResult fail(char* status, size_t size, const char* text)
{
    if (status && size) oui_copy_text(status, size, text);
    return NETPLAY_MOVE_FAILED;
}

NetplaySeatMoveResult netplay_room_drop(const NetplayHooks* h, const NetplayRoomView* v, int32_t from, int32_t to,
                                        char* status, size_t status_size)
{
    if (!h || !v || from == to) return NETPLAY_MOVE_NOTHING;
    const NetplayMemberRow* mover = netplay_room_member(v, from);
    if (!mover) return NETPLAY_MOVE_NOTHING;
    // A free seat is a valid target, so the range is checked separately from the occupant, which
    // is null for a free seat.
    const bool to_valid = netplay_room_is_spectator_seat(v, to) || (to >= 0 && to < v->seat_count);
    if (!to_valid) return NETPLAY_MOVE_NOTHING;
    const NetplayMemberRow* occupant = netplay_room_member(v, to);
    const bool spectators = netplay_room_is_spectator_seat(v, from) || netplay_room_is_spectator_seat(v, to);
    char label[16];
    netplay_room_seat_label(v, to, label, sizeof label);
    char text[256];

    const bool moving_other = !mover->is_me;
    const bool host_may_spectate = netplay_truth(h, h->host_may_spectate);
    // The host moves other members, and itself across the tables when the
    // room lets the host spectate.
    if (v->i_am_host && h->move_member && (moving_other || (spectators && host_may_spectate))) {
        if (h->move_member(h->context, from, to) != 0) {
            std::snprintf(text, sizeof text, "Could not move %s to %s.", mover->name, label);
            return fail(status, status_size, text);
        }
        return NETPLAY_MOVE_DONE;
    }
    // From here on the mover is this player's own row, including a host changing between player
    // seats.
    if (moving_other) return NETPLAY_MOVE_NOTHING;

    if (spectators) {
        const bool host_to_spectators = v->i_am_host && netplay_room_is_spectator_seat(v, to);
        // Dropping onto the host's seat from the spectator table would send the host there by
        // swap, so it is refused under the same rule as the host moving itself.
        const bool onto_host_seat = netplay_room_is_spectator_seat(v, from) && occupant && occupant->host;
        if ((host_to_spectators || onto_host_seat) && !host_may_spectate)
            return fail(status, status_size,
                        "This room cannot run the match with the host in the spectator table.");
    }
    if (!occupant) {
        // A missing hook and a nonzero answer both count as a refusal.
        if (!h->move_self || h->move_self(h->context, to) != 0) {
            std::snprintf(text, sizeof text, "Could not move to %s (seat refused by the host).", label);
            return fail(status, status_size, text);
        }
        return NETPLAY_MOVE_DONE;
    }
    if (!h->request_swap) {
        // Without swap support, a drop on a taken player seat is ignored silently, while one
        // involving the spectator table gets a message.
        if (!spectators) return NETPLAY_MOVE_NOTHING;
        std::snprintf(text, sizeof text, "%s is taken.", label);
        return fail(status, status_size, text);
    }
    if (h->request_swap(h->context, to) != 0) {
        std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", occupant->name);
        return fail(status, status_size, text);
    }
    return NETPLAY_MOVE_DONE;
}
