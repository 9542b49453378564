// The launcher state's side of input binding: the binding model of
// launcher/input run on the state's input block, with the settings record's
// seats copied in before each call and out after it, and the frame loop's
// connected pads handed over. Never draws.
#include "launcher/binding/bind_state.h"

#include <SDL.h>

#include <cstdio>

#include "launcher/input/bind_capture.h"
#include "launcher/input/bind_seats.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/state/launcher_state.h"

// The frame loop's pads as the model lists them.
static void take_pads(LauncherState* s, const ConnectedPad* pads, int count)
{
    LauncherInputState& b = s->input.bind;
    b.pad_count = 0;
    for (int i = 0; i < count && b.pad_count < (int)(sizeof b.pads / sizeof b.pads[0]); i++) {
        BindPad& p = b.pads[b.pad_count++];
        p.instance = (int)pads[i].instance_id;
        std::snprintf(p.name, sizeof p.name, "%s", pads[i].name[0] ? pads[i].name : "Gamepad");
        std::snprintf(p.guid, sizeof p.guid, "%s", pads[i].guid);
    }
}

void bind_init(LauncherState* s, const char* config_path, const char* keybinds_path)
{
    oui_binding_seats_in(s);
    bind_init(&s->input.bind, config_path, keybinds_path);
    oui_binding_seats_out(s);
}

void bind_snes_autoassign_pads(LauncherState* s, const ConnectedPad* pads, int count)
{
    if (!bind_console_is(&s->input.bind, "snes")) return;
    oui_binding_seats_in(s);
    take_pads(s, pads, count);
    bind_snes_autoassign_pads(&s->input.bind, s->input.bind.pads, s->input.bind.pad_count);
    oui_binding_seats_out(s);
}

void bind_psx_autoassign_pads(LauncherState* s, const ConnectedPad* pads, int count)
{
    if (!bind_console_is(&s->input.bind, "psx")) return;
    oui_binding_seats_in(s);
    take_pads(s, pads, count);
    bind_psx_autoassign_pads(&s->input.bind, s->input.bind.pads, s->input.bind.pad_count);
    oui_binding_seats_out(s);
}

void bind_psx_persist_pads(LauncherState* s)
{
    if (!bind_console_is(&s->input.bind, "psx")) return;
    oui_binding_seats_in(s);
    int count = 0;
    const ConnectedPad* pads = oui_connected_pads(&count);
    take_pads(s, pads, count);
    bind_psx_persist_pads(&s->input.bind, s->input.bind.pads, s->input.bind.pad_count);
    oui_binding_seats_out(s);
}

bool oui_capture_event_filter(LauncherState* s, const SDL_Event* event)
{
    if (!bind_capture_any(&s->input.bind)) return false;
    oui_binding_seats_in(s);
    bool consumed = oui_capture_event_filter(&s->input.bind, event);
    oui_binding_seats_out(s);
    return consumed;
}

void oui_capture_poll(LauncherState* s, const ConnectedPad* pads, int count)
{
    take_pads(s, pads, count);
    if (!bind_capture_any(&s->input.bind)) return;
    oui_binding_seats_in(s);
    bind_capture_poll(&s->input.bind, bind_capture_now_ms());
    oui_binding_seats_out(s);
}
