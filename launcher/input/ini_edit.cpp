// INI line editor and the SNES pad map of config.ini.
//
// The editor reads the whole file, changes or adds one line and writes every
// line back with the file's own line ends. A key matches only when blanks or
// "=" follow it, so "Controls" never matches a "ControlsP2" line. A file that
// cannot be read as text is refused, never replaced; the write goes through
// "<path>.tmp" and a rename, so that a failed write leaves the player's file
// whole. Never interprets values beyond the SNES maps below; the hotkeys'
// defaults are the host's (desktop/config).
#include "launcher/input/ini_edit.h"

#include <SDL.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/config.h"

const char* g_bind_config_path = nullptr;

static const char* config_path() { return g_bind_config_path && *g_bind_config_path ? g_bind_config_path : "config.ini"; }

static unsigned s_generation = 1;
static void trim_all(std::string* s);

unsigned ini_edit_generation() { return s_generation; }

unsigned g_ini_config_reads;
unsigned g_ini_section_scans;

// Readers of config.ini share the editor's refusal of damaged files.
static bool read_whole(const char* path, std::string* text)
{
    g_ini_config_reads++;
    return bind_file_read(path, text) == BIND_FILE_OK;
}

// The config.ini a run reads: the working one, or, while that is missing,
// the one beside a program whose folder cannot be written (the host reads
// that one too, so its keys are the ones in force and the first write to the
// working file starts from it).
static const char* config_read_path(const char* path)
{
    const char* source = config_fallback_source();
    if (!source || !path || std::strcmp(path, config_path()) != 0) return path;
    struct stat st;
    return stat(path, &st) != 0 && stat(source, &st) == 0 ? source : path;
}

static std::vector<std::string> split_lines(const std::string& text)
{
    BindLines lines;
    bind_lines_split(text, &lines);
    return lines.lines;
}

static size_t skip_blanks(const std::string& s, size_t i = 0)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

static bool is_blank_line(const std::string& s)
{
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// What a line heads: HEADER_NONE, a section named *name (HEADER_OPEN), or a
// section whose keys the file's reader ignores (HEADER_REFUSED, *name
// cleared). The host's config.ini has its reader's own rule
// (config_line_section), which refuses "[KeyMap]junk" and an unclosed
// "[KeyMap"; every other file the binding rule that its readers share.
enum HeaderKind { HEADER_NONE, HEADER_OPEN, HEADER_REFUSED };
static HeaderKind header_kind(const std::string& line, std::string* name, int flags)
{
    if (!(flags & INI_EDIT_HOST_CONFIG)) return bind_section_header(line, name) ? HEADER_OPEN : HEADER_NONE;
    size_t begin = 0, len = 0;
    switch (config_line_section(line.data(), line.size(), &begin, &len)) {
    case CONFIG_LINE_OTHER: return HEADER_NONE;
    case CONFIG_LINE_SECTION:
        if (name) *name = line.substr(begin, len);
        return HEADER_OPEN;
    default:
        if (name) name->clear();
        return HEADER_REFUSED;
    }
}

// Whether the file's reader takes "[section]" as that section: a name the
// host's config.ini does not know would hold the new line unread.
static bool section_readable(const std::string& section, int flags)
{
    return !(flags & INI_EDIT_HOST_CONFIG) || config_section_is_read(section.c_str());
}

static bool equal_nocase(const std::string& a, const char* b)
{
    return bind_text_equal_nocase(a.data(), a.size(), b) != 0;
}

// Does line, from i on, hold key followed by optional blanks and "="?
static bool key_at(const std::string& line, size_t i, const char* key, bool exact_case)
{
    size_t n = std::strlen(key);
    if (n == 0 || i > line.size() || line.size() - i < n) return false;
    if (exact_case ? std::strncmp(line.data() + i, key, n) != 0 : strncasecmp(line.data() + i, key, n) != 0)
        return false;
    i = skip_blanks(line, i + n);
    return i < line.size() && line[i] == '=';
}

// A line break (or a NUL, which ends the line for most readers) inside a
// section, key or value would start a line of its own: such text is refused,
// never written.
static bool one_line(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }
static bool one_line(const char* text) { return !text || !std::strpbrk(text, "\r\n"); }

static bool is_comment_of(const std::string& line, const char* key, bool exact_case)
{
    size_t j = skip_blanks(line);
    return j < line.size() && line[j] == '#' && key_at(line, skip_blanks(line, j + 1), key, exact_case);
}

static std::string lower_ascii(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

typedef std::vector<std::pair<size_t, size_t>> Ranges;

// The ranges [begin, end) of every section of that name, header excluded;
// the whole file for a file without sections.
static Ranges section_ranges(const std::vector<std::string>& lines, const std::string& section, bool flat, int flags)
{
    Ranges ranges;
    if (flat) {
        ranges.push_back({0, lines.size()});
        return ranges;
    }
    g_ini_section_scans++;
    std::string name;
    bool open = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const HeaderKind kind = header_kind(lines[i], &name, flags);
        if (kind == HEADER_NONE) continue;
        if (open) ranges.back().second = i;
        open = kind == HEADER_OPEN && equal_nocase(name, section.c_str());
        if (open) ranges.push_back({i + 1, lines.size()});
    }
    return ranges;
}

// Adds the headers among lines [from, to) to the index, where their lines
// place them.
static void index_headers(const std::vector<std::string>& lines, size_t from, size_t to, IniSections* index)
{
    std::string name;
    bool added = false;
    for (size_t i = from; i < to; i++) {
        const HeaderKind kind = header_kind(lines[i], &name, index->flags);
        if (kind == HEADER_NONE) continue;
        auto at = std::lower_bound(index->headers.begin(), index->headers.end(), i,
                                   [](const std::pair<size_t, std::string>& h, size_t line) { return h.first < line; });
        // A refused header ends the section before it and opens none: a line
        // break names no section anyone asks for.
        index->headers.insert(at, {i, kind == HEADER_OPEN ? lower_ascii(name) : std::string("\n")});
        added = true;
    }
    // The cached places in the list have moved.
    if (added) index->places_of.clear();
}

void ini_sections_find(const BindLines& file, IniSections* index, int flags)
{
    g_ini_section_scans++;
    index->flags = flags;
    index->headers.clear();
    index->places_of.clear();
    index_headers(file.lines, 0, file.lines.size(), index);
}

void ini_sections_lines_inserted(const BindLines& file, size_t at, size_t count, IniSections* index)
{
    if (count == 0) return;
    for (auto& h : index->headers)
        if (h.first >= at) h.first += count;
    index_headers(file.lines, at, at + count, index);
}

size_t ini_sections_first(const BindLines& file, const IniSections& index, const char* lower_name, bool prefix)
{
    const size_t n = std::strlen(lower_name);
    for (const auto& h : index.headers)
        if (prefix ? h.second.compare(0, n, lower_name) == 0 : h.second == lower_name) return h.first;
    return file.lines.size();
}

// The ranges of a section from the index. The headers of a name are looked
// for in the index once and remembered: an edit asks for a few names over
// and over.
static Ranges indexed_ranges(const BindLines& file, const IniSections& index, const std::string& section, bool flat)
{
    Ranges ranges;
    if (flat) {
        ranges.push_back({0, file.lines.size()});
        return ranges;
    }
    const std::string key = lower_ascii(section);
    auto cached = index.places_of.find(key);
    if (cached == index.places_of.end()) {
        std::vector<size_t> places;
        for (size_t k = 0; k < index.headers.size(); k++)
            if (index.headers[k].second == key) places.push_back(k);
        cached = index.places_of.emplace(key, std::move(places)).first;
    }
    for (size_t k : cached->second)
        ranges.push_back({index.headers[k].first + 1,
                          k + 1 < index.headers.size() ? index.headers[k + 1].first : file.lines.size()});
    return ranges;
}

static bool is_live_key(const std::string& line, const char* key, int flags)
{
    const bool exact = (flags & INI_EDIT_EXACT_CASE) != 0;
    if (flags & INI_EDIT_BARE_KEY) {
        // The file's own reader takes only "key=" at the start of a line.
        const size_t n = std::strlen(key);
        return n > 0 && line.size() > n && line[n] == '=' &&
               (exact ? std::strncmp(line.data(), key, n) : strncasecmp(line.data(), key, n)) == 0;
    }
    return !line.empty() && line[0] != '#' && key_at(line, skip_blanks(line), key, exact);
}

// Index of the last live line of the key, or lines.size().
static size_t find_live(const std::vector<std::string>& lines, const std::vector<std::pair<size_t, size_t>>& ranges,
                        const char* key, int flags)
{
    size_t live = lines.size();
    for (const auto& r : ranges)
        for (size_t i = r.first; i < r.second; i++)
            if (is_live_key(lines[i], key, flags)) live = i;
    return live;
}

bool ini_lines_set(BindLines* file, const char* section, const char* key, const std::string& line_text, int flags,
                   IniSections* index)
{
    std::vector<std::string>& lines = file->lines;
    const bool exact = (flags & INI_EDIT_EXACT_CASE) != 0;
    const bool flat = (flags & INI_EDIT_NO_SECTIONS) != 0 || !section;
    if (!key || !*key || !one_line(key) || !one_line(section) || !one_line(line_text)) return false;
    std::string skey = key, ssection = section ? section : "";
    if (!flat && !section_readable(ssection, flags)) return false;
    const std::string& new_line = line_text;
    Ranges ranges =
        index ? indexed_ranges(*file, *index, ssection, flat) : section_ranges(lines, ssection, flat, flags);
    // Puts the new line at `at`, keeping the index in step.
    auto insert = [&](size_t at) {
        lines.insert(lines.begin() + static_cast<long>(at), new_line);
        if (index) ini_sections_lines_inserted(*file, at, 1, index);
    };
    size_t live = find_live(lines, ranges, skey.c_str(), flags);
    if (live < lines.size()) {
        lines[live] = new_line;
        return true;
    }
    for (const auto& r : ranges)
        for (size_t i = r.first; i < r.second; i++)
            if (is_comment_of(lines[i], skey.c_str(), exact)) {
                insert(i + 1);
                return true;
            }
    if (flat) {
        insert(lines.size());
        return true;
    }
    if (!ranges.empty()) {
        // The host's config.ini, like its own writer, takes a new key into
        // the last section of the name; other files into the first.
        const auto& r = (flags & INI_EDIT_HOST_CONFIG) ? ranges.back() : ranges.front();
        size_t at = r.first;
        for (size_t i = r.first; i < r.second; i++)
            if (!is_blank_line(lines[i])) at = i + 1;
        insert(at);
        return true;
    }
    const size_t end = lines.size();
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back("[" + ssection + "]");
    lines.push_back(new_line);
    if (index) ini_sections_lines_inserted(*file, end, lines.size() - end, index);
    return true;
}

bool ini_lines_get(const BindLines& file, const char* section, const char* key, std::string* value, int flags,
                   const IniSections* index)
{
    const bool flat = (flags & INI_EDIT_NO_SECTIONS) != 0 || !section;
    if (!key || !*key) return false;
    const std::string ssection = section ? section : "";
    Ranges ranges =
        index ? indexed_ranges(file, *index, ssection, flat) : section_ranges(file.lines, ssection, flat, flags);
    size_t live = find_live(file.lines, ranges, key, flags);
    if (live >= file.lines.size()) return false;
    const std::string& line = file.lines[live];
    std::string v = line.substr(line.find('=') + 1);
    trim_all(&v);
    if (value) *value = v;
    return true;
}

int ini_lines_remove_section(BindLines* file, const char* section, int flags)
{
    std::vector<std::string>& lines = file->lines;
    auto ranges = section_ranges(lines, section ? section : "", false, flags);
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        lines.erase(lines.begin() + static_cast<long>(r->first - 1), lines.begin() + static_cast<long>(r->second));
    return static_cast<int>(ranges.size());
}

int ini_lines_remove_key(BindLines* file, const char* section, const char* key, int flags)
{
    const bool flat = (flags & INI_EDIT_NO_SECTIONS) != 0 || !section;
    std::vector<std::string>& lines = file->lines;
    auto ranges = section_ranges(lines, section ? section : "", flat, flags);
    int removed = 0;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        for (size_t i = r->second; i-- > r->first;)
            if (is_live_key(lines[i], key, flags)) {
                lines.erase(lines.begin() + static_cast<long>(i));
                removed++;
            }
    return removed;
}

bool ini_lines_read(const char* path, BindLines* lines)
{
    std::string text;
    lines->lines.clear();
    lines->crlf = false;
    BindFileStatus st = bind_file_read(config_read_path(path), &text);
    if (st == BIND_FILE_DAMAGED) return false;
    bind_lines_split(text, lines);
    return true;
}

bool ini_set_value(const char* path, const char* section, const char* key, const char* value, int flags)
{
    if (!path || !*path || !section || !key || !*key) return false;
    if (!one_line(section) || !one_line(key) || !one_line(value)) {
        bind_file_set_error("%s: the value of %s holds a line break; nothing was written.", path, key);
        return false;
    }
    BindLines lines;
    if (!ini_lines_read(path, &lines)) return false;
    std::string new_line = std::string(key) + " = " + (value ? value : "");
    if (new_line.size() > 767) new_line.resize(767);
    if (!ini_lines_set(&lines, section, key, new_line, flags)) {
        bind_file_set_error("%s: the section [%s] is not one its reader takes; nothing was written.", path, section);
        return false;
    }
    if (!bind_file_write(path, bind_lines_join(lines))) return false;
    s_generation++;
    return true;
}

char* bind_trim(char* text)
{
    if (!text) return text;
    char* s = text;
    while (*s == ' ' || *s == '\t') s++;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
    if (s != text) std::memmove(text, s, n + 1);
    return text;
}

// ---------------------------------------------------------------------------
// [GamepadMap] Controls, ControlsP2 .. ControlsP8
// ---------------------------------------------------------------------------
static const char* const kDefaultList[BIND_SNES_PAD_ITEMS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};
static const int kRowItem[BIND_SNES_PAD_ITEMS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

static void copy_cut(char* dst, size_t size, const char* src, size_t len)
{
    if (len > size - 1) len = size - 1;
    std::memcpy(dst, src, len);
    dst[len] = 0;
}

static void trim_all(std::string* s)
{
    size_t b = skip_blanks(*s);
    size_t e = s->size();
    while (e > b && std::isspace(static_cast<unsigned char>((*s)[e - 1]))) e--;
    *s = s->substr(b, e - b);
}

// The next item of a comma-separated config.ini list from at, trimmed, and
// at moved past it; empty once the list has run out.
static std::string next_list_item(const std::string& value, size_t* at)
{
    std::string item;
    if (*at <= value.size()) {
        size_t comma = value.find(',', *at);
        item = value.substr(*at, comma == std::string::npos ? std::string::npos : comma - *at);
        *at = comma == std::string::npos ? value.size() + 1 : comma + 1;
    }
    trim_all(&item);
    return item;
}

const char* bind_snes_controls_key(int player)
{
    static const char* const kKeys[BIND_SNES_PLAYERS] = {"Controls",   "ControlsP2", "ControlsP3", "ControlsP4",
                                                         "ControlsP5", "ControlsP6", "ControlsP7", "ControlsP8"};
    return player >= 1 && player < BIND_SNES_PLAYERS ? kKeys[player] : kKeys[0];
}

int bind_snes_row_item(int row) { return row >= 0 && row < BIND_SNES_PAD_ITEMS ? kRowItem[row] : 0; }

void bind_snes_read_controls(int player, char out[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE])
{
    for (int i = 0; i < BIND_SNES_PAD_ITEMS; i++) copy_cut(out[i], BIND_SNES_ITEM_SIZE, kDefaultList[i], std::strlen(kDefaultList[i]));
    std::string text;
    if (!read_whole(config_read_path(config_path()), &text)) return;
    const char* want = bind_snes_controls_key(player);
    bool in_section = false, found = false;
    std::string name, value;
    for (std::string line : split_lines(text)) {
        trim_all(&line);
        if (line.empty() || line[0] == '#') continue;
        if (const HeaderKind kind = header_kind(line, &name, INI_EDIT_HOST_CONFIG)) {
            in_section = kind == HEADER_OPEN && equal_nocase(name, "GamepadMap");
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        if (!equal_nocase(key, want)) continue;
        // The last line of the key is the one the editor replaces.
        value = line.substr(eq + 1);
        found = true;
    }
    if (!found) return;
    size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    size_t pos = 0;
    for (int i = 0; i < BIND_SNES_PAD_ITEMS && pos <= value.size(); i++) {
        const std::string item = next_list_item(value, &pos);
        copy_cut(out[i], BIND_SNES_ITEM_SIZE, item.data(), item.size());
    }
}

bool bind_snes_write_controls(int player, const char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE])
{
    std::string value;
    for (int i = 0; i < BIND_SNES_PAD_ITEMS; i++) {
        if (i) value += ", ";
        value.append(list[i], strnlen(list[i], BIND_SNES_ITEM_SIZE - 1));
    }
    if (value.size() > 767) value.resize(767);
    return ini_set_value(config_path(), "GamepadMap", bind_snes_controls_key(player), value.c_str(),
                         INI_EDIT_HOST_CONFIG);
}

bool bind_snes_reset_controls(int player)
{
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    for (int i = 0; i < BIND_SNES_PAD_ITEMS; i++) copy_cut(list[i], BIND_SNES_ITEM_SIZE, kDefaultList[i], std::strlen(kDefaultList[i]));
    return bind_snes_write_controls(player, list);
}

void bind_snes_controls_view_order(int player, char out[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE])
{
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(player, list);
    for (int r = 0; r < BIND_SNES_PAD_ITEMS; r++) std::memcpy(out[r], list[kRowItem[r]], BIND_SNES_ITEM_SIZE);
}

const char* bind_snes_item_for_input(int type, int index, int sign)
{
    static const char* const kButtons[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                             "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};
    if (type == 0) return "";
    if (type == 1) return index >= 0 && index < 15 ? kButtons[index] : nullptr;
    if (type == 2 && sign >= 0) return index == 4 ? "L2" : index == 5 ? "R2" : nullptr;
    return nullptr;
}

void bind_snes_pad_display_name(const char* item, char* out, int size)
{
    if (!out || size <= 0) return;
    static const struct {
        const char* item;
        const char* shown;
    } kNames[] = {
        {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
        {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},         {"L1", "L1"},
        {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},               {"L2", "L2"},
        {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
    };
    const char* shown = item && *item ? item : "(unbound)";
    if (item && *item)
        for (const auto& n : kNames)
            if (!strcasecmp(item, n.item)) shown = n.shown;
    copy_cut(out, static_cast<size_t>(size), shown, std::strlen(shown));
}

// ---------------------------------------------------------------------------
// [Controller.<guid>]
// ---------------------------------------------------------------------------
int bind_snes_profile_get(const char* guid, const char* key, char* out, int size)
{
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!guid || !*guid || !key || !*key) return 0;
    std::string section = std::string("Controller.") + guid;
    std::string text;
    if (!read_whole(config_read_path(config_path()), &text)) return 0;
    bool in_section = false;
    std::string name;
    for (std::string line : split_lines(text)) {
        size_t b = skip_blanks(line);
        size_t e = line.size();
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) e--;
        line = line.substr(b, e - b);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (const HeaderKind kind = header_kind(line, &name, INI_EDIT_HOST_CONFIG)) {
            in_section = kind == HEADER_OPEN && equal_nocase(name, section.c_str());
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = bind_blank_trimmed(line.substr(0, eq)), v = line.substr(eq + 1);
        if (!equal_nocase(k, key)) continue;
        // The last line of the key wins, as the editor replaces it.
        trim_all(&v);
        copy_cut(out, static_cast<size_t>(size), v.data(), v.size());
    }
    return out[0] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// [KeyMap]
// ---------------------------------------------------------------------------
static const struct {
    const char* name;
    const char* label;
} kHotkeys[BIND_SNES_HOTKEYS] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},     {"Pause", "Shift+P"},       {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},    {"WindowSmaller", ""},      {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},    {"ToggleRenderer", "R"},    {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},       {"Rewind", "F8"},           {"SaveStateMenu", "F7"},
    {"OpenLauncher", "Ctrl+L"},   {"TurboToggle", "F9"},   {"Screenshot", ""},
};

const char* bind_snes_hotkey_name(int hotkey)
{
    return hotkey >= 0 && hotkey < BIND_SNES_HOTKEYS ? kHotkeys[hotkey].name : nullptr;
}

const char* bind_snes_hotkey_default_label(int hotkey)
{
    if (hotkey < 0 || hotkey >= BIND_SNES_HOTKEYS) return "";
    // A key left out of config.ini is what the host binds by default (Rewind
    // is F12 unless the title takes the alternative hotkeys), so the label
    // says what the key will do in the game.
    static char s_host[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
    if (config_default_key_text(kHotkeys[hotkey].name, s_host[hotkey], sizeof s_host[hotkey]) >= 0)
        return s_host[hotkey];
    return kHotkeys[hotkey].label;
}

// Every "key = value" line of config.ini's [KeyMap] in file order, as the
// host reads them (a '#' ends the value); false when the file cannot be read.
template <typename Visit>
static bool each_keymap_line(Visit visit)
{
    std::string text;
    if (!read_whole(config_read_path(config_path()), &text)) return false;
    bool in_section = false;
    std::string name;
    for (std::string line : split_lines(text)) {
        trim_all(&line);
        if (line.empty() || line[0] == '#') continue;
        if (const HeaderKind kind = header_kind(line, &name, INI_EDIT_HOST_CONFIG)) {
            in_section = kind == HEADER_OPEN && equal_nocase(name, "KeyMap");
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = line.substr(skip_blanks(line, eq + 1));
        size_t hash = value.find('#');
        if (hash != std::string::npos) value.resize(hash);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        visit(key, value);
    }
    return true;
}

void bind_snes_read_hotkey_labels(char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE])
{
    for (int i = 0; i < BIND_SNES_HOTKEYS; i++) {
        const char* label = bind_snes_hotkey_default_label(i);
        copy_cut(labels[i], BIND_SNES_HOTKEY_LABEL_SIZE, label, std::strlen(label));
    }
    // Keys of this run that config.ini could not take show as they hold.
    for (int i = 0; i < BIND_SNES_HOTKEYS; i++)
        if (const char* held = config_key_row_override(kHotkeys[i].name)) {
            const char* shown = equal_nocase(held, "None") ? "(unbound)" : held;
            copy_cut(labels[i], BIND_SNES_HOTKEY_LABEL_SIZE, shown, std::strlen(shown));
        }
    each_keymap_line([&](const std::string& key, std::string value) {
        for (int i = 0; i < BIND_SNES_HOTKEYS; i++) {
            if (!equal_nocase(key, kHotkeys[i].name) || config_key_row_override(kHotkeys[i].name)) continue;
            if (value.empty() || equal_nocase(value, "None") || equal_nocase(value, "(unbound)"))
                value = "(unbound)";
            copy_cut(labels[i], BIND_SNES_HOTKEY_LABEL_SIZE, value.data(), value.size());
            break;
        }
    });
}

// ---- the slot keys ----
// The Load and Save lists hold ten keys each, in slot order.
static const int kSlotsPerList = 10;

static bool slot_list_value(bool save, std::string* value)
{
    bool found = false;
    each_keymap_line([&](const std::string& key, const std::string& v) {
        if (!equal_nocase(key, save ? "Save" : "Load")) return;
        *value = v;  // the last line of the key wins, as the host reads it
        found = true;
    });
    return found;
}

void bind_snes_read_slot_key_labels(char labels[BIND_SNES_SLOT_KEYS][BIND_SNES_HOTKEY_LABEL_SIZE])
{
    for (int list = 0; list < 2; list++) {
        char(*out)[BIND_SNES_HOTKEY_LABEL_SIZE] = labels + list * kSlotsPerList;
        std::string value;
        if (!slot_list_value(list == 1, &value)) {
            for (int k = 0; k < kSlotsPerList; k++) {
                char name[64];
                const char* shown = config_default_slot_key_text(list == 1, k, name, sizeof name) > 0 ? name : "(unbound)";
                copy_cut(out[k], BIND_SNES_HOTKEY_LABEL_SIZE, shown, std::strlen(shown));
            }
            continue;
        }
        size_t at = 0;
        for (int k = 0; k < kSlotsPerList; k++) {
            std::string item = next_list_item(value, &at);
            if (item.empty() || equal_nocase(item, "None") || equal_nocase(item, "(unbound)")) item = "(unbound)";
            copy_cut(out[k], BIND_SNES_HOTKEY_LABEL_SIZE, item.data(), item.size());
        }
    }
}

// A key's text for one item of a comma-separated config.ini list: false,
// with the reason kept, for a key whose name holds the list's separator or
// the comment mark and so could not be read back as one item.
static bool list_item_key_text(int key_code, int modifiers, const char* list, char* text, size_t size)
{
    bind_snes_hotkey_text(key_code, modifiers, text, (int)size);
    if (!std::strchr(text, '#') && !std::strchr(text, ',')) return true;
    bind_file_set_error("%s: the key %s cannot be kept in config.ini's %s; the key was left as it was.", config_path(),
                        text, list);
    return false;
}

bool bind_snes_write_slot_key(int slot, int key_code, int modifiers, char* label, int label_size)
{
    if (slot < 0 || slot >= BIND_SNES_SLOT_KEYS) return false;
    char text[64];
    if (!list_item_key_text(key_code, modifiers, "slot-key list", text, sizeof text)) return false;
    char labels[BIND_SNES_SLOT_KEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
    bind_snes_read_slot_key_labels(labels);
    const bool save = slot >= kSlotsPerList;
    std::string value;
    for (int k = 0; k < kSlotsPerList; k++) {
        const char* item = k == slot % kSlotsPerList ? (text[0] ? text : "None") : labels[(save ? kSlotsPerList : 0) + k];
        if (std::strcmp(item, "(unbound)") == 0) item = "None";
        if (k) value += ", ";
        value += item;
    }
    bool ok = ini_set_value(config_path(), "KeyMap", save ? "Save" : "Load", value.c_str(), INI_EDIT_HOST_CONFIG);
    if (ok && label && label_size > 0) {
        const char* shown = text[0] ? text : "(unbound)";
        int cap = label_size < BIND_SNES_HOTKEY_LABEL_SIZE ? label_size : BIND_SNES_HOTKEY_LABEL_SIZE;
        copy_cut(label, static_cast<size_t>(cap), shown, std::strlen(shown));
    }
    return ok;
}

// ---- a player's own keys ----
static uint16_t player_first_command(int player)
{
    return static_cast<uint16_t>(player == 0 ? CMD_CONTROLS_P1 : player == 1 ? CMD_CONTROLS_P2
                                                                             : CMD_CONTROLS_P3 + 12 * (player - 2));
}

bool bind_snes_read_player_keys(int player, char labels[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE])
{
    if (player < 0 || player >= BIND_SNES_PLAYERS) player = 0;
    const char* want = bind_snes_controls_key(player);
    std::string value;
    bool given = false;
    each_keymap_line([&](const std::string& key, const std::string& v) {
        if (!equal_nocase(key, want)) return;
        value = v;  // the last line of the key wins, as the host reads it
        given = true;
    });
    char items[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE];
    size_t at = 0;
    for (int k = 0; k < BIND_SNES_PAD_ITEMS; k++) {
        items[k][0] = 0;
        if (!given) {
            config_default_command_key_text(static_cast<uint16_t>(player_first_command(player) + k), items[k],
                                            sizeof items[k]);
            continue;
        }
        std::string item = next_list_item(value, &at);
        if (equal_nocase(item, "None")) item.clear();
        copy_cut(items[k], BIND_SNES_HOTKEY_LABEL_SIZE, item.data(), item.size());
    }
    for (int r = 0; r < BIND_SNES_PAD_ITEMS; r++) std::memcpy(labels[r], items[kRowItem[r]], BIND_SNES_HOTKEY_LABEL_SIZE);
    return given;
}

bool bind_snes_write_player_key(int player, int row, int key_code, int modifiers)
{
    if (player < 0 || player >= BIND_SNES_PLAYERS || row < 0 || row >= BIND_SNES_PAD_ITEMS) return false;
    char text[64];
    if (!list_item_key_text(key_code, modifiers, "key list", text, sizeof text)) return false;
    char labels[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE];
    bind_snes_read_player_keys(player, labels);
    copy_cut(labels[row], sizeof labels[row], text, std::strlen(text));
    std::string value;
    for (int k = 0; k < BIND_SNES_PAD_ITEMS; k++) {
        int r = 0;
        while (r < BIND_SNES_PAD_ITEMS - 1 && kRowItem[r] != k) r++;
        if (k) value += ", ";
        value += labels[r][0] ? labels[r] : "None";
    }
    return ini_set_value(config_path(), "KeyMap", bind_snes_controls_key(player), value.c_str(), INI_EDIT_HOST_CONFIG);
}

void bind_snes_hotkey_text(int key_code, int modifiers, char* out, int size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!key_code) return;
    const char* key = SDL_GetKeyName(static_cast<SDL_Keycode>(key_code));
    if (!key || !*key) return;
    std::snprintf(out, static_cast<size_t>(size < 64 ? size : 64), "%s%s%s%s", (modifiers & 0xC0) ? "Ctrl+" : "",
                  (modifiers & 0x300) ? "Alt+" : "", (modifiers & 0x3) ? "Shift+" : "", key);
}

bool bind_snes_write_hotkey(int hotkey, int key_code, int modifiers, char* label, int label_size)
{
    const char* name = bind_snes_hotkey_name(hotkey);
    if (!name) return false;
    char text[64];
    bind_snes_hotkey_text(key_code, modifiers, text, sizeof text);
    // The host reads everything after a '#' in config.ini as a comment: a
    // key named so could only be stored cut, as another binding.
    if (std::strchr(text, '#')) {
        bind_file_set_error("%s: the key %s cannot be kept in config.ini (a '#' starts a comment there); the hotkey "
                            "was left as it was.",
                            config_path(), text);
        return false;
    }
    bool ok = ini_set_value(config_path(), "KeyMap", name, text[0] ? text : "None", INI_EDIT_HOST_CONFIG);
    // A key config.ini could not take still holds for this run (the host's
    // next key-map reload binds it), and the page says so; one it took
    // needs no override.
    config_override_key_row(name, ok ? "" : text[0] ? text : "None");
    if (!ok) {
        char why[1200];
        std::snprintf(why, sizeof why, "%s", bind_file_last_error());
        bind_file_set_error("%s The new key applies to this run only.", why);
    }
    if (label && label_size > 0) {
        const char* shown = text[0] ? text : "(unbound)";
        int cap = label_size < BIND_SNES_HOTKEY_LABEL_SIZE ? label_size : BIND_SNES_HOTKEY_LABEL_SIZE;
        copy_cut(label, static_cast<size_t>(cap), shown, std::strlen(shown));
    }
    return ok;
}
