// What the player is told when the game's saves cannot be written: once at
// start, in the game window, while quitting to fix it costs nothing; and at
// exit, before the program ends, when the battery save could not be
// written (the progress is then only in the running game).
#pragma once
#include <cstddef>

// Whether the save folder takes a new file; why not, when it does not.
bool desktop_saves_writable(char* why, size_t size);
// At start: when the saves cannot be written, says so (a question over the
// game window, then a toast in it). False when the player chose to quit.
bool desktop_saves_check_at_start();
// At start, once: when the run keeps its saves in another folder than the
// program's own (it cannot be written, or a config.ini elsewhere was
// found), says where and why, in a box over the game window and then in the
// window. Nothing when the saves cannot be written at all (the question of
// desktop_saves_check_at_start named the folder).
void desktop_save_folder_notice();
// At start, after the battery save was loaded: when save.srm could not be
// read, says so in a box over the game window (what was kept aside, what the
// game goes on from) and then in the window itself.
void desktop_battery_load_notice();
// At exit: writes the battery save; when that fails and the game changed it
// since the start, says why and lets the player try again (after making the
// folder writable) or quit without it. After "Play without saving" at start
// it says so as one more chance.
void desktop_battery_save_at_exit();
