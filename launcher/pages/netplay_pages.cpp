// The netplay pages (lobby list 3, room 7, mode choice 8, sign-in 9), their
// footer pieces and dialogs: the netplay screens (launcher/netplay) drawn
// over a NetplayScreen that the launcher builds from its state every frame.
// The lobby service is reached only through the descriptor's NetplayHooks.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/game_selection.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

ImVec4 col(const ThemePalette* p, int i)
{
    return ImVec4(p->colours[i][0], p->colours[i][1], p->colours[i][2], p->colours[i][3]);
}

void set_page(void* user, int32_t page) { oui_set_page(static_cast<LauncherState*>(user), page); }

}  // namespace

void oui_netplay_screen(LauncherState* s, const ThemePalette* p, NetplayScreen* out)
{
    *out = NetplayScreen{};
    NetplayEnv& e = out->env;
    e.hooks = s->netplay_enabled ? s->netplay_hooks : nullptr;
    e.enabled = s->netplay_enabled;
    e.settings = &s->settings;
    e.mods = s->mod_provider;
    e.title_players = s->player_count;
    e.title = s->title;
    e.media_noun = s->media_noun;
    e.game_ready = oui_game_ready_to_play(s);
    e.content_ready = true;
    e.content_path = oui_selected_content_path(s);
    e.settings_root = ".";
    e.now = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
    e.launcher_status = s->status_text;
    e.launcher_status_size = sizeof s->status_text;
    out->ui = &s->netplay.ui;
    NetplayColours& c = out->c;
    c.text = col(p, THEME_TEXT);
    c.dim = col(p, THEME_TEXT_MUTED);
    c.heading = col(p, THEME_ACCENT);
    c.accent = col(p, THEME_ACCENT_A);
    c.ok = col(p, THEME_GOOD);
    c.warning = col(p, THEME_WARNING);
    c.panel = col(p, THEME_PANEL);
    c.border = col(p, THEME_BORDER);
    c.control = col(p, THEME_CONTROL);
    c.control_hover = col(p, THEME_CONTROL_HOVER);
    c.background = col(p, THEME_BG);
    c.rounding = p->metrics[THEME_M_FRAME_ROUNDING];
    out->page = &s->page;
    out->action = &s->action;
    out->user = s;
    out->set_page = set_page;
    out->view_names = s->desc.view_size_names;
    out->view_count = s->desc.view_size_count;
    out->view_index = &s->settings.netplay_view_index;
    out->psx_profile = std::strcmp(s->profile->id, "psx") == 0;
    out->multitap_available = oui_multitap_available(s);
    out->game_selected = s->media.game.game_selected;
    out->game_base_name = s->media.game.game_base_name;
    out->memcard_code = out->psx_profile ? 0 : -1;
}

void oui_lobby_list_page(LauncherState* s, const ThemePalette* p, float, float)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_lobby_list_page(&screen);
}

void oui_lobby_room_page(LauncherState* s, const ThemePalette* p, float, float)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_room_page(&screen);
}

void oui_netplay_mode_page(LauncherState* s, const ThemePalette* p, float, float)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_mode_page(&screen);
}

void oui_signin_page(LauncherState* s, const ThemePalette* p, float, float)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_signin_page(&screen);
}

void oui_lobby_list_footer(LauncherState* s, const ThemePalette* p, float height)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_lobby_list_footer(&screen, 46);
    (void)height;
}

void oui_lobby_room_footer(LauncherState* s, const ThemePalette* p, float height)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_room_side_panel(&screen, ImGui::GetCursorPosX(), ImGui::GetContentRegionAvail().x, 46);
    (void)height;
}

void oui_netplay_dialogs(LauncherState* s, const ThemePalette* p)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_dialogs(&screen);
}

void oui_lobby_room_header_text(LauncherState* s, char* out, int out_size)
{
    if (out_size <= 0) return;
    oui_copy_text(out, static_cast<size_t>(out_size), s->mod_provider ? "Mods: vanilla match" : "LOBBY");
}

void oui_netplay_open_name_dialog(LauncherState* s, const ThemePalette* p)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_open_name_dialog(&screen);
}
