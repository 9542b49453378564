// input.ini pad-binding store. See pad_binds.h for the model.
//
// File dialect (shared with the game runtimes):
//   - lines of up to 255 characters (the rest of a longer line is dropped on
//     reading); blanks at both ends ignored; empty lines and lines beginning
//     with '#' or ';' are comments;
//   - "[name]" opens a section, the name compared lower-cased;
//   - [mapping]          "action = source": the default mapping;
//   - [mapping.<guid>]   one pad: "deadzone", "name_custom", "name" and
//                        action lines;
//   - [gamepads]         "guid = display name";
//   - any other section belongs to the runtime: ignored on reading, kept
//     whole on writing.
// Only the first source of an action line counts (the value is cut at ',');
// "none" and "disabled" mean unbound.
//
// The file is untrusted: every text is cut to its field, numbers are bounded,
// a GUID that could not survive a write and a read back (empty, or with
// characters other than letters, digits, '-' and '_') is refused, and a
// 17th profile is dropped.
#include "launcher/input/pad_binds.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

PadBindStore g_padbind_stores[OUI_PAD_MAX_STORES];

// ---------------------------------------------------------------------------
// The two layouts
// ---------------------------------------------------------------------------
static const char* const kPsxActions[] = {
    "up",    "down",  "left",  "right",    "triangle", "circle",  "cross", "square",
    "l1",    "l2",    "r1",    "r2",       "l3",       "r3",      "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
static const char* const kPsxSources[] = {
    "dpup",   "dpdown",  "dpleft", "dpright",   "y",        "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+",  "leftx-", "leftx+",    "righty-",  "righty+",    "rightx-", "rightx+",
};
static const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
static const char kPsxHeader[] =
    "; Halvard input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

static const char* const kN64Actions[] = {
    "a",       "b",        "z",          "start",       "dpad_up",    "dpad_down",
    "dpad_left", "dpad_right", "l",      "r",           "c_up",       "c_down",
    "c_left",  "c_right",  "stick_up",   "stick_down",  "stick_left", "stick_right",
};
static const char* const kN64Sources[] = {
    "a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+",
};
static const char kN64Header[] =
    "; pellorin input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

static_assert(sizeof kPsxActions / sizeof kPsxActions[0] == 24 && sizeof kPsxSources / sizeof kPsxSources[0] == 24);
static_assert(sizeof kN64Actions / sizeof kN64Actions[0] == 18 && sizeof kN64Sources / sizeof kN64Sources[0] == 18);

const PadBindSpec g_padbind_psx_spec = {kPsxActions, kPsxSources, 24, 0, 4, 10, 9, kPsxHeader, kPsxMarkers};
const PadBindSpec g_padbind_n64_spec = {kN64Actions, kN64Sources, 18, 4, 4, 15, 0, kN64Header, nullptr};

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------
enum { kLineMax = 255, kKeyMax = 31 };
static constexpr size_t kSectionMax = 95;

// Copies at most max_chars characters of src (and never more than size - 1).
static void copy_cut(char* dst, size_t size, const char* src, size_t max_chars)
{
    if (!dst || size == 0) return;
    size_t n = 0;
    if (src)
        while (src[n] && n < max_chars && n < size - 1) n++;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

static void lower(char* s)
{
    for (; *s; s++) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

static void trim_right(char* s)
{
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
}

static char* skip_space(char* s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s))) s++;
    return s;
}

static int layout_action_count(const PadBindSpec* layout)
{
    if (!layout || !layout->action_names || layout->action_count <= 0) return 0;
    return layout->action_count < PADBIND_MAX_ACTIONS ? layout->action_count : PADBIND_MAX_ACTIONS;
}

static const char* layout_default_source(const PadBindSpec* layout, int action)
{
    if (!layout->default_sources || !layout->default_sources[action]) return "";
    return layout->default_sources[action];
}

static int clamp_pct(long v) { return v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v); }

static int layout_deadzone(const PadBindSpec* layout) { return clamp_pct(layout ? layout->default_deadzone : 0); }

// A whole decimal value (optional sign); false leaves *out alone.
static bool parse_decimal(const char* text, long* out)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    end = skip_space(end);
    if (*end) return false;
    *out = v;  // out of range saturates, which the callers clamp anyway
    return true;
}

// The GUID as the store keeps it: lower case, 39 characters at most. False
// for a GUID the file could not hold (it would break its section header or
// its [gamepads] line and never read back).
static bool normalize_guid(const char* guid, char out[PADBIND_GUID_SIZE])
{
    out[0] = 0;
    if (!guid || !*guid) return false;
    copy_cut(out, PADBIND_GUID_SIZE, guid, PADBIND_GUID_SIZE - 1);
    lower(out);
    for (const char* p = out; *p; p++)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_') return (out[0] = 0, false);
    return true;
}

// A display name: control characters become spaces (a line feed would start
// a line of its own in the file), blanks at both ends go (the reader drops
// them), 63 characters at most.
static void take_name(char* dst, const char* src)
{
    char tmp[PADBIND_NAME_SIZE];
    const char* s = src ? src : "";
    while (*s && std::isspace(static_cast<unsigned char>(*s))) s++;
    copy_cut(tmp, sizeof tmp, s, PADBIND_NAME_SIZE - 1);
    for (char* p = tmp; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = ' ';
    trim_right(tmp);
    std::memcpy(dst, tmp, sizeof tmp);
}

static bool is_generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// ---------------------------------------------------------------------------
// Stores and profiles
// ---------------------------------------------------------------------------
PadBindStore* padbind_store_for(const PadBindSpec* layout)
{
    if (!layout) return nullptr;
    for (auto& s : g_padbind_stores)
        if (s.layout == layout) return &s;
    for (auto& s : g_padbind_stores)
        if (!s.layout) {
            std::memset(&s, 0, sizeof s);
            s.layout = layout;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for layout %p \xE2\x80\x94 raise OUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(layout));
    return nullptr;
}

void padbind_forget_stores() { std::memset(g_padbind_stores, 0, sizeof g_padbind_stores); }

void padbind_mapping_defaults(const PadBindSpec* layout, char (*mapping)[PADBIND_SOURCE_SIZE])
{
    if (!mapping) return;
    std::memset(mapping, 0, sizeof(char[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE]));
    int count = layout_action_count(layout);
    for (int a = 0; a < count; a++) copy_cut(mapping[a], PADBIND_SOURCE_SIZE, layout_default_source(layout, a), PADBIND_SOURCE_SIZE - 1);
}

static PadProfile* find_profile(PadBindStore* store, const char* guid)
{
    char key[PADBIND_GUID_SIZE];
    if (!store || !normalize_guid(guid, key)) return nullptr;
    for (auto& p : store->profiles)
        if (p.used && !std::strcmp(p.guid, key)) return &p;
    return nullptr;
}

PadProfile* padbind_profile_claim(PadBindStore* store, const char* guid)
{
    char key[PADBIND_GUID_SIZE];
    // Without a usable GUID there is nothing to key the profile by; taking a
    // slot anyway would fill the store with profiles nobody can find again.
    if (!store || !normalize_guid(guid, key)) return nullptr;
    if (PadProfile* p = find_profile(store, key)) return p;
    int count = layout_action_count(store->layout);
    for (auto& p : store->profiles) {
        if (p.used) continue;
        std::memset(&p, 0, sizeof p);
        p.used = 1;
        p.deadzone = layout_deadzone(store->layout);
        std::memcpy(p.guid, key, sizeof key);
        padbind_mapping_defaults(store->layout, p.mapping);
        for (int a = 0; a < count; a++)
            if (store->mapping[a][0]) std::memcpy(p.mapping[a], store->mapping[a], PADBIND_SOURCE_SIZE);
        return &p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------
void padbind_parse_mapping_line(const PadBindSpec* layout, char (*mapping)[PADBIND_SOURCE_SIZE], const char* key,
                                const char* value)
{
    if (!layout || !mapping || !key) return;
    char k[kKeyMax + 1];
    copy_cut(k, sizeof k, key, kKeyMax);
    lower(k);
    int count = layout_action_count(layout);
    int action = -1;
    for (int a = 0; a < count && action < 0; a++)
        if (layout->action_names[a] && !std::strcmp(k, layout->action_names[a])) action = a;
    if (action < 0) return;
    char v[PADBIND_SOURCE_SIZE];
    copy_cut(v, sizeof v, value, PADBIND_SOURCE_SIZE - 1);
    if (char* comma = std::strchr(v, ',')) *comma = 0;
    trim_right(v);
    char* s = skip_space(v);
    lower(s);
    if (!std::strcmp(s, "none") || !std::strcmp(s, "disabled")) s[0] = 0;
    copy_cut(mapping[action], PADBIND_SOURCE_SIZE, s, PADBIND_SOURCE_SIZE - 1);
}

// Reads one line of at most 255 characters; the rest of a longer line is
// dropped so that its tail never reads as a line of its own.
static bool read_line(FILE* f, char (&line)[kLineMax + 1])
{
    if (!std::fgets(line, sizeof line, f)) return false;
    if (!std::strchr(line, '\n')) {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

static void section_name(const char* line, char (&out)[kSectionMax + 1])
{
    const char* start = line + 1;
    const char* end = std::strchr(start, ']');
    size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
    copy_cut(out, sizeof out, start, n < kSectionMax ? n : kSectionMax);
    lower(out);
}

// Returns whether the file could be opened.
static bool load_file(PadBindStore* store, const char* path)
{
    const PadBindSpec* layout = store->layout;
    padbind_mapping_defaults(layout, store->mapping);
    std::memset(store->profiles, 0, sizeof store->profiles);
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return false;
    enum { kOther, kMapping, kProfile, kGamepads } section = kOther;
    PadProfile* profile = nullptr;
    char raw[kLineMax + 1];
    while (read_line(f, raw)) {
        trim_right(raw);
        char* line = skip_space(raw);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char name[kSectionMax + 1];
            section_name(line, name);
            section = kOther;
            profile = nullptr;
            if (!std::strcmp(name, "mapping")) {
                section = kMapping;
            } else if (!std::strcmp(name, "gamepads")) {
                section = kGamepads;
            } else if (!std::strncmp(name, "mapping.", 8) && name[8]) {
                // Claimed at once, so that an empty section still makes a
                // profile. A 17th profile or a malformed GUID reads as a
                // section of someone else's.
                section = kProfile;
                profile = padbind_profile_claim(store, name + 8);
            }
            continue;
        }
        if (section == kOther) continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = line;
        trim_right(key);
        char* value = skip_space(eq + 1);
        if (section == kMapping) {
            padbind_parse_mapping_line(layout, store->mapping, key, value);
        } else if (section == kProfile) {
            if (!profile) continue;
            char k[kKeyMax + 1];
            copy_cut(k, sizeof k, key, kKeyMax);
            lower(k);
            long v = 0;
            if (!std::strcmp(k, "deadzone")) {
                if (parse_decimal(value, &v)) profile->deadzone = clamp_pct(v);
            } else if (!std::strcmp(k, "name_custom")) {
                if (parse_decimal(value, &v)) profile->name_custom = v != 0;
            } else if (!std::strcmp(k, "name")) {
                // A [gamepads] entry read earlier wins.
                if (!profile->name[0]) take_name(profile->name, value);
            } else {
                padbind_parse_mapping_line(layout, profile->mapping, key, value);
            }
        } else {
            char guid[PADBIND_GUID_SIZE];
            copy_cut(guid, sizeof guid, key, PADBIND_GUID_SIZE - 1);
            if (PadProfile* p = padbind_profile_claim(store, guid)) take_name(p->name, value);
        }
    }
    std::fclose(f);
    return true;
}

void padbind_load(PadBindStore* store, const char* path)
{
    if (store && store->layout) load_file(store, path);
}

bool padbind_repair_dpad(const PadBindSpec* layout, char (*mapping)[PADBIND_SOURCE_SIZE])
{
    if (!layout || !mapping) return false;
    int count = layout_action_count(layout);
    int start = layout->repair_start < 0 ? 0 : layout->repair_start;
    int end = layout->repair_length > 0 ? start + layout->repair_length : start;
    if (end > count) end = count;
    bool changed = false;
    for (int i = start; i < end; i++) {
        const char* own = layout_default_source(layout, i);
        if (!mapping[i][0] || !std::strcmp(mapping[i], own)) continue;
        for (int j = start; j < end; j++) {
            if (j == i) continue;
            const char* other = layout_default_source(layout, j);
            if (!std::strcmp(mapping[i], other) && !std::strcmp(mapping[j], other)) {
                copy_cut(mapping[i], PADBIND_SOURCE_SIZE, own, PADBIND_SOURCE_SIZE - 1);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

static bool file_has_marker(const char* path, const char* const* markers)
{
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    bool found = false;
    char raw[kLineMax + 1];
    while (!found && read_line(f, raw)) {
        const char* line = skip_space(raw);
        for (const char* const* m = markers; *m && !found; m++)
            if (**m && !std::strncmp(line, *m, std::strlen(*m))) found = true;
    }
    std::fclose(f);
    return found;
}

PadBindStore* padbind_open(const PadBindSpec* layout, const char* path)
{
    PadBindStore* store = padbind_store_for(layout);
    if (!store) return nullptr;
    if (store->loaded && path && !std::strcmp(path, store->path)) return store;
    copy_cut(store->path, sizeof store->path, path ? path : "input.ini", PADBIND_PATH_SIZE - 1);
    store->loaded = 0;
    bool exists = load_file(store, store->path);
    bool repaired = padbind_repair_dpad(layout, store->mapping);
    for (auto& p : store->profiles)
        if (p.used && padbind_repair_dpad(layout, p.mapping)) repaired = true;
    if (exists && !repaired) {
        if (!layout->markers || !layout->markers[0] || file_has_marker(store->path, layout->markers)) {
            store->loaded = 1;
            return store;
        }
    }
    padbind_save(store, store->path);
    store->loaded = 1;
    return store;
}

void padbind_reload(const PadBindSpec* layout, const char* path)
{
    PadBindStore* store = padbind_store_for(layout);
    if (!store) return;
    store->loaded = 0;
    padbind_open(layout, path ? path : "input.ini");
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
static bool is_store_section(const char* line)
{
    char name[kSectionMax + 1];
    section_name(line, name);
    return !std::strcmp(name, "mapping") || !std::strncmp(name, "mapping.", 8) || !std::strcmp(name, "gamepads");
}

// The lines of the existing file outside the store's sections, each with a
// line feed; empty lines go. Lines are kept whole, however long.
static std::string kept_lines(const char* path)
{
    std::string kept;
    FILE* f = std::fopen(path, "rb");
    if (!f) return kept;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    bool in_store = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.find_first_not_of(" \t\r\f\v") == std::string::npos) continue;
        if (line[first] == '[') {
            in_store = is_store_section(line.c_str() + first);
            if (in_store) continue;
        } else if (in_store) {
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return kept;
}

static int name_width(const PadBindSpec* layout)
{
    int width = layout->name_width;
    if (width < 1) {
        width = 11;
        for (int a = 0; a < layout_action_count(layout); a++) {
            int len = layout->action_names[a] ? static_cast<int>(std::strlen(layout->action_names[a])) : 0;
            if (len > width) width = len;
        }
    }
    return width < kKeyMax ? width : kKeyMax;  // keeps every line within the reader's 255
}

static void write_actions(FILE* f, const PadBindSpec* layout, int width, const char (*mapping)[PADBIND_SOURCE_SIZE])
{
    for (int a = 0; a < layout_action_count(layout); a++)
        std::fprintf(f, "%-*s = %s\n", width, layout->action_names[a] ? layout->action_names[a] : "",
                     mapping[a][0] ? mapping[a] : "none");
}

// Writes the whole file through "<path>.tmp" and a rename, so that a write
// that fails (a full disk, a read-only folder) leaves the player's file as it
// was.
bool padbind_save(PadBindStore* store, const char* path)
{
    if (!store || !store->layout || !path || !*path) return false;
    const PadBindSpec* layout = store->layout;
    int width = name_width(layout);
    std::string kept = kept_lines(path);

    char tmp[PADBIND_PATH_SIZE + 8];
    int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof tmp) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;

    if (!kept.empty())
        std::fwrite(kept.data(), 1, kept.size(), f);
    else if (layout->header_text)
        std::fputs(layout->header_text, f);

    bool any_name = false;
    for (const auto& p : store->profiles) any_name = any_name || (p.used && p.name[0]);
    if (any_name) {
        std::fputs("[gamepads]\n", f);
        for (const auto& p : store->profiles)
            if (p.used && p.name[0]) std::fprintf(f, "%s = %s\n", p.guid, p.name);
        std::fputs("\n", f);
    }

    std::fputs("[mapping]\n", f);
    write_actions(f, layout, width, store->mapping);
    std::fputs("\n", f);

    for (const auto& p : store->profiles) {
        if (!p.used) continue;
        std::fprintf(f, "[mapping.%s]\n", p.guid);
        std::fprintf(f, "%-*s = %d\n", width, "deadzone", clamp_pct(p.deadzone));
        std::fprintf(f, "%-*s = %d\n", width, "name_custom", p.name_custom ? 1 : 0);
        write_actions(f, layout, width, p.mapping);
        std::fputs("\n", f);
    }

    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp, path) == 0) return true;
    std::remove(tmp);
    return false;
}

void padbind_path_beside(const char* path, const char* file_name, char* out, int size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!file_name || !*file_name) return;
    size_t dir_len = 0;
    if (path)
        for (size_t i = 0; path[i]; i++)
            if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
    std::snprintf(out, static_cast<size_t>(size), "%.*s%s", static_cast<int>(dir_len), path ? path : "", file_name);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
int padbind_profile_count(const PadBindSpec* layout, const char* path)
{
    PadBindStore* store = padbind_open(layout, path);
    if (!store) return 0;
    int n = 0;
    for (const auto& p : store->profiles) n += p.used ? 1 : 0;
    return n;
}

int padbind_profile_at(const PadBindSpec* layout, const char* path, int n, char* guid_out, int guid_size, char* name_out,
                       int name_size)
{
    if (guid_out && guid_size > 0) guid_out[0] = 0;
    if (name_out && name_size > 0) name_out[0] = 0;
    PadBindStore* store = padbind_open(layout, path);
    if (!store || n < 0) return 0;
    for (const auto& p : store->profiles) {
        if (!p.used || n-- > 0) continue;
        if (guid_out && guid_size > 0) copy_cut(guid_out, static_cast<size_t>(guid_size), p.guid, PADBIND_GUID_SIZE);
        if (name_out && name_size > 0) {
            size_t len = std::strlen(p.guid);
            if (!is_generic_name(p.name))
                copy_cut(name_out, static_cast<size_t>(name_size), p.name, PADBIND_NAME_SIZE);
            else if (len >= 8)
                std::snprintf(name_out, static_cast<size_t>(name_size), "Controller \xE2\x80\xA6%s", p.guid + len - 8);
            else
                copy_cut(name_out, static_cast<size_t>(name_size), "Controller", 10);
        }
        return 1;
    }
    return 0;
}

int padbind_profile_deadzone(const PadBindSpec* layout, const char* path, const char* guid)
{
    PadProfile* p = find_profile(padbind_open(layout, path), guid);
    return p ? clamp_pct(p->deadzone) : layout_deadzone(layout);
}

void padbind_profile_name(const PadBindSpec* layout, const char* path, const char* guid, char* out, int size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (PadProfile* p = find_profile(padbind_open(layout, path), guid))
        copy_cut(out, static_cast<size_t>(size), p->name, PADBIND_NAME_SIZE);
}

int padbind_profile_name_custom(const PadBindSpec* layout, const char* path, const char* guid)
{
    PadProfile* p = find_profile(padbind_open(layout, path), guid);
    return p && p->name_custom ? 1 : 0;
}

void padbind_binding_text(const PadBindSpec* layout, const char* path, const char* guid, int action, char* out, int size)
{
    if (!out || size <= 0) return;
    PadBindStore* store = padbind_open(layout, path);
    const char* text = "(unbound)";
    if (action >= 0 && action < layout_action_count(layout)) {
        PadProfile* p = find_profile(store, guid);
        if (p && p->mapping[action][0])
            text = p->mapping[action];
        else if (store && store->mapping[action][0])
            text = store->mapping[action];
        else if (layout_default_source(layout, action)[0])
            text = layout_default_source(layout, action);
    }
    copy_cut(out, static_cast<size_t>(size), text, PADBIND_SOURCE_SIZE);
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------
void padbind_remember_pad(const PadBindSpec* layout, const char* path, const char* guid, const char* name, int deadzone)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    if (!is_generic_name(name) && (!p->name_custom || !p->name[0])) take_name(p->name, name);
    if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
    padbind_save(store, store->path);
}

void padbind_rename(const PadBindSpec* layout, const char* path, const char* guid, const char* name)
{
    if (!guid || !*guid || !name || !*name) return;
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    take_name(p->name, name);
    p->name_custom = 1;
    padbind_save(store, store->path);
}

void padbind_profile_save(const PadBindSpec* layout, const char* path, const char* guid, const char* name,
                          int name_custom, int deadzone)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    if (name && *name) take_name(p->name, name);
    p->name_custom = name_custom ? 1 : 0;
    if (deadzone < 0) deadzone = layout->default_deadzone < 0 ? 0 : layout->default_deadzone;
    p->deadzone = deadzone > 100 ? 100 : deadzone;
    padbind_save(store, store->path);
}

void padbind_profile_reset(const PadBindSpec* layout, const char* path, const char* guid)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    padbind_mapping_defaults(layout, p->mapping);
    padbind_save(store, store->path);
}

void padbind_profile_delete(const PadBindSpec* layout, const char* path, const char* guid)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = find_profile(store, guid);
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    padbind_save(store, store->path);
}

void padbind_set_captured(const PadBindSpec* layout, const char* path, const char* guid, int action, int type, int index,
                          int sign)
{
    if (action < 0 || action >= layout_action_count(layout)) return;
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    char* entry = p->mapping[action];
    entry[0] = 0;
    if (type == 1) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index))
                            : nullptr;
        copy_cut(entry, PADBIND_SOURCE_SIZE, s ? s : "", PADBIND_SOURCE_SIZE - 1);
    } else if (type == 2) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                            ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index))
                            : nullptr;
        std::snprintf(entry, PADBIND_SOURCE_SIZE, "%s%s", s ? s : "axis", sign < 0 ? "-" : "+");
    }
    padbind_save(store, store->path);
}

// ---------------------------------------------------------------------------
// Console wrappers
// ---------------------------------------------------------------------------
static const PadBindSpec* const kPsx = &g_padbind_psx_spec;
static const PadBindSpec* const kN64 = &g_padbind_n64_spec;

int padbind_psx_deadzone(const char* path, const char* guid) { return padbind_profile_deadzone(kPsx, path, guid); }
void padbind_psx_delete(const char* path, const char* guid) { padbind_profile_delete(kPsx, path, guid); }
void padbind_psx_reload(const char* path) { padbind_reload(kPsx, path); }
int padbind_psx_profile_at(const char* path, int n, char* guid_out, int guid_size, char* name_out, int name_size)
{
    return padbind_profile_at(kPsx, path, n, guid_out, guid_size, name_out, name_size);
}
int padbind_psx_count(const char* path) { return padbind_profile_count(kPsx, path); }
void padbind_psx_binding_text(const char* path, const char* guid, int action, char* out, int size)
{
    padbind_binding_text(kPsx, path, guid, action, out, size);
}
void padbind_psx_name(const char* path, const char* guid, char* out, int size)
{
    padbind_profile_name(kPsx, path, guid, out, size);
}
int padbind_psx_name_custom(const char* path, const char* guid) { return padbind_profile_name_custom(kPsx, path, guid); }
void padbind_psx_remember(const char* path, const char* guid, const char* name, int deadzone)
{
    padbind_remember_pad(kPsx, path, guid, name, deadzone);
}
void padbind_psx_rename(const char* path, const char* guid, const char* name) { padbind_rename(kPsx, path, guid, name); }
void padbind_psx_reset(const char* path, const char* guid) { padbind_profile_reset(kPsx, path, guid); }
void padbind_psx_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone)
{
    padbind_profile_save(kPsx, path, guid, name, name_custom, deadzone);
}
void padbind_psx_set_captured(const char* path, const char* guid, int action, int type, int index, int sign)
{
    padbind_set_captured(kPsx, path, guid, action, type, index, sign);
}

void padbind_n64_delete(const char* path, const char* guid) { padbind_profile_delete(kN64, path, guid); }
void padbind_n64_reload(const char* path) { padbind_reload(kN64, path); }
int padbind_n64_name_custom(const char* path, const char* guid) { return padbind_profile_name_custom(kN64, path, guid); }
void padbind_n64_remember(const char* path, const char* guid, const char* name, int deadzone)
{
    padbind_remember_pad(kN64, path, guid, name, deadzone);
}
void padbind_n64_rename(const char* path, const char* guid, const char* name) { padbind_rename(kN64, path, guid, name); }
void padbind_n64_reset(const char* path, const char* guid) { padbind_profile_reset(kN64, path, guid); }
void padbind_n64_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone)
{
    padbind_profile_save(kN64, path, guid, name, name_custom, deadzone);
}
void padbind_n64_set_captured(const char* path, const char* guid, int action, int type, int index, int sign)
{
    padbind_set_captured(kN64, path, guid, action, type, index, sign);
}
void padbind_n64_binding_text(const char* path, const char* guid, int action, char* out, int size)
{
    padbind_binding_text(kN64, path, guid, action, out, size);
}
void padbind_n64_path(const char* path, char* out, int size) { padbind_path_beside(path, "input.ini", out, size); }
