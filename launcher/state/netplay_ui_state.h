// The netplay block of the launcher state: the texts and switches of the
// netplay screens (mode choice, sign-in, lobby list, room, match settings).
// The lobby service is reached only through the descriptor's NetplayHooks
// (LauncherState::netplay_hooks). The netplay screens add their own fields.
//
// Plain data; given its defaults by oui_netplay_state_init.
#pragma once
#include <cstdint>

struct LauncherNetplayUi {
    char player_name[64];
    char server_text[256];
    char lobby_name[96];              // "%s's Lobby" of the player name
    char host_port_text[16];          // "7777"
    char join_port_text[16];          // "7777"
    char public_address[64];          // "Detecting..."
    char join_address[64];            // "127.0.0.1"
    int32_t selected_lobby;           // -1 none
    int32_t seat_count;               // 2..8
    bool rollback;                    // the rollback flag (initially on)
    int32_t input_delay;
    // Match settings
    int32_t match_input_delay;        // 6
    bool match_manual_delay;
    int32_t match_input_prediction;   // 10
    bool match_manual_prediction;
    bool match_rollback;              // on
    // Room
    bool in_room;
    char room_address[96];
    bool lobby_connecting;
    bool room_notice[2];
    char lobby_status[160];
};

struct LauncherState;
// Steps 6, 7, 11 and 18 of the state's construction.
void oui_netplay_state_init(LauncherState* state);
// Whether a room is joined now: the hooks' in-room query, else the state's flag.
bool oui_netplay_in_room(LauncherState* state);
