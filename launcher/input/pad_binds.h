// input.ini: the pad-binding store of the consoles that keep one mapping per
// pad (PlayStation, N64). A static PadBindLayout describes one console's file;
// the store keeps one PadBindStore per layout in memory: the default mapping
// ([mapping]) and up to 16 pad profiles ([mapping.<guid>] plus the pad's
// display name under [gamepads]). The game runtimes read the same file, so
// every edit writes the whole file at once and keeps every line outside the
// store's own sections.
//
// A source text is an SDL gamepad button string ("a", "dpup") or an SDL
// gamepad axis string with "+" or "-" ("lefty-"); empty means unbound.
#pragma once

enum {
    OUI_PAD_MAX_STORES = 4,
    PADBIND_MAX_ACTIONS = 24,
    PADBIND_MAX_PROFILES = 16,
    PADBIND_SOURCE_SIZE = 48,
    PADBIND_GUID_SIZE = 40,
    PADBIND_NAME_SIZE = 64,
    PADBIND_PATH_SIZE = 1024,
};

struct PadBindLayout {
    const char* const* action_names;     // lower case, in action order
    const char* const* default_sources;  // one per action
    int action_count;                    // at most PADBIND_MAX_ACTIONS are used
    int repair_start;                    // D-pad repair range [start, start + length)
    int repair_length;
    int default_deadzone;                // percent 0..100
    int name_width;                      // 0: the longest action name, at least 11
    const char* header_text;             // written when the file has nothing to keep
    const char* const* markers;          // null-ended prefixes a current file holds, or null
};

struct PadProfile {
    char guid[PADBIND_GUID_SIZE];  // lower-case SDL joystick GUID text
    char name[PADBIND_NAME_SIZE];  // display name
    int name_custom;               // 1: the player gave the name
    int deadzone;                  // 0..100
    char mapping[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE];
    int used;
};

struct PadBindStore {
    const PadBindLayout* layout;  // null while the store is free
    char mapping[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE];  // the file's [mapping]
    PadProfile profiles[PADBIND_MAX_PROFILES];
    int loaded;
    char path[PADBIND_PATH_SIZE];
};

extern PadBindStore g_padbind_stores[OUI_PAD_MAX_STORES];
extern const PadBindLayout g_padbind_psx_layout;
extern const PadBindLayout g_padbind_n64_layout;

// Store and file.
PadBindStore* padbind_store_for(const PadBindLayout* layout);
PadBindStore* padbind_open(const PadBindLayout* layout, const char* path);
void padbind_reload(const PadBindLayout* layout, const char* path);
void padbind_load(PadBindStore* store, const char* path);
bool padbind_save(PadBindStore* store, const char* path);  // false: the file was left as it was
PadProfile* padbind_profile_claim(PadBindStore* store, const char* guid);
void padbind_parse_mapping_line(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE], const char* key,
                                const char* value);
bool padbind_repair_dpad(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE]);
void padbind_mapping_defaults(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE]);
void padbind_path_beside(const char* path, const char* file_name, char* out, int size);
// Frees every store (their layouts become null); for tests.
void padbind_forget_stores();

// Queries.
int padbind_profile_count(const PadBindLayout* layout, const char* path);
int padbind_profile_at(const PadBindLayout* layout, const char* path, int n, char* guid_out, int guid_size, char* name_out,
                       int name_size);
int padbind_profile_deadzone(const PadBindLayout* layout, const char* path, const char* guid);
void padbind_profile_name(const PadBindLayout* layout, const char* path, const char* guid, char* out, int size);
int padbind_profile_name_custom(const PadBindLayout* layout, const char* path, const char* guid);
void padbind_binding_text(const PadBindLayout* layout, const char* path, const char* guid, int action, char* out, int size);

// Edits (each writes the file).
void padbind_remember_pad(const PadBindLayout* layout, const char* path, const char* guid, const char* name, int deadzone);
void padbind_rename(const PadBindLayout* layout, const char* path, const char* guid, const char* name);
void padbind_profile_save(const PadBindLayout* layout, const char* path, const char* guid, const char* name,
                          int name_custom, int deadzone);
void padbind_profile_reset(const PadBindLayout* layout, const char* path, const char* guid);
void padbind_profile_delete(const PadBindLayout* layout, const char* path, const char* guid);
// type 1: SDL gamepad button `index`; type 2: SDL gamepad axis `index`, sign < 0
// for the negative direction; any other type unbinds.
void padbind_set_captured(const PadBindLayout* layout, const char* path, const char* guid, int action, int type, int index,
                          int sign);

// PlayStation wrappers.
int padbind_psx_deadzone(const char* path, const char* guid);
void padbind_psx_delete(const char* path, const char* guid);
void padbind_psx_reload(const char* path);
int padbind_psx_profile_at(const char* path, int n, char* guid_out, int guid_size, char* name_out, int name_size);
int padbind_psx_count(const char* path);
void padbind_psx_binding_text(const char* path, const char* guid, int action, char* out, int size);
void padbind_psx_name(const char* path, const char* guid, char* out, int size);
int padbind_psx_name_custom(const char* path, const char* guid);
void padbind_psx_remember(const char* path, const char* guid, const char* name, int deadzone);
void padbind_psx_rename(const char* path, const char* guid, const char* name);
void padbind_psx_reset(const char* path, const char* guid);
void padbind_psx_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void padbind_psx_set_captured(const char* path, const char* guid, int action, int type, int index, int sign);

// N64 wrappers.
void padbind_n64_delete(const char* path, const char* guid);
void padbind_n64_reload(const char* path);
int padbind_n64_name_custom(const char* path, const char* guid);
void padbind_n64_remember(const char* path, const char* guid, const char* name, int deadzone);
void padbind_n64_rename(const char* path, const char* guid, const char* name);
void padbind_n64_reset(const char* path, const char* guid);
void padbind_n64_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void padbind_n64_set_captured(const char* path, const char* guid, int action, int type, int index, int sign);
void padbind_n64_binding_text(const char* path, const char* guid, int action, char* out, int size);
void padbind_n64_path(const char* path, char* out, int size);
