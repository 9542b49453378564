// The "game" dashboard card: what will be played. Box art, the verdict of
// the selected ROM or disc, the file, the browse button (with a note when
// no desktop picker can run, and the built-in browser's own button once one
// failed), the BIOS reminder, the error
// text, the MSU-1 patch offer and the save block.
//
// The box art takes what height the rest of the card leaves: the card adds
// up the heights below it first, so a short window drops the picture rather
// than the buttons. The statuses (the error text and the save row's) stand
// right under the picture, which gives up their height: a status that
// appears or grows shrinks the picture (or, too long for it, takes its
// place) and every row below, the buttons with them, stays where it was.
// The card's texts wrap at spaces only, so a number such as "299,492" stays
// on one line. In a narrow window the cards stand in one scrolling column
// and the picture is often out of view: there the statuses stand at the
// card's foot, under the buttons they answer, and a status that appears out
// of view is scrolled into it once.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "launcher/media/builtin_browser.h"
#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/media_views.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/key_nav.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/shell/main_window.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Set by the dashboard: whether the game card sits in the wide left column.
bool g_oui_game_wide_column;
extern float g_oui_dashboard_height;
extern bool g_oui_dashboard_stacked;


// The home page's status is for what stands in the way of PLAY; the Mods
// page's successes ("Package installed ...") stay on the Mods page.
static bool home_status_shown(const LauncherState* s) { return s->status_text[0] && !mods_status_is_success(s); }

static float rest_of_card_height(LauncherState* s, float width)
{
    const LauncherDescriptor& d = s->desc;
    float h = oui_is_disc_media(s) ? 318.0f : 198.0f;
    if (oui_disc_count(s) >= 2) h += 62;
    if (s->has_save_path) h += 96;
    if (d.save_import_hook || d.save_import_hook_b) h += 96;
    if (d.bios_name && d.bios_name[0] && oui_bios_missing(s)) h += 110;
    if (s->media.patch.msu1_offer_shown) h += 198;
    // The fallback's note, and its button while a desktop picker is there
    // to fail (without one, Browse itself opens the built-in browser).
    if (g_native_picker_failed || !oui_native_picker_available())
        h += oui_native_picker_available() ? 84 : 84 - 28 - ImGui::GetStyle().ItemSpacing.y;
    // The verdict's reason and advice stand above the buttons: the picture
    // gives up their height, so the buttons stay where they were.
    for (const char* text : {s->media.rom_reason, s->media.rom_advice})
        if (text[0]) h += oui_wrapped_text_height(text, width) + ImGui::GetStyle().ItemSpacing.y;
    return h;
}

// The statuses under the picture: the error text, then the save row's.
static float statuses_height(LauncherState* s, float width)
{
    float h = 0;
    if (home_status_shown(s)) h += oui_wrapped_text_height(s->status_text, width) + ImGui::GetStyle().ItemSpacing.y;
    if (s->has_save_path && s->media.save_status[0])
        h += oui_wrapped_text_height(s->media.save_status, width) + ImGui::GetStyle().ItemSpacing.y;
    return h;
}

// The statuses last brought into view (a digest of their texts), so that a
// status is scrolled to once, when it appears, and the player's own
// scrolling is left alone after.
static uint32_t g_statuses_shown;

static uint32_t statuses_digest(const LauncherState* s)
{
    uint32_t h = 2166136261u;
    auto mix = [&h](const char* t) {
        for (; *t; t++) h = (h ^ (uint8_t)*t) * 16777619u;
        h = (h ^ 0xFFu) * 16777619u;
    };
    if (home_status_shown(s)) mix(s->status_text);
    if (s->has_save_path && s->media.save_status[0]) mix(s->media.save_status);
    return h;
}

// Scrolls the nearest window that scrolls (the card itself grows to its
// content) so that the screen rows y0..y1 are inside it.
static void scroll_into_view(float y0, float y1)
{
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    while (w && w->ScrollMax.y <= 0 && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow)
        w = w->ParentWindow;
    if (!w || w->ScrollMax.y <= 0) return;
    const float pad = ImGui::GetStyle().ItemSpacing.y, top = w->InnerRect.Min.y, bottom = w->InnerRect.Max.y;
    if (y0 < top) ImGui::SetScrollY(w, w->Scroll.y - (top - y0) - pad);
    else if (y1 > bottom) ImGui::SetScrollY(w, w->Scroll.y + (y1 - bottom) + pad);
}

static void statuses(LauncherState* s, float width)
{
    const float y0 = ImGui::GetCursorScreenPos().y;
    if (home_status_shown(s)) oui_text_wrapped_coloured(THEME_WARNING, s->status_text, width);
    if (s->has_save_path && s->media.save_status[0])
        oui_text_wrapped_coloured(s->media.save_status_ok ? THEME_GOOD : THEME_WARNING, s->media.save_status, width);
    const float y1 = ImGui::GetCursorScreenPos().y;
    const uint32_t shown = y1 > y0 ? statuses_digest(s) : 0;
    if (shown != g_statuses_shown) {
        g_statuses_shown = shown;
        if (shown) scroll_into_view(y0, y1);
    }
}

// The height the box art is drawn at in width x box: less than box for a
// picture that the width holds back.
static float box_art_height(float box, float width)
{
    const LauncherTexture& t = oui_textures()->box_art;
    if (t.id && t.width > 0 && t.height > 0 && box * t.width > width * t.height)
        return width / static_cast<float>(t.width) * static_cast<float>(t.height);
    return box;
}

// The verdict line of a cartridge game, centred as icon + 6 + text.
static void rom_verdict_line(LauncherState* s, const ThemePalette* theme, float width)
{
    const char* noun = oui_media_noun(s);
    bool verified = oui_rom_verified(s);
    char text[96];
    if (!s->media.game.game_selected) std::snprintf(text, sizeof text, "No %s loaded", noun);
    else if (verified) std::snprintf(text, sizeof text, "%s verified", noun);
    else std::snprintf(text, sizeof text, "%s not recognized", noun);
    float icon = ImGui::GetTextLineHeight();
    float group = icon + 6 + ImGui::CalcTextSize(text).x;
    float x = (width - group) * 0.5f;
    if (x > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + x);
    oui_verdict_icon(verified, theme);
    ImGui::SameLine(0, 6);
    oui_text_coloured(verified ? THEME_GOOD : THEME_WARNING, text);
    // Why not, and what to do.
    const LauncherMediaState& m = s->media;
    if (m.rom_reason[0]) oui_text_wrapped_coloured(THEME_WARNING, m.rom_reason, width);
    if (m.rom_advice[0]) oui_text_wrapped_coloured(THEME_TEXT_MUTED, m.rom_advice, width);
}

static void browse_button(LauncherState* s, float width)
{
    const char* noun = oui_media_noun(s);
    bool sbi = s->desc.sbi_hook != nullptr;
    int disc = oui_disc_count(s) >= 2 ? oui_disc_number(s, oui_current_disc(s)) : 0;
    char label[48], title[64];
    if (disc >= 1) {
        std::snprintf(label, sizeof label, "%s %s %d%s", "Browse For", noun, disc, sbi ? " / SBI" : "");
        std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
    } else {
        std::snprintf(label, sizeof label, "%s %s%s", "Browse For", noun, sbi ? " / SBI" : "");
        std::snprintf(title, sizeof title, "Select %s%s", noun, sbi ? " / SBI" : "");
    }
    if (ImGui::Button(label, ImVec2(width, 34))) {
        const char* const* patterns;
        int count;
        const char* description;
        oui_game_file_patterns(s, &patterns, &count, &description);
        oui_pick_game_file(s, title, patterns, count, description, false);
    }
    // With nothing to play yet PLAY is greyed, so the first key goes here:
    // the home page opens with Browse focused and the focus shown.
    if (s->page == LAUNCHER_PAGE_HOME && !oui_game_ready_to_play(s) && !oui_play_blocked_by_bios(s))
        oui_keynav_default_focus();
}

static void builtin_fallback(LauncherState* s, float width)
{
    if (!g_native_picker_failed && oui_native_picker_available()) return;
    oui_text_coloured(THEME_TEXT_MUTED, g_native_picker_failed ? "The desktop file picker could not run."
                                                               : "No desktop file picker (zenity/kdialog) found.");
    // With no desktop picker at all, Browse already opens the built-in
    // browser: a second button doing the same would only ask which to press.
    // Once one failed, Browse tries it again and this button does not.
    if (!oui_native_picker_available()) return;
    const char* noun = oui_media_noun(s);
    char label[64];
    std::snprintf(label, sizeof label, "%s %s (built-in)", "Browse For", noun);
    if (ImGui::Button(label, ImVec2(width, 28))) {
        PickerRequest r;
        char title[64];
        std::snprintf(title, sizeof title, "Select %s", noun);
        r.title = title;
        const char* const* patterns;
        int count;
        const char* description;
        oui_game_file_patterns(s, &patterns, &count, &description);
        for (int i = 0; i < count; i++)
            if (patterns[i]) r.patterns.emplace_back(patterns[i]);
        if (description) r.filter_description = description;
        r.start_path = s->media.game.game_path;
        r.completion = [s](const char* path) {
            if (path) oui_select_game_file(s, path);
        };
        oui_open_builtin_picker(s, std::move(r));
    }
}

static void msu1_offer(LauncherState* s, const ThemePalette* theme, float width)
{
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, oui_palette_colour(theme, THEME_FILL));
    ImGui::PushStyleColor(ImGuiCol_Border, oui_palette_colour(theme, THEME_WARNING));
    if (oui_card_begin_ex("msu1_patch_block", width, true, 0, true)) {
        oui_text_coloured(THEME_WARNING, "MSU-1 patch available");
        const char* text = s->media.patch.msu1_offer_text && s->media.patch.msu1_offer_text[0]
                               ? s->media.patch.msu1_offer_text
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                 "never modified)?";
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, text);
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) oui_write_msu1_rom(s);
        if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) oui_decline_msu1(s);
    }
    oui_card_end("msu1_patch_block");
    ImGui::PopStyleColor(2);
}

void oui_game_section_body(LauncherState* s, const ThemePalette* theme, bool fill)
{
    const float W = ImGui::GetContentRegionAvail().x;
    // 2. Box art in what the rest leaves, and the statuses in what it gives
    // up: the rows below start where they would without the statuses.
    float content = g_oui_dashboard_height > 0 ? g_oui_dashboard_height : ImGui::GetContentRegionAvail().y;
    float box = content - 2 * ImGui::GetStyle().WindowPadding.y - rest_of_card_height(s, W);
    if (box > 368) box = 368;
    if (box >= 96) {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float art = box_art_height(box, W), top = ImGui::GetCursorPosY();
        // With statuses, 10 pixels more set them off from the verdict.
        const float below = g_oui_dashboard_stacked ? 0 : statuses_height(s, W);
        const float shown = art - (below > 0 ? below + 10 + spacing : 0);
        if (shown >= 96) {
            oui_draw_image_fit(&oui_textures()->box_art, shown, W);
            ImGui::Dummy(ImVec2(0, 10));
        }
        if (!g_oui_dashboard_stacked) statuses(s, W);
        const float gap = top + art + 10 + 2 * spacing - ImGui::GetCursorPosY();
        if (gap > spacing) ImGui::Dummy(ImVec2(0, gap - spacing));
    } else if (!g_oui_dashboard_stacked) {
        statuses(s, W);
    }
    (void)fill;
    // 4. Verdict.
    if (oui_is_disc_media(s)) oui_disc_verdict_rows(s, theme, W);
    else rom_verdict_line(s, theme, W);
    // 5. Region and file.
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // The picked file's own region (its header's) for a SNES ROM, a dash
        // while no SNES ROM is picked; the title's for other consoles.
        const char* region = !oui_is_snes_title(&s->desc) ? s->subtitle
                             : s->media.rom_region[0]     ? s->media.rom_region
                                                          : "\xE2\x80\x94";
        if (!oui_is_disc_media(s) && s->subtitle && s->subtitle[0]) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            oui_text_coloured(THEME_TEXT_MUTED, "Region");
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(region);
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        oui_text_coloured(THEME_TEXT_MUTED, "File");
        ImGui::TableSetColumnIndex(1);
        char name[128];
        oui_fit_text_ellipsis(s->media.game.game_base_name, ImGui::GetContentRegionAvail().x, name, sizeof name);
        ImGui::TextUnformatted(name);
        ImGui::EndTable();
    }
    // 6-7. Browse, and the built-in browser when the desktop picker cannot run.
    ImGui::Dummy(ImVec2(0, 12));
    browse_button(s, W);
    builtin_fallback(s, W);
    // 8. BIOS reminder.
    const LauncherDescriptor& d = s->desc;
    if (d.bios_name && d.bios_name[0] && oui_bios_missing(s)) {
        ImGui::Dummy(ImVec2(0, 10));
        char need[96];
        std::snprintf(need, sizeof need, "%s %s", d.bios_name, "required");
        oui_text_wrapped_coloured(THEME_WARNING, need, W);
        if (s->media.bios.bios_message[0]) oui_text_wrapped_coloured(THEME_TEXT_MUTED, s->media.bios.bios_message, W);
        oui_text_wrapped_coloured(THEME_TEXT_MUTED, "Select it in Settings > System.", W);
    }
    // 9. The error text: with the save row's status, under the picture (or,
    // in a narrow window, at the card's foot).
    // 10. MSU-1 offer.
    if (s->media.patch.msu1_offer_shown) msu1_offer(s, theme, W);
    // 11. Save block.
    if (s->has_save_path || d.save_import_hook || d.save_import_hook_b) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 6));
        oui_save_section(s, theme, false);
    }
    if (g_oui_dashboard_stacked) statuses(s, W);
}

void oui_section_game_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("game", true, 0)) oui_game_section_body(s, theme, g_oui_game_wide_column);
    oui_card_end("game");
}
