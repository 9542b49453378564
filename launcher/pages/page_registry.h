// The launcher's pages: one row per LauncherPage with the name the UI script
// uses ("view:NAME") and the function that draws the page's body inside the
// main window. Adding a page: one file named for it with its draw function,
// declared below, plus one row in page_registry.cpp.
#pragma once
#include <cstdint>

struct LauncherState;
struct ThemePalette;

typedef void (*PageDrawFn)(LauncherState* state, const ThemePalette* theme, float width, float height);

struct LauncherPageRow {
    int32_t page;              // LauncherPage
    const char* script_name;   // "view:" name
    PageDrawFn draw;
};

const LauncherPageRow* oui_page_row(int32_t page);
// The page of a "view:" name; -1 when none.
int32_t oui_page_by_script_name(const char* name);

void oui_dashboard_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_settings_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_controller_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_lobby_list_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_mods_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_assist_tools_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_credits_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_lobby_room_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_netplay_mode_page(LauncherState* state, const ThemePalette* theme, float width, float height);
void oui_signin_page(LauncherState* state, const ThemePalette* theme, float width, float height);

// The section ids a page draws for this state (registry rows the profile
// lists for the page and whose visibility test passes), in list order.
int oui_page_sections(LauncherState* state, int32_t page, const char** out, int capacity);
// While a UI script runs, each page change is logged ("[dbg] page NAME:
// sections ...") so automation can tell what a page showed.
void oui_page_log_change(LauncherState* state);
void oui_page_log_reset();

// Footer pieces the netplay pages own: the lobby list's actions (page 3) and
// the room's bar (page 7), each drawn across the footer.
void oui_lobby_list_footer(LauncherState* state, const ThemePalette* theme, float height);
void oui_lobby_room_footer(LauncherState* state, const ThemePalette* theme, float height);
// The netplay dialogs that are open (every page, with the popups).
void oui_netplay_dialogs(LauncherState* state, const ThemePalette* theme);
// The player-name button of the lobby list and mode pages.
void oui_netplay_open_name_dialog(LauncherState* state, const ThemePalette* theme);
// Whether the game's media suit netplay: always for cartridges, a verified
// disc for disc media.
bool oui_netplay_content_ready(const LauncherState* state);
// Slot 1's memory card as the netplay screens report it: -1 without the
// PlayStation profile, 0 when the slot is switched off or its inspected card
// is not formatted, else 1.
int32_t netplay_memcard_code(const LauncherState* state);
// The seat this machine plays in a netplay match (the controller page shows
// it): the settled match's, else the member the provider marks as this
// machine, else 0.
int32_t oui_netplay_local_seat(LauncherState* state);
// The room header text on page 7 ("LOBBY", or the match's mods).
void oui_lobby_room_header_text(LauncherState* state, char* out, int out_size);
