// Drawing widgets shared by the pages (see widgets.h). Immediate mode: no
// state across frames; the fixed buffers below are per call.
#include "launcher/widgets/widgets.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/shell/key_nav.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"

// Draws the launcher's shared interface pieces with the current ImGui window and font. Palette
// entries pass through one conversion, which expects a valid index, before they reach styles or
// draw lists. The hand-drawn pieces read the cursor's screen position, paint there through the
// window's draw list, and then reserve the same area with a dummy item, because draw list shapes
// do not move the layout by themselves. Text is broken or shortened by the string helpers, using
// widths measured with ImGui.
ImVec4 oui_palette_colour(const ThemePalette* p, int i)
{
    return ImVec4(p->colours[i][0], p->colours[i][1], p->colours[i][2], p->colours[i][3]);
}
// GetColorU32 also multiplies in the style's global alpha, so shapes painted with this colour fade
// together with ordinary widgets.
static ImU32 packed(const ThemePalette* p, int i) { return ImGui::GetColorU32(oui_palette_colour(p, i)); }

void oui_text_coloured(int c, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(oui_current_palette(), c));
    ImGui::TextUnformatted(oui_text_or_empty(text));
    ImGui::PopStyleColor();
}

static float text_width(const char* begin, const char* end) { return ImGui::CalcTextSize(begin, end).x; }

void oui_text_wrapped_coloured(int c, const char* text, float width)
{
    const std::string lines = oui_break_at_spaces(oui_text_or_empty(text), width, text_width);
    // The breaks are made: ImGui's own wrapping would break after a comma
    // or a dot as well.
    ImGui::PushTextWrapPos(-1.0f);
    oui_text_coloured(c, lines.c_str());
    ImGui::PopTextWrapPos();
}

// Uses the same breaks as oui_text_wrapped_coloured, so the two agree only for the same width and
// the same current font. Empty text still measures one line high.
float oui_wrapped_text_height(const char* text, float width)
{
    return ImGui::CalcTextSize(oui_break_at_spaces(oui_text_or_empty(text), width, text_width).c_str()).y;
}

// EndChild must follow even when this returns false.
bool oui_begin_child(const char* id, const ImVec2& size, bool border, int flags)
{
    return ImGui::BeginChild(id, size, border, flags | ImGuiWindowFlags_NavFlattened);
}

bool oui_dialog_cancel_button(const char* label, const ImVec2& size)
{
    const bool pressed = ImGui::Button(label, size);
    // The Escape call stands first so that it runs on every frame the button is drawn; with the
    // operands swapped, a click would skip it.
    return oui_keynav_take_escape() || pressed;
}

bool oui_begin_combo(const char* id, const char* preview, int flags)
{
    // BeginCombo reads the padding for the tallest list it allows and as the
    // list's window begins, both within the call: it is popped right after.
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(st.FramePadding.x, st.ItemSpacing.y * 0.5f));
    // EndCombo belongs only to a true result, unlike EndChild, which is owed either way.
    const bool open = ImGui::BeginCombo(id, preview, flags);
    ImGui::PopStyleVar();
    return open;
}

bool oui_combo_item(const char* label, bool current, int flags)
{
    const bool picked = ImGui::Selectable(label, current, flags);
    // This acts on the last submitted item, so it has to come straight after the Selectable.
    if (current) ImGui::SetItemDefaultFocus();
    return picked;
}

ImVec2 oui_modal_room()
{
    const float margin = 8;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float w = vp->Size.x - 2 * margin, h = vp->Size.y - 2 * margin;
    // A 608 x 448 window leaves 592 x 432. The floor of 1 keeps the size positive when the window
    // is smaller than its margins.
    return ImVec2(w > 1 ? w : 1, h > 1 ? h : 1);
}

// These settings apply to the next window begun and are used up by it, so this is needed before
// Begin on every frame the modal is open; repeating it also keeps the modal centred when the main
// window is resized. Asking for 900 in a room of 592 gives 592, and the height of 0 lets the
// content decide up to the constraint.
void oui_next_modal_in_window(float width)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 room = oui_modal_room();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width < room.x ? width : room.x, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), room);
}

const char* oui_fit_text_ellipsis(const char* text, float width, char* out, size_t out_size)
{
    if (!out || out_size == 0) return out;
    text = oui_text_or_empty(text);
    if (ImGui::CalcTextSize(text).x <= width) {
        oui_copy_text(out, out_size, text);
        return out;
    }
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const size_t len = std::strlen(text);
    char candidate[320];
    // The whole text is already known to be too wide, so tails start at the second character. They
    // shorten from the left, which makes the first one that fits the longest, and the end of a
    // path stays visible.
    for (size_t i = 1; i < len; i++) {
        // Only whole characters: skip tails that start inside a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        std::snprintf(candidate, sizeof candidate, "%s", kEllipsis);
        // The ellipsis is three bytes long, so the tail starts on its terminator.
        oui_copy_text(candidate + 3, sizeof candidate - 3, text + i);
        if (ImGui::CalcTextSize(candidate).x <= width) {
            oui_copy_text(out, out_size, candidate);
            return out;
        }
    }
    oui_copy_text(out, out_size, kEllipsis);
    return out;
}

void oui_section_header(const char* text)
{
    const ThemePalette* p = oui_current_palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = ImGui::GetTextLineHeight();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(ImVec2(pos.x, pos.y + 0.12f * h), ImVec2(pos.x + 3, pos.y + 0.9f * h), packed(p, THEME_ACCENT), 1.5f);
    float x = pos.x + 10;
    char one[2] = {0, 0};
    // Letters are drawn one byte at a time to add the spacing, so the text must consist of
    // single-byte characters.
    for (const char* c = oui_text_or_empty(text); *c; c++) {
        one[0] = *c;
        dl->AddText(ImVec2(x, pos.y), packed(p, THEME_ACCENT), one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - pos.x, h));
    ImGui::Spacing();
}

void oui_soft_glow(ImDrawList* dl, const ImVec2& min, const ImVec2& max, float r, const float c[4], float s, int n)
{
    if (!dl || n <= 0) return;
    // Layers go from the widest and faintest to the narrowest and strongest. With n = 3 and full
    // strength and alpha they extend 6, 4 and 2 pixels with alphas of about 0.033, 0.067 and 0.1,
    // adding up towards the shape. The rectangles are filled, so content meant to stay clear must
    // be drawn afterwards.
    for (int k = 1; k <= n; k++) {
        float g = 2.0f * static_cast<float>(n - k + 1);
        ImVec4 col(c[0], c[1], c[2], s * 0.1f * static_cast<float>(k) / static_cast<float>(n) * c[3]);
        dl->AddRectFilled(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g), ImGui::GetColorU32(col), r + g);
    }
}

void oui_draw_image_fit(const LauncherTexture* t, float a, float b)
{
    const ThemePalette* p = oui_current_palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (t && t->id && t->width > 0 && t->height > 0) {
        // Full height is tried first, then width limits it. A 200 x 100 texture in a height of 120
        // wants a width of 240; with 180 available it becomes 180 x 90.
        float g = a / static_cast<float>(t->height) * static_cast<float>(t->width);
        if (b < g) {
            a = b / static_cast<float>(t->width) * static_cast<float>(t->height);
            g = b;
        }
        // The cursor moves before its screen position is read, so painting and the reserved item
        // share the centred origin.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (b - g) / 2);
        ImVec2 pos = ImGui::GetCursorScreenPos();
        ImVec2 end(pos.x + g, pos.y + a);
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t->id)), pos, end, ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(pos, end, packed(p, THEME_BORDER), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(g, a));
        return;
    }
    // Without a usable texture the placeholder keeps the full height and an upright 0.72 ratio:
    // height 100 gives width 72, or less when less is available.
    float e = b < 0.72f * a ? b : 0.72f * a;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (b - e) / 2);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 end(pos.x + e, pos.y + a);
    dl->AddRectFilled(pos, end, packed(p, THEME_FILL), 6.0f);
    dl->AddRect(pos, end, packed(p, THEME_BORDER), 6.0f, 0, 1.0f);
    // A stylised cartridge: body, three ridges along the top, a label.
    float s = 0.52f * e, t2 = 1.04f * s;
    float left = pos.x + (e - s) / 2, top = pos.y + (a - t2) / 2;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + s, top + t2), packed(p, THEME_ACCENT_B), 0.1f * s);
    // The ridges start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide, which leaves
    // 0.2 free on both sides.
    for (int i = 0; i < 3; i++) {
        float x = left + (0.2f + 0.24f * i) * s;
        dl->AddRectFilled(ImVec2(x, top - 0.05f * t2), ImVec2(x + 0.12f * s, top + 0.1f * t2), packed(p, THEME_ACCENT_A),
                          0.03f * s);
    }
    dl->AddRectFilled(ImVec2(left + 0.16f * s, top + 0.3f * t2), ImVec2(left + s - 0.16f * s, top + t2 - 0.16f * t2),
                      packed(p, THEME_PANEL), 0.04f * s);
    ImGui::Dummy(ImVec2(e, a));
}

void oui_draw_image_contain(const LauncherTexture* t, float width, float height)
{
    if (!t || !t->id || t->width <= 0 || t->height <= 0) {
        ImGui::Dummy(ImVec2(width, height));
        return;
    }
    float sx = width / static_cast<float>(t->width), sy = height / static_cast<float>(t->height);
    // The smaller scale keeps the whole image inside the box: 200 x 100 in 100 x 100 gives 100 x
    // 50. Small textures are enlarged, and only the scaled size is taken from the layout, not the
    // full box.
    float s = sx < sy ? sx : sy;
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t->id)),
                 ImVec2(static_cast<float>(t->width) * s, static_cast<float>(t->height) * s), ImVec2(0, 0), ImVec2(1, 1));
}

uint32_t oui_color_alpha_scaled(const float c[4], float factor)
{
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * factor));
}

// The mark differs in shape as well as colour, and both variants reserve the same square of one
// text line, so rows align whatever the verdict.
void oui_verdict_icon(bool good, const ThemePalette* p)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = ImGui::GetTextLineHeight();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float x = pos.x, c = pos.y + h / 2;
    if (good) {
        ImU32 col = packed(p, THEME_GOOD);
        dl->AddLine(ImVec2(x + 0.16f * h, c), ImVec2(x + 0.4f * h, c + 0.26f * h), col, 2.0f);
        dl->AddLine(ImVec2(x + 0.4f * h, c + 0.26f * h), ImVec2(x + 0.84f * h, c - 0.26f * h), col, 2.0f);
    } else {
        ImU32 col = packed(p, THEME_WARNING);
        dl->AddLine(ImVec2(x + 0.22f * h, c - 0.24f * h), ImVec2(x + 0.78f * h, c + 0.24f * h), col, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, c - 0.24f * h), ImVec2(x + 0.22f * h, c + 0.24f * h), col, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void oui_label_value_row(const char* label, const char* value, const ThemePalette* p, bool show_icon, bool good)
{
    // Needs an open table with at least three columns. The muted colour is popped before the
    // value, which therefore keeps the surrounding text colour.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushStyleColor(ImGuiCol_Text, oui_palette_colour(p, THEME_TEXT_MUTED));
    ImGui::TextUnformatted(oui_text_or_empty(label));
    ImGui::PopStyleColor();
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(oui_text_or_empty(value));
    ImGui::TableSetColumnIndex(2);
    if (show_icon) oui_verdict_icon(good, p);
}

bool oui_download_icon_button(const char* id, float x, bool enabled, const ThemePalette* p, const char* tooltip)
{
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float cx = pos.x + x / 2, cy = pos.y + x / 2;
    bool pressed = false, hovered;
    if (enabled) {
        pressed = ImGui::InvisibleButton(id, ImVec2(x, x));
        hovered = ImGui::IsItemHovered();
    } else {
        // A dummy item cannot be pressed but still reports hovering, so a disabled button can show
        // its tooltip.
        ImGui::Dummy(ImVec2(x, x));
        hovered = ImGui::IsItemHovered();
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 col;
    if (enabled && hovered) {
        col = packed(p, THEME_ACCENT_A);
        dl->AddRectFilled(pos, ImVec2(pos.x + x, pos.y + x), oui_color_alpha_scaled(p->colours[THEME_ACCENT_A], 0.14f),
                          0.2f * x);
    } else if (enabled) {
        col = packed(p, THEME_TEXT);
    } else {
        col = oui_color_alpha_scaled(p->colours[THEME_TEXT_MUTED], 0.45f);
    }
    // The stroke scales with the button but stays at least one pixel: size 20 gives 1.8, size 10
    // gives 1 instead of 0.9.
    float w = 0.09f * x > 1 ? 0.09f * x : 1, h = 0.3f * x;
    dl->AddLine(ImVec2(cx, cy - h), ImVec2(cx, cy + 0.35f * h), col, w);
    dl->AddTriangleFilled(ImVec2(cx - 0.24f * x, cy + 0.05f * h), ImVec2(cx + 0.24f * x, cy + 0.05f * h),
                          ImVec2(cx, cy + 0.62f * h), col);
    // This line and the two after it form an open tray under the arrow, whose tip at 0.62 h stops
    // short of the base at 0.8 h.
    dl->AddLine(ImVec2(cx - 0.324f * x, cy + 0.8f * h), ImVec2(cx + 0.324f * x, cy + 0.8f * h), col, w);
    dl->AddLine(ImVec2(cx - 0.324f * x, cy + 0.8f * h), ImVec2(cx - 0.324f * x, cy + 0.42f * h), col, w);
    dl->AddLine(ImVec2(cx + 0.324f * x, cy + 0.8f * h), ImVec2(cx + 0.324f * x, cy + 0.42f * h), col, w);
    if (hovered && tooltip && *tooltip) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

// Shifts the cursor for the item drawn next: a row of 40 and an item of 24 move it down by 8. An
// item taller than the row moves it up.
void oui_center_vertically(float row_height, float item_height)
{
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + (row_height - item_height) / 2));
}
