// NetplayHooks: the netplay services (lobby server, rooms, seats, chat,
// sign-in, match start) that the embedding game hands the launcher in its
// LauncherDescriptor. The launcher has no networking of its own; everything
// the netplay screens show comes through this table.
//
// Rules every slot follows:
//   - `context` is every slot's first argument; every slot may be null, and
//     the calling screen says what it does without it;
//   - truths and counts are ints; statuses are ints, 0 for success unless a
//     slot says otherwise;
//   - a returned text is copied at once (netplay_copy_peer_text); null or
//     empty means none;
//   - rows are caller-owned fixed-size records, zeroed before each call; a
//     get slot returns non-zero when it filled the row. Everything in a row is
//     peer data: the launcher terminates and cleans it (netplay_rows.h)
//     before any of it is used;
//   - every call comes from the UI thread.
//
// The `reserved` members keep the table's shape; nothing reads them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay/netplay_match.h"

// ---------------------------------------------------------------------------
// Rows filled by the provider
// ---------------------------------------------------------------------------

// One listed lobby. A LAN/Direct IP lobby's id is "lan:" + IP + ":" + port.
struct NetplayLobbyRow {
    char id[40];
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;               // a password is needed
    int32_t latency_ms;           // negative when not measured
    int32_t lobby_type;           // 1 PSX-Link
    char country[4];              // two-letter code
    int32_t spectators_allowed;
    int32_t spectator_limit;
    int32_t spectator_count;
    int32_t latency_estimated;
};

// One player on the lobby server (the players-online panel).
struct NetplayOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_me;
};

// One member of the current room, by seat.
struct NetplayMemberRow {
    int32_t seat;                 // spectator seats continue after the player seats
    char name[64];                // empty: the seat is free
    char account_id[40];          // key for moderation and the player menu
    int32_t ready;                // selected a verified copy of the game
    int32_t host;
    int32_t latency_ms;           // negative when not measured
    int32_t is_me;                // this machine's member
    int32_t bios_info;            // the three BIOS fields are valid (PlayStation titles)
    int32_t has_bios_dump;
    int32_t open_bios;
    int32_t spectator;
    int32_t card_capable;
    int32_t has_card;
    int32_t card_offered;
    char country[4];
    int32_t mods_reported;        // the three fields below are valid
    int32_t missing_mods;
    int32_t missing_files;
    char missing_mod_ids[256];    // ";"-separated package/feature ids
};

// One chat line (lobby or server chat).
struct NetplayChatLine {
    char sender[64];
    char message_id[40];          // what a report names
    char sender_account_id[40];
    char text[256];
    int32_t from_me;
    int32_t system_notice;
    float time;                   // grows with each new line
};

// One mod of the lobby's plan as the host announced it.
struct LobbyModRow {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;            // present on this machine
    char status[96];              // the provider's text for a missing mod
    int32_t built_in;
    int32_t unused;
    char host_runs[192];          // one "\n"-separated line per item the host runs
    char feature_ids[192];        // ","-separated feature ids of the host's plan
};

// One automatch queue.
struct NetplayQueueRow {
    char id[48];
    char name[64];
    char description[128];
    char release[52];
};

// The pending automatch offer.
struct NetplayMatchOffer {
    char opponent[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;           // negative when not measured
    int32_t seconds_left;
};

// One local network address the provider can advertise.
struct NetplayLocalAddressRow {
    char address[64];
    char label[64];               // adapter label
};

// The match settings handed to the provider when a lobby is created and when
// the host starts the match: only what a match needs, never the player's
// whole settings record.
struct NetplayMatchSettings {
    char player_name[64];
    int32_t input_delay;          // frames, 2..20
    int32_t input_prediction;     // frames, 2..16
    int32_t rollback;             // 1 rollback, 0 delay-sync
    int32_t multitap;
    int32_t multitap_analog;
    int32_t view_index;           // the player's own view size
    int32_t server_index;         // the selected lobby server
};

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------
struct NetplayHooks {
    void* context;

    // Lobby server and connection
    const char* (*lobby_server_url)(void* ctx);
    void (*set_lobby_server_url)(void* ctx, const char* url);
    int32_t (*connect)(void* ctx);
    int32_t (*is_connected)(void* ctx);
    void (*pump)(void* ctx);
    void (*set_player_name)(void* ctx, const char* name);
    const char* (*default_player_name)(void* ctx);
    void (*refresh_lobbies)(void* ctx);
    int32_t (*lobby_count)(void* ctx);
    int32_t (*get_lobby)(void* ctx, int32_t index, NetplayLobbyRow* row);
    int32_t (*local_address)(void* ctx, char* out, size_t out_size);
    int32_t (*public_address)(void* ctx, char* out, size_t out_size);

    // Rooms and seats
    // create_lobby: 0 created, -4 the endpoint's port is taken, other failure.
    int32_t (*create_lobby)(void* ctx, const char* name, const char* endpoint, const char* password,
                            const NetplayMatchSettings* settings, int32_t lan, int32_t max_players);
    // join_lobby: 0 joined, -2 wrong password, -3 no LAN lobby at the address.
    int32_t (*join_lobby)(void* ctx, const char* lobby_id, const char* password, const char* local_endpoint);
    void (*leave_lobby)(void* ctx);
    int32_t (*in_room)(void* ctx);
    int32_t (*is_host)(void* ctx);
    int32_t (*member_count)(void* ctx);
    int32_t (*get_member)(void* ctx, int32_t index, NetplayMemberRow* row);
    int32_t (*move_member)(void* ctx, int32_t from_seat, int32_t to_seat);
    void* reserved_20;
    void* reserved_21;

    // The match
    void (*report_mods_ready)(void* ctx, int32_t ready);
    int32_t (*start_match)(void* ctx, const NetplayMatchSettings* settings);
    int32_t (*match_ready)(void* ctx);
    void (*consume_match)(void* ctx);
    int32_t (*get_match)(void* ctx, NetplayMatchRecord* out);
    int32_t (*get_local_address)(void* ctx, int32_t index, NetplayLocalAddressRow* row);
    int32_t (*kick_member)(void* ctx, int32_t seat);
    const char* (*last_error_code)(void* ctx);
    void (*clear_error)(void* ctx);
    int32_t (*input_delay)(void* ctx);
    void (*set_input_delay)(void* ctx, int32_t frames);
    void* reserved_33;
    void* reserved_34;
    int32_t (*player_seat_count)(void* ctx);
    void* reserved_36;
    void* reserved_37;
    int32_t (*rollback_enabled)(void* ctx);
    void (*set_rollback)(void* ctx, int32_t on);
    int32_t (*input_prediction)(void* ctx);
    void (*set_input_prediction)(void* ctx, int32_t frames);
    int32_t (*match_multitap_analog)(void* ctx);
    void (*set_match_multitap_analog)(void* ctx, int32_t on);
    int32_t (*is_connecting)(void* ctx);
    // A lobby mod the provider fetched from the host (download_mod,
    // download_all_mods) waits as a package file at path: non-zero once per
    // finished download of row index. The provider never installs it; the
    // launcher installs it through the mod provider's installer (validated
    // like any install) because the player agreed to the download.
    int32_t (*take_downloaded_mod)(void* ctx, int32_t index, char* path, size_t path_size);
    void* reserved_46;
    void* reserved_47;
    void* reserved_48;

    // Lobby mods and transfers
    void (*cancel_mod_downloads)(void* ctx);
    int32_t (*mod_download_overall)(void* ctx);            // 0..99 while downloading
    int32_t (*last_transfer_failure)(void* ctx, char* out, size_t out_size);
    int32_t (*psx_link_available)(void* ctx);
    int32_t (*lobby_type)(void* ctx);
    void (*set_lobby_type)(void* ctx, int32_t type);
    void (*local_mods_changed)(void* ctx);
    int32_t (*lobby_mod_count)(void* ctx);
    int32_t (*get_lobby_mod)(void* ctx, int32_t index, LobbyModRow* row);
    int32_t (*missing_mod_count)(void* ctx);
    int32_t (*download_all_mods)(void* ctx);
    int32_t (*mod_downloads_offered)(void* ctx);
    int32_t (*download_mod)(void* ctx, int32_t index);       // -2 already downloading
    int32_t (*mod_download_progress)(void* ctx, int32_t index);  // 0..99 running, -2 failed

    // Seat moves, swaps and spectators
    int32_t (*move_self)(void* ctx, int32_t seat);
    int32_t (*request_swap)(void* ctx, int32_t seat);
    int32_t (*pending_swap_request)(void* ctx, char* name, size_t name_size, int32_t* seat);
    void (*answer_swap_request)(void* ctx, int32_t accept);
    int32_t (*swap_request_status)(void* ctx);             // 1 waiting, -1 refused, 2 done
    void (*clear_swap_request_status)(void* ctx);
    int32_t (*spectators_allowed)(void* ctx);
    void (*set_spectators_allowed)(void* ctx, int32_t on);
    int32_t (*spectators_enabled)(void* ctx);
    int32_t (*spectator_seat_count)(void* ctx);
    void* reserved_73;
    void* reserved_74;
    int32_t (*first_spectator_seat)(void* ctx);
    void (*report_memory_card)(void* ctx, int32_t code, int32_t offered);
    int32_t (*guest_memory_cards_allowed)(void* ctx);
    void (*set_guest_memory_cards)(void* ctx, int32_t on);

    // Chat and players online
    int32_t (*send_lobby_chat)(void* ctx, const char* text);
    int32_t (*lobby_chat_count)(void* ctx);
    int32_t (*get_lobby_chat_line)(void* ctx, int32_t index, NetplayChatLine* line);
    int32_t (*host_may_spectate)(void* ctx);
    int32_t (*online_player_count)(void* ctx);
    int32_t (*get_online_player)(void* ctx, int32_t index, NetplayOnlinePlayer* row);
    int32_t (*send_server_chat)(void* ctx, const char* text);
    int32_t (*server_chat_count)(void* ctx);
    int32_t (*get_server_chat_line)(void* ctx, int32_t index, NetplayChatLine* line);

    // Names, sign-in and moderation
    int32_t (*name_rejected)(void* ctx, const char* name);
    int32_t (*signin_available)(void* ctx);
    int32_t (*start_signin)(void* ctx);
    int32_t (*signin_state)(void* ctx);                    // 0 none, 1 verifying/waiting, 2 signed in, 3 failed
    const char* (*signed_in_name)(void* ctx);
    const char* (*signed_in_handle)(void* ctx);
    const char* (*signin_error)(void* ctx);
    void (*sign_out)(void* ctx);
    int32_t (*display_name_rejected)(void* ctx, const char* name);
    int32_t (*report_message)(void* ctx, const char* const* message_ids, int32_t count, const char* reason,
                              const char* note);
    void (*publish_blocked_accounts)(void* ctx, const char* ids);
    void (*set_list_mode)(void* ctx, int32_t mode);         // 1 LAN, 2 online

    // Automatch
    int32_t (*automatch_available)(void* ctx);
    int32_t (*queue_count)(void* ctx);
    int32_t (*get_queue)(void* ctx, int32_t index, NetplayQueueRow* row);
    int32_t (*join_queue)(void* ctx, const char* queue_id);
    void (*leave_queue)(void* ctx);
    int32_t (*automatch_state)(void* ctx);                 // 1 queued, 2 offer, 3 waiting for the other
    int32_t (*queue_seconds)(void* ctx);
    int32_t (*queue_waiting_players)(void* ctx);
    int32_t (*get_match_offer)(void* ctx, NetplayMatchOffer* offer);
    void (*answer_match_offer)(void* ctx, int32_t accept);
    const char* (*matchmaking_error)(void* ctx);

    // Connection types and seat policies
    int32_t (*connection_type_count)(void* ctx);
    const char* (*connection_type_name)(void* ctx, int32_t index, int32_t* value);
    int32_t (*connection_type)(void* ctx);
    void (*set_connection_type)(void* ctx, int32_t value);
    int32_t (*room_seat_policy)(void* ctx, int32_t is_lan);
    int32_t (*rollback_for_players)(void* ctx, int32_t players);  // negative: no opinion

    // The hand-off of a match negotiated by another process
    int32_t (*accept_launch_record)(void* ctx, const char* text, char* error, size_t error_size);
    void* reserved_124;

    // Lobby list, relay and readiness
    void (*lobby_list_switch_1)(void* ctx, int32_t on);
    int32_t (*relay_description)(void* ctx, char* out, size_t out_size);
    void (*report_local_ready)(void* ctx, int32_t ready);
    int32_t (*host_carries_match)(void* ctx);
    void (*lobby_list_switch_2)(void* ctx, int32_t on);
};
