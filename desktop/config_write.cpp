// WriteConfigFile: rewrites the keys the host knows in an existing
// config.ini, line by line, and keeps every other line as it was.
//
// What must stay true: a value the player did not change is never changed.
// Rows the host does not own this run (seats above the player count, the
// rewind rows without the title's rewind options, the volume keys unless
// they were migrated, WindowScale while it was never set) are neither
// rewritten nor added; lines are copied whole, however long; keys of other
// components (the launcher's [Sound] Msu1Enabled and Msu1Dir) stay; and the
// file is replaced through "<path>.tmp" and a rename, so a failed write
// leaves the old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/config.h"
#include "desktop/config_internal.h"
#include "desktop/desktop_main.h"

namespace {

enum { ROW_VALUE_MAX = 600, ROW_COUNT = 38 };

struct KvRow {
    const char* section;
    const char* key;
    char value[ROW_VALUE_MAX + 1];
    bool written;
};

const char* flag01(int v) { return v ? "1" : "0"; }
const char* true_false(int v) { return v ? "true" : "false"; }

void set_row(KvRow* r, const char* section, const char* key, const char* value)
{
    r->section = section;
    r->key = key;
    std::snprintf(r->value, sizeof r->value, "%s", value ? value : "");
    // A value is one line: a line break inside it would forge further keys.
    r->value[std::strcspn(r->value, "\r\n")] = 0;
    r->written = false;
}

void set_row_int(KvRow* r, const char* section, const char* key, long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", v);
    set_row(r, section, key, buf);
}

int build_rows(KvRow* rows)
{
    const Config& c = g_config;
    int n = 0;
    set_row_int(&rows[n], "Graphics", "WindowScale", c.window_scale ? c.window_scale : 3);
    rows[n++].written = c.window_scale == 0;  // never set: stays unset
    set_row_int(&rows[n++], "Graphics", "Fullscreen", c.fullscreen);
    set_row(&rows[n++], "Graphics", "DisplayAspect",
            c.display_aspect == 1 ? "8:7" : c.display_aspect == 2 ? "1:1" : "4:3");
    set_row(&rows[n++], "Graphics", "OutputMethod",
            c.output_method == OUTPUT_METHOD_OPENGL         ? "OpenGL"
            : c.output_method == OUTPUT_METHOD_SDL_SOFTWARE ? "SDL-Software"
                                                            : "SDL");
    set_row(&rows[n++], "Graphics", "LinearFiltering", flag01(c.linear_filtering));
    set_row(&rows[n++], "Graphics", "Shader", c.shader ? c.shader : "");
    set_row(&rows[n++], "Graphics", "Widescreen", flag01(c.widescreen));
    set_row(&rows[n++], "Sound", "EnableAudio", flag01(c.enable_audio));
    set_row_int(&rows[n++], "Sound", "AudioFreq", c.audio_freq);
    set_row(&rows[n++], "GamepadMap", "EnableGamepad1", true_false(c.gamepad_enabled[0]));
    set_row(&rows[n++], "GamepadMap", "EnableGamepad2", true_false(c.gamepad_enabled[1]));
    set_row(&rows[n++], "General", "SkipLauncher", flag01(c.skip_launcher));
    set_row_int(&rows[n++], "GamepadMap", "GamepadDeadzone", c.gamepad_deadzone);
    set_row(&rows[n++], "Netplay", "PlayerName", c.player_name);
    set_row(&rows[n++], "Graphics", "FrameBlend", flag01(c.frame_blend));
    set_row(&rows[n++], "Graphics", "VSync", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
    set_row(&rows[n++], "Graphics", "Renderer", c.renderer[0] ? c.renderer : "auto");
    set_row_int(&rows[n++], "General", "RunAhead", c.run_ahead);
    set_row_int(&rows[n++], "Sound", "Volume", c.volume);
    set_row_int(&rows[n++], "Controller", "SourceP1", c.source[0]);
    set_row_int(&rows[n++], "Controller", "SourceP2", c.source[1]);
    static const char* const kGamepadKeys[] = {"EnableGamepad3", "EnableGamepad4", "EnableGamepad5",
                                               "EnableGamepad6", "EnableGamepad7", "EnableGamepad8"};
    static const char* const kSourceKeys[] = {"SourceP3", "SourceP4", "SourceP5",
                                              "SourceP6", "SourceP7", "SourceP8"};
    const int players = config_player_count();
    for (int seat = 2; seat < CONFIG_MAX_SEATS; seat++) {
        set_row(&rows[n], "GamepadMap", kGamepadKeys[seat - 2], true_false(c.gamepad_enabled[seat]));
        rows[n++].written = seat >= players;
        set_row_int(&rows[n], "Controller", kSourceKeys[seat - 2], c.source[seat]);
        rows[n++].written = seat >= players;
    }
    const bool rewind = config_rewind_rows_enabled();
    set_row(&rows[n], "Rewind", "Enabled", flag01(c.rewind_enabled));
    rows[n++].written = !rewind;
    set_row_int(&rows[n], "Rewind", "Depth", c.rewind_depth);
    rows[n++].written = !rewind;
    set_row_int(&rows[n], "Rewind", "Interval", c.rewind_interval);
    rows[n++].written = !rewind;
    const bool volume = config_volume_keys_migrated();
    set_row(&rows[n], "KeyMap", "VolumeUp", "Keypad +");
    rows[n++].written = !volume;
    set_row(&rows[n], "KeyMap", "VolumeDown", "Keypad -");
    rows[n++].written = !volume;
    return n;
}

void append_row(TextBuffer* out, const KvRow& r)
{
    text_buffer_append_str(out, r.key);
    text_buffer_append_str(out, " = ");
    text_buffer_append_str(out, r.value);
    text_buffer_append(out, "\n", 1);
}

void append_pending(TextBuffer* out, KvRow* rows, int n, const char* section)
{
    if (!section[0]) return;
    for (int i = 0; i < n; i++) {
        if (rows[i].written || !text_equal_nocase(rows[i].section, section)) continue;
        append_row(out, rows[i]);
        rows[i].written = true;
    }
}

// The key of an unwritten row of this section that the line sets, possibly
// commented out: after leading blanks, one optional '#' and blanks, the key,
// optional blanks and '='.
int match_row(const char* line, size_t len, KvRow* rows, int n, const char* section)
{
    size_t i = 0;
    while (i < len && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i < len && line[i] == '#') {
        i++;
        while (i < len && (line[i] == ' ' || line[i] == '\t')) i++;
    }
    for (int r = 0; r < n; r++) {
        if (rows[r].written || !text_equal_nocase(rows[r].section, section)) continue;
        size_t k = std::strlen(rows[r].key);
        if (i + k > len) continue;
        bool same = true;
        for (size_t j = 0; j < k && same; j++) {
            char a = line[i + j], b = rows[r].key[j];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
            same = a == b;
        }
        if (!same) continue;
        size_t p = i + k;
        while (p < len && (line[p] == ' ' || line[p] == '\t')) p++;
        if (p < len && line[p] == '=') return r;
    }
    return -1;
}

bool write_file_replacing(const char* path, const char* data, size_t size)
{
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

}  // namespace

void WriteConfigFile(const char* path)
{
    if (!path) path = "config.ini";
    KvRow rows[ROW_COUNT];
    const int n = build_rows(rows);
    if (n != ROW_COUNT) desktop_fatal_error("WriteConfigFile: no kvs row for the requested key");

    // A file that exists is rewritten; one that does not is made whole from
    // the file it was read from (a read-only program folder's config.ini) or
    // from the text a new config.ini gets, so no section is lost on the way.
    // One that exists but cannot be read is left alone.
    size_t len = 0;
    char* text = text_read_file(path, &len);
    if (!text) {
        struct stat st;
        if (stat(path, &st) == 0) {
            std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
            return;
        }
        const char* source = config_fallback_source();
        if (source) text = text_read_file(source, &len);
        if (!text) {
            const char* defaults = config_default_text();
            len = std::strlen(defaults);
            text = static_cast<char*>(std::malloc(len + 1));
            if (!text) desktop_fatal_error("malloc failed");
            std::memcpy(text, defaults, len + 1);
        }
    }
    TextBuffer out = {};
    text_buffer_append(&out, "", 0);
    char section[64] = "";
    size_t pos = 0;
    while (text && pos < len) {
        const char* line = text + pos;
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', len - pos));
        size_t line_len = nl ? static_cast<size_t>(nl - line) : len - pos;
        pos += line_len + (nl ? 1 : 0);
        if (line_len > 0 && line[line_len - 1] == '\r') line_len--;

        size_t i = 0;
        while (i < line_len && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i < line_len && line[i] == '[') {
            append_pending(&out, rows, n, section);
            size_t s = 0;
            for (size_t j = i + 1; j < line_len && line[j] != ']' && s < sizeof section - 1; j++)
                section[s++] = line[j];
            section[s] = 0;
            text_buffer_append(&out, line, line_len);
            text_buffer_append(&out, "\n", 1);
            continue;
        }
        int r = section[0] ? match_row(line, line_len, rows, n, section) : -1;
        if (r >= 0) {
            append_row(&out, rows[r]);
            rows[r].written = true;
            continue;
        }
        text_buffer_append(&out, line, line_len);
        text_buffer_append(&out, "\n", 1);
    }
    std::free(text);
    append_pending(&out, rows, n, section);
    for (int r = 0; r < n; r++) {
        if (rows[r].written) continue;
        text_buffer_append_str(&out, "\n[");
        text_buffer_append_str(&out, rows[r].section);
        text_buffer_append_str(&out, "]\n");
        for (int q = r; q < n; q++) {
            if (rows[q].written || std::strcmp(rows[q].section, rows[r].section) != 0) continue;
            append_row(&out, rows[q]);
            rows[q].written = true;
        }
    }
    if (!write_file_replacing(path, out.data, out.size))
        std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
    text_buffer_free(&out);
}
