// keybinds.ini, both modules: the desktop one (players 1 to 8, 12 rows,
// beside the executable) and the launcher one (players 1 and 2, 16 rows, in
// the working directory).
//
// Dialect: lines of up to 255 characters (a longer line reads as several);
// blanks at both ends ignored; empty lines and lines beginning with '#' or
// ';' are comments; "[name]" opens a section; "row = key name" sets a row
// (the last line of a row wins). Keys are written as SDL scancode names.
#include "launcher/input/keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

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
int g_keybinds_ext_players[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS] = {
    {SDL_SCANCODE_X, SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_V,
     SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
     SDL_SCANCODE_RIGHT, SDL_SCANCODE_Q, SDL_SCANCODE_E, 0, 0},
    {SDL_SCANCODE_X, SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_V,
     SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
     SDL_SCANCODE_RIGHT, SDL_SCANCODE_Q, SDL_SCANCODE_E, 0, 0},
};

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

static void build_path(char* out, size_t size, const char* path)
{
    size_t dir_len = 0;
    if (path)
        for (size_t i = 0; path[i]; i++)
            if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
    if (dir_len > 0 && dir_len <= 498)
        std::snprintf(out, size, "%.*skeybinds.ini", static_cast<int>(dir_len), path);
    else
        std::snprintf(out, size, "keybinds.ini");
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
// player section". max_player limits which sections count.
static int section_player(const char* line, int max_player)
{
    const char* end = std::strchr(line, ']');
    size_t n = end ? static_cast<size_t>(end - line - 1) : std::strlen(line + 1);
    const char* name = line + 1;
    if (n == 7 && !std::strncmp(name, "player", 6) && name[6] >= '1' && name[6] <= '0' + max_player)
        return name[6] - '0';
    return 0;
}

// Reads path into rows of players; returns false when it cannot be opened.
// seen receives a bit per player section met (bit p-1).
static bool read_file(const char* path, int* keys, int players, int rows, uint32_t* seen)
{
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[256];
    int player = 0;
    while (std::fgets(line, sizeof line, f)) {
        // A line reads as its first 255 characters; the rest of a longer
        // one is dropped, so that the tail of a long comment never reads as
        // a line of its own.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        keybinds_trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            player = section_player(line, players);
            if (player && seen) *seen |= 1u << (player - 1);
            continue;
        }
        if (!player) continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* name = line;
        char* value = eq + 1;
        keybinds_trim(name);
        keybinds_trim(value);
        int row = find_row(name, rows);
        if (row < 0) continue;
        keys[(player - 1) * rows + row] = bind_parse_key_name(value);
    }
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", path);
    return true;
}

static void write_rows(FILE* f, const char* section, const int* keys, int rows)
{
    std::fprintf(f, "[%s]\n", section);
    for (int r = 0; r < rows; r++) {
        int sc = keys[g_keybinds_rows[r].index];
        const char* name = sc > 0 && sc < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)) : "";
        std::fprintf(f, "%-7s = %s\n", g_keybinds_rows[r].name, name && *name ? name : "None");
    }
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
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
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

// Writes the file through "<path>.tmp" and a rename, so that a write that
// fails (a full disk, a read-only folder) leaves the player's file as it was.
static void save_file(const char* path, void (*write)(FILE* f))
{
    if (!path) return;
    char tmp[600];
    int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp) return;
    FILE* f = std::fopen(tmp, "w");
    if (!f) return;
    write(f);
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp, path) == 0) {
        std::printf("[Keybinds] Wrote %s\n", path);
        return;
    }
    std::remove(tmp);
    std::printf("[Keybinds] Could not write %s\n", path);
}

// ---------------------------------------------------------------------------
// Desktop module
// ---------------------------------------------------------------------------
void keybinds_init(const char* exe_path)
{
    build_path(g_keybinds_path, sizeof g_keybinds_path, exe_path);
    for (int p = 0; p < KEYBINDS_PLAYERS; p++)
        for (int r = 0; r < KEYBINDS_ROWS; r++) g_keybinds_players[p][r] = p < 2 ? kDefaultKeys[r] : 0;
    g_keybinds_configured = 0;
    if (FILE* f = std::fopen(g_keybinds_path, "r")) {
        std::fclose(f);
        keybinds_load(g_keybinds_path);
    } else {
        keybinds_save(g_keybinds_path);
    }
}

void keybinds_load(const char* path)
{
    uint32_t seen = 0;
    if (!read_file(path, &g_keybinds_players[0][0], KEYBINDS_PLAYERS, KEYBINDS_ROWS, &seen)) return;
    g_keybinds_configured |= seen >> 2;  // players 3..8 -> bits 0..5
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
static int ext_player(int player) { return player == 2 ? 1 : 0; }

void keybinds_ext_init(const char* path)
{
    build_path(g_keybinds_ext_path, sizeof g_keybinds_ext_path, path);
    if (FILE* f = std::fopen(g_keybinds_ext_path, "r")) {
        std::fclose(f);
        keybinds_ext_load(g_keybinds_ext_path);
    } else {
        keybinds_ext_save(g_keybinds_ext_path);
    }
}

void keybinds_ext_load(const char* path)
{
    read_file(path, &g_keybinds_ext_players[0][0], KEYBINDS_EXT_PLAYERS, KEYBINDS_EXT_ROWS, nullptr);
}

static void write_launcher_players(FILE* f)
{
    write_header(f, "# Controller Keybinds", true);
    write_rows(f, "player1", g_keybinds_ext_players[0], KEYBINDS_EXT_ROWS);
    write_rows(f, "player2", g_keybinds_ext_players[1], KEYBINDS_EXT_ROWS);
}

void keybinds_ext_save(const char* path) { save_file(path, write_launcher_players); }

int keybinds_ext_get(int player, int row)
{
    if (row < 0 || row >= KEYBINDS_EXT_ROWS) return 0;
    return g_keybinds_ext_players[ext_player(player)][row];
}

void keybinds_ext_set(int player, int row, int scancode)
{
    if (row < 0 || row >= KEYBINDS_EXT_ROWS) return;
    g_keybinds_ext_players[ext_player(player)][row] = scancode;
}

void keybinds_ext_reset_player(int player)
{
    int p = ext_player(player);
    for (int r = 0; r < KEYBINDS_ROWS; r++) g_keybinds_ext_players[p][r] = kDefaultKeys[r];
    g_keybinds_ext_players[p][12] = SDL_SCANCODE_Q;
    g_keybinds_ext_players[p][13] = SDL_SCANCODE_E;
    g_keybinds_ext_players[p][14] = 0;
    g_keybinds_ext_players[p][15] = 0;
}

void keybinds_ext_flush()
{
    if (!g_keybinds_ext_path[0]) std::snprintf(g_keybinds_ext_path, sizeof g_keybinds_ext_path, "keybinds.ini");
    keybinds_ext_save(g_keybinds_ext_path);
}
