// Graphics presets a host offers (Low, Medium, High, Ultra): applying one
// through the host's hook, detecting the machine again, and turning the
// preset into "Custom" as soon as the player changes a setting a preset
// controls. The row itself is the display section's.
#pragma once
#include <cstdint>

struct LauncherState;

enum { OUI_PRESET_NONE = 0, OUI_PRESET_LOW = 1, OUI_PRESET_ULTRA = 4, OUI_PRESET_CUSTOM = 5 };

// 1 "Low" .. 4 "Ultra", 5 "Custom"; "" otherwise.
const char* oui_preset_name(int32_t preset);
// The mask offers one of the four and the apply hook exists.
bool oui_preset_available(const LauncherState* state);
bool oui_preset_offered(const LauncherState* state, int32_t preset);
void oui_preset_apply(LauncherState* state, int32_t preset);
void oui_preset_redetect(LauncherState* state);
// Once per frame before the row draws: takes the baseline, or turns a
// changed preset into Custom (remembering the preset it started from).
void oui_preset_track(LauncherState* state);
