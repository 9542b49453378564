// An in-process netplay provider for tests: every NetplayHooks slot is
// filled, and lobbies, players, seats, chat, transfers and the match live in
// memory. The test drives the other side of the network through the
// fake_netplay_* functions (a second player joins, a chat line arrives, a
// seat moves, the match settles) or from the on_pump callback, which runs at
// every pump the launcher makes.
//
// Launch records (accept_launch_record) are lines of "key=value":
//   session=<u32>   seat=<i32>   refuse=<text>   refuse_silently=1
//   unsettled=1 (accepted, but get_match never settles)
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_hooks.h"

struct FakeNetplay {
    // ---- connection and identity ----
    std::string lobby_url = "https://lobby.example.invalid";
    bool connected = false;
    bool connecting = false;
    bool connect_succeeds = true;   // connect() connects at once
    std::string player_name;
    std::string default_name = "Guest";
    int32_t list_mode = 0;
    int32_t list_switch_1 = 0, list_switch_2 = 0;

    // ---- sign-in ----
    bool signin_offered = true;
    int32_t signin_state = 0;       // 0 none, 1 waiting, 2 signed in, 3 failed
    std::string signed_in_name, signed_in_handle, signin_error;
    bool signin_completes = true;   // start_signin: 2 at once (false: stays 1)
    std::vector<std::string> rejected_names;

    // ---- lobbies and the room ----
    std::vector<NetplayLobbyRow> lobbies;
    std::vector<NetplayOnlinePlayer> online;
    std::vector<std::string> lobby_passwords;   // per lobby, "" none
    std::vector<std::string> lan_hosts;         // "lan:" ids a LAN host answers on
    bool in_room = false;
    bool host = false;
    int32_t seat_count = 2;
    int32_t room_seat_policy_lan = 0, room_seat_policy_online = 0;
    bool spectators_allowed = false;
    bool spectators_enabled = false;
    int32_t spectator_seats = 0;
    int32_t first_spectator_seat = 0;
    bool host_may_spectate = false;
    std::vector<NetplayMemberRow> members;
    std::string last_join_id, last_join_password, last_join_endpoint;
    std::string last_create_name, last_create_endpoint, last_create_password;
    int32_t last_create_lan = -1, last_create_max = -1;
    NetplayMatchSettings last_settings = {};
    int32_t join_result = 0;         // what join_lobby answers for a known lobby
    int32_t create_result = 0;
    int32_t lobby_type = 0;
    bool psx_link = false;
    bool guest_cards = true;

    // ---- chat ----
    std::vector<NetplayChatLine> lobby_chat, server_chat;
    float clock = 1.0f;
    int32_t chat_send_result = 0;

    // ---- match ----
    int32_t input_delay = 6, input_prediction = 10;
    int32_t rollback = 1, multitap_analog = 0;
    bool match_ready = false;
    NetplayMatchRecord match = {};
    int32_t start_result = 0;
    bool start_settles = true;       // start_match settles a match at once
    std::string error_code;
    std::string matchmaking_error;
    std::string relay;
    int32_t connection = 0;
    bool host_carries = false;
    int32_t mods_ready = -1;
    int32_t local_ready = -1;

    // ---- swaps ----
    std::string swap_from;
    int32_t swap_seat = -1;
    int32_t swap_status = 0;
    std::vector<int32_t> swap_answers;

    // ---- mods and transfers ----
    std::vector<LobbyModRow> lobby_mods;
    int32_t missing_mods = 0;
    bool downloads_offered = true;
    int32_t download_overall = -1;
    int32_t download_result = 0;
    std::vector<int32_t> download_progress;
    std::string transfer_failure;
    std::map<int32_t, std::string> downloaded;   // row -> package file waiting to be taken

    // ---- automatch ----
    std::vector<NetplayQueueRow> queues;
    int32_t automatch = 0;
    int32_t queue_seconds = 3;       // what queue_seconds answers
    int32_t queue_waiting = 1;       // what queue_waiting_players answers
    std::string queued_on;
    NetplayMatchOffer offer = {};
    bool has_offer = false;
    std::vector<int32_t> offer_answers;

    // ---- moderation and reports ----
    std::vector<std::string> published_blocked;
    std::vector<std::string> reports;     // "id|reason|note"

    // ---- launch records ----
    std::string last_record;
    bool record_unsettled = false;

    // ---- bookkeeping ----
    std::map<std::string, int> calls;     // slot name -> times called
    int pump_count = 0;
    std::function<void(FakeNetplay&)> on_pump;

    int called(const std::string& slot) const
    {
        auto it = calls.find(slot);
        return it == calls.end() ? 0 : it->second;
    }
};

// The table over a fake (every slot filled).
NetplayHooks fake_netplay_hooks(FakeNetplay* fake);

// ---- the other side of the network ----
void fake_netplay_add_lobby(FakeNetplay* f, const char* id, const char* name, int32_t players, int32_t max_players,
                            const char* country = "", const char* password = "");
void fake_netplay_add_online(FakeNetplay* f, const char* name, const char* account, const char* country,
                             bool is_me = false);
// Seats a member (replacing whoever holds the seat).
NetplayMemberRow* fake_netplay_seat(FakeNetplay* f, int32_t seat, const char* name, const char* account,
                                    bool is_me = false, bool host = false, const char* country = "");
void fake_netplay_leave_seat(FakeNetplay* f, int32_t seat);
void fake_netplay_chat(FakeNetplay* f, bool lobby, const char* sender, const char* account, const char* text,
                       bool from_me = false, bool notice = false);
// Moves the member in seat from to seat to (a swap when to is taken).
void fake_netplay_move(FakeNetplay* f, int32_t from, int32_t to);
// Settles a match for this machine's seat.
void fake_netplay_settle(FakeNetplay* f, uint32_t session, int32_t local_seat);
