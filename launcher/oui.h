// The launcher entry as the desktop host calls it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct LauncherDescriptor;

enum LauncherResult : int32_t {
    LAUNCHER_PLAY = 0,
    LAUNCHER_QUIT = 1,
    LAUNCHER_UNAVAILABLE = 2,
    LAUNCHER_RELAUNCH = 3,
    // The launcher could not do what the start asked (a failed netplay
    // hand-off): the host ends with exit code 1 and never plays.
    LAUNCHER_FAILED = 4,
};

int32_t oui_run_window(const char* window_title, DesktopConfig* config, const LauncherDescriptor* desc,
                       const char* base_dir, const char* initial_path, char* out_path, size_t out_size);
void oui_set_embedded(int32_t embedded);
// The program to start after a relaunch result (the rebuild helper or the
// rebuilt program): copies it (cut to size) and returns 1 when one was
// saved; else 0 and buf is left alone.
int oui_take_relaunch_path(char* buf, size_t size);
// Saves the path that oui_take_relaunch_path yields (null or "" forgets it);
// the launcher calls it when it ends with its relaunch result.
void oui_save_relaunch_path(const char* path);
