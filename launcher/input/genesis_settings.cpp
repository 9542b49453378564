// Genesis settings.ini input sections. Owns the key and pad tables of four
// players and edits only the lines of [input.p1]..[input.p4] that change;
// every other setting, comment and line of the runtime stays byte for byte.
#include "launcher/input/genesis_settings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"

// Two tables in memory, one of key scancodes and one of pad bindings, hold what is in force.
// Getters and setters first make sure they are loaded: defaults go in, then the file's lines are
// parsed over them. A setter changes one cell and saves that player, which reads the file again,
// parses each of the player's lines and replaces those whose meaning differs from the tables. The
// tables and the loaded flag are not tied to a path, so once they are loaded, a getter or setter
// given another path does not load that file.
const char* const g_gen_action_names[GEN_ACTIONS] = {"Up", "Down", "Left", "Right", "A",    "B",
                                                      "C",  "Start", "X",   "Y",     "Z",    "Mode"};
// Columns follow g_gen_action_names, so reordering either one alone shifts the defaults. There are
// rows for the first two players only.
static const int kKeyDefaults[2][GEN_ACTIONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// One row in the same column order, shared by all four players.
static const int kPadDefaults[GEN_ACTIONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int g_gen_keys[GEN_PLAYERS][GEN_ACTIONS];
GenPadBinding g_gen_pads[GEN_PLAYERS][GEN_ACTIONS];
bool g_gen_loaded;

static const char* path_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

int bind_gen_action_index(const char* name)
{
    if (!name) return -1;
    for (int a = 0; a < GEN_ACTIONS; a++)
        if (!std::strcmp(name, g_gen_action_names[a])) return a;
    return -1;
}

static bool is_trim_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims in place and returns a pointer into the caller's buffer, past the leading blanks, so the
// result is not a separate allocation to free.
char* bind_gen_trim(char* text)
{
    if (!text) return text;
    while (*text == ' ' || *text == '\t') text++;
    size_t n = std::strlen(text);
    while (n > 0 && is_trim_char(text[n - 1])) text[--n] = 0;
    return text;
}

static std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_trim_char(s[b])) b++;
    while (e > b && is_trim_char(s[e - 1])) e--;
    return s.substr(b, e - b);
}

void bind_gen_defaults(int player)
{
    if (player < 0 || player >= GEN_PLAYERS) return;
    for (int a = 0; a < GEN_ACTIONS; a++) {
        // The third and fourth players have no row in kKeyDefaults and start with 0, an unbound
        // key.
        g_gen_keys[player][a] = player < 2 ? kKeyDefaults[player][a] : 0;
        g_gen_pads[player][a] = {1, kPadDefaults[a], 0};
    }
}

static GenPadBinding parse_pad(const std::string& v)
{
    GenPadBinding b = {0, 0, 0};
    if (!v.compare(0, 7, "button:")) {
        b = {1, std::atoi(v.c_str() + 7), 0};
    } else if (!v.compare(0, 5, "axis:")) {
        size_t last = v.rfind(':');
        // The sign follows the last colon, which must lie beyond the one at index 4 that ends
        // "axis:". For "axis:2:-" the last colon is at 6 and v[7] is '-', giving {2, 2, -1}; a
        // plain "axis:2" has its last colon at 4 and counts as positive.
        b = {2, std::atoi(v.c_str() + 5), last > 4 && last + 1 < v.size() && v[last + 1] == '-' ? -1 : 1};
    }
    if (b.index < 0 || b.index > 255) b = {0, 0, 0};
    return b;
}

static int parse_key(const std::string& v)
{
    // atoi gives 0 for text that is no number, so such text, negatives and scancodes past SDL's
    // range all read as unbound.
    int key = std::atoi(v.c_str());
    return key > 0 && key < SDL_NUM_SCANCODES ? key : 0;
}

// The player (0..3) of a header line ("[input.p1]" .. "[input.p4]" after
// blanks), or -1.
// The player of a section header, -1 for any other section. Headers and
// names (in any letter case) as the line editor finds them, so an edit goes
// into the section this reads.
static int section_player(const std::string& name)
{
    for (int p = 0; p < GEN_PLAYERS; p++)
        if (bind_text_equal_nocase(name.data(), name.size(), ("input.p" + std::to_string(p + 1)).c_str())) return p;
    return -1;
}

// Overlays the file on the tables: an action without a line keeps its present value, which is why
// bind_gen_open sets the defaults first. When an action appears twice the later line wins, and a
// failed read changes nothing.
void bind_gen_load(const char* path)
{
    std::string text;
    if (bind_file_read(path_or_default(path), &text) != BIND_FILE_OK) return;
    BindLines lines;
    bind_lines_split(text, &lines);
    int player = -1;
    for (const std::string& raw : lines.lines) {
        std::string line = bind_blank_trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string name;
        if (bind_section_header(raw, &name)) {
            // A section of another name sets -1, so its lines are skipped until the next player
            // header.
            player = section_player(name);
            continue;
        }
        if (player < 0) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = bind_blank_trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (!key.compare(0, 4, "key.")) {
            int a = bind_gen_action_index(key.c_str() + 4);
            if (a >= 0) g_gen_keys[player][a] = parse_key(value);
        } else if (!key.compare(0, 4, "pad.")) {
            int a = bind_gen_action_index(key.c_str() + 4);
            if (a >= 0) g_gen_pads[player][a] = parse_pad(value);
        }
    }
}

static std::string pad_text(const GenPadBinding& b)
{
    if (b.kind == 1) return "button:" + std::to_string(b.index);
    if (b.kind == 2) return "axis:" + std::to_string(b.index) + ":" + (b.sign < 0 ? "-" : "+");
    return "none";
}

static bool same_pad(const GenPadBinding& a, const GenPadBinding& b)
{
    // Fields a kind does not use are ignored: index and sign for an unbound entry, sign for a
    // button. Otherwise stale values there would cause needless rewrites.
    return a.kind == b.kind && (a.kind == 0 || (a.index == b.index && (a.kind != 2 || (a.sign < 0) == (b.sign < 0))));
}

static void edit_player(BindLines* lines, int player)
{
    std::string section = "input.p" + std::to_string(player + 1);
    // The loader takes action names in exact case only. A looser lookup here would accept a
    // "key.start" line that loading ignores.
    const int flags = INI_EDIT_EXACT_CASE;
    for (int a = 0; a < GEN_ACTIONS; a++) {
        std::string key = std::string("key.") + g_gen_action_names[a], now;
        // Compares parsed values, not text, so "key.A=29" keeps its spelling while the table holds
        // 29. A missing line is added even when the action is unbound.
        if (!ini_lines_get(*lines, section.c_str(), key.c_str(), &now, flags) || parse_key(now) != g_gen_keys[player][a])
            ini_lines_set(lines, section.c_str(), key.c_str(), key + " = " + std::to_string(g_gen_keys[player][a]), flags);
    }
    for (int a = 0; a < GEN_ACTIONS; a++) {
        std::string key = std::string("pad.") + g_gen_action_names[a], now;
        if (!ini_lines_get(*lines, section.c_str(), key.c_str(), &now, flags) ||
            !same_pad(parse_pad(now), g_gen_pads[player][a]))
            ini_lines_set(lines, section.c_str(), key.c_str(), key + " = " + pad_text(g_gen_pads[player][a]), flags);
    }
}

static bool save_players(const char* path, int first, int last)
{
    path = path_or_default(path);
    std::string text;
    // Only a damaged file stops the save; for a missing one the edits start from empty text and
    // create the sections.
    if (bind_file_read(path, &text) == BIND_FILE_DAMAGED) return false;
    BindLines lines;
    bind_lines_split(text, &lines);
    for (int p = first; p <= last; p++) edit_player(&lines, p);
    std::string out = bind_lines_join(lines);
    return out == text || bind_file_write(path, out);
}

bool bind_gen_save(const char* path, int player)
{
    if (player < 0 || player >= GEN_PLAYERS) return false;
    return save_players(path, player, player);
}

void bind_gen_open(const char* path)
{
    for (int p = 0; p < GEN_PLAYERS; p++) bind_gen_defaults(p);
    std::string text;
    // A damaged file is neither loaded nor overwritten: the defaults stay in force and the flag is
    // still set, so later calls do not try the file again.
    BindFileStatus st = bind_file_read(path_or_default(path), &text);
    if (st == BIND_FILE_OK) bind_gen_load(path);
    else if (st == BIND_FILE_MISSING) save_players(path, 0, GEN_PLAYERS - 1);
    g_gen_loaded = true;
}

static void ensure_loaded(const char* path)
{
    if (!g_gen_loaded) bind_gen_open(path);
}

static bool in_range(int player, int action)
{
    return player >= 0 && player < GEN_PLAYERS && action >= 0 && action < GEN_ACTIONS;
}

int bind_gen_get_key(const char* path, int player, int action)
{
    ensure_loaded(path);
    return in_range(player, action) ? g_gen_keys[player][action] : 0;
}

void bind_gen_get_pad(const char* path, int player, int action, int* kind, int* index, int* sign)
{
    ensure_loaded(path);
    GenPadBinding b = in_range(player, action) ? g_gen_pads[player][action] : GenPadBinding{0, 0, 0};
    if (kind) *kind = b.kind;
    if (index) *index = b.index;
    if (sign) *sign = b.sign;
}

bool bind_gen_set_key(const char* path, int player, int action, int key)
{
    // Loading must come before the change. The save compares all of the player's lines, so tables
    // not yet loaded would overwrite the file's other bindings.
    ensure_loaded(path);
    if (!in_range(player, action)) return false;
    g_gen_keys[player][action] = key > 0 && key < SDL_NUM_SCANCODES ? key : 0;
    return bind_gen_save(path, player);
}

bool bind_gen_set_pad(const char* path, int player, int action, int type, int index, int sign)
{
    ensure_loaded(path);
    if (!in_range(player, action)) return false;
    GenPadBinding b = {0, 0, 0};
    // An unknown type or an index outside 0..255 clears the binding instead of failing. The sign
    // is normalised: type 2, index 3, sign 0 is stored as {2, 3, 1} and written as "axis:3:+".
    if ((type == 1 || type == 2) && index >= 0 && index <= 255) b = {type, index, type == 2 ? (sign < 0 ? -1 : 1) : 0};
    g_gen_pads[player][action] = b;
    // The new binding stays in the table even when the save returns false.
    return bind_gen_save(path, player);
}

bool bind_gen_reset_player(const char* path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player >= GEN_PLAYERS) return false;
    bind_gen_defaults(player);
    return bind_gen_save(path, player);
}
