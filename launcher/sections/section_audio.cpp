// The "audio" settings section: its frame and the audio section's body. The
// audio rows (enable, volume, sample rate, MSU-1, SPU quality, devices) are
// the settings pages'; the minimal body shows the current values.
#include <imgui.h>

#include <cstdio>

#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_audio_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("AUDIO");
    const DesktopConfig& c = s->settings;
    char v[64];
    oui_row_label("Audio", theme, 0);
    ImGui::TextUnformatted(c.enable_audio ? "On" : "Off");
    oui_row_label("Volume", theme, 0);
    std::snprintf(v, sizeof v, "%d%%", c.volume);
    ImGui::TextUnformatted(v);
    oui_row_label("Sample rate", theme, 0);
    std::snprintf(v, sizeof v, "%d Hz", c.audio_freq);
    ImGui::TextUnformatted(v);
}

void oui_section_audio_draw(LauncherState* s, const ThemePalette* theme)
{
    const LauncherDescriptor& d = s->desc;
    bool grow = d.high_quality_spu_row || d.language_count > 0 || d.audio_device_count > 0 || !s->settings_ui.two_columns;
    if (grow ? oui_card_begin("audio", true, 0) : oui_card_begin("audio", false, 0)) oui_audio_section_body(s, theme);
    oui_card_end("audio");
}
