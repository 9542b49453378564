// Drawing the built-in browser (its rules, which this file never applies
// itself, are builtin_browser.cpp's): title,
// folder field with "Up" and "Home", the entry list, the file field, the
// message and the buttons. Frame by frame:
//
//   frame  what happens
//   n      a click on an entry: a folder becomes the folder shown (the list
//          of frame n+1 is read from it); a file's full path fills the file
//          field
//   n      confirm (the button, or Enter in the file field): the rules accept -> the completion runs inside this
//          frame and, in a popup, the popup closes; refused -> the message
//          line says why and the browser stays
//   every  the folder is listed afresh, so a typed folder shows at once
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/media/builtin_browser.h"
#include "launcher/media/media_views.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

void oui_builtin_browser(LauncherState*, const ThemePalette*, bool in_popup)
{
    BuiltinBrowserState& b = g_builtin_browser;
    if (!b.open) return;
    oui_text_coloured(THEME_ACCENT_A, b.title);
    oui_text_coloured(THEME_TEXT_MUTED, "Built-in browser (no desktop file-picker service required)");
    if (!b.filter_description.empty()) {
        char showing[300];
        std::snprintf(showing, sizeof showing, "Showing: %s", b.filter_description.c_str());
        oui_text_coloured(THEME_TEXT_MUTED, showing);
    }
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    // 500 wide, or what a narrow window leaves beside its label.
    const float folder_room = ImGui::GetContentRegionAvail().x;
    ImGui::SetNextItemWidth(folder_room < 500 ? folder_room : 500);
    if (ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder, ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_browser_folder_entered();
    if (ImGui::Button("Up", ImVec2(82, 30))) builtin_browser_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) builtin_browser_home();

    static std::vector<BrowserEntry> entries;  // reused: a steady frame allocates little
    builtin_browser_list(&entries);
    bool finished = false;
    // The list is 300 high; in a dialog on a short window it gives up what
    // the dialog's room lacks (down to 120), so the file field and the
    // buttons stay in view below it.
    float list_height = 300;
    if (in_popup) {
        const ImGuiStyle& st = ImGui::GetStyle();
        float below = st.ItemSpacing.y + 6 + st.ItemSpacing.y + 34 + st.WindowPadding.y;
        if (b.kind != PICKER_FOLDER) below += ImGui::GetFrameHeightWithSpacing();
        if (b.message[0]) below += ImGui::GetTextLineHeightWithSpacing();
        const float room = oui_modal_room().y - ImGui::GetCursorPosY() - below;
        list_height = room < 120 ? 120 : room < 300 ? room : 300;
    }
    if (oui_begin_child("##builtin_picker_entries", ImVec2(0, list_height), true)) {
        ImGuiListClipper clipper;
        clipper.Begin((int)entries.size());
        int clicked = -1;
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
                const BrowserEntry& e = entries[i];
                std::string full = e.path.string();
                std::string label = (e.is_directory ? "[Folder] " : "") + e.path.filename().string() + "##" + full;
                bool selected = !e.is_directory && full == b.file;
                if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = i;
            }
        }
        if (clicked >= 0) builtin_browser_click(entries[clicked]);
    }
    ImGui::EndChild();

    if (b.kind != PICKER_FOLDER) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(b.kind == PICKER_SAVE ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        if (b.focus_file) {
            ImGui::SetKeyboardFocusHere();
            b.focus_file = false;
        }
        // Enter in the field confirms, as the confirm button does.
        char before[sizeof b.file];
        std::memcpy(before, b.file, sizeof before);
        const bool enter = ImGui::InputText("##builtin_picker_selected", b.file, sizeof b.file,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
        if (std::strcmp(before, b.file) != 0) builtin_browser_file_edited();
        if (enter) finished = builtin_browser_confirm();
    }
    if (b.message[0]) oui_text_coloured(THEME_WARNING, b.message);
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(builtin_browser_confirm_label(), ImVec2(180, 34)) && !finished) finished = builtin_browser_confirm();
    ImGui::SameLine();
    if (!finished && oui_dialog_cancel_button("Cancel", ImVec2(110, 34))) {
        builtin_browser_cancel();
        finished = true;
    }
    if (finished && in_popup) ImGui::CloseCurrentPopup();
}

void oui_builtin_browser_modal(LauncherState* s, const ThemePalette* theme)
{
    BuiltinBrowserState& b = g_builtin_browser;
    // A request of the first-run setup is drawn inside the setup while it is
    // open; otherwise it takes the main window's modal like any other.
    if (!b.open || (b.setup_window && s && s->jobs.setup_wizard_open)) return;
    if (!ImGui::IsPopupOpen("##builtin_picker_modal")) ImGui::OpenPopup("##builtin_picker_modal");
    oui_next_modal_in_window(720);
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        oui_builtin_browser(s, theme, true);
        ImGui::EndPopup();
    }
}
