// Until the launcher's window lands no launcher can run: the host is told so
// (result 2) and goes on without it; nothing it passed is touched.
#include "launcher/oui.h"

#include <cstdio>

static int32_t s_embedded;

int32_t oui_run_window(const char*, DesktopConfig*, const LauncherDescriptor*, const char*, const char*, char*, size_t)
{
    std::fprintf(stderr, "[Launcher] no launcher in this build; continuing without it\n");
    return LAUNCHER_UNAVAILABLE;
}

void oui_set_embedded(int32_t embedded) { s_embedded = embedded; }
