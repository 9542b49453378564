// keybinds.ini, both modules: the desktop one (players 1 to 8, 12 rows) and
// the launcher one (players 1 to 8, 16 rows), on one file beside the
// executable. Never touches config.ini, whose [KeyMap] the host reads.
//
// Dialect: blanks at both ends of a line ignored; empty lines and lines
// beginning with '#' or ';' are comments; "[name]" opens a section;
// "row = key name" sets a row (the last line of a row wins). Keys are
// written as SDL scancode names.
#include "launcher/input/keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"

const KeybindsRow g_keybinds_rows[KEYBINDS_EXT_ROWS] = {
    {"a", 0},     {"b", 1},      {"x", 2},   {"y", 3},  {"l", 4},     {"r", 5},   {"start", 6}, {"select", 7},
    {"up", 8},    {"down", 9},   {"left", 10}, {"right", 11}, {"l2", 12}, {"r2", 13}, {"l3", 14},  {"r3", 15},
};

static const int kDefaultKeys[KEYBINDS_ROWS] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,    SDL_SCANCODE_S,    SDL_SCANCODE_A,      SDL_SCANCODE_C,
    SDL_SCANCODE_V,      SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP,  SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
};

char g_keybinds_path[512];
int g_keybinds_players[KEYBINDS_PLAYERS][KEYBINDS_ROWS];
uint32_t g_keybinds_configured;

char g_keybinds_ext_path[512];
#define KEYBINDS_EXT_DEFAULT_ROWS                                                                          \
    {SDL_SCANCODE_X,      SDL_SCANCODE_Z,      SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_C,    SDL_SCANCODE_V, \
     SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,                 \
     SDL_SCANCODE_RIGHT,  SDL_SCANCODE_Q,      SDL_SCANCODE_E,  0,                 0}
// Players 3 to 8 start unbound, as in the desktop module.
int g_keybinds_ext_players[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS] = {KEYBINDS_EXT_DEFAULT_ROWS,
                                                                        KEYBINDS_EXT_DEFAULT_ROWS};
// What the file held when it was last read or written, so that a flush
// writes only the keys that changed.
static int s_ext_file_keys[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
static bool s_ext_file_known;
// Keys the launcher module set that no file holds yet (bit per row index):
// a write that failed still leaves them in force for this run, and the
// desktop module takes them over when it reads the file.
static uint16_t s_ext_unsaved[KEYBINDS_EXT_PLAYERS];
// The keybinds.ini read while the file both modules write is missing (a
// program folder that cannot be written keeps the player's file; the
// changes go to the working directory). Empty: none.
static char s_read_fallback[512];

// ---------------------------------------------------------------------------
// Shared
// ---------------------------------------------------------------------------
void keybinds_trim(char* text)
{
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
    size_t i = 0;
    while (text[i] && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    if (i) std::memmove(text, text + i, n - i + 1);
}

int bind_parse_key_name(const char* text)
{
    if (!text || !*text) return 0;
    int sc = SDL_GetScancodeFromName(text);
    if (sc != SDL_SCANCODE_UNKNOWN) return sc;
    char low[32];
    size_t n = 0;
    for (; text[n] && n < sizeof low - 1; n++) low[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
    low[n] = 0;
    static const struct {
        const char* name;
        int scancode;
    } kAliases[] = {
        {"enter", 40},  {"return", 40},    {"tab", 43},    {"space", 44},  {"lshift", 225},     {"rshift", 229},
        {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49}, {"escape", 41}, {"esc", 41}, {"backspace", 42},
    };
    for (const auto& a : kAliases)
        if (!std::strcmp(low, a.name)) return a.scancode;
    return 0;
}

void keybinds_path_beside(const char* path, char* out, int size)
{
    if (!out || size <= 0) return;
    size_t dir_len = 0;
    if (path)
        for (size_t i = 0; path[i]; i++)
            if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
    if (dir_len > 0 && dir_len <= 498)
        std::snprintf(out, static_cast<size_t>(size), "%.*skeybinds.ini", static_cast<int>(dir_len), path);
    else
        std::snprintf(out, static_cast<size_t>(size), "keybinds.ini");
}

void keybinds_program_path(char* out, int size)
{
    char* base = SDL_GetBasePath();  // the program's folder, with its separator
    std::string program = base ? std::string(base) + "korvane" : std::string();
    SDL_free(base);
    keybinds_path_beside(program.empty() ? nullptr : program.c_str(), out, size);
}

static int find_row(const char* name, int rows)
{
    char low[32];
    size_t n = 0;
    for (; name[n] && n < sizeof low - 1; n++) low[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    low[n] = 0;
    if (name[n]) return -1;
    for (int r = 0; r < rows; r++)
        if (!std::strcmp(low, g_keybinds_rows[r].name)) return g_keybinds_rows[r].index;
    return -1;
}

// Section name to a player number 1..8, or 0 for "ignore until the next
// player section".
static int section_player(const std::string& name, int max_player)
{
    if (name.size() == 7 && !name.compare(0, 6, "player") && name[6] >= '1' && name[6] <= '0' + max_player)
        return name[6] - '0';
    return 0;
}

static std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

static bool is_none(const std::string& v) { return v.size() == 4 && bind_text_equal_nocase(v.data(), 4, "none"); }

// Reads path into rows of players; false when it is missing or refused.
// seen receives a bit per player section met (bit p-1). With warn set, lines
// the file cannot mean are reported with the file and line, as config.ini's
// are; the rows a player does not use (l2..r3 of the desktop) are known.
static bool read_file(const char* path, int* keys, int players, int rows, uint32_t* seen, bool warn)
{
    std::string text;
    if (bind_file_read(path, &text) != BIND_FILE_OK) return false;
    BindLines lines;
    bind_lines_split(text, &lines);
    int player = 0;
    int line_no = 0;
    for (const std::string& raw : lines.lines) {
        line_no++;
        // Lines, headers and keys as the line editor finds them (between
        // spaces and tabs, a header in any letter case): an edit goes into
        // the line this reads.
        std::string line = bind_blank_trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string name;
        if (bind_section_header(raw, &name)) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            player = section_player(lower, players);
            if (player && seen) *seen |= 1u << (player - 1);
            if (!player && warn)
                std::fprintf(stderr, "%s:%d: Unknown section [%s]; its lines are ignored\n", path, line_no,
                             name.c_str());
            continue;
        }
        if (!player) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (warn) std::fprintf(stderr, "%s:%d: Expecting 'button = key'\n", path, line_no);
            continue;
        }
        name = bind_blank_trimmed(line.substr(0, eq));
        std::string value = trimmed(line.substr(eq + 1));
        int row = find_row(name.c_str(), KEYBINDS_EXT_ROWS);
        if (row < 0) {
            if (warn) std::fprintf(stderr, "%s:%d: Unknown button '%s'\n", path, line_no, name.c_str());
            continue;
        }
        if (row >= rows) continue;
        int sc = bind_parse_key_name(value.c_str());
        if (!sc && !value.empty() && !is_none(value) && warn)
            std::fprintf(stderr, "%s:%d: Unknown key name '%s'; %s is unbound\n", path, line_no, value.c_str(),
                         name.c_str());
        keys[(player - 1) * rows + row] = sc;
    }
    std::printf("[Keybinds] Loaded %s\n", path);
    return true;
}

static const char* key_text(int sc)
{
    const char* name = sc > 0 && sc < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)) : "";
    return name && *name ? name : "None";
}

static std::string row_line(int row, int sc)
{
    char line[96];
    std::snprintf(line, sizeof line, "%-7s = %s", g_keybinds_rows[row].name, key_text(sc));
    return line;
}

static void write_rows(FILE* f, const char* section, const int* keys, int rows)
{
    std::fprintf(f, "[%s]\n", section);
    for (int r = 0; r < rows; r++) std::fprintf(f, "%s\n", row_line(r, keys[g_keybinds_rows[r].index]).c_str());
    std::fprintf(f, "\n");
}

static const char* const kHeaderTop[] = {
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
};
static const char* const kHeaderExtra[] = {
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
};
static const char* const kHeaderBottom[] = {
    "# The game reads a player's keys here while that player's input source",
    "# is Keyboard. Player 1 is on the keyboard until another source is",
    "# chosen; on any other source player 1 still plays with the keys of",
    "# config.ini's [KeyMap] Controls (these same keys by default). Both",
    "# players default to the same keys: put BOTH on the keyboard and rebind one.",
    "",
};

static void write_header(FILE* f, const char* title, bool extra)
{
    std::fprintf(f, "%s\n", title);
    for (const char* l : kHeaderTop) std::fprintf(f, "%s\n", l);
    if (extra)
        for (const char* l : kHeaderExtra) std::fprintf(f, "%s\n", l);
    for (const char* l : kHeaderBottom) std::fprintf(f, "%s\n", l);
}

// The writers print into memory and the text goes out through
// bind_file_replace ("<path>.tmp" and a rename), so that a write that fails
// (a full disk, a read-only folder) leaves the player's file as it was, and
// a file that is there but cannot be read as text is never written over.
static void save_file(const char* path, void (*write)(FILE* f))
{
    if (!path) return;
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    bool ok = f != nullptr;
    if (f) {
        write(f);
        ok = std::fclose(f) == 0;
    }
    // The pages show a failure (bind_file's last error), not only the log;
    // bind_file_replace sets it for the file itself.
    if (!ok) bind_file_set_error("%s could not be written (%s); it was left as it was.", path, std::strerror(ENOMEM));
    ok = ok && bind_file_replace(path, std::string(text ? text : "", text ? size : 0));
    std::free(text);
    if (ok) std::printf("[Keybinds] Wrote %s\n", path);
    else std::printf("[Keybinds] Could not write %s\n", path);
}

// ---------------------------------------------------------------------------
// Desktop module
// ---------------------------------------------------------------------------
void keybinds_set_read_fallback(const char* path)
{
    std::snprintf(s_read_fallback, sizeof s_read_fallback, "%s", path ? path : "");
}

// The fallback's text, when the file at path is missing and the fallback is
// another file that reads as text.
static bool read_fallback_text(const char* path, std::string* text)
{
    if (!s_read_fallback[0] || !path || !std::strcmp(path, s_read_fallback)) return false;
    return bind_file_read(s_read_fallback, text) == BIND_FILE_OK;
}

void keybinds_init(const char* exe_path)
{
    keybinds_path_beside(exe_path, g_keybinds_path, sizeof g_keybinds_path);
    for (int p = 0; p < KEYBINDS_PLAYERS; p++)
        for (int r = 0; r < KEYBINDS_ROWS; r++) g_keybinds_players[p][r] = p < 2 ? kDefaultKeys[r] : 0;
    g_keybinds_configured = 0;
    std::string text;
    switch (bind_file_read(g_keybinds_path, &text)) {
    case BIND_FILE_OK: keybinds_load(g_keybinds_path); break;
    case BIND_FILE_MISSING:
        if (read_fallback_text(g_keybinds_path, &text)) keybinds_load(s_read_fallback);
        else keybinds_save(g_keybinds_path);
        break;
    case BIND_FILE_DAMAGED: break;  // defaults in force; the player's file stays
    }
    // Keys changed in the launcher that could not be written: they hold for
    // this run all the same, as the page said.
    int held = 0;
    for (int p = 0; p < KEYBINDS_PLAYERS; p++)
        for (int r = 0; r < KEYBINDS_ROWS; r++)
            if (s_ext_unsaved[p] & (1u << r)) {
                g_keybinds_players[p][r] = g_keybinds_ext_players[p][r];
                held++;
            }
    if (held)
        std::printf("[Keybinds] %d key(s) changed in the launcher hold for this run only: %s could not take them\n",
                    held, g_keybinds_path);
}

bool keybinds_load(const char* path)
{
    uint32_t seen = 0;
    if (!read_file(path, &g_keybinds_players[0][0], KEYBINDS_PLAYERS, KEYBINDS_ROWS, &seen, true)) return false;
    g_keybinds_configured |= seen >> 2;  // players 3..8 -> bits 0..5
    return true;
}

static void write_desktop_players(FILE* f)
{
    write_header(f, "# SNES Controller Keybinds", false);
    write_rows(f, "player1", g_keybinds_players[0], KEYBINDS_ROWS);
    write_rows(f, "player2", g_keybinds_players[1], KEYBINDS_ROWS);
    for (int p = 3; p <= KEYBINDS_PLAYERS; p++) {
        bool any = (g_keybinds_configured >> (p - 3)) & 1;
        for (int r = 0; r < KEYBINDS_ROWS && !any; r++) any = g_keybinds_players[p - 1][r] != 0;
        if (!any) continue;
        char name[16];
        std::snprintf(name, sizeof name, "player%d", p);
        write_rows(f, name, g_keybinds_players[p - 1], KEYBINDS_ROWS);
    }
}

void keybinds_save(const char* path) { save_file(path, write_desktop_players); }

uint16_t keybinds_pad_word(const uint8_t* key_state, int player)
{
    if (!key_state) return 0;
    int p = player >= 2 && player <= KEYBINDS_PLAYERS ? player - 1 : 0;
    const int* k = g_keybinds_players[p];
    // Joypad bit -> row index (a b x y l r start select up down left right).
    static const int kBitRow[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
    uint16_t word = 0;
    for (int bit = 0; bit < 12; bit++) {
        int sc = k[kBitRow[bit]];
        if (sc > 0 && sc < SDL_NUM_SCANCODES && key_state[sc]) word |= static_cast<uint16_t>(1u << bit);
    }
    return word;
}

// ---------------------------------------------------------------------------
// Launcher module
// ---------------------------------------------------------------------------
static int ext_player(int player) { return player >= 2 && player <= KEYBINDS_EXT_PLAYERS ? player - 1 : 0; }

static void ext_remember_file()
{
    std::memcpy(s_ext_file_keys, g_keybinds_ext_players, sizeof s_ext_file_keys);
    s_ext_file_known = true;
    std::memset(s_ext_unsaved, 0, sizeof s_ext_unsaved);
}

// A flush that could not write: the page's line says the keys still hold.
static bool ext_unsaved_failure()
{
    char text[1200];
    std::snprintf(text, sizeof text, "%s", bind_file_last_error());
    bind_file_set_error("%s The new key applies to this run only.", text);
    return false;
}

void keybinds_ext_init(const char* path)
{
    char previous[sizeof g_keybinds_ext_path];
    std::memcpy(previous, g_keybinds_ext_path, sizeof previous);
    keybinds_path_beside(path, g_keybinds_ext_path, sizeof g_keybinds_ext_path);
    s_ext_file_known = false;
    // Keys of this run that no file took (the launcher opened again over the
    // game) stay what they are, and still unsaved; they belong to their file.
    if (std::strcmp(previous, g_keybinds_ext_path) != 0) std::memset(s_ext_unsaved, 0, sizeof s_ext_unsaved);
    uint16_t unsaved[KEYBINDS_EXT_PLAYERS];
    int keys[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
    std::memcpy(unsaved, s_ext_unsaved, sizeof unsaved);
    std::memcpy(keys, g_keybinds_ext_players, sizeof keys);
    std::string text;
    switch (bind_file_read(g_keybinds_ext_path, &text)) {
    case BIND_FILE_OK: keybinds_ext_load(g_keybinds_ext_path); break;
    case BIND_FILE_MISSING:
        if (read_fallback_text(g_keybinds_ext_path, &text)) keybinds_ext_load(s_read_fallback);
        else keybinds_ext_save(g_keybinds_ext_path);
        break;
    case BIND_FILE_DAMAGED: break;
    }
    for (int p = 0; p < KEYBINDS_EXT_PLAYERS; p++)
        for (int r = 0; r < KEYBINDS_EXT_ROWS; r++)
            if (unsaved[p] & (1u << r)) {
                g_keybinds_ext_players[p][r] = keys[p][r];
                s_ext_unsaved[p] |= (uint16_t)(1u << r);
            }
}

bool keybinds_ext_load(const char* path)
{
    if (!read_file(path, &g_keybinds_ext_players[0][0], KEYBINDS_EXT_PLAYERS, KEYBINDS_EXT_ROWS, nullptr, false))
        return false;
    ext_remember_file();
    return true;
}

static void write_launcher_players(FILE* f)
{
    write_header(f, "# Controller Keybinds", true);
    write_rows(f, "player1", g_keybinds_ext_players[0], KEYBINDS_EXT_ROWS);
    write_rows(f, "player2", g_keybinds_ext_players[1], KEYBINDS_EXT_ROWS);
    for (int p = 3; p <= KEYBINDS_EXT_PLAYERS; p++) {
        bool any = false;
        for (int r = 0; r < KEYBINDS_EXT_ROWS && !any; r++) any = g_keybinds_ext_players[p - 1][r] != 0;
        if (!any) continue;
        char name[16];
        std::snprintf(name, sizeof name, "player%d", p);
        write_rows(f, name, g_keybinds_ext_players[p - 1], KEYBINDS_EXT_ROWS);
    }
}

void keybinds_ext_save(const char* path)
{
    save_file(path, write_launcher_players);
    std::string text;
    if (path && bind_file_read(path, &text) == BIND_FILE_OK) ext_remember_file();
}

int keybinds_ext_get(int player, int row)
{
    if (row < 0 || row >= KEYBINDS_EXT_ROWS) return 0;
    return g_keybinds_ext_players[ext_player(player)][row];
}

void keybinds_ext_set(int player, int row, int scancode)
{
    if (row < 0 || row >= KEYBINDS_EXT_ROWS) return;
    g_keybinds_ext_players[ext_player(player)][row] = scancode > 0 && scancode < SDL_NUM_SCANCODES ? scancode : 0;
    s_ext_unsaved[ext_player(player)] |= (uint16_t)(1u << row);
}

void keybinds_ext_reset_player(int player)
{
    int p = ext_player(player);
    s_ext_unsaved[p] = 0xFFFF;
    for (int r = 0; r < KEYBINDS_EXT_ROWS; r++) g_keybinds_ext_players[p][r] = 0;
    if (p >= 2) return;  // players 3 to 8 have no keys by default
    for (int r = 0; r < KEYBINDS_ROWS; r++) g_keybinds_ext_players[p][r] = kDefaultKeys[r];
    g_keybinds_ext_players[p][12] = SDL_SCANCODE_Q;
    g_keybinds_ext_players[p][13] = SDL_SCANCODE_E;
}

bool keybinds_ext_flush()
{
    if (!g_keybinds_ext_path[0]) std::snprintf(g_keybinds_ext_path, sizeof g_keybinds_ext_path, "keybinds.ini");
    const char* path = g_keybinds_ext_path;
    BindLines lines;
    std::string text;
    switch (bind_file_read(path, &text)) {
    case BIND_FILE_DAMAGED: return ext_unsaved_failure();
    case BIND_FILE_MISSING:
        // The player's file elsewhere is the start of this one: its other
        // lines and comments come along with the changed keys.
        if (read_fallback_text(path, &text)) break;
        keybinds_ext_save(path);
        return s_ext_file_known ? true : ext_unsaved_failure();
    case BIND_FILE_OK: break;
    }
    bind_lines_split(text, &lines);
    bool changed = false;
    for (int p = 0; p < KEYBINDS_EXT_PLAYERS; p++) {
        char section[16];
        std::snprintf(section, sizeof section, "player%d", p + 1);
        for (int r = 0; r < KEYBINDS_EXT_ROWS; r++) {
            int sc = g_keybinds_ext_players[p][g_keybinds_rows[r].index];
            if (s_ext_file_known && s_ext_file_keys[p][g_keybinds_rows[r].index] == sc) continue;
            if (!s_ext_file_known && !sc && p >= 2) continue;
            ini_lines_set(&lines, section, g_keybinds_rows[r].name, row_line(r, sc));
            changed = true;
        }
    }
    if (changed && !bind_file_write(path, bind_lines_join(lines))) return ext_unsaved_failure();
    if (changed) std::printf("[Keybinds] Wrote %s\n", path);
    ext_remember_file();
    return true;
}
