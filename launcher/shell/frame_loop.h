// The launcher's frame loop (see frame_loop.cpp).
#pragma once
#include <cstdint>

struct LauncherPlatform;
struct LauncherState;
struct ThemePalette;

// Runs frames until an action is set or the window closes; returns the
// LauncherAction (a close gives quit, or play in the in-game launcher).
int32_t oui_backend_run(LauncherPlatform* platform, LauncherState* state, const ThemePalette* palette);
