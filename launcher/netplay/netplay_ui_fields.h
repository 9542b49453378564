// The netplay screens' own fields: everything the mode choice, sign-in,
// lobby list, room, match settings, hosting and automatch screens keep
// between frames. The room itself is not here: it is read fresh from the
// provider every frame (netplay_room.h).
//
// Plain data; netplay_ui_init gives the start values. Lives inside the
// launcher state's netplay block.
#pragma once
#include <cstdint>

#include "launcher/netplay/lobby_mod_downloads.h"
#include "launcher/netplay/network_settings.h"
#include "launcher/netplay/netplay_signin.h"

struct NetplayHooks;

enum NetplayMode : int32_t {
    NETPLAY_MODE_NONE = 0,
    NETPLAY_MODE_LAN = 1,
    NETPLAY_MODE_ONLINE = 2,
};

// One chat's own fields (lobby chat or server chat).
struct NetplayChatUi {
    char edit[256];
    float last_seen;          // time of the last line seen (scrolls on change)
    bool refocus;             // give the field the keyboard next frame
};

struct NetplayUi {
    // ---- mode, status and the lobby list ----
    int32_t mode;                       // NetplayMode
    char lobby_status[160];             // the netplay pages' status line
    bool lobby_list_primed;             // refreshed or connected since entered
    bool first_visit_done;              // network settings read, list switches on
    int32_t selected_lobby;             // -1 none

    // ---- network settings (file-backed) and its dialog ----
    NetplayNetworkSettings net;
    bool network_dialog_open;
    char network_url_edit[256];
    char network_error[160];

    // ---- sign-in and the player's name ----
    NetplayWait saved_signin_wait;      // mode page
    NetplayWait browser_signin_wait;    // sign-in page
    bool name_dialog_open;
    bool name_auto_prompted;
    char name_edit[64];
    char name_error[128];
    char lobby_name[96];
    char lobby_name_error[128];

    // ---- the player menu and the Report Message dialog ----
    bool moderation_dialog_open;
    char moderation_error[160];
    bool report_dialog_open;
    char report_message_id[40];
    char report_sender[64];
    int32_t report_reason;              // 0..6
    char report_note[512];
    char report_error[160];

    // ---- joining ----
    bool lan_room;                      // the current room is a LAN/Direct IP room
    char room_endpoint[96];
    int32_t room_seat_count;
    bool join_password_open;
    char join_password[64];
    bool join_direct_open;
    char direct_host_ip[64];            // "127.0.0.1" at start
    char direct_port[16];               // "7777" at start
    char direct_password[64];

    // ---- the room ----
    bool lobby_settings_open;
    bool lobby_settings_reread;         // the host's match settings were re-read for this opening
    bool lobby_mods_open;
    bool swap_prompt_open;
    char swap_name[64];                 // who asked, while the prompt shows
    int32_t swap_seat;
    double swap_decline_until;          // UI clock seconds
    bool rom_needed_dismissed;
    char relay_text[200];
    char public_ip[64];
    bool public_ip_fetched;
    NetplayChatUi lobby_chat;
    NetplayChatUi server_chat;

    // ---- match settings and the launch ----
    int32_t match_input_delay;          // 2..20, 6 at start
    bool match_manual_delay;
    int32_t match_input_prediction;     // 2..16, 10 at start
    bool match_manual_prediction;
    bool match_rollback;                // on at start
    // A settled match whose mods could not be applied is not tried again
    // every frame: only after the player changed something about the mods,
    // or for another session.
    bool launch_refused;
    uint32_t launch_refused_session;

    // ---- lobby mods ----
    NetplayDownloads downloads;
    bool file_needs_open;
    char file_needs_signature[1024];

    // ---- hosting and automatch ----
    bool host_lan;
    char lobby_password[64];
    int32_t host_max_players;
    bool host_dialog_open;
    char host_error[160];
    bool queue_picker_open;
    bool match_offer_shown;
};

// Start values: selected lobby -1, "127.0.0.1" and "7777" for Join Direct,
// the match settings' defaults (rollback from rollback_for_players when it
// has an opinion for title_seats), the network settings' start values.
void netplay_ui_init(NetplayUi* ui, const NetplayHooks* hooks, int32_t title_seats);
