// LauncherDescriptor: what the launcher needs to know about the title and the
// host. The host zeroes it and fills its part (titles, identity digests,
// console family, paths, settings-row switches, lists, mod provider); the
// code-generation set-up fills its own block; every other field stays zero.
// The launcher copies the record once at its start. Host, code generation
// and launcher share this one definition.
//
// A 32-bit int used as a switch is on when non-zero; texts are NUL-terminated
// and outlive the launcher call; every hook may be null.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct ModProviderOps;
struct NetplayHooks;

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

struct LauncherDescriptor {
    // ---- texts ----
    const char* display_title;    // display_name
    const char* subtitle;         // "(%s)" of the region, or null
    const char* system_name;      // family name ("SUPER NINTENDO")
    const char* console_tag;      // family tag (null for the SNES)
    const char* config_path;      // --config path, null = "config.ini"
    const char* keybinds_path;
    const char* icon_path;
    const char* cfg_file_name;    // null or empty = "rom.cfg"
    const char* media_noun;       // "ROM", or a disc noun
    const char* box_art_path;
    const char* credits_text;
    const char* save_path;        // battery save; null for the in-game launcher
    const char* room_address;
    const char* identity_note;

    // ---- identity ----
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t* expected_sha256;  // contiguous 32-byte digests
    int32_t expected_sha256_count;
    const char* const* expected_sha1;  // texts of 40 hex digits
    int32_t expected_sha1_count;

    // ---- numbers ----
    int32_t player_count;         // at least 1 (0 reads as 2 in the launcher)
    int32_t pad_port_count;
    int32_t mode_value;
    int32_t player_slot_count;
    int32_t default_slot;
    int32_t assist_min, assist_max;
    int32_t fast_forward_min, fast_forward_max;
    const DiscEntry* disc_table;
    int32_t disc_count;

    // ---- settings rows the host offers ----
    int32_t widescreen_row;       // picture row switches widescreen
    int32_t picture_row_kind;     // 3 with the widescreen toggle, else 0
    int32_t renderer_row;
    int32_t vsync_row;
    int32_t rewind_row;
    int32_t shader_row;
    int32_t frame_blend_row;
    int32_t run_ahead_row;
    int32_t display_aspect_row;   // the built-in display-aspect row
    int32_t msu1_row;             // [Sound] Msu1Enabled and Msu1Dir rows

    // ---- family switches (console-family table) ----
    int32_t window_size_row;
    int32_t supersampling_row;
    int32_t antialiasing_row;
    int32_t texture_filter_row;
    int32_t screen_model_row;
    int32_t fmv_filter_row;
    int32_t scanlines_row;
    int32_t high_quality_spu_row;
    int32_t multitap;
    int32_t controller_page;
    int32_t bios_required;
    int32_t psx_extra[2];
    int32_t nes_extra[2];
    int32_t nds_extra[2];
    const char* const* extra_action_names;
    int32_t extra_action_count;
    const LauncherInputLayout* extra_action_layouts;  // extra_action_count records

    // ---- lists ----
    const char* const* aspect_names;
    int32_t aspect_count;
    const char* aspect_label;
    const char* aspect_help;
    int32_t aspect_mask;
    const char* const* renderer_names;
    int32_t renderer_count;
    const char* const* renderer_config_names;
    const char* renderer_note;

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

    // ---- pointers and hooks ----
    const DesktopConfig* defaults;
    const ModProviderOps* mod_provider;
    void (*page_hook)(int32_t page);  // set by the title; the host calls it with 0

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
    // A rebuilt program that already exists in the build directory: the
    // setup offers to start it (relaunch without a rebuild) instead of the
    // driver starting it by itself.
    const char* rebuilt_program_path;
};
