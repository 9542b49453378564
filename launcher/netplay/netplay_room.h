// The lobby room as the screens see it in one frame: a snapshot taken fresh
// from the provider every frame (nothing of the room survives between frames
// but the UI fields), the seat-count rules, and the seat-move rules of a
// drag and drop between seats.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay/netplay_hooks.h"

enum {
    NETPLAY_MAX_SEATS = 8,
    NETPLAY_MAX_SPECTATORS = 4,
};

struct NetplayRoomView {
    NetplayMemberRow players[NETPLAY_MAX_SEATS];        // by seat
    bool player_taken[NETPLAY_MAX_SEATS];
    NetplayMemberRow spectators[NETPLAY_MAX_SPECTATORS];  // by seat - first spectator seat
    bool spectator_taken[NETPLAY_MAX_SPECTATORS];
    int32_t seat_count;                 // 2..8
    int32_t spectator_seat_count;       // 0..4
    int32_t first_spectator_seat;
    int32_t seated_count;
    int32_t not_ready_count;
    char not_ready_names[160];          // ", "-joined
    int32_t needs_files_count;
    char needs_files_text[256];
    int32_t my_file_need_count;
    char my_file_need_labels[160];
    bool need_game;
    bool i_am_host;
    bool psx_link;
};

// File labels of ";"-separated package/feature ids (the lobby mods' part).
typedef void (*NetplayModNamesFn)(void* ctx, const char* ids, char* out, size_t out_size);

struct NetplayRoomInputs {
    int32_t* room_seat_count;           // the UI's seat count; updated from the provider
    int32_t fallback_seat_count;        // oui_netplay_seat_count for this room
    bool game_ready;                    // a verified copy of the game is selected
    NetplayModNamesFn mod_names;        // may be null
    void* mod_names_ctx;
    int32_t my_file_need_count;
    const char* my_file_need_labels;    // ", "-joined, may be null
};

void netplay_room_snapshot(const NetplayHooks* hooks, const NetplayRoomInputs* in, NetplayRoomView* out);

// Seats of a room: room_seat_policy (more than 1) up to 8, else the title's
// player count kept in 2..8; 2 without netplay.
int32_t netplay_seat_count_rule(const NetplayHooks* hooks, bool netplay_enabled, bool is_lan, int32_t title_players);

// The member in absolute seat S of the snapshot (null for a free seat).
const NetplayMemberRow* netplay_room_member(const NetplayRoomView* v, int32_t seat);
bool netplay_room_is_spectator_seat(const NetplayRoomView* v, int32_t seat);
// "P3", "S1": the seat's table label and 1-based index.
void netplay_room_seat_label(const NetplayRoomView* v, int32_t seat, char* out, size_t out_size);
// Whether this machine may start dragging the row in seat S.
bool netplay_room_row_draggable(const NetplayHooks* hooks, const NetplayRoomView* v, int32_t seat);

enum NetplaySeatMoveResult {
    NETPLAY_MOVE_NOTHING = 0,   // dropped on itself, a free seat dragged, or not this player's to move
    NETPLAY_MOVE_DONE = 1,      // the provider was asked
    NETPLAY_MOVE_FAILED = 2,    // status holds why
};
// Applies a drop of seat `from` onto seat `to`; a failure text goes to status.
NetplaySeatMoveResult netplay_room_drop(const NetplayHooks* hooks, const NetplayRoomView* v, int32_t from, int32_t to,
                                        char* status, size_t status_size);
