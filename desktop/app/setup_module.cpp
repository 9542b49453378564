// The setup build's stand-in for the game module: there is no translated
// game code, so SnesInit stops the program and says how to get a playable
// build. A playable build links the generated module's SnesInit instead of
// this file.
#include <cstdlib>

#include "desktop/desktop_main.h"
#include "runtime/game_module.h"

// Tells the code-generation driver that this program is a setup build, so
// its launcher opens the first-run setup whatever the project tree holds.
extern "C" const int32_t korvane_setup_build = 1;

// Stopping here is this build's documented answer to a ROM, not a fault: one
// message (a window when a display is there), exit 1, no crash report.
SnesMachine* SnesInit(const uint8_t*, uint32_t)
{
    desktop_startup_refusal(
        "This is a setup build: it has no translated game code.\n"
        "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; the rebuilt executable in "
        "build/ is the playable one.");
    std::exit(1);
}
