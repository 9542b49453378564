// Launcher gamepads over SDL2's game-controller API (see the header). Every
// SDL failure is silent: the pad is listed without being kept open, or its
// gyroscope stays off.
#include "launcher/platform/launcher_gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/widgets/text_utils.h"

namespace {

struct GamepadSlot {
    uint32_t instance_id;
    SDL_GameController* pad;  // null: free
    int gyro_enabled;
};

GamepadSlot s_slots[LAUNCHER_MAX_PADS];
ConnectedPad s_frame_pads[LAUNCHER_MAX_PADS];
int s_frame_count;

GamepadSlot* find_slot(uint32_t id)
{
    for (GamepadSlot& s : s_slots)
        if (s.pad && s.instance_id == id) return &s;
    return nullptr;
}

void close_slot(GamepadSlot& s)
{
    if (!s.pad) return;
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = GamepadSlot{};
}

}  // namespace

int oui_gamepads_refresh(ConnectedPad* pads, int capacity, bool gyro)
{
    if (!pads || capacity < 1) return 0;
    if (capacity > LAUNCHER_MAX_PADS) capacity = LAUNCHER_MAX_PADS;
    std::memset(pads, 0, sizeof(ConnectedPad) * static_cast<size_t>(capacity));
    int count = 0;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && count < capacity; i++) {
        if (!SDL_IsGameController(i)) continue;
        ConnectedPad& p = pads[count++];
        p.instance_id = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_GameControllerNameForIndex(i);
        oui_copy(p.name, name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), p.guid, sizeof p.guid);
        GamepadSlot* slot = find_slot(p.instance_id);
        if (!slot) {
            for (GamepadSlot& s : s_slots)
                if (!s.pad) {
                    slot = &s;
                    break;
                }
            if (slot) {
                slot->pad = SDL_GameControllerOpen(i);
                if (slot->pad) {
                    slot->instance_id = p.instance_id;
                    slot->gyro_enabled = 0;
                    char* mapping = SDL_GameControllerMapping(slot->pad);
                    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                 p.instance_id, p.name, p.guid[0] ? p.guid : "unknown", mapping ? mapping : "");
                    if (mapping) SDL_free(mapping);
                } else {
                    slot = nullptr;
                }
            }
        }
        if (!slot) continue;
        if (gyro) {
            if (!slot->gyro_enabled && SDL_GameControllerHasSensor(slot->pad, SDL_SENSOR_GYRO))
                slot->gyro_enabled =
                    SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0 ? 1 : 0;
            float data[3];
            if (slot->gyro_enabled && SDL_GameControllerGetSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3) == 0) {
                p.has_gyro_sample = 1;
                p.gyro_sample = data[2];
            }
        } else if (slot->gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
            slot->gyro_enabled = 0;
        }
    }
    for (GamepadSlot& s : s_slots) {
        if (!s.pad) continue;
        bool listed = false;
        for (int k = 0; k < count && !listed; k++) listed = pads[k].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return count;
}

bool oui_gamepad_idle(uint32_t id)
{
    GamepadSlot* s = find_slot(id);
    if (!s) return true;
    if (oui_gamepad_buttons(id) != 0) return false;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
        int v = SDL_GameControllerGetAxis(s->pad, static_cast<SDL_GameControllerAxis>(a));
        if (v < -7999 || v > 7999) return false;
    }
    return true;
}

uint32_t oui_gamepad_buttons(uint32_t id)
{
    GamepadSlot* s = find_slot(id);
    if (!s) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < LAUNCHER_PAD_BUTTONS; b++)
        if (SDL_GameControllerGetButton(s->pad, static_cast<SDL_GameControllerButton>(b))) bits |= 1u << b;
    return bits;
}

void oui_gamepads_close()
{
    for (GamepadSlot& s : s_slots) close_slot(s);
    s_frame_count = 0;
}

const ConnectedPad* oui_connected_pads(int* count)
{
    if (count) *count = s_frame_count;
    return s_frame_pads;
}

void oui_set_connected_pads(const ConnectedPad* pads, int count)
{
    if (count < 0) count = 0;
    if (count > LAUNCHER_MAX_PADS) count = LAUNCHER_MAX_PADS;
    if (pads != s_frame_pads && count) std::memcpy(s_frame_pads, pads, sizeof(ConnectedPad) * static_cast<size_t>(count));
    s_frame_count = count;
}
