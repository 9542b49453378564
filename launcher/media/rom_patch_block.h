// The "ROM PATCH" block that the Mods page shows for titles that allow a ROM
// patch (nothing is drawn otherwise).
#pragma once

struct LauncherState;
struct ThemePalette;

void oui_rom_patch_section(LauncherState* state, const ThemePalette* theme);
