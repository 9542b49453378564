// Boot-timing marks (see the header). UI thread only; the decision is taken
// once per process.
#include "launcher/shell/boot_timing.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {
// Measures start-up steps with SDL's performance counter and prints them to stderr. The first call
// settles s_state and the baselines, which later calls reuse.
enum { UNDECIDED, OFF, ON };
int s_state = UNDECIDED;
Uint64 s_frequency, s_first, s_previous;
}  // namespace

void oui_boot_timing_mark(const char* label)
{
    if (s_state == UNDECIDED) {
        const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        // An empty first variable falls through to the second, but "0" in the first ends the
        // search: tracing stays off even if the second holds "1".
        if (!v || !*v) v = std::getenv("QVX_BOOT_TIMING");
        s_state = v && *v && v[0] != '0' ? ON : OFF;
        if (s_state == ON) {
            s_frequency = SDL_GetPerformanceFrequency();
            if (s_frequency == 0) {
                s_state = OFF;
                return;
            }
            s_first = s_previous = SDL_GetPerformanceCounter();
        }
    }
    if (s_state != ON) return;
    Uint64 now = SDL_GetPerformanceCounter();
    double step = static_cast<double>(now - s_previous) * 1000.0 / static_cast<double>(s_frequency);
    double total = static_cast<double>(now - s_first) * 1000.0 / static_cast<double>(s_frequency);
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total,
                 label && *label ? label : "?");
    std::fflush(stderr);
    // Taken before the print, so the time spent printing counts towards the next step.
    s_previous = now;
}
