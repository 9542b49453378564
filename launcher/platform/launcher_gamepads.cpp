// Launcher gamepads over SDL2's game-controller API (see the header). Every
// SDL failure is silent: the pad is listed without being kept open, or its
// gyroscope stays off.
#include "launcher/platform/launcher_gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/input/bind_capture.h"
#include "launcher/widgets/text_utils.h"

namespace {

// Keeps connected game controllers open in a fixed slot table and describes them to the launcher,
// with a gyroscope reading where one is to be had. oui_gamepads_refresh matches SDL's device list
// to s_slots by instance id, opens newcomers, reads sensors and then closes slots whose pad was
// not listed. Sensor calls go through g_oui_gyro_ops, and the SDL versions find the controller by
// id, so they work only while it is open. The frame's pad list is a separate copy, set and read
// through its own two functions.
SDL_GameController* pad_of(uint32_t id) { return SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(id)); }

bool sdl_has_gyro(uint32_t id)
{
    SDL_GameController* pad = pad_of(id);
    return pad && SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO);
}

int sdl_set_gyro(uint32_t id, bool on)
{
    SDL_GameController* pad = pad_of(id);
    return pad ? SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) : -1;
}

int sdl_read_gyro(uint32_t id, float out[3])
{
    SDL_GameController* pad = pad_of(id);
    return pad ? SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, out, 3) : -1;
}

const OuiGyroOps kSdlGyro = {sdl_has_gyro, sdl_set_gyro, sdl_read_gyro};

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

// The gyroscope goes off first, because the SDL call looks the pad up by id and would find nothing
// after the close. Clearing the slot makes it free again.
void close_slot(GamepadSlot& s)
{
    if (!s.pad) return;
    if (s.gyro_enabled) g_oui_gyro_ops->set_enabled(s.instance_id, false);
    SDL_GameControllerClose(s.pad);
    s = GamepadSlot{};
}

}  // namespace

const OuiGyroOps* g_oui_gyro_ops = &kSdlGyro;

int oui_gamepads_refresh(ConnectedPad* pads, int capacity, bool gyro)
{
    if (!pads || capacity < 1) return 0;
    if (capacity > LAUNCHER_MAX_PADS) capacity = LAUNCHER_MAX_PADS;
    // Clears the entries that may be filled, so a pad without a reading keeps has_gyro_sample at
    // 0.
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
        // A new pad takes the first free slot. With none free, or when the open fails, it stays in
        // the list without a slot and the next refresh tries again.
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
                    // SDL allocates the mapping string for the caller, who must free it.
                    if (mapping) SDL_free(mapping);
                } else {
                    slot = nullptr;
                }
            }
        }
        if (!slot) continue;
        const OuiGyroOps& g = *g_oui_gyro_ops;
        if (gyro) {
            // The flag is set only when enabling answers 0, so a pad that refused is asked again
            // on the next refresh.
            if (!slot->gyro_enabled && g.has_gyro(slot->instance_id))
                slot->gyro_enabled = g.set_enabled(slot->instance_id, true) == 0 ? 1 : 0;
            float data[3];
            if (slot->gyro_enabled && g.read(slot->instance_id, data) == 0) {
                p.has_gyro_sample = 1;
                p.gyro_sample = data[2];
            }
        } else if (slot->gyro_enabled) {
            g.set_enabled(slot->instance_id, false);
            slot->gyro_enabled = 0;
        }
    }
    // Slots are checked against the pads described in this call, so a pad left out because
    // capacity was reached is closed as well.
    for (GamepadSlot& s : s_slots) {
        if (!s.pad) continue;
        bool listed = false;
        for (int k = 0; k < count && !listed; k++) listed = pads[k].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return count;
}

bool oui_gamepad_idle(uint32_t id) { return !find_slot(id) || bind_pad_idle(static_cast<int>(id)); }

uint32_t oui_gamepad_buttons(uint32_t id)
{
    if (!find_slot(id)) return 0;
    // Keeps the low 26 bits, 0 to 25, whatever else the capture code reports.
    return bind_pad_buttons(static_cast<int>(id)) & ((1u << LAUNCHER_PAD_BUTTONS) - 1);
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
    // Passing back the array from oui_connected_pads skips the copy, as memcpy may not overlap; a
    // count of 0 never reads pads, which may then be null.
    if (pads != s_frame_pads && count) std::memcpy(s_frame_pads, pads, sizeof(ConnectedPad) * static_cast<size_t>(count));
    s_frame_count = count;
}
