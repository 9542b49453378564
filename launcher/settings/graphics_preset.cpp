// Graphics presets (see the header). Calls the host's apply and detect
// hooks; compares only the settings a preset controls.
#include "launcher/settings/graphics_preset.h"

#include "launcher/state/launcher_state.h"

namespace {

// Decides whether a setting change leaves the preset. The preset fields themselves are not
// compared, so storing a new preset number does not count as a change; a setting absent from this
// list can change without turning the preset into Custom.
bool managed_equal(const DesktopConfig& a, const DesktopConfig& b)
{
    return a.internal_resolution == b.internal_resolution && a.supersampling == b.supersampling && a.dynamic_resolution == b.dynamic_resolution &&
           a.dynamic_resolution_floor == b.dynamic_resolution_floor && a.render_thread == b.render_thread &&
           a.present_thread == b.present_thread && a.smooth_motion == b.smooth_motion &&
           a.antialiasing == b.antialiasing && a.texture_filter == b.texture_filter && a.fmv_filter == b.fmv_filter &&
           a.preset_managed == b.preset_managed && a.perspective_textures == b.perspective_textures &&
           a.frame_interpolation == b.frame_interpolation && a.present_target == b.present_target;
}

}  // namespace

const char* oui_preset_name(int32_t p)
{
    static const char* const kNames[] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
    return p >= 1 && p <= 5 ? kNames[p] : "";
}

bool oui_preset_available(const LauncherState* s) { return s && (s->desc.preset_mask & 0xF) && s->desc.preset_apply; }

bool oui_preset_offered(const LauncherState* s, int32_t p)
{
    // Preset p is bit p - 1 of the mask: a mask of 0x5 offers 1 and 3 but not 2 or 4.
    return oui_preset_available(s) && p >= 1 && p <= 4 && (s->desc.preset_mask & (1 << (p - 1)));
}

void oui_preset_apply(LauncherState* s, int32_t p)
{
    if (!oui_preset_offered(s, p)) return;
    s->desc.preset_apply(p, &s->settings);
    s->settings.graphics_preset = p;
    s->settings.graphics_preset_base = p;
    // The baseline is copied after the hook and both preset fields have been written. Taken
    // earlier, it would differ from the settings and the next oui_preset_track would turn the
    // fresh preset into Custom.
    s->settings_ui.preset_baseline = s->settings;
    s->settings_ui.preset_baseline_valid = true;
}

void oui_preset_redetect(LauncherState* s)
{
    if (!oui_preset_available(s) || !s->desc.preset_detect) return;
    int32_t d = s->desc.preset_detect(s);
    if (d < 1 || d > 4) return;
    // The result is kept even when the mask does not offer that preset; in that case the settings
    // stay as they are.
    s->settings_ui.detected_preset = d;
    if (oui_preset_offered(s, d)) oui_preset_apply(s, d);
}

void oui_preset_track(LauncherState* s)
{
    if (!oui_preset_available(s)) return;
    int32_t p = s->settings.graphics_preset;
    // Custom (5) leaves here too, so putting the old values back by hand does not restore the
    // preset name.
    if (p < 1 || p > 4) return;
    LauncherSettingsUi& u = s->settings_ui;
    if (!u.preset_baseline_valid) {
        u.preset_baseline = s->settings;
        u.preset_baseline_valid = true;
        return;
    }
    if (managed_equal(s->settings, u.preset_baseline)) return;
    s->settings.graphics_preset_base = p;
    s->settings.graphics_preset = OUI_PRESET_CUSTOM;
}
