// The launcher's UI script (QVX_SCRIPT): the input is the script text. It
// is loaded and run frame by frame against a launcher state without a
// window (a platform record of the input's pixel ratio), up to the
// script's end; a malformed command is refused, never acted on.
#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/ui_script.h"
#include "launcher/state/launcher_state.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sdl = SDL_Init(SDL_INIT_EVENTS) == 0;
    (void)sdl;
    static std::unique_ptr<LauncherState> state(new LauncherState);
    const std::string text((const char*)data, size);
    oui_state_init(state.get(), nullptr, nullptr, nullptr);
    LauncherPlatform platform;
    std::memset(&platform, 0, sizeof platform);
    platform.pixel_ratio = 1.0f + (float)(fuzz_hash(data, size) % 3);
    // A window of an ordinary size: clicks are checked against
    // it, so without one every click would be refused before it acts.
    platform.logical_width = 1280;
    platform.logical_height = 720;
    oui_script_load_text(text.c_str());
    const int commands = oui_script_command_count();
    fuzz_check(commands >= 0 && commands <= 64, "a script has at most 64 commands");
    // Every command, its waits and one frame more; nothing runs after quit.
    for (int frame = 0; frame < 4 * 64 + 8 && oui_script_active(); frame++) {
        if (oui_script_step(&platform, state.get())) break;
        float x, y;
        oui_script_mouse(&x, &y);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    oui_script_wants_quit(nullptr);
    fuzz_check(state->current_player >= 0 && state->current_player <= 7, "the player is one of eight");
    oui_script_load_text(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return 0;
}
