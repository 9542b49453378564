// The notes the configuration reader leaves for the player: every line of
// config.ini (or config.local.ini, or an include) that it refused or read
// otherwise than written, each with its file, its line, the value and what
// the run uses instead. They go to stderr as they are found and are kept
// for the launcher, which shows them beside the settings.
//
// Owns: the kept notes and the words for what each key takes and holds.
// Never: parses a file or changes a setting.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "desktop/config.h"

// Bounds of the note store: 32 notes of at most 399 characters plus the NUL. The storage is
// static, so keeping a note allocates nothing, and anything past either bound is cut or merely
// counted.
enum { NOTES_MAX = 32, NOTE_CHARS = 400 };

// Filled from slot 0 upwards; only the first s_note_count slots hold current notes, and whatever
// lies in the others is stale text that must not be read.
static char s_notes[NOTES_MAX][NOTE_CHARS];
static int s_note_count;
// Counts the notes that found the table full. It leaves zero only once s_note_count has reached
// NOTES_MAX, which config_notes_text relies on when it starts its closing line with a line feed.
static int s_notes_dropped;
// Holds the joined text at its longest: 32 notes of 399 characters and 31 line feeds make 12799 of
// the 12896 bytes, which leaves 97 for the closing line and the NUL. Raising the limits keeps this
// true, as the size follows them.
static char s_text[NOTES_MAX * NOTE_CHARS + 96];

// Resetting the counts is enough, since readers go by s_note_count. The slots are reused from 0,
// so a pointer got earlier from config_notes_at will show a new note once one is added.
void config_notes_clear()
{
    s_note_count = 0;
    s_notes_dropped = 0;
}

// Formats once into a local line, so that stderr and the kept copy show the same text, cut at 399
// characters. A note that finds the table full still reaches stderr.
void config_note_add(const char* format, ...)
{
    char line[NOTE_CHARS];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // The finished line goes through "%s" because it may quote a value from the file, where a
    // percent sign would otherwise be taken as a conversion.
    std::fprintf(stderr, "%s\n", line);
    if (s_note_count < NOTES_MAX) std::snprintf(s_notes[s_note_count++], NOTE_CHARS, "%s", line);
    else s_notes_dropped++;
}

int config_notes_count() { return s_note_count; }

// An index out of range, negative ones included, gives an empty string rather than null, so the
// result can be printed unchecked.
const char* config_notes_at(int i) { return i >= 0 && i < s_note_count ? s_notes[i] : ""; }

// Rebuilds the text in s_text on every call, so a pointer from an earlier call sees the new
// contents. Without notes the result is an empty string.
const char* config_notes_text()
{
    size_t at = 0;
    s_text[0] = 0;
    for (int i = 0; i < s_note_count; i++) {
        int n = std::snprintf(s_text + at, sizeof s_text - at, "%s%s", i ? "\n" : "", s_notes[i]);
        // snprintf returns the length it wanted, not what it wrote. Adding a cut note's length
        // would push at past the buffer and make the next remaining size wrap around.
        if (n < 0 || (size_t)n >= sizeof s_text - at) break;
        at += (size_t)n;
    }
    // With 35 notes reported, 32 are listed and the last line reads "(and 3 more notes on standard
    // error)".
    if (s_notes_dropped)
        std::snprintf(s_text + at, sizeof s_text - at, "\n(and %d more notes on standard error)", s_notes_dropped);
    return s_text;
}

// ---------------------------------------------------------------------------
// [SECTION] What a key takes and what it holds
// ---------------------------------------------------------------------------
static const char k_flag[] = "1 or 0 (or true/false, yes/no, on/off)";

// Any non-zero value shows as 1, the form the file takes, whatever number the field holds.
static void show_flag(uint8_t v, char* out, size_t size) { std::snprintf(out, size, "%d", v ? 1 : 0); }
static void show_int(long v, char* out, size_t size) { std::snprintf(out, size, "%ld", v); }

// One row per known key, or per family of seat keys. The show functions are lambdas without
// captures, which is what lets them convert to a plain function pointer; everything they need must
// come through c and seat.
struct KeyWords {
    const char* section;
    // The capital N at the end is what marks a seat key, so an ordinary key ending in one would be
    // taken for a family. The text must not be empty, as its last character is read.
    const char* key;  // a seat key ends in N: the seat's digit 1..8
    const char* takes;
    void (*show)(const Config& c, int seat, char* out, size_t size);
};

#define FLAG(sec, name, field)                                                                          \
    {sec, name, k_flag, [](const Config& c, int, char* out, size_t size) { show_flag(c.field, out, size); }}
// The cast to long lets fields of different widths share show_int, and makes a uint8_t print as a
// number.
#define INT(sec, name, takes, field)                                                                    \
    {sec, name, takes, [](const Config& c, int, char* out, size_t size) { show_int((long)c.field, out, size); }}

static const KeyWords k_words[] = {
    FLAG("Graphics", "FrameBlend", frame_blend),
    {"Graphics", "VSync", "1, 0 or adaptive",
     [](const Config& c, int, char* out, size_t size) {
         // 2 has to be tested first, since any other non-zero value shows as "1".
         std::snprintf(out, size, "%s", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
     }},
    {"Graphics", "WindowSize", "Auto or a width and height such as 800x600",
     [](const Config& c, int, char* out, size_t size) {
         // One zero dimension is enough for Auto: 800 by 0 shows as "Auto", not as "800x0".
         if (!c.window_width || !c.window_height) std::snprintf(out, size, "Auto");
         else std::snprintf(out, size, "%dx%d", (int)c.window_width, (int)c.window_height);
     }},
    FLAG("Graphics", "NewRenderer", new_renderer),
    FLAG("Graphics", "IgnoreAspectRatio", ignore_aspect_ratio),
    {"Graphics", "DisplayAspect", "4:3, 8:7 or 1:1",
     [](const Config& c, int, char* out, size_t size) {
         static const char* const names[] = {"4:3", "8:7", "1:1"};
         // A value above 2 shows as 4:3, which keeps the index inside the three names.
         std::snprintf(out, size, "%s", names[c.display_aspect <= 2 ? c.display_aspect : 0]);
     }},
    INT("Graphics", "Fullscreen", "0 (windowed), 1 or 2 (full screen)", fullscreen),
    {"Graphics", "WindowScale", "1 to 10, or 0 for the automatic scale",
     [](const Config& c, int, char* out, size_t size) {
         // 0 runs as 2 (the start-up's window scale).
         if (c.window_scale == 0) std::snprintf(out, size, "2 (the automatic scale)");
         else std::snprintf(out, size, "%d", (int)c.window_scale);
     }},
    FLAG("Graphics", "LinearFiltering", linear_filtering),
    FLAG("Graphics", "NoSpriteLimits", no_sprite_limits),
    FLAG("Graphics", "Widescreen", widescreen),
    INT("Sound", "Volume", "0 to 100", volume),
    FLAG("Sound", "EnableAudio", enable_audio),
    INT("Sound", "AudioFreq", "11025 to 48000 Hz", audio_freq),
    INT("Sound", "AudioChannels", "1 or 2", audio_channels),
    INT("Sound", "AudioSamples", "a power of two such as 512, 1024 or 2048", audio_samples),
    INT("General", "RunAhead", "0 to 4 (frames)", run_ahead),
    INT("General", "Autosave", "1 or 0", autosave),
    FLAG("General", "DisplayPerfInTitle", display_perf_title),
    FLAG("General", "DisableFrameDelay", disable_frame_delay),
    FLAG("General", "EnableSnes9xOracle", snes9x_oracle),
    FLAG("General", "SkipLauncher", skip_launcher),
    {"GamepadMap", "EnableGamepadN", k_flag,
     [](const Config& c, int seat, char* out, size_t size) { show_flag(c.gamepad_enabled[seat], out, size); }},
    INT("GamepadMap", "GamepadDeadzone", "0 to 32767 (stick units)", gamepad_deadzone),
    {"Controller", "SourcePN", "0 (none), 1 (keyboard) or 2 (gamepad)",
     [](const Config& c, int seat, char* out, size_t size) { show_int(c.source[seat], out, size); }},
    FLAG("Rewind", "Enabled", rewind_enabled),
    INT("Rewind", "Depth", "a whole number (snapshots)", rewind_depth),
    INT("Rewind", "Interval", "a whole number (frames)", rewind_interval),
    {"Diagnostics", "ExposeCoverageMod", "true or false",
     [](const Config& c, int, char* out, size_t size) { show_flag(c.expose_coverage_mod, out, size); }},
    {"Diagnostics", "CoverageCapture", "true or false",
     [](const Config& c, int, char* out, size_t size) {
         // Without a value of its own the title's choice (or a mod's) stands.
         std::snprintf(out, size, "%s",
                       c.coverage_capture < 0 ? "the title's choice (or a mod's)" : c.coverage_capture ? "true"
                                                                                                       : "false");
     }},
};

#undef FLAG
#undef INT

// Goes through k_words in order and stops at the first row whose section and key match, ignoring
// case. takes then points at static text the caller must not free, and held is cut to held_size.
// On false neither is written, so the caller has to check the result before using them.
bool config_key_words(const Config& c, const char* section, const char* key, const char** takes, char* held,
                      size_t held_size)
{
    for (const KeyWords& w : k_words) {
        if (!text_equal_nocase(section, w.section)) continue;
        size_t n = std::strlen(w.key);
        int seat = 0;
        if (w.key[n - 1] == 'N') {
            // EnableGamepad1..8, SourceP1..8.
            char stem[32];
            // Copies the row's key without its N, "SourcePN" giving "SourceP". The stem has room
            // for 31 characters; a longer row key would be cut and match too loosely.
            std::snprintf(stem, sizeof stem, "%.*s", (int)(n - 1), w.key);
            // The length is compared first, so that key[n - 1] exists and "SourceP12" is refused.
            // The digit range keeps the seat within the CONFIG_MAX_SEATS entries of the arrays the
            // show functions index.
            if (std::strlen(key) != n || !text_prefix_nocase(key, stem) || key[n - 1] < '1' || key[n - 1] > '8')
                continue;
            // Seats count from 0 in Config and from 1 in the file: "SourceP3" gives seat 2 and so
            // shows c.source[2].
            seat = key[n - 1] - '1';
        } else if (!text_equal_nocase(key, w.key)) {
            continue;
        }
        *takes = w.takes;
        // Reads from c, not g_config, so the same table describes the run's values or a set of
        // defaults. Rows that are not seat keys get seat 0 and ignore it.
        w.show(c, seat, held, held_size);
        return true;
    }
    return false;
}
