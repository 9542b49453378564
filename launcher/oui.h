// The launcher entry as the desktop host calls it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct LauncherDescriptor;
struct SDL_Window;

enum LauncherResult : int32_t {
    LAUNCHER_PLAY = 0,
    LAUNCHER_QUIT = 1,
    LAUNCHER_UNAVAILABLE = 2,
    LAUNCHER_RELAUNCH = 3,
    // The launcher could not do what the start asked (a failed netplay
    // hand-off): the host ends with exit code 1 and never plays.
    LAUNCHER_FAILED = 4,
};

// Runs the launcher's window on the calling thread until the player plays,
// quits or asks for a rebuild. 0 play (out_path holds the content path), 1
// quit, 2 the launcher cannot run (nothing was touched), 3 relaunch after a
// build. Before 0, 1 or 3 the edited settings are copied back into config.
int32_t oui_run_window(const char* window_title, DesktopConfig* config, const LauncherDescriptor* desc,
                       const char* base_dir, const char* initial_path, char* out_path, size_t out_size);
// 1 around the in-game launcher: closing the window then leaves SDL to the host.
void oui_set_embedded(int32_t embedded);
// One window from the launcher to the game: with this set (the host's
// start-up launcher), a run that ends in play leaves its window open, and
// SDL up, for the game to take over; its GL context is gone.
void oui_keep_window_on_play(int32_t keep);
// The centre of the window of the last launcher run as it closed (global
// coordinates): 1, or 0 when no launcher window ran yet.
int32_t oui_last_window_centre(int* x, int* y);
// The window a launcher run left open for the game (the caller owns it from
// now on), or null.
SDL_Window* oui_take_kept_window();
// The program to start after a relaunch result (the rebuilt program):
// copies it (cut to size) and returns 1 when one was saved; else 0 and buf
// is left alone.
int oui_take_relaunch_path(char* buf, size_t size);
// Saves the path that oui_take_relaunch_path yields (null or "" forgets it);
// the launcher calls it when it ends with its relaunch result.
void oui_save_relaunch_path(const char* path);
// A launcher-window.ini value: base-10, 200..16,384, only blanks after the
// digits; 0 otherwise.
int oui_parse_window_dimension(const char* text);
// The launcher-window.ini path for a config path ("" when none is used).
void oui_window_ini_path(const char* config_path, char* out, size_t out_size);
// Reads launcher-window.ini: true when both sizes were there and valid.
bool oui_read_window_ini(const char* path, int* width, int* height);
bool oui_write_window_ini(const char* path, int width, int height);
