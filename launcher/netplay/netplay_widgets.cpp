// Widgets the netplay screens share: emoji-aware and coloured text, the
// read-only copyable field, the mode card, the action button, the country
// flag and the "Your display" size choice.
//
// Owns: nothing. Never: passes a peer's text to a formatting function
// (every peer text is drawn through TextUnformatted).
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/emoji/emoji_cache.h"
#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/emoji_text.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Scales only the alpha. GetColorU32 also multiplies in the style's current alpha, so hand-drawn
// shapes fade together with ordinary widgets.
static ImU32 u32(const ImVec4& c, float alpha_scale = 1.0f)
{
    return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

void netplay_text_emoji(const char* text)
{
    char encoded[1024];
    oui_emoji_encode_text(text ? text : "", encoded, sizeof encoded);
    ImGui::TextUnformatted(encoded);
}

void netplay_text_coloured(const ImVec4& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

void netplay_readonly_field(const char* id, const char* text, float width, NetplayScreen* s)
{
    // InputText needs a writable buffer even for a read-only field, so the text is copied. The
    // field shows at most 255 bytes.
    char buf[256];
    oui_copy_text(buf, sizeof buf, text);
    ImVec4 frame = s->c.panel;
    frame.x *= 0.65f;
    frame.y *= 0.65f;
    frame.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::SetNextItemWidth(width);
    // ReadOnly still allows selecting and copying. AutoSelectAll marks the whole text on focus, so
    // one copy shortcut takes all of it.
    ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleColor();
}

// An invisible button handles mouse, keyboard and focus, and the card is then painted over the
// same rectangle through the draw list. A non-zero accent takes the accent colour for the edge,
// zero the ok colour.
bool netplay_mode_card(NetplayScreen* s, const char* id, const char* title, const char* text, float width, int accent,
                       bool enabled)
{
    const float height = 150.0f;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Every card's button is named "##card", so the pushed id is what keeps two cards on one page
    // apart. It must differ between them.
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = ImGui::InvisibleButton("##card", ImVec2(width, height));
    // Both queries refer to the last submitted item, so they must stay directly after the button.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    // Ended before any drawing: BeginDisabled lowers the style alpha that u32 picks up, and the
    // card would be dimmed a second time on top of the scales used below.
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + width, p0.y + height);
    const ImVec4& edge = accent ? s->c.accent : s->c.ok;
    ImVec4 fill = hot && enabled ? s->c.control_hover : s->c.panel;
    dl->AddRectFilled(p0, p1, u32(fill, enabled ? 1.0f : 0.6f), 10.0f);
    dl->AddRect(p0, p1, u32(edge, enabled ? 1.0f : 0.4f), 10.0f, 0, hot && enabled ? 2.0f : 1.0f);
    if (s->heading_font) ImGui::PushFont(s->heading_font);
    dl->AddText(ImVec2(p0.x + 20, p0.y + 18), u32(s->c.heading, enabled ? 1.0f : 0.5f), title);
    if (s->heading_font) ImGui::PopFont();
    // 20 pixels of inset on the left and 28 on the right: a card 300 wide wraps its text at 252.
    const float wrap = width - 20 - 28;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + 20, p0.y + 50),
                u32(enabled ? s->c.text : s->c.dim), text, nullptr, wrap);
    // Draw list calls do not move the layout cursor, so it is set by hand to 14 pixels below the
    // card. The empty Dummy submits an item there, so that the window's content size takes in the
    // new position.
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y + 14));
    ImGui::Dummy(ImVec2(0, 0));
    return pressed && enabled;
}

// Works like the mode card, but the id goes straight to the button and must be unique in the
// caller's ID scope. The drawing leaves the layout alone, so the next item follows the button's
// own rectangle.
bool netplay_card_button(NetplayScreen* s, const char* id, const char* label, ImVec2 size, bool enabled,
                         bool play_icon)
{
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = ImGui::InvisibleButton(id, size);
    // A disabled button normally reports no hover. The flag lets its border brighten all the same,
    // while the click stays blocked.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    const float r = s->c.rounding;
    if (enabled) {
        // A soft glow behind the button.
        const float glow = hovered ? 0.35f : 0.18f;
        // Drawn from the widest and faintest layer inwards: without hover, 9 pixels out at alpha
        // 0.06, 6 at 0.09 and 3 at 0.18. The overlap makes the glow strongest at the edge. It
        // reaches 9 pixels beyond size, so neighbours need that much room.
        for (int i = 3; i >= 1; i--) {
            const float g = static_cast<float>(i) * 3.0f;
            dl->AddRectFilled(ImVec2(p0.x - g, p0.y - g), ImVec2(p1.x + g, p1.y + g), u32(s->c.accent, glow / i),
                              r + g);
        }
    }
    const ImVec4 top = enabled ? s->c.accent : s->c.control;
    ImVec4 bottom = top;
    bottom.x *= 0.7f;
    bottom.y *= 0.7f;
    bottom.z *= 0.7f;
    // The gradient fill cannot have rounded corners, so its sides are pulled in by 0.3 of the
    // radius (3 pixels for a radius of 10) to keep its square corners nearer to the rounded
    // border.
    dl->AddRectFilledMultiColor(ImVec2(p0.x + r * 0.3f, p0.y), ImVec2(p1.x - r * 0.3f, p1.y), u32(top), u32(top),
                                u32(bottom), u32(bottom));
    dl->AddRect(p0, p1, u32(s->c.border, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused) dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), u32(s->c.accent), r + 2, 0, 2.0f);
    const ImVec2 ts = ImGui::CalcTextSize(label);
    // The icon takes 11 pixels plus a gap of 10, the same 21 that x advances by below; change them
    // together. A 79 pixel label in a 200 pixel button gives content 100, the icon at 50 and the
    // label at 71.
    float content = ts.x + (play_icon ? 11.0f + 10.0f : 0.0f);
    float x = p0.x + (size.x - content) * 0.5f;
    const float y = p0.y + (size.y - ts.y) * 0.5f;
    const ImU32 ink = u32(enabled ? ImVec4(1, 1, 1, 1) : s->c.dim);
    if (play_icon) {
        const float h = ts.y * 0.8f;
        const float cy = p0.y + size.y * 0.5f;
        dl->AddTriangleFilled(ImVec2(x, cy - h * 0.5f), ImVec2(x, cy + h * 0.5f), ImVec2(x + 11.0f, cy), ink);
        x += 21.0f;
    }
    dl->AddText(ImVec2(x, y), ink, label);
    return pressed && enabled;
}

// Maps either case to 0..25 and everything else to -1. Plain ASCII comparisons keep it independent
// of the locale and valid for negative char values.
static int letter(char c)
{
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

// A code that is not exactly two ASCII letters returns before anything is drawn, and without the
// SameLine, so the caller's next item keeps its normal place.
void netplay_flag_icon(NetplayScreen* s, const char* code)
{
    if (!code || std::strlen(code) != 2) return;
    const int a = letter(code[0]), b = letter(code[1]);
    if (a < 0 || b < 0) return;
    const char l1 = static_cast<char>('A' + a), l2 = static_cast<char>('A' + b);
    // A flag comes from the atlas or from an emoji backend. DirectWrite is left out because the
    // Windows emoji font shows such pairs as letters; those codes get the "[DE]" form instead.
    const bool drawable = oui_flag_atlas_has(l1, l2) ||
                          (oui_emoji_backend_available() && std::strcmp(oui_emoji_backend_name(), "directwrite") != 0);
    char letters[3] = {l1, l2, 0};
    if (drawable) {
        // Two regional-indicator symbols, U+1F1E6 + each letter.
        char pair[9];
        // For "de", a is 3 and b is 4, giving U+1F1E9 and U+1F1EA. Each takes four bytes in UTF-8,
        // so the pair and its terminator fill all nine bytes.
        size_t n = oui_utf8_encode(0x1F1E6u + static_cast<uint32_t>(a), pair);
        n += oui_utf8_encode(0x1F1E6u + static_cast<uint32_t>(b), pair + n);
        pair[n] = 0;
        netplay_text_emoji(pair);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", letters);
    } else {
        char shown[8];
        std::snprintf(shown, sizeof shown, "[%s]", letters);
        netplay_text_coloured(s->c.dim, shown);
    }
    // Keeps the row open, so whatever the caller draws next lands 6 pixels to the right of the
    // flag.
    ImGui::SameLine(0.0f, 6.0f);
}

void netplay_view_size(NetplayScreen* s)
{
    if (s->view_count < 2 || !s->view_names || !s->view_index) return;
    int32_t& idx = *s->view_index;
    // idx refers to the caller's own variable: a stale index is repaired there before it is used
    // as a subscript, and a choice in the list below is stored at once.
    if (idx < 0 || idx >= s->view_count) idx = 0;
    ImGui::SetNextItemWidth(200);
    if (oui_begin_combo("Your display##netplay_view", s->view_names[idx] ? s->view_names[idx] : "")) {
        for (int32_t i = 0; i < s->view_count; i++) {
            if (oui_combo_item(s->view_names[i] ? s->view_names[i] : "", i == idx)) idx = i;
        }
        // EndCombo belongs only to a combo that reported itself open, so it stays inside the if.
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
}
