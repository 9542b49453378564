// The hook lists the running machine consults, and the game-start step that
// fills them. Trusted plugins are code compiled into this program (see the
// registry in resolver.h); at game start the install function of every
// plugin of the applied resolution runs and appends its hooks here. The
// machine then calls in at two points: every CPU write to an APU port
// ($2140-$217F) and the end of every shown guest frame.
//
// Main thread only, no lock: hooks are added only at game start, never while
// a frame runs. Null entries are skipped.
#pragma once
#include <cstdint>
#include <vector>

// True: the hook consumed the write and the APU never sees it.
using ModApuPortHook = bool (*)(uint16_t address, uint8_t value);
using ModFrameHook = void (*)();

std::vector<ModApuPortHook>& mod_apu_port_hook_list();
std::vector<ModFrameHook>& mod_frame_hook_list();
// Run once at every game start, before the plugins are installed.
std::vector<ModFrameHook>& mod_start_hook_list();
// Set to 0 at every game start; the plugins' own count.
extern uint32_t g_mod_hook_counter;
