// The "video" settings section: its frame (a bordered card that grows with
// its content when the display section is rich or the page has one column)
// and the display section's body. The display rows themselves (window,
// renderer, aspect, shader, filters, VSync, frame blending, run-ahead, ...)
// are the settings pages'; the minimal body shows the current values.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

static bool display_rich(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    return oui_display_window_group_shown(s) || d.aspect_count > 0 || d.aspect_mask || d.shader_row ||
           d.filter_pair_row || d.frame_interpolation_row || d.frame_blend_row || d.vsync_row || d.run_ahead_row ||
           d.display_section_count > 0 || d.integer_scaling_row || d.hd_textures_row;
}

void oui_display_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("DISPLAY");
    const DesktopConfig& c = s->settings;
    char v[64];
    oui_row_label("Window scale", theme, 0);
    std::snprintf(v, sizeof v, "%dx", c.window_scale ? c.window_scale : 2);
    ImGui::TextUnformatted(v);
    oui_row_label("Fullscreen", theme, 0);
    ImGui::TextUnformatted(c.fullscreen == 1 ? "Borderless" : c.fullscreen == 2 ? "Exclusive" : "Off");
    if (s->desc.vsync_row) {
        oui_row_label("VSync", theme, 0);
        ImGui::TextUnformatted(c.vsync == 2 ? "Off" : c.vsync == 3 ? "Adaptive" : "On");
    }
    if (s->desc.renderer_row && s->desc.renderer_count > 0) {
        oui_row_label("Renderer", theme, 0);
        int i = c.renderer_index;
        ImGui::TextUnformatted(i >= 0 && i < s->desc.renderer_count && s->desc.renderer_names[i] ? s->desc.renderer_names[i]
                                                                                                 : "");
    }
    if (s->desc.run_ahead_row) oui_run_ahead_row(s, theme);
}

void oui_section_video_draw(LauncherState* s, const ThemePalette* theme)
{
    bool grow = display_rich(s) || !s->settings_ui.two_columns;
    if (grow ? oui_card_begin("disp", true, 0) : oui_card_begin("disp", false, 0)) oui_display_section_body(s, theme);
    oui_card_end("disp");
}
