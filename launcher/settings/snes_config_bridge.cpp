// The SNES settings bridge (see the header). The host already hands the
// launcher every config.ini value it owns and writes them back itself; the
// launcher's own keys ([Sound] Msu1Enabled and Msu1Dir, [Graphics]
// Renderer, the seats' GUIDs and deadzones) are the settings pages'. Until
// they read and write those keys, the bridge touches no file, so a launcher
// run leaves config.ini as the host left it.
#include "launcher/settings/snes_config_bridge.h"

void oui_settings_from_config_ini(DesktopConfig*, const LauncherDescriptor*) {}

void oui_settings_to_config_ini(const DesktopConfig*, const DesktopConfig*, const LauncherDescriptor*) {}
