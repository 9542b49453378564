// The netplay pages (lobby list 3, room 7, mode choice 8, sign-in 9), their
// footer pieces and dialogs: the netplay screens (launcher/netplay) drawn
// over a NetplayScreen that the launcher builds from its state every frame.
// The lobby service is reached only through the descriptor's NetplayHooks.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/media/builtin_browser.h"
#include "launcher/media/disc_set.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/picker_request.h"
#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "mods/provider.h"
#include "launcher/pages/page_registry.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

// The callbacks in this namespace get the LauncherState back as user, because oui_netplay_screen
// stores it in the screen's user field. The casts hold only while that field keeps this exact
// type.
void set_page(void* user, int32_t page) { oui_set_page(static_cast<LauncherState*>(user), page); }

// A request still waiting in the queue counts as open, so the answer does not drop to false
// between one picker closing and the next appearing. The browser is global, hence the unused user
// pointer.
bool picker_open(void*) { return g_builtin_browser.open || builtin_browser_queued() > 0; }

// The game picker of the room ("Select ROM..."): the chosen file becomes the
// selection and is verified like any other.
void pick_game(void* user)
{
    LauncherState* s = static_cast<LauncherState*>(user);
    const char* const* patterns = s->desc.game_file_patterns;
    int count = s->desc.game_file_pattern_count;
    const char* description = s->desc.game_file_description;
    // The descriptor's patterns win. Without them the profile replaces patterns, count and
    // description together, so the description shown always belongs to the patterns in use.
    if ((!patterns || count <= 0) && s->profile) {
        patterns = s->profile->file_patterns;
        count = s->profile->file_pattern_count;
        description = s->profile->file_description;
    }
    char title[96];
    // A noun of "disc" gives "Select disc"; a null or empty noun gives "Select ROM".
    std::snprintf(title, sizeof title, "Select %s", s->media_noun && *s->media_noun ? s->media_noun : "ROM");
    PickerRequest request = picker_game_file_request(s->media.game.game_path, title, patterns, count, description,
                                                     false);
    // Only the state pointer is captured. The NetplayScreen that led here is a local of the
    // drawing function and must not be referenced from a completion that may outlive it. A null or
    // empty path leaves the current selection alone.
    request.completion = [s](const char* path) {
        if (path && *path) oui_select_game_file(s, path);
    };
    picker_run_request(std::move(request), s->media.game.game_path);
}

// One mod requirement of the lobby's mods: a folder or a file picker; the
// chosen path is stored through the mod provider, which checks it.
void pick_requirement(void* user, const NetplayFileNeed* need)
{
    LauncherState* s = static_cast<LauncherState*>(user);
    const ModProviderOps* m = s->mod_provider;
    if (!need || !m || !m->set_resource_path) return;
    PickerRequest request;
    const std::string format = need->row.format;
    // Two format words, "directory" and "folder", ask for a folder; any other value, an empty one
    // included, asks for a file.
    request.kind = format == "directory" || format == "folder" ? PICKER_FOLDER : PICKER_OPEN;
    request.title = need->row.label;
    std::string patterns = need->row.file_patterns;
    size_t start = 0;
    // Splits the comma-separated patterns and drops empty pieces: "*.bin,,*.cue" gives two
    // patterns. Spaces around a comma stay in the pattern. After the last piece start becomes size
    // + 1, which ends the loop; an empty string passes once and adds nothing.
    while (start <= patterns.size()) {
        size_t end = patterns.find(',', start);
        if (end == std::string::npos) end = patterns.size();
        if (end > start) request.patterns.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    request.filter_description = need->row.file_description;
    // The ids and the label are copied into strings that the completion then owns, so it does not
    // depend on need still existing when the user has chosen a path.
    const std::string package = need->package_id, feature = need->feature_id, resource = need->row.id;
    const std::string label = need->row.label;
    request.completion = [s, m, package, feature, resource, label](const char* path) {
        if (!path || !*path) return;
        // The provider's result decides what follows. Only an accepted path reports the mods as
        // changed to the netplay UI; a refused one just puts the provider's error, or a general
        // text when it has none, in the status line.
        if (m->set_resource_path(m->context, package.c_str(), feature.c_str(), resource.c_str(), path)) {
            std::snprintf(s->status_text, sizeof s->status_text, "%s verified. Changes apply on PLAY.", label.c_str());
            netplay_mods_changed(&s->netplay.ui);
        } else {
            const char* e = m->last_error ? m->last_error(m->context) : nullptr;
            netplay_copy_peer_text(s->status_text, sizeof s->status_text, e && *e ? e : "The mod operation failed.");
        }
    };
    picker_run_request(std::move(request), s->media.game.game_path);
}

// The Lobby Mods modal's host list: the Mods page's rows and widgets.
void host_mod_list(void* user, NetplayScreen*) { mods_lobby_host_list(static_cast<LauncherState*>(user)); }

}  // namespace

// Tells the netplay screens about the first memory card: -1 when the profile is not "psx" or there
// is none, 0 when the card is off or known to be unformatted, 1 otherwise.
int32_t netplay_memcard_code(const LauncherState* s)
{
    if (!s->profile || std::strcmp(s->profile->id, "psx") != 0) return -1;
    if (!oui_memory_card_on(s, 0)) return 0;
    // The formatted flag counts only once the card's info is loaded. A card that is on but not yet
    // read therefore gives 1, not 0.
    if (s->media.card_info_loaded[0] && !s->media.card_formatted[0]) return 0;
    return 1;
}

// Whether the selected content is fit for netplay. Titles without a disc profile pass as soon as
// netplay is enabled; a disc must be selected, verified, have an accepted track layout and carry a
// non-empty identity.
bool oui_netplay_content_ready(const LauncherState* s)
{
    if (!s->netplay_enabled) return false;
    if (!s->profile || s->profile->media_kind != PROFILE_MEDIA_DISC) return true;
    const DiscInfo& d = s->media.disc_info;
    return s->media.game.game_selected && d.status == DISC_STATUS_VERIFIED && d.track_layout_ok && d.identity[0];
}

// Fills the view through which the netplay screens see the launcher. Page, action, UI state,
// status text and view index are handed over as pointers into the state, so what a screen writes
// there lands in the launcher directly. The other values are a snapshot, which is why each entry
// point below builds a new screen instead of keeping one.
void oui_netplay_screen(LauncherState* s, const ThemePalette* p, NetplayScreen* out)
{
    *out = NetplayScreen{};
    NetplayEnv& e = out->env;
    // With netplay disabled the hooks are withheld, so a non-null hooks pointer here implies that
    // netplay is enabled.
    e.hooks = s->netplay_enabled ? s->netplay_hooks : nullptr;
    e.enabled = s->netplay_enabled;
    e.settings = &s->settings;
    e.mods = s->mod_provider;
    e.title_players = s->player_count;
    e.title = s->title;
    e.media_noun = s->media_noun;
    e.game_ready = oui_game_ready_to_play(s);
    e.content_ready = oui_netplay_content_ready(s);
    // An empty layout message becomes null, so the screens need only one test for "no message".
    e.content_message = s->media.disc_info.layout_message[0] ? s->media.disc_info.layout_message : nullptr;
    e.content_path = oui_selected_content_path(s);
    e.settings_root = ".";
    // ImGui::GetTime needs a current context; without one the clock reads 0.
    e.now = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
    // The buffer travels with its size, since the array's length is lost once it is passed as a
    // pointer.
    e.launcher_status = s->status_text;
    e.launcher_status_size = sizeof s->status_text;
    out->ui = &s->netplay.ui;
    NetplayColours& c = out->c;
    c.text = oui_palette_colour(p, THEME_TEXT);
    c.dim = oui_palette_colour(p, THEME_TEXT_MUTED);
    c.heading = oui_palette_colour(p, THEME_ACCENT);
    c.accent = oui_palette_colour(p, THEME_ACCENT_A);
    c.ok = oui_palette_colour(p, THEME_GOOD);
    c.warning = oui_palette_colour(p, THEME_WARNING);
    c.panel = oui_palette_colour(p, THEME_PANEL);
    c.border = oui_palette_colour(p, THEME_BORDER);
    c.control = oui_palette_colour(p, THEME_CONTROL);
    c.control_hover = oui_palette_colour(p, THEME_CONTROL_HOVER);
    c.background = oui_palette_colour(p, THEME_BG);
    c.rounding = p->metrics[THEME_M_FRAME_ROUNDING];
    out->page = &s->page;
    out->action = &s->action;
    out->user = s;
    out->set_page = set_page;
    out->pick_game = pick_game;
    out->picker_open = picker_open;
    out->pick_requirement = pick_requirement;
    out->host_mod_list = host_mod_list;
    out->view_names = s->desc.view_size_names;
    out->view_count = s->desc.view_size_count;
    out->view_index = &s->settings.netplay_view_index;
    out->psx_profile = std::strcmp(s->profile->id, "psx") == 0;
    out->multitap_available = oui_multitap_available(s);
    out->game_selected = s->media.game.game_selected;
    out->game_base_name = s->media.game.game_base_name;
    out->memcard_code = netplay_memcard_code(s);
}

// The page functions share one shape: build a screen on the stack, then let the netplay code draw
// from it. The two unnamed floats are ignored.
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

// The height argument is not used; the footer is always drawn with 46.
void oui_lobby_list_footer(LauncherState* s, const ThemePalette* p, float height)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_lobby_list_footer(&screen, 46);
    (void)height;
}

// The panel starts at the current cursor position and takes the width left in the region, so the
// caller must place the cursor first. The height argument is ignored here too.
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

// Writes the room's header line. Without a mod provider it is "LOBBY"; otherwise it sums up the
// enabled features: none gives "Mods: vanilla match", one gives its name, and three starting with
// "Widescreen" give "Mods: Widescreen +2 more". A size of zero or less leaves the buffer
// untouched.
void oui_lobby_room_header_text(LauncherState* s, char* out, int out_size)
{
    if (out_size <= 0) return;
    const ModProviderOps* m = s->mod_provider;
    if (!m) {
        oui_copy_text(out, static_cast<size_t>(out_size), "LOBBY");
        return;
    }
    // The match's mods: the enabled features the Mods page would list.
    char first[128] = "";
    int enabled = 0;
    const int32_t n = mods_count_features(m);
    for (int32_t i = 0; i < n; i++) {
        ModFeatureRow row;
        // Rows that cannot be read, are disabled or are not listable are left out of both the
        // count and the name, so the number in the header agrees with the list.
        if (!mods_read_feature(m, i, &row) || !row.enabled || !mods_feature_listable(m, &row)) continue;
        // The test uses the count before the increment, so only the first counted feature supplies
        // the name.
        if (enabled++ == 0) oui_copy(first, row.feature_name);
    }
    if (enabled == 0) std::snprintf(out, static_cast<size_t>(out_size), "Mods: vanilla match");
    else if (enabled == 1) std::snprintf(out, static_cast<size_t>(out_size), "Mods: %s", first);
    else std::snprintf(out, static_cast<size_t>(out_size), "Mods: %s +%d more", first, enabled - 1);
}

void oui_netplay_open_name_dialog(LauncherState* s, const ThemePalette* p)
{
    NetplayScreen screen;
    oui_netplay_screen(s, p, &screen);
    netplay_open_name_dialog(&screen);
}

// Returns 0 when the state, the hooks or their context are missing, or netplay is off.
int32_t oui_netplay_local_seat(LauncherState* s)
{
    if (!s || !s->netplay_enabled || !s->netplay_hooks || !s->netplay_hooks->context) return 0;
    // A bare environment is enough here and spares the caller a palette. Every field other than
    // hooks and enabled stays zero, so the seat lookup must not come to depend on settings, mods
    // or title data without filling them in here.
    NetplayEnv env = {};
    env.hooks = s->netplay_hooks;
    env.enabled = true;
    return netplay_local_seat(&env);
}
