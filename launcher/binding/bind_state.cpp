// Binding entry points of the launcher state (see the header). The binding
// pages fill them; until then pads are not assigned automatically, and a
// started capture ends on Escape without binding anything.
#include "launcher/binding/bind_state.h"

#include <SDL.h>

#include "launcher/state/launcher_state.h"

void bind_init(LauncherState*, const char*, const char*) {}
void bind_snes_autoassign_pads(LauncherState*, const ConnectedPad*, int) {}
void bind_psx_autoassign_pads(LauncherState*, const ConnectedPad*, int) {}
void bind_psx_persist_pads(LauncherState*) {}

bool oui_capture_event_filter(LauncherState* s, const SDL_Event* e)
{
    if (!oui_capture_active(s)) return false;
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
        s->input.capture_kind = LAUNCHER_CAPTURE_NONE;
        return true;
    }
    return false;
}

void oui_capture_poll(LauncherState*, const ConnectedPad*, int) {}
