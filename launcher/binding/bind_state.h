// The launcher state's side of input binding: initialising the console's
// binding files for a run, assigning newly connected pads to players, the
// capture's event filter and per-frame poll, and saving pad assignments at
// the end. The files themselves are launcher/input's (state-free).
#pragma once

union SDL_Event;
struct LauncherState;
struct ConnectedPad;

void bind_init(LauncherState* state, const char* config_path, const char* keybinds_path);
void bind_snes_autoassign_pads(LauncherState* state, const ConnectedPad* pads, int count);
void bind_psx_autoassign_pads(LauncherState* state, const ConnectedPad* pads, int count);
void bind_psx_persist_pads(LauncherState* state);
// True when the capture consumed the event (it then never reaches ImGui).
bool oui_capture_event_filter(LauncherState* state, const SDL_Event* event);
void oui_capture_poll(LauncherState* state, const ConnectedPad* pads, int count);
