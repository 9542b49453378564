// LauncherState: the launcher's whole model for one run of the launcher: the
// descriptor as copied at the start, the console profile, the hooks of the
// host and the embedding game, the selected game, the settings being edited
// (a full DesktopConfig) with the host's defaults beside it, and the
// transient state of the pages.
//
// One plain record, zero-filled and built by oui_state_init, owned by
// oui_run_window for the length of the call and passed first to every page,
// section, model and job function. Each page group keeps its own block in a
// sub-record declared in a header of its own (launcher/state/*_state.h), so a
// page group adds fields without editing this file. Nothing here is shared
// with another thread (the background job has its own locked record).
//
// Blocks, in record order: title, hooks, build result, embedding game,
// profile and discs, game selection, settings, transient UI, input.
#pragma once
#include <cstdint>

#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/state/binding_state.h"
#include "launcher/state/jobs_state.h"
#include "launcher/state/media_state.h"
#include "launcher/state/mods_ui_state.h"
#include "launcher/state/netplay_ui_state.h"
#include "launcher/state/settings_ui_state.h"

struct ConsoleProfile;

// The current page. Values above 9 are never stored.
enum LauncherPage : int32_t {
    LAUNCHER_PAGE_HOME = 0,
    LAUNCHER_PAGE_SETTINGS = 1,
    LAUNCHER_PAGE_CONTROLLER = 2,
    LAUNCHER_PAGE_LOBBY_LIST = 3,
    LAUNCHER_PAGE_MODS = 4,
    LAUNCHER_PAGE_ASSIST_TOOLS = 5,
    LAUNCHER_PAGE_CREDITS = 6,
    LAUNCHER_PAGE_LOBBY_ROOM = 7,
    LAUNCHER_PAGE_NETPLAY_MODE = 8,
    LAUNCHER_PAGE_SIGN_IN = 9,
    LAUNCHER_PAGE_COUNT = 10,
};

// What the pages ask of the frame loop; any non-zero value ends it.
enum LauncherAction : int32_t {
    LAUNCHER_ACTION_NONE = 0,
    LAUNCHER_ACTION_PLAY = 1,
    LAUNCHER_ACTION_QUIT = 2,
    LAUNCHER_ACTION_RELAUNCH = 3,
};

struct LauncherState {
    // ---- 1. title block ----
    // The descriptor as copied at the start: lists whose pointer is null have
    // count 0, the code-generation hooks are zero unless setup tools are
    // supplied, the toolchain hooks zero without the toolchain check. Pages
    // test capabilities here (desc.rewind_row, desc.aspect_names, ...).
    LauncherDescriptor desc;
    bool has_descriptor;
    const char* title;                // "Unknown Game" without one
    const char* subtitle;             // "" when absent
    const char* system_name;          // "" when absent
    const char* cfg_file_name;        // null means "rom.cfg"
    bool has_save_path;
    const char* save_path;
    bool in_game;                     // the in-game launcher
    const char* media_noun;           // "ROM" by default
    const char* box_art_path;
    const char* credits_text;
    int32_t player_count;             // 1..8 (and at most the profile's maximum)
    int32_t pad_port_count;           // 0..4
    int32_t mode_value;               // 0..2
    int32_t player_slot_count;        // 0..8
    int32_t default_slot_index;       // 0-based, -1 none
    int32_t assist_min, assist_max;   // the numeric assist range

    // ---- 2. hooks block: desc's code-generation members (see desc) ----
    bool setup_tools;

    // ---- 3. build result ----
    bool build_succeeded;             // a build or disc preparation finished in this run
    char relaunch_path[512];          // the program to start after a successful rebuild

    // ---- 4. embedding-game block ----
    bool netplay_enabled;             // the switch is on and a NetplayHooks table is given
    const NetplayHooks* netplay_hooks;
    void (*page_hook)(int32_t page);
    bool page_hook_active;
    const ModProviderOps* mod_provider;  // null when mods are unavailable
    int32_t lobby_server_count;       // 0..16
    char status_text[256];            // one-line status on the home page

    // ---- 5. profile and discs ----
    const ConsoleProfile* profile;    // never null after oui_state_init
    // (the disc set is the media block's: media.discs)

    // ---- 6. game selection block ----
    LauncherMediaState media;

    // ---- 7. settings ----
    DesktopConfig settings;           // the record being edited
    DesktopConfig defaults;           // the host's defaults
    bool has_defaults;
    bool snes_title;                  // the config.ini bridge applies

    // ---- 8. transient UI ----
    int32_t page;                     // LauncherPage
    int32_t action;                   // LauncherAction
    int32_t current_player;           // 0..7
    bool skip_launcher_confirm_open;
    bool fmv_optimize_confirm_open;
    bool fmv_timing_confirm_open;
    bool restore_defaults_confirm_open;
    LauncherSettingsUi settings_ui;
    LauncherJobsUi jobs;
    LauncherModsUi mods;
    LauncherNetplayUi netplay;

    // ---- 9. input block ----
    LauncherBindingState input;
};

// Builds the record (zeroed first); null config and descriptor are allowed.
void oui_state_init(LauncherState* state, const DesktopConfig* config, const LauncherDescriptor* desc,
                    const char* content_path);
// Copies settings over the caller's record (when non-null), then writes the
// rom.cfg pointer.
void oui_state_write_back(LauncherState* state, DesktopConfig* config);
// prepared_path when non-empty, else game_path; "" for a null state.
const char* oui_selected_content_path(const LauncherState* state);
void oui_set_page(LauncherState* state, int32_t page);
void oui_restore_defaults(LauncherState* state);
void oui_refresh_card_info(LauncherState* state, int slot);
void oui_refresh_pak_info(LauncherState* state, int port);
void oui_copy_renderer_name(LauncherState* state);
int32_t oui_player_count(const LauncherState* state);
bool oui_is_snes_title(const LauncherDescriptor* desc);

// Settings normalisation of oui_state_init (exposed for the pages that
// restore or import settings). A value the host accepts is kept; only values
// it would refuse are corrected.
void oui_normalise_settings(LauncherState* state);
void oui_normalise_list_settings(LauncherState* state);
// The host's accepted ranges the normalisation keeps.
bool oui_rewind_depth_accepted(int32_t depth);
bool oui_rewind_interval_accepted(int32_t interval);
