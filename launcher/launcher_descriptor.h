// LauncherDescriptor: what the launcher needs to know about the title and the
// host. The host zeroes it and fills its part (titles, identity digests,
// console family, paths, settings-row switches, lists, mod provider); the
// code-generation set-up fills its own block; an embedding game may fill
// the rest through the title's customize_launcher hook; every other field
// stays zero. The launcher copies the record once at its start (the netplay
// hand-off alone reads the hook tables directly). Host, code generation and
// launcher share this one definition.
//
// A 32-bit int used as a switch is on when non-zero; texts are NUL-terminated
// and outlive the launcher call; every list is a pointer with a count (the
// launcher treats a null list as empty whatever its count says); every hook
// may be null.
//
// Groups, in record order: texts, identity, numbers, settings rows the host
// offers, family switches, capability switches, lists, graphics presets,
// game password, ROM patching and MSU-1, switches, pointers and hooks,
// media hooks, code generation.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct ModProviderOps;
struct NetplayHooks;
struct LauncherState;
struct DiscInfo;          // the disc-identification record of the game pages
struct BiosCheckResult;   // the BIOS verdict record of the game pages

// Progress callback handed to the code-generation jobs: fraction 0..1, or -1
// for a line that only carries text.
typedef void (*LauncherProgressFn)(void* user, float fraction, const char* text);
typedef int (*LauncherJobFn)(const char* input_path, char* out_text /*512*/, char* error, size_t error_size,
                             LauncherProgressFn progress, void* user);
typedef int (*LauncherPlainJobFn)(const char* input_path, char* out_text /*512*/, char* error, size_t error_size);
typedef int (*LauncherBiosJobFn)(const char* input_path, char* error, size_t error_size, LauncherProgressFn progress,
                                 void* user);
typedef int (*LauncherToolchainEnsureFn)(int mode, const char* zip_path, char* error, size_t error_size,
                                         LauncherProgressFn progress, void* user);
typedef int (*LauncherToolchainReadyFn)();
typedef int (*LauncherToolchainStatusFn)(char* installed, size_t installed_size, char* latest, size_t latest_size);
typedef const char* (*LauncherToolchainProblemFn)();

// A row of the descriptor's disc table.
struct DiscEntry {
    int32_t number;            // below 1: row position + 1
    const char* label;         // null or empty: "Disc %d"
    const char* default_path;  // the rows end at the first null or empty path
};

// An input-layout record of a family's extra input actions (launcher's).
struct LauncherInputLayout {
    int32_t action;
    int32_t default_key;
    int32_t default_pad;
};

enum {
    LAUNCHER_MAX_DISCS = 8,
    LAUNCHER_MAX_LOBBY_SERVERS = 16,
    LAUNCHER_MAX_VIEW_SIZES = 16,
    LAUNCHER_MAX_HOST_ACTIONS = 8,
};

struct LauncherDescriptor {
    // ---- texts ----
    const char* display_title;    // display_name; null shows "Unknown Game"
    const char* subtitle;         // "(%s)" of the region, or null; also the fallback disc region
    const char* system_name;      // family name ("SUPER NINTENDO"): picks the console profile
    const char* console_tag;      // family tag (null for the SNES): picks the palette
    const char* config_path;      // --config path, null = "config.ini"; launcher-window.ini sits beside it
    const char* keybinds_path;
    const char* icon_path;        // window icon picture
    const char* cfg_file_name;    // null or empty = "rom.cfg"
    const char* media_noun;       // "ROM", or a disc noun; null = "ROM"
    const char* box_art_path;
    const char* credits_text;
    const char* save_path;        // battery save; null for the in-game launcher
    const char* room_address;     // 95 characters kept
    const char* identity_note;    // shown under the online player name
    const char* config_notes;     // the host's notes on config.ini lines it refused, one a line; shown on
                                  // the settings page

    // ---- identity ----
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t* expected_sha256;  // contiguous 32-byte digests
    int32_t expected_sha256_count;
    const char* const* expected_sha1;  // texts of 40 hex digits
    int32_t expected_sha1_count;

    // ---- numbers ----
    int32_t player_count;         // at least 1 (0 reads as 2 in the launcher)
    int32_t pad_port_count;       // 0..4
    int32_t mode_value;           // 0..2
    int32_t player_slot_count;    // 0..8
    int32_t default_slot;         // 1-based
    int32_t assist_min, assist_max;
    int32_t fast_forward_min, fast_forward_max;
    const DiscEntry* disc_table;
    int32_t disc_count;           // at most 8 used

    // ---- settings rows the host offers ----
    int32_t widescreen_row;       // picture row switches widescreen
    int32_t picture_row_kind;     // 3 with the widescreen toggle, else 0
    int32_t renderer_row;         // renderer choice
    int32_t vsync_row;
    int32_t rewind_row;
    int32_t shader_row;
    int32_t frame_blend_row;
    int32_t run_ahead_row;
    int32_t display_aspect_row;   // the built-in display-aspect row
    int32_t msu1_row;             // [Sound] Msu1Enabled and Msu1Dir rows

    // ---- family switches (console-family table) ----
    int32_t window_size_row;      // window-size preset (width of a 4:3 window)
    int32_t game_window_width;    // the game's window at scale 1 (0: unknown); the
    int32_t game_window_height;   // scale list offers only sizes the screen can hold
    int32_t game_window_scale;    // the running game's window scale (0: no game runs)
    int32_t supersampling_row;    // internal resolution
    int32_t antialiasing_row;
    int32_t texture_filter_row;   // filter choice (Bilinear or Nearest)
    int32_t screen_model_row;     // colour mode
    int32_t fmv_filter_row;
    int32_t scanlines_row;
    int32_t high_quality_spu_row;
    int32_t multitap;             // the multitap is available
    int32_t controller_page;      // the title declares controller modes (pad models per port)
    int32_t bios_required;        // PLAY waits for a verified BIOS
    int32_t psx_extra[2];
    int32_t nes_extra[2];
    int32_t nds_extra[2];
    const char* const* extra_action_names;  // extra host actions (0..8)
    int32_t extra_action_count;
    const LauncherInputLayout* extra_action_layouts;  // extra_action_count records

    // ---- capability switches the settings pages test ----
    int32_t frame_interpolation_row;
    int32_t skip_fmvs_row;
    int32_t integer_scaling_row;
    int32_t hd_textures_row;
    int32_t scaling_filter_row;      // the scaling-filter triple (Sharp, Bilinear, Nearest, Bicubic)
    int32_t filter_pair_row;         // LinearFiltering with the sharp-fractional switch
    int32_t affine_smoothing_row;
    int32_t perspective_textures_row;
    int32_t dynamic_resolution_row;
    int32_t render_thread_row;
    int32_t display_multiplier_row;  // display multiplier and its companion value
    int32_t display_refresh_row;
    int32_t colour_mode_row;         // colour mode beside the screen model (sibling consoles)
    int32_t mouse;
    int32_t motion;                  // gyro sensors on while the launcher runs
    int32_t light_gun;
    int32_t stylus;                  // the virtual stylus
    int32_t solar_sensor;
    int32_t open_launcher_hotkey;
    int32_t screenshot_hotkey;       // the host takes a screenshot on a key (hotkey 18)
    int32_t hide_binding_card;
    int32_t system_section;
    int32_t aspect_lock;             // the fullscreen aspect lock exists
    int32_t aspect_experimental;
    int32_t accessory_ports;         // the dashboard shows accessory panels per port
    int32_t per_port_controller_modes;
    int32_t default_controller_mode;
    int32_t frame_skip_row;
    int32_t assist_fast_forward;     // assist tools offer the fast-forward speed

    // ---- lists ----
    const char* const* aspect_names;
    int32_t aspect_count;
    const char* aspect_label;
    const char* aspect_help;
    int32_t aspect_mask;             // without names: bit 1 16:9, bit 2 21:9
    const char* const* renderer_names;         // display names
    int32_t renderer_count;
    const char* const* renderer_config_names;  // names stored in [Graphics] Renderer (renderer_count of them)
    const char* renderer_note;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    const char* const* texture_filter_names;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const char* const* screen_layout_names;
    int32_t screen_layout_count;
    const char* const* display_section_names;
    int32_t display_section_count;
    const char* const* audio_section_names;
    int32_t audio_section_count;
    const int32_t* display_allowed_values;     // companion values of the display multiplier
    int32_t display_allowed_count;
    const char* const* audio_device_names;
    int32_t audio_device_count;
    const char* const* language_names;
    int32_t language_count;
    const char* const* lobby_servers;          // at most 16 used
    int32_t lobby_server_count;
    const char* const* view_size_names;        // at most 16 used
    int32_t view_size_count;
    int32_t extra_action_default_keys[LAUNCHER_MAX_HOST_ACTIONS];
    int32_t extra_action_default_pads[LAUNCHER_MAX_HOST_ACTIONS];
    int32_t chord_action_index;                // one-based; 0 none
    const char* assist_description;
    const int32_t* slot_defaults_a;            // 8 ints each, both or neither
    const int32_t* slot_defaults_b;
    const char* const* pad_model_names;        // the pad-model triple: both lists and a count, or unused
    const int32_t* pad_model_values;
    int32_t pad_model_count;
    const char* const* game_file_patterns;     // "*.ext" texts for the game picker
    int32_t game_file_pattern_count;
    const char* game_file_description;
    const char* const* bios_file_patterns;
    int32_t bios_file_pattern_count;
    const char* bios_file_description;

    // ---- graphics presets ----
    int32_t preset_mask;          // bits 0..3: Low..Ultra offered
    int32_t detected_preset;      // 1..4
    const char* hardware_summary;
    void (*preset_apply)(int32_t preset, DesktopConfig* config);  // the host writes the preset's values
    int32_t (*preset_detect)(LauncherState* state);

    // ---- game password ----
    const char* password_text_path;
    const char* password_save_path;
    const char* password_label;
    const char* password_caption;
    int32_t password_min_save_size;
    int32_t password_record_offset;

    // ---- ROM patching and MSU-1 ----
    const char* patch_note;
    const char* patch_cache_dir;
    const char* expected_patched_sha1;  // 40 hex digits, or empty
    int32_t msu1_offer;
    const char* msu1_offer_text;
    const char* msu1_patch_path;        // an IPS file
    const char* bios_name;              // a required BIOS file named by the title

    // ---- switches ----
    int32_t in_game;
    int32_t launcher_gesture;     // in-game launcher and its gesture are on
    int32_t netplay_enabled;
    const NetplayHooks* netplay_hooks;
    int32_t start_in_room;
    int32_t host_bindings;
    int32_t rom_patch_allowed;
    int32_t assist_tools;
    int32_t online_identity;
    int32_t no_selection_files;   // the launcher writes no pointer files at a commit

    // ---- pointers and hooks ----
    const DesktopConfig* defaults;
    const ModProviderOps* mod_provider;
    // Why mod installs or the ROM patch cannot work in this run (a folder
    // that cannot be written); null or empty when they can. The Mods page
    // says it, and stays in the header with it even without a provider.
    const char* mods_unavailable_text;
    // Why a ROM patch cannot be applied in this run (the folder of the
    // patched copies cannot be written); null or empty when it can. The
    // ROM PATCH block's controls are greyed then, with it as their tooltip.
    const char* patch_unavailable_text;
    void (*page_hook)(int32_t page);  // 1 entering the online pages, 0 back home; the host calls it with 0

    // ---- media hooks (the host context comes first where named) ----
    void* host_context;
    void (*selection_changed)(void* context, const char* game_path, const char* bios_path);
    void (*disc_set_changed)(void* context, const char* const* disc_paths, int32_t count, const char* bios_path);
    int32_t (*sbi_hook)(const char* disc_path, const char* sbi_path, char* out_path /*512*/, char* error /*256*/);
    int32_t (*disc_identify)(const char* disc_path, DiscInfo* info);
    int32_t (*bios_verify)(void* context, const char* bios_path, const char* game_path, BiosCheckResult* result);
    int32_t (*bios_check)(const char* bios_path, BiosCheckResult* result);
    int32_t (*card_info_hook)(const char* card_path, uint8_t* record /*24 bytes*/);
    int32_t (*pak_info_hook)(const char* cart_path, const char* save_path, uint8_t* record /*152 bytes*/);
    void* save_import_hook;       // only its presence is tested
    void* save_import_hook_b;     // only its presence is tested
    // The battery save at save_path was replaced or removed from the
    // launcher (Import, Clear): a running game must not write its battery
    // RAM back over it.
    void (*battery_save_replaced)(void* context, const char* save_path);
    // The battery RAM the game has in bytes when it runs rom_path (0: none,
    // below 0: not known); Import refuses a file of a size it cannot take.
    // Null: not known.
    int64_t (*battery_ram_size)(void* context, const char* rom_path);
    // The battery save a start with rom_path reads and writes when it is not
    // save_path (another ROM keeps saves of its own): put in out, 1; 0 when
    // save_path is the one. Null: always save_path.
    int32_t (*battery_save_for)(void* context, const char* rom_path, char* out /*512*/);
    const char* fallback_disc_serial;   // shown for a disc no host hook identified
    const char* bios_prepare_label;     // the BIOS job's button, explanation and dialog title
    const char* bios_prepare_text;
    const char* bios_prepare_title;

    // ---- code generation (filled by codegen_setup_for_title) ----
    int32_t setup_tools;
    LauncherToolchainReadyFn toolchain_ready;
    LauncherToolchainEnsureFn toolchain_ensure;
    LauncherToolchainStatusFn toolchain_status;
    LauncherJobFn prepare_with_progress;
    const char* setup_step_title;
    const char* prepare_busy_text;
    const char* prepare_done_text;
    int32_t toolchain_check;
    int32_t generate_uses_selection;
    const char* prepare_label;
    const char* prepare_tooltip;
    LauncherJobFn rebuild;
    int32_t chain_build_after_prepare;
    int32_t relaunch_after_build;
    const char* rebuild_busy_text;
    const char* rebuild_done_text;
    int32_t setup_required;
    int32_t reopen_setup_after_job;
    // Asks the release host for a newer toolchain; set only when the player
    // turned update checks on, and run on the job thread, never the UI's.
    LauncherToolchainStatusFn toolchain_update_query;
    // 1: stop the running job's work; 0: a new job starts (clears it).
    void (*job_cancel)(int32_t request);
    // The end of the last build's log (its last lines, one per line) for the
    // setup page when a build fails; 0 when there is none.
    int (*job_log_tail)(char* out, size_t size);
    // A rebuilt program that already exists in the build directory: the
    // setup offers to start it (relaunch without a rebuild) instead of the
    // driver starting it by itself.
    const char* rebuilt_program_path;
    // The toolchain packs' release page, shown as the manual download link.
    const char* toolchain_repository_url;
    LauncherPlainJobFn prepare;           // without progress, when prepare_with_progress is null
    LauncherBiosJobFn bios_prepare;
    LauncherJobFn pgo_optimize;           // copied whatever setup_tools says
    LauncherJobFn fmv_timing;             // copied whatever setup_tools says
    const char* pgo_done_text;
    const char* fmv_done_text;
    const char* bios_done_text;
    LauncherToolchainProblemFn toolchain_problem;
    // After a failed prepare job: 1 when the generator refused the ROM only
    // for its internal checksum; then the setup may offer to generate
    // anyway, which arms the next run (both null: no such offer).
    int32_t (*prepare_checksum_refused)();
    void (*prepare_allow_bad_checksum)();
};
