// The netplay block of the launcher state: the netplay screens' own fields
// (NetplayUi, launcher/netplay/netplay_ui_fields.h) and the few the launcher
// core keeps about the online pages (room joined, connecting, the server
// text). The lobby service is reached only through the descriptor's
// NetplayHooks (LauncherState::netplay_hooks).
//
// Plain data; given its start values by oui_netplay_state_init.
#pragma once
#include <cstdint>

#include "launcher/netplay/netplay_ui_fields.h"

struct LauncherNetplayUi {
    NetplayUi ui;                     // the screens' fields (lobby list, room, match settings, dialogs)
    char server_text[256];            // the lobby server the hooks name
    int32_t seat_count;               // 2..8
    bool rollback;                    // the rollback flag (initially on)
    int32_t input_delay;              // the room's input delay (6 when the room says less than 2)
    bool in_room;
    char room_address[96];
    bool lobby_connecting;
    bool room_notice[2];
};

struct LauncherState;
// Steps 6, 7, 11 and 18 of the state's construction.
void oui_netplay_state_init(LauncherState* state);
// Whether a room is joined now: the hooks' in-room query, else the state's flag.
bool oui_netplay_in_room(LauncherState* state);
