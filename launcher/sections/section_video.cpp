// The "video" settings section: its frame and the display section under
// the header "DISPLAY". One superset of rows for every console: each row is
// drawn only when the descriptor or the console profile offers it, and
// each edits one setting through the settings value model. Two layouts:
// the extended one when the descriptor offers the window group or any of
// the larger display options, else the compact one.
//
// Owns no state (the settings record and the model hold it); never writes a
// file. The hidden "##" ids are the rows' names for the UI script.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/settings/graphics_preset.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

// Draws the display settings afresh on each call from the descriptor, which says what is offered,
// and the settings record, which holds the current values. The section opens its card, then the
// body draws the header and the preset combo and picks one of two layouts, which call the row
// helpers in a fixed order. Most rows hand a change to a setter, toggle or cycle function, while a
// few write the settings field directly. Many rows read the settings again after the rows above
// them have run, so their order decides whether a change shows in the same frame.
const char kFrameBlendTip[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

// Either flag is enough for the scaling filter button, which filter_row then draws in place of the
// other two filter rows.
bool scaling_triple(const LauncherDescriptor& d) { return d.scaling_filter_row || d.filter_pair_row; }

// Any one of these conditions selects the extended layout. The scanline, rewind and antialiasing
// flags do not count here, though their rows are drawn by that layout alone, so they appear only
// when one of these conditions holds as well.
bool display_extended(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    return oui_display_window_group_shown(s) || d.fmv_filter_row || d.frame_interpolation_row || d.skip_fmvs_row ||
           d.perspective_textures_row;
}

// Wider than display_extended: a section can be rich and still use the compact layout. The result
// only goes into the choice of the card's grow argument, not into which rows are drawn.
bool display_rich(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    return display_extended(s) || d.aspect_count > 0 || d.aspect_mask || d.shader_row || scaling_triple(d) ||
           d.affine_smoothing_row || d.frame_blend_row || d.vsync_row || d.run_ahead_row ||
           d.screen_layout_count > 0 || d.integer_scaling_row || d.hd_textures_row;
}

// The scales whose game window the screen holds (with the descriptor's
// window size at scale 1), and the stored one when it is larger, marked as
// too big, so the row still says what the game will ask for. When the
// game's window has another scale (the running game's, or the one a game
// started now opens at, which is never larger than the screen holds), a
// line under the row says which.
void window_scale_row(LauncherState* s, const ThemePalette* theme)
{
    // A stored 0 is shown as 1x, but the record keeps its 0 until another scale is picked.
    int32_t current = s->settings.window_scale < 1 ? 1 : s->settings.window_scale;
    int largest = OUI_WINDOW_SCALE_COUNT;
    const int fits = oui_platform_largest_window_scale(s->desc.game_window_width, s->desc.game_window_height);
    // A result of 0 or less sets no limit, and one above the table's size changes nothing.
    if (fits > 0 && fits < largest) largest = fits;
    OuiComboItem items[OUI_WINDOW_SCALE_COUNT];
    // The items hold pointers into these buffers, so there is one buffer per scale and they must
    // last until the combo has been drawn.
    char names[OUI_WINDOW_SCALE_COUNT][16];
    int n = 0;
    for (int i = 0; i < OUI_WINDOW_SCALE_COUNT; i++) {
        // With a largest scale of 3 and a stored 5, the list reads 1x, 2x, 3x and "5x (too big)",
        // and 4x is skipped. Entries are therefore not at index scale - 1, and each item carries
        // its scale as its value.
        if (i + 1 > largest && i + 1 != current) continue;
        std::snprintf(names[n], sizeof names[n], i + 1 > largest ? "%dx (too big)" : "%dx", i + 1);
        items[n] = {i + 1, names[n]};
        n++;
    }
    int32_t v = oui_row_combo("Window scale", theme, "##window_scale", items, n, current);
    // After the mouse's hover delay only: a tooltip at once would also show
    // for the keyboard's focus, over the frame that marks it.
    if (largest < OUI_WINDOW_SCALE_COUNT)
        oui_settings_tooltip("Larger scales are left out: their window would not fit this screen.");
    if (v != current) oui_set_window_scale(s, v);
    // Only a host that gives its window's size can be told apart from the
    // row; it takes a stored 0 as 2.
    if (s->desc.game_window_width < 1 || s->desc.game_window_height < 1) return;
    // Read again from the record because the combo above may just have changed it. For a stored 0
    // the row shows 1x while the host takes 2, so with no game running and room for 2x the note
    // says "Opens at 2x".
    const int32_t asked = s->settings.window_scale == 0 ? 2 : s->settings.window_scale;
    const int32_t shown = s->settings.window_scale < 1 ? 1 : s->settings.window_scale;
    const bool running = s->desc.game_window_scale > 0;
    // A running game's own scale wins; otherwise the request is cut to what fits. A stored 5 with
    // a largest scale of 3 gives "Opens at 3x".
    const int32_t in_use = running ? s->desc.game_window_scale : asked > largest ? largest : asked;
    if (in_use == shown) return;
    char note[48];
    std::snprintf(note, sizeof note, running ? "In use: %dx" : "Opens at %dx", static_cast<int>(in_use));
    const float right = ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(note).x;
    // Right-aligns the note, but never moves the cursor left, so a note wider than the row starts
    // at the normal position.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    oui_text_coloured(THEME_TEXT_MUTED, note);
}

void fullscreen_row(LauncherState* s, const ThemePalette* theme)
{
    static const OuiComboItem kItems[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
    int32_t v = oui_row_combo("Fullscreen", theme, "##fullscreen", kItems, 3, s->settings.fullscreen);
    if (v != s->settings.fullscreen) oui_set_fullscreen(s, v);
}

void integer_scaling_row(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.integer_scaling_row) return;
    // The row helper returns whether the box was clicked, not its new value, so the setting is
    // toggled and not assigned.
    if (oui_settings_checkbox_row("Integer scaling", theme, "##intscale", s->settings.integer_scaling != 0))
        oui_toggle_integer_scaling(s);
}

void renderer_row(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    // A host that supplies its own config names must also give a count of at least 1. Without such
    // names the count is not looked at here.
    if (!d.renderer_row || (d.renderer_config_names && d.renderer_count < 1)) return;
    oui_row_label_right("Renderer", theme, 150);
    ImGui::SetNextItemWidth(150);
    if (oui_begin_combo("##renderer", oui_renderer_label(s))) {
        for (int32_t i = 0; i < oui_renderer_count(s); i++) {
            const char* name = oui_renderer_item(s, i);
            // Nameless entries are skipped without renumbering, so i remains the index that is
            // stored in renderer_index.
            if (!name[0]) continue;
            // The index as ID scope lets two renderers with the same name be separate items.
            ImGui::PushID(i);
            bool selected = i == s->settings.renderer_index;
            if (oui_combo_item(name, selected)) oui_set_renderer(s, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    oui_settings_tooltip(oui_renderer_label(s));
    if (d.renderer_note && d.renderer_note[0]) ImGui::TextUnformatted(d.renderer_note);
}

// Offers one of two controls: the host's list of resolutions when labels, values and count are all
// present, else the supersampling button if the descriptor has it. An incomplete list counts as
// none.
void resolution_rows(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    if (d.internal_resolution_labels && d.internal_resolution_values && d.internal_resolution_count > 0) {
        const char* preview = "";
        // Matches by value, not by position. The loop runs to the end, so if two entries share the
        // stored value, the later labelled one gives the preview; a value not in the list leaves
        // the preview blank.
        for (int32_t i = 0; i < d.internal_resolution_count; i++)
            if (d.internal_resolution_values[i] == s->settings.internal_resolution && d.internal_resolution_labels[i])
                preview = d.internal_resolution_labels[i];
        oui_row_label_right("Internal resolution", theme, 150);
        ImGui::SetNextItemWidth(150);
        if (oui_begin_combo("##internal_resolution", preview)) {
            for (int32_t i = 0; i < d.internal_resolution_count; i++) {
                const char* label = d.internal_resolution_labels[i];
                if (!label || !label[0]) continue;
                ImGui::PushID(i);
                // The mark compares values, but the setter is given the position in the
                // descriptor's tables. Skipped labels therefore must not shift i.
                if (oui_combo_item(label, d.internal_resolution_values[i] == s->settings.internal_resolution))
                    oui_set_internal_resolution(s, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        oui_settings_tooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the "
                             "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game "
                             "starts.\nNetplay: your view only; other players are unaffected.");
        if (d.internal_resolution_note && d.internal_resolution_note[0]) {
            // A wrap position of 0 wraps the note at the edge of the window's content.
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(d.internal_resolution_note);
            ImGui::PopTextWrapPos();
        }
    } else if (d.supersampling_row) {
        if (oui_settings_button_row("Supersampling", theme, "supersampling", oui_supersampling_label(s)))
            oui_cycle_supersampling(s);
        oui_settings_tooltip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
                             "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

void dynamic_resolution_rows(LauncherState* s, const ThemePalette* theme)
{
    // Offered for renderer index 1 alone, and not with an internal resolution of 1. Both settings
    // belong to rows that extended_layout draws just before this one.
    if (!s->desc.dynamic_resolution_row || s->settings.renderer_index != 1 || s->settings.internal_resolution == 1)
        return;
    // Written straight to the record, without a setter function between.
    if (oui_settings_checkbox_row("Dynamic resolution", theme, "##dynamic_resolution", s->settings.dynamic_resolution != 0))
        s->settings.dynamic_resolution = s->settings.dynamic_resolution ? 0 : 1;
    oui_settings_tooltip("Steps down when the game misses frame budgets, then returns to full resolution when there is "
                         "room.");
    // Tested after the checkbox, so the floor row appears or goes in the frame of the click.
    if (!s->settings.dynamic_resolution) return;
    static const OuiComboItem kFloors[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};
    int32_t shown = s->settings.dynamic_resolution_floor;
    // A floor outside the list is shown as 720p without being rewritten: a stored 900 stays 900
    // until an entry other than 720p is picked, because the write below compares with the shown
    // value.
    if (shown != 1 && shown != 720 && shown != 1080 && shown != 1440) shown = 720;
    int32_t v = oui_row_combo("Lowest resolution", theme, "##dynamic_resolution_min", kFloors, 4, shown);
    if (v != shown) s->settings.dynamic_resolution_floor = v;
}

void screen_layout_row(LauncherState* s, const ThemePalette* theme)
{
    if (s->desc.screen_layout_count <= 0) return;
    if (oui_settings_button_row("Screen layout", theme, "screen_layout", oui_screen_layout_label(s), 180))
        oui_cycle_screen_layout(s);
}

// Exactly one of three controls is drawn, and the scaling filter has precedence. The texture
// filter needs the extended layout as well as its flag, so in the compact layout that flag leads
// to the linear filtering checkbox. This checkbox is the fallback and needs no flag.
void filter_row(LauncherState* s, const ThemePalette* theme, bool extended)
{
    const LauncherDescriptor& d = s->desc;
    if (scaling_triple(d)) {
        if (oui_settings_button_row("Scaling filter", theme, "scaling_filter", oui_scaling_filter_label(s),
                                    extended ? 150 : 180))
            oui_cycle_scaling_filter(s);
    } else if (extended && d.texture_filter_row) {
        if (oui_settings_button_row("Texture filtering", theme, "texture_filter", oui_texture_filter_label(s)))
            oui_cycle_texture_filter(s);
    } else {
        if (oui_settings_checkbox_row("Linear filtering", theme, "##filter", s->settings.linear_filtering != 0))
            oui_toggle_linear_filtering(s);
    }
}

void frame_blend_row(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.frame_blend_row) return;
    if (oui_settings_checkbox_row("Frame blending", theme, "##frame_blend", s->settings.frame_blend != 0))
        oui_toggle_frame_blend(s);
    oui_settings_tooltip(kFrameBlendTip);
}

void affine_row(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.affine_smoothing_row) return;
    if (oui_settings_checkbox_row("Affine background smoothing", theme, "##affine_filter",
                                  s->settings.affine_smoothing != 0))
        oui_toggle_affine_smoothing(s);
}

void run_ahead_row(LauncherState* s, const ThemePalette* theme)
{
    if (s->desc.run_ahead_row) oui_run_ahead_row(s, theme);
}

void vsync_combo_row(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.vsync_row) return;
    oui_row_label_right("VSync", theme, 150);
    ImGui::SetNextItemWidth(150);
    if (oui_begin_combo("##vsync_mode", oui_vsync_label(s))) {
        // The list is in display order, while the first numbers are the stored values: Off is 2,
        // not 0. A stored value outside 1 to 3 marks no entry.
        static const OuiComboItem kItems[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
        for (const OuiComboItem& it : kItems)
            if (oui_combo_item(it.text, s->settings.vsync == it.value)) oui_set_vsync(s, it.value);
        ImGui::EndCombo();
    }
    oui_settings_tooltip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
                         "lowest display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it "
                         "drops below the refresh rate.\n\nThe runtime still paces frames to the console's own rate "
                         "either way, so Off does not run the game fast.");
}

// Returns a pointer into the given path, so it is valid only as long as that string. The later of
// the two separators counts: "packs\\snes/hd" gives "hd", a path without separators comes back
// whole, and one that ends in a separator gives an empty text.
const char* last_component(const char* path)
{
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    const char* last = a > b ? a : b;
    return last ? last + 1 : path;
}

void scanline_rows(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.scanlines_row) return;
    // The checkbox follows its label a label column's width apart.
    oui_row_label("Scanlines", theme, 0);
    // A copy for ImGui to flip; the record itself is changed by the toggle function.
    bool on = s->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) oui_toggle_scanlines(s);
    oui_settings_tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own "
                         "scanline pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
    // Checked after the toggle, so the slider vanishes at once when scanlines are switched off.
    // The rewind rows below are greyed out instead.
    if (!s->settings.scanlines) return;
    oui_row_label_right("Scanline strength", theme, 150);
    ImGui::PushID("scanline_strength");
    int v = oui_scanline_strength(s);
    ImGui::SetNextItemWidth(150);
    // SliderInt reports each change while the mouse drags, so one drag can call the setter many
    // times.
    if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) oui_set_scanline_strength(s, v);
    ImGui::PopID();
}

void rewind_rows(LauncherState* s, const ThemePalette* theme)
{
    if (!s->desc.rewind_row) return;
    if (oui_settings_checkbox_row("Rewind", theme, "##rewind_enabled", s->settings.rewind_enabled != 0))
        oui_toggle_rewind(s);
    oui_settings_tooltip("Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps "
                         "whole-machine snapshots in memory,\nwhich costs hundreds of MB and a capture every few "
                         "frames.\nTurning it off frees that immediately.");
    // Read after the toggle so that the two buttons below are enabled or greyed in the same frame
    // as the click.
    const bool on = s->settings.rewind_enabled != 0;
    if (oui_settings_button_row("Rewind buffer", theme, "rewind_depth", oui_rewind_depth_label(s), 150, on))
        oui_cycle_rewind_depth(s);
    oui_settings_tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of "
                         "machine state.\nTakes effect on the next launch.");
    if (oui_settings_button_row("Rewind interval", theme, "rewind_interval", oui_rewind_interval_label(s), 150, on))
        oui_cycle_rewind_interval(s);
    oui_settings_tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when "
                         "this is sparser.\nTakes effect on the next launch.");
}

// The HD texture pack: a switch and the chosen folder (the compact layout
// also offers the folder picker).
void hd_texture_row(LauncherState* s, const ThemePalette*, bool extended)
{
    if (!s->desc.hd_textures_row) return;
    bool on = s->settings.hd_textures != 0;
    // The visible label doubles as the ImGui ID here, so the checkbox has a different ID in each
    // layout.
    if (ImGui::Checkbox(extended ? "HD textures" : "HD texture pack", &on)) oui_toggle_hd_textures(s);
    const char* dir = s->settings.hd_texture_dir;
    ImGui::SameLine(0, 14);
    if (extended) {
        // Shows just the folder's name, with the full path on hover. Without a folder the hover
        // text is null, and oui_settings_path_text then shows no tooltip.
        oui_settings_path_text(dir[0] ? last_component(dir) : "(none selected)", ImGui::GetContentRegionAvail().x, 1,
                               THEME_TEXT_MUTED, dir[0] ? dir : nullptr);
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Leaves room for the 78-wide Browse button and one gap: 400 available with a spacing of 8
    // gives 314 for the path. The helper raises anything below 50 to 50.
    float width = ImGui::GetContentRegionAvail().x - 78 - spacing;
    oui_settings_path_text(dir[0] ? dir : "(not set)", width, 50, THEME_TEXT_MUTED, dir[0] ? dir : nullptr);
    float right = ImGui::GetWindowContentRegionMax().x - 78;
    // Puts the button's right edge at the edge of the content. An offset of 0 makes SameLine place
    // it directly after the text, which covers a window too narrow for that.
    ImGui::SameLine(right > ImGui::GetCursorPosX() ? right : 0);
    ImGui::PushID("hd_pack");
    if (ImGui::Button("Browse", ImVec2(78, 30)))
        oui_request_folder(s, "Select HD pack folder (contains hires.txt)",
                           [s](const char* path) {
                               if (path) oui_set_hd_pack_folder(s, path);
                           });
    ImGui::PopID();
}

// ---- the two layouts ----
void extended_layout(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    // 1. Window.
    if (d.window_size_row) {
        if (oui_settings_button_row("Window size", theme, "window_size", oui_window_size_label(s)))
            oui_cycle_window_width(s);
    } else {
        window_scale_row(s, theme);
    }
    integer_scaling_row(s, theme);       // 2
    renderer_row(s, theme);              // 3
    resolution_rows(s, theme);           // 4
    dynamic_resolution_rows(s, theme);   // 5
    fullscreen_row(s, theme);            // 6
    screen_layout_row(s, theme);         // 7
    oui_aspect_combo(s, theme);          // 8
    filter_row(s, theme, true);          // 9
    frame_blend_row(s, theme);           // 10
    // The flag must stay on the left of the &&: the right side draws the button as well as
    // reporting the click, so swapping them would draw a row that is not offered.
    if (d.antialiasing_row &&            // 11
        oui_settings_button_row("Antialiasing", theme, "antialiasing", oui_antialiasing_label(s)))
        oui_cycle_antialiasing(s);
    if (d.fmv_filter_row) {              // 12
        // With antialiasing offered and set to 0, the FMV row is greyed and reads "Nearest". The
        // stored FMV filter is not touched, so its own label returns once antialiasing is on
        // again.
        bool hard = d.antialiasing_row && s->settings.antialiasing == 0;
        if (oui_settings_button_row("FMV filtering", theme, "fmv_filter", hard ? "Nearest" : oui_fmv_filter_label(s),
                                    150, !hard))
            oui_cycle_fmv_filter(s);
        // Passing true matters here: the delayed form of the tooltip does not respond to a
        // disabled item, and this button is disabled.
        if (hard) oui_settings_tooltip("Antialiasing is off, so video is presented with hard pixels.", true);
    }
    affine_row(s, theme);                // 13
    oui_shader_section(s, theme, 0);     // 14
    if (d.perspective_textures_row) {    // 15
        if (oui_settings_checkbox_row("Perspective textures", theme, "##persptex", s->settings.perspective_textures != 0))
            oui_toggle_perspective_textures(s);
        oui_settings_tooltip("Interpolates textures with perspective, which stops large floors and walls from warping "
                             "as the camera moves.\n\nApplied only to polygons the runtime can prove came from the 3D "
                             "pipeline, so 2D art and menus are left alone.",
                             true);
    }
    // Either flag brings up the same button, and both cases cycle the colour mode.
    if ((d.screen_model_row || d.colour_mode_row) &&  // 16
        oui_settings_button_row("Screen model", theme, "screen_model", oui_colour_mode_label(s), 220))
        oui_cycle_colour_mode(s);
    scanline_rows(s, theme);             // 17
    // Hidden for renderer index 0 even when the descriptor offers it. The stored switch is left
    // alone, so it applies again when another renderer is chosen.
    if (d.frame_interpolation_row && s->settings.renderer_index != 0) {  // 18
        if (oui_settings_checkbox_row("Frame interpolation", theme, "##fi", s->settings.frame_interpolation != 0))
            oui_toggle_frame_interpolation(s);
        // Tested after the checkbox above, so the target button follows a click in the same frame.
        // The test also keeps the button from being drawn while interpolation is off.
        if (s->settings.frame_interpolation &&
            oui_settings_button_row("Presentation target", theme, "present_target", oui_present_target_label(s)))
            oui_cycle_present_target(s);
    }
    vsync_combo_row(s, theme);           // 19
    if (d.skip_fmvs_row &&               // 20
        oui_settings_checkbox_row("Skip FMVs", theme, "##skipfmv", s->settings.skip_fmvs != 0))
        oui_toggle_skip_fmv(s);
    rewind_rows(s, theme);               // 21
    run_ahead_row(s, theme);             // 22
    hd_texture_row(s, theme, true);      // 23
}

// The shorter layout: it has no renderer, resolution, scanline or rewind rows, shows VSync as a
// plain checkbox and gives the HD texture row its folder picker.
void compact_layout(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    window_scale_row(s, theme);  // 1
    // Compact layout has no renderer row, so whether this group shows depends on an index set
    // elsewhere. The three switches are written directly to the record.
    if (d.render_thread_row && s->settings.renderer_index == 1) {  // 2
        DesktopConfig& c = s->settings;
        if (oui_settings_checkbox_row("Render thread", theme, "##render_thread", c.render_thread != 0))
            c.render_thread = c.render_thread ? 0 : 1;
        oui_settings_tooltip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if "
                             "you see stutter or glitches. Applies at next launch.");
        // Taken after the first checkbox, so the two dependent rows react at once. They are greyed
        // but not cleared: with the render thread off and present_thread at 1, the box stays
        // ticked and takes effect in the row again when the thread is switched on.
        const bool threaded = c.render_thread != 0;
        if (oui_settings_checkbox_row("Present thread", theme, "##present_thread", c.present_thread != 0, threaded))
            c.present_thread = c.present_thread ? 0 : 1;
        // The last argument is true exactly when the row is greyed, since the delayed tooltip
        // would not show on a disabled item.
        oui_settings_tooltip("Shows finished frames from another thread so waiting for the display never stalls "
                             "drawing.\nNeeds Render thread. Applies at next launch.",
                             !threaded);
        if (oui_settings_checkbox_row("Smooth motion", theme, "##frame_generation", c.smooth_motion != 0, threaded))
            c.smooth_motion = c.smooth_motion ? 0 : 1;
        oui_settings_tooltip("Adds extra in-between frames up to your display's refresh rate, made from the "
                             "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next launch.",
                             !threaded);
    }
    fullscreen_row(s, theme);        // 3
    screen_layout_row(s, theme);     // 4
    oui_aspect_combo(s, theme);      // 5
    integer_scaling_row(s, theme);   // 6
    filter_row(s, theme, false);     // 7
    affine_row(s, theme);            // 8
    frame_blend_row(s, theme);       // 9
    run_ahead_row(s, theme);         // 10
    if (d.vsync_row) {               // 11
        // Only 2 counts as off, so a stored 3, which the extended layout calls Adaptive, appears
        // here as a ticked box.
        if (oui_settings_checkbox_row("VSync", theme, "##vsync", s->settings.vsync != 2)) oui_toggle_vsync(s);
        oui_settings_tooltip("On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately "
                             "\xE2\x80\x94 lowest display latency, may tear.\n\nThe runtime still paces frames to the "
                             "console's own rate either way, so Off does not run the game fast.");
    }
    oui_shader_section(s, theme, 0); // 12
    hd_texture_row(s, theme, false); // 13
}

}  // namespace

// Draws a button that steps to the next aspect on each click, not a drop-down list. It appears
// when the descriptor gives names with a positive count, or a nonzero mask; names without a count
// are not enough.
void oui_aspect_combo(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    if (!((d.aspect_names && d.aspect_count > 0) || d.aspect_mask)) return;
    const char* label = d.aspect_label && d.aspect_label[0] ? d.aspect_label : "Aspect ratio";
    // Widens the space reserved at the right so that the tag fits after the button. If the word
    // measures 90, the tag needs 98 and the row reserves 278.
    const float tag = d.aspect_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : 0;
    oui_row_label_right(label, theme, 180 + tag);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(oui_aspect_label(s), ImVec2(180, 30))) oui_cycle_aspect(s);
    // Has to come before the tag is drawn, because IsItemHovered asks about the last item, which
    // is still the button here.
    if (d.aspect_help && d.aspect_help[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", d.aspect_help);
    ImGui::PopID();
    if (d.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        oui_text_coloured(THEME_ACCENT, "EXPERIMENTAL");
    }
}

bool oui_display_extended_layout(const LauncherState* s) { return display_extended(s); }

// The preset combo runs before the layout, so rows below it read the settings after any preset
// change. The layout is chosen at that point too.
void oui_display_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("DISPLAY");
    oui_graphics_preset_combo(s, theme);
    if (display_extended(s)) extended_layout(s, theme);
    else compact_layout(s, theme);
}

void oui_section_video_draw(LauncherState* s, const ThemePalette* theme)
{
    // The card grows for a rich section, and for any section when the settings are not in two
    // columns.
    bool grow = display_rich(s) || !s->settings_ui.two_columns;
    if (grow ? oui_card_begin("disp", true, 0) : oui_card_begin("disp", false, 0)) oui_display_section_body(s, theme);
    // Called even when oui_card_begin returned false and the body was skipped, so begin and end
    // stay paired.
    oui_card_end("disp");
}
