// The settings value model: the one way the settings pages change the
// settings record of the launcher state. Each setting has a fixed value set
// with its order and wrap-around, a setter that clamps, a toggle or a cycler
// that steps through the set, and a label that turns the stored value into
// the text of the row's button. Plus the few derived values several pages
// ask for (multitap, stylus, accessory ports) and two shared helpers.
//
// Every operation takes the state first, never fails and never reports; a
// null state does nothing (labels give their fallback). An operation whose
// row depends on a capability of the descriptor checks it again and does
// nothing without it. Labels format into one static buffer each, valid until
// the same label is asked for again. UI thread only; no locks.
#pragma once
#include <cstdint>

struct LauncherState;

// ---- window and picture ----
enum { OUI_WINDOW_SCALE_COUNT = 10 };  // "1x" .. "10x": the host's own range
void oui_set_window_scale(LauncherState* state, int32_t scale);
const char* oui_window_scale_label(int32_t scale);  // "%dx", a stored value below 1 as 1
void oui_cycle_window_width(LauncherState* state);
const char* oui_window_size_label(const LauncherState* state);
void oui_set_fullscreen(LauncherState* state, int32_t mode);
const char* oui_fullscreen_label(int32_t mode);
void oui_toggle_integer_scaling(LauncherState* state);
void oui_set_renderer(LauncherState* state, int32_t index);
int32_t oui_renderer_count(const LauncherState* state);
const char* oui_renderer_label(const LauncherState* state);
const char* oui_renderer_item(const LauncherState* state, int32_t index);
void oui_set_internal_resolution(LauncherState* state, int32_t index);
void oui_cycle_supersampling(LauncherState* state);
const char* oui_supersampling_label(const LauncherState* state);
void oui_cycle_aspect(LauncherState* state);
const char* oui_aspect_label(const LauncherState* state);
void oui_cycle_screen_layout(LauncherState* state);
const char* oui_screen_layout_label(const LauncherState* state);
void oui_toggle_linear_filtering(LauncherState* state);
void oui_cycle_scaling_filter(LauncherState* state);
const char* oui_scaling_filter_label(const LauncherState* state);
void oui_cycle_texture_filter(LauncherState* state);
const char* oui_texture_filter_label(const LauncherState* state);
void oui_toggle_frame_blend(LauncherState* state);
void oui_cycle_antialiasing(LauncherState* state);
const char* oui_antialiasing_label(const LauncherState* state);
void oui_cycle_fmv_filter(LauncherState* state);
const char* oui_fmv_filter_label(const LauncherState* state);
void oui_toggle_affine_smoothing(LauncherState* state);
void oui_toggle_perspective_textures(LauncherState* state);
void oui_cycle_colour_mode(LauncherState* state);
const char* oui_colour_mode_label(const LauncherState* state);
void oui_toggle_scanlines(LauncherState* state);
void oui_set_scanline_strength(LauncherState* state, int32_t percent);
int32_t oui_scanline_strength(const LauncherState* state);
void oui_toggle_frame_interpolation(LauncherState* state);
void oui_cycle_present_target(LauncherState* state);
const char* oui_present_target_label(const LauncherState* state);
void oui_set_vsync(LauncherState* state, int32_t mode);
void oui_toggle_vsync(LauncherState* state);
const char* oui_vsync_label(const LauncherState* state);
void oui_toggle_skip_fmv(LauncherState* state);
void oui_toggle_rewind(LauncherState* state);
void oui_cycle_rewind_depth(LauncherState* state);
const char* oui_rewind_depth_label(const LauncherState* state);
void oui_cycle_rewind_interval(LauncherState* state);
const char* oui_rewind_interval_label(const LauncherState* state);
void oui_set_run_ahead(LauncherState* state, int32_t frames);
void oui_toggle_hd_textures(LauncherState* state);

// ---- audio ----
void oui_cycle_sample_rate(LauncherState* state);
// The sample rates the list offers (the cycler's set, in its order), and the
// setter of the list: a rate outside the set changes nothing.
int oui_sample_rate_count();
int32_t oui_sample_rate_at(int index);
void oui_set_sample_rate(LauncherState* state, int32_t hz);
const char* oui_sample_rate_label(const LauncherState* state);  // "%d Hz"
void oui_adjust_volume(LauncherState* state, int32_t delta);
const char* oui_volume_label(const LauncherState* state);       // "%d%s" with "%"
void oui_set_audio_device(LauncherState* state, const char* name);
const char* oui_audio_device_label(const LauncherState* state);
void oui_toggle_spu_quality(LauncherState* state);
void oui_toggle_msu1(LauncherState* state);
void oui_cycle_language(LauncherState* state);
const char* oui_language_label(const LauncherState* state);

// ---- input ----
void oui_set_deadzone(LauncherState* state, int32_t seat, int32_t percent);
void oui_set_keyboard_source(LauncherState* state, bool with_mouse);
void oui_set_mouse_sensitivity(LauncherState* state, float value);
void oui_toggle_mouse_invert_x(LauncherState* state);
void oui_toggle_mouse_invert_y(LauncherState* state);
void oui_set_mouse_button(LauncherState* state, int32_t button, int32_t value);
void oui_set_gyro_sensitivity(LauncherState* state, float value);
bool oui_multitap_shown(const LauncherState* state);
bool oui_multitap_on(const LauncherState* state);
bool oui_multitap_analog_on(const LauncherState* state);
void oui_toggle_multitap(LauncherState* state);
void oui_toggle_multitap_analog(LauncherState* state);
void oui_toggle_stylus(LauncherState* state);
bool oui_stylus_on(const LauncherState* state);
int32_t oui_pak_kind(const LauncherState* state, int32_t port);  // 0 none, 1 Transfer Pak
void oui_toggle_pak(LauncherState* state, int32_t port);
// A card slot's switch: off exactly when the stored value is negative (0, a
// record that never chose, and any positive value are on). Every reader of
// memory_card_enabled goes through it; the toggle stores 1 or -1.
bool oui_memory_card_on(const LauncherState* state, int32_t slot);
void oui_toggle_memory_card(LauncherState* state, int32_t slot);
void oui_host_keys_reset(LauncherState* state, int32_t seat);

// ---- the cartridge light sensor ----
void oui_set_solar_mode(LauncherState* state, int32_t fixed);
void oui_set_solar_level(LauncherState* state, int32_t level);
void oui_set_solar_full_sun(LauncherState* state, int32_t watts);
int32_t oui_solar_full_sun(const LauncherState* state);  // 900 while the stored value is below 1
void oui_set_solar_postal_code(LauncherState* state, const char* text);
void oui_set_solar_country(LauncherState* state, const char* text);

// ---- shared ----
// The desktop hotkeys 0..18 by name ("?" beyond).
enum { OUI_HOTKEY_COUNT = 19 };
const char* oui_hotkey_name(int32_t index);
// The hotkeys the title offers (bit n: hotkey n): the profile's mask, the
// light-sensor hotkeys with the sensor, "Open launcher" when the descriptor
// offers it.
uint32_t oui_offered_hotkeys(const LauncherState* state);
// Copies a file in 8 KB blocks; false when the source cannot be opened, the
// target cannot be created or a write is short.
bool oui_backup_file(const char* source, const char* target);
// 1 PlayStation, 2 Game Boy Advance, 3 SNES, 0 other (substrings, any case).
int32_t oui_console_kind_from_name(const char* system_name);
