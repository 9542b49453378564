// Until the driver lands there is nothing to equip and no relaunch path is
// ever kept, so a relaunch request ends with the driver's own message.
#include "codegen/codegen.h"

#include <cstdio>
#include <cstdlib>

void codegen_setup_for_title(LauncherDescriptor*, const char*) {}

void codegen_relaunch_after_build(const char*)
{
    std::fprintf(stderr, "korvane-codegen: relaunch requested but no path\n");
    std::exit(1);
}
