// Match timing rules, lobby error texts and the local seat.
//
// Owns: the lobby error table. Never: uses an error code or any other peer
// text as a format.
#include "launcher/netplay/netplay_match_rules.h"

#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/text_utils.h"

// Turns the provider's latencies, lobby codes and member rows into values and texts for the
// player. The highest peer latency is the kind of number the input delay is worked out from, and
// the prediction length follows from that delay. Lobby codes pass through a fixed order of checks:
// rejected names, start refusals, the table, the cooldown, and last a generic line that shows the
// code itself. The local seat comes from the settled match if there is one, otherwise from the
// member list. Nothing is remembered between calls.
int32_t netplay_auto_input_delay(bool rollback, int32_t l)
{
    // The latency is the provider's number: anything past ten seconds gives
    // the longest delay anyway, and is held there before any arithmetic.
    if (l < 0) l = 0;
    if (l > 10000) l = 10000;
    // The bounds are exclusive and the steps uneven: 49 gives 4, 50 gives 5, 79 still gives 5, 80
    // gives 7, and 200 or more gives 10.
    if (rollback) {
        if (l < 50) return 4;
        if (l < 80) return 5;
        if (l < 120) return 7;
        if (l < 160) return 8;
        if (l < 200) return 9;
        return 10;
    }
    // Divides by 33 rounding up, then adds 3: a latency of 100 gives 132 / 33 = 4 and a delay of
    // 7. Zero would come out as 3, so it is lifted to 4, the same as for 1 to 33.
    const int32_t d = (l + 32) / 33;
    if (d == 0) return 4;
    return d + 3 > NETPLAY_DELAY_MAX ? NETPLAY_DELAY_MAX : d + 3;
}

// Four more than the delay, held between 6 and 16: 2 gives 6, 7 gives 11, and 12 or more gives 16.
// The rollback delays of 4 to 10 therefore map to 8 to 14.
int32_t netplay_auto_prediction(int32_t delay)
{
    if (delay < 2) return 6;
    int32_t p = delay + 4;
    return p < 6 ? 6 : p > 16 ? 16 : p;
}

// Looks at up to 64 rows and skips the player's own and any that can't be read. Starting from zero
// means an empty lobby or negative latencies give 0.
int32_t netplay_highest_peer_latency(const NetplayHooks* h)
{
    int32_t highest = 0;
    const int32_t n = NETPLAY_HAS(h, member_count) ? netplay_count(h, h->member_count) : 0;
    for (int32_t i = 0; i < n && i < 64; i++) {
        NetplayMemberRow m;
        if (!netplay_read_member(h, i, &m) || m.is_me) continue;
        if (m.latency_ms > highest) highest = m.latency_ms;
    }
    return highest;
}

// Null means the code is not a start refusal, which lets the caller try its other tables. The
// texts are string literals, so nobody frees them. carried_by_host only changes the wording for
// "relay_unavailable".
const char* oui_netplay_start_refusal_text(const char* code, bool carried_by_host)
{
    if (!code) return nullptr;
    if (!std::strcmp(code, "ice_not_connected"))
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
               "host.";
    if (!std::strcmp(code, "host_relay_unproven"))
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (!std::strcmp(code, "host_relay_spectators"))
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (!std::strcmp(code, "relay_unavailable"))
        return carried_by_host
                   ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
                     "show connected and remove any spectators."
                   : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                     "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

namespace {
struct ErrorText {
    const char* code;
    const char* text;
};
}   // namespace

// Searched from the top for an exact match, after the rejected names and the start refusals; an
// entry for one of those codes would never be reached.
static const ErrorText k_error_texts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy ozmar-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// prefix (ASCII) then the peer's text, cut where out ends between two
// characters, as every peer text is.
static void prefixed_peer_text(char* out, size_t out_size, const char* prefix, const char* peer)
{
    size_t n = std::strlen(prefix);
    // Keeps at least one byte for the peer text's terminator, as memcpy adds none. With out_size 8
    // and the 13 characters of "Lobby error: ", 7 are copied and 1 byte is left. out_size must not
    // be zero, or the subtraction would wrap; the caller checks that.
    if (n >= out_size) n = out_size - 1;
    std::memcpy(out, prefix, n);
    netplay_copy_peer_text(out + n, out_size - n, peer);
}

// The kind tells the two rejected names apart from errors that are only text to show.
NetplayLobbyErrorKind netplay_lobby_error_text(const char* code, const char* matchmaking_error, bool carried_by_host,
                                               char* out, size_t out_size)
{
    // Cleared before the other checks, so a null or empty code leaves an empty string and not the
    // previous message.
    if (out && out_size) out[0] = 0;
    if (!code || !*code || !out || out_size == 0) return NETPLAY_ERROR_NONE;
    if (!std::strcmp(code, "name_rejected")) {
        oui_copy_text(out, out_size, "That name can't be used. Please pick another one.");
        return NETPLAY_ERROR_NAME_REJECTED;
    }
    if (!std::strcmp(code, "lobby_name_rejected")) {
        oui_copy_text(out, out_size, "That lobby name can't be used. Please rename the lobby.");
        return NETPLAY_ERROR_LOBBY_NAME_REJECTED;
    }
    if (const char* refusal = oui_netplay_start_refusal_text(code, carried_by_host)) {
        oui_copy_text(out, out_size, refusal);
        return NETPLAY_ERROR_STATUS;
    }
    for (const ErrorText& e : k_error_texts)
        if (!std::strcmp(code, e.code)) {
            oui_copy_text(out, out_size, e.text);
            return NETPLAY_ERROR_STATUS;
        }
    // Kept out of the table because its text may come from matchmaking_error; the fixed wording is
    // used when that is null or empty.
    if (!std::strcmp(code, "cooldown")) {
        const bool given = matchmaking_error && *matchmaking_error;
        prefixed_peer_text(out, out_size, "Matchmaking: ", given ? matchmaking_error : "Cooldown For Declining");
        return NETPLAY_ERROR_STATUS;
    }
    // An unknown code is shown as it came, so "foo" reads "Lobby error: foo".
    prefixed_peer_text(out, out_size, "Lobby error: ", code);
    return NETPLAY_ERROR_STATUS;
}

int32_t netplay_local_seat_from(const NetplayHooks* h)
{
    if (!h || !h->context) return 0;
    NetplayMatchRecord match;
    // match is uninitialised until the read succeeds, so the read has to come first in this chain.
    // An unsettled record or a seat number out of range falls through to the member list.
    if (netplay_read_match(h, &match) && match.settled && netplay_seat_number_ok(match.local_seat))
        return match.local_seat;
    const int32_t n = NETPLAY_HAS(h, member_count) ? netplay_count(h, h->member_count) : 0;
    for (int32_t i = 0; i < n && i < 64; i++) {
        NetplayMemberRow m;
        if (!netplay_read_member(h, i, &m) || !m.is_me || !m.name[0]) continue;
        // A row of our own without a seat (negative) falls back to its place in the list: index 2
        // with seat -1 gives 2. If no row is ours, the result is seat 0.
        return m.seat >= 0 ? m.seat : i;
    }
    return 0;
}
