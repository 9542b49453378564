// The rules of the controller page's optional cards and of the PlayStation
// key table (see controller_cards.h). Plain functions over the launcher
// state and the connected-pad list; nothing here draws or writes a file.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "launcher/input/bind_model.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/controller_cards.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "mods/provider.h"

// Shares its row order with g_camera_pad_defaults: index 3 is "Look right" here and "Right stick
// right" there, so a row must move in both.
const char* const g_camera_action_names[CAMERA_ROWS] = {
    "Look up",  "Look down", "Look left",       "Look right",     "Roll left",  "Roll right",
    "Zoom in",  "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D",
};
const char* const g_camera_pad_defaults[CAMERA_ROWS] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-", "-", "-",
};

bool oui_cfg_pak_shown(const LauncherState* s, int seat) { return s && seat >= 0 && seat < oui_pad_port_count(s); }

// The mouse card needs a title with mouse support and a seat played from the keyboard. The seat
// range is tested before the seat is used as an index.
bool oui_cfg_mouse_shown(const LauncherState* s, int seat)
{
    return s && s->desc.mouse && seat >= 0 && seat < BIND_SEATS &&
           s->input.bind.seats[seat].input_source == BIND_SOURCE_KEYBOARD;
}

// The motion sensor and the camera keys belong to the first player alone.
bool oui_cfg_motion_shown(const LauncherState* s, int seat) { return s && seat == 0 && s->desc.motion; }

bool oui_cfg_camera_shown(const LauncherState* s, int seat)
{
    return s && seat == 0 && oui_camera_feature_index(s->mod_provider) >= 0;
}

// Returns the first feature that is both enabled and takes camera input, or -1. A row that cannot
// be read is passed over, and a provider lacking either callback counts as having no features.
int oui_camera_feature_index(const ModProviderOps* m)
{
    if (!m || !m->feature_count || !m->feature_row) return -1;
    const int n = mods_count_features(m);
    for (int i = 0; i < n; i++) {
        ModFeatureRow row;  // zeroed by the read
        if (mods_read_feature(m, i, &row) && row.enabled && row.camera_input) return i;
    }
    return -1;
}

// Finds the seat's pad by instance or, ignoring case, by GUID, then turns its reading into a
// clamped output. The result points into pads, so it must not outlive that list.
GyroReadout oui_gyro_readout(const BindSeat& seat, const ConnectedPad* pads, int count, float sensitivity)
{
    GyroReadout r = {GYRO_NO_PAD, nullptr, 0, 0};
    if (seat.input_source == BIND_SOURCE_GAMEPAD && pads) {
        for (int i = 0; i < count && !r.pad; i++) {
            const ConnectedPad& p = pads[i];
            // SDL2 numbers joysticks from 0: a negative instance means none.
            const bool same_instance = seat.pad_instance >= 0 && p.instance_id == static_cast<uint32_t>(seat.pad_instance);
            const bool same_model = seat.pad_guid[0] && strcasecmp(p.guid, seat.pad_guid) == 0;
            if (same_instance || same_model) r.pad = &p;
        }
    }
    if (!r.pad) return r;
    r.source = r.pad->has_gyro_sample ? GYRO_PAD_WITH_SAMPLE : GYRO_PAD_WITHOUT_SAMPLE;
    r.rate = r.pad->has_gyro_sample ? r.pad->gyro_sample : 0;
    // The sign is reversed on purpose of scale and direction: a rate of -0.5 at sensitivity 1
    // gives +64.
    float o = -r.rate * 128 * sensitivity;
    // Written as a negated comparison because every ordered comparison with NaN is false; a plain
    // o < -limit would let NaN through. The test o != o then separates NaN from a value that is
    // too low.
    if (!(o >= -GYRO_OUTPUT_LIMIT)) o = o != o ? 0 : -GYRO_OUTPUT_LIMIT;  // a NaN reading counts as rest
    if (o > GYRO_OUTPUT_LIMIT) o = GYRO_OUTPUT_LIMIT;
    if (r.rate != r.rate) r.rate = 0;
    r.output = o;
    return r;
}

GyroMeter oui_gyro_meter(float available, float output)
{
    GyroMeter m;
    m.width = available < GYRO_METER_MAX_WIDTH ? (available > 0 ? available : 0) : GYRO_METER_MAX_WIDTH;
    m.height = GYRO_METER_HEIGHT;
    m.centre = m.width / 2;
    // Five ticks a fifth of the width apart: a width of 200 has its centre at 100 and ticks at 20,
    // 60, 100, 140 and 180.
    for (int k = -2; k <= 2; k++) m.ticks[k + 2] = m.centre + k * m.width * 0.2f;
    m.bar = output != 0;
    // Full output reaches the edge: at width 200, half the limit puts the needle at 150. An output
    // clamped by oui_gyro_readout therefore stays inside the meter.
    m.needle = m.centre + m.width * (output / GYRO_OUTPUT_LIMIT) / 2;
    return m;
}

void oui_gyro_readout_text(const GyroReadout& r, char* out, size_t size)
{
    std::snprintf(out, size, "Output %+.0f / 1536   Sensor %+.2f rad/s", r.output, r.rate);
}

const char* oui_gyro_status_line(const GyroReadout& r)
{
    if (r.source == GYRO_PAD_WITH_SAMPLE) return r.pad->name;
    return r.source == GYRO_PAD_WITHOUT_SAMPLE ? "Selected controller has no gyro sensor" : "No gyro controller detected";
}

// "None" comes first with value -1, so a button's value is its profile index, not its place in the
// list. A null profile gives "None" alone, and max bounds the whole list.
int oui_mouse_button_items(const ConsoleProfile* p, OuiComboItem* out, int max)
{
    int n = 0;
    if (n < max) out[n++] = {-1, "None"};
    for (int i = 0; p && i < p->button_count && n < max; i++) out[n++] = {i, p->buttons[i].name};
    return n;
}

const char* oui_mouse_button_name(const ConsoleProfile* p, int32_t value)
{
    return p && value >= 0 && value < p->button_count ? p->buttons[value].name : "None";
}

// Lists the actions whose label equals that of the given binding, and returns how many names were
// written.
int oui_psx_also_bound(const LauncherInputState* b, int seat, int action, int slot, const char* const* names, char* out,
                       size_t size)
{
    if (size) out[0] = 0;
    if (!b || !names || seat < 0 || seat >= BIND_SEATS || action < 0 || action >= 24 || slot < 0 || slot > 1 || !size)
        return 0;
    const char* label = b->bind_labels[slot][seat][action];
    // Unbound entries share one label, so without this test they would all be reported as bound
    // together.
    if (!label[0] || !std::strcmp(label, "(unbound)")) return 0;
    size_t len = 0;
    int listed = 0;
    for (int k = 0; k < 24; k++) {
        bool match = false;
        // Only the asked cell itself is left out, so the action is listed too when its other slot
        // has the same label. A match in both slots still gives one name.
        for (int m = 0; m < 2; m++)
            if (!(k == action && m == slot) && !std::strcmp(b->bind_labels[m][seat][k], label)) match = true;
        if (!match) continue;
        const char* name = names[k] ? names[k] : "?";
        const size_t add = (listed ? 2 : 0) + std::strlen(name);
        // Stops before a name that would not fit whole, the + 1 being the NUL, so len stays exact.
        // "Up" adds 2 and then "Down" adds 6 with its separator.
        if (len + add > ALSO_BOUND_LIMIT || len + add + 1 > size) break;
        std::snprintf(out + len, size - len, "%s%s", listed ? ", " : "", name);
        len += add;
        listed++;
    }
    return listed;
}
