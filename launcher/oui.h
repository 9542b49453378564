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
