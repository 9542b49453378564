// Links on the mod screens: the "by:" author line with its linked names and
// the "Source:" line of a package or feature. Addresses come from packages
// and open only when they are web links (url_opener.h); any other address
// shows its label as plain text.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/mods_ui/mod_links.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/url_opener.h"
#include "launcher/widgets/widgets.h"

// Draws clickable text in the current window and hands a pressed address to the desktop's opener.
// Both line functions write a muted prefix, stay on the same row and pass what may be a link to
// mods_link, which decides from the address whether the label is live. mods_link uses one fixed
// widget id, so its callers here wrap it in an id scope of their own.
static ImVec4 colour(const ThemePalette* p, int i)
{
    return ImVec4(p->colours[i][0], p->colours[i][1], p->colours[i][2], p->colours[i][3]);
}

bool mods_link(const char* label, const char* url, const ThemePalette* theme)
{
    if (!oui_url_is_web(url)) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, THEME_TEXT_MUTED));
        ImGui::TextUnformatted(label);
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only http and https links open from the launcher.");
        return false;
    }
    const ImVec2 size = ImGui::CalcTextSize(label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui asserts on a zero-sized InvisibleButton, so an empty label still gets a width of 1.
    // The button takes the click and the layout space; the text is then drawn over the same
    // rectangle, from the position read before the button moved the cursor.
    const bool pressed = ImGui::InvisibleButton("##link", ImVec2(size.x > 1 ? size.x : 1, size.y));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = ImGui::GetColorU32(colour(theme, hovered ? THEME_HIGHLIGHT : THEME_ACCENT));
    dl->AddText(at, c, label);
    if (hovered) {
        dl->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), c);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The address is an argument, not the format, so a percent sign in it prints as it is.
        ImGui::SetTooltip("%s", url);
    }
    if (!pressed) return false;
    std::string error;
    if (!oui_open_web_url(url, &error)) {
        std::fprintf(stderr, "[launcher] link not opened: %s\n", error.c_str());
        return false;
    }
    return true;
}

void mods_author_line(const char* author, const ModAuthorLink* links, int32_t count, const ThemePalette* theme)
{
    if (!author || !author[0]) return;
    oui_text_coloured(THEME_TEXT_MUTED, "by: ");
    ImGui::PushID("##author");
    int n = 0;
    for (const ModAuthorRun& run : mods_author_runs(author, links, count)) {
        ImGui::SameLine(0, 0);
        // A scope per run: two linked names on one line would otherwise share the id ##link.
        ImGui::PushID(n++);
        if (run.link < 0) {
            oui_text_coloured(THEME_TEXT_MUTED, run.text.c_str());
        } else {
            const ModAuthorLink& l = links[run.link];
            std::string url(l.url, strnlen(l.url, sizeof l.url));
            mods_link(run.text.c_str(), url.c_str(), theme);
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

void mods_source_line(const char* label, const char* url, const ThemePalette* theme)
{
    if (!url || !url[0]) return;
    oui_text_coloured(THEME_TEXT_MUTED, "Source: ");
    ImGui::SameLine(0, 0);
    ImGui::PushID("##source");
    mods_link(label && label[0] ? label : "Project page", url, theme);
    ImGui::PopID();
}
