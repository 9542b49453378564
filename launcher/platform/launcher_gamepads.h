// The launcher's gamepads: every connected pad is kept open while the
// launcher runs (navigation, assignment to players, binding capture), with
// its gyroscope switched on when the title declares motion controls.
// UI thread only; the slot table is process-wide and starts empty each run.
#pragma once
#include <cstdint>

enum { LAUNCHER_MAX_PADS = 8, LAUNCHER_PAD_BUTTONS = 26 };

struct ConnectedPad {
    uint32_t instance_id;
    char name[64];       // "Gamepad" when SDL gives none
    char guid[40];       // SDL's GUID text
    int32_t has_gyro_sample;
    float gyro_sample;   // third axis of this frame's reading
};

// Describes up to min(capacity, 8) connected pads, opening new ones and
// closing slots of pads that went away. Returns the count described.
int oui_gamepads_refresh(ConnectedPad* pads, int capacity, bool gyro_enabled);
// True when the pad is not open, or no button is pressed and every axis is
// within -7,999..+7,999: the binding capture's rule (bind_pad_idle), which
// its release waits and Auto Map go by.
bool oui_gamepad_idle(uint32_t instance_id);
// Bit i: SDL gamepad button i pressed (SDL2 has buttons 0..20; 21..25 never
// show); 0 when the pad is not open.
uint32_t oui_gamepad_buttons(uint32_t instance_id);
void oui_gamepads_close();

// The gyroscope calls of a kept pad, by instance id: SDL's by default; a
// test puts a table of its own here (SDL2's virtual pads have no sensor).
// Each answers 0 for success, as SDL does.
struct OuiGyroOps {
    bool (*has_gyro)(uint32_t instance_id);
    int (*set_enabled)(uint32_t instance_id, bool on);
    int (*read)(uint32_t instance_id, float out[3]);
};
extern const OuiGyroOps* g_oui_gyro_ops;

// The pads of the current frame, as the frame loop last refreshed them.
const ConnectedPad* oui_connected_pads(int* count);
void oui_set_connected_pads(const ConnectedPad* pads, int count);
