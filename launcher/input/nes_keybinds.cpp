// NES keybinds.ini. Owns the key, camera and Zapper tables; after the file
// exists every edit goes through the INI line editor, all of an operation's
// lines in one write, so every other line stays as it was. Never reads the
// runtime's [gamepad] sections.
#include "launcher/input/nes_keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"

// Keeps the NES keyboard, camera and Zapper settings in tables and mirrors them in an INI file.
// Opening fills the tables with defaults, lays the file's values over them and adds a line for
// each camera key the file lacks; a missing file is written whole. A setter changes its table
// first and then passes the matching lines to set_lines, which edits the current file text or,
// with no file, writes everything from the tables. That order matters, because the whole text is
// built from the tables alone. These names are the key words in the file, indexed by action
// number.
const char* const g_nes_action_names[NES_KEY_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const g_nes_camera_names[NES_CAMERA_KEYS] = {
    "look_up",  "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in",  "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle",
};
// Indexed by player and then by action, in the order of g_nes_action_names. Only the first two
// players have default keys; the others start unbound.
static const int kPlayerDefaults[2][NES_KEY_ACTIONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
};
// In step with g_nes_camera_names: index 6, "zoom_in", has scancode 87. A new camera key needs an
// entry at the same place in both.
static const int kCameraDefaults[NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order in which a whole file lists a player's keys.
static const int kFileOrder[NES_KEY_ACTIONS] = {4, 5, 7, 6, 0, 1, 2, 3};

int g_nes_keys[NES_KEY_PLAYERS][NES_KEY_ACTIONS];
int g_nes_camera_keys[NES_CAMERA_KEYS];
// True for a camera key that has a line in the file; bind_nes_open adds lines for the rest.
bool g_nes_camera_seen[NES_CAMERA_KEYS];
// Index 0 is the mouse switch and index 1 the crosshair switch.
bool g_nes_zapper[2];
bool g_nes_loaded;

static const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Gives the text written for a key. Zero, a number out of range and a key without an SDL name all
// become "None".
static const char* key_name(int key)
{
    const char* name = key > 0 && key < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)key) : "";
    return name && *name ? name : "None";
}

static std::string trimmed(const std::string& s)
{
    // A text of blanks alone ends with b equal to e and gives an empty string. The casts are
    // needed because isspace is undefined for negative char values.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) b++;
    while (e > b && std::isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

static std::string lowered(std::string s)
{
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

bool bind_nes_switch_value(const char* text)
{
    // " Yes " is on. Null, an empty text and any other word are off, so an unknown word turns off
    // a switch that is on by default.
    std::string v = lowered(trimmed(text ? text : ""));
    return v == "true" || v == "1" || v == "yes" || v == "on";
}

// Puts every table back to its starting state. The seen marks are cleared too, so that opening
// again judges the camera lines by the file as it is then.
static void set_defaults()
{
    g_nes_zapper[0] = g_nes_zapper[1] = true;
    for (int p = 0; p < NES_KEY_PLAYERS; p++)
        for (int a = 0; a < NES_KEY_ACTIONS; a++) g_nes_keys[p][a] = p < 2 ? kPlayerDefaults[p][a] : 0;
    std::memcpy(g_nes_camera_keys, kCameraDefaults, sizeof g_nes_camera_keys);
    std::memset(g_nes_camera_seen, 0, sizeof g_nes_camera_seen);
}

void bind_nes_load(const char* path)
{
    std::string text;
    // Nothing is reset here: an unreadable file changes no table, and a key without a line keeps
    // its present value. That is why bind_nes_open sets the defaults first.
    if (bind_file_read(path_or_default(path), &text) != BIND_FILE_OK) return;
    BindLines lines;
    bind_lines_split(text, &lines);
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    for (const std::string& raw : lines.lines) {
        std::string line = bind_blank_trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string header;
        if (bind_section_header(raw, &header)) {
            // Headers and section names (in any letter case) as the line
            // editor finds them: an edit goes into the section this reads.
            std::string name = lowered(header);
            // Drops the previous section before the name is checked, so an unknown section is
            // skipped as a whole. Without this, the "a", "b" and "start" lines of [gamepad1] would
            // be taken as the keys of the player section above it.
            section = kNone;
            // The length check admits one digit only: "Player2" gives index 1, while "player5" and
            // "player10" are ignored. The digit range must stay within NES_KEY_PLAYERS.
            if (name.size() == 7 && !name.compare(0, 6, "player") && name[6] >= '1' && name[6] <= '4') {
                section = kPlayer;
                player = name[6] - '1';
            } else if (name == "zapper") {
                section = kZapper;
            } else if (name == "camera") {
                section = kCamera;
            }
            continue;
        }
        if (section == kNone) continue;
        // Splits at the first "=", so the value may contain one: "a = =" gives the name "a" and
        // the value "=", which is also how SDL names that key.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The name is compared in lower case, while the value goes to the key parser with its case
        // kept.
        std::string name = lowered(bind_blank_trimmed(line.substr(0, eq)));
        std::string value = trimmed(line.substr(eq + 1));
        if (section == kPlayer) {
            // There is no stop at a repeated name, so the last line for an action wins.
            for (int a = 0; a < NES_KEY_ACTIONS; a++)
                if (name == g_nes_action_names[a]) g_nes_keys[player][a] = bind_parse_key_name(value.c_str());
        } else if (section == kCamera) {
            for (int a = 0; a < NES_CAMERA_KEYS; a++)
                if (name == g_nes_camera_names[a]) {
                    g_nes_camera_keys[a] = bind_parse_key_name(value.c_str());
                    // Set whatever the value is, so a camera key listed with an unknown name or
                    // unbound does not get its default line added on opening.
                    g_nes_camera_seen[a] = true;
                }
        } else {
            if (name == "mouse") g_nes_zapper[0] = bind_nes_switch_value(value.c_str());
            if (name == "crosshair") g_nes_zapper[1] = bind_nes_switch_value(value.c_str());
        }
    }
}

static std::string whole_text()
{
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < NES_KEY_PLAYERS; p++) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        // kFileOrder starts with 4, so the lines run a, b, select, start, up, down, left, right.
        // Reading goes by name and does not depend on this order.
        for (int a : kFileOrder) out += std::string(g_nes_action_names[a]) + " = " + key_name(g_nes_keys[p][a]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (g_nes_zapper[0] ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (g_nes_zapper[1] ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    // Lists all camera keys, unbound ones included, so a file written from here needs no camera
    // lines added at the next opening.
    for (int a = 0; a < NES_CAMERA_KEYS; a++)
        out += std::string(g_nes_camera_names[a]) + " = " + key_name(g_nes_camera_keys[a]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // These two sections are fixed text and come from no table. A whole rewrite therefore puts
    // these values in place of what the user had there.
    for (int n = 1; n <= 2; n++)
        out += "[gamepad" + std::to_string(n) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

bool bind_nes_save(const char* path)
{
    // Replaces the whole text, with none of the old file's own comments or extra lines. Single
    // changes go through set_lines, which keeps them.
    return bind_file_replace(path_or_default(path), whole_text());
}

// Sets lines (section, key, value) in one write; a missing file is written
// whole from the tables instead.
static bool set_lines(const char* path, const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& edits)
{
    path = path_or_default(path);
    std::string text;
    switch (bind_file_read(path, &text)) {
    case BIND_FILE_DAMAGED: return false;
    // The whole text comes from the tables and not from the edits, so callers must store the new
    // values before they call.
    case BIND_FILE_MISSING: return bind_file_write(path, whole_text());
    case BIND_FILE_OK: break;
    }
    BindLines lines;
    bind_lines_split(text, &lines);
    // All edits are made in memory first and share the one write below. Each entry holds the
    // section, then the key and its value.
    for (const auto& e : edits)
        ini_lines_set(&lines, e.first.c_str(), e.second.first.c_str(), e.second.first + " = " + e.second.second);
    std::string out = bind_lines_join(lines);
    // An edit that leaves the text as it was counts as success without touching the file.
    return out == text || bind_file_write(path, out);
}

void bind_nes_open(const char* path)
{
    // Must come before the load, which changes listed keys only.
    set_defaults();
    std::string text;
    BindFileStatus st = bind_file_read(path_or_default(path), &text);
    if (st == BIND_FILE_OK) {
        bind_nes_load(path);
        std::vector<std::pair<std::string, std::pair<std::string, std::string>>> edits;
        // Collects the camera keys without a line, to be written with the values in the tables,
        // which are still the defaults for them.
        for (int a = 0; a < NES_CAMERA_KEYS; a++)
            if (!g_nes_camera_seen[a]) edits.push_back({"camera", {g_nes_camera_names[a], key_name(g_nes_camera_keys[a])}});
        // The marks are set only after the write has succeeded; after a failure they go on showing
        // which lines the file lacks.
        if (!edits.empty() && set_lines(path, edits))
            for (bool& seen : g_nes_camera_seen) seen = true;
    } else if (st == BIND_FILE_MISSING) {
        bind_nes_save(path);
    }
    // Set after a damaged file too: the defaults then serve in memory, and the file is not read
    // again on each call.
    g_nes_loaded = true;
}

static void ensure_loaded(const char* path)
{
    // Opens the file on the first call only; another path in a later call does not load the tables
    // again.
    if (!g_nes_loaded) bind_nes_open(path);
}

int bind_nes_get(const char* path, int player, int action)
{
    ensure_loaded(path);
    // Players count from 0 here, so player 0 is [player1]. A bad index returns 0, the same as an
    // unbound key.
    if (player < 0 || player >= NES_KEY_PLAYERS || action < 0 || action >= NES_KEY_ACTIONS) return 0;
    return g_nes_keys[player][action];
}

static std::string player_section(int player) { return "player" + std::to_string(player + 1); }

bool bind_nes_set(const char* path, int player, int action, int key)
{
    ensure_loaded(path);
    if (player < 0 || player >= NES_KEY_PLAYERS || action < 0 || action >= NES_KEY_ACTIONS) return false;
    // A key outside the scancode range is stored as 0 and written as "None". The table keeps the
    // new value even if the write fails and false is returned.
    g_nes_keys[player][action] = key > 0 && key < SDL_NUM_SCANCODES ? key : 0;
    return set_lines(path, {{player_section(player), {g_nes_action_names[action], key_name(g_nes_keys[player][action])}}});
}

bool bind_nes_reset_player(const char* path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player >= NES_KEY_PLAYERS) return false;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> edits;
    for (int a = 0; a < NES_KEY_ACTIONS; a++) {
        // Players after the second have no default keys, so a reset unbinds all their actions and
        // writes "None" for each.
        g_nes_keys[player][a] = player < 2 ? kPlayerDefaults[player][a] : 0;
        edits.push_back({player_section(player), {g_nes_action_names[a], key_name(g_nes_keys[player][a])}});
    }
    // The player's eight lines go out together, so the file is read and written once.
    return set_lines(path, edits);
}

int bind_nes_camera_get(const char* path, int action)
{
    ensure_loaded(path);
    // A bad action number reads as 0, like an unbound camera key.
    return action >= 0 && action < NES_CAMERA_KEYS ? g_nes_camera_keys[action] : 0;
}

bool bind_nes_camera_set(const char* path, int action, int key)
{
    ensure_loaded(path);
    if (action < 0 || action >= NES_CAMERA_KEYS) return false;
    // Follows the same rule as the player keys: out of range becomes 0, and the table is changed
    // before the file.
    g_nes_camera_keys[action] = key > 0 && key < SDL_NUM_SCANCODES ? key : 0;
    return set_lines(path, {{"camera", {g_nes_camera_names[action], key_name(g_nes_camera_keys[action])}}});
}

bool bind_nes_camera_defaults(const char* path)
{
    ensure_loaded(path);
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> edits;
    for (int a = 0; a < NES_CAMERA_KEYS; a++) {
        // Each table entry is set along with its line, because a missing file would be written
        // from the table.
        g_nes_camera_keys[a] = kCameraDefaults[a];
        edits.push_back({"camera", {g_nes_camera_names[a], key_name(kCameraDefaults[a])}});
    }
    return set_lines(path, edits);
}

void bind_nes_zapper_get(const char* path, bool* mouse, bool* crosshair)
{
    ensure_loaded(path);
    // Either pointer may be null when the caller wants just one switch.
    if (mouse) *mouse = g_nes_zapper[0];
    if (crosshair) *crosshair = g_nes_zapper[1];
}

bool bind_nes_zapper_set(const char* path, bool mouse, bool crosshair)
{
    g_nes_zapper[0] = mouse;
    g_nes_zapper[1] = crosshair;
    // Both switches are passed in one call, so a single write covers the pair.
    return set_lines(path, {{"zapper", {"mouse", mouse ? "true" : "false"}},
                            {"zapper", {"crosshair", crosshair ? "true" : "false"}}});
}
