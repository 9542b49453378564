// The launcher bridge: builds DesktopConfig and LauncherDescriptor from
// g_config and the title, and copies the launcher's edits back.
#pragma once
#include <cstdint>

struct DesktopConfig;
struct LauncherDescriptor;

void launcher_bridge_build(DesktopConfig* cfg, LauncherDescriptor* desc, const char* config_path, int in_game);
void launcher_bridge_apply(const DesktopConfig* cfg, const char* config_path);
int32_t launcher_bridge_platform_info(const char* system_id, LauncherDescriptor* desc);

bool launcher_bridge_family_gameboy(const char* id);
bool launcher_bridge_family_gameboy_color(const char* id);
bool launcher_bridge_family_genesis(const char* id);
bool launcher_bridge_family_nds(const char* id);
bool launcher_bridge_family_nes(const char* id);
bool launcher_bridge_family_playstation(const char* id);
bool launcher_bridge_family_snes(const char* id);

// The start-up launcher: decides whether it runs, runs it and acts on its
// result. NONE: resolve the ROM as without a launcher; ROM: g_rom_path holds
// the ROM to run (not checked again); EXIT: end with *exit_code.
struct DesktopOptions;
enum { LAUNCHER_STARTUP_NONE = 0, LAUNCHER_STARTUP_ROM = 1, LAUNCHER_STARTUP_EXIT = 2 };
int launcher_bridge_startup(const DesktopOptions* options, const char* default_candidate, int* exit_code);
