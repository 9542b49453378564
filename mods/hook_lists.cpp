// Hook lists and plugin installation.
//
// Owns g_mod_apu_port_hooks, g_mod_frame_hooks, g_mod_start_hooks and
// g_mod_hook_counter. The runners sit on the machine's APU-port write path
// and at every frame end: with empty lists they return after one comparison,
// and they never allocate, lock or log.
#include "mods/hook_lists.h"

#include "mods/catalog.h"
#include "mods/mod_catalog.h"

namespace {

// Constant-initialised (an empty vector needs no constructor call), so the
// runners can be reached before any static initialiser has run.
std::vector<ModApuPortHook> g_mod_apu_port_hooks;
std::vector<ModFrameHook> g_mod_frame_hooks;
std::vector<ModFrameHook> g_mod_start_hooks;

}  // namespace

uint32_t g_mod_hook_counter;

std::vector<ModApuPortHook>& mod_apu_port_hook_list() { return g_mod_apu_port_hooks; }
std::vector<ModFrameHook>& mod_frame_hook_list() { return g_mod_frame_hooks; }
std::vector<ModFrameHook>& mod_start_hook_list() { return g_mod_start_hooks; }

void mod_install_plugins() {
    ModCatalog& c = mod_catalog();
    if (!c.active) return;
    g_mod_frame_hooks.clear();
    g_mod_apu_port_hooks.clear();
    g_mod_hook_counter = 0;
    // By index: a start hook may itself append to any list.
    for (size_t i = 0; i < g_mod_start_hooks.size(); ++i)
        if (ModFrameHook hook = g_mod_start_hooks[i]) hook();
    for (const ModTrustedPlugin& plugin : c.applied.plugins)
        if (plugin.install) plugin.install();
}

int32_t mod_run_apu_port_hooks(uint16_t address, uint8_t value) {
    if (g_mod_apu_port_hooks.empty()) return 0;
    for (ModApuPortHook hook : g_mod_apu_port_hooks)
        if (hook && hook(address, value)) return 1;
    return 0;
}

void mod_run_frame_hooks() {
    if (g_mod_frame_hooks.empty()) return;
    for (ModFrameHook hook : g_mod_frame_hooks)
        if (hook) hook();
}
