// The netplay block's construction (steps 6, 7, 11 and 18 of the state's
// construction) and the room query of the main window. The lobby service is
// reached only through NetplayHooks; until the netplay screens call its
// slots, a title with netplay gets the defaults a provider without those
// slots would give (no default name, seat count from the player count, not
// in a room).
#include <cstdio>
#include <cstring>

#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

void oui_netplay_state_init(LauncherState* s)
{
    LauncherNetplayUi& n = s->netplay;
    // 6. Player name and the default lobby name.
    oui_copy(n.player_name, s->settings.netplay_name);
    if (n.player_name[0]) {
        char lobby[sizeof n.lobby_name];
        std::snprintf(lobby, sizeof lobby, "%s's Lobby", n.player_name);
        oui_copy(n.lobby_name, lobby);
    }
    // 7. Defaults of the screens and the match settings.
    oui_copy(n.host_port_text, "7777");
    oui_copy(n.join_port_text, "7777");
    oui_copy(n.public_address, "Detecting...");
    oui_copy(n.join_address, "127.0.0.1");
    n.selected_lobby = -1;
    n.match_input_delay = 6;
    n.match_manual_delay = false;
    n.match_input_prediction = 10;
    n.match_manual_prediction = false;
    n.match_rollback = true;
    // 11. Seats: the player count when above 1, else 2; at most 8.
    int seats = s->player_count > 1 ? s->player_count : 2;
    n.seat_count = seats > 8 ? 8 : seats;
    n.rollback = true;
    // 18. Not in a room until the hooks say so.
    n.in_room = false;
    n.room_address[0] = 0;
}

bool oui_netplay_in_room(LauncherState* s) { return s->netplay.in_room; }
