// File picker requests of the launcher's pages: a page describes what it
// wants (PickerRequest, picker_request.h) and gets the answer through the
// request's completion, from the desktop's dialog (zenity or kdialog through
// the host's dialog layer) or, when none can run, from the built-in browser.
// Also the game-file pickers and the picker self-test that
// OZMAR_UI_PICKER_SELFTEST asks for.
#pragma once
#include <functional>

#include "launcher/media/picker_request.h"

struct LauncherState;

void oui_run_picker_request(LauncherState* state, PickerRequest request);
void oui_request_open_file(LauncherState* state, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> completion);
void oui_request_save_file(LauncherState* state, const char* title, std::vector<std::string> patterns,
                           const char* description, std::function<void(const char*)> completion);
void oui_request_folder(LauncherState* state, const char* title, std::function<void(const char*)> completion);
// The game-file picker: the chosen file goes to oui_select_game_file.
void oui_pick_game_file(LauncherState* state, const char* title, const char* const* patterns, int count,
                        const char* description, bool setup_window);
// "Select %s" with the media noun and the descriptor's (else the profile's)
// game-file patterns.
void oui_pick_rom_titled(LauncherState* state);
// The game-file patterns a picker offers: the descriptor's when it gives any,
// else the profile's.
void oui_game_file_patterns(const LauncherState* state, const char* const** patterns, int* count,
                            const char** description);
// The built-in browser for the state (the game section's "(built-in)" button
// and the fallback of every request).
void oui_open_builtin_picker(LauncherState* state, PickerRequest request);

// Runs the picker self-test when OZMAR_UI_PICKER_SELFTEST asks for it; true
// when it ran (the launcher then returns without opening its window).
bool oui_picker_selftest();
