// The one place that knows which SDL the host is built against (SDL2). The
// rest of the host calls these names; a move to another SDL major version
// changes this file only.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>

// --- Gamepads -------------------------------------------------------------
using SdlGamepad = SDL_GameController;
using SdlJoystick = SDL_Joystick;
using SdlJoystickId = SDL_JoystickID;

enum : int {
    SDL_COMPAT_GAMEPAD_BUTTONS = 15,  // south .. d-pad right, the buttons both SDLs share
};

inline bool sdl_is_gamepad(int device_index) { return SDL_IsGameController(device_index) == SDL_TRUE; }
inline SdlGamepad* sdl_gamepad_open(int device_index) { return SDL_GameControllerOpen(device_index); }
inline void sdl_gamepad_close(SdlGamepad* pad) { SDL_GameControllerClose(pad); }
inline SdlJoystick* sdl_gamepad_joystick(SdlGamepad* pad) { return SDL_GameControllerGetJoystick(pad); }
inline SdlGamepad* sdl_gamepad_from_id(SdlJoystickId id) { return SDL_GameControllerFromInstanceID(id); }
inline const char* sdl_gamepad_name(SdlGamepad* pad) { return SDL_GameControllerName(pad); }
inline int sdl_gamepad_player_index(SdlGamepad* pad) { return SDL_GameControllerGetPlayerIndex(pad); }
inline SdlJoystick* sdl_joystick_open(int device_index) { return SDL_JoystickOpen(device_index); }
inline void sdl_joystick_close(SdlJoystick* js) { SDL_JoystickClose(js); }
inline SdlJoystickId sdl_joystick_id(SdlJoystick* js) { return SDL_JoystickInstanceID(js); }
inline const char* sdl_joystick_name(SdlJoystick* js) { return SDL_JoystickName(js); }
inline const char* sdl_joystick_name_for_index(int device_index) { return SDL_JoystickNameForIndex(device_index); }
inline int sdl_joystick_count() { return SDL_NumJoysticks(); }
inline SdlJoystickId sdl_joystick_id_for_index(int device_index) { return SDL_JoystickGetDeviceInstanceID(device_index); }
// Lower-case 32 hex digits.
inline void sdl_joystick_guid_string(SdlJoystick* js, char* out, int size)
{
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), out, size);
}
// A virtual pad for self-tests: returns the device index, or -1.
inline int sdl_attach_virtual_gamepad(const char* name, int axes, int buttons)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// --- Events ---------------------------------------------------------------
inline bool sdl_event_is_key_down(const SDL_Event& e) { return e.type == SDL_KEYDOWN; }
inline bool sdl_event_is_key_up(const SDL_Event& e) { return e.type == SDL_KEYUP; }
inline int32_t sdl_event_key_code(const SDL_Event& e) { return e.key.keysym.sym; }
inline bool sdl_event_key_repeat(const SDL_Event& e) { return e.key.repeat != 0; }
inline int sdl_event_wheel_y(const SDL_Event& e) { return e.wheel.y; }

// --- Audio ----------------------------------------------------------------
// SDL2 has no audio stream with a get-callback: the device callback fills
// SDL's buffer directly.
using SdlAudioDevice = SDL_AudioDeviceID;
inline void sdl_audio_pause(SdlAudioDevice dev, bool paused)
{
    if (dev) SDL_PauseAudioDevice(dev, paused ? 1 : 0);
}
// Mixes len bytes of signed 16-bit little-endian samples at gain 0..128.
inline void sdl_mix_s16(uint8_t* dst, const uint8_t* src, uint32_t len, int gain)
{
    SDL_MixAudioFormat(dst, src, AUDIO_S16LSB, len, gain);
}

// --- Video ----------------------------------------------------------------
inline int sdl_set_render_vsync(SDL_Renderer* r, int mode) { return SDL_RenderSetVSync(r, mode ? 1 : 0); }
inline bool sdl_window_is_fullscreen(SDL_Window* w)
{
    return w && (SDL_GetWindowFlags(w) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}
// Raises the window and gives it the keyboard itself: where no window
// manager runs, nothing else hands the focus on (under X a window that had
// it and closed leaves it to none).
inline void sdl_window_take_focus(SDL_Window* w)
{
    if (!w) return;
    SDL_RaiseWindow(w);
    SDL_SetWindowInputFocus(w);
}
