// ConsoleProfile: what differs between the eleven consoles in the launcher's
// user interface (buttons, pad pictures, player limit, dashboard cards and
// settings sections, saves and media, hotkeys, colour modes, file patterns,
// brand pictures). Eleven static read-only records; one is picked per run
// from the descriptor's system name and kept in LauncherState::profile.
//
// Never written after start-up; never null once looked up.
#pragma once
#include <cstdint>

struct LauncherDescriptor;

struct ProfileButton {
    const char* name;
    int32_t code;  // equals the button's index in every profile
};

struct ProfileControllerMode {
    int32_t mode;
    const char* label;
    int32_t button_count;
};

typedef int32_t (*ProfileMemoryCardFn)(void* state, int32_t slot, int32_t op);
typedef int32_t (*ProfileDiscIdentifyFn)(const char* path, void* info);

enum ProfileSaveKind : int32_t { PROFILE_SAVE_NONE = 0, PROFILE_SAVE_BATTERY = 1, PROFILE_SAVE_MEMORY_CARDS = 2 };
enum ProfileMediaKind : int32_t { PROFILE_MEDIA_CARTRIDGE = 0, PROFILE_MEDIA_DISC = 1 };

struct ConsoleProfile {
    const char* id;                        // "snes", "psx", "gba", "n64", "nes", "genesis", "gb", "gbc", "nds", "smsgg", "vb"
    const ProfileButton* buttons;
    int32_t button_count;
    const char* pad_image;                 // under "assets/img/"
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t bindings_per_action;           // 0 counts as 1
    const ProfileControllerMode* controller_modes;
    int32_t controller_mode_count;
    int32_t has_pad_bindings;              // pad and keyboard bindings, not keyboard only
    const int32_t* binding_grid;           // action indexes, columns x rows of them
    int32_t binding_grid_columns;
    int32_t binding_grid_rows;
    int32_t ports_follow_players;          // 0: shown ports are limited by the descriptor's port count
    int32_t save_kind;                     // ProfileSaveKind
    int32_t save_slots;                    // memory-card slots (1 or 2; other values count as 2)
    ProfileMemoryCardFn memory_card_hook;  // null in all eleven
    int32_t frame_skip_option;
    int32_t media_kind;                    // ProfileMediaKind
    ProfileDiscIdentifyFn disc_identify_hook;  // null in all eleven
    uint32_t hotkey_mask;                  // bit i: hotkey i (0..18) offered
    const char* const* home_sections;      // null-terminated section ids
    const char* const* settings_sections;
    const char* const* extra_sections;
    const char* const* colour_modes;
    int32_t colour_mode_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_description;
    const char* const* renderer_fallback_names;  // two names, or null ("Software", "OpenGL")
    int32_t system_option;                 // the audio section leaves out its Sample rate row
    const char* brand_image;               // null: "brand_mark.tga"; "": none
    const char* wordmark_image;
};

enum { PROFILE_COUNT = 11, PROFILE_DEFAULT_HOTKEY_MASK = 0x7FF, PROFILE_MAX_BUTTONS = 24 };

// Never null: the SNES profile without a descriptor or for an unknown name
// (the PlayStation one when the descriptor asks for PlayStation-only rows).
const ConsoleProfile* oui_console_profile_lookup(const LauncherDescriptor* desc);
// The eleven records in table order (snes, psx, gba, n64, nes, genesis, gb,
// gbc, nds, smsgg, vb); null for an index outside 0..10.
const ConsoleProfile* oui_console_profile_at(int index);
// The profile whose id is this text; null when none.
const ConsoleProfile* oui_console_profile_by_id(const char* id);
// True when the null-terminated list names id.
bool oui_profile_list_has(const char* const* list, const char* id);
