// The command rows shared by key bindings, pad bindings, hotkeys and the
// launcher, and the default key of every command.
#include <SDL.h>

#include "desktop/config.h"
#include "desktop/config_internal.h"

// Groups command numbers into named runs (name, first number, count) and derives default keys from
// a command number. Rows are not in numeric order: ControlsP3 starts at 81, right after
// OpenLauncher at 80, so a row's position says nothing about its numbers. config_default_key picks
// an SDL key and passes it through config_pack_key, so defaults share one 16-bit form.
const KeyCommandRow KeyCommandTable[KEY_COMMAND_ROWS] = {
    {"Null", 0, 65535},
    {"Controls", 1, 12},
    {"ControlsP2", 13, 12},
    {"ControlsP3", 81, 12},
    {"ControlsP4", 93, 12},
    {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},
    {"ControlsP7", 129, 12},
    {"ControlsP8", 141, 12},
    {"Load", 25, 20},
    {"Save", 45, 20},
    {"Fullscreen", 65, 1},
    {"Reset", 66, 1},
    {"Pause", 67, 1},
    {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},
    {"WindowBigger", 70, 1},
    {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},
    {"VolumeDown", 76, 1},
    {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},
    {"ToggleWidescreen", 74, 1},
    {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},
    {"Screenshot", 79, 1},
    {"OpenLauncher", 80, 1},
};

uint16_t config_pack_key(int32_t key_code, uint16_t mods)
{
    uint16_t packed = static_cast<uint16_t>(key_code & PACKED_KEY_CODE_MASK);
    // SDL marks keys without a character with bit 30, which 16 bits cannot hold, so this flag
    // replaces it. Otherwise SDLK_UP (0x40000052) would pack like character code 0x52.
    if (key_code & SDLK_SCANCODE_MASK) packed |= PACKED_KEY_SCANCODE;
    // The modifiers are ORed in untranslated, so callers must pass PACKED_KEY_ bits, not SDL's
    // KMOD_ values.
    return static_cast<uint16_t>(packed | mods);
}

// Default key of one command, 0 for none.
uint16_t config_default_key(uint16_t command, bool alt_hotkeys, bool open_launcher_key)
{
    // Indexed by offset from CMD_CONTROLS_P1, so the order must follow the command numbers.
    static const int32_t kPlayer1[12] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                         SDLK_x,  SDLK_z,    SDLK_s,    SDLK_a,     SDLK_c,      SDLK_v};
    if (command >= CMD_CONTROLS_P1 && command < CMD_CONTROLS_P1 + 12)
        return config_pack_key(kPlayer1[command - CMD_CONTROLS_P1], 0);
    if (command >= CMD_LOAD && command < CMD_LOAD + 10) {
        int slot = command - CMD_LOAD;  // 0-based
        // With alt_hotkeys, slots 6 and 7 swap keys with the save-state menu and rewind, which
        // take F7 and F8.
        if (alt_hotkeys && slot == 6) return config_pack_key(SDLK_F11, 0);
        if (alt_hotkeys && slot == 7) return config_pack_key(SDLK_F12, 0);
        return config_pack_key(SDLK_F1 + slot, 0);
    }
    // Shift is part of the packed value, so Shift+F7 never equals plain F7 and needs no
    // alt_hotkeys case.
    if (command >= CMD_SAVE && command < CMD_SAVE + 10)
        return config_pack_key(SDLK_F1 + (command - CMD_SAVE), PACKED_KEY_SHIFT);
    switch (command) {
    case CMD_FULLSCREEN: return config_pack_key(SDLK_RETURN, PACKED_KEY_ALT);
    case CMD_RESET: return config_pack_key(SDLK_r, PACKED_KEY_CTRL);
    case CMD_PAUSE: return config_pack_key(SDLK_p, PACKED_KEY_SHIFT);
    case CMD_PAUSE_DIMMED: return config_pack_key(SDLK_p, 0);
    case CMD_TURBO: return config_pack_key(SDLK_TAB, 0);
    case CMD_DISPLAY_PERF: return config_pack_key(SDLK_f, 0);
    case CMD_TOGGLE_RENDERER: return config_pack_key(SDLK_r, 0);
    case CMD_TOGGLE_WIDESCREEN: return config_pack_key(SDLK_w, PACKED_KEY_ALT);
    case CMD_VOLUME_UP: return config_pack_key(SDLK_KP_PLUS, 0);
    case CMD_VOLUME_DOWN: return config_pack_key(SDLK_KP_MINUS, 0);
    case CMD_SAVE_STATE_MENU: return config_pack_key(alt_hotkeys ? SDLK_F7 : SDLK_F11, 0);
    case CMD_REWIND: return config_pack_key(alt_hotkeys ? SDLK_F8 : SDLK_F12, 0);
    case CMD_OPEN_LAUNCHER: return open_launcher_key ? config_pack_key(SDLK_l, PACKED_KEY_CTRL) : 0;
    // Also reached by Load and Save offsets 10 to 19, which have no default key.
    default: return 0;
    }
}
