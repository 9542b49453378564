// Building and normalising the LauncherState, the page switch, Restore
// Defaults, the card and accessory refreshes and the write-back. The page
// groups' own steps of the construction run through their sub-record
// initialisers (oui_media_state_init, oui_jobs_state_init, ...), each in its
// own file.
//
// What must stay true: a stored value the host accepts is never changed by
// the normalisation (a launcher run that changes nothing hands back exactly
// what it was given); only values the host would refuse are corrected.
//
// [SECTION] Copying the descriptor
// [SECTION] Normalisation
// [SECTION] oui_state_init
// [SECTION] Pages, defaults, refreshes, write-back
#include "launcher/state/launcher_state.h"

#include <cstdio>
#include <cstring>

#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_status.h"
#include "launcher/widgets/text_utils.h"
#include "runtime/state/rewind.h"

// ---------------------------------------------------------------------------
// [SECTION] Copying the descriptor
// ---------------------------------------------------------------------------
template <typename T>
static void list_count(const T* list, int32_t* count, int32_t cap = 0x7FFFFFFF)
{
    if (!list || *count < 0) *count = 0;
    if (*count > cap) *count = cap;
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The descriptor's lists as the pages may trust them: a null list counts 0.
static void copy_descriptor(LauncherState* s, const LauncherDescriptor* d)
{
    LauncherDescriptor& c = s->desc;
    c = *d;
    list_count(c.expected_sha256, &c.expected_sha256_count);
    list_count(c.expected_sha1, &c.expected_sha1_count);
    list_count(c.extra_action_names, &c.extra_action_count, LAUNCHER_MAX_HOST_ACTIONS);
    if (!c.extra_action_layouts) c.extra_action_layouts = nullptr;
    list_count(c.aspect_names, &c.aspect_count);
    list_count(c.renderer_names, &c.renderer_count);
    list_count(c.internal_resolution_labels, &c.internal_resolution_count);
    if (!c.internal_resolution_values) c.internal_resolution_count = 0;
    list_count(c.texture_filter_names, &c.texture_filter_count);
    if (!c.texture_filter_values) c.texture_filter_count = 0;
    list_count(c.screen_layout_names, &c.screen_layout_count);
    list_count(c.display_section_names, &c.display_section_count);
    list_count(c.audio_section_names, &c.audio_section_count);
    list_count(c.display_allowed_values, &c.display_allowed_count);
    list_count(c.audio_device_names, &c.audio_device_count);
    list_count(c.language_names, &c.language_count);
    list_count(c.view_size_names, &c.view_size_count, LAUNCHER_MAX_VIEW_SIZES);
    list_count(c.game_file_patterns, &c.game_file_pattern_count);
    list_count(c.bios_file_patterns, &c.bios_file_pattern_count);
    // The pad-model triple is used only whole.
    if (!c.pad_model_names || !c.pad_model_values || c.pad_model_count <= 0) {
        c.pad_model_names = nullptr;
        c.pad_model_values = nullptr;
        c.pad_model_count = 0;
    }
    // The code-generation block only with setup tools (the PGO and FMV
    // timing hooks and their texts stand on their own).
    if (!c.setup_tools) {
        c.toolchain_ready = nullptr;
        c.toolchain_ensure = nullptr;
        c.toolchain_status = nullptr;
        c.toolchain_problem = nullptr;
        c.prepare_with_progress = nullptr;
        c.prepare = nullptr;
        c.bios_prepare = nullptr;
        c.rebuild = nullptr;
        c.setup_step_title = c.prepare_busy_text = c.prepare_done_text = nullptr;
        c.prepare_label = c.prepare_tooltip = nullptr;
        c.rebuild_busy_text = c.rebuild_done_text = c.bios_done_text = nullptr;
        c.toolchain_check = c.generate_uses_selection = c.chain_build_after_prepare = 0;
        c.relaunch_after_build = c.setup_required = c.reopen_setup_after_job = 0;
    }

    s->has_descriptor = true;
    s->title = d->display_title ? d->display_title : "Unknown Game";
    s->subtitle = oui_text_or_empty(d->subtitle);
    s->system_name = oui_text_or_empty(d->system_name);
    s->cfg_file_name = d->cfg_file_name && d->cfg_file_name[0] ? d->cfg_file_name : nullptr;
    s->has_save_path = d->save_path && d->save_path[0];
    s->save_path = d->save_path;
    s->in_game = d->in_game != 0;
    s->media_noun = d->media_noun && d->media_noun[0] ? d->media_noun : "ROM";
    s->box_art_path = d->box_art_path;
    s->credits_text = d->credits_text;
    s->player_count = d->player_count == 0 ? 2 : d->player_count < 0 ? 1 : d->player_count > 8 ? 8 : d->player_count;
    s->pad_port_count = clamp(d->pad_port_count, 0, 4);
    s->mode_value = clamp(d->mode_value, 0, 2);
    s->player_slot_count = clamp(d->player_slot_count, 0, 8);
    s->default_slot_index =
        d->default_slot >= 1 && d->default_slot <= s->player_slot_count ? d->default_slot - 1 : -1;
    s->assist_min = d->assist_min > 0 ? d->assist_min : 2;
    s->assist_max = d->assist_max > s->assist_min ? d->assist_max : s->assist_min;
    s->setup_tools = d->setup_tools != 0;

    // Discs: the leading rows with a default path, at most 8.
    int32_t n = d->disc_table ? (d->disc_count < LAUNCHER_MAX_DISCS ? d->disc_count : LAUNCHER_MAX_DISCS) : 0;
    int32_t discs = 0;
    while (discs < n && d->disc_table[discs].default_path && d->disc_table[discs].default_path[0]) discs++;
    if (discs == 0) c.disc_table = nullptr;
    c.disc_count = discs;

    s->netplay_enabled = d->netplay_enabled && d->netplay_hooks;
    s->netplay_hooks = d->netplay_hooks;
    s->page_hook = d->page_hook;
    s->mod_provider = d->mod_provider;
    s->lobby_server_count =
        s->netplay_enabled && d->lobby_servers ? clamp(d->lobby_server_count, 0, LAUNCHER_MAX_LOBBY_SERVERS) : 0;
    c.lobby_server_count = s->lobby_server_count;
}

// ---------------------------------------------------------------------------
// [SECTION] Normalisation
// ---------------------------------------------------------------------------
bool oui_rewind_depth_accepted(int32_t depth) { return depth >= REWIND_MIN_DEPTH && depth <= REWIND_MAX_DEPTH; }
bool oui_rewind_interval_accepted(int32_t interval) { return interval >= 1 && interval <= REWIND_MAX_INTERVAL; }

static void normalise_rewind(DesktopConfig* c)
{
    if (!oui_rewind_depth_accepted(c->rewind_depth)) c->rewind_depth = 50;
    if (!oui_rewind_interval_accepted(c->rewind_interval)) c->rewind_interval = 15;
}

static int32_t flag(int32_t v) { return v ? 1 : 0; }

// Every text field of the record ends inside its array, on a character
// boundary (the record comes from the host, or from a defaults table).
template <size_t N>
static void terminate(char (&text)[N])
{
    text[N - 1] = 0;
    text[oui_utf8_fit(text, std::strlen(text))] = 0;
}

static void terminate_texts(DesktopConfig& c)
{
    terminate(c.msu1_dir);
    terminate(c.shader);
    terminate(c.renderer);
    terminate(c.netplay_name);
    terminate(c.audio_device);
    terminate(c.hd_texture_dir);
    terminate(c.bios_path);
    terminate(c.patch_path);
    terminate(c.patch_source_rom);
    terminate(c.patched_sha1);
    terminate(c.patched_crc32);
    terminate(c.solar_postal_code);
    terminate(c.solar_country);
    for (auto& t : c.pad_guid) terminate(t);
    for (auto& t : c.memory_card_path) terminate(t);
    for (auto& t : c.transfer_pak_rom) terminate(t);
    for (auto& t : c.battery_save_path) terminate(t);
}

void oui_normalise_settings(LauncherState* s)
{
    DesktopConfig& c = s->settings;
    const LauncherDescriptor& d = s->desc;
    terminate_texts(c);
    // 1. Lobby server.
    if (c.netplay_server_index < 0 || c.netplay_server_index >= s->lobby_server_count) c.netplay_server_index = 0;
    // 2. The disc (1-based in the settings) is taken up by the media block.
    // 3-4. Rewind: only values the host would refuse become 50 / 15. The
    // fields mean something only with the rewind rows, where the host filled
    // them; without them they stay as the host left them (zero).
    if (d.rewind_row) normalise_rewind(&c);
    // 5-6. ROM patch.
    if (d.rom_patch_allowed) {
        c.rom_patch_enabled = c.rom_patch_enabled && c.patch_path[0] ? 1 : 0;
    } else {
        c.rom_patch_enabled = 0;
        c.patch_path[0] = 0;
    }
    c.patch_source_rom[0] = 0;
    c.patched_sha1[0] = 0;
    c.patched_crc32[0] = 0;
    // 7. Assist level.
    if (c.assist_level <= 0) c.assist_level = s->assist_min;
    c.assist_level = clamp(c.assist_level, s->assist_min, s->assist_max);
    // 8. Per-slot defaults.
    if (d.slot_defaults_a && d.slot_defaults_b)
        for (int i = 0; i < 8; i++) {
            if (c.slot_list_a[i] == 0) c.slot_list_a[i] = d.slot_defaults_a[i];
            if (c.slot_list_b[i] == 0) c.slot_list_b[i] = d.slot_defaults_b[i];
        }
    // 9. The filter pair.
    if (d.filter_pair_row) {
        c.linear_filtering = flag(c.linear_filtering);
        c.sharp_fractional = flag(c.sharp_fractional);
        if (c.linear_filtering) c.sharp_fractional = 0;
    }
    // 10. Frame blend and run-ahead (the host runs 0..4 frames ahead).
    if (d.frame_blend_row) c.frame_blend = flag(c.frame_blend);
    if (d.run_ahead_row) c.run_ahead = clamp(c.run_ahead, 0, 4);
    // Window scale: the host's one range.
    if (c.window_scale != 0) c.window_scale = clamp(c.window_scale, DESKTOP_WINDOW_SCALE_MIN, DESKTOP_WINDOW_SCALE_MAX);
    // 22. Deadzones: each seat keeps any percent the host accepts (0..100);
    // the second seat is never overwritten by the first.
    for (int seat = 0; seat < DESKTOP_CONFIG_SEATS; seat++) c.pad_deadzone[seat] = clamp(c.pad_deadzone[seat], 0, 100);
    // 23. Mouse.
    if (d.mouse) {
        if (c.mouse_sensitivity > 0) {
            if (c.mouse_sensitivity < 0.01f) c.mouse_sensitivity = 0.01f;
            if (c.mouse_sensitivity > 0.5f) c.mouse_sensitivity = 0.5f;
        } else {
            c.input_source[0] = 1;
            c.keyboard_mouse = 1;
            c.mouse_sensitivity = 0.06f;
            c.mouse_invert_x = 0;
            c.mouse_invert_y = 1;
            c.mouse_buttons[0] = 0;
            c.mouse_buttons[1] = 2;
            c.mouse_buttons[2] = -1;
        }
    }
    // 24. Gyro.
    if (d.motion) {
        if (!(c.gyro_sensitivity > 0)) c.gyro_sensitivity = 1.0f;
        if (c.gyro_sensitivity < 0.25f) c.gyro_sensitivity = 0.25f;
        if (c.gyro_sensitivity > 4.0f) c.gyro_sensitivity = 4.0f;
    }
    // 25. Frame skip.
    if (s->profile && s->profile->frame_skip_option) {
        if (c.frame_skip == 0) c.frame_skip = 8;
        c.frame_skip = clamp(c.frame_skip, 1, 16);
    }
}

static bool contains(const char* text, const char* word) { return text && std::strstr(text, word) != nullptr; }

void oui_normalise_list_settings(LauncherState* s)
{
    DesktopConfig& c = s->settings;
    const LauncherDescriptor& d = s->desc;
    // 11. Display aspect.
    if (d.aspect_names && d.aspect_count > 0) {
        c.display_aspect = clamp(c.display_aspect, 0, d.aspect_count - 1);
    } else if (d.aspect_mask) {
        if (c.display_aspect > 2) c.display_aspect = 2;
        while (c.display_aspect > 0 && !(d.aspect_mask & (1 << c.display_aspect))) c.display_aspect--;
        if (c.display_aspect < 0) c.display_aspect = 0;
    }
    // 12. Display-section list.
    if (d.display_section_count > 0) c.display_section_choice = clamp(c.display_section_choice, 0, d.display_section_count - 1);
    else c.display_section_choice = 0;
    // 13. Window-size preset.
    if (d.window_size_row && c.window_width != 960 && c.window_width != 1280 && c.window_width != 1600 &&
        c.window_width != 1920)
        c.window_width = 960;
    // 14. Display multiplier and its companion.
    if (d.display_multiplier_row) {
        if (c.display_multiplier == 0) c.display_multiplier = 1;
        c.display_multiplier = clamp(c.display_multiplier, 1, 4);
        if (d.display_allowed_count > 0) {
            bool ok = false;
            for (int i = 0; i < d.display_allowed_count && !ok; i++) ok = d.display_allowed_values[i] == c.display_multiplier_value;
            if (!ok) c.display_multiplier_value = d.display_allowed_values[0];
        }
    }
    // 15. Colour mode.
    if (d.screen_model_row || d.colour_mode_row) {
        int n = s->profile && s->profile->colour_modes ? s->profile->colour_mode_count : 4;
        c.colour_mode = clamp(c.colour_mode, 0, n > 0 ? n - 1 : 0);
    }
    // 16. Filter choice.
    if (d.texture_filter_row) {
        if (d.texture_filter_count > 0) {
            bool ok = false;
            for (int i = 0; i < d.texture_filter_count && !ok; i++) ok = d.texture_filter_values[i] == c.texture_filter;
            if (!ok) c.texture_filter = d.texture_filter_values[0];
        } else {
            c.texture_filter = flag(c.texture_filter);
        }
    }
    // 17. The FMV scaling filter (1 Nearest, 2 Bilinear, 3 Sharp, 4 Bicubic).
    if (d.fmv_filter_row && (c.fmv_filter < 1 || c.fmv_filter > 4)) c.fmv_filter = 4;
    // 18. Renderer.
    if (d.renderer_row) {
        if (d.renderer_config_names && d.renderer_count > 0) {
            int found = 0;
            for (int i = 0; i < d.renderer_count; i++)
                if (d.renderer_config_names[i] && std::strcmp(d.renderer_config_names[i], c.renderer) == 0) {
                    found = i;
                    break;
                }
            c.renderer_index = found;
            oui_copy_renderer_name(s);
        } else if (d.renderer_names && d.renderer_count > 0) {
            if (c.renderer_index < 0 || c.renderer_index >= d.renderer_count) {
                int first = 0;
                for (int i = 0; i < d.renderer_count; i++)
                    if (contains(d.renderer_names[i], "OpenGL")) {
                        first = i;
                        break;
                    }
                c.renderer_index = first;
            }
        } else {
            c.renderer_index = flag(c.renderer_index);
        }
    }
    // 19. Display refresh.
    if (d.display_refresh_row) {
        static const int32_t kRates[] = {0, 90, 120, 144, 165, 240};
        bool ok = false;
        for (int32_t r : kRates) ok = ok || r == c.display_refresh;
        if (!ok) c.display_refresh = 0;
    }
    // 20. VSync.
    if (d.vsync_row && (c.vsync < 1 || c.vsync > 3)) c.vsync = 1;
    // 21. Audio-section list.
    if (d.audio_section_count > 0) c.audio_section_choice = clamp(c.audio_section_choice, 0, d.audio_section_count - 1);
}

// ---------------------------------------------------------------------------
// [SECTION] oui_state_init
// ---------------------------------------------------------------------------
void oui_state_init(LauncherState* s, const DesktopConfig* config, const LauncherDescriptor* desc,
                    const char* content_path)
{
    // 1.
    std::memset(s, 0, sizeof *s);
    // 2.
    if (desc) {
        copy_descriptor(s, desc);
    } else {
        s->title = "Unknown Game";
        s->subtitle = "";
        s->system_name = "";
        s->player_count = 2;
        s->media_noun = "ROM";
        s->default_slot_index = -1;
        s->assist_min = s->assist_max = 2;
    }
    // 10 (early: the normalisation asks the profile).
    s->profile = oui_console_profile_lookup(desc);
    if (s->profile->max_players > 0) s->player_count = s->player_count > s->profile->max_players ? s->profile->max_players : s->player_count;
    if (s->player_count < 1) s->player_count = 1;
    // 3-4.
    if (config) s->settings = *config;
    oui_normalise_settings(s);
    // 5. A launcher run never reuses a pending match.
    std::memset(&s->settings.netplay_match_record, 0, sizeof s->settings.netplay_match_record);
    // 8. Defaults.
    if (desc && desc->defaults) {
        s->defaults = *desc->defaults;
        s->has_defaults = true;
    }
    // 9. Boolean settings.
    DesktopConfig& c = s->settings;
    c.fullscreen_aspect_lock = desc && desc->aspect_lock ? flag(c.fullscreen_aspect_lock) : 0;
    // A card switch is off exactly when it is negative (0 is a record that
    // never chose: on). The stored value becomes 1 or -1, so a card turned off
    // stays off across any number of runs and every reader agrees.
    for (int i = 0; i < 2; i++) c.memory_card_enabled[i] = c.memory_card_enabled[i] < 0 ? -1 : 1;
    // 6, 7, 11, 18: the netplay block.
    oui_netplay_state_init(s);
    // 12. Per-port controller modes.
    if (desc && desc->controller_page) {
        const ConsoleProfile* p = s->profile;
        for (int port = 0; port < 8; port++) {
            int32_t& mode = c.controller_type[port];
            if (!desc->per_port_controller_modes) {
                mode = desc->default_controller_mode;
                continue;
            }
            if (p->controller_mode_count > 0) {
                bool ok = false;
                for (int i = 0; i < p->controller_mode_count && !ok; i++) ok = p->controller_modes[i].mode == mode;
                if (!ok) mode = p->controller_modes[0].mode;
            } else {
                if (mode == 0) mode = 1;
                if (c.input_source[port] == 1) mode = 2;
            }
        }
    }
    // 13. Accessory records.
    for (int port = 0; port < oui_pad_port_count(s); port++) oui_refresh_pak_info(s, port);
    // 14.
    oui_normalise_list_settings(s);
    // 16. Transient UI (the job defaults are the jobs block's).
    s->page = LAUNCHER_PAGE_HOME;
    s->action = LAUNCHER_ACTION_NONE;
    s->status_text[0] = 0;
    s->build_succeeded = false;
    s->relaunch_path[0] = 0;
    if (!s->desc.toolchain_check) {
        s->desc.toolchain_ready = nullptr;
        s->desc.toolchain_status = nullptr;
        s->desc.toolchain_problem = nullptr;
    }
    // 15, 17: selection, password, cards, BIOS.
    oui_media_state_init(s, content_path);
    // 16, 19, 20: jobs, first-run setup, toolchain.
    oui_jobs_state_init(s);
    // 21. Labels.
    oui_binding_state_init(s);
    // The settings pages' block.
    oui_settings_ui_init(s);
}

// ---------------------------------------------------------------------------
// [SECTION] Pages, defaults, refreshes, write-back
// ---------------------------------------------------------------------------
int32_t oui_player_count(const LauncherState* s)
{
    if (!s) return 0;
    const int32_t n = s->player_count < 1 ? 1 : s->player_count > 8 ? 8 : s->player_count;
    // A PlayStation has two pad ports: the third player and beyond need the
    // multitap.
    if (n >= 3 && !s->settings.multitap && s->profile && std::strcmp(s->profile->id, "psx") == 0) return 2;
    return n;
}

const char* oui_selected_content_path(const LauncherState* s)
{
    if (!s) return "";
    if (s->media.patch.prepared_path[0]) return s->media.patch.prepared_path;
    return s->media.game.game_path;
}

static bool online_page(int32_t page)
{
    return page == LAUNCHER_PAGE_LOBBY_LIST || page == LAUNCHER_PAGE_LOBBY_ROOM || page == LAUNCHER_PAGE_NETPLAY_MODE ||
           page == LAUNCHER_PAGE_SIGN_IN;
}

void oui_set_page(LauncherState* s, int32_t page)
{
    if (!s || page < 0 || page >= LAUNCHER_PAGE_COUNT) return;
    if (s->netplay_enabled && online_page(page) && !s->page_hook_active) {
        s->page_hook_active = true;
        if (s->page_hook) s->page_hook(1);
    } else if (page == LAUNCHER_PAGE_HOME && s->page_hook_active) {
        s->page_hook_active = false;
        if (s->page_hook) s->page_hook(0);
    }
    if (s->page == LAUNCHER_PAGE_LOBBY_LIST && page != LAUNCHER_PAGE_LOBBY_LIST) s->netplay.lobby_connecting = false;
    s->page = page;
}

void oui_restore_defaults(LauncherState* s)
{
    if (!s) return;
    if (s->has_defaults) {
        s->settings = s->defaults;
        terminate_texts(s->settings);
        normalise_rewind(&s->settings);
        s->settings.run_ahead = clamp(s->settings.run_ahead, 0, 4);
    }
    s->restore_defaults_confirm_open = false;
}

void oui_copy_renderer_name(LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    int i = s->settings.renderer_index;
    const char* name = d.renderer_config_names && i >= 0 && i < d.renderer_count ? d.renderer_config_names[i] : "";
    oui_copy(s->settings.renderer, name);
}

void oui_state_write_back(LauncherState* s, DesktopConfig* config)
{
    if (!s) return;
    if (config) *config = s->settings;
    oui_write_rom_pointer(s);
}
