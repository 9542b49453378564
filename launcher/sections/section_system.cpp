// The "system" settings section: the console BIOS of the sibling consoles
// (the PlayStation family and the Game Boy Advance) and, for the
// PlayStation, the profile-guided rebuild tuned on the intro video. A title
// that declares BIOS verification shows the game pages' BIOS row instead of
// the generic one. Not listed for the SNES profile.
//
// Owns no state; the BIOS choice and the optimise confirmation are the game
// pages' and the jobs'.
#include <imgui.h>

#include <cstring>

#include "launcher/media/game_selection.h"
#include "launcher/media/media_views.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/sections/settings_rows.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

int32_t oui_section_system_visible(LauncherState* s) { return oui_bios_row_shown(s) ? 1 : 0; }

void oui_request_fmv_optimize(LauncherState* s)
{
    if (!s || s->jobs.job_busy || !s->desc.pgo_optimize) return;
    s->fmv_optimize_confirm_open = true;
}

static bool profile_is(const LauncherState* s, const char* id) { return s->profile && !std::strcmp(s->profile->id, id); }

static void optimize_rows(LauncherState* s)
{
    if (!s->desc.pgo_optimize) return;
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushTextWrapPos(0);
    oui_text_coloured(THEME_TEXT_MUTED, "Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                        "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    const RomGameBlock& g = s->media.game;
    const bool busy = s->jobs.job_busy;
    const bool ready = g.game_selected && g.game_path[0] && std::strcmp(g.game_size_text, "--") != 0 && !busy;
    if (!ready) ImGui::BeginDisabled();
    if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34))) oui_request_fmv_optimize(s);
    if (!ready) ImGui::EndDisabled();
    if (!ready)
        oui_settings_tooltip(busy ? "A build job is already running." : "Select a disc image first.", true);
    else
        oui_settings_tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                             "generated C (no setup wizard).",
                             true);
}

static void generic_bios_row(LauncherState* s, const ThemePalette* theme)
{
    const bool gba = profile_is(s, "gba");
    const bool psx = profile_is(s, "psx");
    const char* bios = s->settings.bios_path;
    oui_row_label("BIOS", theme, 0);
    const float text_x = ImGui::GetCursorPosX();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float width = ImGui::GetContentRegionAvail().x - 96 - spacing;
    if (bios[0])
        oui_settings_path_text(bios, width, 50, THEME_TEXT, bios);
    else
        oui_settings_path_text(gba ? "Retail GBA BIOS required" : "OpenBIOS", width, 50, THEME_TEXT_MUTED, nullptr);
    float right = ImGui::GetWindowContentRegionMax().x - 96;
    ImGui::SameLine(right > ImGui::GetCursorPosX() ? right : 0);
    if (ImGui::Button("Browse", ImVec2(96, 34)))
        oui_bios_picker(s, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    if (!psx && !bios[0]) return;
    ImGui::SetCursorPosX(text_x);
    if (psx) {
        if (!bios[0]) ImGui::BeginDisabled();
        if (ImGui::Button("Use OpenBIOS", ImVec2(0, 34))) oui_select_bios(s, "");
        if (!bios[0]) ImGui::EndDisabled();
        oui_settings_tooltip(bios[0] ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.", true);
        optimize_rows(s);
        return;
    }
    if (ImGui::Button("Clear", ImVec2(0, 34))) oui_select_bios(s, "");
    oui_settings_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                             : "Stop using this BIOS and go back to the one included with this build.",
                         true);
}

void oui_system_section_body(LauncherState* s, const ThemePalette* theme)
{
    oui_section_header("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    // A title that verifies its BIOS has the game pages' row (with its
    // verdict) for it.
    if (s->desc.bios_verify || s->desc.bios_check) oui_bios_row(s, theme);
    else generic_bios_row(s, theme);
    ImGui::PopStyleVar();
}

void oui_section_system_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("system", true, 0)) oui_system_section_body(s, theme);
    oui_card_end("system");
}
