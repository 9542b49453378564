// The netplay pages (lobby list 3, room 7, mode choice 8, sign-in 9) and
// their footer pieces. The lobby service is reached only through the
// descriptor's NetplayHooks; the screens over it are the netplay pages'.
// Their minimal forms say what the page is and whether netplay is there.
#include <imgui.h>

#include <cstdio>

#include "launcher/pages/page_registry.h"
#include "launcher/sections/section_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

static void netplay_card(LauncherState* s, const char* id, const char* header)
{
    if (oui_card_begin(id, true, 0)) {
        oui_section_header(header);
        ImGui::PushTextWrapPos(0);
        oui_text_coloured(THEME_TEXT_MUTED, s->netplay_enabled ? "Connecting to the lobby service..."
                                                               : "Netplay is not available in this build.");
        if (s->netplay.ui.lobby_status[0]) oui_text_coloured(THEME_WARNING, s->netplay.ui.lobby_status);
        ImGui::PopTextWrapPos();
    }
    oui_card_end(id);
}

void oui_lobby_list_page(LauncherState* s, const ThemePalette*, float, float) { netplay_card(s, "lobby_list", "LOBBIES"); }
void oui_lobby_room_page(LauncherState* s, const ThemePalette*, float, float) { netplay_card(s, "lobby_room", "LOBBY"); }
void oui_netplay_mode_page(LauncherState* s, const ThemePalette*, float, float) { netplay_card(s, "netplay_mode", "NETPLAY"); }
void oui_signin_page(LauncherState* s, const ThemePalette*, float, float) { netplay_card(s, "signin", "SIGN IN"); }

void oui_lobby_list_footer(LauncherState*, const ThemePalette*, float) {}
void oui_lobby_room_footer(LauncherState*, const ThemePalette*, float) {}

void oui_lobby_room_header_text(LauncherState* s, char* out, int out_size)
{
    if (out_size <= 0) return;
    oui_copy_text(out, static_cast<size_t>(out_size), s->mod_provider ? "Mods: vanilla match" : "LOBBY");
}
