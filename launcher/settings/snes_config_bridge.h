// The SNES title's settings bridge to config.ini: one table of
// SettingsKeyRow rows maps config.ini sections and keys to DesktopConfig
// fields. At the start the launcher reads into the record the keys that only
// it keeps (the host hands every key it reads itself with its layered
// value: config.ini, then config.local.ini); after the launcher closes it
// writes back only the keys whose values the player changed in this run.
// Both directions go through the host's own INI dialect and in-place
// rewrite (desktop/config.h), never a parser of their own. Other consoles
// keep their settings elsewhere: for them both directions do nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct LauncherDescriptor;

enum SettingsKeyType : int32_t {
    SETTINGS_KEY_INT = 0,
    SETTINGS_KEY_BOOL = 1,
    SETTINGS_KEY_TEXT = 2,
    SETTINGS_KEY_OUTPUT_METHOD = 3,
    SETTINGS_KEY_VSYNC = 4,
    SETTINGS_KEY_ASPECT = 5,
};

// The descriptor switch a row needs.
enum SettingsKeyCapability : int32_t {
    SETTINGS_CAP_NONE = 0,
    SETTINGS_CAP_SHADER,
    SETTINGS_CAP_DISPLAY_ASPECT,
    SETTINGS_CAP_FRAME_BLEND,
    SETTINGS_CAP_VSYNC,
    SETTINGS_CAP_RENDERER,
    SETTINGS_CAP_MSU1,
    SETTINGS_CAP_RUN_AHEAD,
    SETTINGS_CAP_REWIND,
};

struct SettingsKeyRow {
    const char* section;
    const char* key;
    size_t offset;        // of the field in DesktopConfig
    size_t size;          // bytes of a text field
    int32_t capability;   // SettingsKeyCapability
    int32_t type;         // SettingsKeyType
    int32_t min, max;     // accepted range of the integer-valued types
    bool host_reads;      // the host reads the key itself and hands its value
};

enum { SETTINGS_KEY_ROWS = 26 };
const SettingsKeyRow* oui_settings_key_rows();
// Whether the row applies for this descriptor (its capability is on).
bool oui_settings_row_applies(const SettingsKeyRow* row, const LauncherDescriptor* desc);

// Read direction: the launcher's own keys of config.ini (and of
// config.local.ini after it) into config. Nothing for a null argument or
// another console.
void oui_settings_from_config_ini(DesktopConfig* config, const LauncherDescriptor* desc);
// Write direction: the keys whose values differ between final and snapshot,
// in one rewrite of config.ini. True when nothing needed writing or the
// write succeeded; false with the reason in error (a value refused, or the
// file could not be written: the file is then as it was, or holds the keys
// that could be kept).
bool oui_settings_to_config_ini(const DesktopConfig* final_settings, const DesktopConfig* snapshot,
                                const LauncherDescriptor* desc, char* error = nullptr, size_t error_size = 0);
// Whether the write direction has anything to write.
bool oui_settings_config_ini_pending(const DesktopConfig* final_settings, const DesktopConfig* snapshot,
                                     const LauncherDescriptor* desc);
// The config.ini path of the descriptor ("config.ini" without one).
const char* oui_settings_config_path(const LauncherDescriptor* desc);

// Stores a text into the row's field by its type; an unacceptable text
// leaves the field unchanged. False when nothing was stored.
bool oui_parse_setting_value(const SettingsKeyRow* row, const char* text, DesktopConfig* config);
bool oui_str_ieq(const char* a, const char* b);
// Skips leading white space, cuts trailing white space in place.
char* oui_trim_in_place(char* text);
