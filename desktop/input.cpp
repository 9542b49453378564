// Commands, joypad words and the volume step. Pads and seats are in
// input_pads.cpp, gestures in input_gesture.cpp.
#include "desktop/input.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "desktop/audio_device.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/sdl_backend.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "desktop/window_fullscreen.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/host_log.h"
#include "runtime/state/osd.h"
#include "runtime/state/savestate.h"
#include "runtime/state/statemenu.h"

// Turns command numbers into joypad bits and hotkey actions. input_key_event_command gives the
// number for a key, and input_handle_command acts on it: player buttons set or clear bits in the
// shared words, turbo follows its key, and the other hotkeys act on the press alone. Players 1 and
// 2 share one 32-bit word at 12 bits each, while later players have a word apiece. Presses are
// also collected in s_presses until input_take_presses empties it. Several hotkeys only raise a
// request flag instead of doing the work during event handling.
uint32_t g_keyboard_word;
uint32_t g_gamepad_word;
uint16_t g_command_words[INPUT_SEATS];
uint16_t g_gamepad_words[INPUT_SEATS];

static bool s_cursor_shown = true;
// Kept apart from the held words because a release clears a bit there but not here.
static InputPresses s_presses;

// Command offset k of a player's range sets this joypad bit.
static const uint8_t k_command_bit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

// Returns a zero-based player, or -1 for a command that is not a player button. From player 3 on,
// each block of 12 is one player: 81 gives 0 / 12 + 2 = 2, and 152 gives 71 / 12 + 2 = 7.
int input_command_player(uint32_t command)
{
    if (command >= 1 && command <= 12) return 0;
    if (command >= 13 && command <= 24) return 1;
    if (command >= CMD_CONTROLS_P3 && command <= CMD_LAST) return (int)((command - CMD_CONTROLS_P3) / 12) + 2;
    return -1;
}

uint32_t input_command_bit(uint32_t command)
{
    // The bit is relative to the player. Command 15 is offset (15 - 1) % 12 = 2, whose table entry
    // 6 gives 0x40; input_handle_command then shifts it to 0x40000 for player 2.
    if (command >= 1 && command <= 24) return 1u << k_command_bit[(command - 1) % 12];
    if (command >= CMD_CONTROLS_P3 && command <= CMD_LAST) return 1u << k_command_bit[(command - CMD_CONTROLS_P3) % 12];
    return 0;
}

int input_command_slot(uint32_t command)
{
    // Load 25 gives slot 1 and Load 44 gives slot 20.
    if (command >= CMD_LOAD && command < CMD_LOAD + 20) return (int)(command - CMD_LOAD) + 1;
    if (command >= CMD_SAVE && command < CMD_SAVE + 20) return (int)(command - CMD_SAVE) + 1;
    return -1;
}

uint16_t input_key_event_command(int32_t sdl_key_code, uint32_t sdl_mod_state)
{
    uint16_t command = input_key_command_lookup(sdl_key_code, sdl_mod_state);
    int player = input_command_player(command);
    // Hotkeys (player -1) and players 3 to 8 pass through unchanged. Without this test, a button
    // rebound in keybinds.ini would still answer to its built-in key as well.
    if ((player == 0 || player == 1) && g_config.source[player] == INPUT_SOURCE_KEYBOARD &&
        !config_key_row_given(1 + player))
        return 0;
    return command;
}

// An allow-list: a new hotkey stays blocked in restricted mode until it is added here. Player
// buttons are handled before this is asked, so they keep working.
static bool restricted_allows(uint32_t command)
{
    switch (command) {
    case CMD_FULLSCREEN:
    case CMD_WINDOW_BIGGER:
    case CMD_WINDOW_SMALLER:
    case CMD_DISPLAY_PERF:
    case CMD_VOLUME_UP:
    case CMD_VOLUME_DOWN:
    case CMD_SCREENSHOT: return true;
    default: return false;
    }
}

static void toggle_fullscreen()
{
    // Off clears either full-screen kind; on uses the desktop's mode.
    if (g_window_flags & SDL_WINDOW_FULLSCREEN) g_window_flags &= ~(uint32_t)SDL_WINDOW_FULLSCREEN_DESKTOP;
    else g_window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    bool on = (g_window_flags & SDL_WINDOW_FULLSCREEN) != 0;
    if (g_window) window_set_fullscreen(g_window, on);
    SDL_ShowCursor(s_cursor_shown ? SDL_DISABLE : SDL_ENABLE);
    s_cursor_shown = !s_cursor_shown;
    g_fullscreen_changed = true;
    // Back on, the full-screen kind the settings gave (2, with a mode
    // change) stays: only the on-off state is the player's change.
    static uint8_t s_fullscreen_kind = 1;
    // With a setting of 2, switching off stores 2 here and writes 0, and switching on again writes
    // 2 back. A game that started in a window gets 1.
    if (!on && g_config.fullscreen) s_fullscreen_kind = g_config.fullscreen;
    g_config.fullscreen = on ? s_fullscreen_kind : 0;
    config_mark_changed("Fullscreen");
}

// A save into a slot the save-state menu lists goes through the menu's own
// save, which also writes the slot's thumbnail: a hotkey save must not leave
// the picture of an older save beside the new state (nor no picture at all).
static bool save_slot(int slot)
{
    // Slots outside the menu's list have no row there, so they are saved directly. In
    // savestate_slot_saveload, 1 saves and 2 loads.
    if (slot < 0 || slot > STATEMENU_QUICK_ENTRY) return savestate_slot_saveload(1, slot);
    char path[512];
    savestate_slot_path(slot, path, sizeof path);
    std::printf("*** Saving slot %d: %s\n", slot, path);
    host_log("savestate save: %s", path);
    if (statemenu_save_slot(slot)) return true;
    if (savestate_last_error()[0]) host_log("savestate save failed: %s", savestate_last_error());
    return false;
}

void input_slot_hotkey(bool save, int slot)
{
    // The slot is named as the save-state menu's row for the same file.
    char name[16], toast[96], path[512];
    statemenu_entry_name(slot, false, name, sizeof name);
    if (!save) {
        savestate_slot_path(slot, path, sizeof path);
        char fallback[1100];
        struct stat st;
        // Looks at the path savestate_read_path returns, which can differ from the slot's own. A
        // missing file and one of zero length both count as empty.
        if (stat(savestate_read_path(path, fallback, sizeof fallback), &st) != 0 || st.st_size == 0) {
            std::printf("*** Slot %d is empty: %s\n", slot, path);
            std::snprintf(toast, sizeof toast, "%s empty", name);
            osd_toast(toast, 2000);
            host_log("slot hotkey: %s", toast);
            return;
        }
    }
    if (save ? save_slot(slot) : savestate_slot_saveload(2, slot)) {
        std::snprintf(toast, sizeof toast, "%s %s", name, save ? "saved" : "loaded");
        osd_toast(toast, 2000);
        // Only a load replaces the state of the running game, so only a load resets the hooks.
        if (!save) desktop_reset_hooks_after_load();
    } else {
        std::snprintf(toast, sizeof toast, "%s not %s: %s", name, save ? "saved" : "loaded", savestate_last_reason());
        osd_toast(toast, 4000);
    }
    host_log("slot hotkey: %s", toast);
}

void input_note_press(int player, uint32_t bit)
{
    // The mask keeps a stray high bit of player 1 out of player 2's half. For player 2, bit 0x100
    // becomes 0x100000. Players outside 0 to 7 are ignored.
    if (player == 0 || player == 1) s_presses.ports |= (bit & 0xFFFu) << (12 * player);
    else if (player > 1 && player < INPUT_SEATS) s_presses.seats[player] |= (uint16_t)bit;
}

InputPresses input_take_presses()
{
    InputPresses taken = s_presses;
    s_presses = InputPresses{};
    return taken;
}

void input_handle_command(uint32_t command, bool down)
{
    if (command == 0) return;
    int player = input_command_player(command);
    if (player >= 0) {
        uint32_t bit = input_command_bit(command);
        if (down) input_note_press(player, bit);
        if (player <= 1) {
            // Shifted only after the press was noted, because input_note_press does its own shift
            // and would otherwise move the bit twice.
            bit <<= 12 * player;
            if (down) g_keyboard_word |= bit;
            else g_keyboard_word &= ~bit;
        } else {
            if (down) g_command_words[player] |= (uint16_t)bit;
            else g_command_words[player] &= (uint16_t)~bit;
        }
        return;
    }
    if (command > CMD_OPEN_LAUNCHER) return;
    if (g_restricted_mode && !restricted_allows(command)) return;
    // Turbo lasts while the key is held, so this has to come before the test that drops releases.
    if (command == CMD_TURBO) {
        g_turbo = down;
        return;
    }
    if (!down) return;
    if (command >= CMD_LOAD && command < CMD_LOAD + 20) {
        input_slot_hotkey(false, input_command_slot(command));
        return;
    }
    if (command >= CMD_SAVE && command < CMD_SAVE + 20) {
        input_slot_hotkey(true, input_command_slot(command));
        return;
    }
    switch (command) {
    case CMD_FULLSCREEN: toggle_fullscreen(); break;
    case CMD_RESET: desktop_console_reset(); break;
    case CMD_PAUSE:
        g_paused = !g_paused;
        // Cleared here so that a plain pause following a dimmed one does not stay dimmed. Either
        // pause key also resumes a game the other one paused.
        g_pause_dimmed = false;
        break;
    case CMD_PAUSE_DIMMED:
        g_paused = !g_paused;
        g_pause_dimmed = g_paused;
        if (g_paused) video_present_paused();
        break;
    case CMD_WINDOW_BIGGER: video_fit_window_to_display(+1); break;
    case CMD_WINDOW_SMALLER: video_fit_window_to_display(-1); break;
    case CMD_DISPLAY_PERF: osd_toggle_fps(); break;
    case CMD_TOGGLE_RENDERER:
        g_ppu_render_flags ^= 1u;
        std::printf("New renderer = %x\n", g_ppu_render_flags & 1u);
        // The flag word itself reaches the PPU at the next output set-up.
        g_ppu_fast_renderer_mirror = ((g_ppu_render_flags & 1u) || g_wide_on) ? 1 : 0;
        break;
    case CMD_TOGGLE_WIDESCREEN:
        std::printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
        break;
    case CMD_VOLUME_UP: audio_step_volume(+1); break;
    case CMD_VOLUME_DOWN: audio_step_volume(-1); break;
    case CMD_SAVE_STATE_MENU: g_request_state_browser = true; break;
    case CMD_REWIND: g_request_rewind = true; break;
    case CMD_SCREENSHOT: video_request_screenshot(); break;
    case CMD_OPEN_LAUNCHER:
        if (g_title && g_title->ingame_launcher) g_request_ingame_launcher = true;
        break;
    default: break;
    }
}

void audio_step_volume(int direction)
{
    // Steps by 5 and clamps: 98 going up gives 103, held to 100; 3 going down gives -2, held to 0.
    // At a limit the level is still shown, so the key press gets an answer.
    int v = g_config.volume + 5 * direction;
    if (v < 0) v = 0;
    if (v > 100) v = 100;
    g_config.volume = v;
    g_volume_changed = true;
    config_mark_changed("Volume");
    audio_set_volume_percent();
    osd_show_volume(g_config.volume);
}
