// Selecting and verifying the game file from the launcher state, and what
// PLAY asks of it. The verdicts themselves are rom_verify's; the disc, SBI,
// BIOS and password rules of the game pages extend these entry points.
#pragma once

struct LauncherState;

// Selects path (null or "" clears the selection) and computes every verdict
// afresh; a new selection drops a prepared patched copy.
void oui_select_game_file(LauncherState* state, const char* path);
// The ROM verdict of the selected file.
bool oui_rom_verified(const LauncherState* state);
// PLAY's enabling rule: a verified (or, without digests, measured) game,
// no job running, no BIOS or patch blocking.
bool oui_game_ready_to_play(const LauncherState* state);
// Prepares what PLAY runs (the patched copy when a ROM patch applies).
// False: the state's patch status says why.
bool oui_apply_rom_patch(LauncherState* state);
// Re-checks the selected BIOS against the title.
void oui_verify_bios(LauncherState* state);
// Reads the game password record the descriptor names.
void oui_game_password_read(LauncherState* state);
