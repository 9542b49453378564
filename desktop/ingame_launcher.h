// The in-game launcher: the launcher window over the frozen game, applying
// the edited settings in place, or restarting the program (with a resume
// state) when a setting cannot change while a game runs.
#pragma once
#include <cstddef>

struct Config;

// Runs the launcher modally. *running is cleared when the player quit or a
// restart was requested (then *quit_reason says why).
void desktop_run_ingame_launcher(bool* running, const char** quit_reason);
// Applies what changed since the snapshot of g_config taken before the
// launcher ran, without a restart.
void desktop_ingame_apply_settings(const Config* snapshot);

// The restart record the shutdown's relaunch reads: true when a restart was
// requested; *rom is the ROM to start, *resume_state the state to resume from
// (null without one).
bool desktop_ingame_restart(const char** rom, const char** resume_state);
// The first change a running game cannot take ("a different ROM", "audio
// output", "the renderer", "the audio rate", "the mods"), or null.
const char* desktop_ingame_restart_reason(const Config* snapshot, const char* returned_rom, const char* current_rom,
                                          const char* mod_state_path, const void* mod_state_before,
                                          size_t mod_state_before_size, bool mod_state_existed);
