// The netplay screens' actions.
//
// Owns: nothing beyond the NetplayUi it is handed. Never: talks to the
// network itself, passes the provider a lobby id it did not check, hands it
// the player's whole settings record, or shows a peer's text as a format.
//
// Index of this file
//   [SECTION] Start values and small helpers
//   [SECTION] Connecting and the lobby list
//   [SECTION] Joining
//   [SECTION] The room
//   [SECTION] Match settings, start and launch
//   [SECTION] Hosting and automatch
//   [SECTION] Chat
#include "launcher/netplay/netplay_actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop_config.h"
#include "launcher/emoji/emoji_cache.h"
#include "launcher/netplay/netplay_address.h"
#include "launcher/netplay/netplay_match_rules.h"
#include "launcher/netplay/netplay_mod_prepare.h"
#include "launcher/netplay/netplay_room.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/text_utils.h"
#include "mods/provider.h"

// Turns presses and polls from the netplay screens into calls through the provider's hook table,
// and records the outcome in NetplayUi as status text, dialog flags and room fields. The usual
// path is connect or refresh, then join or create a lobby, which sets the room fields, then start
// the match and launch it. Starting picks the delay and prediction values first, and launching
// copies the settled match record into the settings before returning true. Hooks are optional, so
// a missing one is skipped or ends the action. Failures are told to the player as text in
// NetplayUi, while the return value tells the caller whether to move on.
const char* const k_netplay_unavailable = "Netplay is not available in this build of the game.";
static const char k_connecting[] = "Connecting to lobby server\xE2\x80\xA6";
static const char k_no_port[] = "No free UDP port near 7778. Try again.";

// ============================================================================
// [SECTION] Start values and small helpers
// ============================================================================

// Every text field is filled whole when it fits, else cut on a character
// boundary.
template <size_t N>
static void put(char (&dst)[N], const char* text)
{
    // N is deduced from the array itself, so the bound cannot disagree with the field. A plain
    // pointer does not compile here; buffers that arrive as pointer and size call the copy
    // function directly.
    netplay_copy_peer_text(dst, N, text);
}

// The text stays until a later action replaces it or zeroes its first byte, which is how the
// success paths clear it.
static void status(NetplayUi* ui, const char* text) { put(ui->lobby_status, text); }

// Null and empty both fall back to "ROM", so the messages built from it never have a gap where the
// noun belongs.
static const char* noun(const NetplayEnv* env)
{
    return env->media_noun && *env->media_noun ? env->media_noun : "ROM";
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Gives the screens their starting state before any action runs. title_seats is stored as it
// comes; netplay_create_lobby bounds it later.
void netplay_ui_init(NetplayUi* ui, const NetplayHooks* h, int32_t title_seats)
{
    // Zero means closed dialogs, empty strings and unset flags, so the lines below set just the
    // fields that start otherwise. It has to come first, or it would wipe them.
    std::memset(ui, 0, sizeof *ui);
    // Row 0 is a real lobby, so "nothing selected" needs a negative value; netplay_join_selected
    // tests for exactly that.
    ui->selected_lobby = -1;
    put(ui->direct_host_ip, "127.0.0.1");
    put(ui->direct_port, "7777");
    ui->match_input_delay = 6;
    ui->match_input_prediction = 10;
    ui->match_rollback = true;
    // The provider may override the default for this number of players. A negative answer means it
    // has no opinion and leaves rollback on; 0 turns it off and a positive value turns it on.
    if (NETPLAY_HAS(h, rollback_for_players)) {
        int32_t r = h->rollback_for_players(h->context, title_seats);
        if (r >= 0) ui->match_rollback = r != 0;
    }
    ui->host_max_players = title_seats;
    netplay_network_settings_init(&ui->net, h);
}

// Null is the good answer here: it means netplay can be used, and any other result is the text to
// show. env itself may be null.
const char* netplay_unavailable_text(const NetplayEnv* env)
{
    return env && env->enabled && env->hooks ? nullptr : k_netplay_unavailable;
}

// Without an environment there is no title to ask about, so the answer is 2, the fewest seats the
// hosting code accepts.
int32_t oui_netplay_seat_count_env(const NetplayEnv* env, bool is_lan)
{
    if (!env) return 2;
    return netplay_seat_count_rule(env->hooks, env->enabled, is_lan, env->title_players);
}

// Builds the reduced record handed to the provider at lobby creation and at match start. Either
// source may be null; its fields then stay zero from the memset, so the provider never sees stale
// stack bytes.
void netplay_match_settings_record(const NetplayEnv* env, const NetplayUi* ui, NetplayMatchSettings* out)
{
    std::memset(out, 0, sizeof *out);
    if (env && env->settings) {
        netplay_copy_peer_text(out->player_name, sizeof out->player_name, env->settings->netplay_name);
        out->multitap = env->settings->multitap;
        out->multitap_analog = env->settings->multitap_analog;
        out->view_index = env->settings->netplay_view_index;
        out->server_index = env->settings->netplay_server_index;
    }
    if (ui) {
        out->input_delay = ui->match_input_delay;
        out->input_prediction = ui->match_input_prediction;
        out->rollback = ui->match_rollback ? 1 : 0;
    }
}

// h is tested before its member is read, so a null table reaches netplay_truth as a null hook and
// is not dereferenced.
static bool connected(const NetplayHooks* h) { return netplay_truth(h, h ? h->is_connected : nullptr); }
static bool connecting(const NetplayHooks* h) { return netplay_truth(h, h ? h->is_connecting : nullptr); }

// ============================================================================
// [SECTION] Connecting and the lobby list
// ============================================================================

void netplay_connect(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!h) return;
    // The name is handed over before connect is called, so the provider already has it when the
    // connection starts. An empty stored name is not sent, which leaves whatever name the provider
    // holds.
    if (env->settings && env->settings->netplay_name[0] && h->set_player_name) {
        char name[64];
        netplay_copy_peer_text(name, sizeof name, env->settings->netplay_name);
        h->set_player_name(h->context, name);
    }
    // Called on every online refresh and again when hosting, so an attempt that is open or under
    // way is left alone. The list request below goes out in either case.
    if (!connected(h) && !connecting(h) && h->connect) h->connect(h->context);
    if (h->refresh_lobbies) h->refresh_lobbies(h->context);
    // Marks that a list was asked for. netplay_update_connection_status reports a failed
    // connection just while this is set.
    ui->lobby_list_primed = true;
    if (!connected(h)) status(ui, k_connecting);
}

void netplay_refresh_lobbies(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    // LAN needs no lobby server, so this branch switches the list mode before asking for the list
    // and never shows the connecting text. The mode must be set first for the request to use it.
    if (ui->mode == NETPLAY_MODE_LAN) {
        if (NETPLAY_HAS(h, set_list_mode)) h->set_list_mode(h->context, 1);
        if (NETPLAY_HAS(h, refresh_lobbies)) h->refresh_lobbies(h->context);
        ui->lobby_list_primed = true;
        ui->lobby_status[0] = 0;
    } else {
        netplay_connect(env, ui);
    }
    // The selection is a row index, and a refreshed list may put another lobby at that index, so
    // keeping it could join the wrong one.
    ui->selected_lobby = -1;
}

// Moves the "Connecting" text on once the attempt ends: cleared when connected, replaced by a
// failure text when neither connected nor connecting. While the attempt still runs the text stays.
void netplay_update_connection_status(const NetplayEnv* env, NetplayUi* ui)
{
    // Compares the first 10 bytes, so the ellipsis does not matter and other messages are left
    // untouched. k_connecting must keep this prefix, or its text would never be cleared.
    const bool starts_connecting = std::strncmp(ui->lobby_status, "Connecting", 10) == 0;
    if (connected(env->hooks) && starts_connecting) ui->lobby_status[0] = 0;
    else if (!connected(env->hooks) && !connecting(env->hooks) && ui->lobby_list_primed && starts_connecting)
        status(ui, "Could not reach lobby server.");
}

void netplay_first_visit(const NetplayEnv* env, NetplayUi* ui)
{
    // Runs once for each initialised NetplayUi, so a later visit does not load the saved network
    // settings over what the player has since edited.
    if (ui->first_visit_done) return;
    ui->first_visit_done = true;
    const NetplayHooks* h = env->hooks;
    netplay_load_network_settings(&ui->net, h, env->settings_root);
    if (NETPLAY_HAS(h, lobby_list_switch_2)) h->lobby_list_switch_2(h->context, 1);
    if (NETPLAY_HAS(h, lobby_list_switch_1)) h->lobby_list_switch_1(h->context, 1);
    netplay_refresh_lan_addresses(&ui->net, h);
}

// ============================================================================
// [SECTION] Joining
// ============================================================================

// Sets the room fields after a successful join of lobby id with max players.
static void joined(const NetplayEnv* env, NetplayUi* ui, const char* id, int32_t max_players)
{
    // max_players comes from the lobby row and may be missing; a value below 2 falls back to the
    // seat rule for this kind of room.
    ui->lan_room = netplay_is_lan_id(id);
    ui->room_endpoint[0] = 0;
    if (ui->lan_room) put(ui->room_endpoint, id + 4);
    ui->room_seat_count = max_players >= 2 ? max_players : oui_netplay_seat_count_env(env, ui->lan_room);
}

// A LAN lobby's id names the address the provider will reach: only a
// well-formed one is passed on.
static bool lobby_id_usable(NetplayUi* ui, const char* id)
{
    // Each refusal writes its own status text, so callers can simply return. An id without the LAN
    // form passes unchanged, because it is the provider's own key and has no format to check here.
    if (!id || !id[0]) {
        status(ui, "Selected lobby is no longer available.");
        return false;
    }
    if (netplay_is_lan_id(id) && !netplay_lan_id_valid(id, nullptr, 0)) {
        status(ui, "This LAN lobby's address is not valid.");
        return false;
    }
    return true;
}

// Joins at once when the row is open, or diverts to the password dialog when it is locked;
// netplay_join_with_password then finishes the join.
void netplay_join_selected(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (ui->selected_lobby < 0) {
        status(ui, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyRow row;
    // The row is read afresh from the provider because the lobby may have gone since the player
    // selected it.
    if (!netplay_read_lobby(h, ui->selected_lobby, &row)) {
        status(ui, "Selected lobby is no longer available.");
        return;
    }
    // Tested before a local port is looked for, since nothing is sent until the password is known.
    // The field is emptied so a password typed for another lobby is not offered again.
    if (row.locked) {
        ui->join_password[0] = 0;
        ui->join_password_open = true;
        return;
    }
    if (!NETPLAY_HAS(h, join_lobby) || !lobby_id_usable(ui, row.id)) return;
    char endpoint[32];
    if (netplay_local_bind_endpoint(endpoint, sizeof endpoint) != 0) {
        status(ui, k_no_port);
        return;
    }
    const int32_t r = h->join_lobby(h->context, row.id, "", endpoint);
    if (r == 0) {
        joined(env, ui, row.id, row.max_players);
        ui->lobby_status[0] = 0;
    } else if (r == -3) {
        status(ui, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else {
        status(ui, "Could not join lobby.");
    }
}

// Returns true when the room was entered. On false the dialog flag is left set, so after a wrong
// password the player can simply type another.
bool netplay_join_with_password(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!NETPLAY_HAS(h, get_lobby) || !h->join_lobby) return false;
    NetplayLobbyRow row;
    // Read again rather than carried over from netplay_join_selected, because the list can change
    // while the dialog is open.
    if (!netplay_read_lobby(h, ui->selected_lobby, &row)) {
        status(ui, "Selected lobby is no longer available.");
        return false;
    }
    if (!lobby_id_usable(ui, row.id)) return false;
    char endpoint[32];
    if (netplay_local_bind_endpoint(endpoint, sizeof endpoint) != 0) {
        status(ui, k_no_port);
        return false;
    }
    const int32_t r = h->join_lobby(h->context, row.id, ui->join_password, endpoint);
    if (r == 0) {
        joined(env, ui, row.id, row.max_players);
        ui->lobby_status[0] = 0;
        ui->join_password_open = false;
        return true;
    }
    status(ui, r == -2 ? "Incorrect password." : r == -3 ? "No LAN/Direct IP lobby at that address." : "Could not join lobby.");
    return false;
}

// Checks that a host was typed and that the port text is valid, not that the host is well formed.
// netplay_join_direct makes that stricter check and explains a failure.
bool netplay_join_direct_ready(const NetplayUi* ui)
{
    return ui->direct_host_ip[0] && netplay_port_text_valid(ui->direct_port);
}

bool netplay_join_direct(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!netplay_join_direct_ready(ui) || !NETPLAY_HAS(h, join_lobby)) return false;
    char id[96];
    int n = std::snprintf(id, sizeof id, "lan:%s:%s", ui->direct_host_ip, ui->direct_port);
    // A length at or above the buffer size means the text was cut, and a cut address could still
    // look valid while naming another host or port, so it is refused before the check.
    if (n < 0 || static_cast<size_t>(n) >= sizeof id || !netplay_lan_id_valid(id, nullptr, 0)) {
        status(ui, "That is not an IP address or host name this can join.");
        return false;
    }
    char endpoint[32];
    if (netplay_local_bind_endpoint(endpoint, sizeof endpoint) != 0) {
        status(ui, k_no_port);
        return false;
    }
    const int32_t r = h->join_lobby(h->context, id, ui->direct_password, endpoint);
    if (r == 0) {
        ui->lan_room = true;
        put(ui->room_endpoint, id + 4);
        // No lobby row was read on this path, so there is no announced player limit and the LAN
        // seat rule decides.
        ui->room_seat_count = oui_netplay_seat_count_env(env, true);
        ui->lobby_status[0] = 0;
        ui->join_direct_open = false;
        return true;
    }
    status(ui, r == -2   ? "Incorrect password."
               : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                           "forwarded, and the firewall allows the game port."
                         : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

// ============================================================================
// [SECTION] The room
// ============================================================================

void netplay_leave_room(const NetplayEnv* env, NetplayUi* ui)
{
    // The local room state is reset before the provider is told, and also when it has no leave
    // hook, so the screen leaves the room in both cases.
    ui->lan_room = false;
    ui->lobby_settings_open = false;
    ui->lobby_mods_open = false;
    ui->room_seat_count = 0;
    ui->rom_needed_dismissed = false;
    if (NETPLAY_HAS(env->hooks, leave_lobby)) env->hooks->leave_lobby(env->hooks->context);
    // The next list page counts as not yet asked for, so no connection failure is reported until a
    // refresh or connect sets this again.
    ui->lobby_list_primed = false;
}

// Returns true when a request should be shown to the player. name and seat may be null, and
// neither is written when the result is false.
bool netplay_pending_swap(const NetplayEnv* env, NetplayUi* ui, char* name, size_t name_size, int32_t* seat)
{
    const NetplayHooks* h = env->hooks;
    if (!NETPLAY_HAS(h, pending_swap_request)) return false;
    char raw[64];
    std::memset(raw, 0, sizeof raw);
    int32_t s = -1;
    if (!h->pending_swap_request(h->context, raw, sizeof raw, &s)) return false;
    // During the quiet time after a refusal, new requests are answered with 0 on the player's
    // behalf and no dialog appears, so a peer cannot keep reopening it.
    if (ui->swap_decline_until > env->now) {
        if (h->answer_swap_request) h->answer_swap_request(h->context, 0);
        return false;
    }
    netplay_clean_field(raw, sizeof raw);
    if (name && name_size) netplay_copy_peer_text(name, name_size, raw);
    // The seat comes from outside, so an impossible number becomes -1 and callers need to handle
    // just that one bad value.
    if (seat) *seat = netplay_seat_number_ok(s) ? s : -1;
    return true;
}

void netplay_answer_swap(const NetplayEnv* env, NetplayUi* ui, bool swap)
{
    const NetplayHooks* h = env->hooks;
    if (NETPLAY_HAS(h, answer_swap_request)) h->answer_swap_request(h->context, swap ? 1 : 0);
    // A refusal at time 100 turns requests away while the time is below 130; at 130 the player is
    // asked again. Accepting starts no quiet time.
    if (!swap) ui->swap_decline_until = env->now + 30.0;
}

// ============================================================================
// [SECTION] Match settings, start and launch
// ============================================================================

void netplay_reread_match_settings(const NetplayEnv* env, NetplayUi* ui)
{
    // Pulls the provider's current values into the screen, the reverse of the setters below. The
    // numbers are clamped because they come from outside; a missing hook keeps the value already
    // shown.
    const NetplayHooks* h = env->hooks;
    if (!h) return;
    if (h->input_delay)
        ui->match_input_delay = clamp(h->input_delay(h->context), NETPLAY_DELAY_MIN, NETPLAY_DELAY_MAX);
    if (h->input_prediction)
        ui->match_input_prediction =
            clamp(h->input_prediction(h->context), NETPLAY_PREDICTION_MIN, NETPLAY_PREDICTION_MAX);
    if (h->rollback_enabled) ui->match_rollback = h->rollback_enabled(h->context) != 0;
}

void netplay_set_input_delay(const NetplayEnv* env, NetplayUi* ui, int32_t frames)
{
    // Clamped once and then both stored and sent, so the screen and the provider hold the same
    // number.
    ui->match_input_delay = clamp(frames, NETPLAY_DELAY_MIN, NETPLAY_DELAY_MAX);
    if (NETPLAY_HAS(env->hooks, set_input_delay)) env->hooks->set_input_delay(env->hooks->context, ui->match_input_delay);
}

void netplay_set_input_prediction(const NetplayEnv* env, NetplayUi* ui, int32_t frames)
{
    ui->match_input_prediction = clamp(frames, NETPLAY_PREDICTION_MIN, NETPLAY_PREDICTION_MAX);
    if (NETPLAY_HAS(env->hooks, set_input_prediction))
        env->hooks->set_input_prediction(env->hooks->context, ui->match_input_prediction);
}

// Returns true just when the match can be played at once. False covers both a failure and a start
// that was accepted but is not ready yet; the status text tells them apart, and
// netplay_launch_match picks up the second case later.
bool netplay_start_match(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!h) return false;
    if (h->set_rollback) h->set_rollback(h->context, ui->match_rollback ? 1 : 0);
    const int32_t latency = netplay_highest_peer_latency(h);
    // The delay is settled before the prediction, because the automatic prediction is worked out
    // from it. A value the player set by hand is left alone.
    if (!ui->match_manual_delay && h->set_input_delay) {
        ui->match_input_delay = netplay_auto_input_delay(ui->match_rollback, latency);
        h->set_input_delay(h->context, ui->match_input_delay);
    }
    if (ui->match_rollback && !ui->match_manual_prediction && h->set_input_prediction) {
        ui->match_input_prediction = netplay_auto_prediction(ui->match_input_delay);
        h->set_input_prediction(h->context, ui->match_input_prediction);
    }
    // The conditional applies to the whole test: a provider that cannot count missing mods is
    // reported as ready, the same as a count of 0.
    if (h->report_mods_ready)
        h->report_mods_ready(h->context, !h->missing_mod_count || h->missing_mod_count(h->context) == 0 ? 1 : 0);
    NetplayMatchSettings record;
    // Filled after the automatic values are chosen, so the record carries the numbers the match
    // will use.
    netplay_match_settings_record(env, ui, &record);
    if (!h->start_match || h->start_match(h->context, &record) != 0) {
        status(ui, "Could not start lobby (need at least two players, or server rejected start).");
        return false;
    }
    ui->lobby_status[0] = 0;
    if (netplay_truth(h, h->match_ready)) return netplay_launch_match(env, ui);
    status(ui, "Starting match\xE2\x80\xA6");
    return false;
}

// Lifts the block on the refused session, so the next launch call tries the same match again with
// the mended mods.
void netplay_mods_changed(NetplayUi* ui) { ui->launch_refused = false; }

// May be called repeatedly: it returns false without any message until a settled match exists.
// True means the record is in place and the game can start.
bool netplay_launch_match(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!env->enabled || !NETPLAY_HAS(h, get_match)) return false;
    NetplayMatchRecord match;
    if (!netplay_read_match(h, &match) || !match.settled) return false;
    char text[256];
    if (!env->game_ready || !env->content_path || !env->content_path[0]) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun(env));
        std::snprintf(text, sizeof text, "Cannot start: select your %s first.", noun(env));
        status(ui, text);
        // Unlike a mod refusal further down, a missing game uses the match up, so this message is
        // not raised again for the same match.
        if (h->consume_match) h->consume_match(h->context);
        return false;
    }
    // Without this, each call would repeat the mod preparation and its error. Another session id
    // gets a fresh try.
    if (ui->launch_refused && ui->launch_refused_session == match.session_id) return false;
    // Every road to play runs the provider's Play check; a match is no
    // exception, and a refusal here keeps the match ready while the player
    // mends the mods, where a refusal at the game's start would end it.
    NetplayPrepareResult prepared = netplay_mods_prepare_match(env->mods, env->content_path);
    // The play check runs after the preparation, and not at all if that already refused, so
    // last_error still describes the first failure.
    if (prepared != NETPLAY_PREPARE_REFUSED && env->mods && env->mods->check_play &&
        !env->mods->check_play(env->mods->context, env->content_path))
        prepared = NETPLAY_PREPARE_REFUSED;
    if (prepared == NETPLAY_PREPARE_REFUSED) {
        const char* e = env->mods && env->mods->last_error ? env->mods->last_error(env->mods->context) : nullptr;
        char why[200];
        // Copied into a local buffer before use, since the pointer belongs to the provider. The
        // copy can come out empty, which is why the text below has a second fallback.
        netplay_copy_peer_text(why, sizeof why, e && *e ? e : "The mod operation failed.");
        if (env->launcher_status && env->launcher_status_size)
            oui_copy_text(env->launcher_status, env->launcher_status_size, why);
        netplay_format_text(text, sizeof text, "Cannot start: %s",
                      why[0] ? why : "this lobby's mods could not be applied on this machine.");
        status(ui, text);
        ui->launch_refused = true;
        ui->launch_refused_session = match.session_id;
        return false;
    }
    ui->launch_refused = false;
    // The record goes to the settings before the provider's match is consumed. The copy is byte
    // for byte, so both sides must keep the same type.
    if (env->settings) std::memcpy(&env->settings->netplay_match_record, &match, sizeof match);
    if (h->consume_match) h->consume_match(h->context);
    return true;
}

// Shows a pending provider error once, sending it to the dialog where the player can act on it or
// else to the status line.
void netplay_show_lobby_error(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!NETPLAY_HAS(h, last_error_code)) return;
    char code[128];
    netplay_read_text(h, h->last_error_code, code, sizeof code);
    if (!code[0]) return;
    char mm[256];
    netplay_read_text(h, h->matchmaking_error, mm, sizeof mm);
    char text[256];
    switch (netplay_lobby_error_text(code, mm, netplay_truth(h, h->host_carries_match), text, sizeof text)) {
    case NETPLAY_ERROR_NAME_REJECTED:
        // The stored name is emptied so that netplay_connect does not send the rejected one again,
        // and the dialog opens to ask for another.
        if (env->settings) env->settings->netplay_name[0] = 0;
        ui->name_edit[0] = 0;
        put(ui->name_error, text);
        ui->name_dialog_open = true;
        ui->name_auto_prompted = true;
        break;
    case NETPLAY_ERROR_LOBBY_NAME_REJECTED:
        put(ui->lobby_name_error, text);
        ui->host_dialog_open = true;
        break;
    case NETPLAY_ERROR_STATUS: status(ui, text); break;
    case NETPLAY_ERROR_NONE: break;
    }
    // Done for each kind, including one with nothing to show; otherwise the same error would
    // reopen its dialog on the next call.
    if (h->clear_error) h->clear_error(h->context);
}

// 0 is the answer when netplay is off or there is no environment.
int32_t netplay_local_seat(const NetplayEnv* env)
{
    if (!env || !env->enabled) return 0;
    return netplay_local_seat_from(env->hooks);
}

// ============================================================================
// [SECTION] Hosting and automatch
// ============================================================================

static const char* content_message(const NetplayEnv* env, const char* fallback)
{
    return env->content_message && *env->content_message ? env->content_message : fallback;
}

// Opens the hosting dialog; the lobby itself is made by netplay_create_lobby. If a name is needed
// first, the name dialog opens instead and hosting has to be chosen again.
void netplay_host_lobby_action(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!env->content_ready) {
        status(ui, content_message(env, "Mount the supported .cue dump before hosting."));
        return;
    }
    char name[64];
    netplay_player_name_of(h, env->settings ? env->settings->netplay_name : "", name, sizeof name);
    if (!netplay_signed_in_with_name(h) && (!env->settings || !env->settings->netplay_name[0])) {
        // The name worked out above is offered as a starting text for the player to accept or
        // change.
        put(ui->name_edit, name);
        ui->name_error[0] = 0;
        ui->name_dialog_open = true;
        return;
    }
    // Fixed when the dialog opens, so creating the lobby follows the mode the player hosted from
    // even if the list mode changes meanwhile.
    ui->host_lan = ui->mode == NETPLAY_MODE_LAN;
    if (!ui->host_lan) netplay_connect(env, ui);
    netplay_refresh_lan_addresses(&ui->net, h);
    // A name from an earlier time is kept; otherwise "Player" gives "Player's Lobby". The password
    // is emptied each time, so an old one never locks a new lobby unnoticed.
    if (!ui->lobby_name[0]) netplay_format_text(ui->lobby_name, sizeof ui->lobby_name, "%s's Lobby", name);
    ui->lobby_password[0] = 0;
    ui->host_dialog_open = true;
}

// netplay_create_lobby applies this same test, so a button that follows it agrees with what the
// action accepts.
bool netplay_create_lobby_ready(const NetplayEnv* env, const NetplayUi* ui)
{
    return netplay_port_text_valid(ui->net.host_port) && netplay_advertised_ip_usable(&ui->net) && env->content_ready;
}

// Checks the name, content, address and port in that order, and nothing is created until all pass.
// On failure the dialog stays open with the reason in one of its error fields, except for the
// plain readiness test, which is silent.
bool netplay_create_lobby(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!h) return false;
    if (ui->lobby_name[0] && h->name_rejected && h->name_rejected(h->context, ui->lobby_name)) {
        put(ui->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!env->content_ready) {
        put(ui->host_error, content_message(env, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!h->create_lobby || !netplay_create_lobby_ready(env, ui)) return false;
    if (!ui->host_lan) netplay_connect(env, ui);

    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", ui->net.advertised_ip, ui->net.host_port);
    const int32_t port = netplay_port_from_endpoint(endpoint);
    char text[160];
    // An online lobby may move to another port, since the endpoint is handed to the provider after
    // the choice. If 7777 is taken and the search returns 7779, the endpoint is rewritten to end
    // in 7779; if the port is unchanged the rewrite is skipped.
    if (!ui->host_lan) {
        const int32_t free_port = netplay_find_free_udp_port(port, NETPLAY_PORT_TRIES);
        if (free_port < 0 || (free_port != port && netplay_normalize_endpoint(endpoint, sizeof endpoint, free_port) != 0)) {
            std::snprintf(text, sizeof text, "No free UDP port near %s. Try again.", ui->net.host_port);
            put(ui->host_error, text);
            return false;
        }
    } else if (!netplay_udp_port_free(port)) {
        // A LAN lobby keeps the port that was asked for, because other players may type it by
        // hand; a silent move would leave them knocking at the wrong one.
        std::snprintf(text, sizeof text, "Port %s is already in use. Choose a different port for this LAN lobby.",
                      ui->net.host_port);
        put(ui->host_error, text);
        return false;
    }
    const int32_t lan_seats = clamp(oui_netplay_seat_count_env(env, ui->host_lan), 2, 8);
    // Brings the wish into 2..lan_seats: with 4 seats, 6 becomes 4 and 1 becomes 2. lan_seats is
    // at least 2, so the range is never empty.
    const int32_t max_players = ui->host_max_players < 2 ? 2 : ui->host_max_players > lan_seats ? lan_seats
                                                                                                 : ui->host_max_players;
    // The provider gets the match values before the lobby exists, so they match the record passed
    // with the creation.
    if (h->set_rollback) h->set_rollback(h->context, ui->match_rollback ? 1 : 0);
    if (h->set_input_prediction) h->set_input_prediction(h->context, ui->match_input_prediction);
    if (h->set_input_delay) h->set_input_delay(h->context, ui->match_input_delay);
    NetplayMatchSettings record;
    netplay_match_settings_record(env, ui, &record);
    const int32_t r = h->create_lobby(h->context, ui->lobby_name[0] ? ui->lobby_name : "Netplay Lobby", endpoint,
                                      ui->lobby_password, &record, ui->host_lan ? 1 : 0, max_players);
    // The port was free when tested above but can be taken before the provider binds it, so the
    // same two messages are needed again here.
    if (r == -4) {
        if (ui->host_lan)
            std::snprintf(text, sizeof text, "Port %s is already in use. Choose a different port for this LAN lobby.",
                          ui->net.host_port);
        else
            std::snprintf(text, sizeof text, "No free UDP port near %s. Try again.", ui->net.host_port);
        put(ui->host_error, text);
        return false;
    }
    if (r != 0) {
        put(ui->host_error, "Could not create lobby.");
        return false;
    }
    // The last colon is the one before the port. If the port moved, the new number goes into the
    // field and is saved below, so the next lobby starts from the port that worked.
    const char* colon = std::strrchr(endpoint, ':');
    if (colon) put(ui->net.host_port, colon + 1);
    put(ui->room_endpoint, endpoint);
    put(ui->net.preferred_ip, ui->net.advertised_ip);
    netplay_save_network_settings(&ui->net, env->settings_root);
    ui->room_seat_count = max_players;
    ui->host_error[0] = 0;
    // With no server connection the lobby can be reached just by address, so the room is treated
    // as LAN even when online hosting was chosen.
    ui->lan_room = ui->host_lan || !connected(h);
    ui->host_dialog_open = false;
    return true;
}

// A null queue_id is passed on as empty text. On failure the provider's own reason is shown if it
// gives one.
bool netplay_join_queue(const NetplayEnv* env, NetplayUi* ui, const char* queue_id)
{
    const NetplayHooks* h = env->hooks;
    if (!NETPLAY_HAS(h, join_queue)) return false;
    if (h->join_queue(h->context, queue_id ? queue_id : "") != 0) {
        char e[160];
        netplay_read_text(h, h->matchmaking_error, e, sizeof e);
        status(ui, e[0] ? e : "Could not join the automatch queue.");
        return false;
    }
    ui->lobby_status[0] = 0;
    return true;
}

void netplay_automatch_toggle(const NetplayEnv* env, NetplayUi* ui)
{
    const NetplayHooks* h = env->hooks;
    if (!h) return;
    // State 1 means already queued, so the same button leaves the queue. Leaving writes no status
    // text.
    if (h->automatch_state && h->automatch_state(h->context) == 1) {
        if (h->leave_queue) h->leave_queue(h->context);
        return;
    }
    // With more than one queue the player has to choose, and the picker takes over from here; with
    // one or none the join is tried directly.
    if (netplay_count(h, h->queue_count) > 1) {
        ui->queue_picker_open = true;
        return;
    }
    netplay_join_queue(env, ui, "");
}

// Fills the button's label, tooltip and enabled flag afresh from the provider's state. The memset
// leaves enabled false, so each early return below gives a disabled button whose label is already
// set.
void netplay_automatch_entry(const NetplayHooks* h, NetplayAutomatchEntry* out)
{
    std::memset(out, 0, sizeof *out);
    const int32_t state = NETPLAY_HAS(h, automatch_state) ? h->automatch_state(h->context) : 0;
    out->queued = state == 1;
    int32_t waiting = 0;
    if (out->queued) {
        int32_t seconds = NETPLAY_HAS(h, queue_seconds) ? h->queue_seconds(h->context) : 0;
        // A negative time would print a broken label. After both limits, 125 seconds shows as 2:05
        // and anything from 5999 up as 99:59.
        if (seconds < 0) seconds = 0;
        // A provider's clock past 99 minutes keeps the label inside its button.
        if (seconds > 99 * 60 + 59) seconds = 99 * 60 + 59;
        std::snprintf(out->label, sizeof out->label, "\xE2\x9A\xA1 %s %d:%02d", "Queued", seconds / 60, seconds % 60);
        waiting = netplay_count(h, h->queue_waiting_players);
        std::snprintf(out->waiting, sizeof out->waiting, "%d waiting", waiting);
    } else {
        std::snprintf(out->label, sizeof out->label, "\xE2\x9A\xA1 %s", "Automatch");
    }
    if (!NETPLAY_HAS(h, automatch_available)) {
        out->tooltip = "This build has no automatch support yet";
        return;
    }
    if (!h->automatch_available(h->context)) {
        out->tooltip = "This lobby server does not offer automatch";
        return;
    }
    if (state == 2 || state == 3) {
        // The Match found dialog holds the answer; the queue is not left
        // behind its back.
        out->tooltip = "Answer the match offer to continue";
        return;
    }
    out->enabled = true;
    if (out->queued)
        out->tooltip = waiting > 0 ? "Others are waiting in this queue - click to leave"
                                   : "Nobody else is waiting yet - click to leave";
    else
        out->tooltip = "Queue for a match against anyone else waiting";
}

// ============================================================================
// [SECTION] Chat
// ============================================================================

bool netplay_lobby_chat_ops(const NetplayHooks* h, NetplayChatOps* out)
{
    // Zeroed first, so when the provider lacks one of the three hooks the caller gets an empty set
    // and netplay_chat_send refuses it. A chat that could send but not show lines is treated as no
    // chat.
    std::memset(out, 0, sizeof *out);
    if (!h || !h->send_lobby_chat || !h->lobby_chat_count || !h->get_lobby_chat_line) return false;
    *out = NetplayChatOps{h->context, h->send_lobby_chat, h->lobby_chat_count, h->get_lobby_chat_line};
    return true;
}

bool netplay_server_chat_ops(const NetplayHooks* h, NetplayChatOps* out)
{
    std::memset(out, 0, sizeof *out);
    if (!h || !h->send_server_chat || !h->server_chat_count || !h->get_server_chat_line) return false;
    *out = NetplayChatOps{h->context, h->send_server_chat, h->server_chat_count, h->get_server_chat_line};
    return true;
}

// Sends one line and empties the edit field on success. A blank line returns false without a
// status text, so false alone does not mean the provider failed.
bool netplay_chat_send(const NetplayChatOps* ops, char* edit, size_t edit_size, const char* failure_text, char* st,
                       size_t st_size)
{
    if (!ops || !ops->send || !edit || edit_size == 0) return false;
    // Makes sure strlen below stops inside the buffer, whatever the caller left in it.
    edit[edit_size - 1] = 0;
    const char* start = edit;
    while (*start == ' ') start++;
    // Only spaces are trimmed. "  hi  " starts at the h with length 4, and the loop below brings
    // it down to 2.
    size_t n = std::strlen(start);
    while (n > 0 && start[n - 1] == ' ') n--;
    if (n == 0) return false;
    char trimmed[1024];
    // Leaves one byte for the terminator and cuts between characters, so a long line does not end
    // in half of a UTF-8 sequence.
    if (n >= sizeof trimmed) n = netplay_utf8_cut(start, sizeof trimmed - 1);
    std::memcpy(trimmed, start, n);
    trimmed[n] = 0;
    char decoded[1024];
    oui_emoji_decode_text(trimmed, decoded, sizeof decoded);
    // On failure the edit field keeps the player's text, so it can be sent again without retyping.
    if (ops->send(ops->context, decoded) != 0) {
        if (st && st_size) oui_copy_text(st, st_size, failure_text);
        return false;
    }
    edit[0] = 0;
    return true;
}
