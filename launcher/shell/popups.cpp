// The modal popups of the main window, in their drawing order. Each row
// draws its popup while the state asks for it. Further popups join the
// table at their place in the order: the first-run setup and the BIOS
// popups before "fmv_optimize", the built-in file browser after
// "fmv_timing".
#include <imgui.h>

#include "launcher/jobs/setup_job_starters.h"
#include "launcher/mods_ui/launch_commit.h"
#include "launcher/pages/first_run_setup.h"
#include "launcher/pages/page_registry.h"
#include "launcher/sections/binding_conflict_view.h"
#include "launcher/shell/main_window.h"
#include "launcher/media/media_views.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

// Opens the popup while the flag is set and closes it when the flag is
// cleared; true while its body is to be drawn.
bool modal(const char* name, bool want)
{
    // The flag stays set for as long as the question is shown, so the check makes this open the
    // popup once, not on every frame.
    if (want && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    oui_next_modal_in_window();
    // EndPopup may be called only after BeginPopupModal returned true, so this path returns
    // without it.
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    if (!want) {
        // The flag was cleared since the popup was last drawn. The caller skips its body on false,
        // so EndPopup has to be called here.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    // From here the caller owes the EndPopup.
    return true;
}

// The buttons do not close the popup themselves: modal() does that on a later call, once it finds
// the flag cleared. So this has to keep being called after the answer.
void fmv_optimize(LauncherState* s, const ThemePalette*)
{
    if (!modal("Optimize FMV Playback?", s->fmv_optimize_confirm_open)) return;
    // The window sizes itself to its contents, so the text needs a fixed wrap position; without
    // one it would have no width to wrap at.
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video "
                           "window open \xE2\x80\x94 do not close or interact with it), then rebuild the game with "
                           "those profiles. Existing generated C is reused; the setup wizard is not run.");
    ImGui::Dummy(ImVec2(0, 8));
    oui_text_coloured(THEME_WARNING, "Expect several minutes. Keep this launcher open until training finishes, then "
                                     "the optimized binary relaunches.");
    oui_text_coloured(THEME_TEXT_MUTED, "Each peer may run this independently for rollback netplay. Digests must "
                                        "still match.");
    ImGui::PopTextWrapPos();
    // Cancel first in every question whose answer rewrites stored files
    // (here the game's binary).
    if (oui_dialog_cancel_button("Cancel##fmv_opt", ImVec2(100, 32))) oui_close_fmv_optimize_confirm(s);
    ImGui::SameLine();
    // A width of 0 lets ImGui fit the button to its label.
    if (ImGui::Button("Start training", ImVec2(0, 32))) {
        // The question is closed before the job is started, so the request to close does not
        // depend on how the start goes.
        oui_close_fmv_optimize_confirm(s);
        oui_start_fmv_optimize_job(s);
    }
    ImGui::EndPopup();
}

// Works as fmv_optimize does, with its own flag and job: either button asks for the close, and
// only the second one also starts the job.
void fmv_timing(LauncherState* s, const ThemePalette*)
{
    if (!modal("Apply FMV Timing Opt?", s->fmv_timing_confirm_open)) return;
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
                           "then rebuilds. It does not disable load-delay and does not run PGO training.");
    oui_text_coloured(THEME_WARNING, "Expect a few minutes for generate + rebuild. The launcher will relaunch the "
                                     "new binary when done.");
    oui_text_coloured(THEME_TEXT_MUTED, "Both peers need the same load_charge_batch setting for matching rollback "
                                        "digests.");
    ImGui::PopTextWrapPos();
    if (oui_dialog_cancel_button("Cancel##fmv_timing", ImVec2(100, 32))) oui_close_fmv_timing_confirm(s);
    ImGui::SameLine();
    if (ImGui::Button("Generate & rebuild", ImVec2(0, 32))) {
        oui_close_fmv_timing_confirm(s);
        oui_start_fmv_timing_job(s);
    }
    ImGui::EndPopup();
}

void skip_launcher(LauncherState* s, const ThemePalette*)
{
    if (!modal("Skip the launcher on boot?", s->skip_launcher_confirm_open)) return;
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("The launcher will no longer appear - the game boots straight in. Run with "
                           "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    // Cancel clears just the flag; settings.skip_launcher keeps its value.
    if (oui_dialog_cancel_button("Cancel##skip", ImVec2(120, 0))) s->skip_launcher_confirm_open = false;
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
        // Changes the setting in the launcher's state; this function itself writes no file.
        s->settings.skip_launcher = 1;
        s->skip_launcher_confirm_open = false;
    }
    ImGui::EndPopup();
}

void restore_defaults(LauncherState* s, const ThemePalette*)
{
    if (!modal("Restore default settings?", s->restore_defaults_confirm_open)) return;
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                           "and save states are not changed.");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    if (oui_dialog_cancel_button("Cancel##restore", ImVec2(120, 0))) oui_close_restore_defaults(s);
    ImGui::SameLine();
    // Unlike the other confirm buttons here, this one has no separate step to close the question.
    // The popup stays up for as long as restore_defaults_confirm_open is set.
    if (ImGui::Button("Restore Defaults##confirm", ImVec2(150, 0))) oui_restore_defaults(s);
    ImGui::EndPopup();
}

// draw is called on every frame the table is walked, whether or not its popup is wanted, so the
// function must check the state itself and return when there is nothing to show.
struct PopupRow {
    const char* name;
    void (*draw)(LauncherState* state, const ThemePalette* theme);
};

// The order of the rows is the order of the calls. A new popup needs a function of this signature
// and a row at its place.
const PopupRow kPopups[] = {
    {"first_run_setup", oui_first_run_setup},
    {"switch_bios", oui_switch_bios_popup},
    {"bios_not_ready", oui_bios_not_ready_popup},
    {"fmv_optimize", fmv_optimize},
    {"fmv_timing", fmv_timing},
    {"builtin_picker", oui_builtin_browser_modal},
    {"skip_launcher", skip_launcher},
    {"netplay_dialogs", oui_netplay_dialogs},
    {"restore_defaults", restore_defaults},
    {"binding_move", oui_binding_move_popup},
};

}  // namespace

// Called inside the main window, before that window asks for Escape, so a dialog's Cancel gets the
// key ahead of the page's way back.
void oui_draw_popups(LauncherState* s, const ThemePalette* theme)
{
    // The pointer may be null, so it is tested before running is read. While a commit runs no row
    // is called, so no popup opens, closes or answers until it is over.
    if (g_launch_commit && g_launch_commit->running) return;
    for (const PopupRow& row : kPopups) row.draw(s, theme);
}
