// The BIOS on screen: the System settings row, the BIOS picker, and the two
// modals ("Switch BIOS?" for a retail BIOS chosen outside the first-run
// setup, "BIOS not ready to Play" from PLAY). Never decides what a BIOS is
// worth: the rules are bios_select's.
#include <imgui.h>

#include <cstdio>

#include "launcher/jobs/setup_job_starters.h"
#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/media_views.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

// Fills one picker request from the descriptor and hands it over; the chosen path comes back
// through the completion. The row below passes a null title when the descriptor has no BIOS name,
// which selects the default one here.
void oui_bios_picker(LauncherState* s, const char* title, bool setup_window)
{
    PickerRequest r;
    r.kind = PICKER_OPEN;
    r.title = title && title[0] ? title : "Select BIOS file";
    const LauncherDescriptor& d = s->desc;
    // Patterns from the descriptor replace the defaults instead of adding to them, and null
    // entries are skipped.
    if (d.bios_file_patterns && d.bios_file_pattern_count > 0) {
        for (int i = 0; i < d.bios_file_pattern_count; i++)
            if (d.bios_file_patterns[i]) r.patterns.emplace_back(d.bios_file_patterns[i]);
        r.filter_description = d.bios_file_description && d.bios_file_description[0] ? d.bios_file_description
                                                                                      : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_description = "BIOS image (.bin .rom)";
    }
    r.start_path = s->settings.bios_path;
    r.setup_window = setup_window;
    // A null path means nothing was chosen and leaves the selection alone. The lambda keeps the
    // bare pointer s, so the launcher state must outlive the request.
    r.completion = [s](const char* path) {
        if (path) oui_select_bios(s, path);
    };
    oui_run_picker_request(s, std::move(r));
}

void oui_bios_row(LauncherState* s, const ThemePalette*)
{
    const BiosBlock& b = s->media.bios;
    const char* name = s->desc.bios_name && s->desc.bios_name[0] ? s->desc.bios_name : "BIOS";
    oui_text_coloured(THEME_TEXT_MUTED, "BIOS");
    ImGui::SameLine();
    // Leaves room for the 120-wide button and the gap before it: 500 available with a spacing of 8
    // gives the path 372. The floor of 50 keeps the width positive in a narrow window.
    float w = ImGui::GetContentRegionAvail().x - 120 - ImGui::GetStyle().ItemSpacing.x;
    if (w < 50) w = 50;
    char shown[512];
    if (s->settings.bios_path[0]) {
        oui_fit_text_ellipsis(s->settings.bios_path, w, shown, sizeof shown);
        oui_text_coloured(THEME_TEXT, shown);
    } else {
        oui_text_coloured(THEME_TEXT_MUTED, b.bios_ready ? "Found automatically" : "Not selected");
    }
    // Right-aligns the button by its own width; the 120 here, in the button size and in the width
    // above must change together.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
    if (ImGui::Button("Select BIOS...", ImVec2(120, 34))) {
        char title[96];
        std::snprintf(title, sizeof title, "Select %s", name);
        oui_bios_picker(s, s->desc.bios_name && s->desc.bios_name[0] ? title : nullptr, false);
    }
    char status[300];
    // A message in the BIOS block takes precedence; the line made from the name and the ready flag
    // is the fallback.
    if (b.bios_message[0]) std::snprintf(status, sizeof status, "%s", b.bios_message);
    else std::snprintf(status, sizeof status, "%s %s", name, b.bios_ready ? "OK" : "required");
    ImGui::PushTextWrapPos(0);
    // A rejected file keeps the warning colour even while bios_ready is true, so the rejection is
    // not shown as a success.
    oui_text_coloured(!b.bios_ready || b.bios_rejected ? THEME_WARNING : THEME_GOOD, status);
    ImGui::PopTextWrapPos();
    if (s->settings.bios_path[0]) {
        // An empty path is how a selection is dropped; the "Use OpenBIOS" button of the switch
        // modal sends the same. The part after ## is not displayed and serves to set this button's
        // ImGui ID apart.
        if (ImGui::Button("Clear##bios", ImVec2(0, 34))) oui_select_bios(s, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Forget this file and look for %s automatically (beside the game, then in bios/).", name);
    }
}

// The action button of both modals and its hover texts.
static bool bios_action_button(LauncherState* s, const char* label)
{
    // Two ways lead to an enabled button. A bios_prepare hook is enough alone; the general prepare
    // hooks also need setup_tools and a selected game.
    bool job_hook = s->desc.bios_prepare != nullptr;
    bool prepare_hooks = s->setup_tools && (s->desc.prepare || s->desc.prepare_with_progress);
    bool enabled = job_hook || (s->media.game.game_selected && prepare_hooks);
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(label, ImVec2(200, 32));
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the explanation
    // is wanted precisely while the button is disabled.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // With the prepare hooks present, a disabled button comes down to the missing disc image;
        // without them the project itself was not found.
        if (prepare_hooks)
            ImGui::SetTooltip("%s", s->media.game.game_selected ? "Generate is unavailable." : "Select a disc image first");
        else
            ImGui::SetTooltip("Generate is unavailable (project/SDK not found).\nLaunch from Fennick Launcher, or run the "
                              "game from its source tree (src/current).");
    }
    return pressed;
}

static const char* action_label(LauncherState* s)
{
    // Tests the same hook that enables the button by itself, so the label belongs to the action on
    // offer. The escaped bytes are the UTF-8 form of an ellipsis.
    return s->desc.bios_prepare ? oui_bios_prepare_label(s) : "Generate & rebuild\xE2\x80\xA6";
}

// Runs every frame and follows bios_switch_request: the popup opens when the flag is set and
// closes once it is clear. The buttons call the state functions and leave the closing to the test
// at the end.
void oui_switch_bios_popup(LauncherState* s, const ThemePalette*)
{
    BiosBlock& b = s->media.bios;
    // OpenPopup is called just for a popup not yet open, since repeating it each frame would
    // restart it.
    if (b.bios_switch_request && !ImGui::IsPopupOpen("Switch BIOS?")) ImGui::OpenPopup("Switch BIOS?");
    oui_next_modal_in_window();
    // EndPopup may be called only when this returned true, hence the early return.
    if (!ImGui::BeginPopupModal("Switch BIOS?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The window sizes itself to its content, so the fixed wrap position is what keeps the long
    // text from stretching it.
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted(oui_bios_prepare_available(s)
                               ? oui_bios_prepare_text(s)
                               : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                                 "emit its BIOS C and rebuild the game binary with your current disc and toolchain. "
                                 "OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead.");
    ImGui::Dummy(ImVec2(0, 8));
    // An empty pending path stands for OpenBIOS, not for a missing choice.
    if (b.bios_pending_path[0]) {
        oui_text_coloured(THEME_TEXT_MUTED, "Selected:");
        ImGui::TextUnformatted(b.bios_pending_path);
    } else {
        oui_text_coloured(THEME_TEXT_MUTED, "Selected: OpenBIOS");
    }
    if (b.bios_message[0]) oui_text_coloured(THEME_WARNING, b.bios_message);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    // Cancel, which keeps the build and the settings as they are, first.
    if (oui_dialog_cancel_button("Cancel", ImVec2(100, 32))) oui_bios_switch_dismiss(s);
    ImGui::SameLine();
    if (bios_action_button(s, action_label(s))) oui_bios_switch_accept(s);
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
        // The pending switch is dismissed before the new selection, so the flag tested below is
        // the one oui_select_bios leaves behind.
        oui_bios_switch_dismiss(s);
        oui_select_bios(s, "");
    }
    // Tested after the buttons, so a press that clears the request closes the popup in the same
    // frame.
    if (!b.bios_switch_request) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Follows bios_not_ready_request in the same way as the switch modal follows its own flag, but
// speaks of the BIOS already stored in the settings instead of a pending path.
void oui_bios_not_ready_popup(LauncherState* s, const ThemePalette*)
{
    BiosBlock& b = s->media.bios;
    if (b.bios_not_ready_request && !ImGui::IsPopupOpen("BIOS not ready to Play")) ImGui::OpenPopup("BIOS not ready to Play");
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal("BIOS not ready to Play", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(440);
    // When a preparation is available its own text replaces the general explanation, in step with
    // the button label chosen by action_label.
    ImGui::TextUnformatted(oui_bios_prepare_available(s)
                               ? oui_bios_prepare_text(s)
                               : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                                 "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel "
                                 "and keep the current selection.");
    if (s->settings.bios_path[0]) {
        oui_text_coloured(THEME_TEXT_MUTED, "Current selection:");
        ImGui::TextUnformatted(s->settings.bios_path);
    } else {
        oui_text_coloured(THEME_TEXT_MUTED, "Current selection: OpenBIOS");
    }
    if (b.bios_message[0]) oui_text_coloured(THEME_WARNING, b.bios_message);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (oui_dialog_cancel_button("Cancel", ImVec2(100, 32))) oui_bios_not_ready_cancel(s);
    ImGui::SameLine();
    if (bios_action_button(s, action_label(s))) oui_bios_not_ready_generate(s);
    ImGui::SameLine();
    // One state function handles the whole choice here, where the switch modal makes a dismissal
    // and a selection in turn.
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) oui_bios_not_ready_use_openbios(s);
    if (!b.bios_not_ready_request) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
