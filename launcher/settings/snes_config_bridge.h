// The SNES title's settings bridge to config.ini: the launcher reads its
// keys into the DesktopConfig at start and writes back only the keys whose
// values changed since the start-up snapshot. Other consoles: no-ops.
#pragma once

struct DesktopConfig;
struct LauncherDescriptor;

void oui_settings_from_config_ini(DesktopConfig* config, const LauncherDescriptor* desc);
void oui_settings_to_config_ini(const DesktopConfig* final_settings, const DesktopConfig* snapshot,
                                const LauncherDescriptor* desc);
