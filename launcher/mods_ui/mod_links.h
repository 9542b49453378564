// Link widgets of the mod screens (drawn inside the current ImGui window).
#pragma once

struct ThemePalette;

// A link labelled label: opens url through the desktop's opener when it is
// a web link; any other address shows the label as plain text. True when
// the opener was started. Its ImGui id is "##link" in the current id scope.
bool mods_link(const char* label, const char* url, const ThemePalette* theme);
// "Source: " and a link labelled label (or "Project page"); nothing for an
// empty url.
void mods_source_line(const char* label, const char* url, const ThemePalette* theme);
