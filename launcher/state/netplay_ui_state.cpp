// The netplay block's construction (steps 6, 7, 11 and 18 of the state's
// construction) and the room query of the main window, over NetplayHooks
// (every slot optional; a missing slot behaves as not offered).
#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_actions.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_room.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

void oui_netplay_state_init(LauncherState* s)
{
    LauncherNetplayUi& n = s->netplay;
    const NetplayHooks* h = s->netplay_enabled ? s->netplay_hooks : nullptr;
    // 11. Seats, then the screens' start values (7), which take the
    // rollback policy for that many seats.
    n.seat_count = netplay_seat_count_rule(h, s->netplay_enabled, false, s->player_count);
    netplay_ui_init(&n.ui, h, n.seat_count);
    n.rollback = n.ui.match_rollback;
    // 6. Player name: the settings' own, else the service's default.
    char* name = s->settings.netplay_name;
    if (!name[0] && NETPLAY_HAS(h, default_player_name)) {
        const char* d = h->default_player_name(h->context);
        if (d) oui_copy_text(name, 64, d);
    }
    oui_copy(n.ui.name_edit, name);
    if (NETPLAY_HAS(h, lobby_server_url)) oui_copy(n.server_text, h->lobby_server_url(h->context));
    if (name[0]) {
        char lobby[sizeof n.ui.lobby_name];
        std::snprintf(lobby, sizeof lobby, "%s's Lobby", name);
        oui_copy(n.ui.lobby_name, lobby);
    }
    // 18. Starting inside a room.
    n.in_room = false;
    n.room_address[0] = 0;
    if (!s->desc.start_in_room || !h) return;
    bool in_room = NETPLAY_HAS(h, in_room) && h->in_room(h->context) != 0;
    if (!s->page_hook_active) {
        s->page_hook_active = true;
        if (s->page_hook) s->page_hook(1);
    }
    s->page = LAUNCHER_PAGE_LOBBY_LIST;
    n.lobby_connecting = true;
    if (!in_room) return;
    if (s->desc.room_address && s->desc.room_address[0]) {
        n.in_room = true;
        oui_copy(n.room_address, s->desc.room_address);
    }
    if (NETPLAY_HAS(h, rollback_enabled)) n.rollback = h->rollback_enabled(h->context) != 0;
    if (NETPLAY_HAS(h, input_delay)) {
        int32_t delay = h->input_delay(h->context);
        n.input_delay = delay < 2 ? 6 : delay;
    }
}

bool oui_netplay_in_room(LauncherState* s)
{
    const NetplayHooks* h = s->netplay_enabled ? s->netplay_hooks : nullptr;
    if (NETPLAY_HAS(h, in_room)) return h->in_room(h->context) != 0;
    return s->netplay.in_room;
}
