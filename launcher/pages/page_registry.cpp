// The page table (see the header). Static data.
#include "launcher/pages/page_registry.h"

#include <cstdio>
#include <cstring>

#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/ui_script.h"
#include "launcher/state/launcher_state.h"

namespace {
// Maps page numbers to script names and draw functions, and works out and logs which sections a
// page shows. oui_page_row indexes the table by position while oui_page_by_script_name returns a
// row's page field, so the rows must stay in the order of the LauncherPage values. The log draws
// on both the table and oui_page_sections, and s_logged_page holds the last page written so that
// staying on a page adds no more lines.
const LauncherPageRow kPages[LAUNCHER_PAGE_COUNT] = {
    {LAUNCHER_PAGE_HOME, "dashboard", oui_dashboard_page},
    {LAUNCHER_PAGE_SETTINGS, "settings", oui_settings_page},
    {LAUNCHER_PAGE_CONTROLLER, "controller", oui_controller_page},
    {LAUNCHER_PAGE_LOBBY_LIST, "netplay", oui_lobby_list_page},
    {LAUNCHER_PAGE_MODS, "mods", oui_mods_page},
    {LAUNCHER_PAGE_ASSIST_TOOLS, "assist_tools", oui_assist_tools_page},
    {LAUNCHER_PAGE_CREDITS, "credits", oui_credits_page},
    {LAUNCHER_PAGE_LOBBY_ROOM, "lobby", oui_lobby_room_page},
    {LAUNCHER_PAGE_NETPLAY_MODE, "netplay_mode", oui_netplay_mode_page},
    {LAUNCHER_PAGE_SIGN_IN, "signin", oui_signin_page},
};
}  // namespace

const LauncherPageRow* oui_page_row(int32_t page)
{
    return page >= 0 && page < LAUNCHER_PAGE_COUNT ? &kPages[page] : nullptr;
}

int32_t oui_page_by_script_name(const char* name)
{
    if (!name) return -1;
    for (const LauncherPageRow& r : kPages)
        if (std::strcmp(r.script_name, name) == 0) return r.page;
    return -1;
}

// Pages other than these three have no list and give 0. The ids put in out are the profile's own
// pointers, and those past capacity are dropped.
int oui_page_sections(LauncherState* s, int32_t page, const char** out, int capacity)
{
    const char* const* list = page == LAUNCHER_PAGE_HOME         ? s->profile->home_sections
                              : page == LAUNCHER_PAGE_SETTINGS   ? s->profile->settings_sections
                              : page == LAUNCHER_PAGE_CONTROLLER ? s->profile->extra_sections
                                                                 : nullptr;
    int n = 0;
    for (const char* const* id = list; id && *id && n < capacity; id++)
        if (oui_find_section(list, *id, s)) out[n++] = *id;
    return n;
}

static int32_t s_logged_page = -1;

void oui_page_log_reset() { s_logged_page = -1; }

void oui_page_log_change(LauncherState* s)
{
    // With no script running s_logged_page is left alone, so a page opened meanwhile is still
    // logged once a script starts.
    if (!oui_script_active() || s_logged_page == s->page) return;
    s_logged_page = s->page;
    const LauncherPageRow* row = oui_page_row(s->page);
    const char* ids[16];
    int n = oui_page_sections(s, s->page, ids, 16);
    char line[512];
    int len = std::snprintf(line, sizeof line, "[dbg] page %s:", row ? row->script_name : "?");
    // snprintf returns the length it wanted to write, so len can pass 512 when text is cut; the
    // test keeps line + len inside the buffer.
    for (int i = 0; i < n && len > 0 && static_cast<size_t>(len) < sizeof line; i++)
        len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %s", ids[i]);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);  // a test driving the window reads it as it comes
}
