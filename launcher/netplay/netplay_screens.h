// The netplay screens: mode choice and sign-in (pages 8 and 9), the lobby
// list (page 3), the lobby room (page 7) with its seat tables, chat, match
// settings and lobby mods, and their dialogs. Drawn with Dear ImGui inside
// the launcher's main window.
//
// The screens see the launcher through NetplayScreen, built by the launcher
// every frame: the environment of the actions (netplay_actions.h), their own
// fields, the colours of the running palette and the few launcher services
// they call (page changes, the game picker, a mod requirement's picker).
// Draw code returns what the player asked for through those services; the
// rules live in the action, room, rules and lobby-mods modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "launcher/netplay/lobby_mod_needs.h"
#include "launcher/netplay/netplay_actions.h"

struct NetplayColours {
    ImVec4 text, dim, heading, accent, ok, warning, panel, border, control, control_hover, background;
    float rounding;            // the theme's frame rounding
};

// Pages as the launcher numbers them.
enum NetplayPageNumber : int32_t {
    NETPLAY_PAGE_HOME = 0,
    NETPLAY_PAGE_LOBBY_LIST = 3,
    NETPLAY_PAGE_MODS = 4,
    NETPLAY_PAGE_ROOM = 7,
    NETPLAY_PAGE_MODE = 8,
    NETPLAY_PAGE_SIGN_IN = 9,
};

struct NetplayScreen {
    NetplayEnv env;
    NetplayUi* ui;
    NetplayColours c;
    ImFont* heading_font;               // may be null (the current font then)
    int32_t* page;                      // the launcher's current page
    int32_t* action;                    // set to 1 to play
    // Launcher services (any may be null).
    void* user;
    void (*set_page)(void* user, int32_t page);
    void (*pick_game)(void* user);
    bool (*picker_open)(void* user);
    // Opens the picker of one mod requirement; the launcher stores the
    // chosen path through the mod provider and reports in its status line.
    void (*pick_requirement)(void* user, const NetplayFileNeed* need);
    // The Lobby Mods modal's host list (the Mods page's rows, with their
    // option widgets and the file pickers); null lists nothing.
    void (*host_mod_list)(void* user, NetplayScreen* screen);
    // The descriptor's view sizes and the settings' choice.
    const char* const* view_names;
    int32_t view_count;
    int32_t* view_index;
    bool psx_profile;                   // the PlayStation console profile
    bool multitap_available;
    bool game_selected;
    const char* game_base_name;
    int32_t memcard_code;               // -1 not a PlayStation title
};

// ---- pages ----
void netplay_mode_page(NetplayScreen* s);
void netplay_signin_page(NetplayScreen* s);
void netplay_lobby_list_page(NetplayScreen* s);
void netplay_room_page(NetplayScreen* s);
// The room's bar at the bottom of the window (x, width and button height
// from the footer).
void netplay_room_side_panel(NetplayScreen* s, float x, float width, float height);
// The lobby list page's footer actions: Host Lobby, Network Settings,
// Refresh and, at the right, Join Direct (LAN) or Automatch; in a bar
// narrower than 708 units one Actions button with the same entries in its
// list. height: the buttons' height.
void netplay_lobby_list_footer(NetplayScreen* s, float height);
// Every netplay dialog that is open (called each frame on every page).
void netplay_dialogs(NetplayScreen* s);
// Whether the main window should show the room page now.
bool netplay_in_room(const NetplayScreen* s);

// ---- dialogs and shared widgets ----
void netplay_open_name_dialog(NetplayScreen* s);
void netplay_player_name_dialog(NetplayScreen* s);
bool netplay_signin_block(NetplayScreen* s);
void netplay_report_dialog(NetplayScreen* s);
void netplay_view_size(NetplayScreen* s);
void netplay_moderation_dialog(NetplayScreen* s);
void netplay_network_settings_dialog(NetplayScreen* s);
void netplay_open_network_settings(NetplayScreen* s);
void netplay_host_lobby_dialog(NetplayScreen* s);
void netplay_automatch_dialogs(NetplayScreen* s);
void netplay_join_password_dialog(NetplayScreen* s);
void netplay_join_direct_dialog(NetplayScreen* s);
void netplay_players_online(NetplayScreen* s);
bool netplay_mode_card(NetplayScreen* s, const char* id, const char* title, const char* text, float width,
                       int accent, bool enabled);
bool netplay_card_button(NetplayScreen* s, const char* id, const char* label, ImVec2 size, bool enabled,
                         bool play_icon);
// The player context menu on the last item (right click); message_id may be
// null.
void netplay_player_menu(NetplayScreen* s, const char* popup_id, const char* name, const char* account_id,
                         const char* message_id);
// A two-letter country's flag, followed by a 6-pixel gap on the same line.
void netplay_flag_icon(NetplayScreen* s, const char* code);
// Emoji-aware text: clusters become their glyphs before drawing.
void netplay_text_emoji(const char* text);
void netplay_text_coloured(const ImVec4& colour, const char* text);
void netplay_readonly_field(const char* id, const char* text, float width, NetplayScreen* s);

struct NetplayChatOps;
void netplay_chat_panel(NetplayScreen* s, const NetplayChatOps* ops, const char* id, const char* title,
                        const char* empty_text, const char* hint, const char* failure_text, NetplayChatUi* chat);

// ---- the room's parts ----
struct NetplayRoomView;
void netplay_players_tables(NetplayScreen* s, const NetplayRoomView* view);
void netplay_room_info(NetplayScreen* s);
void netplay_match_settings(NetplayScreen* s, bool is_host);
void netplay_game_rom_needed(NetplayScreen* s, const NetplayRoomView* view);
void netplay_lobby_mods(NetplayScreen* s, bool is_host);
void netplay_mod_files_needed(NetplayScreen* s, bool is_host);
