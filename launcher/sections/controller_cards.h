// The controller page's optional cards (the accessory pak, the mouse, the
// motion sensor and the 3D camera keys) and the rules behind them and the
// PlayStation key table: which card shows for which seat, the gyro readout
// and its meter, the mouse-button choices, the "Also bound to" list.
//
// The rules (controller_card_rules.cpp) touch neither ImGui nor a file; the
// cards (controller_cards.cpp) draw and call the settings and binding model.
#pragma once
#include <cstddef>
#include <cstdint>

struct BindSeat;
struct ConnectedPad;
struct ConsoleProfile;
struct LauncherInputState;
struct LauncherState;
struct ModProviderOps;
struct OuiComboItem;
struct ThemePalette;

constexpr float GYRO_OUTPUT_LIMIT = 1536, GYRO_METER_MAX_WIDTH = 360, GYRO_METER_HEIGHT = 26;
constexpr int CAMERA_ROWS = 12;
// The "Also bound to" list stops before the name that would take it past
// this many characters.
constexpr size_t ALSO_BOUND_LIMIT = 159;

// ---- which cards show (seat 0..7) ----
bool oui_cfg_pak_shown(const LauncherState* state, int seat);
bool oui_cfg_mouse_shown(const LauncherState* state, int seat);
bool oui_cfg_motion_shown(const LauncherState* state, int seat);
bool oui_cfg_camera_shown(const LauncherState* state, int seat);
// The index of the first enabled feature marked as camera input, or -1 (also
// when the table lacks the feature count or row operation).
int oui_camera_feature_index(const ModProviderOps* provider);

// ---- the motion card ----
enum GyroSource : int32_t { GYRO_NO_PAD = 0, GYRO_PAD_WITHOUT_SAMPLE = 1, GYRO_PAD_WITH_SAMPLE = 2 };
struct GyroReadout {
    int32_t source;            // GyroSource
    const ConnectedPad* pad;   // null with GYRO_NO_PAD
    float rate;                // rad/s, 0 without a sample
    float output;              // -rate x 128 x sensitivity, within +-GYRO_OUTPUT_LIMIT
};
// The seat's pad among the connected ones (only for a Gamepad seat): the
// first with the seat's instance id, or with its GUID.
GyroReadout oui_gyro_readout(const BindSeat& seat, const ConnectedPad* pads, int count, float sensitivity);
// The meter's geometry, x relative to its left edge.
struct GyroMeter {
    float width, height;
    float centre;
    float ticks[5];       // centre + k x width x 0.2, k = -2..2
    bool bar;             // a bar from the centre to the needle (output not 0)
    float needle;         // centre + width x (output / limit) / 2
};
GyroMeter oui_gyro_meter(float available_width, float output);
// "Output %+.0f / 1536   Sensor %+.2f rad/s".
void oui_gyro_readout_text(const GyroReadout& readout, char* out, size_t size);
const char* oui_gyro_status_line(const GyroReadout& readout);

// ---- the mouse card ----
// The items of a mouse-button combo: "None" (-1), then every profile button
// by its index. Returns the count written.
int oui_mouse_button_items(const ConsoleProfile* profile, OuiComboItem* out, int max);
// The preview: the button's name, "None" outside the button list.
const char* oui_mouse_button_name(const ConsoleProfile* profile, int32_t value);

// ---- the 3D camera card ----
extern const char* const g_camera_action_names[CAMERA_ROWS];
extern const char* const g_camera_pad_defaults[CAMERA_ROWS];

// ---- the PlayStation key table ----
// The actions (names[0..23]) whose primary or alternate label equals the
// label of (action, slot), that slot excepted, joined by ", ". Returns the
// number of names written.
int oui_psx_also_bound(const LauncherInputState* state, int seat, int action, int slot, const char* const* names,
                       char* out, size_t size);

// ---- the cards (inside the controller page's section) ----
void oui_cfg_pak_card(LauncherState* state, const ThemePalette* theme, int seat);
void oui_cfg_mouse_card(LauncherState* state, const ThemePalette* theme);
void oui_cfg_motion_card(LauncherState* state, const ThemePalette* theme, int seat);
void oui_cfg_camera_card(LauncherState* state, const ThemePalette* theme);
