// The configuration reader: the INI dialect with includes, the keys of every
// section, the key hash table and the pad chord lists, and the reading order
// of config.ini and config.local.ini.
//
// [SECTION] State
// [SECTION] Key table
// [SECTION] Pad chord lists
// [SECTION] Key and pad lists
// [SECTION] Keys
// [SECTION] Files
// [SECTION] Reading order and reloads
// [SECTION] Environment
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/config.h"
#include "desktop/config_internal.h"
#include "desktop/desktop_main.h"
#include "desktop/title.h"
#include "runtime/bounded_read.h"

Config g_config;

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------
enum ConfigSection {
    SEC_INVALID = -1,
    SEC_NONE = 0,
    SEC_KEYMAP,
    SEC_GRAPHICS,
    SEC_SOUND,
    SEC_GENERAL,
    SEC_FEATURES,
    SEC_GAMEPADMAP,
    SEC_NETPLAY,
    SEC_CONTROLLER,
    SEC_CONTROLLER_PAD,  // [Controller.*]: the launcher's pad sections
    SEC_LEGACY,          // [Video] / [Emulation]
    SEC_REWIND,
    SEC_DIAGNOSTICS,
};

// What a parse pass reads: everything, or only one section kind (the
// reloads after the launcher).
enum ConfigFilter { FILTER_ALL, FILTER_KEYMAP, FILTER_GAMEPADMAP };

struct KeyEntry {
    uint16_t packed;
    uint16_t command;
    uint16_t next;  // 1-based, 0 ends the chain
};

struct PadBinding {
    uint32_t chord;
    uint16_t command;
    uint16_t next;  // 1-based, 0 ends the list
};

enum {
    KEY_BUCKETS = 255,
    KEY_GROW = 256,
    KEY_LIMIT = 10000,
    PAD_GROW = 64,
    PAD_LIMIT = 1024,  // bindings the pad lists hold; the next index must fit the u16 links
};

struct ConfigReader {
    // Texts of every file read; the shader value points into one of them.
    char** kept;
    size_t kept_count, kept_cap;

    uint8_t row_given[KEY_COMMAND_ROWS];      // [KeyMap] gave the row
    uint8_t row_defaults_bound[KEY_COMMAND_ROWS];
    uint32_t seat_given;                      // bit per seat: [GamepadMap] gave its Controls row
    uint32_t seat_defaults_bound;
    uint8_t source_given[CONFIG_MAX_SEATS];
    bool volume_migrated, deadzone_migrated;
    // What the start-up rewrite owes config.ini itself (never a value of
    // config.local.ini or of an include): VolumeUp and VolumeDown as their
    // last lines there read with the former keys moved, and whether the last
    // GamepadDeadzone line there held the former default.
    bool top_file;  // config_read is parsing config.ini itself
    bool volume_moved[2];
    char volume_list[2][CONFIG_MOVED_LIST_MAX];
    bool deadzone_moved;
    bool rewind_rows, alt_hotkeys, open_launcher_key;
    int player_count;
    ConfigFilter filter;

    uint16_t buckets[KEY_BUCKETS];
    KeyEntry* keys;
    uint32_t key_count, key_cap;

    uint16_t pad_heads[PAD_LIST_COUNT];
    PadBinding* pads;
    uint32_t pad_count, pad_cap;
    bool pads_full_noted;  // the note on a full list was printed since the lists were cleared
};

static ConfigReader s_cfg = {};

// Rows this run takes from the launcher (config_override_key_row); kept
// apart from the reader, which a reload clears.
static char s_key_override[KEY_COMMAND_ROWS][96];

// The config.ini read when the working one is missing (config_set_fallback_source).
static char s_fallback_source[1024];

void config_set_fallback_source(const char* path)
{
    std::snprintf(s_fallback_source, sizeof s_fallback_source, "%s", path ? path : "");
}

const char* config_fallback_source() { return s_fallback_source[0] ? s_fallback_source : nullptr; }

// The file and line being parsed, for the notes on values out of range.
static const char* s_parse_file = "";
static int s_parse_line = 0;
// The include depth of the key line being parsed (0: the file itself).
static int s_key_depth = 0;

// The key line being parsed stands in config.ini itself, in a whole
// reading: a line a start-up rewrite of config.ini may set.
static bool in_config_ini_itself() { return s_cfg.top_file && s_key_depth == 0 && s_cfg.filter == FILTER_ALL; }

static void copy_text(char* dst, size_t size, const char* src);

// A VolumeUp or VolumeDown list just parsed: the last such line of
// config.ini decides what the start-up rewrite sets there.
static void note_volume_list(uint16_t first_command, bool moved, const std::string& list)
{
    if ((first_command != CMD_VOLUME_UP && first_command != CMD_VOLUME_DOWN) || !in_config_ini_itself()) return;
    const int i = first_command == CMD_VOLUME_UP ? 0 : 1;
    // A list too long for one written line is moved in memory only, at each
    // start, rather than cut.
    s_cfg.volume_moved[i] = moved && list.size() < sizeof s_cfg.volume_list[i];
    copy_text(s_cfg.volume_list[i], sizeof s_cfg.volume_list[i], s_cfg.volume_moved[i] ? list.c_str() : "");
}

const char* config_moved_volume_list(int which)
{
    return which >= 0 && which < 2 && s_cfg.volume_moved[which] ? s_cfg.volume_list[which] : nullptr;
}

bool config_moved_deadzone() { return s_cfg.deadzone_moved; }

// Notes are left by a whole reading only: the reloads of one section after
// the launcher read the same lines again.
static bool noting() { return s_cfg.filter == FILTER_ALL; }

static void config_clear_key_table()
{
    std::memset(s_cfg.buckets, 0, sizeof s_cfg.buckets);
    s_cfg.key_count = 0;
    std::memset(s_cfg.row_given, 0, sizeof s_cfg.row_given);
    std::memset(s_cfg.row_defaults_bound, 0, sizeof s_cfg.row_defaults_bound);
}

static void config_clear_pad_lists()
{
    std::memset(s_cfg.pad_heads, 0, sizeof s_cfg.pad_heads);
    s_cfg.pad_count = 0;
    s_cfg.pads_full_noted = false;
    s_cfg.seat_given = 0;
    s_cfg.seat_defaults_bound = 0;
}

void config_reset_for_tests()
{
    std::free(s_cfg.keys);
    std::free(s_cfg.pads);
    // Kept texts may still be pointed at by a caller's copy of g_config;
    // tests are short, so they stay allocated.
    char** kept = s_cfg.kept;
    size_t kept_count = s_cfg.kept_count, kept_cap = s_cfg.kept_cap;
    s_cfg = ConfigReader{};
    s_cfg.kept = kept;
    s_cfg.kept_count = kept_count;
    s_cfg.kept_cap = kept_cap;
    s_cfg.player_count = 2;
    std::memset(&g_config, 0, sizeof g_config);
    config_write_reset();
}

void config_set_player_count(int n)
{
    if (n < 2) n = 2;
    if (n > CONFIG_MAX_SEATS) n = CONFIG_MAX_SEATS;
    s_cfg.player_count = n;
}

int config_player_count() { return s_cfg.player_count ? s_cfg.player_count : 2; }
void config_use_alt_hotkeys() { s_cfg.alt_hotkeys = true; }
void config_enable_open_launcher_key() { s_cfg.open_launcher_key = true; }
void config_enable_rewind_keys() { s_cfg.rewind_rows = true; }
bool config_rewind_rows_enabled() { return s_cfg.rewind_rows; }
bool config_volume_keys_migrated() { return s_cfg.volume_migrated; }
bool config_deadzone_migrated() { return s_cfg.deadzone_migrated; }
bool config_source_given(int seat) { return seat >= 0 && seat < CONFIG_MAX_SEATS && s_cfg.source_given[seat]; }
bool config_key_row_given(int row) { return row >= 0 && row < KEY_COMMAND_ROWS && s_cfg.row_given[row]; }

// ---------------------------------------------------------------------------
// [SECTION] Key table
// ---------------------------------------------------------------------------
static bool command_is_slot(uint16_t c) { return c >= CMD_LOAD && c < CMD_SAVE + 20; }
static bool command_is_menu_or_rewind(uint16_t c) { return c == CMD_SAVE_STATE_MENU || c == CMD_REWIND; }

uint32_t config_add_key_binding(uint16_t packed_key, uint16_t command)
{
    if (packed_key == 0) return 0;
    uint16_t* link = &s_cfg.buckets[packed_key % KEY_BUCKETS];
    while (*link) {
        KeyEntry* e = &s_cfg.keys[*link - 1];
        if (e->packed == packed_key) {
            // The state menu and rewind take their key from a save/load slot
            // (the alternative hotkeys move slots out of their way); any other
            // clash keeps the first binding.
            if (command_is_menu_or_rewind(command) && command_is_slot(e->command)) {
                e->command = command;
                return 1;
            }
            if (command_is_menu_or_rewind(e->command) && command_is_slot(command)) return 1;
            return 0;
        }
        link = &e->next;
    }
    if (s_cfg.key_count == s_cfg.key_cap) {
        if (s_cfg.key_count > KEY_LIMIT) desktop_fatal_error("Too many keys");
        uint32_t cap = s_cfg.key_cap + KEY_GROW;
        KeyEntry* p = static_cast<KeyEntry*>(std::realloc(s_cfg.keys, cap * sizeof(KeyEntry)));
        if (!p) desktop_fatal_error("realloc failure");
        s_cfg.keys = p;
        s_cfg.key_cap = cap;
        link = &s_cfg.buckets[packed_key % KEY_BUCKETS];
        while (*link) link = &s_cfg.keys[*link - 1].next;
    }
    KeyEntry* e = &s_cfg.keys[s_cfg.key_count++];
    e->packed = packed_key;
    e->command = command;
    e->next = 0;
    *link = static_cast<uint16_t>(s_cfg.key_count);
    return 1;
}

static bool key_is_shift(int32_t k) { return k == SDLK_LSHIFT || k == SDLK_RSHIFT; }
static bool key_is_ctrl(int32_t k) { return k == SDLK_LCTRL || k == SDLK_RCTRL; }
static bool key_is_alt(int32_t k) { return k == SDLK_LALT || k == SDLK_RALT; }

uint16_t input_key_command_lookup(int32_t key_code, uint32_t mod_state)
{
    if (static_cast<uint32_t>(key_code) & ~(static_cast<uint32_t>(PACKED_KEY_CODE_MASK) | SDLK_SCANCODE_MASK))
        return 0;
    uint16_t mods = 0;
    if ((mod_state & KMOD_CTRL) && !key_is_ctrl(key_code)) mods |= PACKED_KEY_CTRL;
    if ((mod_state & KMOD_SHIFT) && !key_is_shift(key_code)) mods |= PACKED_KEY_SHIFT;
    if ((mod_state & KMOD_ALT) && !key_is_alt(key_code)) mods |= PACKED_KEY_ALT;
    uint16_t packed = config_pack_key(key_code, mods);
    for (uint16_t i = s_cfg.buckets[packed % KEY_BUCKETS]; i;) {
        const KeyEntry& e = s_cfg.keys[i - 1];
        if (e.packed == packed) return e.command;
        i = e.next;
    }
    return 0;
}

int config_key_name(uint16_t packed, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!packed) return 0;
    int32_t code = packed & PACKED_KEY_CODE_MASK;
    if (packed & PACKED_KEY_SCANCODE) code |= SDLK_SCANCODE_MASK;
    const char* name = SDL_GetKeyName(code);
    if (!name || !*name) return 0;
    int n = std::snprintf(out, size, "%s%s%s%s", (packed & PACKED_KEY_CTRL) ? "Ctrl+" : "",
                          (packed & PACKED_KEY_SHIFT) ? "Shift+" : "", (packed & PACKED_KEY_ALT) ? "Alt+" : "", name);
    return n > 0 && static_cast<size_t>(n) < size;
}

int config_default_key_text(const char* keymap_key, char* out, size_t size)
{
    if (out && size) out[0] = 0;
    if (!keymap_key || !out || size == 0) return -1;
    for (int row = 1; row < KEY_COMMAND_ROWS; row++) {
        const KeyCommandRow& r = KeyCommandTable[row];
        if (r.count != 1 || !text_equal_nocase(r.name, keymap_key)) continue;
        uint16_t key = config_default_key(r.first, s_cfg.alt_hotkeys, s_cfg.open_launcher_key);
        return key && config_key_name(key, out, size) ? 1 : 0;
    }
    return -1;
}

int config_default_command_key_text(uint16_t command, char* out, size_t size)
{
    if (out && size) out[0] = 0;
    if (!out || size == 0) return -1;
    uint16_t key = config_default_key(command, s_cfg.alt_hotkeys, s_cfg.open_launcher_key);
    return key && config_key_name(key, out, size) ? 1 : 0;
}

int config_default_slot_key_text(bool save, int slot, char* out, size_t size)
{
    if (out && size) out[0] = 0;
    if (!out || size == 0 || slot < 0 || slot >= 20) return -1;
    return config_default_command_key_text(static_cast<uint16_t>((save ? CMD_SAVE : CMD_LOAD) + slot), out, size);
}

int config_keys_of_command(uint16_t command, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    size_t used = 0;
    int found = 0;
    // In binding order, so the first key named is the first one the file gave.
    for (uint32_t i = 0; i < s_cfg.key_count; i++) {
        if (s_cfg.keys[i].command != command) continue;
        char name[64];
        if (!config_key_name(s_cfg.keys[i].packed, name, sizeof name)) continue;
        int n = std::snprintf(out + used, size - used, "%s%s", found ? " or " : "", name);
        if (n < 0 || used + static_cast<size_t>(n) >= size) break;
        used += static_cast<size_t>(n);
        found++;
    }
    return found > 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Pad chord lists
// ---------------------------------------------------------------------------
static int popcount32(uint32_t v) { return __builtin_popcount(v); }

void config_add_pad_binding(int list_index, uint32_t chord_bits, uint16_t command)
{
    if (list_index < 0 || list_index >= PAD_LIST_COUNT) return;
    // The same binding twice (a Controls line repeated) is kept once.
    for (uint16_t i = s_cfg.pad_heads[list_index]; i; i = s_cfg.pads[i - 1].next)
        if (s_cfg.pads[i - 1].chord == chord_bits && s_cfg.pads[i - 1].command == command) return;
    if (s_cfg.pad_count >= PAD_LIMIT) {
        // A full list is the file's doing, never a reason to stop the
        // program: said once, with the line that did not fit.
        if (!s_cfg.pads_full_noted && s_cfg.filter == FILTER_ALL)
            std::fprintf(stderr, "%s:%d: more than %d pad bindings; this one and the rest are ignored\n",
                         s_parse_file[0] ? s_parse_file : "config", s_parse_line, (int)PAD_LIMIT);
        s_cfg.pads_full_noted = true;
        return;
    }
    if (s_cfg.pad_count == s_cfg.pad_cap) {
        uint32_t cap = s_cfg.pad_cap + PAD_GROW;
        PadBinding* p = static_cast<PadBinding*>(std::realloc(s_cfg.pads, cap * sizeof(PadBinding)));
        if (!p) desktop_fatal_error("realloc failure");
        s_cfg.pads = p;
        s_cfg.pad_cap = cap;
    }
    uint32_t idx = s_cfg.pad_count++;
    PadBinding* b = &s_cfg.pads[idx];
    b->chord = chord_bits;
    b->command = command;
    // Most chord bits first: a new binding goes before the first one that
    // has no more bits than it, so L1+A is found before plain A.
    int bits = popcount32(chord_bits);
    uint16_t* link = &s_cfg.pad_heads[list_index];
    while (*link && popcount32(s_cfg.pads[*link - 1].chord) > bits) link = &s_cfg.pads[*link - 1].next;
    b->next = *link;
    *link = static_cast<uint16_t>(idx + 1);
}

uint16_t input_pad_binding_lookup(int list_index, uint32_t held_bits)
{
    if (list_index < 0 || list_index >= PAD_LIST_COUNT) return 0;
    for (uint16_t i = s_cfg.pad_heads[list_index]; i;) {
        const PadBinding& b = s_cfg.pads[i - 1];
        if ((b.chord & held_bits) == b.chord) return b.command;
        i = b.next;
    }
    return 0;
}

static int pad_seat_of_command(uint16_t first)
{
    if (first >= 1 && first <= 12) return 0;
    if (first >= 13 && first <= 24) return 1;
    if (first >= 81 && first <= 152) return (first - 81) / 12 + 2;
    return 0;
}

void config_default_pad_bindings()
{
    static const uint8_t kDefault[12] = {PAD_DPAD_UP, PAD_DPAD_DOWN, PAD_DPAD_LEFT, PAD_DPAD_RIGHT,
                                         PAD_BACK,    PAD_START,     PAD_B,         PAD_A,
                                         PAD_Y,       PAD_X,         PAD_L1,        PAD_R1};
    for (int seat = 0; seat < config_player_count(); seat++) {
        uint32_t bit = 1u << seat;
        if ((s_cfg.seat_given & bit) || (s_cfg.seat_defaults_bound & bit)) continue;
        s_cfg.seat_defaults_bound |= bit;
        uint16_t first = KeyCommandTable[1 + seat].first;
        for (int k = 0; k < 12; k++)
            config_add_pad_binding(kDefault[k] + PAD_BUTTON_COUNT * seat, 0, static_cast<uint16_t>(first + k));
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Key and pad lists
// ---------------------------------------------------------------------------
static bool item_is_unbound(const char* item)
{
    return !*item || text_equal_nocase(item, "None") || text_equal_nocase(item, "(unbound)");
}

static void trim_trailing(char* s)
{
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
}

enum BindResult { BIND_DONE, BIND_UNKNOWN, BIND_TAKEN };

// *migrated tells that the item was one of the former volume keys, bound
// now to its keypad key.
static BindResult bind_key_item(char* item, uint16_t command, bool* migrated)
{
    *migrated = false;
    const char* p = item;
    uint16_t mods = 0;
    for (;;) {
        if (const char* r = text_prefix_nocase(p, "Shift+")) {
            mods |= PACKED_KEY_SHIFT;
            p = r;
        } else if (const char* r2 = text_prefix_nocase(p, "Ctrl+")) {
            mods |= PACKED_KEY_CTRL;
            p = r2;
        } else if (const char* r3 = text_prefix_nocase(p, "Alt+")) {
            mods |= PACKED_KEY_ALT;
            p = r3;
        } else {
            break;
        }
    }
    SDL_Keycode key = SDL_GetKeyFromName(p);
    if (key == SDLK_UNKNOWN) return BIND_UNKNOWN;
    if (s_cfg.alt_hotkeys && mods == 0) {
        if (key == SDLK_F7 && command == CMD_LOAD + 6) key = SDLK_F11;
        else if (key == SDLK_F8 && command == CMD_LOAD + 7) key = SDLK_F12;
    }
    if (mods == PACKED_KEY_SHIFT) {
        if (key == SDLK_EQUALS && command == CMD_VOLUME_UP) {
            key = SDLK_KP_PLUS;
            mods = 0;
            s_cfg.volume_migrated = true;
            *migrated = true;
        } else if (key == SDLK_MINUS && command == CMD_VOLUME_DOWN) {
            key = SDLK_KP_MINUS;
            mods = 0;
            s_cfg.volume_migrated = true;
            *migrated = true;
        }
    }
    return config_add_key_binding(config_pack_key(key, mods), command) & 0xFF ? BIND_DONE : BIND_TAKEN;
}

// The row of a command, for the notes ("Load", "Pause"); null for none.
static const KeyCommandRow* command_row(uint16_t command)
{
    for (int row = 1; row < KEY_COMMAND_ROWS; row++) {
        const KeyCommandRow& r = KeyCommandTable[row];
        if (command >= r.first && command < r.first + r.count) return &r;
    }
    return nullptr;
}

static const char* command_row_name(uint16_t command)
{
    const KeyCommandRow* r = command_row(command);
    return r ? r->name : "?";
}

// "file:line: " of the line being read, to open a note ("" outside a file).
// Valid until the next call.
static const char* parse_where()
{
    static char where[1100];
    where[0] = 0;
    if (s_parse_file[0]) std::snprintf(where, sizeof where, "%s:%d: ", s_parse_file, s_parse_line);
    return where;
}

// A key name that is no key: the command gets its default key instead, as
// if the row had not named it, so a typing slip does not leave the command
// without a key. Says which key that is, or that there is none.
static void unknown_key_note(const char* item, uint16_t command, uint16_t count, bool others_bound)
{
    const char* where = parse_where();
    const KeyCommandRow* r = command_row(command);
    const char* row = r ? r->name : "?";
    char slot[24] = "";
    if (count > 1 && r) std::snprintf(slot, sizeof slot, " %d", command - r->first + 1);
    if (others_bound) {
        if (noting()) config_note_add("%sUnknown key: '%s' is not a key name; %s keeps the other keys the line names",
                                      where, item, row);
        return;
    }
    uint16_t fallback = config_default_key(command, s_cfg.alt_hotkeys, s_cfg.open_launcher_key);
    char name[64] = "";
    bool bound = fallback && config_key_name(fallback, name, sizeof name) &&
                 (config_add_key_binding(fallback, command) & 0xFF);
    if (!noting()) return;
    if (bound)
        config_note_add("%sUnknown key: '%s' is not a key name; using the default key of %s%s, %s", where, item, row,
                        slot, name);
    else if (fallback && name[0])
        config_note_add("%sUnknown key: '%s' is not a key name; %s%s stays unbound (its default key, %s, is taken)",
                        where, item, row, slot, name);
    else
        config_note_add("%sUnknown key: '%s' is not a key name; %s%s stays unbound (it has no default key)", where,
                        item, row, slot);
}

uint32_t config_parse_key_list(const char* text, uint16_t first_command, uint16_t count)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) desktop_fatal_error("malloc failed");
    std::memcpy(copy, text, n + 1);
    char* cursor = copy;
    uint32_t k = 0;
    // A one-command row binds every key it names; a name that is no key
    // costs the command its key only when no other name bound one.
    bool any_bound = false;
    char* unknown = nullptr;
    // The list as it reads with the former volume keys moved: what the
    // start-up rewrite puts in place of the line, every other item kept.
    std::string moved;
    bool any_moved = false;
    while (cursor && (count == 1 || k < count)) {
        char* item = text_next_token(&cursor, ',');
        trim_trailing(item);
        uint16_t command = count == 1 ? first_command : static_cast<uint16_t>(first_command + k);
        k++;
        if (k > 1) moved += ", ";
        bool migrated = false;
        if (item_is_unbound(item) || first_command == 0) {
            moved += item;
            continue;
        }
        BindResult r = bind_key_item(item, command, &migrated);
        moved += migrated ? (command == CMD_VOLUME_UP ? "Keypad +" : "Keypad -") : item;
        any_moved = any_moved || migrated;
        if (r == BIND_TAKEN && noting()) {
            config_note_add("%sDuplicate key: '%s' is bound to another command already; %s does not get it",
                            parse_where(), item, command_row_name(command));
        }
        if (r == BIND_DONE) any_bound = true;
        if (r != BIND_UNKNOWN) continue;
        if (count == 1) {
            if (!unknown) unknown = item;
            else unknown_key_note(item, command, count, true);
        } else {
            unknown_key_note(item, command, count, false);
        }
    }
    if (unknown) unknown_key_note(unknown, first_command, count, any_bound);
    std::free(copy);
    note_volume_list(first_command, any_moved, moved);
    return 1;
}

static const struct {
    const char* name;
    uint8_t button;
} kPadNames[] = {
    {"Back", PAD_BACK},          {"Guide", PAD_GUIDE},        {"Start", PAD_START},
    {"L3", PAD_L3},              {"R3", PAD_R3},              {"L1", PAD_L1},
    {"R1", PAD_R1},              {"DpadUp", PAD_DPAD_UP},     {"DpadDown", PAD_DPAD_DOWN},
    {"DpadLeft", PAD_DPAD_LEFT}, {"DpadRight", PAD_DPAD_RIGHT}, {"L2", PAD_L2},
    {"R2", PAD_R2},              {"Lb", PAD_L1},              {"Rb", PAD_R1},
    {"A", PAD_A},                {"B", PAD_B},                {"X", PAD_X},
    {"Y", PAD_Y},
};

// One chord item: names joined by '+', the last one the trigger. False on an
// unknown name or a stray character.
static bool parse_pad_item(const char* item, uint32_t* chord, int* trigger)
{
    const char* p = item;
    uint32_t bits = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        int button = -1;
        for (const auto& n : kPadNames) {
            if (const char* r = text_prefix_nocase(p, n.name)) {
                button = n.button;
                p = r;
                break;
            }
        }
        if (button < 0) return false;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '+') {
            bits |= 1u << button;
            p++;
            continue;
        }
        if (*p) return false;
        *chord = bits;
        *trigger = button;
        return true;
    }
}

static void config_parse_pad_list(const char* text, uint16_t first, uint16_t count)
{
    int seat = pad_seat_of_command(first);
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) desktop_fatal_error("malloc failed");
    std::memcpy(copy, text, n + 1);
    char* cursor = copy;
    for (uint32_t k = 0; cursor && k < count; k++) {
        char* item = text_next_token(&cursor, ',');
        trim_trailing(item);
        if (!*item) continue;
        uint32_t chord = 0;
        int trigger = 0;
        if (!parse_pad_item(item, &chord, &trigger)) {
            if (noting())
                config_note_add("%sUnknown gamepad button: '%s' is not a button name; it binds nothing", parse_where(),
                                item);
            continue;
        }
        uint16_t command = first ? static_cast<uint16_t>(first + k) : 0;
        config_add_pad_binding(trigger + PAD_BUTTON_COUNT * seat, chord, command);
    }
    std::free(copy);
}

// ---------------------------------------------------------------------------
// [SECTION] Keys
// ---------------------------------------------------------------------------
static int find_row(const char* name)
{
    for (int i = 0; i < KEY_COMMAND_ROWS; i++)
        if (text_equal_nocase(name, KeyCommandTable[i].name)) return i;
    return -1;
}

// A base-10 integer, saturated to the 32-bit range: no stored field is wider,
// and a huge value must not wrap into a small plausible one.
static bool parse_int(const char* v, long* out)
{
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end == v) return false;
    *out = n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n;
    return true;
}

// Narrow fields keep their largest (or smallest) value for anything beyond
// it, so 256 is not read as 0 nor 65538 as 2.
static uint8_t saturate_u8(long n) { return static_cast<uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n); }

static bool parse_i32(const char* v, int32_t* out)
{
    long n;
    if (!parse_int(v, &n)) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

static bool parse_flag(const char* v, uint8_t* out)
{
    bool b;
    if (!text_parse_bool(v, &b)) return false;
    *out = b ? 1 : 0;
    return true;
}

// A text value too long for its field is cut so that a rewritten
// config.ini reads back the same (text_cut_length).
static void copy_text(char* dst, size_t size, const char* v)
{
    size_t n = text_cut_length(v, size - 1);
    std::memcpy(dst, v, n);
    dst[n] = 0;
}

bool config_parse_vsync(const char* text, uint8_t* out)
{
    if (text_equal_nocase(text, "adaptive") || !std::strcmp(text, "2")) {
        *out = 2;
        return true;
    }
    return parse_flag(text, out);
}

static bool parse_window_size(const char* v)
{
    if (text_equal_nocase(v, "Auto")) {
        g_config.window_width = g_config.window_height = 0;
        return true;
    }
    // Numbers separated by 'x': the width is the first that is not 0 and
    // the height the one after it.
    const char* p = v;
    bool have_width = false;
    int32_t width = 0;
    for (;;) {
        long v = std::strtol(p, nullptr, 10);
        int32_t n = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
        if (have_width) {
            g_config.window_width = width;
            g_config.window_height = n;
            return true;
        }
        if (n != 0) {
            width = n;
            have_width = true;
        }
        const char* x = std::strchr(p, 'x');
        if (!x) return false;
        p = x + 1;
    }
}

// The index of a key of the form <prefix><digit 1..8> with nothing after,
// or -1.
static int seat_suffix(const char* key, const char* prefix)
{
    const char* r = text_prefix_nocase(key, prefix);
    if (!r || r[0] < '1' || r[0] > '8' || r[1]) return -1;
    return r[0] - '1';
}

static bool parse_graphics(const char* key, const char* v)
{
    if (text_equal_nocase(key, "FrameBlend")) return parse_flag(v, &g_config.frame_blend);
    if (text_equal_nocase(key, "VSync")) return config_parse_vsync(v, &g_config.vsync);
    if (text_equal_nocase(key, "Renderer")) {
        copy_text(g_config.renderer, sizeof g_config.renderer, v);
        return true;
    }
    if (text_equal_nocase(key, "WindowSize")) return parse_window_size(v);
    if (text_equal_nocase(key, "NewRenderer")) return parse_flag(v, &g_config.new_renderer);
    if (text_equal_nocase(key, "IgnoreAspectRatio")) return parse_flag(v, &g_config.ignore_aspect_ratio);
    if (text_equal_nocase(key, "DisplayAspect")) {
        if (text_equal_nocase(v, "4:3") || text_equal_nocase(v, "CRT") || !std::strcmp(v, "0"))
            g_config.display_aspect = 0;
        else if (text_equal_nocase(v, "8:7") || text_equal_nocase(v, "SquarePixels") || !std::strcmp(v, "1"))
            g_config.display_aspect = 1;
        else if (text_equal_nocase(v, "1:1") || text_equal_nocase(v, "SquareFrame") || !std::strcmp(v, "2"))
            g_config.display_aspect = 2;
        else
            return false;
        return true;
    }
    if (text_equal_nocase(key, "Fullscreen")) {
        long n;
        if (!parse_int(v, &n) || n < 0 || n > 2) return false;
        g_config.fullscreen = static_cast<uint8_t>(n);
        return true;
    }
    if (text_equal_nocase(key, "WindowScale")) {
        long n;
        // 0 is the automatic scale (2).
        if (!parse_int(v, &n) || n < 0 || n > 10) return false;
        g_config.window_scale = saturate_u8(n);
        return true;
    }
    if (text_equal_nocase(key, "OutputMethod")) {
        g_config.output_method = text_equal_nocase(v, "SDL-Software") ? OUTPUT_METHOD_SDL_SOFTWARE
                                 : text_equal_nocase(v, "OpenGL")     ? OUTPUT_METHOD_OPENGL
                                                                      : OUTPUT_METHOD_SDL;
        return true;
    }
    if (text_equal_nocase(key, "LinearFiltering")) return parse_flag(v, &g_config.linear_filtering);
    if (text_equal_nocase(key, "NoSpriteLimits")) return parse_flag(v, &g_config.no_sprite_limits);
    if (text_equal_nocase(key, "Widescreen")) return parse_flag(v, &g_config.widescreen);
    if (text_equal_nocase(key, "Shader")) {
        // The value is a path and nothing else; it points into the kept text.
        g_config.shader = *v ? v : nullptr;
        return true;
    }
    return false;
}

static bool parse_sound(const char* key, const char* v)
{
    long n;
    if (text_equal_nocase(key, "Volume")) {
        if (!parse_int(v, &n) || n < 0 || n > 100) return false;
        g_config.volume = static_cast<int32_t>(n);
        return true;
    }
    if (text_equal_nocase(key, "EnableAudio")) return parse_flag(v, &g_config.enable_audio);
    // Only what the program can play is taken (any rate the output converts
    // to, beyond the launcher's short list; a sample count the audio device
    // can be asked for); anything else is refused whole and the value before
    // it stays.
    if (text_equal_nocase(key, "AudioFreq")) {
        if (!parse_int(v, &n) || n < CONFIG_AUDIO_FREQ_MIN || n > CONFIG_AUDIO_FREQ_MAX) return false;
        g_config.audio_freq = static_cast<int32_t>(n);
        return true;
    }
    if (text_equal_nocase(key, "AudioChannels")) {
        if (!parse_int(v, &n) || (n != 1 && n != 2)) return false;
        g_config.audio_channels = static_cast<uint8_t>(n);
        return true;
    }
    if (text_equal_nocase(key, "AudioSamples")) {
        if (!parse_int(v, &n) || n <= 0 || n > 32768 || (n & (n - 1)) != 0) return false;
        g_config.audio_samples = static_cast<uint16_t>(n);
        return true;
    }
    // The launcher's MSU-1 keys: the launcher reads them itself.
    if (text_equal_nocase(key, "Msu1Enabled") || text_equal_nocase(key, "Msu1Dir")) return true;
    return false;
}

static bool parse_general(const char* key, const char* v)
{
    long n;
    if (text_equal_nocase(key, "RunAhead")) {
        if (!parse_int(v, &n) || n < 0 || n > CONFIG_RUN_AHEAD_MAX) return false;
        g_config.run_ahead = static_cast<int32_t>(n);
        return true;
    }
    if (text_equal_nocase(key, "Autosave")) {
        if (!parse_int(v, &n)) return false;
        g_config.autosave = n != 0;
        return true;
    }
    if (text_equal_nocase(key, "DisplayPerfInTitle")) return parse_flag(v, &g_config.display_perf_title);
    if (text_equal_nocase(key, "DisableFrameDelay")) return parse_flag(v, &g_config.disable_frame_delay);
    if (text_equal_nocase(key, "EnableSnes9xOracle")) return parse_flag(v, &g_config.snes9x_oracle);
    if (text_equal_nocase(key, "SkipLauncher")) return parse_flag(v, &g_config.skip_launcher);
    return false;
}

static bool parse_gamepadmap(const char* key, const char* v)
{
    int seat = seat_suffix(key, "EnableGamepad");
    if (seat >= 0) {
        if (s_cfg.filter == FILTER_GAMEPADMAP && seat < 2) return true;
        return parse_flag(v, &g_config.gamepad_enabled[seat]);
    }
    if (text_equal_nocase(key, "GamepadDeadzone")) {
        if (s_cfg.filter == FILTER_GAMEPADMAP) return true;
        long n;
        if (!parse_int(v, &n)) return false;
        const bool former = n == 10000;
        if (former) {
            // The former default (30 %) is far too coarse for modern pads.
            n = CONFIG_DEADZONE_MIGRATED;
            s_cfg.deadzone_migrated = true;
        }
        if (n < 0 || n > 32767) return false;
        g_config.gamepad_deadzone = static_cast<int32_t>(n);
        if (in_config_ini_itself()) s_cfg.deadzone_moved = former;
        return true;
    }
    int row = find_row(key);
    if (row < 0) return true;  // the launcher's own keys (Deadzone, DeadzoneP2, ...)
    if (row >= 1 && row <= 8) s_cfg.seat_given |= 1u << (row - 1);
    config_parse_pad_list(v, KeyCommandTable[row].first, KeyCommandTable[row].count);
    return true;
}

static bool parse_controller(const char* key, const char* v)
{
    if (text_equal_nocase(key, "RewindGesture")) {
        copy_text(g_config.rewind_gesture, sizeof g_config.rewind_gesture, v);
        return true;
    }
    if (text_equal_nocase(key, "LauncherGesture")) {
        copy_text(g_config.launcher_gesture, sizeof g_config.launcher_gesture, v);
        return true;
    }
    // The launcher's own: the pad chosen for each seat (its GUID).
    if (seat_suffix(key, "GuidP") >= 0) return true;
    if (text_prefix_nocase(key, "SourceP")) {
        int seat = seat_suffix(key, "SourceP");
        if (seat < 0) return true;
        long n;
        if (!parse_int(v, &n) || n < 0 || n > 2) return false;
        g_config.source[seat] = static_cast<int32_t>(n);
        s_cfg.source_given[seat] = 1;
        return true;
    }
    return false;
}

static bool parse_legacy(const char* key, const char* v)
{
    if (text_equal_nocase(key, "FrameBlend")) return parse_flag(v, &g_config.frame_blend);
    if (text_equal_nocase(key, "Vsync")) return config_parse_vsync(v, &g_config.vsync);
    if (text_equal_nocase(key, "Renderer")) {
        copy_text(g_config.renderer, sizeof g_config.renderer, v);
        return true;
    }
    if (text_equal_nocase(key, "LinearFilter")) return parse_flag(v, &g_config.linear_filtering);
    // A bad legacy value is dropped without a message.
    if (text_equal_nocase(key, "RunAhead")) parse_i32(v, &g_config.run_ahead);
    return true;
}

static bool parse_rewind(const char* key, const char* v)
{
    if (text_equal_nocase(key, "Enabled")) return parse_flag(v, &g_config.rewind_enabled);
    if (text_equal_nocase(key, "Depth")) return parse_i32(v, &g_config.rewind_depth);
    if (text_equal_nocase(key, "Interval")) return parse_i32(v, &g_config.rewind_interval);
    return true;
}

static bool parse_diagnostics(const char* key, const char* v)
{
    bool b;
    if (text_equal_nocase(key, "ExposeCoverageMod")) {
        if (!text_parse_bool(v, &b)) return false;
        g_config.expose_coverage_mod = b;
        return true;
    }
    if (text_equal_nocase(key, "CoverageCapture")) {
        if (!text_parse_bool(v, &b)) return false;
        g_config.coverage_capture = b ? 1 : 0;
        return true;
    }
    return false;
}

bool config_parse_key(int section, const char* key, const char* value)
{
    switch (section) {
    case SEC_KEYMAP: {
        int row = find_row(key);
        if (row < 0) return false;
        s_cfg.row_given[row] = 1;
        // A row the launcher set for this run: the file's keys give way.
        if (!s_key_override[row][0])
            config_parse_key_list(value, KeyCommandTable[row].first, KeyCommandTable[row].count);
        return true;
    }
    case SEC_GRAPHICS: return parse_graphics(key, value);
    case SEC_SOUND: return parse_sound(key, value);
    case SEC_GENERAL: return parse_general(key, value);
    case SEC_FEATURES: return false;
    case SEC_GAMEPADMAP: return parse_gamepadmap(key, value);
    case SEC_NETPLAY:
        if (text_equal_nocase(key, "PlayerName")) {
            copy_text(g_config.player_name, sizeof g_config.player_name, value);
            return true;
        }
        return false;
    case SEC_CONTROLLER: return parse_controller(key, value);
    case SEC_CONTROLLER_PAD: return true;
    case SEC_LEGACY: return parse_legacy(key, value);
    case SEC_REWIND: return parse_rewind(key, value);
    case SEC_DIAGNOSTICS: return parse_diagnostics(key, value);
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Files
// ---------------------------------------------------------------------------
// The section a line opens, as the reader takes it: *header tells whether
// it is a header at all, and for one, the code (SEC_INVALID for a name the
// reader does not know) and where its name stands between the brackets.
// The line's content (text_line_content) must be the header whole: text
// after the "]" makes it another, unknown name.
static int line_section(const char* line, size_t len, bool* header, size_t* name_begin, size_t* name_len)
{
    static const struct {
        const char* name;
        int section;
    } kSections[] = {
        {"[KeyMap]", SEC_KEYMAP},         {"[Graphics]", SEC_GRAPHICS}, {"[Sound]", SEC_SOUND},
        {"[General]", SEC_GENERAL},       {"[Features]", SEC_FEATURES}, {"[GamepadMap]", SEC_GAMEPADMAP},
        {"[Netplay]", SEC_NETPLAY},       {"[Controller]", SEC_CONTROLLER}, {"[Video]", SEC_LEGACY},
        {"[Emulation]", SEC_LEGACY},      {"[Rewind]", SEC_REWIND},     {"[Diagnostics]", SEC_DIAGNOSTICS},
    };
    size_t begin = 0, end = 0;
    text_line_content(line, len, &begin, &end);
    *header = begin < end && line[begin] == '[';
    *name_begin = *name_len = 0;
    if (!*header) return SEC_NONE;
    const char* content = line + begin;
    const size_t n = end - begin;
    size_t close = 1;
    while (close < n && content[close] != ']') close++;
    *name_begin = begin + 1;
    *name_len = close - 1;
    for (const auto& s : kSections)
        if (text_span_equal_nocase(content, n, s.name)) return s.section;
    // The launcher's pad sections, [Controller.<guid>].
    static const char kPad[] = "[Controller.";
    if (n >= sizeof kPad - 1 && text_span_equal_nocase(content, sizeof kPad - 1, kPad)) return SEC_CONTROLLER_PAD;
    return SEC_INVALID;
}

ConfigLineKind config_line_section(const char* line, size_t len, size_t* name_begin, size_t* name_len)
{
    size_t b = 0, n = 0;
    bool header = false;
    int section = line ? line_section(line, len, &header, &b, &n) : SEC_NONE;
    if (name_begin) *name_begin = b;
    if (name_len) *name_len = n;
    if (!header) return CONFIG_LINE_OTHER;
    return section == SEC_INVALID ? CONFIG_LINE_BAD_SECTION : CONFIG_LINE_SECTION;
}

bool config_section_is_read(const char* name)
{
    if (!name) return false;
    const std::string header = std::string("[") + name + "]";
    size_t begin = 0, len = 0;
    return config_line_section(header.data(), header.size(), &begin, &len) == CONFIG_LINE_SECTION &&
           len == std::strlen(name);
}

static bool section_in_filter(int section)
{
    switch (s_cfg.filter) {
    case FILTER_KEYMAP: return section == SEC_KEYMAP;
    case FILTER_GAMEPADMAP: return section == SEC_GAMEPADMAP;
    default: return true;
    }
}

static void keep_text(char* text)
{
    if (s_cfg.kept_count == s_cfg.kept_cap) {
        size_t cap = s_cfg.kept_cap ? s_cfg.kept_cap * 2 : 8;
        char** p = static_cast<char**>(std::realloc(s_cfg.kept, cap * sizeof(char*)));
        if (!p) desktop_fatal_error("realloc failure");
        s_cfg.kept = p;
        s_cfg.kept_cap = cap;
    }
    s_cfg.kept[s_cfg.kept_count++] = text;
}

// The including file's directory part followed by the include path. An
// absolute include path is taken as it stands.
static char* join_include_path(const char* including, const char* path)
{
    size_t dir_len = 0;
    if (path[0] != '/') {
        for (size_t i = 0; including[i]; i++)
            if (including[i] == '/' || including[i] == '\\') dir_len = i + 1;
    }
    size_t n = std::strlen(path);
    char* joined = static_cast<char*>(std::malloc(dir_len + n + 1));
    if (!joined) desktop_fatal_error("malloc failed");
    std::memcpy(joined, including, dir_len);
    std::memcpy(joined + dir_len, path, n + 1);
    return joined;
}

enum {
    CONFIG_MAX_INCLUDE_DEPTH = 10,
    // What one reading (a file and everything it includes) may take in: a
    // configuration is a few kilobytes, so these only stop a file that
    // includes its way into reading the same text over and over.
    CONFIG_MAX_FILES_READ = 256,
    CONFIG_MAX_TEXT_BYTES = 16 * 1024 * 1024,
};

// Why a file of the walk was not read.
enum WalkResult { WALK_READ, WALK_UNREADABLE, WALK_ALREADY_OPEN, WALK_TOO_MUCH };

// One walk over a file of the dialect, shared by the host's own parse and by
// the scan that other components read config.ini through (one dialect, one
// set of rules: comments, sections, includes, key lines). The walk finds the
// lines; the visitor decides what a section is worth and takes the keys.
struct ConfigVisitor {
    // A header line (null: nothing to do); section is its code
    // (SEC_INVALID: its keys are skipped), name its name between the
    // brackets, name_len bytes long.
    void (*header)(ConfigVisitor* v, const char* path, int line_no, const char* line, int section, const char* name,
                   size_t name_len);
    // Whether keys of that section are wanted (before they are split).
    bool (*wants)(ConfigVisitor* v, int section);
    void (*key)(ConfigVisitor* v, const char* path, int line_no, int section, char* key, char* value);
    bool verbose;        // the dialect's messages on stderr
    bool warn_includes;  // "Unable to read" for an include that cannot be read
    bool keep;           // the texts stay for the run (values may be pointed at)
    // The files being read, outermost first (an include of one of them is a
    // cycle), and what the walk has read so far.
    struct { dev_t dev; ino_t ino; } open[CONFIG_MAX_INCLUDE_DEPTH + 2];
    int open_count;
    int files_read;
    size_t text_read;
};

static WalkResult walk_file(ConfigVisitor* v, const char* path, int depth);

static void handle_include(ConfigVisitor* v, const char* file, int line_no, const char* rest, int depth)
{
    while (*rest == ' ' || *rest == '\t') rest++;
    char path[1024];
    size_t n = 0;
    if (*rest == '"') {
        rest++;
        while (rest[n] && rest[n] != '"') n++;
    } else {
        while (rest[n] && rest[n] != ' ' && rest[n] != '\t') n++;
    }
    if (n >= sizeof path) n = sizeof path - 1;
    std::memcpy(path, rest, n);
    path[n] = 0;
    char* joined = join_include_path(file, path);
    // The top file has depth 0; a file deeper than the limit includes
    // nothing.
    WalkResult r = depth > CONFIG_MAX_INCLUDE_DEPTH ? WALK_UNREADABLE : walk_file(v, joined, depth + 1);
    // Said once, by the whole reading: the reloads of one section read the
    // same includes again.
    if (v->warn_includes && v->verbose) {
        if (r == WALK_UNREADABLE) config_note_add("%s:%d: Warning: Unable to read %s", file, line_no, joined);
        if (r == WALK_ALREADY_OPEN)
            config_note_add("%s:%d: not including %s: it is already being read (it includes itself)", file, line_no,
                            joined);
        if (r == WALK_TOO_MUCH)
            config_note_add("%s:%d: not including %s: this configuration would pass %d files or %d MiB", file,
                            line_no, joined, (int)CONFIG_MAX_FILES_READ, (int)(CONFIG_MAX_TEXT_BYTES >> 20));
    }
    std::free(joined);
}

// Walks text (the file path's), cutting it in place.
static void walk_text(ConfigVisitor* v, const char* path, char* text, int depth)
{
    int section = SEC_NONE;
    char* cursor = text;
    int line_no = 0;
    for (char* line; (line = text_next_line(&cursor)) != nullptr;) {
        line_no++;
        if (!*line) continue;
        bool header = false;
        size_t name_begin = 0, name_len = 0;
        const int opened = line_section(line, std::strlen(line), &header, &name_begin, &name_len);
        if (header) {
            section = opened;
            if (v->header) v->header(v, path, line_no, line, section, line + name_begin, name_len);
            continue;
        }
        if (line[0] == '!' && !std::strncmp(line + 1, "include ", 8)) {
            handle_include(v, path, line_no, line + 9, depth);
            continue;
        }
        if (section == SEC_INVALID) continue;
        if (section == SEC_NONE) {
            if (v->verbose)
                config_note_add("%s:%d: Expecting [section]: %s comes before any section and is ignored", path,
                                line_no, line);
            continue;
        }
        if (!v->wants(v, section)) continue;
        char* value = text_split_key_value(line);
        if (!value) {
            if (v->verbose)
                config_note_add("%s:%d: Expecting 'key=value': '%s' has no '=' and is ignored", path, line_no, line);
            continue;
        }
        s_key_depth = depth;
        v->key(v, path, line_no, section, line, value);
    }
}

static WalkResult walk_file(ConfigVisitor* v, const char* path, int depth)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return WALK_UNREADABLE;
    for (int i = 0; i < v->open_count; i++)
        if (v->open[i].dev == st.st_dev && v->open[i].ino == st.st_ino) return WALK_ALREADY_OPEN;
    if (v->open_count >= (int)(sizeof v->open / sizeof v->open[0]) || v->files_read >= CONFIG_MAX_FILES_READ)
        return WALK_TOO_MUCH;
    // Measured on the opened file before it is read, and read no further
    // than what the reading may still take (a file that grows meanwhile is
    // refused the same way).
    size_t length = 0;
    BoundedRead info;
    char* text = text_read_file_limited(path, CONFIG_MAX_TEXT_BYTES - v->text_read, &length, &info);
    if (!text) {
        if (info.status != BOUNDED_READ_TOO_LARGE) return WALK_UNREADABLE;
        if (depth == 0 && v->verbose) {
            char problem[160];
            bounded_read_problem(&info, problem, sizeof problem);
            config_note_add("%s: the file %s; it is not read", path, problem);
        }
        return WALK_TOO_MUCH;
    }
    v->files_read++;
    v->text_read += length;
    // The text ends at a NUL byte: say where, so that the settings below it
    // are not passed over without a word.
    if (v->verbose && std::strlen(text) < length) {
        int line_no = 1;
        for (const char* p = text; *p; p++) line_no += *p == '\n';
        config_note_add("%s:%d: a NUL byte: this is not a text file, and nothing after it is read", path, line_no);
    }
    if (v->keep) keep_text(text);
    v->open[v->open_count].dev = st.st_dev;
    v->open[v->open_count].ino = st.st_ino;
    v->open_count++;
    walk_text(v, path, text, depth);
    v->open_count--;
    if (!v->keep) std::free(text);
    return WALK_READ;
}

// ---- the host's own parse ----
static const char* section_name(int section)
{
    switch (section) {
    case SEC_KEYMAP: return "KeyMap";
    case SEC_GRAPHICS: return "Graphics";
    case SEC_SOUND: return "Sound";
    case SEC_GENERAL: return "General";
    case SEC_FEATURES: return "Features";
    case SEC_GAMEPADMAP: return "GamepadMap";
    case SEC_NETPLAY: return "Netplay";
    case SEC_CONTROLLER: return "Controller";
    case SEC_REWIND: return "Rewind";
    case SEC_DIAGNOSTICS: return "Diagnostics";
    default: return "";
    }
}

// The values a reading starts from (config_set_defaults), to tell the
// default from a value an earlier line or file gave.
static Config s_defaults;

// What a new config.ini holds for a key of a section, in the words of the
// notes (config_key_words): its last line there, read over the values a
// missing line gets. False when the new file leaves the key out (or holds a
// value the reader does not take).
struct NewFileVisitor {
    ConfigVisitor base;
    int want_section;
    const char* want_key;
    const char* value;  // into the walked copy
};

static bool new_file_wants(ConfigVisitor* v, int section)
{
    return section == reinterpret_cast<NewFileVisitor*>(v)->want_section;
}
static void new_file_key(ConfigVisitor* v, const char*, int, int, char* key, char* value)
{
    NewFileVisitor* f = reinterpret_cast<NewFileVisitor*>(v);
    if (text_equal_nocase(key, f->want_key)) f->value = value;
}

static bool new_file_value(int section, const char* key, char* out, size_t size)
{
    const char* text = config_default_text();
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) desktop_fatal_error("malloc failed");
    std::memcpy(copy, text, n + 1);
    NewFileVisitor f = {};
    f.base.wants = new_file_wants;
    f.base.key = new_file_key;
    f.want_section = section;
    f.want_key = key;
    walk_text(&f.base, "(the settings of a new config.ini)", copy, 0);
    bool found = false;
    if (f.value) {
        // Read on a scratch copy: the run's values and the reader's marks
        // stay as they are.
        const Config run = g_config;
        uint8_t source_given[CONFIG_MAX_SEATS];
        std::memcpy(source_given, s_cfg.source_given, sizeof source_given);
        const bool deadzone_migrated = s_cfg.deadzone_migrated, deadzone_moved = s_cfg.deadzone_moved;
        g_config = s_defaults;
        const char* takes = nullptr;
        found = config_parse_key(section, key, f.value) &&
                config_key_words(g_config, section_name(section), key, &takes, out, size);
        g_config = run;
        std::memcpy(s_cfg.source_given, source_given, sizeof source_given);
        s_cfg.deadzone_migrated = deadzone_migrated;
        s_cfg.deadzone_moved = deadzone_moved;
    }
    std::free(copy);
    return found;
}

// A line whose value was not taken: the file, the line, the value, what the
// key takes and what the run uses instead. That is the value an earlier line
// gave, or the one a missing line gets, which is not always what a new
// config.ini holds (that is said too, so that the two do not look at odds).
static void refused_note(const char* path, int line_no, int section, const char* key, const char* value)
{
    const char* name = section_name(section);
    if (section == SEC_FEATURES) {
        config_note_add("%s:%d: [Features] takes no keys; %s = %s is ignored", path, line_no, key, value);
        return;
    }
    if (section == SEC_KEYMAP) {
        config_note_add("%s:%d: [KeyMap] has no command '%s'; the line is ignored", path, line_no, key);
        return;
    }
    const char* takes = nullptr;
    char held[96], fallback[96];
    if (!config_key_words(g_config, name, key, &takes, held, sizeof held)) {
        config_note_add("%s:%d: [%s] has no key '%s'; the line is ignored", path, line_no, name, key);
        return;
    }
    config_key_words(s_defaults, name, key, &takes, fallback, sizeof fallback);
    if (std::strcmp(held, fallback) != 0) {
        config_note_add("%s:%d: %s = %s is refused (it takes %s); using %s", path, line_no, key, value, takes, held);
        return;
    }
    char fresh[96];
    if (new_file_value(section, key, fresh, sizeof fresh) && std::strcmp(fresh, held) != 0)
        config_note_add("%s:%d: %s = %s is refused (it takes %s); using %s, the value a missing line gets (a new "
                        "config.ini has %s = %s)",
                        path, line_no, key, value, takes, held, key, fresh);
    else
        config_note_add("%s:%d: %s = %s is refused (it takes %s); using %s, the value a missing line gets", path,
                        line_no, key, value, takes, held);
}

static void parse_header(ConfigVisitor* v, const char* path, int line_no, const char* line, int section, const char*,
                         size_t)
{
    if (section == SEC_INVALID && v->verbose)
        config_note_add("%s:%d: Invalid .ini section %s: its keys are ignored up to the next section", path, line_no,
                        line);
}

static bool parse_wants(ConfigVisitor*, int section) { return section_in_filter(section); }

static void parse_key(ConfigVisitor* v, const char* path, int line_no, int section, char* key, char* value)
{
    const char* outer_file = s_parse_file;
    int outer_line = s_parse_line;
    s_parse_file = path;
    s_parse_line = line_no;
    bool parsed = config_parse_key(section, key, value);
    s_parse_file = outer_file;
    s_parse_line = outer_line;
    if (!parsed && v->verbose) refused_note(path, line_no, section, key, value);
}

static ConfigVisitor parse_visitor()
{
    ConfigVisitor v = {};
    v.header = parse_header;
    v.wants = parse_wants;
    v.key = parse_key;
    v.verbose = s_cfg.filter == FILTER_ALL;
    v.warn_includes = true;
    // Only a whole reading takes a value that points into the text (the
    // shader path); the reloads of one section keep nothing, so they add
    // nothing to what stays for the run.
    v.keep = s_cfg.filter == FILTER_ALL;
    return v;
}

bool config_parse_file(const char* path, int depth)
{
    ConfigVisitor v = parse_visitor();
    return walk_file(&v, path, depth) == WALK_READ;
}

// Parses text (kept for the run: values point into it) as the file path.
static bool config_parse_text(const char* path, char* text, int depth)
{
    keep_text(text);
    ConfigVisitor v = parse_visitor();
    v.keep = false;  // kept above
    walk_text(&v, path, text, depth);
    return true;
}

// ---- the scan other components read the files through ----
struct ScanVisitor {
    ConfigVisitor base;
    ConfigScanFn fn;
    void* user;
    char section[64];
};

static void scan_header(ConfigVisitor* v, const char*, int, const char*, int, const char* name, size_t name_len)
{
    ScanVisitor* s = reinterpret_cast<ScanVisitor*>(v);
    // The name as written between the brackets (a [Controller.<guid>]
    // section keeps its GUID).
    size_t n = name_len < sizeof s->section - 1 ? name_len : sizeof s->section - 1;
    std::memcpy(s->section, name, n);
    s->section[n] = 0;
}

static bool scan_wants(ConfigVisitor*, int) { return true; }

static void scan_key(ConfigVisitor* v, const char*, int, int, char* key, char* value)
{
    ScanVisitor* s = reinterpret_cast<ScanVisitor*>(v);
    s->fn(s->section, key, value, s->user);
}

bool config_scan_file(const char* path, ConfigScanFn fn, void* user)
{
    if (!fn) return false;
    ScanVisitor s = {};
    s.base.header = scan_header;
    s.base.wants = scan_wants;
    s.base.key = scan_key;
    s.fn = fn;
    s.user = user;
    return walk_file(&s.base, path ? path : "config.ini", 0) == WALK_READ;
}

bool config_scan_layers(const char* path, ConfigScanFn fn, void* user)
{
    if (!path) path = "config.ini";
    // The working file is missing and a readable one stands beside the
    // program: that one is what the host read.
    if (s_fallback_source[0]) {
        struct stat st;
        if (stat(path, &st) != 0 && stat(s_fallback_source, &st) == 0) path = s_fallback_source;
    }
    bool any = config_scan_file(path, fn, user);
    return config_scan_file(CONFIG_LOCAL_FILE, fn, user) || any;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading order and reloads
// ---------------------------------------------------------------------------
void config_default_key_bindings()
{
    for (int row = 1; row < KEY_COMMAND_ROWS; row++) {
        if (s_cfg.row_given[row] || s_cfg.row_defaults_bound[row]) continue;
        s_cfg.row_defaults_bound[row] = 1;
        const KeyCommandRow& r = KeyCommandTable[row];
        for (uint16_t k = 0; k < r.count; k++) {
            uint16_t command = static_cast<uint16_t>(r.first + k);
            uint16_t key = config_default_key(command, s_cfg.alt_hotkeys, s_cfg.open_launcher_key);
            if (key) config_add_key_binding(key, command);
        }
    }
}

static void config_set_defaults()
{
    std::memset(&g_config, 0, sizeof g_config);
    g_config.vsync = 1;
    g_config.volume = 100;
    g_config.enable_audio = 1;
    g_config.audio_freq = 32040;
    g_config.audio_channels = 2;
    g_config.audio_samples = 512;
    g_config.snes9x_oracle = 1;
    g_config.gamepad_enabled[0] = 1;
    g_config.gamepad_enabled[1] = 1;
    g_config.gamepad_deadzone = 3277;
    g_config.source[0] = INPUT_SOURCE_KEYBOARD;
    g_config.rewind_enabled = 1;
    g_config.rewind_depth = 60;
    g_config.rewind_interval = 6;
    g_config.coverage_capture = -1;
    s_defaults = g_config;
}

void config_read(const char* path)
{
    if (!path) path = "config.ini";
    // The working file is missing and a readable one stands beside the
    // program: that one is read (writes still go to path).
    if (s_fallback_source[0]) {
        struct stat st;
        if (stat(path, &st) != 0 && stat(s_fallback_source, &st) == 0) path = s_fallback_source;
    }
    if (!s_cfg.player_count) s_cfg.player_count = 2;
    config_set_defaults();
    config_clear_key_table();
    config_clear_pad_lists();
    std::memset(s_cfg.source_given, 0, sizeof s_cfg.source_given);
    s_cfg.volume_migrated = s_cfg.deadzone_migrated = false;
    s_cfg.volume_moved[0] = s_cfg.volume_moved[1] = s_cfg.deadzone_moved = false;
    s_cfg.filter = FILTER_ALL;
    config_notes_clear();
    s_cfg.top_file = true;
    const bool read = config_parse_file(path, 0);
    s_cfg.top_file = false;
    if (!read) {
        // A missing file runs as a new config.ini would, not on the record's
        // zero values (scale, renderer and audio rate differ).
        std::fprintf(stderr, "Warning: Unable to read config file %s\n", path);
        std::fprintf(stderr, "config: running with the settings of a new config.ini\n");
        const char* defaults = config_default_text();
        size_t n = std::strlen(defaults);
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy) desktop_fatal_error("malloc failed");
        std::memcpy(copy, defaults, n + 1);
        config_parse_text("(the settings of a new config.ini)", copy, 0);
    }
    config_default_key_bindings();
    config_default_pad_bindings();
    config_write_keep_as_read();
}

bool config_read_overlay(const char* path)
{
    s_cfg.filter = FILTER_ALL;
    if (!config_parse_file(path, 0)) return false;
    config_default_key_bindings();
    config_default_pad_bindings();
    config_write_keep_as_read();
    return true;
}

void config_reload_key_map(const char* path)
{
    config_clear_key_table();
    s_cfg.filter = FILTER_KEYMAP;
    config_parse_file(path ? path : "config.ini", 0);
    config_parse_file(CONFIG_LOCAL_FILE, 0);
    s_cfg.filter = FILTER_ALL;
    for (int row = 0; row < KEY_COMMAND_ROWS; row++) {
        if (!s_key_override[row][0]) continue;
        s_cfg.row_given[row] = 1;
        config_parse_key_list(s_key_override[row], KeyCommandTable[row].first, KeyCommandTable[row].count);
    }
    config_default_key_bindings();
}

void config_override_key_row(const char* row_name, const char* value)
{
    int row = row_name ? find_row(row_name) : -1;
    if (row < 0) return;
    std::snprintf(s_key_override[row], sizeof s_key_override[row], "%s", value ? value : "");
}

const char* config_key_row_override(const char* row_name)
{
    int row = row_name ? find_row(row_name) : -1;
    return row >= 0 && s_key_override[row][0] ? s_key_override[row] : nullptr;
}

void config_reload_gamepad_map(const char* path)
{
    config_clear_pad_lists();
    s_cfg.filter = FILTER_GAMEPADMAP;
    config_parse_file(path ? path : "config.ini", 0);
    config_parse_file(CONFIG_LOCAL_FILE, 0);
    s_cfg.filter = FILTER_ALL;
    config_default_pad_bindings();
}

void config_sanitize_audio()
{
    if (g_config.audio_freq < CONFIG_AUDIO_FREQ_MIN || g_config.audio_freq > CONFIG_AUDIO_FREQ_MAX)
        g_config.audio_freq = CONFIG_AUDIO_FREQ_FALLBACK;
    if (g_config.audio_channels != 1 && g_config.audio_channels != 2) g_config.audio_channels = 2;
    uint16_t s = g_config.audio_samples;
    if (s == 0 || (s & (s - 1)) != 0) g_config.audio_samples = CONFIG_AUDIO_SAMPLES_FALLBACK;
}

// ---------------------------------------------------------------------------
// [SECTION] Environment
// ---------------------------------------------------------------------------
const char* desktop_getenv(const char* name)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "KORVANE_%s", name);
    const char* v = std::getenv(buf);
    if (v && *v) return v;
    if (g_title && g_title->env_prefix && *g_title->env_prefix) {
        std::snprintf(buf, sizeof buf, "%s_%s", g_title->env_prefix, name);
        v = std::getenv(buf);
        if (v && *v) return v;
    }
    return nullptr;
}
