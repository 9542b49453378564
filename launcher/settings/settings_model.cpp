// The settings value model (see the header): value sets, cyclers, setters
// and labels of every setting the settings pages edit.
//
// Owns nothing but the label buffers; never draws, never touches a file
// (oui_backup_file aside, which copies one when asked) and never reports.
//
// The cycler rule: a cycler looks the current value up in its list and
// stores the next entry, the last wrapping to the first; a value not in the
// list counts as the first, so it steps to the second. An index cycler over
// n names stores (i + 1) mod n, a negative i counting as 0 and one beyond
// the list as n - 1.
//
// [SECTION] Helpers
// [SECTION] Window and picture
// [SECTION] Audio
// [SECTION] Input
// [SECTION] Light sensor
// [SECTION] Shared
#include "launcher/settings/settings_model.h"

#include <cstdio>
#include <cstring>

#include "launcher/media/transfer_pak.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
namespace {

// Expects lo <= hi; callers with a count of n pass n - 1 as hi and so must rule out an empty list
// first.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

template <size_t N>
int32_t cycle(const int32_t (&list)[N], int32_t current)
{
    // Starting at 0 makes an unlisted value behave like the first entry: cycle(kPresentTargets,
    // 100) finds nothing and returns 90, while 240 wraps to 0.
    size_t at = 0;
    for (size_t i = 0; i < N; i++)
        if (list[i] == current) {
            at = i;
            break;
        }
    return list[(at + 1) % N];
}

// With n = 3, an i of -1 gives 1, 2 gives 0 and 7 is first pulled back to 2 and so also gives 0.
// An empty list gives 0, which also avoids a modulo by zero.
int32_t cycle_index(int32_t i, int32_t n)
{
    if (n <= 0) return 0;
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    return (i + 1) % n;
}

template <size_t N>
bool in_list(const int32_t (&list)[N], int32_t v)
{
    for (int32_t x : list)
        if (x == v) return true;
    return false;
}

// Any non-zero value counts as on, so a stored 7 flips to 0 and the result is exactly 0 or 1.
int32_t flip(int32_t v) { return v ? 0 : 1; }

bool is_profile(const LauncherState* s, const char* id) { return s && s->profile && std::strcmp(s->profile->id, id) == 0; }

const int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
const int32_t kSupersampling[] = {1, 2, 3, 4};
const int32_t kAntialiasing[] = {0, 2, 4, 8};
const int32_t kFmvFilters[] = {1, 2, 3, 4};
const int32_t kPresentTargets[] = {0, 90, 120, 144, 165, 240};
const int32_t kRewindDepths[] = {50, 100, 150, 200};
const int32_t kRewindIntervals[] = {1, 4, 8, 12, 15};
const int32_t kSampleRates[] = {32040, 32000, 44100, 48000};
const char* const kColourModes[] = {"Raw", "CRT", "Composite", "Trinitron"};

// Blanks and tabs at both ends removed, into a fixed field.
template <size_t N>
void set_trimmed(char (&field)[N], const char* text)
{
    // Null is treated as empty text, so the scans below need no check of their own.
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') text++;
    // The length is taken after the leading blanks are skipped, so text of nothing but blanks is
    // already empty here and the backward scan stops at n = 0. Blanks inside stay: "  AB 12\t"
    // becomes "AB 12".
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
    oui_copy_text_n(field, N, text, n);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Window and picture
// ---------------------------------------------------------------------------
void oui_set_window_scale(LauncherState* s, int32_t scale)
{
    if (!s) return;
    s->settings.window_scale = clamp(scale, 1, OUI_WINDOW_SCALE_COUNT);
}

const char* oui_window_scale_label(int32_t scale)
{
    // The label lives in one static buffer that the next call overwrites. Use or copy it before
    // asking for another scale; the other labels built with snprintf in this file work the same
    // way.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%dx", scale < 1 ? 1 : scale);
    return buf;
}

void oui_cycle_window_width(LauncherState* s)
{
    if (!s || !s->desc.window_size_row) return;
    // The height is not stored: oui_window_size_label derives it from this width and the aspect.
    s->settings.window_width = cycle(kWindowWidths, s->settings.window_width);
}

const char* oui_window_size_label(const LauncherState* s)
{
    static char buf[32];
    int32_t w = s && s->settings.window_width >= 1 ? s->settings.window_width : 960;
    int32_t a = s ? s->settings.display_aspect : 0;
    // Multiplying before dividing keeps the integer result close: a width of 1280 gives 960 for
    // aspect 0, 720 for aspect 1 and 548 for anything higher, with the fraction dropped.
    int32_t h = a <= 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

void oui_set_fullscreen(LauncherState* s, int32_t mode)
{
    if (s) s->settings.fullscreen = clamp(mode, 0, 2);
}

const char* oui_fullscreen_label(int32_t mode) { return mode == 1 ? "Borderless" : mode == 2 ? "Exclusive" : "Off"; }

void oui_toggle_integer_scaling(LauncherState* s)
{
    if (s && s->desc.integer_scaling_row) s->settings.integer_scaling = flip(s->settings.integer_scaling);
}

// Config names make the host's count binding, so a count below 1 means no renderers. With display
// names alone, or with no names at all, a missing count falls back to 2, matching the two fallback
// names in renderer_name.
int32_t oui_renderer_count(const LauncherState* s)
{
    if (!s) return 0;
    const LauncherDescriptor& d = s->desc;
    if (d.renderer_config_names) return d.renderer_count < 1 ? 0 : d.renderer_count;
    if (d.renderer_names) return d.renderer_count < 1 ? 2 : d.renderer_count;
    return 2;
}

void oui_set_renderer(LauncherState* s, int32_t index)
{
    if (!s || !s->desc.renderer_row) return;
    const LauncherDescriptor& d = s->desc;
    int32_t count = d.renderer_config_names ? d.renderer_count : d.renderer_names ? (d.renderer_count < 1 ? 2 : d.renderer_count) : 2;
    // Reached with a count below 1 when the host gives config names but no entries; clamping to
    // count - 1 would then store a negative index.
    if (count < 1) return;
    s->settings.renderer_index = clamp(index, 0, count - 1);
    // The index is stored first because this call receives nothing but the state, so the new
    // choice can reach it only from there.
    oui_copy_renderer_name(s);
}

// Serves both the current label and the list entries. They differ for an index outside a list of
// display names: item gives an empty string, while the label takes the nearest name. With three
// names, index 5 is "" as an item and the third name as a label.
static const char* renderer_name(const LauncherState* s, int32_t i, bool item)
{
    if (!s) return "";
    const LauncherDescriptor& d = s->desc;
    if (d.renderer_config_names) {
        if (i < 0 || i >= d.renderer_count) return "";
        // A display name is optional per entry: a null table, a null entry or an empty string all
        // fall through to the config name.
        const char* shown = d.renderer_names && d.renderer_names[i] && d.renderer_names[i][0] ? d.renderer_names[i] : nullptr;
        return shown ? shown : oui_text_or_empty(d.renderer_config_names[i]);
    }
    if (d.renderer_names && d.renderer_count > 0) {
        if (item && (i < 0 || i >= d.renderer_count)) return "";
        return oui_text_or_empty(d.renderer_names[clamp(i, 0, d.renderer_count - 1)]);
    }
    const char* const* fallback = s->profile ? s->profile->renderer_fallback_names : nullptr;
    // The fallback table is read as two entries, so every index but 0 takes the second.
    if (fallback) return oui_text_or_empty(fallback[i == 0 ? 0 : 1]);
    return i == 0 ? "Software" : "OpenGL";
}

const char* oui_renderer_label(const LauncherState* s) { return renderer_name(s, s ? s->settings.renderer_index : 0, false); }
const char* oui_renderer_item(const LauncherState* s, int32_t index) { return renderer_name(s, index, true); }

void oui_set_internal_resolution(LauncherState* s, int32_t index)
{
    if (!s) return;
    const LauncherDescriptor& d = s->desc;
    // The index is a position in the host's list, and what gets stored is the value at that
    // position. An index outside the list is ignored instead of clamped, so a bad call cannot pick
    // a resolution the user did not choose.
    if (!d.supersampling_row || !d.internal_resolution_values || !d.internal_resolution_labels ||
        d.internal_resolution_count <= 0 || index < 0 || index >= d.internal_resolution_count)
        return;
    s->settings.internal_resolution = d.internal_resolution_values[index];
}

void oui_cycle_supersampling(LauncherState* s)
{
    if (!s || !s->desc.supersampling_row) return;
    int32_t& v = s->settings.supersampling;
    // Zero and below count as 1 and so step to 2; 4 and anything above wrap to 1.
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* oui_supersampling_label(const LauncherState* s)
{
    static char buf[16];
    int32_t v = s ? s->settings.supersampling : 1;
    // Covers unset and negative values; those above 4 are shown as 4x, so the label stays within
    // the range the cycler produces.
    if (v <= 1) return "1x";
    std::snprintf(buf, sizeof buf, "%dx", v > 4 ? 4 : v);
    return buf;
}

void oui_cycle_aspect(LauncherState* s)
{
    if (!s) return;
    const LauncherDescriptor& d = s->desc;
    int32_t& v = s->settings.display_aspect;
    // With the aspect lock the full-screen picture keeps its shape.
    if (d.aspect_lock && s->settings.fullscreen_aspect_lock && s->settings.fullscreen != 0) return;
    // Named aspects take precedence over the mask. With neither, the setting stays unchanged.
    if (d.aspect_names && d.aspect_count > 0) {
        v = cycle_index(v, d.aspect_count);
    } else if (d.aspect_mask) {
        int32_t c = clamp(v, 0, 2);
        // Walks on to the next aspect the mask allows. Aspect 0 is accepted whatever the mask
        // says, which guarantees that the loop ends: with a mask of 4, 0 skips 1 and lands on 2,
        // then 2 returns to 0.
        for (;;) {
            c = (c + 1) % 3;
            if (c == 0 || (c == 1 && (d.aspect_mask & 2)) || (c == 2 && (d.aspect_mask & 4))) break;
        }
        v = c;
    }
}

const char* oui_aspect_label(const LauncherState* s)
{
    static const char* const kMask[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!s) return kMask[0];
    const LauncherDescriptor& d = s->desc;
    int32_t v = s->settings.display_aspect;
    // Clamped for display, so a value saved under a longer list still reads a valid entry; the
    // stored setting is not corrected here.
    if (d.aspect_names && d.aspect_count > 0) return oui_text_or_empty(d.aspect_names[v < 0 ? 0 : clamp(v, 0, d.aspect_count - 1)]);
    return kMask[v < 0 ? 0 : v > 2 ? 2 : v];
}

void oui_cycle_screen_layout(LauncherState* s)
{
    if (!s || s->desc.screen_layout_count <= 0) return;
    int32_t& v = s->settings.screen_layout;
    // The modulo keeps a single layout at 0; with two or more, a negative value counts as the
    // first and steps to 1.
    v = v < 0 ? 1 % s->desc.screen_layout_count : cycle_index(v, s->desc.screen_layout_count);
}

const char* oui_screen_layout_label(const LauncherState* s)
{
    if (!s || s->desc.screen_layout_count <= 0) return "Default";
    return oui_text_or_empty(s->desc.screen_layout_names[clamp(s->settings.screen_layout, 0, s->desc.screen_layout_count - 1)]);
}

void oui_toggle_linear_filtering(LauncherState* s)
{
    if (!s) return;
    s->settings.linear_filtering = flip(s->settings.linear_filtering);
    // Where the three-way scaling filter is offered, linear and sharp fractional exclude each
    // other, so switching linear on must clear the other. Otherwise the label would go on saying
    // "Sharp fractional", which it tests first.
    if (s->settings.linear_filtering && s->desc.scaling_filter_row) s->settings.sharp_fractional = 0;
}

void oui_cycle_scaling_filter(LauncherState* s)
{
    if (!s || !s->desc.scaling_filter_row) return;
    DesktopConfig& c = s->settings;
    // Two flags hold three states, stepped as Nearest, Linear, Sharp fractional and back to
    // Nearest. Sharp is tested first, as in the label, so if both flags are set the step leads to
    // Nearest and clears both.
    if (c.sharp_fractional) {
        c.sharp_fractional = 0;
        c.linear_filtering = 0;
    } else if (c.linear_filtering) {
        c.linear_filtering = 0;
        c.sharp_fractional = 1;
    } else {
        c.linear_filtering = 1;
    }
}

const char* oui_scaling_filter_label(const LauncherState* s)
{
    if (!s) return "Nearest";
    return s->settings.sharp_fractional ? "Sharp fractional" : s->settings.linear_filtering ? "Linear" : "Nearest";
}

void oui_cycle_texture_filter(LauncherState* s)
{
    if (!s || !s->desc.texture_filter_row) return;
    const LauncherDescriptor& d = s->desc;
    int32_t& v = s->settings.texture_filter;
    // The host's list holds values in its own order, so the step is by position, not by adding
    // one. With values 0, 2, 4, a stored 4 wraps to 0. An unlisted 3 goes to the first entry,
    // unlike cycle(), which would move to the second.
    if (d.texture_filter_count > 0) {
        int32_t at = -1;
        // The at < 0 condition ends the search at the first match, so a value listed twice
        // resolves to its earlier position.
        for (int32_t i = 0; i < d.texture_filter_count && at < 0; i++)
            if (d.texture_filter_values[i] == v) at = i;
        v = at < 0 ? d.texture_filter_values[0] : d.texture_filter_values[(at + 1) % d.texture_filter_count];
    } else {
        v = v == 0 ? 1 : 0;
    }
}

const char* oui_texture_filter_label(const LauncherState* s)
{
    if (!s) return "Nearest";
    const LauncherDescriptor& d = s->desc;
    if (d.texture_filter_count > 0) {
        for (int32_t i = 0; i < d.texture_filter_count; i++)
            if (d.texture_filter_values[i] == s->settings.texture_filter) return oui_text_or_empty(d.texture_filter_names[i]);
        // An unlisted value borrows the first name, which is also the entry the next cycle
        // selects.
        return oui_text_or_empty(d.texture_filter_names[0]);
    }
    return s->settings.texture_filter == 0 ? "Nearest" : "Bilinear";
}

void oui_toggle_frame_blend(LauncherState* s)
{
    if (s && s->desc.frame_blend_row) s->settings.frame_blend = flip(s->settings.frame_blend);
}

void oui_cycle_antialiasing(LauncherState* s)
{
    if (!s || !s->desc.antialiasing_row) return;
    int32_t& v = s->settings.antialiasing;
    // An unlisted value is reset to 0 rather than stepped as cycle() would: a stored 3 shows as
    // "On" and the next click makes it "Off".
    v = in_list(kAntialiasing, v) ? cycle(kAntialiasing, v) : 0;
}

const char* oui_antialiasing_label(const LauncherState* s)
{
    int32_t v = s ? s->settings.antialiasing : 0;
    return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

void oui_cycle_fmv_filter(LauncherState* s)
{
    if (!s || !s->desc.fmv_filter_row) return;
    int32_t& v = s->settings.fmv_filter;
    // An unlisted value restarts at 1. The label shows such a value as "Bicubic", the name of 4,
    // and 4 also wraps to 1, so the next click looks the same in both cases.
    v = in_list(kFmvFilters, v) ? cycle(kFmvFilters, v) : 1;
}

const char* oui_fmv_filter_label(const LauncherState* s)
{
    int32_t v = s ? s->settings.fmv_filter : 4;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void oui_toggle_affine_smoothing(LauncherState* s)
{
    if (s && s->desc.affine_smoothing_row) s->settings.affine_smoothing = flip(s->settings.affine_smoothing);
}

void oui_toggle_perspective_textures(LauncherState* s)
{
    if (s) s->settings.perspective_textures = flip(s->settings.perspective_textures);
}

// The profile's modes count only when both the table and a positive count are present; otherwise
// the 4 is the length of kColourModes and must change with it. The caller has to rule out a null
// state.
static int32_t colour_mode_count(const LauncherState* s)
{
    return s->profile && s->profile->colour_modes && s->profile->colour_mode_count > 0 ? s->profile->colour_mode_count : 4;
}

void oui_cycle_colour_mode(LauncherState* s)
{
    if (!s || !(s->desc.screen_model_row || s->desc.colour_mode_row)) return;
    int32_t& v = s->settings.colour_mode;
    int32_t n = colour_mode_count(s);
    v = v < 0 ? 1 % n : cycle_index(v, n);
}

const char* oui_colour_mode_label(const LauncherState* s)
{
    if (!s) return kColourModes[0];
    int32_t n = colour_mode_count(s);
    int32_t i = clamp(s->settings.colour_mode, 0, n - 1);
    // This test must match the one in colour_mode_count: i was clamped to that count, so choosing
    // the other table here could index past its end.
    if (s->profile && s->profile->colour_modes && s->profile->colour_mode_count > 0)
        return oui_text_or_empty(s->profile->colour_modes[i]);
    return kColourModes[i];
}

void oui_toggle_scanlines(LauncherState* s)
{
    if (!s || !s->desc.scanlines_row) return;
    s->settings.scanlines = flip(s->settings.scanlines);
    // Scanlines switched on at strength 0 would have no valid strength, so they start at 50. Any
    // other stored strength survives being switched off and on.
    if (s->settings.scanlines && s->settings.scanline_strength == 0) s->settings.scanline_strength = 50;
}

void oui_set_scanline_strength(LauncherState* s, int32_t percent)
{
    if (s && s->desc.scanlines_row) s->settings.scanline_strength = clamp(percent, 1, 100);
}

int32_t oui_scanline_strength(const LauncherState* s)
{
    int32_t v = s ? s->settings.scanline_strength : 50;
    // A value out of range, including the 0 of an unset strength, reads as 50 without being
    // written back.
    return v >= 1 && v <= 100 ? v : 50;
}

void oui_toggle_frame_interpolation(LauncherState* s)
{
    if (s) s->settings.frame_interpolation = flip(s->settings.frame_interpolation);
}

void oui_cycle_present_target(LauncherState* s)
{
    if (s) s->settings.present_target = cycle(kPresentTargets, s->settings.present_target);
}

const char* oui_present_target_label(const LauncherState* s)
{
    static char buf[24];
    int32_t v = s ? s->settings.present_target : 0;
    // 0 is a real choice in kPresentTargets, the display's own rate, and must not be printed as "0
    // fps".
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}

void oui_set_vsync(LauncherState* s, int32_t mode)
{
    // An unknown mode is dropped rather than clamped, since these are separate choices: clamping 9
    // would select Adaptive.
    if (s && s->desc.vsync_row && mode >= 1 && mode <= 3) s->settings.vsync = mode;
}

void oui_toggle_vsync(LauncherState* s)
{
    // A two-way switch over three modes: On (1) and Adaptive (3) both go to Off (2), and Off goes
    // to On. Adaptive is therefore lost by toggling and can be chosen again only through
    // oui_set_vsync.
    if (s && s->desc.vsync_row) s->settings.vsync = s->settings.vsync == 2 ? 1 : 2;
}

const char* oui_vsync_label(const LauncherState* s)
{
    int32_t v = s ? s->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void oui_toggle_skip_fmv(LauncherState* s)
{
    if (s) s->settings.skip_fmvs = flip(s->settings.skip_fmvs);
}

void oui_toggle_rewind(LauncherState* s)
{
    if (s && s->desc.rewind_row) s->settings.rewind_enabled = flip(s->settings.rewind_enabled);
}

void oui_cycle_rewind_depth(LauncherState* s)
{
    // An accepted depth outside the list is not kept on a click: 75 counts as the first entry and
    // moves to 100.
    if (s && s->desc.rewind_row) s->settings.rewind_depth = cycle(kRewindDepths, s->settings.rewind_depth);
}

// A depth or interval outside the launcher's steps that the host runs with
// (its own defaults, or a value written by hand) is shown as it is: the
// button says what the game will do.
const char* oui_rewind_depth_label(const LauncherState* s)
{
    static char buf[16];
    int32_t v = s ? s->settings.rewind_depth : 50;
    // A depth of 75 is printed as "75" if oui_rewind_depth_accepted takes it and as "50" if not.
    // The setting itself is left alone.
    if (!in_list(kRewindDepths, v) && !oui_rewind_depth_accepted(v)) v = 50;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

void oui_cycle_rewind_interval(LauncherState* s)
{
    if (s && s->desc.rewind_row) s->settings.rewind_interval = cycle(kRewindIntervals, s->settings.rewind_interval);
}

const char* oui_rewind_interval_label(const LauncherState* s)
{
    static char buf[16];
    int32_t v = s ? s->settings.rewind_interval : 15;
    if (!in_list(kRewindIntervals, v) && !oui_rewind_interval_accepted(v)) v = 15;
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

void oui_set_run_ahead(LauncherState* s, int32_t frames)
{
    if (s) s->settings.run_ahead = clamp(frames, 0, 4);
}

void oui_toggle_hd_textures(LauncherState* s)
{
    if (s && s->desc.hd_textures_row) s->settings.hd_textures = flip(s->settings.hd_textures);
}

// ---------------------------------------------------------------------------
// [SECTION] Audio
// ---------------------------------------------------------------------------
void oui_cycle_sample_rate(LauncherState* s)
{
    if (s) s->settings.audio_freq = cycle(kSampleRates, s->settings.audio_freq);
}

int oui_sample_rate_count() { return static_cast<int>(sizeof kSampleRates / sizeof kSampleRates[0]); }

// 0 marks an index outside the table; it is not one of the rates, so callers can tell it apart.
int32_t oui_sample_rate_at(int i) { return i >= 0 && i < oui_sample_rate_count() ? kSampleRates[i] : 0; }

void oui_set_sample_rate(LauncherState* s, int32_t hz)
{
    if (!s) return;
    // A rate outside the table leaves the setting unchanged, so a caller need not check hz first.
    for (int32_t rate : kSampleRates)
        if (rate == hz) s->settings.audio_freq = hz;
}

const char* oui_sample_rate_label(const LauncherState* s)
{
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", s ? s->settings.audio_freq : 0);
    return buf;
}

void oui_adjust_volume(LauncherState* s, int32_t delta)
{
    if (!s) return;
    // The sum is made in 64 bits because a large delta could overflow int32_t before the limits
    // apply. From 95, a delta of 10 ends at 100.
    int64_t v = static_cast<int64_t>(s->settings.volume) + delta;
    s->settings.volume = v < 0 ? 0 : v > 100 ? 100 : static_cast<int32_t>(v);
}

const char* oui_volume_label(const LauncherState* s)
{
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%s", s ? s->settings.volume : 0, "%");
    return buf;
}

void oui_set_audio_device(LauncherState* s, const char* name)
{
    if (s) oui_copy(s->settings.audio_device, name);
}

const char* oui_audio_device_label(const LauncherState* s)
{
    // An empty name is how the default device is stored, so passing an empty string to
    // oui_set_audio_device selects it.
    return s && s->settings.audio_device[0] ? s->settings.audio_device : "(system default)";
}

void oui_toggle_spu_quality(LauncherState* s)
{
    if (s && s->desc.high_quality_spu_row) s->settings.spu_high_quality = flip(s->settings.spu_high_quality);
}

void oui_toggle_msu1(LauncherState* s)
{
    if (s && s->desc.msu1_row) s->settings.msu1_enabled = flip(s->settings.msu1_enabled);
}

void oui_cycle_language(LauncherState* s)
{
    if (!s || s->desc.language_count <= 0) return;
    int32_t v = s->settings.language < 0 ? 0 : s->settings.language;
    // The modulo wraps the last language to the first and keeps a single language at 0; the count
    // was checked above, so it cannot be zero.
    s->settings.language = (v + 1) % s->desc.language_count;
}

const char* oui_language_label(const LauncherState* s)
{
    if (!s || s->desc.language_count <= 0) return "";
    return oui_text_or_empty(s->desc.language_names[clamp(s->settings.language, 0, s->desc.language_count - 1)]);
}

// ---------------------------------------------------------------------------
// [SECTION] Input
// ---------------------------------------------------------------------------
void oui_set_deadzone(LauncherState* s, int32_t seat, int32_t percent)
{
    // Both arguments are pulled into range, so seat 9 writes the last of the eight seats instead
    // of being ignored.
    if (s) s->settings.pad_deadzone[clamp(seat, 0, 7)] = clamp(percent, 0, 100);
}

void oui_set_keyboard_source(LauncherState* s, bool with_mouse)
{
    if (!s || !s->desc.mouse) return;
    DesktopConfig& c = s->settings;
    // Applies to the first seat alone. Its pad slot and GUID are cleared along with the source, so
    // no earlier pad choice stays behind in the settings.
    c.input_source[0] = 1;
    c.pad_slot[0] = 0;
    c.pad_guid[0][0] = 0;
    // The controller type is forced only where ports have their own modes and the profile lists
    // none, or there is no profile. A profile with its own modes keeps the type already chosen.
    if (s->desc.controller_page && s->desc.per_port_controller_modes && (!s->profile || s->profile->controller_mode_count == 0))
        c.controller_type[0] = 2;
    c.keyboard_mouse = with_mouse ? 1 : 0;
}

void oui_set_mouse_sensitivity(LauncherState* s, float value)
{
    if (!s) return;
    s->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void oui_toggle_mouse_invert_x(LauncherState* s)
{
    if (s) s->settings.mouse_invert_x = flip(s->settings.mouse_invert_x);
}

void oui_toggle_mouse_invert_y(LauncherState* s)
{
    if (s) s->settings.mouse_invert_y = flip(s->settings.mouse_invert_y);
}

void oui_set_mouse_button(LauncherState* s, int32_t button, int32_t value)
{
    if (!s || button < 0 || button > 2) return;
    // Every negative value is stored as -1, so there is a single negative form to test for.
    s->settings.mouse_buttons[button] = value < 0 ? -1 : value;
}

void oui_set_gyro_sensitivity(LauncherState* s, float value)
{
    if (!s || !s->desc.motion) return;
    s->settings.gyro_sensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

// The PlayStation multitap is a question only for titles of more than two
// players (the title's own count, whatever the multitap says now).
bool oui_multitap_shown(const LauncherState* s) { return is_profile(s, "psx") && s->player_count > 2; }
// The stored flag alone is not enough: a flag left on from a title with more players reads as off
// when the current one has two or fewer.
bool oui_multitap_on(const LauncherState* s) { return oui_multitap_shown(s) && s->settings.multitap; }
bool oui_multitap_analog_on(const LauncherState* s) { return oui_multitap_available(s) && s->settings.multitap_analog; }

void oui_toggle_multitap(LauncherState* s)
{
    if (!oui_multitap_shown(s)) return;
    s->settings.multitap = flip(s->settings.multitap);
    // Seats beyond the new limit disappear, so the selected player must move inside it. With four
    // players and index 3 selected, switching the multitap off gives a limit of 2 and moves the
    // selection to index 1. At most eight seats are used.
    int32_t limit = s->settings.multitap ? (s->player_count > 8 ? 8 : s->player_count) : 2;
    if (s->current_player >= limit) s->current_player = limit - 1 < 0 ? 0 : limit - 1;
}

void oui_toggle_multitap_analog(LauncherState* s)
{
    if (!oui_multitap_shown(s)) return;
    // Without per-port modes, a default controller mode of 2 fixes this choice, so the toggle does
    // nothing.
    if (!s->desc.per_port_controller_modes && s->desc.default_controller_mode == 2) return;
    s->settings.multitap_analog = flip(s->settings.multitap_analog);
}

void oui_toggle_stylus(LauncherState* s)
{
    // The sign carries the state: negative is off, and zero or above is on, so an untouched 0
    // reads as on and the first toggle stores -1. flip() would not work here, as both of its
    // results are on.
    if (s && s->desc.stylus) s->settings.stylus = s->settings.stylus < 0 ? 1 : -1;
}

bool oui_stylus_on(const LauncherState* s) { return s && s->desc.stylus && s->settings.stylus >= 0; }

int32_t oui_pak_kind(const LauncherState* s, int32_t port)
{
    // The port must lie below the console's port count and below TPAK_PORTS, which bounds the
    // per-port settings; either can be the smaller.
    if (!s || port < 0 || port >= oui_pad_port_count(s) || port >= TPAK_PORTS) return 0;
    return tpak_is_on(&s->settings, port) ? 1 : 0;
}

void oui_toggle_pak(LauncherState* s, int32_t port)
{
    if (!s || port < 0 || port >= oui_pad_port_count(s) || port >= TPAK_PORTS) return;
    // Stores an explicit 1 or -1, chosen from what tpak_is_on reports rather than from the sign of
    // the old value.
    s->settings.battery_save_switch[port] = tpak_is_on(&s->settings, port) ? -1 : 1;
}

bool oui_memory_card_on(const LauncherState* s, int32_t slot)
{
    // As with the stylus, 0 counts as on, so a card is present until it is switched off with -1.
    return s && slot >= 0 && slot <= 1 && s->settings.memory_card_enabled[slot] >= 0;
}

void oui_toggle_memory_card(LauncherState* s, int32_t slot)
{
    if (!s || slot < 0 || slot > 1) return;
    s->settings.memory_card_enabled[slot] = oui_memory_card_on(s, slot) ? -1 : 1;
}

void oui_host_keys_reset(LauncherState* s, int32_t seat)
{
    // Without loaded defaults there is nothing meaningful to copy, and the player's bindings are
    // kept.
    if (!s || !s->desc.host_bindings || !s->has_defaults) return;
    seat = clamp(seat, 0, 7);
    // Keys and pad bindings of the seat are restored together; other seats are untouched.
    std::memcpy(s->settings.host_keys[seat], s->defaults.host_keys[seat], sizeof s->settings.host_keys[seat]);
    std::memcpy(s->settings.host_pads[seat], s->defaults.host_pads[seat], sizeof s->settings.host_pads[seat]);
}

// ---------------------------------------------------------------------------
// [SECTION] Light sensor
// ---------------------------------------------------------------------------
void oui_set_solar_mode(LauncherState* s, int32_t fixed)
{
    if (s && s->desc.solar_sensor) s->settings.solar_mode = fixed ? 1 : 0;
}

void oui_set_solar_level(LauncherState* s, int32_t level)
{
    if (s && s->desc.solar_sensor) s->settings.solar_level = clamp(level, 0, 8);
}

void oui_set_solar_full_sun(LauncherState* s, int32_t watts)
{
    if (s && s->desc.solar_sensor) s->settings.solar_full_sun = clamp(watts, 300, 1200);
}

int32_t oui_solar_full_sun(const LauncherState* s)
{
    int32_t v = s ? s->settings.solar_full_sun : 0;
    // Only values below 1 count as unset and read as 900. A positive value outside the setter's
    // 300 to 1200 is returned as stored.
    return v < 1 ? 900 : v;
}

void oui_set_solar_postal_code(LauncherState* s, const char* text)
{
    if (s && s->desc.solar_sensor) set_trimmed(s->settings.solar_postal_code, text);
}

void oui_set_solar_country(LauncherState* s, const char* text)
{
    if (s && s->desc.solar_sensor) set_trimmed(s->settings.solar_country, text);
}

// ---------------------------------------------------------------------------
// [SECTION] Shared
// ---------------------------------------------------------------------------
uint32_t oui_offered_hotkeys(const LauncherState* s)
{
    // Needs a non-null state, unlike most functions here. The profile supplies the base set and
    // the host's features can only add to it.
    uint32_t mask = s->profile ? s->profile->hotkey_mask : static_cast<uint32_t>(PROFILE_DEFAULT_HOTKEY_MASK);
    // Bit numbers are the indexes of oui_hotkey_name: 11 to 13 are the three solar entries, 16 is
    // "Open launcher" and 18 is "Screenshot".
    if (s->desc.solar_sensor) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (s->desc.open_launcher_hotkey) mask |= 1u << 16;
    if (s->desc.screenshot_hotkey) mask |= 1u << 18;
    return mask;
}

const char* oui_hotkey_name(int32_t index)
{
    // The order is fixed by the mask bits above. An entry inserted in the middle would shift every
    // later name away from its bit, so new names belong at the end, with OUI_HOTKEY_COUNT raised
    // to match.
    static const char* const kNames[OUI_HOTKEY_COUNT] = {
        "Fullscreen",   "Reset",           "Pause",         "Pause (dimmed)",  "Fast-forward",     "Window bigger",
        "Window smaller", "Volume up",     "Volume down",   "FPS readout",     "Toggle renderer",  "Solar level up",
        "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher",    "Fast-forward toggle",
        "Screenshot",
    };
    return index >= 0 && index < OUI_HOTKEY_COUNT ? kNames[index] : "?";
}

bool oui_backup_file(const char* source, const char* target)
{
    if (!source || !target) return false;
    // The source is opened first because opening the target for writing empties it: a missing
    // source thus leaves an existing target intact. A failure after that can leave a partial
    // target, so its content counts only when the result is true.
    FILE* in = std::fopen(source, "rb");
    if (!in) return false;
    FILE* out = std::fopen(target, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[8192];
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    // fread returns 0 both at the end of the file and on a read error, so the loop ends the same
    // way for either; this tells them apart.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Buffered data may be written only on closing, so a full disk can show up here after every
    // fwrite succeeded.
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

// Only the text is raised to upper case, and only for a to z, so word must be given in capitals or
// it cannot match.
static bool contains_nocase(const char* text, const char* word)
{
    size_t n = std::strlen(word);
    for (const char* p = text; *p; p++) {
        size_t i = 0;
        while (i < n && p[i]) {
            char a = p[i], b = word[i];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (a != b) break;
            i++;
        }
        // The whole word was matched. If the text ran out first, i is still below n: "PS" does not
        // contain "PSX".
        if (i == n) return true;
    }
    return false;
}

int32_t oui_console_kind_from_name(const char* name)
{
    if (!name || !*name) return 0;
    // Matches anywhere in the name, and the first group that fits wins: "my gba game" gives 2. A
    // name that fits none gives 0, the same answer as null or empty.
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "PSX") || contains_nocase(name, "PS1")) return 1;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "GBA")) return 2;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "SNES")) return 3;
    return 0;
}
