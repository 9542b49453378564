// Rows of the settings sections beyond the framework's label and combo
// rows: a labelled button, a labelled checkbox, the tooltip rule (after the
// hover delay, or at once and also over a disabled control) and a path
// shortened from the left. Each row keeps to the row convention: the label
// in the label colour at the left, the control right-aligned so that it
// ends at the card's right edge but never starts left of the label column.
#pragma once

struct ThemePalette;

// A button (default 150 x 30) under the id scope; true when clicked. A
// disabled button draws dimmed and never reports a click.
bool oui_settings_button_row(const char* label, const ThemePalette* theme, const char* scope, const char* text,
                             float width = 150, bool enabled = true);
// A checkbox whose hidden id is id; true when clicked (the caller toggles).
bool oui_settings_checkbox_row(const char* label, const ThemePalette* theme, const char* id, bool value,
                               bool enabled = true);
// The last item's tooltip: at_once shows it without the hover delay and
// also while the item is disabled.
void oui_settings_tooltip(const char* text, bool at_once = false);
// text shortened with a leading ellipsis to width (at least min_width),
// drawn in the colour; hovering shows hover_text when given.
void oui_settings_path_text(const char* text, float width, float min_width, int colour, const char* hover_text);
