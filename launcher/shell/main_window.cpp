// The main window of every frame (outside the launch-commit modal): the
// backdrop, the header with the navigation, the current page's body from the
// page table, the bottom bar and the popups.
//
// [SECTION] Backdrop
// [SECTION] Header and navigation
// [SECTION] The window
#include "launcher/shell/main_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/shell/key_nav.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Draws the launcher's main window over the whole viewport, once a frame. oui_launcher_window
// paints the backdrop, begins the window, makes the page agree with the netplay room, then draws
// header, divider, page body, footer and popups, and asks for Escape last so that everything
// before it can take the key first. Pages are switched through oui_set_page, and s->page is
// compared with the page of the last frame to notice a change. Colours come from the palette
// through one small helper.
static ImU32 col(const ThemePalette* p, int i, float alpha_factor = 1.0f)
{
    return oui_color_alpha_scaled(p->colours[i], alpha_factor);
}

// ---------------------------------------------------------------------------
// [SECTION] Backdrop
// ---------------------------------------------------------------------------
void oui_backdrop(const ImVec2& pos, const ImVec2& size)
{
    const ThemePalette* p = oui_current_palette();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // The split lies 42% down: at 720 high from y = 0 it is 302.4. The upper part runs from
    // THEME_BG to THEME_BG_RAMP and the lower part back again, so the two meet in the same colour
    // and show no seam.
    const float split = pos.y + size.y * 0.42f;
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    ImU32 c0 = col(p, THEME_BG), c1 = col(p, THEME_BG_RAMP);
    // The corner colours go clockwise from the upper left, so equal pairs give a purely vertical
    // gradient.
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, split), c0, c0, c1, c1);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, split), end, c1, c1, c0, c0);
    ImU32 band = col(p, THEME_ACCENT_A, 0.10f), clear = col(p, THEME_ACCENT_A, 0.0f);
    // Both ends use the same accent colour and differ only in alpha, so the band fades out over 90
    // units without shifting its hue.
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 90), band, band, clear, clear);
    if (p->scan_lines) {
        ImU32 line = col(p, THEME_SCANLINE);
        // One unit in every three is a line: a height of 720 adds 240 rectangles to the draw list
        // each frame.
        for (float y = pos.y; y < end.y; y += 3) dl->AddRectFilled(ImVec2(pos.x, y), ImVec2(end.x, y + 1), line);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Header and navigation
// ---------------------------------------------------------------------------
static bool nav_button(const char* label)
{
    // header_buttons counts this width of 110 again when it right-aligns the row; change both
    // together.
    return ImGui::Button(label, ImVec2(110, 34));
}

// Where "< Back" (and Escape) lead from the current page; -1 on the pages
// without one (home, and the lobby room, which is left through its own bar).
static int back_target(const LauncherState* s)
{
    if (s->page == LAUNCHER_PAGE_HOME || s->page == LAUNCHER_PAGE_LOBBY_ROOM) return -1;
    if (s->page == LAUNCHER_PAGE_LOBBY_LIST || s->page == LAUNCHER_PAGE_SIGN_IN) return LAUNCHER_PAGE_NETPLAY_MODE;
    // The netplay mode page also leads home, so the lobby list is two steps from home.
    return LAUNCHER_PAGE_HOME;
}

// Right-aligns the row at top, the height the header started at. Home can fill all four slots of
// labels and targets; a fifth button needs larger arrays.
static void header_buttons(LauncherState* s, const ThemePalette* theme, float top)
{
    const float width = ImGui::GetWindowContentRegionMax().x;
    const char* labels[4];
    int targets[4];
    int n = 0;
    if (s->page == LAUNCHER_PAGE_HOME) {
        labels[n] = "Settings";
        // The index moves on only here, after both arrays have been written at the same n.
        targets[n++] = LAUNCHER_PAGE_SETTINGS;
        // Without a provider the page stays when the host says why mods
        // cannot work here: the page is where that is said (and where the
        // ROM PATCH block lives).
        if (s->mod_provider || (s->desc.mods_unavailable_text && s->desc.mods_unavailable_text[0])) {
            labels[n] = "Mods";
            targets[n++] = LAUNCHER_PAGE_MODS;
        }
        if (s->desc.assist_tools) {
            labels[n] = "Assist Tools";
            targets[n++] = LAUNCHER_PAGE_ASSIST_TOOLS;
        }
        if (s->credits_text && s->credits_text[0]) {
            labels[n] = "Credits";
            targets[n++] = LAUNCHER_PAGE_CREDITS;
        }
    } else if (s->page == LAUNCHER_PAGE_LOBBY_ROOM) {
        // The lobby room shows a line of text in place of buttons and returns early, so neither
        // navigation nor the name button appears there.
        char text[128];
        oui_lobby_room_header_text(s, text, sizeof text);
        float w = ImGui::CalcTextSize(text).x;
        ImGui::SetCursorPos(ImVec2(width - w, top + 6));
        oui_text_coloured(THEME_ACCENT, text);
        return;
    } else {
        labels[n] = "< Back";
        // Never -1 here: the two pages without a way back were handled by the branches above.
        targets[n++] = back_target(s);
    }
    const float gap = 6;
    // Four buttons take 4 * 110 + 3 * 6 = 458. On the lobby list one button and the name button
    // take 110 + 176 = 286.
    float total = n * 110 + (n - 1) * gap;
    bool name_button = s->netplay_enabled && (s->page == LAUNCHER_PAGE_LOBBY_LIST || s->page == LAUNCHER_PAGE_NETPLAY_MODE);
    if (name_button) total += 170 + gap;
    ImGui::SetCursorPos(ImVec2(width - total, top + 6));
    if (name_button) {
        const char* name = s->settings.netplay_name[0] ? s->settings.netplay_name : "Set player name";
        char label[96];
        // ImGui hides what follows "##" but counts it in the id, so a player named like a
        // navigation button does not clash with it.
        std::snprintf(label, sizeof label, "%s##player_name", name);
        if (ImGui::Button(label, ImVec2(170, 34))) oui_netplay_open_name_dialog(s, theme);
        ImGui::SameLine(0, gap);
    }
    int go = -1;
    for (int i = 0; i < n; i++) {
        if (i) ImGui::SameLine(0, gap);
        if (nav_button(labels[i])) go = targets[i];
    }
    // Applied after the loop, so the whole row is drawn for the page it was laid out for.
    if (go >= 0) oui_set_page(s, go);
}

static void header(LauncherState* s, const ThemePalette* theme)
{
    const float top = ImGui::GetCursorPosY();
    const LauncherTextures* tx = oui_textures();
    // The height of the title at the font scale of 1.55 set below; the two factors must stay equal
    // for the brand to be centred on the title.
    const float title_h = ImGui::GetTextLineHeight() * 1.55f;
    if (tx->brand.id) {
        float bw = 44, bh = 33;
        if (tx->brand_from_profile && tx->brand.height > 0) {
            bh = 32;
            // Keeps the picture's proportions at a height of 32: 200 x 50 gives a width of 128,
            // while 300 x 50 would give 192 and is cut to 130.
            bw = 32.0f * tx->brand.width / tx->brand.height;
            if (bw > 130) bw = 130;
        }
        // Centres the brand on the title line. A brand taller than the title starts above top,
        // unless that would leave the window's positive range.
        ImGui::SetCursorPosY(top + (title_h - bh) / 2 > 0 ? top + (title_h - bh) / 2 : top);
        oui_draw_image_contain(&tx->brand, bw, bh);
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(top);
    }
    // The group keeps the second line under the title; without it that line would start at the
    // window's left edge, below the brand.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(s->title ? s->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (tx->wordmark.id) {
        ImGui::Dummy(ImVec2(0, 2));
        oui_draw_image_contain(&tx->wordmark, 240, 20);
    } else if (s->system_name && s->system_name[0]) {
        oui_text_coloured(THEME_TEXT_MUTED, s->system_name);
    }
    ImGui::EndGroup();
    // Saved before the buttons move the cursor back up, and restored after them, so the title
    // block alone decides where the divider goes.
    const float bottom = ImGui::GetCursorPosY();
    header_buttons(s, theme, top);
    ImGui::SetCursorPosY(bottom);
}

static void divider(const ThemePalette* p)
{
    // ImGui adds the item spacing after the dummy, so the cursor moves by 8 in all: with a spacing
    // of 6 the dummy is 2 high.
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImU32 left = col(p, THEME_ACCENT, 0.9f), right = col(p, THEME_ACCENT, 0.15f);
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), left, right, right, left);
    ImU32 glow = col(p, THEME_ACCENT, 0.25f), none = col(p, THEME_ACCENT, 0.0f);
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y - 2), ImVec2(a.x + w / 2, a.y), none, none, glow, glow);
    // Draw list calls do not move the cursor; this reserves the bar's space.
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
}

// ---------------------------------------------------------------------------
// [SECTION] The window
// ---------------------------------------------------------------------------
// A page opens at its top, whatever the previous page (or the last visit)
// had scrolled to: every panel of the window scrolls back.
static void scroll_panels_to_top()
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* root = ImGui::GetCurrentWindow();
    for (ImGuiWindow* w : g.Windows) {
        // g.Windows also keeps panels submitted on earlier frames, so those of pages not shown now
        // are reset too. The root itself and windows outside it, such as popups, are left alone.
        if (w == root || w->RootWindow != root || !(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        ImGui::SetScrollX(w, 0);
        ImGui::SetScrollY(w, 0);
    }
}

// width and height are only passed on to the page's draw function; the window and the backdrop
// take their size from the viewport.
void oui_launcher_window(LauncherState* s, const ThemePalette* theme, float width, float height)
{
    // 1.
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // A transparent window lets the backdrop, drawn in the background draw list, show through.
    ImGui::SetNextWindowBgAlpha(0.0f);
    oui_backdrop(vp->Pos, vp->Size);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoSavedSettings;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##launcher", nullptr, flags);
    // Begin has read both values by now; popping them here keeps them from the child windows and
    // popups that follow.
    ImGui::PopStyleVar(2);
    // 2. Room housekeeping.
    if (s->netplay_enabled) {
        // Runs before the page comparison, the header and the body, so all three read s->page
        // after any correction.
        bool in_room = oui_netplay_in_room(s);
        if (!in_room && s->page == LAUNCHER_PAGE_LOBBY_ROOM) {
            s->netplay.in_room = false;
            s->netplay.room_notice[0] = s->netplay.room_notice[1] = false;
            oui_set_page(s, LAUNCHER_PAGE_LOBBY_LIST);
            s->netplay.lobby_connecting = false;
        } else if (in_room && s->page != LAUNCHER_PAGE_LOBBY_ROOM) {
            oui_set_page(s, LAUNCHER_PAGE_LOBBY_ROOM);
        }
    }
    // -1 means no page was shown yet, so the first frame does not count as a change.
    static int32_t s_shown_page = -1;
    const bool page_changed = s->page != s_shown_page && s_shown_page >= 0;
    // Stored before the header and body run, so a page they switch to still differs from it on the
    // next frame.
    s_shown_page = s->page;
    // Must come before the body begins: ImGui applies a requested scroll when the panel is next
    // begun.
    if (page_changed) scroll_panels_to_top();
    // 3-4.
    header(s, theme);
    // 5.
    divider(theme);
    // 6.
    float avail = ImGui::GetContentRegionAvail().y - 92;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The 92 taken off above is the height passed to oui_footer. With 500 left the body gets 408;
    // with 150 left it would get 58 and is raised to 80.
    oui_begin_child("body", ImVec2(0, avail > 80 ? avail : 80), false, 0);
    ImGui::PopStyleColor();
    if (page_changed) oui_keynav_page_changed();
    // A page without a row or draw function leaves the body empty, but EndChild still has to run.
    const LauncherPageRow* row = oui_page_row(s->page);
    oui_page_log_change(s);
    if (row && row->draw) row->draw(s, theme, width, height);
    ImGui::EndChild();
    // 7.
    oui_footer(s, theme, 92);
    // 8.
    oui_draw_popups(s, theme);
    // Escape that nothing on the page took goes back, as "< Back" does.
    if (oui_keynav_take_escape() && back_target(s) >= 0) oui_set_page(s, back_target(s));
    // 9.
    ImGui::End();
}
