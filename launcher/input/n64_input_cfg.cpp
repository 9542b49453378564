// N64 input.cfg. Owns the binding tables of both devices and edits the file
// one line per binding, keeping comments and lines of other tools; the pad
// store of the N64 profile (input.ini) is not here.
#include "launcher/input/n64_input_cfg.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"

// Keeps the N64 bindings in memory and carries them to and from a text file with one line for each
// binding. The tables start as the built-in defaults, and the lines that parse are laid over them.
// A second copy, s_file, holds what the file is known to contain: an edit changes the live table,
// and flush then writes the entries that differ from that copy. The get, set and reset calls open
// the file on first use and work on the loaded tables from then on. These names are the file's key
// text, in the order of the input numbers.
const char* const g_n64_input_names[N64_INPUTS] = {
    "A",       "B",       "Z",       "START",    "DPAD_UP",  "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT",  "L",
    "R",       "C_UP",    "C_DOWN",  "C_LEFT",   "C_RIGHT",  "STICK_UP",   "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
static const char* const kDevices[N64_DEVICES] = {"kb", "pad"};
// The index is the binding kind, so the order must match the N64_* kinds: kind 4 is "axis-", and
// {4, 3} is written as "axis-:3".
static const char* const kKinds[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Ordered by device, input and slot, in step with kDevices and g_n64_input_names. {0, -1} is an
// unbound slot; only Z and START on the keyboard and Z on the pad have a second default.
static const N64Binding kDefaults[N64_DEVICES][N64_INPUTS][N64_SLOTS] = {
    {
        {{1, 27}, {0, -1}},  {{1, 29}, {0, -1}},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}},
        {{1, 82}, {0, -1}},  {{1, 81}, {0, -1}},  {{1, 80}, {0, -1}},  {{1, 79}, {0, -1}},
        {{1, 20}, {0, -1}},  {{1, 8}, {0, -1}},   {{1, 12}, {0, -1}},  {{1, 14}, {0, -1}},
        {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}},  {{1, 26}, {0, -1}},  {{1, 22}, {0, -1}},
        {{1, 4}, {0, -1}},   {{1, 7}, {0, -1}},
    },
    {
        {{2, 0}, {0, -1}},  {{2, 1}, {0, -1}},  {{3, 4}, {3, 5}},   {{2, 6}, {0, -1}},  {{2, 11}, {0, -1}},
        {{2, 12}, {0, -1}}, {{2, 13}, {0, -1}}, {{2, 14}, {0, -1}}, {{2, 9}, {0, -1}},  {{2, 10}, {0, -1}},
        {{4, 3}, {0, -1}},  {{3, 3}, {0, -1}},  {{4, 2}, {0, -1}},  {{3, 2}, {0, -1}},  {{4, 1}, {0, -1}},
        {{3, 1}, {0, -1}},  {{4, 0}, {0, -1}},  {{3, 0}, {0, -1}},
    },
};

N64Binding g_n64_binds[N64_DEVICES][N64_INPUTS][N64_SLOTS];
bool g_n64_binds_loaded;
static N64Binding s_file[N64_DEVICES][N64_INPUTS][N64_SLOTS];
// While this is false, flush cannot tell what the file holds and treats all 72 bindings (2 x 18 x
// 2) as changed.
static bool s_file_known;

static const char kHeader[] =
    "# Brightfen input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

static const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

// A binding as it is kept: kinds out of range and key code 0 are unbound.
static N64Binding normalized(int kind, int code)
{
    // Code 0 is refused for keys alone, because button 0 and axis 0 are real: (2, 0) stays as it
    // is and (1, 0) becomes {0, -1}. Button and axis codes have no upper limit here.
    if (kind < 1 || kind > 7 || code < 0 || (kind == N64_KEY && (code == 0 || code >= SDL_NUM_SCANCODES)))
        return {0, -1};
    return {kind, code};
}

static bool same(const N64Binding& a, const N64Binding& b) { return a.kind == b.kind && a.code == b.code; }

static bool parse_decimal(const std::string& s, int* out)
{
    // Nine digits reach 999999999 at most, which fits an int, so atoi cannot overflow. An empty
    // text, a sign or a blank is refused as well.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *out = std::atoi(s.c_str());
    return true;
}

// Builds for example "pad.C_UP.0". Reading, whole-file writing and line edits all take their keys
// from here, which keeps the spellings equal.
static std::string key_of(int d, int i, int s)
{
    return std::string(kDevices[d]) + "." + g_n64_input_names[i] + "." + std::to_string(s);
}

void bind_n64_cfg_load(const char* path)
{
    // The defaults go in first, so a file that cannot be read, or an input without a line, leaves
    // them standing. s_file is not updated here; bind_n64_cfg_open does that.
    std::memcpy(g_n64_binds, kDefaults, sizeof g_n64_binds);
    std::string text;
    if (bind_file_read(path_or_default(path), &text) != BIND_FILE_OK) return;
    BindLines lines;
    bind_lines_split(text, &lines);
    // Marks the slots that a valid line has set, so that the pass after the loop can tell a listed
    // binding from a default.
    bool seen[N64_DEVICES][N64_INPUTS][N64_SLOTS] = {};
    for (std::string line : lines.lines) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), field = line.substr(eq + 1);
        // A key's line is its own key as the writer spells it: a slot of
        // "00" or a blank before "=" is another key, which an edit would
        // never replace, so reading it would hide every edit of the binding.
        static std::string s_keys[N64_DEVICES][N64_INPUTS][N64_SLOTS];
        // The keys are built once, by the first line that gets this far. A built key is never
        // empty, so an empty first entry means there are none yet.
        if (s_keys[0][0][0].empty())
            for (int d = 0; d < N64_DEVICES; d++)
                for (int i = 0; i < N64_INPUTS; i++)
                    for (int k = 0; k < N64_SLOTS; k++) s_keys[d][i][k] = key_of(d, i, k);
        int device = -1, in = -1, slot = -1;
        for (int d = 0; d < N64_DEVICES; d++)
            for (int i = 0; i < N64_INPUTS; i++)
                for (int k = 0; k < N64_SLOTS; k++)
                    if (key == s_keys[d][i][k]) device = d, in = i, slot = k;
        if (device < 0) continue;
        N64Binding b = {0, -1};
        // "none" needs no parsing but still counts as a listed slot, so it replaces a default with
        // unbound. A field that does not parse skips the line and leaves the slot as it was.
        if (field != "none") {
            size_t colon = field.find(':');
            int code = 0, kind = -1;
            if (colon == std::string::npos || !parse_decimal(field.substr(colon + 1), &code)) continue;
            // Starts at 1, so a field such as "none:5" matches no kind and its line is skipped.
            for (int k = 1; k < 8; k++)
                if (field.compare(0, colon, kKinds[k]) == 0 && std::strlen(kKinds[k]) == colon) kind = k;
            if (kind < 0) continue;
            b = normalized(kind, code);
        }
        // When a slot is listed twice, the later line wins.
        g_n64_binds[device][in][slot] = b;
        seen[device][in][slot] = true;
    }
    // A file that lists slot 0 of an input and not slot 1 means "slot 0
    // only", as a slot 0 line once cleared slot 1, now whatever the order.
    for (int d = 0; d < N64_DEVICES; d++)
        for (int i = 0; i < N64_INPUTS; i++)
            if (seen[d][i][0] && !seen[d][i][1]) g_n64_binds[d][i][1] = {0, -1};
}

static std::string field_of(const N64Binding& b)
{
    // Keeps the index into kKinds in range; {1, 27} becomes "key:27".
    if (b.kind < 1 || b.kind > 7) return "none";
    return std::string(kKinds[b.kind]) + ":" + std::to_string(b.code);
}


// Call this only when the tables and the file agree, after a full read or a successful write.
// Calling it earlier would make flush skip bindings that never reached the file.
static void remember_file()
{
    std::memcpy(s_file, g_n64_binds, sizeof s_file);
    s_file_known = true;
}

static std::string whole_text()
{
    // With the defaults this gives 39 binding lines: 36 for slot 0 and 3 for the second slots that
    // are bound.
    std::string out = kHeader;
    for (int d = 0; d < N64_DEVICES; d++)
        for (int i = 0; i < N64_INPUTS; i++)
            for (int s = 0; s < N64_SLOTS; s++) {
                const N64Binding& b = g_n64_binds[d][i][s];
                // An unbound slot 1 needs no line (slot 0's line implies it);
                // an unbound slot 0 is written, so that it stays unbound.
                if (b.kind == N64_NONE && s == 1) continue;
                out += key_of(d, i, s) + "=" + field_of(b) + "\n";
            }
    return out;
}

bool bind_n64_cfg_save(const char* path)
{
    // A failed write leaves s_file alone, so the differences remain for a later flush to write.
    if (!bind_file_replace(path_or_default(path), whole_text())) return false;
    remember_file();
    return true;
}

void bind_n64_cfg_open(const char* path)
{
    std::string text;
    BindFileStatus st = bind_file_read(path_or_default(path), &text);
    bind_n64_cfg_load(path);
    // Cleared before the save, so that a failed first write leaves the file's content marked
    // unknown. A damaged file ends in the same state, with the defaults in memory and nothing
    // written.
    s_file_known = false;
    if (st == BIND_FILE_MISSING) bind_n64_cfg_save(path);
    else if (st == BIND_FILE_OK) remember_file();
    // Set even when the read or the write failed, so later calls do not repeat the open.
    g_n64_binds_loaded = true;
}

static void ensure_loaded(const char* path)
{
    // The path matters for loading on the first call only; the tables are not read again when a
    // later call names another file.
    if (!g_n64_binds_loaded) bind_n64_cfg_open(path);
}

void bind_n64_cfg_get(const char* path, int device, int input, int slot, int* kind, int* code)
{
    // Filled before the range check, so a bad index reads as unbound. Either pointer may be null.
    if (kind) *kind = 0;
    if (code) *code = -1;
    ensure_loaded(path);
    if (device < 0 || device >= N64_DEVICES || input < 0 || input >= N64_INPUTS || slot < 0 || slot >= N64_SLOTS) return;
    if (kind) *kind = g_n64_binds[device][input][slot].kind;
    if (code) *code = g_n64_binds[device][input][slot].code;
}

static bool flush(const char* path)
{
    path = path_or_default(path);
    std::string text;
    // Each edit starts from the file as it is now, so lines that were changed elsewhere since the
    // last read are carried over.
    switch (bind_file_read(path, &text)) {
    case BIND_FILE_DAMAGED: return false;
    case BIND_FILE_MISSING: return bind_n64_cfg_save(path);
    case BIND_FILE_OK: break;
    }
    BindLines lines;
    bind_lines_split(text, &lines);
    bool changed = false;
    for (int d = 0; d < N64_DEVICES; d++)
        for (int i = 0; i < N64_INPUTS; i++)
            for (int s = 0; s < N64_SLOTS; s++) {
                const N64Binding& b = g_n64_binds[d][i][s];
                // Compares with the remembered state and not with the file's text, so a binding
                // this module did not change keeps its line.
                if (s_file_known && same(s_file[d][i][s], b)) continue;
                const int flags = INI_EDIT_NO_SECTIONS | INI_EDIT_EXACT_CASE | INI_EDIT_BARE_KEY;
                std::string key = key_of(d, i, s);
                ini_lines_set(&lines, nullptr, key.c_str(), key + "=" + field_of(b), flags);
                changed = true;
                // A slot 0 line alone reads as "slot 1 unbound": a bound slot 1
                // that the file does not list yet gets its own line.
                std::string other = key_of(d, i, 1);
                // Example: a file without START lines loads the defaults 40 and 88. Setting slot 0
                // to 41 writes "kb.START.0=key:41", which alone would clear slot 1 on the next
                // load, so "kb.START.1=key:88" is added too.
                const N64Binding& b1 = g_n64_binds[d][i][1];
                if (s == 0 && b1.kind != N64_NONE && !ini_lines_get(lines, nullptr, other.c_str(), nullptr, flags))
                    ini_lines_set(&lines, nullptr, other.c_str(), other + "=" + field_of(b1), flags);
            }
    // With no differences nothing is written and the call still succeeds.
    if (changed && !bind_file_write(path, bind_lines_join(lines))) return false;
    remember_file();
    return true;
}

bool bind_n64_cfg_set(const char* path, int device, int input, int slot, int kind, int code)
{
    ensure_loaded(path);
    if (device < 0 || device >= N64_DEVICES || input < 0 || input >= N64_INPUTS || slot < 0 || slot >= N64_SLOTS)
        return false;
    // The load has to come before this store, or it would overwrite the new binding. If the write
    // then fails, the table keeps the binding and the caller gets false.
    g_n64_binds[device][input][slot] = normalized(kind, code);
    return flush(path);
}

bool bind_n64_cfg_reset(const char* path, int device)
{
    ensure_loaded(path);
    if (device < 0 || device >= N64_DEVICES) return false;
    // Copies both slots of all inputs of one device; flush then writes just those that differ from
    // the remembered file.
    std::memcpy(g_n64_binds[device], kDefaults[device], sizeof g_n64_binds[device]);
    return flush(path);
}

void bind_n64_cfg_label(int kind, int code, char* out, int size)
{
    if (!out || size <= 0) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                             "Start", "L3", "R3",     "LB",         "RB",         "D-Pad Up",
                                             "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // SDL's vertical stick axes grow downward, so axis 1 is "Down" here and "Up" in kNeg. The
    // triggers have one direction, so both tables give them the same text.
    static const char* const kPos[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kNeg[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    size_t n = (size_t)size;
    switch (kind) {
    case N64_KEY: {
        // The range is checked before the cast. A key that SDL has no name for is shown by number,
        // such as "Key 300".
        const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : "";
        if (name && *name) std::snprintf(out, n, "%s", name);
        else std::snprintf(out, n, "Key %d", code);
        break;
    }
    case N64_BUTTON: std::snprintf(out, n, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case N64_AXIS_POS: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kPos[code] : "Axis+"); break;
    case N64_AXIS_NEG: std::snprintf(out, n, "%s", code >= 0 && code < 6 ? kNeg[code] : "Axis-"); break;
    case N64_JOYBTN: std::snprintf(out, n, "Btn %d", code); break;
    case N64_JOYAXIS_POS: std::snprintf(out, n, "Axis %d+", code); break;
    case N64_JOYAXIS_NEG: std::snprintf(out, n, "Axis %d-", code); break;
    // Kind 0 and unknown kinds get a fixed mark, so the text is not left empty.
    default: std::snprintf(out, n, "\xE2\x80\x94"); break;
    }
}
