// The "save" dashboard card: for battery-save consoles the game password and
// the battery save with "Import" and "Clear"; for memory-card consoles one
// panel per card slot with the card picture, its switch, name, the 15
// blocks the card's directory says are in use, "Browse" and "New".
//
// [SECTION] Battery save and password
// [SECTION] Memory cards
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/file_picker.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/media_file.h"
#include "launcher/media/memory_card.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"
#include "launcher/media/battery_import.h"
#include "runtime/state/safe_file.h"

int32_t oui_section_save_visible(LauncherState* s)
{
    if (!s || !s->profile) return 0;
    if (s->profile->save_kind == PROFILE_SAVE_MEMORY_CARDS) return 1;
    return s->profile->save_kind == PROFILE_SAVE_BATTERY && s->has_save_path ? 1 : 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Battery save and password
// ---------------------------------------------------------------------------
static void password_row(LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    const char* caption = d.password_label && d.password_label[0]       ? d.password_label
                          : d.password_caption && d.password_caption[0] ? d.password_caption
                                                                        : "Password";
    LauncherMediaState& m = s->media;
    oui_text_coloured(THEME_TEXT_MUTED, caption);
    ImGui::SameLine(0, 12);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (m.password_editing) {
        float w = ImGui::GetContentRegionAvail().x - 168 - 2 * spacing;
        ImGui::SetNextItemWidth(w < 80 ? 80 : w);
        ImGui::InputText("##pwedit", m.password_edit, 128);
        ImGui::SameLine();
        if (ImGui::Button("Save##pw", ImVec2(84, 30))) {
            oui_game_password_write(s, m.password_edit);
            m.password_editing = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##pw", ImVec2(84, 30))) m.password_editing = false;
        return;
    }
    if (m.game_password[0]) ImGui::TextUnformatted(m.game_password);
    else oui_text_coloured(THEME_TEXT_MUTED, "(Not set)");
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 84);
    if (ImGui::Button("Edit##pw", ImVec2(84, 30))) {
        oui_copy(m.password_edit, m.game_password);
        m.password_editing = true;
    }
}

// The longest front part of text that, followed by "…", fits width ("…"
// alone when none does); the whole text when it fits.
static void fit_front(const char* text, float width, char* out, size_t out_size)
{
    if (ImGui::CalcTextSize(text).x <= width) {
        oui_copy_text(out, out_size, text);
        return;
    }
    const char* ellipsis = "\xE2\x80\xA6";
    size_t len = std::strlen(text);
    while (len > 0) {
        len = oui_utf8_fit(text, len - 1);
        char trial[512];
        oui_copy_text_n(trial, sizeof trial - 4, text, len);
        std::strcat(trial, ellipsis);
        if (ImGui::CalcTextSize(trial).x <= width) {
            oui_copy_text(out, out_size, trial);
            return;
        }
    }
    oui_copy_text(out, out_size, ellipsis);
}

static const char k_clear_popup[] = "Clear the battery save?";

// Clear asks first: the game's progress goes with it (the file is kept as
// the backup, which a later Import can bring back).
static void clear_confirmation(LauncherState* s, const char* shown_name)
{
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal(k_clear_popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(420);
    ImGui::TextUnformatted("The game will start without a battery save, as on a new cartridge. The current one is "
                           "kept as a backup, in place of an older backup; Import can bring it back.");
    ImGui::PopTextWrapPos();
    // The file names on a line of their own: a wrap would break them at a dot.
    // Each name cut between characters, so that the line always fits.
    char shown[180], kept[180], names[400];
    oui_copy(shown, shown_name);
    oui_copy(kept, media_last_component(s->save_path));
    std::snprintf(names, sizeof names, "%s is kept as %s.bak", shown, kept);
    oui_text_coloured(THEME_TEXT_MUTED, names);
    ImGui::Dummy(ImVec2(0, 8));
    // The safe answer first, where the eye and the focus land.
    if (ImGui::Button("Cancel##confirm", ImVec2(110, 32))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Clear##confirm", ImVec2(110, 32))) {
        oui_sram_clear(s);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The name the row gives the save: the file's own, and for a ROM that keeps
// saves of its own also the folder that holds it ("rom-…/save.srm"), so it
// is not taken for the title's save of the same name.
static const char* row_name(const LauncherState* s, const char* file)
{
    const char* name = media_last_component(file);
    if (!s->media.rom_save_path[0] || name == file) return name;
    const char* folder = name - 1;  // on the separator before the name
    while (folder > file && folder[-1] != '/' && folder[-1] != '\\') --folder;
    return folder;
}

// The row's name fitted to width: a name with its folder loses letters of
// the folder first ("rom-39d9…/save.srm"), so the file's own name stays.
static void fit_row_name(const char* text, float width, char* out, size_t out_size)
{
    const char* name = media_last_component(text);
    if (name == text || ImGui::CalcTextSize(text).x <= width) {
        fit_front(text, width, out, out_size);
        return;
    }
    char folder[256], cut[256];
    oui_copy_text_n(folder, sizeof folder, text, (size_t)(name - 1 - text));
    fit_front(folder, width - ImGui::CalcTextSize(name - 1).x, cut, sizeof cut);
    std::snprintf(out, out_size, "%s%s", cut, name - 1);
}

static void battery_row(LauncherState* s, bool with_status)
{
    const char* path = s->save_path ? s->save_path : "";
    // The file the game will read: the save itself, or the one beside a
    // program whose folder cannot be written.
    char shown[1100];
    int64_t size = sram_shown_file(path, shown, sizeof shown);
    const char* name = row_name(s, shown);
    oui_text_coloured(THEME_TEXT_MUTED, "Save");
    ImGui::SameLine(76);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (size < 0) {
        oui_text_coloured(THEME_TEXT_MUTED, "no save yet");
    } else {
        float w = ImGui::GetContentRegionAvail().x - (spacing + 168);
        char fitted[256];
        if (w > 0) fit_row_name(name, w, fitted, sizeof fitted);
        else oui_copy(fitted, name);
        ImGui::TextUnformatted(fitted);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s (%lld bytes)", shown, (long long)size);
    }
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 168 - spacing);
    if (ImGui::Button("Import##sram", ImVec2(84, 30))) oui_run_picker_request(s, oui_sram_import_request(s));
    ImGui::SameLine();
    ImGui::BeginDisabled(size < 0);
    if (ImGui::Button("Clear##sram", ImVec2(84, 30))) ImGui::OpenPopup(k_clear_popup);
    ImGui::EndDisabled();
    clear_confirmation(s, size < 0 ? row_name(s, path) : name);
    if (with_status && s->media.save_status[0])
        oui_text_wrapped_coloured(s->media.save_status_ok ? THEME_GOOD : THEME_WARNING, s->media.save_status,
                                  ImGui::GetContentRegionAvail().x);
}

void oui_save_section(LauncherState* s, const ThemePalette*, bool with_status)
{
    const LauncherDescriptor& d = s->desc;
    bool password = (d.password_save_path && d.password_save_path[0]) || (d.password_text_path && d.password_text_path[0]);
    if (password) {
        password_row(s);
        if (!s->has_save_path) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (s->has_save_path) battery_row(s, with_status);
}

// ---------------------------------------------------------------------------
// [SECTION] Memory cards
// ---------------------------------------------------------------------------
static const char* k_card_patterns_desc = "PS1 memory card (.mcd .mcr .mc)";

static void memory_card_panel(LauncherState* s, const ThemePalette* theme, int slot, bool fill)
{
    float avail_w = ImGui::GetContentRegionAvail().x;
    float pic_h = 108;
    if (fill) {
        pic_h = avail_w * 0.5f * 1.1081082f;
        float cap = ImGui::GetContentRegionAvail().y - 110;
        if (pic_h > cap) pic_h = cap;
        if (pic_h < 92) pic_h = 92;
        if (pic_h > 200) pic_h = 200;
    }
    const LauncherTexture& pic = oui_textures()->memcard;
    ImVec2 top = ImGui::GetCursorPos();
    float pic_w = 0.902439f * pic_h;
    if (pic.id && pic.height > 0) pic_w = pic_h * (float)pic.width / (float)pic.height;
    oui_draw_image_contain(&pic, pic_w, pic_h);
    bool enabled = oui_memory_card_on(s, slot);
    ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, top.y));
    char id[32];
    std::snprintf(id, sizeof id, "Enabled##mc%d", slot);
    if (ImGui::Checkbox(id, &enabled)) oui_toggle_memory_card(s, slot);
    // The texts beside the picture: each so far below the one above it
    // (from its bottom, not from the next line ImGui would start).
    const float item_gap = ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, ImGui::GetCursorPosY() - item_gap + 10));
    char name[64];
    if (s->settings.memory_card_path[slot][0])
        oui_copy_text_n(name, sizeof name, media_last_component(s->settings.memory_card_path[slot]), 39);
    else
        std::snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
    oui_text_coloured(enabled ? THEME_ACCENT_A : THEME_TEXT_MUTED, name);
    ImGui::SetCursorPos(ImVec2(top.x + pic_w + 14, ImGui::GetCursorPosY() - item_gap + 6));
    uint16_t mask = oui_memory_card_usage(s, slot);
    char used[24];
    std::snprintf(used, sizeof used, "%d / 15", memcard_blocks_used(mask));
    oui_text_coloured(THEME_TEXT_MUTED, used);

    // The squares go under the picture, or under the texts beside it when a
    // small picture leaves those longer.
    float squares_y = top.y + pic_h + 8;
    if (squares_y < ImGui::GetCursorPosY() - item_gap + 8) squares_y = ImGui::GetCursorPosY() - item_gap + 8;
    ImGui::SetCursorPos(ImVec2(top.x, squares_y));
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.4f);
    float side = (ImGui::GetContentRegionAvail().x - 56) / 15;
    if (side > 18) side = 18;
    if (side < 2) side = 2;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float alpha = enabled ? 1.0f : 0.4f;
    for (int i = 0; i < 15; i++) {
        ImVec2 a(p.x + i * (side + 4), p.y), b(a.x + side, a.y + side);
        bool in_use = mask & (1u << i);
        draw->AddRectFilled(a, b, oui_color_alpha_scaled(theme->colours[in_use ? THEME_ACCENT_A : THEME_CONTROL], alpha),
                            3);
        draw->AddRect(a, b, oui_color_alpha_scaled(theme->colours[THEME_BORDER], alpha), 3);
    }
    ImGui::Dummy(ImVec2(15 * (side + 4), side));
    float gap = 16;
    if (fill) {
        gap = ImGui::GetContentRegionAvail().y - 32 - item_gap;
        if (gap < 16) gap = 16;
    }
    ImGui::Dummy(ImVec2(0, gap));
    float bw = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    std::snprintf(id, sizeof id, "Browse##mc%d", slot);
    if (ImGui::Button(id, ImVec2(bw, 32)))
        oui_request_open_file(s, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, k_card_patterns_desc,
                              [s, slot](const char* path) {
                                  if (path) oui_set_memory_card(s, slot, path);
                              });
    ImGui::SameLine();
    std::snprintf(id, sizeof id, "New##mc%d", slot);
    if (ImGui::Button(id, ImVec2(bw, 32)))
        oui_request_save_file(s, "Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                              [s, slot](const char* path) {
                                  if (path) oui_create_memory_card(s, slot, path);
                              });
    if (!enabled) ImGui::PopStyleVar();
}

// The height a panel needs in fill mode with the smallest picture (92).
static float panel_min_height()
{
    const ImGuiStyle& st = ImGui::GetStyle();
    const float texts = ImGui::GetFrameHeight() + 10 + 6 + 2 * ImGui::GetTextLineHeight();
    const float picture = texts > 92 ? texts : 92;
    return picture + 8 + 18 + 16 + 32 + 2 * st.ItemSpacing.y + 2 * st.WindowPadding.y;
}

float oui_save_card_fill_height(const LauncherState* s)
{
    if (!s || !s->profile || s->profile->save_kind != PROFILE_SAVE_MEMORY_CARDS) return 0;
    const ImGuiStyle& st = ImGui::GetStyle();
    return ImGui::GetTextLineHeight() + 2 * st.ItemSpacing.y + panel_min_height() + 2 * st.WindowPadding.y;
}

// Fill mode (the dashboard's bottom card of a fixed height asks for it, and
// more than 180 units of it remain): each slot's outer region takes the
// remaining height, its panel fills that without scrolling, the picture
// grows with the panel and the buttons sit at its bottom. Otherwise the
// panels size to their contents.
static void memory_cards(LauncherState* s, const ThemePalette* theme, bool fill_asked)
{
    int slots = s->profile->save_slots == 1 ? 1 : 2;
    float avail = ImGui::GetContentRegionAvail().x;
    float spacing = theme->metrics[THEME_M_ITEM_SPACING_X];
    float panel = 300;
    if (avail < 300) panel = avail;
    int columns = (int)((avail + spacing) / (panel + spacing));
    if (columns < 1) columns = 1;
    if (columns > slots) columns = slots;
    // A second row (a narrow card) is as high as the first, below it. A
    // height that cannot hold a panel's smallest picture, its texts, the
    // squares and the buttons is not filled: the panels keep their own size.
    const float height = ImGui::GetContentRegionAvail().y;
    const bool fill = fill_asked && height > 180 && height >= panel_min_height();
    for (int slot = 0; slot < slots; slot++) {
        if (slot % columns != 0) ImGui::SameLine(0, spacing);
        else if (slot) ImGui::Dummy(ImVec2(0, spacing));
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "mcc%d", slot);
        std::snprintf(inner, sizeof inner, "mcp%d", slot);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (oui_card_begin_ex(outer, panel, !fill, fill ? height : 0, false)) {
            ImGui::PopStyleColor();
            if (fill) {
                ImGui::PushStyleColor(ImGuiCol_ChildBg, oui_palette_colour(theme, THEME_PANEL));
                if (oui_begin_child(inner, ImVec2(panel, ImGui::GetContentRegionAvail().y), true,
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
                    memory_card_panel(s, theme, slot, true);
                ImGui::EndChild();
                ImGui::PopStyleColor();
            } else {
                if (oui_card_begin_ex(inner, panel, true, 0, true)) memory_card_panel(s, theme, slot, false);
                oui_card_end(inner);
            }
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        }
        oui_card_end(outer);
        ImGui::PopStyleColor();
    }
}

void oui_save_section_body(LauncherState* s, const ThemePalette* theme, bool compact)
{
    if (s->profile->save_kind == PROFILE_SAVE_MEMORY_CARDS) {
        oui_section_header("MEMORY CARDS");
        memory_cards(s, theme, compact);
        return;
    }
    oui_section_header("SAVES");
    oui_save_section(s, theme);
}

void oui_section_save_draw(LauncherState* s, const ThemePalette* theme)
{
    if (oui_card_begin("save", true, 0)) oui_save_section_body(s, theme, false);
    oui_card_end("save");
}
