// The bottom bar: Skip launcher on boot (home), Restore Defaults (settings),
// the netplay pages' own bars, QUIT GAME / NETPLAY, and PLAY (RESUME in the
// in-game launcher) with its gate and its disabled-state tooltip.
//
// PLAY, frame by frame: enabled when the game is ready (or the BIOS is the
// only thing missing, which opens the BIOS popup); pressed -> the ROM patch
// is prepared -> the PLAY gate decides (action play, or a commit runs).
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/game_selection.h"
#include "launcher/mods_ui/launch_commit.h"
#include "launcher/pages/page_registry.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/shell/key_nav.h"
#include "launcher/shell/main_window.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Draws the launcher's bottom bar and carries out its buttons, mostly by setting flags, the page
// or the action in LauncherState for other code to act on. oui_footer hands the two lobby pages to
// their own functions; otherwise it measures the right-hand buttons first, so that the left-hand
// control can be fitted beside them. A press on PLAY goes to oui_play_pressed, which tests the
// BIOS block again before the ROM patch and the launch. Every path leaves the cursor at the bar's
// lower edge.
bool oui_has_defaults(const LauncherState* s) { return s && s->has_defaults; }
void oui_open_restore_defaults(LauncherState* s)
{
    if (s->has_defaults) s->restore_defaults_confirm_open = true;
}
void oui_close_restore_defaults(LauncherState* s) { s->restore_defaults_confirm_open = false; }
// Turning the option off takes effect at once. Turning it on only opens the confirmation: the
// setting is still 0 here, so the box is drawn unticked until something else sets it.
void oui_skip_launcher_toggled(LauncherState* s)
{
    if (s->settings.skip_launcher) s->settings.skip_launcher = 0;
    else s->skip_launcher_confirm_open = true;
}
void oui_close_fmv_optimize_confirm(LauncherState* s) { s->fmv_optimize_confirm_open = false; }
void oui_close_fmv_timing_confirm(LauncherState* s) { s->fmv_timing_confirm_open = false; }

// True only when a BIOS is required, no job runs, a game with a known size is selected (on disc
// consoles with a disc status other than 0 or 3) and a BIOS path is set. An empty path gives
// false, so this test does not enable PLAY then.
bool oui_play_blocked_by_bios(const LauncherState* s)
{
    if (!s->desc.bios_required || s->jobs.job_busy) return false;
    const RomGameBlock& g = s->media.game;
    if (!g.game_selected || std::strcmp(g.game_size_text, "--") == 0) return false;
    if (s->profile->media_kind == PROFILE_MEDIA_DISC && (s->media.disc_info.status == 0 || s->media.disc_info.status == 3))
        return false;
    if (!s->settings.bios_path[0]) return false;
    // A BIOS the descriptor names counts only when it needs preparing; without a name, one that is
    // not ready is enough.
    return s->media.bios.bios_needs_prepare || (!(s->desc.bios_name && s->desc.bios_name[0]) && !s->media.bios.bios_ready);
}

// Reports a single reason, BIOS before game, even when several apply. The text goes into the
// caller's buffer, which is also returned so that the call can stand as an argument.
const char* oui_play_disabled_reason(const LauncherState* s, char* out, int out_size)
{
    const char* noun = s->media_noun ? s->media_noun : "ROM";
    const RomGameBlock& g = s->media.game;
    char text[256];
    if (s->desc.bios_name && s->desc.bios_name[0] && !s->media.bios.bios_ready)
        std::snprintf(text, sizeof text, "Select the %s first", s->desc.bios_name);
    else if (s->desc.bios_required && !s->media.bios.bios_ready)
        std::snprintf(text, sizeof text, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    else if (g.game_selected && std::strcmp(g.game_size_text, "--") != 0) {
        // The disc status is tested before the running job: with status 3 and a busy job the
        // tooltip asks for a verified disc, not for patience.
        bool disc = s->profile->media_kind == PROFILE_MEDIA_DISC;
        if (disc && (s->media.disc_info.status == 0 || s->media.disc_info.status == 3))
            std::snprintf(text, sizeof text, "Select a verified %s first", noun);
        else if (s->jobs.job_busy)
            std::snprintf(text, sizeof text, "Wait for the current setup job to finish");
        else
            std::snprintf(text, sizeof text, "Select a valid %s first", noun);
    } else {
        std::snprintf(text, sizeof text, "Select a valid %s first", noun);
    }
    oui_copy_text(out, static_cast<size_t>(out_size), text);
    return out;
}

void oui_play_pressed(LauncherState* s)
{
    // Must come before the patch step: a press that only asks for the BIOS popup neither prepares
    // a patch nor launches.
    if (oui_play_blocked_by_bios(s)) {
        s->media.bios.bios_not_ready_request = true;
        return;
    }
    if (oui_apply_rom_patch(s)) {
        launcher_play_pressed(s);
    } else if (s->media.patch.patching_supported && s->settings.rom_patch_enabled) {
        // A failed patch that the player switched on leads to the Mods page; with patching
        // unsupported or off, a failure leaves the page as it is.
        oui_set_page(s, LAUNCHER_PAGE_MODS);
    }
}

// "Skip launcher on boot" in the room the bar leaves it: whole on one line,
// else on two ("Skip launcher" over "on boot"), else the box alone (its
// tooltip names it). One id for every form, so the focus stays on it when
// the window is resized.
static const char* skip_launcher_label(float room)
{
    static const char* const kForms[] = {"Skip launcher on boot###skip_launcher", "Skip launcher\non boot###skip_launcher"};
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    // Widest form first. The measure leaves out everything from ### on, and for two lines gives
    // the longer one. With 28 for the box and 150 for the text, a room of 178 keeps the form and
    // 177 tries the next.
    for (const char* form : kForms)
        if (box + ImGui::CalcTextSize(form, nullptr, true).x <= room) return form;
    return "###skip_launcher";
}

// Start or east on any pad, or Backspace, pressed this frame.
static bool focus_play_requested()
{
    static uint32_t s_previous;
    int count = 0;
    const ConnectedPad* pads = oui_connected_pads(&count);
    uint32_t now = 0;
    // All pads are merged into one mask, so a button already held on one pad hides the same press
    // on another.
    for (int i = 0; i < count; i++) now |= oui_gamepad_buttons(pads[i].instance_id);
    const uint32_t want = (1u << SDL_CONTROLLER_BUTTON_START) | (1u << SDL_CONTROLLER_BUTTON_B);
    // Only a button going down counts: START gives now 0x40 against previous 0 and is true, then
    // 0x40 against 0x40 while held and is false.
    bool pad = (now & ~s_previous & want) != 0;
    s_previous = now;
    return pad || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
}

void oui_footer(LauncherState* s, const ThemePalette* theme, float height)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // 1.
    ImU32 left = oui_color_alpha_scaled(theme->colours[THEME_BORDER], 0.2f);
    ImU32 right = oui_color_alpha_scaled(theme->colours[THEME_ACCENT], 0.7f);
    dl->AddRectFilledMultiColor(top, ImVec2(top.x + width, top.y + 1.5f), left, right, right, left);
    // Centres the 46-high buttons below the 1.5 line: a height of 70 gives 1.5 + (68.5 - 46) / 2 =
    // 12.75 under the cursor.
    const float row_y = ImGui::GetCursorPosY() + 1.5f + (height - 1.5f - 46) / 2;
    const float start_x = ImGui::GetCursorPosX();
    // 3-4. The netplay pages' own bars.
    if (s->page == LAUNCHER_PAGE_LOBBY_ROOM) {
        ImGui::SetCursorPosY(row_y);
        oui_lobby_room_footer(s, theme, height);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
        return;
    }
    if (s->page == LAUNCHER_PAGE_LOBBY_LIST) {
        ImGui::SetCursorPosY(row_y);
        oui_lobby_list_footer(s, theme, height);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
        return;
    }
    // The right side's width (its layout below): the left side keeps clear of it.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const bool play = s->page != LAUNCHER_PAGE_NETPLAY_MODE;
    const bool quit_game = s->in_game;
    // Relies on the order of the page enum: a page placed before LAUNCHER_PAGE_CONTROLLER gets the
    // NETPLAY button too.
    const bool netplay = !s->in_game && s->netplay_enabled && s->page <= LAUNCHER_PAGE_CONTROLLER;
    // Must match the button widths used below: with a spacing of 8, PLAY beside NETPLAY takes 210
    // + 170 + 8 = 388.
    const float right_w = (play ? 210 : 0) + (quit_game || netplay ? 170 + spacing : 0);
    // 2. Left side.
    if (s->page == LAUNCHER_PAGE_HOME) {
        const char* label = skip_launcher_label(width - right_w - spacing);
        // The label may have one or two lines, so the height is worked out: 32 of text and 4 of
        // padding each side make 40, set 3 below the row's top.
        const float h = ImGui::CalcTextSize(label, nullptr, true).y + 2 * ImGui::GetStyle().FramePadding.y;
        ImGui::SetCursorPos(ImVec2(start_x, row_y + (46 - h) / 2));
        bool skip = s->settings.skip_launcher != 0;
        if (ImGui::Checkbox(label, &skip)) oui_skip_launcher_toggled(s);
        if (label[0] == '#' && ImGui::IsItemHovered()) ImGui::SetTooltip("Skip launcher on boot");
    } else if (s->page == LAUNCHER_PAGE_SETTINGS && s->has_defaults) {
        ImGui::SetCursorPos(ImVec2(start_x, row_y + 6));
        if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) oui_open_restore_defaults(s);
    }
    // 5. Right side.
    bool editing = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
                   ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // While a text field, an active item or a popup has the input, Backspace and the pad buttons
    // belong to it, so the jump to PLAY is not looked for.
    bool focus_play = !editing && focus_play_requested();
    ImGui::SetCursorPos(ImVec2(start_x + width - right_w, row_y));
    if (quit_game) {
        if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) s->action = LAUNCHER_ACTION_QUIT;
        ImGui::SameLine();
    } else if (netplay) {
        if (ImGui::Button("NETPLAY", ImVec2(170, 46))) oui_set_page(s, LAUNCHER_PAGE_NETPLAY_MODE);
        ImGui::SameLine();
    }
    if (play) {
        bool enabled = oui_game_ready_to_play(s) || oui_play_blocked_by_bios(s);
        ImGui::BeginDisabled(!enabled);
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
        bool pressed = ImGui::Button(s->in_game ? "RESUME##play" : "PLAY##play", ImVec2(210, 46));
        ImGui::PopStyleColor();
        if (enabled) {
            ImGui::SetItemDefaultFocus();
            if (s->page == LAUNCHER_PAGE_HOME) oui_keynav_default_focus();
            if (focus_play) {
                // Acts on the last item, so it must stay directly after the PLAY button. The
                // highlight is switched back on because ImGui hides it after mouse use, and the
                // jump would not be seen.
                ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
                ImGui::GetCurrentContext()->NavDisableHighlight = false;
            }
        }
        ImGui::EndDisabled();
        // A disabled item does not count as hovered by default; without the flag the reason would
        // never show.
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            char why[256];
            ImGui::SetTooltip("%s", oui_play_disabled_reason(s, why, sizeof why));
        }
        if (pressed && enabled) oui_play_pressed(s);
    }
    // The buttons are centred and end above the bar's lower edge, so the cursor is moved there by
    // hand.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
    ImGui::Dummy(ImVec2(0, 0));
}
