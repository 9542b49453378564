// The host's settings: config.ini (or the --config file), config.local.ini
// and a few environment variables. This module owns the INI dialect and its
// reader, the parsed values in g_config, the key and pad bindings of the
// [KeyMap] and [GamepadMap] sections, the default config.ini text and the
// writer that rewrites known keys in place.
//
// Everything here runs on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Parsed values. Zero at process start; config_read sets the defaults.
// ---------------------------------------------------------------------------
enum ConfigOutputMethod : uint8_t {
    OUTPUT_METHOD_SDL = 0,
    OUTPUT_METHOD_SDL_SOFTWARE = 1,
    OUTPUT_METHOD_OPENGL = 2,
};

enum ConfigInputSource : int32_t {
    INPUT_SOURCE_NONE = 0,
    INPUT_SOURCE_KEYBOARD = 1,
    INPUT_SOURCE_GAMEPAD = 2,
};

enum { CONFIG_MAX_SEATS = 8 };

struct Config {
    int32_t window_width;            // [Graphics] WindowSize, 0 x 0 = Auto
    int32_t window_height;
    uint8_t new_renderer;            // [Graphics] NewRenderer
    uint8_t ignore_aspect_ratio;     // [Graphics] IgnoreAspectRatio
    uint8_t display_aspect;          // [Graphics] DisplayAspect 0 4:3, 1 8:7, 2 1:1
    uint8_t fullscreen;              // [Graphics] Fullscreen 0 windowed, 1 desktop, 2 mode change
    uint8_t window_scale;            // [Graphics] WindowScale, 0 = not given (runs as 2)
    uint8_t enable_audio;            // [Sound] EnableAudio
    uint8_t linear_filtering;        // [Graphics] LinearFiltering
    uint8_t output_method;           // [Graphics] OutputMethod (ConfigOutputMethod)
    int32_t audio_freq;              // [Sound] AudioFreq, Hz; wide, so that 96000 is not
                                     // folded into a plausible 16-bit rate and the
                                     // start-up range check sees it
    uint8_t audio_channels;          // [Sound] AudioChannels
    uint16_t audio_samples;          // [Sound] AudioSamples
    uint8_t autosave;                // [General] Autosave
    uint8_t no_sprite_limits;        // [Graphics] NoSpriteLimits
    uint8_t widescreen;              // [Graphics] Widescreen
    uint8_t display_perf_title;      // [General] DisplayPerfInTitle
    uint8_t disable_frame_delay;     // [General] DisableFrameDelay
    uint8_t skip_launcher;           // [General] SkipLauncher
    uint8_t expose_coverage_mod;     // [Diagnostics] ExposeCoverageMod
    int32_t coverage_capture;        // [Diagnostics] CoverageCapture: -1 not given, 0, 1
    char player_name[64];            // [Netplay] PlayerName
    char rewind_gesture[64];         // [Controller] RewindGesture (empty: "Select+R3")
    char launcher_gesture[64];       // [Controller] LauncherGesture (empty: "Select+L3")
    uint8_t frame_blend;             // [Graphics] FrameBlend
    uint8_t vsync;                   // [Graphics] VSync 0 off, 1 on, 2 adaptive
    uint8_t rewind_enabled;          // [Rewind] Enabled
    int32_t rewind_depth;            // [Rewind] Depth
    int32_t rewind_interval;         // [Rewind] Interval
    int32_t run_ahead;               // [General] RunAhead
    char renderer[32];               // [Graphics] Renderer
    int32_t volume;                  // [Sound] Volume 0..100
    uint8_t snes9x_oracle;           // [General] EnableSnes9xOracle (kept, unused)
    const char* shader;              // [Graphics] Shader: points into a kept file text
                                     // (or a host buffer), null = none
    uint8_t gamepad_enabled[CONFIG_MAX_SEATS];  // [GamepadMap] EnableGamepad1..8
    int32_t source[CONFIG_MAX_SEATS];           // [Controller] SourceP1..8 (ConfigInputSource)
    int32_t gamepad_deadzone;        // [GamepadMap] GamepadDeadzone, stick units 0..32767
};

extern Config g_config;

// The output rates [Sound] AudioFreq takes (the output converts the
// console's 32040 Hz to any of them; the launcher lists four), and the
// start-up sanitising of the audio settings: what the reader refuses cannot
// reach it, so it only mends values set otherwise, with the values a missing
// line gets.
enum : int32_t {
    CONFIG_AUDIO_FREQ_MIN = 11025,
    CONFIG_AUDIO_FREQ_MAX = 48000,
    CONFIG_AUDIO_FREQ_FALLBACK = 32040,
    CONFIG_AUDIO_SAMPLES_FALLBACK = 512,
    CONFIG_RUN_AHEAD_MAX = 4,
};
// AudioFreq outside 11025..48000 becomes 32040, AudioChannels other than 1
// or 2 becomes 2, AudioSamples 0 or not a power of two becomes 512.
void config_sanitize_audio();

// ---------------------------------------------------------------------------
// Commands and the KeyCommandTable.
// ---------------------------------------------------------------------------
struct KeyCommandRow {
    const char* name;
    uint16_t first;  // first command number
    uint16_t count;  // commands in the row
};

enum { KEY_COMMAND_ROWS = 27 };
extern const KeyCommandRow KeyCommandTable[KEY_COMMAND_ROWS];

enum KeyCommand : uint16_t {
    CMD_NONE = 0,
    CMD_CONTROLS_P1 = 1,        // 12: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
    CMD_CONTROLS_P2 = 13,
    CMD_LOAD = 25,              // 20 slots
    CMD_SAVE = 45,              // 20 slots
    CMD_FULLSCREEN = 65,
    CMD_RESET = 66,
    CMD_PAUSE = 67,
    CMD_PAUSE_DIMMED = 68,
    CMD_TURBO = 69,
    CMD_WINDOW_BIGGER = 70,
    CMD_WINDOW_SMALLER = 71,
    CMD_DISPLAY_PERF = 72,
    CMD_TOGGLE_RENDERER = 73,
    CMD_TOGGLE_WIDESCREEN = 74,
    CMD_VOLUME_UP = 75,
    CMD_VOLUME_DOWN = 76,
    CMD_SAVE_STATE_MENU = 77,
    CMD_REWIND = 78,
    CMD_SCREENSHOT = 79,
    CMD_OPEN_LAUNCHER = 80,
    CMD_CONTROLS_P3 = 81,       // players 3..8: 81 + 12 * (player - 3)
    CMD_LAST = 152,
};

// Packed key: SDL key code low 9 bits, 0x200 for SDL's scancode flag, then
// the modifiers.
enum : uint16_t {
    PACKED_KEY_CODE_MASK = 0x1FF,
    PACKED_KEY_SCANCODE = 0x200,
    PACKED_KEY_ALT = 0x400,
    PACKED_KEY_SHIFT = 0x800,
    PACKED_KEY_CTRL = 0x1000,
};

// Pad buttons, 17 per seat.
enum PadButton : uint8_t {
    PAD_A = 0, PAD_B, PAD_X, PAD_Y, PAD_BACK, PAD_GUIDE, PAD_START, PAD_L3, PAD_R3,
    PAD_L1, PAD_R1, PAD_DPAD_UP, PAD_DPAD_DOWN, PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_L2, PAD_R2,
};
constexpr int PAD_BUTTON_COUNT = 17;
constexpr int PAD_LIST_COUNT = PAD_BUTTON_COUNT * CONFIG_MAX_SEATS;  // list index = button + 17 * seat

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------
// Sets the defaults, parses path (null: "config.ini"), then binds the
// defaults of rows and seats that no file gave.
void config_read(const char* path);
// Parses one more file on top (config.local.ini) without resetting the
// defaults; bindings add up. False when the file cannot be opened.
bool config_read_overlay(const char* path);
bool config_parse_file(const char* path, int depth);
bool config_parse_key(int section, const char* key, const char* value);
bool config_parse_vsync(const char* text, uint8_t* out);
uint32_t config_parse_key_list(const char* text, uint16_t first_command, uint16_t count);
uint32_t config_add_key_binding(uint16_t packed_key, uint16_t command);
void config_add_pad_binding(int list_index, uint32_t chord_bits, uint16_t command);
void config_default_key_bindings();
void config_default_pad_bindings();
void config_reload_key_map(const char* path);
void config_reload_gamepad_map(const char* path);
// A [KeyMap] row this run takes from the launcher instead of the files (its
// write to config.ini failed): value is a key list as the file would hold it
// ("None" for no key). The next key-map reload binds it in place of what the
// files say. "" or null removes the override.
void config_override_key_row(const char* row_name, const char* value);
// The override of a row, or null.
const char* config_key_row_override(const char* row_name);

// Lookups (main loop and input).
uint16_t input_key_command_lookup(int32_t sdl_key_code, uint32_t sdl_mod_state);
uint16_t input_pad_binding_lookup(int list_index, uint32_t held_bits);
// The config.ini read when the working one does not exist, and the text a
// rewrite of a missing working file starts from: the one beside a program
// whose folder cannot be written. Null (the default) for none.
void config_set_fallback_source(const char* path);
const char* config_fallback_source();
// A packed key as a player reads it ("Shift+F1", "Return"); 0 for none.
int config_key_name(uint16_t packed, char* out, size_t size);
// Every key bound to a command, joined by " or " ("Shift+P"); 0 when none.
int config_keys_of_command(uint16_t command, char* out, size_t size);
// The key the host binds to a one-command [KeyMap] key ("Rewind") that the
// files leave out: its default, with this title's alternative hotkeys and
// launcher key counted, named as config_key_name does ("" when it has
// none). 1 with a key, 0 without one, -1 when the host has no such key.
int config_default_key_text(const char* keymap_key, char* out, size_t size);
// The same for one key of a list row: Load or Save slot n (0-based, 0..19).
int config_default_slot_key_text(bool save, int slot, char* out, size_t size);
// The same for any command number (a player's button: 1..24, 81..152).
int config_default_command_key_text(uint16_t command, char* out, size_t size);

// Start-up switches.
void config_set_player_count(int n);     // clamps to 2..8
int config_player_count();
void config_use_alt_hotkeys();
void config_enable_open_launcher_key();
void config_enable_rewind_keys();
bool config_volume_keys_migrated();
bool config_deadzone_migrated();
bool config_source_given(int seat);      // seat 0..7
bool config_key_row_given(int row);

// Default text and the first-run file.
const char* config_default_text();
void config_generate_default(const char* argv0);

// The second layer of the settings, read after config.ini from the working
// directory: its values override config.ini's for the run and stay in it.
#define CONFIG_LOCAL_FILE "config.local.ini"

// What one line of config.ini is to the reader, from the line as the file
// holds it (len bytes without the line feed; a comment, blanks and a
// carriage return may stand around it). CONFIG_LINE_SECTION: a header the
// reader takes, its name between the brackets ("Sound",
// "Controller.<guid>") the *name_len bytes from *name_begin on.
// CONFIG_LINE_BAD_SECTION: a line opening
// with '[' that names no section the reader knows ("[Sound]junk", an
// unclosed "[Sound"); the keys after it are ignored up to the next header.
// CONFIG_LINE_OTHER: any other line. The reader and every in-place writer
// of config.ini ask this one function, so that a key is never written where
// the next start does not read it.
enum ConfigLineKind { CONFIG_LINE_OTHER, CONFIG_LINE_SECTION, CONFIG_LINE_BAD_SECTION };
ConfigLineKind config_line_section(const char* line, size_t len, size_t* name_begin, size_t* name_len);
// Whether "[name]" is a header the reader takes as that section: a key a
// writer puts under any other would never be read.
bool config_section_is_read(const char* name);

// Reading a file of the dialect for another component: every key line of a
// known section (comments, includes and section rules exactly as the host
// reads them), in file order, handed to fn with the section's name as
// written between the brackets. No messages. False when the file cannot be
// read. config_scan_layers scans the files the host reads, in its order:
// path (null: "config.ini"; the fallback source when it is missing), then
// config.local.ini; false when neither could be read.
typedef void (*ConfigScanFn)(const char* section, const char* key, const char* value, void* user);
bool config_scan_file(const char* path, ConfigScanFn fn, void* user);
bool config_scan_layers(const char* path, ConfigScanFn fn, void* user);

// A known key (as "Volume", "Fullscreen") the player changed during play:
// the next WriteConfigFile sets it to g_config's value.
void config_mark_changed(const char* key);
// Sets in path (null: "config.ini"), in place, the known keys the player
// changed during play (config_mark_changed) whose values differ from what
// the files gave or this run last wrote; every other line stays byte for
// byte, and nothing is written when no such key is left. A value another
// layer gave (config.local.ini, an include, the environment) or a fallback
// of the run is never copied into the file.
void WriteConfigFile(const char* path);
// The start-up rewrite after a migration found in path's own lines (never
// in config.local.ini or an include): the moved VolumeUp and VolumeDown
// lines and the moved GamepadDeadzone line, nothing else. False when there
// was nothing to write or the write failed.
bool config_write_migrations(const char* path);
// Rewrites only the known keys whose values differ between before and
// g_config (a launcher run's edits): values another layer gave and nobody
// changed are never copied into the file. Nothing is written when no key
// differs. before.shader must point at text that outlives the call.
void config_write_changed(const char* path, const Config* before);

// One key for config_write_keys.
struct ConfigKeyEdit {
    const char* section;
    const char* key;
    const char* value;
};
// Sets the given keys in path (null: "config.ini") through the same in-place
// rewrite: each key's last live line in the sections of its name the reader
// takes (else its first commented-out line there, made live), else a new
// line at the end of the last such section, else a new section; every other
// line stays as it was. A file that would come out the same is not touched.
// Refused whole (false, the file untouched, the reason in error) when a
// section, key or value holds a line break or a '#' (the dialect would cut
// the value there), when the section is not one the reader takes, or when
// the file cannot be read or written (or would grow past TEXT_FILE_MAX).
bool config_write_keys(const char* path, const ConfigKeyEdit* edits, int count, char* error, size_t error_size);
// Whether path (null: "config.ini") can be rewritten: the file, when it
// exists, and its folder (for the temporary file) are writable. False with
// the reason in error.
bool config_write_possible(const char* path, char* error, size_t error_size);

// Environment lookup: "KORVANE_<name>", then "<env_prefix>_<name>"; empty
// counts as unset.
const char* desktop_getenv(const char* name);

// Empties every table, mark and kept file: a test starts from process start.
void config_reset_for_tests();

// The reader's notes on the lines it refused or read otherwise than written
// (file, line, value and what is used instead), since the last config_read;
// each also went to stderr. config_notes_text joins them with line feeds.
void config_notes_clear();
void config_note_add(const char* format, ...) __attribute__((format(printf, 1, 2)));
int config_notes_count();
const char* config_notes_at(int i);
const char* config_notes_text();
// What a known key of a section takes, in words, and the value c holds for
// it (the run's, or the defaults), as the run uses it (WindowScale 0 is
// "2 (the automatic scale)"); false for a key the reader does not know.
bool config_key_words(const Config& c, const char* section, const char* key, const char** takes, char* held,
                      size_t held_size);

// ---------------------------------------------------------------------------
// Text helpers shared with other host modules.
// ---------------------------------------------------------------------------
// A text file whole, with a NUL after its length bytes; null when it cannot
// be opened, is not a regular file or is larger than TEXT_FILE_MAX (info,
// when given, says which). The size is checked before anything is read.
enum : uint64_t { TEXT_FILE_MAX = 16u * 1024 * 1024 };
struct BoundedRead;
char* text_read_file(const char* path, size_t* length, BoundedRead* info = nullptr);
char* text_read_file_limited(const char* path, uint64_t limit, size_t* length, BoundedRead* info);
// The part of one line of the INI dialect (len bytes without the line feed)
// that the readers take: up to the first '#' (or a NUL), without blanks and
// tabs at either end or carriage returns at its end, as [*begin, *end).
void text_line_content(const char* line, size_t len, size_t* begin, size_t* end);
char* text_next_line(char** cursor);
// How much of a value fits in limit bytes and still reads back as written:
// all of it up to the first line break when that fits; else cut on the start
// of a UTF-8 character, without the blanks before the cut.
size_t text_cut_length(const char* text, size_t limit);
char* text_next_token(char** cursor, char separator);
bool text_parse_bool(const char* text, bool* out);
char* text_split_key_value(char* line);
bool text_equal_nocase(const char* a, const char* b);
// The n bytes of text equal other (ASCII letters in either case).
bool text_span_equal_nocase(const char* text, size_t n, const char* other);
const char* text_prefix_nocase(const char* text, const char* prefix);

struct TextBuffer {
    char* data;
    size_t size;
    size_t capacity;
};
void text_buffer_append(TextBuffer* b, const void* data, size_t n);
void text_buffer_append_str(TextBuffer* b, const char* s);
void text_buffer_free(TextBuffer* b);
