// ThemePalette: the launcher's look for one run (17 colours, 11 layout
// metrics, a scan-line switch), chosen from the descriptor's console tag.
// The frame loop publishes the palette in use through oui_current_palette
// for the widgets; colours are referred to by entry number.
//
// Plain data: nothing here touches ImGui or GL.
#pragma once
#include <cstdint>

enum { THEME_COLOURS = 17, THEME_METRICS = 11 };

// Entry numbers as the launcher uses them.
enum ThemeColour : int {
    THEME_BG = 0,          // window background, clear colour, modal background
    THEME_BG_RAMP = 1,     // gradient midpoint
    THEME_PANEL = 2,       // child and popup background
    THEME_FILL = 3,        // placeholder and panel fill
    THEME_CONTROL = 4,
    THEME_CONTROL_HOVER = 5,
    THEME_BORDER = 6,      // border, separator, left end of the bottom bar edge
    THEME_ACCENT_A = 7,    // header band tint, active state, section titles
    THEME_ACCENT_B = 8,    // placeholder detail
    THEME_HIGHLIGHT = 9,
    THEME_ACCENT = 10,     // divider, titles, links, section bars
    THEME_TEXT = 11,
    THEME_TEXT_MUTED = 12,
    THEME_GOOD = 13,
    THEME_WARNING = 14,
    THEME_FOCUS = 15,
    THEME_SCANLINE = 16,
};

// Metric numbers.
enum ThemeMetric : int {
    THEME_M_ITEM_SPACING_Y = 1,   // also the gap after the controller tabs
    THEME_M_ITEM_SPACING_X = 2,   // also the card spacing and the label-column offset
    THEME_M_WINDOW_PADDING = 3,
    THEME_M_FRAME_ROUNDING = 4,
    THEME_M_WINDOW_ROUNDING = 5,
    THEME_M_FONT_SIZE = 7,
};

struct ThemePalette {
    float colours[THEME_COLOURS][4];  // RGBA 0..1
    float metrics[THEME_METRICS];
    int32_t scan_lines;               // 1: the backdrop draws scan lines
};

ThemePalette* oui_default_palette(ThemePalette* out);
// Prefix match on the tag, ignoring ASCII case: "ps", "gba", "nds", "n64",
// "nes", "gbc", "gb?", "ge"; a null or other tag gives the default palette.
ThemePalette* oui_console_palette(ThemePalette* out, const char* console_tag);

// The palette of the running launcher (set by the frame loop; the default
// palette when none is set).
const ThemePalette* oui_current_palette();
void oui_set_current_palette(const ThemePalette* palette);
