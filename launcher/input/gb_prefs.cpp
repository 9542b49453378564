// Game Boy runtime_prefs.ini keyboard lines. Owns the 8 x 2 key table and
// edits only its own "keyboard.*" lines, in place; never touches another
// preference.
#include "launcher/input/gb_prefs.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"

// Holds the Game Boy key table in memory and syncs it with the preferences file. The first get,
// set or reset opens the file: defaults go in, the file's lines overlay them, then duplicate keys
// are cleared. Set and reset change the table first and then, given a path, save it by rewriting
// only lines whose meaning differs. The table and its loaded flag are shared by these calls, and 0
// marks an empty slot throughout.
const char* const g_gb_action_names[GB_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
static const int kDefaults[GB_ACTIONS][GB_SLOTS] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                                   {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int g_gb_keys[GB_ACTIONS][GB_SLOTS];
bool g_gb_loaded;

static const int kFlags = INI_EDIT_NO_SECTIONS | INI_EDIT_EXACT_CASE;

static std::string line_key(int a, int s) { return std::string("keyboard.") + g_gb_action_names[a] + "." + std::to_string(s); }

// The key a value means, or -1 for a value that leaves the slot as it is.
static int parse_value(const std::string& v)
{
    // 0 empties the slot, while -1 keeps its present key: "none" gives 0, "key:" and "key:12x"
    // give -1.
    if (v == "none") return 0;
    // At most 13 characters leaves nine digits after "key:", so atoi cannot overflow an int.
    if (v.compare(0, 4, "key:") != 0 || v.size() == 4 || v.size() > 13) return -1;
    for (size_t i = 4; i < v.size(); i++)
        if (v[i] < '0' || v[i] > '9') return -1;
    int key = std::atoi(v.c_str() + 4);
    // A number past the scancode range empties the slot instead of keeping its default.
    return key < SDL_NUM_SCANCODES ? key : 0;
}

void bind_gb_load(const char* path)
{
    std::string text;
    if (!path || bind_file_read(path, &text) != BIND_FILE_OK) return;
    BindLines lines;
    bind_lines_split(text, &lines);
    for (int a = 0; a < GB_ACTIONS; a++)
        for (int s = 0; s < GB_SLOTS; s++) {
            std::string value;
            if (!ini_lines_get(lines, nullptr, line_key(a, s).c_str(), &value, kFlags)) continue;
            int key = parse_value(value);
            // Absent or unreadable lines leave the table alone, so the caller must fill in
            // defaults beforehand.
            if (key >= 0) g_gb_keys[a][s] = key;
        }
}

// Among the slots holding one key, the player's own choice (a key that is
// not the slot's default) beats a default, then slot 0 beats slot 1, then
// the lower action wins.
static void resolve_duplicates()
{
    for (int a = 0; a < GB_ACTIONS; a++)
        for (int s = 0; s < GB_SLOTS; s++) {
            int key = g_gb_keys[a][s];
            if (!key) continue;
            int best_a = -1, best_s = -1;
            // Lower wins: own choice scores 0 or 2, default 4 or 6. With 29 set in start slot 1
            // (2), a slot 0, where 29 is the default (4), is emptied.
            auto rank = [&](int ra, int rs) { return (g_gb_keys[ra][rs] != kDefaults[ra][rs] ? 0 : 4) + rs * 2; };
            for (int b = 0; b < GB_ACTIONS; b++)
                for (int t = 0; t < GB_SLOTS; t++) {
                    if (g_gb_keys[b][t] != key) continue;
                    if (best_a < 0 || rank(b, t) < rank(best_a, best_s) ||
                        (rank(b, t) == rank(best_a, best_s) && b < best_a)) {
                        best_a = b;
                        best_s = t;
                    }
                }
            for (int b = 0; b < GB_ACTIONS; b++)
                for (int t = 0; t < GB_SLOTS; t++)
                    if (g_gb_keys[b][t] == key && (b != best_a || t != best_s)) g_gb_keys[b][t] = 0;
        }
}

static std::string line_text(int a, int s)
{
    int key = g_gb_keys[a][s];
    // An empty slot is written as "none", since a missing line would bring its default back at the
    // next open.
    return line_key(a, s) + (key ? "=key:" + std::to_string(key) : std::string("=none"));
}

bool bind_gb_save(const char* path)
{
    if (!path || !*path) return false;
    std::string text;
    // A damaged file is left as it is, not overwritten.
    if (bind_file_read(path, &text) == BIND_FILE_DAMAGED) return false;
    BindLines lines;
    bind_lines_split(text, &lines);
    for (int a = 0; a < GB_ACTIONS; a++)
        for (int s = 0; s < GB_SLOTS; s++) {
            std::string key = line_key(a, s), now;
            // Compares meaning, not text, so "key:029" stays as written when the slot holds 29.
            if (ini_lines_get(lines, nullptr, key.c_str(), &now, kFlags) && parse_value(now) == g_gb_keys[a][s]) continue;
            ini_lines_set(&lines, nullptr, key.c_str(), line_text(a, s), kFlags);
        }
    std::string out = bind_lines_join(lines);
    // Unchanged text counts as success without a write.
    return out == text || bind_file_write(path, out);
}

void bind_gb_open(const char* path)
{
    std::memcpy(g_gb_keys, kDefaults, sizeof g_gb_keys);
    std::string text;
    BindFileStatus st = path ? bind_file_read(path, &text) : BIND_FILE_MISSING;
    if (st == BIND_FILE_OK) bind_gb_load(path);
    resolve_duplicates();
    // Only a missing file is created here; duplicates cleared from an existing file stay in memory
    // until a later save.
    if (path && st == BIND_FILE_MISSING) bind_gb_save(path);
    g_gb_loaded = true;
}

static void ensure_loaded(const char* path)
{
    if (!g_gb_loaded) bind_gb_open(path);
}

int bind_gb_get(const char* path, int action, int slot)
{
    ensure_loaded(path);
    if (action < 0 || action >= GB_ACTIONS || slot < 0 || slot >= GB_SLOTS) return 0;
    return g_gb_keys[action][slot];
}

void bind_gb_unbind_duplicate(int key, int action, int slot)
{
    // Several slots may be empty at once, so 0 is never a duplicate.
    if (!key) return;
    for (int a = 0; a < GB_ACTIONS; a++)
        for (int s = 0; s < GB_SLOTS; s++)
            if ((a != action || s != slot) && g_gb_keys[a][s] == key) g_gb_keys[a][s] = 0;
}

bool bind_gb_set(const char* path, int action, int slot, int key)
{
    ensure_loaded(path);
    if (action < 0 || action >= GB_ACTIONS || slot < 0 || slot >= GB_SLOTS || key < 0 || key > 511) return false;
    bind_gb_unbind_duplicate(key, action, slot);
    g_gb_keys[action][slot] = key;
    // If saving fails, the new binding still holds in memory.
    return path ? bind_gb_save(path) : true;
}

bool bind_gb_reset(const char* path)
{
    // Sets the loaded flag first; otherwise the next get would open the file and replace the reset
    // table.
    ensure_loaded(path);
    std::memcpy(g_gb_keys, kDefaults, sizeof g_gb_keys);
    return path ? bind_gb_save(path) : true;
}
