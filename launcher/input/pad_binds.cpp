// input.ini pad-binding store. See pad_binds.h for the model.
//
// File dialect (shared with the game runtimes):
//   - blanks at both ends of a line ignored; empty lines and lines beginning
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
// 17th profile is not loaded. A file that is not text is refused whole.
//
// Saving edits the file line by line: a line whose meaning did not change is
// left byte for byte (its further sources, its spacing, the comments around
// it), and so are a 17th pad's sections and every line the store does not
// own. Only a missing file is written whole.
#include "launcher/input/pad_binds.h"

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Holds one store per layout address, each with a default mapping and a set of pad profiles, and
// keeps them in step with an ini file. Queries and edits by path go through padbind_open, which
// hands back the loaded store when the path matches and otherwise reads the file, repairs it and
// may write it. An edit finds or claims a profile by its normalized GUID, changes it in memory,
// then saves by rereading the file and replacing the lines whose meaning differs. Profile pointers
// point into this array, so loading, deleting or forgetting changes what they show.
PadBindStore g_padbind_stores[OUI_PAD_MAX_STORES];

// ---------------------------------------------------------------------------
// The two layouts
// ---------------------------------------------------------------------------
static const char* const kPsxActions[] = {
    "up",    "down",  "left",  "right",    "triangle", "circle",  "cross", "square",
    "l1",    "l2",    "r1",    "r2",       "l3",       "r3",      "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
// Paired with kPsxActions by index: entry 4 makes "triangle" default to "y", entry 9 makes "l2"
// default to "lefttrigger". Adding or moving an action means the same change here.
static const char* const kPsxSources[] = {
    "dpup",   "dpdown",  "dpleft", "dpright",   "y",        "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+",  "leftx-", "leftx+",    "righty-",  "righty+",    "rightx-", "rightx+",
};
// Line prefixes that show a file already has stick actions. When no line starts with one of them,
// padbind_open saves the store back, which adds the missing action lines. The null entry ends the
// list.
static const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
// Goes out only when a whole file is written. The reader skips [controller], so its values can be
// edited by hand without this store touching them.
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
// Paired with kN64Actions by index, so "z" at 2 defaults to "lefttrigger+" and "c_up" at 10 to
// "righty-".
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

// The layouts below state their action counts as plain numbers. These checks stop the build when a
// table grows or shrinks without its partner and its count.
static_assert(sizeof kPsxActions / sizeof kPsxActions[0] == 24 && sizeof kPsxSources / sizeof kPsxSources[0] == 24);
static_assert(sizeof kN64Actions / sizeof kN64Actions[0] == 18 && sizeof kN64Sources / sizeof kN64Sources[0] == 18);

// Stores are matched by the address of these objects, so a copy of a layout would take a store of
// its own. The repair range covers the four d-pad actions: indexes 0 to 3 here, 4 to 7 for the
// N64. The N64 layout has no markers, so an existing file of its kind is rewritten on opening only
// after a repair.
const PadBindLayout g_padbind_psx_layout = {kPsxActions, kPsxSources, 24, 0, 4, 10, 9, kPsxHeader, kPsxMarkers};
const PadBindLayout g_padbind_n64_layout = {kN64Actions, kN64Sources, 18, 4, 4, 15, 0, kN64Header, nullptr};

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------
enum { kLineMax = 255, kKeyMax = 31 };
// Leaves ample room for "mapping." (8 characters) and a GUID of 39.
static constexpr size_t kSectionMax = 95;

// Copies at most max_chars characters of src (and never more than size - 1).
static void copy_cut(char* dst, size_t size, const char* src, size_t max_chars)
{
    // With no room even for the terminator nothing can be written, so the destination is left
    // alone.
    if (!dst || size == 0) return;
    size_t n = 0;
    // A null source ends up as an empty string. The source must be terminated, because src[n] is
    // read before the limits are tested.
    if (src)
        while (src[n] && n < max_chars && n < size - 1) n++;
    // Skipping the copy at length 0 also keeps a null source away from memcpy.
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

static void lower(char* s)
{
    // The cast matters: tolower on a negative char, as bytes above 0x7f can be, is undefined.
    for (; *s; s++) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

static void trim_right(char* s)
{
    // Takes off every kind of white space, a carriage return included, by moving the terminator
    // back in place.
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = 0;
}

static char* skip_space(char* s)
{
    while (*s && std::isspace(static_cast<unsigned char>(*s))) s++;
    // The result points into the same buffer, so it lives only as long as that buffer and is not a
    // copy.
    return s;
}

// Spaces and tabs only, as the line editor skips them: a line or a key it
// would not take for a key's line is not one here either.
static char* skip_blanks(char* s)
{
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

static void trim_blanks_right(char* s)
{
    // Used for keys, where other white space has to stay and make the key differ, to match
    // skip_blanks.
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
}

static int layout_action_count(const PadBindLayout* layout)
{
    // Returning 0 for a missing layout or name table makes each loop over the actions do nothing,
    // so callers need no check of their own. The upper bound is the number of rows in a mapping
    // array; a larger count would run past it.
    if (!layout || !layout->action_names || layout->action_count <= 0) return 0;
    return layout->action_count < PADBIND_MAX_ACTIONS ? layout->action_count : PADBIND_MAX_ACTIONS;
}

static const char* layout_default_source(const PadBindLayout* layout, int action)
{
    // The action must already be within layout_action_count. The result is never null, so callers
    // may test its first character directly.
    if (!layout->default_sources || !layout->default_sources[action]) return "";
    return layout->default_sources[action];
}

// Works on a long so that a value strtol saturated is bounded before it is narrowed: 250 gives
// 100, -5 gives 0.
static int clamp_pct(long v) { return v < 0 ? 0 : v > 100 ? 100 : static_cast<int>(v); }

static int layout_deadzone(const PadBindLayout* layout) { return clamp_pct(layout ? layout->default_deadzone : 0); }

// A whole decimal value (optional sign); false leaves *out alone.
static bool parse_decimal(const char* text, long* out)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // No digits were found, as in "abc"; strtol would report that as a plain 0.
    if (end == text) return false;
    end = skip_space(end);
    // Anything but white space after the digits refuses the value: "12 " is 12, while "12px" and
    // "3.5" are refused.
    if (*end) return false;
    *out = v;  // out of range saturates, which the callers clamp anyway
    return true;
}

// The GUID as the store keeps it: lower case, 39 characters at most. False
// for a GUID the file could not hold (it would break its section header or
// its [gamepads] line and never read back).
static bool normalize_guid(const char* guid, char out[PADBIND_GUID_SIZE])
{
    // Cleared first, so that out is a valid empty string on each failing return.
    out[0] = 0;
    if (!guid || !*guid) return false;
    // A longer GUID is cut rather than refused, so two that agree in their first 39 characters
    // name the same profile. SDL's text form has 32 digits and fits.
    copy_cut(out, PADBIND_GUID_SIZE, guid, PADBIND_GUID_SIZE - 1);
    // Section names are lower-cased on reading; a key kept in mixed case would not match its own
    // section after a reload.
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
    // Working in a local buffer lets src point at the name being replaced. The destination must
    // hold PADBIND_NAME_SIZE bytes, as the whole buffer is copied at the end.
    char tmp[PADBIND_NAME_SIZE];
    const char* s = src ? src : "";
    while (*s && std::isspace(static_cast<unsigned char>(*s))) s++;
    copy_cut(tmp, sizeof tmp, s, PADBIND_NAME_SIZE - 1);
    for (char* p = tmp; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = ' ';
    // Has to follow the cut and the replacement, since both can leave a blank at the end. Without
    // it the name would differ from what the reader gets back.
    trim_right(tmp);
    std::memcpy(dst, tmp, sizeof tmp);
}

// Tells whether a name is worth keeping or showing. The comparison is exact, so "gamepad" in lower
// case counts as a real name.
static bool is_generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// ---------------------------------------------------------------------------
// Stores and profiles
// ---------------------------------------------------------------------------
PadBindStore* padbind_store_for(const PadBindLayout* layout)
{
    // A null layout marks a free slot, so looking one up would match an unused store.
    if (!layout) return nullptr;
    for (auto& s : g_padbind_stores)
        if (s.layout == layout) return &s;
    // Runs only after the whole array was searched for the layout; taking the first free slot
    // earlier could give one layout two stores.
    for (auto& s : g_padbind_stores)
        if (!s.layout) {
            // Starts the store with loaded at 0 and an empty path, which makes the next
            // padbind_open read the file.
            std::memset(&s, 0, sizeof s);
            s.layout = layout;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for layout %p \xE2\x80\x94 raise OUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(layout));
    return nullptr;
}

// Frees each slot by clearing its layout. Changes not yet saved are lost, and store pointers held
// by callers then refer to empty stores.
void padbind_forget_stores() { std::memset(g_padbind_stores, 0, sizeof g_padbind_stores); }

// The array must have PADBIND_MAX_ACTIONS rows, because all of them are cleared, including those
// past the layout's count. With a null layout every action ends up unbound.
void padbind_mapping_defaults(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE])
{
    if (!mapping) return;
    std::memset(mapping, 0, sizeof(char[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE]));
    int count = layout_action_count(layout);
    for (int a = 0; a < count; a++) copy_cut(mapping[a], PADBIND_SOURCE_SIZE, layout_default_source(layout, a), PADBIND_SOURCE_SIZE - 1);
}

// Accepts a null store, so the result of padbind_open can be passed in unchecked. The GUID is
// normalized first, so upper case or an overlong form finds the same profile. Nothing is created
// here; padbind_profile_claim does that.
static PadProfile* find_profile(PadBindStore* store, const char* guid)
{
    char key[PADBIND_GUID_SIZE];
    if (!store || !normalize_guid(guid, key)) return nullptr;
    for (auto& p : store->profiles)
        if (p.used && !std::strcmp(p.guid, key)) return &p;
    return nullptr;
}

// Returns the pad's existing profile untouched, or sets up the first free slot for it. The result
// is null when the store is null, the GUID is refused or all slots are taken. Nothing is saved, so
// callers that change the file must save afterwards.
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
        // A new profile starts from the layout's deadzone; a "deadzone" line or the caller's value
        // replaces it later.
        p.deadzone = layout_deadzone(store->layout);
        std::memcpy(p.guid, key, sizeof key);
        padbind_mapping_defaults(store->layout, p.mapping);
        // The default mapping goes over the layout's defaults, but only where it binds something.
        // With "cross = none" in [mapping] a new PSX profile still gets "a" for cross. During a
        // load only the [mapping] lines read so far count, so a pad section placed ahead of
        // [mapping] starts from the layout's own sources.
        for (int a = 0; a < count; a++)
            if (store->mapping[a][0]) std::memcpy(p.mapping[a], store->mapping[a], PADBIND_SOURCE_SIZE);
        return &p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------
void padbind_parse_mapping_line(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE], const char* key,
                                const char* value)
{
    // A null value is accepted and unbinds the action, since copy_cut turns it into an empty
    // string.
    if (!layout || !mapping || !key) return;
    char k[kKeyMax + 1];
    copy_cut(k, sizeof k, key, kKeyMax);
    // The key is lowered but the layout's names are compared as they stand, so those must be lower
    // case.
    lower(k);
    int count = layout_action_count(layout);
    int action = -1;
    for (int a = 0; a < count && action < 0; a++)
        if (layout->action_names[a] && !std::strcmp(k, layout->action_names[a])) action = a;
    // Keys that name no action are dropped here, which lets load_file pass on each line it does
    // not know itself.
    if (action < 0) return;
    char v[PADBIND_SOURCE_SIZE];
    copy_cut(v, sizeof v, value, PADBIND_SOURCE_SIZE - 1);
    // The cut comes before the trim, so "LeftShoulder , a" loses the blank ahead of the comma too
    // and becomes "leftshoulder".
    if (char* comma = std::strchr(v, ',')) *comma = 0;
    trim_right(v);
    char* s = skip_space(v);
    lower(s);
    // Unbound is stored as an empty string. "cross =" and "cross = , a" end up the same way,
    // without either word.
    if (!std::strcmp(s, "none") || !std::strcmp(s, "disabled")) s[0] = 0;
    copy_cut(mapping[action], PADBIND_SOURCE_SIZE, s, PADBIND_SOURCE_SIZE - 1);
}

static void section_name(const char* line, char (&out)[kSectionMax + 1])
{
    // Text after the bracket is ignored, and without a closing bracket the rest of the line is the
    // name. Blanks inside the brackets stay, so "[ mapping ]" is not [mapping].
    const char* start = line + 1;
    const char* end = std::strchr(start, ']');
    size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
    copy_cut(out, sizeof out, start, n < kSectionMax ? n : kSectionMax);
    lower(out);
}

// Replaces the store's mapping and profiles with what the file says and reports how reading went.
// It leaves path and loaded to padbind_open, and repairs nothing.
static BindFileStatus load_file(PadBindStore* store, const char* path)
{
    const PadBindLayout* layout = store->layout;
    // Defaults come first for two reasons: an action the file leaves out keeps its default, and a
    // missing or damaged file still leaves a usable mapping.
    padbind_mapping_defaults(layout, store->mapping);
    std::memset(store->profiles, 0, sizeof store->profiles);
    std::string text;
    BindFileStatus status = bind_file_read(path, &text);
    if (status != BIND_FILE_OK) return status;
    BindLines lines;
    bind_lines_split(text, &lines);
    enum { kOther, kMapping, kProfile, kGamepads } section = kOther;
    PadProfile* profile = nullptr;
    std::string raw_line;
    for (const std::string& whole : lines.lines) {
        // The line is taken apart in place by writing terminators into it, so it works on a copy.
        raw_line = whole;
        char* raw = raw_line.data();
        trim_right(raw);
        char* line = skip_blanks(raw);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char name[kSectionMax + 1];
            section_name(line, name);
            // Reset before the name is looked at, so lines under an unknown section cannot land in
            // the section before it.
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
        // The first '=' divides the line, so a display name may contain more of them: "id = Pad =
        // 2" gives the name "Pad = 2".
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* key = line;
        trim_blanks_right(key);
        char* value = skip_space(eq + 1);
        if (section == kMapping) {
            padbind_parse_mapping_line(layout, store->mapping, key, value);
        } else if (section == kProfile) {
            // The claim failed at the header, so the lines are passed over and a save leaves them
            // alone.
            if (!profile) continue;
            char k[kKeyMax + 1];
            copy_cut(k, sizeof k, key, kKeyMax);
            lower(k);
            long v = 0;
            if (!std::strcmp(k, "deadzone")) {
                // A value that is not a number keeps the deadzone set when the profile was
                // claimed; one outside 0 to 100 is bounded.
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
            // A pad listed only here still gets a profile and uses up a slot. The name is replaced
            // without a test, so the [gamepads] entry wins whichever section comes first.
            if (PadProfile* p = padbind_profile_claim(store, guid)) take_name(p->name, value);
        }
    }
    return BIND_FILE_OK;
}

// Only reads: unlike padbind_open it neither repairs nor writes, and it does not mark the store as
// loaded or record the path. The read status is not passed on.
void padbind_load(PadBindStore* store, const char* path)
{
    if (store && store->layout) load_file(store, path);
}

// Undoes a d-pad direction that doubles another one. An entry goes back to its own default when it
// holds the default of another direction that still has that source itself. With up and down both
// on "dpdown", up returns to "dpup". A deliberate swap, up on "dpdown" and down on "dpup", stays
// as it is. Returns true when something changed, so the caller knows to save.
bool padbind_repair_dpad(const PadBindLayout* layout, char (*mapping)[PADBIND_SOURCE_SIZE])
{
    if (!layout || !mapping) return false;
    int count = layout_action_count(layout);
    int start = layout->repair_start < 0 ? 0 : layout->repair_start;
    int end = layout->repair_length > 0 ? start + layout->repair_length : start;
    // A repair range that reaches past the layout's actions is shortened, so no row beyond the
    // count is read.
    if (end > count) end = count;
    bool changed = false;
    for (int i = start; i < end; i++) {
        const char* own = layout_default_source(layout, i);
        // Unbound directions are a valid choice and are not filled in.
        if (!mapping[i][0] || !std::strcmp(mapping[i], own)) continue;
        for (int j = start; j < end; j++) {
            if (j == i) continue;
            const char* other = layout_default_source(layout, j);
            // Both halves are needed: the first finds the doubled source, the second makes sure
            // the other direction really uses it.
            if (!std::strcmp(mapping[i], other) && !std::strcmp(mapping[j], other)) {
                copy_cut(mapping[i], PADBIND_SOURCE_SIZE, own, PADBIND_SOURCE_SIZE - 1);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Looks at each line of the file, whatever its section, for one that starts with a marker after
// white space. Case counts, and a commented-out line does not match because it begins with its
// comment character. A file that cannot be read counts as having none.
static bool file_has_marker(const char* path, const char* const* markers)
{
    std::string text;
    if (bind_file_read(path, &text) != BIND_FILE_OK) return false;
    BindLines lines;
    bind_lines_split(text, &lines);
    for (std::string& l : lines.lines) {
        const char* line = skip_space(l.data());
        for (const char* const* m = markers; *m; m++)
            if (**m && !std::strncmp(line, *m, std::strlen(*m))) return true;
    }
    return false;
}

PadBindStore* padbind_open(const PadBindLayout* layout, const char* path)
{
    PadBindStore* store = padbind_store_for(layout);
    if (!store) return nullptr;
    // The memory copy is used as long as the path stays the same, so changes made to the file by
    // others show only after padbind_reload. A null path skips this test and reads the file each
    // time. Switching between two paths with one layout also reads again at each switch.
    if (store->loaded && path && !std::strcmp(path, store->path)) return store;
    copy_cut(store->path, sizeof store->path, path ? path : "input.ini", PADBIND_PATH_SIZE - 1);
    // From here until the end the store is being replaced and must not pass for the old file's
    // content.
    store->loaded = 0;
    BindFileStatus status = load_file(store, store->path);
    // Marked as loaded so that later calls do not read the file again. Edits then live in memory
    // only, because save_store refuses to write over a damaged file.
    if (status == BIND_FILE_DAMAGED) {
        // Defaults in memory; the player's file is neither read nor replaced.
        store->loaded = 1;
        return store;
    }
    bool exists = status == BIND_FILE_OK;
    bool repaired = padbind_repair_dpad(layout, store->mapping);
    // The repair call stands before the assignment, so it runs for each used profile even when an
    // earlier one already needed repair.
    for (auto& p : store->profiles)
        if (p.used && padbind_repair_dpad(layout, p.mapping)) repaired = true;
    if (exists && !repaired) {
        // An existing file that needed no repair is left unwritten if the layout has no markers or
        // the file shows one.
        if (!layout->markers || !layout->markers[0] || file_has_marker(store->path, layout->markers)) {
            store->loaded = 1;
            return store;
        }
    }
    // Reached for a missing file, after a repair, or when no marker was found. The result is not
    // checked: if writing fails, the store still serves what it has in memory.
    padbind_save(store, store->path);
    store->loaded = 1;
    return store;
}

// Makes padbind_open read the file again by clearing loaded first; with the same path it would
// otherwise return the memory copy. Changes that were not saved are lost.
void padbind_reload(const PadBindLayout* layout, const char* path)
{
    PadBindStore* store = padbind_store_for(layout);
    if (!store) return;
    store->loaded = 0;
    padbind_open(layout, path ? path : "input.ini");
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
static int name_width(const PadBindLayout* layout)
{
    // A width of 1 or more is taken as given. Otherwise it is the longest action name, but at
    // least 11, the length of "name_custom"; for the N64 names, "stick_right" gives 11 as well.
    int width = layout->name_width;
    if (width < 1) {
        width = 11;
        for (int a = 0; a < layout_action_count(layout); a++) {
            int len = layout->action_names[a] ? static_cast<int>(std::strlen(layout->action_names[a])) : 0;
            if (len > width) width = len;
        }
    }
    // Keys are cut to this length on reading, so padding beyond it would serve nothing.
    return width < kKeyMax ? width : kKeyMax;
}

static std::string padded_line(int width, const char* key, const std::string& value)
{
    char buf[kLineMax + 1];
    // The width is a minimum: a shorter key is padded and a longer one is kept whole, so the '='
    // signs line up where they can. The line as a whole is cut at kLineMax characters.
    std::snprintf(buf, sizeof buf, "%-*s = %s", width, key, value.c_str());
    return buf;
}

// The whole file as a new one holds the store.
static std::string whole_text(const PadBindStore* store)
{
    const PadBindLayout* layout = store->layout;
    int width = name_width(layout);
    std::string out = layout->header_text ? layout->header_text : "";
    bool any_name = false;
    for (const auto& p : store->profiles) any_name = any_name || (p.used && p.name[0]);
    // The section is left out when no profile has a name. An unnamed pad is not lost, since its
    // own section below brings the profile back on reading.
    if (any_name) {
        out += "[gamepads]\n";
        for (const auto& p : store->profiles)
            if (p.used && p.name[0]) out += std::string(p.guid) + " = " + p.name + "\n";
        out += "\n";
    }
    // An unbound action is written out as "none". Leaving the line out would bring the default
    // source back at the next load.
    auto actions = [&](const char (*mapping)[PADBIND_SOURCE_SIZE]) {
        for (int a = 0; a < layout_action_count(layout); a++)
            out += padded_line(width, layout->action_names[a] ? layout->action_names[a] : "",
                               mapping[a][0] ? mapping[a] : "none") +
                   "\n";
    };
    out += "[mapping]\n";
    actions(store->mapping);
    out += "\n";
    for (const auto& p : store->profiles) {
        if (!p.used) continue;
        out += std::string("[mapping.") + p.guid + "]\n";
        out += padded_line(width, "deadzone", std::to_string(clamp_pct(p.deadzone))) + "\n";
        out += padded_line(width, "name_custom", p.name_custom ? "1" : "0") + "\n";
        actions(p.mapping);
        out += "\n";
    }
    return out;
}

// The source an action line means, as the reader takes it.
static std::string line_source(const PadBindLayout* layout, const char* action, const std::string& value)
{
    // Running the value through the reader's own parser makes the comparison follow the same rules
    // for case, commas and "none". An unbound value comes out as an empty string.
    char mapping[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE] = {};
    padbind_parse_mapping_line(layout, mapping, action, value.c_str());
    for (int a = 0; a < layout_action_count(layout); a++)
        if (layout->action_names[a] && !std::strcmp(layout->action_names[a], action)) return mapping[a];
    return "";
}

// Sets the action lines of one section where the file means something else.
static void edit_actions(BindLines* lines, IniSections* index, const PadBindLayout* layout, const char* section,
                         const char (*mapping)[PADBIND_SOURCE_SIZE], int width)
{
    for (int a = 0; a < layout_action_count(layout); a++) {
        const char* action = layout->action_names[a];
        if (!action) continue;
        std::string now;
        // A line is kept when it reads as the stored source: "cross = A, b" stays while the
        // mapping holds "a". Once the source differs, the new line holds just the stored source.
        // An action the section lacks is also set, even at its default.
        if (ini_lines_get(*lines, section, action, &now, 0, index) && line_source(layout, action, now) == mapping[a])
            continue;
        ini_lines_set(lines, section, action, padded_line(width, action, mapping[a][0] ? mapping[a] : "none"), 0, index);
    }
}

static void edit_number(BindLines* lines, IniSections* index, const char* section, const char* key, int value,
                        int width)
{
    std::string now;
    long v = 0;
    // Compares the raw number, not the bounded one, so "deadzone = 250" is rewritten as 100 while
    // differences in spacing alone are left.
    if (ini_lines_get(*lines, section, key, &now, 0, index) && parse_decimal(now.c_str(), &v) && v == value) return;
    ini_lines_set(lines, section, key, padded_line(width, key, std::to_string(value)), 0, index);
}

// Puts a new section's lines (header first) at index at, or at the end,
// laid out as a whole file lays it out: one empty line after it.
static void insert_block(BindLines* lines, IniSections* index, size_t at, std::vector<std::string> block)
{
    block.push_back("");
    std::vector<std::string>& l = lines->lines;
    if (at >= l.size()) {
        at = l.size();
        // Keeps an empty line between the file's last section and the new one, unless the file
        // already ends with one.
        if (!l.empty() && !l.back().empty()) block.insert(block.begin(), "");
    }
    l.insert(l.begin() + static_cast<long>(at), block.begin(), block.end());
    // Positions after the insertion have moved, so the index must learn of it before the next
    // lookup. The size counts the empty lines added above.
    ini_sections_lines_inserted(*lines, at, block.size(), index);
}

static std::vector<std::string> action_block(const PadBindLayout* layout, const std::string& header,
                                             const char (*mapping)[PADBIND_SOURCE_SIZE], int width,
                                             const PadProfile* profile)
{
    // The null profile stands for [mapping], which has no deadzone or custom-name line. A
    // profile's name is not written here, as it belongs in [gamepads].
    std::vector<std::string> block = {header};
    if (profile) {
        block.push_back(padded_line(width, "deadzone", std::to_string(clamp_pct(profile->deadzone))));
        block.push_back(padded_line(width, "name_custom", profile->name_custom ? "1" : "0"));
    }
    for (int a = 0; a < layout_action_count(layout); a++)
        if (layout->action_names[a])
            block.push_back(padded_line(width, layout->action_names[a], mapping[a][0] ? mapping[a] : "none"));
    return block;
}

// Writes the store into the file; removed_guid (or null) is a profile the
// player deleted, whose section and [gamepads] line go.
static bool save_store(PadBindStore* store, const char* path, const char* removed_guid)
{
    // An empty path is refused before anything is read, so no file is created under an unintended
    // name.
    if (!store || !store->layout || !path || !*path) return false;
    const PadBindLayout* layout = store->layout;
    std::string text;
    switch (bind_file_read(path, &text)) {
    case BIND_FILE_DAMAGED: return false;
    case BIND_FILE_MISSING: return bind_file_write(path, whole_text(store));
    case BIND_FILE_OK: break;
    }
    // A file of nothing but blanks and line ends holds nothing to preserve and gets the full
    // layout, header included.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return bind_file_write(path, whole_text(store));
    BindLines lines;
    bind_lines_split(text, &lines);
    int width = name_width(layout);
    // Removal comes before the sections are indexed, because the index would otherwise hold
    // positions that the removed lines shift.
    if (removed_guid && *removed_guid) {
        ini_lines_remove_section(&lines, (std::string("mapping.") + removed_guid).c_str());
        ini_lines_remove_key(&lines, "gamepads", removed_guid);
    }
    // The sections are found once; every edit below keeps the index in step
    // (an input.ini of 100,000 sections was looked through for every line).
    IniSections index;
    ini_sections_find(lines, &index);
    // Sections the file lacks are laid out as in a whole file: [gamepads]
    // and [mapping] ahead of the pads' own sections.
    bool any_name = false;
    for (const auto& p : store->profiles) any_name = any_name || (p.used && p.name[0]);
    // A position equal to the line count means the section was not found. The new [gamepads] goes
    // ahead of the first section whose name begins with "mapping", or to the end if there is none.
    if (any_name && ini_sections_first(lines, index, "gamepads", false) == lines.lines.size())
        insert_block(&lines, &index, ini_sections_first(lines, index, "mapping", true), {"[gamepads]"});
    // Has to come before the pads' sections: a later load fills a new profile from the [mapping]
    // lines already read.
    if (ini_sections_first(lines, index, "mapping", false) == lines.lines.size())
        insert_block(&lines, &index, ini_sections_first(lines, index, "mapping.", true),
                     action_block(layout, "[mapping]", store->mapping, width, nullptr));
    for (const auto& p : store->profiles) {
        if (!p.used) continue;
        std::string section = std::string("mapping.") + p.guid;
        // A pad without a section gets a complete one at the end of the file, in slot order. The
        // passes below then find its lines already right.
        if (ini_sections_first(lines, index, section.c_str(), false) == lines.lines.size())
            insert_block(&lines, &index, lines.lines.size(),
                         action_block(layout, "[" + section + "]", p.mapping, width, &p));
    }
    for (const auto& p : store->profiles) {
        if (!p.used || !p.name[0]) continue;
        std::string now;
        if (ini_lines_get(lines, "gamepads", p.guid, &now, 0, &index)) {
            // The file's name is put through the same cleaning as on reading. A name of 70
            // characters, which the store holds as 63, therefore compares equal and its line is
            // not shortened.
            char shown[PADBIND_NAME_SIZE];
            take_name(shown, now.c_str());
            if (!std::strcmp(shown, p.name)) continue;
        }
        ini_lines_set(&lines, "gamepads", p.guid, std::string(p.guid) + " = " + p.name, 0, &index);
    }
    edit_actions(&lines, &index, layout, "mapping", store->mapping, width);
    for (const auto& p : store->profiles) {
        if (!p.used) continue;
        std::string section = std::string("mapping.") + p.guid;
        edit_number(&lines, &index, section.c_str(), "deadzone", clamp_pct(p.deadzone), width);
        edit_number(&lines, &index, section.c_str(), "name_custom", p.name_custom ? 1 : 0, width);
        edit_actions(&lines, &index, layout, section.c_str(), p.mapping, width);
    }
    std::string out = bind_lines_join(lines);
    // Nothing changed in meaning, so the file is not written at all and the save still counts as
    // successful.
    if (out == text) return true;
    return bind_file_write(path, out);
}

bool padbind_save(PadBindStore* store, const char* path) { return save_store(store, path, nullptr); }

void padbind_path_beside(const char* path, const char* file_name, char* out, int size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!file_name || !*file_name) return;
    // Finds the length of the directory part, its last separator included, with either kind of
    // slash. "roms/a.cfg" gives 5, and with "input.ini" the result is "roms/input.ini". A path
    // without a separator, or a null one, gives the bare file name.
    size_t dir_len = 0;
    if (path)
        for (size_t i = 0; path[i]; i++)
            if (path[i] == '/' || path[i] == '\\') dir_len = i + 1;
    std::snprintf(out, static_cast<size_t>(size), "%.*s%s", static_cast<int>(dir_len), path ? path : "", file_name);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
int padbind_profile_count(const PadBindLayout* layout, const char* path)
{
    // Like the other queries by path, this may read the file on first use, and may write it if it
    // is missing or needs repair.
    PadBindStore* store = padbind_open(layout, path);
    if (!store) return 0;
    int n = 0;
    for (const auto& p : store->profiles) n += p.used ? 1 : 0;
    return n;
}

int padbind_profile_at(const PadBindLayout* layout, const char* path, int n, char* guid_out, int guid_size, char* name_out,
                       int name_size)
{
    // Both outputs are emptied first, so a caller that ignores a return of 0 still finds
    // terminated strings.
    if (guid_out && guid_size > 0) guid_out[0] = 0;
    if (name_out && name_size > 0) name_out[0] = 0;
    PadBindStore* store = padbind_open(layout, path);
    if (!store || n < 0) return 0;
    for (const auto& p : store->profiles) {
        // Counts down over used slots only, so n stays a dense index even after deletions. With
        // slots used, free, used and n = 1, the first lowers n to 0, the free one is skipped and
        // the third is reported.
        if (!p.used || n-- > 0) continue;
        if (guid_out && guid_size > 0) copy_cut(guid_out, static_cast<size_t>(guid_size), p.guid, PADBIND_GUID_SIZE);
        if (name_out && name_size > 0) {
            size_t len = std::strlen(p.guid);
            // A missing or generic name is replaced for display only, by the last 8 characters of
            // the GUID, so that several such pads can be told apart. A GUID shorter than 8 gets
            // the bare word, since the offset would fall before its start. The stored name does
            // not change.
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

int padbind_profile_deadzone(const PadBindLayout* layout, const char* path, const char* guid)
{
    PadProfile* p = find_profile(padbind_open(layout, path), guid);
    // A pad without a profile gets the layout's deadzone; asking does not create a profile.
    return p ? clamp_pct(p->deadzone) : layout_deadzone(layout);
}

void padbind_profile_name(const PadBindLayout* layout, const char* path, const char* guid, char* out, int size)
{
    if (!out || size <= 0) return;
    out[0] = 0;
    if (PadProfile* p = find_profile(padbind_open(layout, path), guid))
        copy_cut(out, static_cast<size_t>(size), p->name, PADBIND_NAME_SIZE);
}

int padbind_profile_name_custom(const PadBindLayout* layout, const char* path, const char* guid)
{
    PadProfile* p = find_profile(padbind_open(layout, path), guid);
    return p && p->name_custom ? 1 : 0;
}

void padbind_binding_text(const PadBindLayout* layout, const char* path, const char* guid, int action, char* out, int size)
{
    if (!out || size <= 0) return;
    PadBindStore* store = padbind_open(layout, path);
    // Looks in the pad's profile, then the default mapping, then the layout, and takes the first
    // source that is not empty. This text remains when all three are empty or the action is out of
    // range.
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
void padbind_remember_pad(const PadBindLayout* layout, const char* path, const char* guid, const char* name, int deadzone)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    // A missing store also ends here, because the claim returns null for it; the lines below may
    // therefore use store freely. The other edits rely on the same check.
    if (!p) return;
    // A name the player chose is not replaced by the one the device reports, unless it is empty.
    // Generic names are not stored.
    if (!is_generic_name(name) && (!p->name_custom || !p->name[0])) take_name(p->name, name);
    // A negative deadzone means keep the present one, which differs from padbind_profile_save.
    if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
    padbind_save(store, store->path);
}

void padbind_rename(const PadBindLayout* layout, const char* path, const char* guid, const char* name)
{
    // An empty name is ignored rather than clearing the old one, and no profile is claimed for it.
    if (!guid || !*guid || !name || !*name) return;
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    take_name(p->name, name);
    // Marks the name as the player's own, so that padbind_remember_pad leaves it alone from now
    // on.
    p->name_custom = 1;
    padbind_save(store, store->path);
}

void padbind_profile_save(const PadBindLayout* layout, const char* path, const char* guid, const char* name,
                          int name_custom, int deadzone)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    // An empty name keeps the present one, although the custom flag below is still set from the
    // argument.
    if (name && *name) take_name(p->name, name);
    p->name_custom = name_custom ? 1 : 0;
    // Here a negative value asks for the layout's default deadzone.
    if (deadzone < 0) deadzone = layout->default_deadzone < 0 ? 0 : layout->default_deadzone;
    p->deadzone = deadzone > 100 ? 100 : deadzone;
    padbind_save(store, store->path);
}

void padbind_profile_reset(const PadBindLayout* layout, const char* path, const char* guid)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    // Goes back to the layout's own sources, not to the file's [mapping]. Name, custom flag and
    // deadzone stay. A pad not seen before gets a profile by this call.
    padbind_mapping_defaults(layout, p->mapping);
    padbind_save(store, store->path);
}

void padbind_profile_delete(const PadBindLayout* layout, const char* path, const char* guid)
{
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = find_profile(store, guid);
    if (!p) return;
    // The GUID is needed after the slot is cleared: a save handles used profiles only, so without
    // it the pad's section would stay in the file and return at the next load.
    char removed[PADBIND_GUID_SIZE];
    std::memcpy(removed, p->guid, sizeof removed);
    std::memset(p, 0, sizeof *p);
    save_store(store, store->path, removed);
}

void padbind_set_captured(const PadBindLayout* layout, const char* path, const char* guid, int action, int type, int index,
                          int sign)
{
    // Checked before the store is opened, as the action indexes the mapping row directly further
    // down.
    if (action < 0 || action >= layout_action_count(layout)) return;
    PadBindStore* store = padbind_open(layout, path);
    PadProfile* p = padbind_profile_claim(store, guid);
    if (!p) return;
    char* entry = p->mapping[action];
    // Cleared first, so a type other than 1 or 2 unbinds the action.
    entry[0] = 0;
    if (type == 1) {
        // The range is tested before the cast to the SDL enum. An index outside it, or a button
        // SDL has no name for, leaves the action unbound.
        const char* s = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index))
                            : nullptr;
        copy_cut(entry, PADBIND_SOURCE_SIZE, s ? s : "", PADBIND_SOURCE_SIZE - 1);
    } else if (type == 2) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                            ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index))
                            : nullptr;
        // An axis needs its direction as part of the source: axis 1 with sign -1 is stored as
        // "lefty-", the default for "ls_up". A sign of 0 counts as "+".
        std::snprintf(entry, PADBIND_SOURCE_SIZE, "%s%s", s ? s : "axis", sign < 0 ? "-" : "+");
    }
    padbind_save(store, store->path);
}

// ---------------------------------------------------------------------------
// Console wrappers
// ---------------------------------------------------------------------------
static const PadBindLayout* const kPsx = &g_padbind_psx_layout;
// The wrappers pass the layouts' own addresses, by which stores are found. The two consoles
// therefore have separate stores, each with its own path and loaded state, and editing one leaves
// the other's memory as it is.
static const PadBindLayout* const kN64 = &g_padbind_n64_layout;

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
// Takes any file path in the wanted directory and swaps its last part for "input.ini"; the file
// need not exist.
void padbind_n64_path(const char* path, char* out, int size) { padbind_path_beside(path, "input.ini", out, size); }
