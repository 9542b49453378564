// Small drawing widgets shared by the launcher's pages: the ellipsis
// shortener, the letter-spaced section header, a soft glow, fitted images and
// the box-art placeholder, a label/value table row, a tick-or-cross icon, a
// download icon button, vertical centring, a drop-down list and its entry,
// pad button and binding labels, and text wrapped at spaces only.
// All draw into the current ImGui window between the frame's begin and end,
// take their colours from the current palette (oui_current_palette) and hold
// no state across frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/platform/launcher_platform.h"

struct ImDrawList;
struct ImVec2;
struct ImVec4;
struct ThemePalette;

// out receives text when it fits width; otherwise "…" + the shortest tail
// that fits (cut only on a character boundary), or "…" alone.
const char* oui_fit_text_ellipsis(const char* text, float width, char* out, size_t out_size);
void oui_section_header(const char* text);
void oui_soft_glow(ImDrawList* draw, const ImVec2& min, const ImVec2& max, float rounding, const float colour[4],
                   float strength, int layers);
void oui_draw_image_fit(const LauncherTexture* texture, float box_height, float available_width);
void oui_draw_image_contain(const LauncherTexture* texture, float width, float height);
uint32_t oui_color_alpha_scaled(const float colour[4], float factor);
void oui_label_value_row(const char* label, const char* value, const ThemePalette* palette, bool show_icon, bool good);
void oui_verdict_icon(bool good, const ThemePalette* palette);
bool oui_download_icon_button(const char* id, float size, bool enabled, const ThemePalette* palette,
                              const char* tooltip);
void oui_center_vertically(float row_height, float item_height);
// A palette entry as ImGui takes it.
ImVec4 oui_palette_colour(const ThemePalette* palette, int colour);
// A text in a palette colour.
void oui_text_coloured(int colour, const char* text);
// The same wrapped to width, broken only at spaces (oui_break_at_spaces):
// numbers and names keep together on one line. The height it takes.
void oui_text_wrapped_coloured(int colour, const char* text, float width);
float oui_wrapped_text_height(const char* text, float width);
// ImGui::BeginChild for the launcher's panels: the child is flattened into
// its parent's keyboard navigation, so the arrow keys and Tab cross from one
// panel to the next without entering and leaving each (EndChild closes it).
bool oui_begin_child(const char* id, const ImVec2& size, bool border = false, int flags = 0);
// A dialog's dismissing button (Cancel, Close, Later): pressed by a click,
// by Enter or Space on its focus, or by Escape while its dialog is on top.
bool oui_dialog_cancel_button(const char* label, const ImVec2& size);
// ImGui::BeginCombo for every drop-down list (closed by ImGui::EndCombo),
// whose open list begins with its first entry: ImGui pads the list as a
// window, and the theme's window padding (24) is nearly an entry's height
// and read as an empty first row. The list keeps half the gap between
// entries above the first and below the last, so the entries' highlight
// meets its edges. flags are ImGuiComboFlags.
bool oui_begin_combo(const char* id, const char* preview, int flags = 0);
// An entry of an open list (between oui_begin_combo and EndCombo): a selectable
// row, true when picked. The list's current value (current) takes the focus
// as the list opens, so a list opened with the keyboard starts on what is
// chosen and Enter keeps it. flags are ImGuiSelectableFlags.
bool oui_combo_item(const char* label, bool current, int flags = 0);
// Dialogs stay inside the launcher's window, whatever size it has (as small
// as 608 x 448 on a 640 x 480 screen): the room is the main window less a
// margin on every side. Called right before a modal's Begin, it centres the
// modal on the window and keeps it within the room, where it scrolls what
// does not fit; width > 0 asks for that width, narrowed to the room.
ImVec2 oui_modal_room();
void oui_next_modal_in_window(float width = 0);
// Pad button and binding-code labels (state-free; see binding_label.cpp).
const char* oui_gamepad_button_label(int button);
void oui_binding_label(int32_t code, char* out, size_t out_size);
