// The SNES settings bridge (see the header): the key table and both
// directions over the host's INI dialect.
//
// What must stay true: config.ini receives only keys whose values the player
// changed in this launcher run, so a value that came from config.local.ini
// (or any other layer the host applies) is never copied into config.ini; a
// run that changes nothing writes nothing; a value the dialect cannot hold
// (a line break, a '#', a text not ending inside its field) is refused and
// named, never written cut. Never parses config.ini by rules of its own:
// lines, comments, sections and includes are the host's (config_scan_layers,
// config_write_keys).
#include "launcher/settings/snes_config_bridge.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/state/launcher_state.h"

namespace {

// Both macros give byte offsets into DesktopConfig, so the one table below can serve reading and
// writing alike. SEAT adds whole elements to the array's start: SEAT(pad_deadzone, 1) is the
// offset of pad_deadzone plus the size of one element.
#define FIELD(f) offsetof(DesktopConfig, f)
#define SEAT(f, i) (offsetof(DesktopConfig, f) + (i) * sizeof(DesktopConfig::f[0]))

// Columns: section, key, offset, field size (0 unless the row is a text), capability, type,
// smallest and largest value, and whether the host reads the key itself. A row with false in the
// last column is filled by read_key; the others are skipped there. The bound has to equal the
// number of rows, since a larger one would leave zeroed rows with null names at the end.
const SettingsKeyRow kRows[SETTINGS_KEY_ROWS] = {
    {"Graphics", "WindowScale", FIELD(window_scale), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, DESKTOP_WINDOW_SCALE_MIN,
     DESKTOP_WINDOW_SCALE_MAX, true},
    {"Graphics", "Fullscreen", FIELD(fullscreen), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 2, true},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_BOOL, 0, 1, true},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_BOOL, 0, 1, true},
    {"Graphics", "OutputMethod", FIELD(output_method), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_OUTPUT_METHOD, 0, 2, true},
    {"Graphics", "Shader", FIELD(shader), sizeof(DesktopConfig::shader), SETTINGS_CAP_SHADER, SETTINGS_KEY_TEXT, 0, 0,
     true},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), 0, SETTINGS_CAP_DISPLAY_ASPECT, SETTINGS_KEY_ASPECT, 0, 2, true},
    {"Graphics", "FrameBlend", FIELD(frame_blend), 0, SETTINGS_CAP_FRAME_BLEND, SETTINGS_KEY_BOOL, 0, 1, true},
    {"Graphics", "VSync", FIELD(vsync), 0, SETTINGS_CAP_VSYNC, SETTINGS_KEY_VSYNC, 1, 3, true},
    {"Graphics", "Renderer", FIELD(renderer), sizeof(DesktopConfig::renderer), SETTINGS_CAP_RENDERER,
     SETTINGS_KEY_TEXT, 0, 0, true},
    {"Sound", "EnableAudio", FIELD(enable_audio), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_BOOL, 0, 1, true},
    {"Sound", "AudioFreq", FIELD(audio_freq), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, CONFIG_AUDIO_FREQ_MIN,
     CONFIG_AUDIO_FREQ_MAX, true},
    {"Sound", "Volume", FIELD(volume), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 100, true},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), 0, SETTINGS_CAP_MSU1, SETTINGS_KEY_BOOL, 0, 1, false},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), sizeof(DesktopConfig::msu1_dir), SETTINGS_CAP_MSU1, SETTINGS_KEY_TEXT, 0, 0,
     false},
    {"General", "SkipLauncher", FIELD(skip_launcher), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_BOOL, 0, 1, true},
    {"General", "RunAhead", FIELD(run_ahead), 0, SETTINGS_CAP_RUN_AHEAD, SETTINGS_KEY_INT, 0, 4, true},
    {"Rewind", "Enabled", FIELD(rewind_enabled), 0, SETTINGS_CAP_REWIND, SETTINGS_KEY_BOOL, 0, 1, true},
    {"Rewind", "Depth", FIELD(rewind_depth), 0, SETTINGS_CAP_REWIND, SETTINGS_KEY_INT, 1, 600, true},
    {"Rewind", "Interval", FIELD(rewind_interval), 0, SETTINGS_CAP_REWIND, SETTINGS_KEY_INT, 1, 60, true},
    {"Controller", "SourceP1", SEAT(input_source, 0), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 2, true},
    {"Controller", "SourceP2", SEAT(input_source, 1), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 2, true},
    // Player 1's percent is the host's GamepadDeadzone seen through the
    // launcher (the host writes that key back); the launcher's own copy
    // beside it is written, never read over the host's value.
    {"GamepadMap", "Deadzone", SEAT(pad_deadzone, 0), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 100, true},
    {"GamepadMap", "DeadzoneP2", SEAT(pad_deadzone, 1), 0, SETTINGS_CAP_NONE, SETTINGS_KEY_INT, 0, 100, false},
    {"Controller", "GuidP1", SEAT(pad_guid, 0), sizeof(DesktopConfig::pad_guid[0]), SETTINGS_CAP_NONE,
     SETTINGS_KEY_TEXT, 0, 0, false},
    {"Controller", "GuidP2", SEAT(pad_guid, 1), sizeof(DesktopConfig::pad_guid[1]), SETTINGS_CAP_NONE,
     SETTINGS_KEY_TEXT, 0, 0, false},
};

#undef FIELD
#undef SEAT

// Valid only for rows that are not texts: the field at the offset must be an int32_t, switches
// included, because four bytes are written whatever the row's type.
int32_t* int_field(DesktopConfig* c, const SettingsKeyRow* r)
{
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(c) + r->offset);
}
int32_t int_value(const DesktopConfig* c, const SettingsKeyRow* r)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(c) + r->offset, sizeof v);
    return v;
}
// The result may lack a terminator, so collect tests it against the row's size before treating it
// as a string.
const char* text_field(const DesktopConfig* c, const SettingsKeyRow* r)
{
    return reinterpret_cast<const char*>(c) + r->offset;
}

// Accepts a text only when strtol consumes all of it: "12" passes, while "12x", "0x10" and an
// empty text fail. Leading spaces and a sign are allowed, as strtol takes them.
bool parse_int_text(const char* text, long* out)
{
    if (!text || !*text) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE) return false;
    *out = v;
    return true;
}

// The reverse of oui_parse_setting_value: each word returned here must be one that function reads
// back to the same number. Fixed words are literals and leave buf alone; only the default case
// fills it, so the result then lives no longer than the caller's buffer.
const char* word_of(const SettingsKeyRow* r, int32_t v, char* buf, size_t size)
{
    switch (r->type) {
    case SETTINGS_KEY_OUTPUT_METHOD: return v == 1 ? "SDL-Software" : v == 2 ? "OpenGL" : "SDL";
    case SETTINGS_KEY_VSYNC: return v == 3 ? "adaptive" : v == 2 ? "0" : "1";
    case SETTINGS_KEY_ASPECT: return v == 1 ? "8:7" : v == 2 ? "1:1" : "4:3";
    default: std::snprintf(buf, size, "%d", v); return buf;
    }
}

// Looks no further than the field's own size, so a text without an end is never read into the next
// field.
bool terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

// A text config.ini can hold as one value: a single line without the '#'
// that starts a comment in the host's dialect.
bool dialect_text(const char* text) { return !std::strpbrk(text, "\r\n#"); }

// The value pointers in edits refer to strings in values, so a Pending must stay alive and
// unchanged until the write is over. A copy's edits would still point into the original.
struct Pending {
    std::vector<ConfigKeyEdit> edits;
    std::vector<std::string> values;  // owns the edits' value texts
    std::string refused;              // the keys whose values cannot be kept
};

// Builds the list of keys to write by comparing the current record with the snapshot, row by row.
// Both the pending test and the write use it, so they agree on what counts as a change.
void collect(const DesktopConfig* now, const DesktopConfig* snap, const LauncherDescriptor* desc, Pending* out)
{
    // Room for each row plus the two EnableGamepad keys. This only saves reallocations;
    // correctness rests on the value pointers being set at the end.
    out->values.reserve(SETTINGS_KEY_ROWS + 2);
    auto add = [&](const char* section, const char* key, const std::string& value) {
        out->values.push_back(value);
        out->edits.push_back({section, key, nullptr});
    };
    for (const SettingsKeyRow& r : kRows) {
        if (!oui_settings_row_applies(&r, desc)) continue;
        if (r.type == SETTINGS_KEY_TEXT) {
            const char* a = text_field(now, &r);
            const char* b = text_field(snap, &r);
            // The terminator tests must come before strcmp, which would otherwise run past the
            // field.
            if (!terminated(a, r.size) || !terminated(b, r.size) || std::strcmp(a, b) == 0) continue;
            if (!dialect_text(a)) {
                if (!out->refused.empty()) out->refused += ", ";
                out->refused += r.key;
                continue;
            }
            add(r.section, r.key, a);
            continue;
        }
        int32_t v = int_value(now, &r);
        // A changed number outside the row's range is left out. VSync 0, for example, lies below
        // that row's minimum of 1 and is not written, although word_of would turn it into "1".
        if (v == int_value(snap, &r) || v < r.min || v > r.max) continue;
        char buf[16];
        add(r.section, r.key, word_of(&r, v, buf, sizeof buf));
    }
    // The host counts a pad seat by its EnableGamepad switch as well.
    for (int seat = 0; seat < 2; seat++) {
        // A source change thus yields two keys: going from 0 to 2 on the first seat gives SourceP1
        // = 2 from the table and EnableGamepad1 = true here; going back gives 0 and false.
        int32_t v = now->input_source[seat];
        if (v == snap->input_source[seat] || v < 0 || v > 2) continue;
        add("GamepadMap", seat == 0 ? "EnableGamepad1" : "EnableGamepad2", v == 2 ? "true" : "false");
    }
    // Done last because growing the vector moves its strings, and a short string may keep its
    // characters inside the object itself, so a pointer taken earlier could dangle.
    for (size_t i = 0; i < out->edits.size(); i++) out->edits[i].value = out->values[i].c_str();
}

struct ReadContext {
    DesktopConfig* config;
    const LauncherDescriptor* desc;
};

// Callback for config_scan_layers. Each good value overwrites the one before it, so the last one
// delivered for a key wins; a value that does not parse leaves the earlier one standing.
void read_key(const char* section, const char* key, const char* value, void* user)
{
    ReadContext* ctx = static_cast<ReadContext*>(user);
    for (const SettingsKeyRow& r : kRows) {
        if (r.host_reads || !oui_settings_row_applies(&r, ctx->desc)) continue;
        if (!oui_str_ieq(r.section, section) || !oui_str_ieq(r.key, key)) continue;
        std::string text = value;
        // Words and numbers may carry a ';' comment after them; a text keeps
        // everything the host's dialect leaves of the line.
        if (r.type != SETTINGS_KEY_TEXT) {
            // For a DeadzoneP2 value of "40 ; left pad" this leaves "40 ", and the trim below
            // makes it "40".
            size_t cut = text.find(';');
            if (cut != std::string::npos) text.resize(cut);
        }
        // Trimming writes terminators into its argument, so it needs a writable copy; the pointer
        // it returns lies inside buf.
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        oui_parse_setting_value(&r, oui_trim_in_place(buf.data()), ctx->config);
        return;
    }
}

}  // namespace

// The array has no end marker: a walk over it must stop at SETTINGS_KEY_ROWS.
const SettingsKeyRow* oui_settings_key_rows() { return kRows; }

// Gates both directions: a row whose capability the descriptor lacks is neither read nor written.
// A new capability needs its own case here, as an unknown one counts as absent.
bool oui_settings_row_applies(const SettingsKeyRow* r, const LauncherDescriptor* d)
{
    if (!r || !d) return false;
    switch (r->capability) {
    case SETTINGS_CAP_NONE: return true;
    case SETTINGS_CAP_SHADER: return d->shader_row != 0;
    case SETTINGS_CAP_DISPLAY_ASPECT: return d->display_aspect_row != 0;
    case SETTINGS_CAP_FRAME_BLEND: return d->frame_blend_row != 0;
    case SETTINGS_CAP_VSYNC: return d->vsync_row != 0;
    case SETTINGS_CAP_RENDERER: return d->renderer_row != 0;
    case SETTINGS_CAP_MSU1: return d->msu1_row != 0;
    case SETTINGS_CAP_RUN_AHEAD: return d->run_ahead_row != 0;
    case SETTINGS_CAP_REWIND: return d->rewind_row != 0;
    default: return false;
    }
}

// Null equals nothing, not even another null.
bool oui_str_ieq(const char* a, const char* b)
{
    if (!a || !b) return false;
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop ends with the shorter text, so both must end together: "SDL" against "SDL-Software"
    // stops at the terminator and '-', which differ.
    return *a == *b;
}

// The result can point past the start of the buffer, so it must not be used to free it. A text of
// spaces alone comes back empty.
char* oui_trim_in_place(char* text)
{
    if (!text) return text;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) text++;
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
    return text;
}

// The reading, pending and writing functions below all do nothing for a title that fails this
// test.
bool oui_is_snes_title(const LauncherDescriptor* desc)
{
    return desc && oui_str_ieq(desc->system_name, "SUPER NINTENDO");
}

// The fallback is a relative name, so it depends on the working directory. Otherwise the
// descriptor's own pointer is returned, not a copy.
const char* oui_settings_config_path(const LauncherDescriptor* desc)
{
    return desc && desc->config_path && desc->config_path[0] ? desc->config_path : "config.ini";
}

// Stores only a value that passed its checks; on false the field keeps what it held. Expects text
// already trimmed, since the words are compared whole.
bool oui_parse_setting_value(const SettingsKeyRow* r, const char* text, DesktopConfig* c)
{
    if (!r || !text || !c) return false;
    if (r->type == SETTINGS_KEY_TEXT) {
        size_t n = std::strlen(text);
        // A text as long as the field is refused too, because the terminator copied below needs
        // the last byte.
        if (n >= r->size) return false;
        std::memcpy(reinterpret_cast<char*>(c) + r->offset, text, n + 1);
        return true;
    }
    int32_t v = 0;
    switch (r->type) {
    case SETTINGS_KEY_OUTPUT_METHOD:
        if (oui_str_ieq(text, "SDL")) v = 0;
        else if (oui_str_ieq(text, "SDL-Software")) v = 1;
        else if (oui_str_ieq(text, "OpenGL")) v = 2;
        else return false;
        break;
    // The stored numbers are not the file's: "1" is stored as 1, but "0" as 2 and "adaptive" as 3.
    // A "2" in the file is refused.
    case SETTINGS_KEY_VSYNC:
        if (oui_str_ieq(text, "adaptive")) v = 3;
        else if (oui_str_ieq(text, "0") || oui_str_ieq(text, "false")) v = 2;
        else if (oui_str_ieq(text, "1") || oui_str_ieq(text, "true")) v = 1;
        else return false;
        break;
    // More spellings are read than written: "CRT" is stored as 0, which word_of writes as "4:3".
    case SETTINGS_KEY_ASPECT:
        if (oui_str_ieq(text, "4:3") || oui_str_ieq(text, "CRT") || oui_str_ieq(text, "0")) v = 0;
        else if (oui_str_ieq(text, "8:7") || oui_str_ieq(text, "SquarePixels") || oui_str_ieq(text, "1")) v = 1;
        else if (oui_str_ieq(text, "1:1") || oui_str_ieq(text, "SquareFrame") || oui_str_ieq(text, "2")) v = 2;
        else return false;
        break;
    default: {
        // A switch takes the host's boolean words too, so the launcher
        // reads a key the way the host would.
        bool b;
        // A switch text that is no boolean word falls through to the number test, where the row's
        // range of 0 to 1 applies.
        if (r->type == SETTINGS_KEY_BOOL && text_parse_bool(text, &b)) {
            v = b ? 1 : 0;
            break;
        }
        long n;
        // The range is checked while the number is still a long; narrowing first could turn a huge
        // value into one that seems to fit.
        if (!parse_int_text(text, &n) || n < r->min || n > r->max) return false;
        v = static_cast<int32_t>(n);
    }
    }
    *int_field(c, r) = v;
    return true;
}

void oui_settings_from_config_ini(DesktopConfig* config, const LauncherDescriptor* desc)
{
    if (!config || !desc || !oui_is_snes_title(desc)) return;
    ReadContext ctx = {config, desc};
    config_scan_layers(oui_settings_config_path(desc), read_key, &ctx);
}

// Refused texts count as pending too, so a change that cannot be kept is still noticed. It builds
// the full edit list on each call, which is why the status poll compares the records with memcmp
// first.
bool oui_settings_config_ini_pending(const DesktopConfig* now, const DesktopConfig* snap, const LauncherDescriptor* desc)
{
    if (!now || !snap || !desc || !oui_is_snes_title(desc)) return false;
    Pending p;
    collect(now, snap, desc, &p);
    return !p.edits.empty() || !p.refused.empty();
}

// Returns true when there is nothing to do for this title, and false when the write failed or any
// value was refused, even if the other keys were saved. The snapshot is not updated here, so a
// second call with the same one collects the same edits again.
bool oui_settings_to_config_ini(const DesktopConfig* now, const DesktopConfig* snap, const LauncherDescriptor* desc,
                                char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!now || !snap || !desc || !oui_is_snes_title(desc)) return true;
    Pending p;
    collect(now, snap, desc, &p);
    const char* path = oui_settings_config_path(desc);
    char why[1200] = "";
    bool ok = config_write_keys(path, p.edits.data(), static_cast<int>(p.edits.size()), why, sizeof why);
    // A refusal takes precedence over a plain write failure, but its message ends with the outcome
    // of the write, so neither is lost.
    if (!p.refused.empty() && error && error_size) {
        std::snprintf(error, error_size, "%s: %s cannot be kept (a line break or a '#' in the value); %s", path,
                      p.refused.c_str(), ok ? "the other settings were saved." : why);
    } else if (!ok && error && error_size) {
        // Passed through "%s" because the reason may contain a percent sign, for instance from a
        // path.
        std::snprintf(error, error_size, "%s", why);
    }
    return ok && p.refused.empty();
}
