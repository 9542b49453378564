// Until the launcher's window lands no launcher can run: the host is told so
// (result 2) and goes on without it; nothing it passed is touched. A start
// that carries a netplay launch record is handled by the hand-off first,
// which never opens a window.
#include "launcher/oui.h"

#include <cstdio>

#include "launcher/netplay/netplay_handoff.h"

static int32_t s_embedded;

int32_t oui_run_window(const char*, DesktopConfig* config, const LauncherDescriptor* desc, const char*,
                       const char* initial_path, char* out_path, size_t out_size)
{
    int32_t result = LAUNCHER_FAILED;
    if (netplay_handoff(config, desc, initial_path, out_path, out_size, &result)) return result;
    std::fprintf(stderr, "[Launcher] no launcher in this build; continuing without it\n");
    return LAUNCHER_UNAVAILABLE;
}

void oui_set_embedded(int32_t embedded) { s_embedded = embedded; }

static char s_relaunch_path[512];

void oui_save_relaunch_path(const char* path)
{
    std::snprintf(s_relaunch_path, sizeof s_relaunch_path, "%s", path ? path : "");
}

int oui_take_relaunch_path(char* buf, size_t size)
{
    if (!buf || size == 0 || !s_relaunch_path[0]) return 0;
    std::snprintf(buf, size, "%s", s_relaunch_path);
    return 1;
}
