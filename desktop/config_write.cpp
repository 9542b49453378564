// The writes of config.ini: WriteConfigFile (the keys the player changed
// during play), config_write_changed (the keys a launcher run changed),
// config_write_keys (a given list of keys) and config_write_migrations (the
// keys a start-up migration moved). Each rewrites keys in place, line by
// line, and keeps every other line as it was.
//
// What must stay true: a value the player did not change is never changed,
// and no write copies in a value the run got from elsewhere: from
// config.local.ini, an include, the environment or a fallback of this run
// (the output method a machine without OpenGL got). Only the keys this run
// changed (or a migration moved) are written, with the value the player or
// the migration gave.
// Rows the host does not own this run (seats above the player count, the
// rewind rows without the title's rewind options, the volume keys but
// through their migration, WindowScale while it was never set) are neither
// rewritten nor added; lines are copied whole, however long, each with its
// own line ending; keys of other components (the launcher's [Sound]
// Msu1Enabled and Msu1Dir) stay; and the
// file is replaced through "<path>.tmp", fsync and a rename, so a failed
// write leaves the old file; a rewrite that would change nothing leaves the
// file untouched (its bytes and its modification time). A key is set where
// the reader takes it from: its last live line in the sections of its name,
// else its first commented-out line there, else a new line after the last
// line that is not blank of the last such section, else a new section at
// the end of the file. Which lines are headers, and which sections the
// reader takes, is the reader's own config_line_section: the keys after a
// header it refuses ("[Sound]junk") are never set, and a key is never put
// under one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/config_internal.h"
#include "desktop/desktop_main.h"
#include "runtime/bounded_read.h"

namespace {

enum { ROW_VALUE_MAX = CONFIG_ROW_VALUE_MAX, ROW_COUNT = 38 };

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
    // A value is one line: a line break inside it would forge further keys.
    // One cut there or at the row's length reads back as written.
    if (!value) value = "";
    size_t n = text_cut_length(value, ROW_VALUE_MAX);
    std::memcpy(r->value, value, n);
    r->value[n] = 0;
    r->written = false;
}

void set_row_int(KvRow* r, const char* section, const char* key, long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", v);
    set_row(r, section, key, buf);
}

int build_rows(KvRow* rows, const Config& c)
{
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
    // The volume keys are set only by the migration's own rewrite
    // (config_write_migrations), which keeps the other keys of their lines.
    set_row(&rows[n], "KeyMap", "VolumeUp", "Keypad +");
    rows[n++].written = true;
    set_row(&rows[n], "KeyMap", "VolumeDown", "Keypad -");
    rows[n++].written = true;
    return n;
}

// Whether the line sets key, possibly commented out: after leading blanks,
// one optional '#' and blanks, the key (in either case), optional blanks
// and '='. *commented tells which.
bool line_sets_key(const char* line, size_t len, const char* key, bool* commented)
{
    size_t i = 0;
    while (i < len && (line[i] == ' ' || line[i] == '\t')) i++;
    *commented = false;
    if (i < len && line[i] == '#') {
        *commented = true;
        i++;
        while (i < len && (line[i] == ' ' || line[i] == '\t')) i++;
    }
    const size_t k = std::strlen(key);
    if (len - i < k || !text_span_equal_nocase(line + i, k, key)) return false;
    size_t p = i + k;
    while (p < len && (line[p] == ' ' || line[p] == '\t')) p++;
    return p < len && line[p] == '=';
}

// Keys the reader also takes from the former [Video] and [Emulation]
// sections, there under their former names. The reader keeps the last line
// of either, so a live former line after the row's own is where the change
// must go; a commented-out one is never made live.
bool former_section(const std::string& section)
{
    return text_equal_nocase(section.c_str(), "Video") || text_equal_nocase(section.c_str(), "Emulation");
}

// The row's key under its former name, null for a key with none.
const char* former_key(const KvRow& r)
{
    static const struct {
        const char* section;
        const char* key;
        const char* former;
    } kFormer[] = {
        {"Graphics", "FrameBlend", "FrameBlend"},        {"Graphics", "VSync", "Vsync"},
        {"Graphics", "Renderer", "Renderer"},            {"Graphics", "LinearFiltering", "LinearFilter"},
        {"General", "RunAhead", "RunAhead"},
    };
    for (const auto& f : kFormer)
        if (text_equal_nocase(r.section, f.section) && text_equal_nocase(r.key, f.key)) return f.former;
    return nullptr;
}

// A row's line under the key the line goes by, ended as the file ends its
// lines.
std::string row_line(const KvRow& r, const char* key, const char* eol)
{
    return std::string(key) + " = " + r.value + eol;
}
std::string row_line(const KvRow& r, const char* eol) { return row_line(r, r.key, eol); }

struct Line {
    size_t start, len;  // without the line feed and one carriage return
    size_t end_len;     // the line's own ending: 0 (the last line, unended), 1 LF, 2 CR LF
    bool header;        // any header, one the reader refuses included
    bool blank;         // nothing but blanks and tabs
    // The section the reader takes the line's keys in (a header: the one
    // it opens); empty before the first header and after one the reader
    // refuses, where no key is read.
    std::string section;
};

std::vector<Line> split_lines(const char* text, size_t size)
{
    std::vector<Line> lines;
    std::string section;
    size_t pos = 0;
    while (text && pos < size) {
        const char* line = text + pos;
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size - pos));
        size_t line_len = nl ? static_cast<size_t>(nl - line) : size - pos;
        Line l = {pos, line_len, nl ? 1u : 0u, false, false, {}};
        pos += line_len + (nl ? 1 : 0);
        if (l.len > 0 && line[l.len - 1] == '\r') {
            l.len--;
            l.end_len++;
        }
        size_t i = 0;
        while (i < l.len && (line[i] == ' ' || line[i] == '\t')) i++;
        l.blank = i == l.len;
        size_t name_begin = 0, name_len = 0;
        const ConfigLineKind kind = config_line_section(line, l.len, &name_begin, &name_len);
        if (kind != CONFIG_LINE_OTHER) {
            l.header = true;
            section = kind == CONFIG_LINE_SECTION ? std::string(line + name_begin, name_len) : std::string();
        }
        l.section = section;
        lines.push_back(l);
    }
    return lines;
}

int errno_or(int fallback) { return errno ? errno : fallback; }

// Publishes data over path through "<path>.tmp"; 0, or the errno of the
// failure (the old file then stays).
int write_file_replacing(const char* path, const char* data, size_t size)
{
    std::string tmp = std::string(path) + ".tmp";
    errno = 0;
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return errno_or(EIO);
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    int err = ok ? 0 : errno_or(EIO);
    if (std::fclose(f) != 0 && !err) err = errno_or(EIO);
    if (!err && std::rename(tmp.c_str(), path) != 0) err = errno_or(EIO);
    if (err) {
        std::remove(tmp.c_str());
        return err;
    }
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 0;
}

void set_error(char* error, size_t size, const char* format, const char* path, const char* detail)
{
    if (error && size) std::snprintf(error, size, format, path, detail);
}

// The rewrite all three writers share: rows not yet written are set in the
// file (or in the text a missing file starts from). False, with the reason,
// when the file cannot be read or written.
bool rewrite_rows(const char* path, KvRow* rows, int n, char* error, size_t error_size)
{
    // A file that exists is rewritten; one that does not is made whole from
    // the file it was read from (a read-only program folder's config.ini) or
    // from the text a new config.ini gets, so no section is lost on the way.
    // One that exists but cannot be read is left alone.
    size_t len = 0;
    BoundedRead info;
    char* text = text_read_file(path, &len, &info);
    const bool existed = text != nullptr;
    if (!text) {
        struct stat st;
        if (stat(path, &st) == 0) {
            // Too large, or no file: a rewrite would lose what it holds.
            char problem[160];
            bounded_read_problem(&info, problem, sizeof problem);
            set_error(error, error_size, "%s cannot be read (the file %s); it was left as it was.", path, problem);
            return false;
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
    // The reader stops at a NUL byte: a row written after one would never be
    // read, so such a file is refused whole, as the launcher's binding files
    // are.
    if (std::strlen(text) < len) {
        std::free(text);
        set_error(error, error_size,
                  "%s is damaged (it holds a NUL byte, so it is not a text file); it was left as it was%s.",
                  existed ? path : config_fallback_source(), "");
        return false;
    }
    const std::vector<Line> lines = split_lines(text, len);
    // Where each row goes: the reader keeps the last live line of a key, so
    // that one is replaced; without one, the first commented-out line.
    std::vector<long> target(static_cast<size_t>(n), -1);
    std::vector<bool> live(static_cast<size_t>(n), false);
    std::vector<const char*> target_key(static_cast<size_t>(n), nullptr);  // the key the target line goes by
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        if (l.header || l.section.empty()) continue;
        const bool former = former_section(l.section);
        for (int r = 0; r < n; r++) {
            if (rows[r].written) continue;
            const bool own = text_equal_nocase(rows[r].section, l.section.c_str());
            const char* key = own ? rows[r].key : former ? former_key(rows[r]) : nullptr;
            bool commented = false;
            if (!key || !line_sets_key(text + l.start, l.len, key, &commented)) continue;
            const size_t at = static_cast<size_t>(r);
            if (!commented) {
                target[at] = static_cast<long>(i);
                live[at] = true;
                target_key[at] = key;
            } else if (own && !live[at] && target[at] < 0) {
                target[at] = static_cast<long>(i);
                target_key[at] = key;
            }
            break;  // a line sets one key
        }
    }
    // Lines are copied with their own endings, so a line nobody set stays
    // byte for byte; a line set or added ends as the file's first line does.
    const char* eol = "\n";
    for (const Line& l : lines) {
        if (!l.end_len) continue;
        if (l.end_len == 2) eol = "\r\n";
        break;
    }
    // A key no line sets goes into the last section of its name the reader
    // takes, after that section's last line that is not blank (so the blank
    // line before the next header stays where it was); the reader keeps a
    // key's last line, and that is the latest place the file offers.
    std::vector<long> insert_after(static_cast<size_t>(n), -1);
    {
        long last_line = -1;  // of the section being walked, -1 outside one
        std::string open;
        auto close_section = [&]() {
            if (last_line < 0) return;
            for (int q = 0; q < n; q++)
                if (text_equal_nocase(rows[q].section, open.c_str())) insert_after[static_cast<size_t>(q)] = last_line;
        };
        for (size_t i = 0; i < lines.size(); i++) {
            const Line& l = lines[i];
            if (l.header) {
                close_section();
                open = l.section;
                last_line = open.empty() ? -1 : static_cast<long>(i);
            } else if (!l.blank && last_line >= 0) {
                last_line = static_cast<long>(i);
            }
        }
        close_section();
    }
    std::string out;
    out.reserve(len + 256);
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        int r = -1;
        for (int q = 0; q < n && r < 0; q++)
            if (!rows[q].written && target[static_cast<size_t>(q)] == static_cast<long>(i)) r = q;
        if (r >= 0) {
            out += row_line(rows[r], target_key[static_cast<size_t>(r)],
                            l.end_len == 2 ? "\r\n" : l.end_len == 1 ? "\n" : "");
            rows[r].written = true;
        } else {
            out.append(text + l.start, l.len + l.end_len);
        }
        std::string add;
        for (int q = 0; q < n; q++) {
            const size_t at = static_cast<size_t>(q);
            if (rows[q].written || target[at] >= 0 || insert_after[at] != static_cast<long>(i)) continue;
            add += row_line(rows[q], eol);
            rows[q].written = true;
        }
        if (add.empty()) continue;
        if (out.back() != '\n') out += eol;
        out += add;
    }
    // The rest open sections of their own at the end of the file.
    for (int r = 0; r < n; r++) {
        if (rows[r].written) continue;
        if (!out.empty() && out.back() != '\n') out += eol;
        out += eol;
        out += std::string("[") + rows[r].section + "]" + eol;
        for (int q = r; q < n; q++) {
            if (rows[q].written || !text_equal_nocase(rows[q].section, rows[r].section)) continue;
            out += row_line(rows[q], eol);
            rows[q].written = true;
        }
    }
    // The reader takes no more than a text file's limit: a file the write
    // would grow past it would lose every key on the next start.
    if (out.size() > TEXT_FILE_MAX) {
        std::free(text);
        char limit[32];
        std::snprintf(limit, sizeof limit, "%d MiB", static_cast<int>(TEXT_FILE_MAX >> 20));
        set_error(error, error_size, "%s would grow past the %s a config.ini may hold; it was left as it was.", path,
                  limit);
        return false;
    }
    bool same = existed && out.size() == len && std::memcmp(out.data(), text, len) == 0;
    std::free(text);
    int err = same ? 0 : write_file_replacing(path, out.data(), out.size());
    if (err) {
        set_error(error, error_size, "%s could not be written (%s); it was left as it was.", path, std::strerror(err));
        return false;
    }
    return true;
}

// A value the dialect can hold: one line, and no '#' (the reader cuts the
// line there).
bool value_fits_dialect(const char* text) { return text && !std::strpbrk(text, "\r\n#"); }

// The run's record: each known key's value as the files gave it (after the
// last reading) or as this run last wrote it, and the keys the player
// changed during play since.
KvRow s_as_read[ROW_COUNT];
bool s_as_read_taken;
bool s_changed[ROW_COUNT];

void build_rows_checked(KvRow* rows, const Config& c)
{
    if (build_rows(rows, c) != ROW_COUNT) desktop_fatal_error("WriteConfigFile: no kvs row for the requested key");
}

// Rewrites the rows still unwritten; on success each known key among them
// holds in the record the value the file now has, and its change is
// settled: a later write of the player's change compares with it.
bool rewrite_and_settle(const char* path, KvRow* rows, int n, char* error, size_t error_size)
{
    std::vector<bool> pending(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) pending[static_cast<size_t>(i)] = !rows[i].written;
    if (!rewrite_rows(path, rows, n, error, error_size)) return false;
    if (!s_as_read_taken) return true;
    for (int i = 0; i < n; i++) {
        if (!pending[static_cast<size_t>(i)]) continue;
        for (int r = 0; r < ROW_COUNT; r++) {
            if (!text_equal_nocase(s_as_read[r].key, rows[i].key) ||
                !text_equal_nocase(s_as_read[r].section, rows[i].section))
                continue;
            std::memcpy(s_as_read[r].value, rows[i].value, sizeof rows[i].value);
            s_as_read[r].written = false;  // the file now holds the key
            s_changed[r] = false;
        }
    }
    return true;
}

}  // namespace

void config_write_keep_as_read()
{
    build_rows_checked(s_as_read, g_config);
    s_as_read_taken = true;
    std::memset(s_changed, 0, sizeof s_changed);
}

void config_write_reset()
{
    s_as_read_taken = false;
    std::memset(s_changed, 0, sizeof s_changed);
}

void config_mark_changed(const char* key)
{
    if (!key) return;
    KvRow rows[ROW_COUNT];
    build_rows_checked(rows, g_config);
    for (int r = 0; r < ROW_COUNT; r++)
        if (text_equal_nocase(rows[r].key, key)) s_changed[r] = true;
}

void WriteConfigFile(const char* path)
{
    if (!path) path = "config.ini";
    KvRow rows[ROW_COUNT];
    build_rows_checked(rows, g_config);
    // A key the player changed and then set back to the value the run began
    // with is no change. A key that was unset (WindowScale) and is set now
    // is one, whatever value its row would have shown while unset.
    int pending = 0;
    for (int r = 0; r < ROW_COUNT; r++) {
        const bool changed = s_changed[r] && (!s_as_read_taken || std::strcmp(rows[r].value, s_as_read[r].value) != 0 ||
                                              rows[r].written != s_as_read[r].written);
        if (!changed) rows[r].written = true;
        if (!rows[r].written) pending++;
    }
    if (!pending) return;
    char error[1200];
    if (!rewrite_and_settle(path, rows, ROW_COUNT, error, sizeof error))
        std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
}

void config_write_changed(const char* path, const Config* before)
{
    if (!path) path = "config.ini";
    if (!before) return;
    KvRow rows[ROW_COUNT], old_rows[ROW_COUNT];
    build_rows_checked(rows, g_config);
    build_rows_checked(old_rows, *before);
    int changed = 0;
    for (int r = 0; r < ROW_COUNT; r++) {
        if (!rows[r].written && !old_rows[r].written && std::strcmp(rows[r].value, old_rows[r].value) == 0)
            rows[r].written = true;
        if (!rows[r].written) changed++;
    }
    if (!changed) return;
    char error[1200];
    if (!rewrite_and_settle(path, rows, ROW_COUNT, error, sizeof error))
        std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
}

bool config_write_keys(const char* path, const ConfigKeyEdit* edits, int count, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!path) path = "config.ini";
    if (count <= 0) return true;
    if (!edits) return false;
    std::vector<KvRow> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        const ConfigKeyEdit& e = edits[i];
        const char* value = e.value ? e.value : "";
        if (!e.section || !e.key || !*e.section || !*e.key || !value_fits_dialect(e.section) ||
            !value_fits_dialect(e.key) || std::strpbrk(e.section, "[]") || std::strchr(e.key, '=')) {
            set_error(error, error_size, "%s: the key %s cannot be written; nothing was changed.", path,
                      e.key ? e.key : "(none)");
            return false;
        }
        if (!config_section_is_read(e.section)) {
            set_error(error, error_size, "%s: config.ini has no section [%s] its reader takes; nothing was changed.",
                      path, e.section);
            return false;
        }
        if (!value_fits_dialect(value)) {
            set_error(error, error_size,
                      "%s: the value of %s holds a line break or a '#', which config.ini cannot keep; nothing was "
                      "changed.",
                      path, e.key);
            return false;
        }
        if (std::strlen(value) > ROW_VALUE_MAX) {
            set_error(error, error_size, "%s: the value of %s is too long; nothing was changed.", path, e.key);
            return false;
        }
        rows[static_cast<size_t>(i)].section = e.section;
        rows[static_cast<size_t>(i)].key = e.key;
        std::snprintf(rows[static_cast<size_t>(i)].value, sizeof rows[0].value, "%s", value);
        rows[static_cast<size_t>(i)].written = false;
    }
    // A key given twice: the last value stands.
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (text_equal_nocase(rows[i].section, rows[j].section) && text_equal_nocase(rows[i].key, rows[j].key))
                rows[i].written = true;
    return rewrite_and_settle(path, rows.data(), count, error, error_size);
}

bool config_write_migrations(const char* path)
{
    char deadzone[16];
    std::snprintf(deadzone, sizeof deadzone, "%d", CONFIG_DEADZONE_MIGRATED);
    ConfigKeyEdit edits[3];
    int n = 0;
    if (const char* up = config_moved_volume_list(0)) edits[n++] = {"KeyMap", "VolumeUp", up};
    if (const char* down = config_moved_volume_list(1)) edits[n++] = {"KeyMap", "VolumeDown", down};
    if (config_moved_deadzone()) edits[n++] = {"GamepadMap", "GamepadDeadzone", deadzone};
    if (!n) return false;
    char error[1200];
    if (!path) path = "config.ini";
    if (!config_write_keys(path, edits, n, error, sizeof error)) {
        std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
        return false;
    }
    return true;
}

bool config_write_possible(const char* path, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (!path) path = "config.ini";
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
    struct stat st;
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            set_error(error, error_size, "%s cannot be written (%s).", path, "it is not a file");
            return false;
        }
        if (access(path, W_OK) != 0) {
            set_error(error, error_size, "%s cannot be written (%s).", path, std::strerror(errno));
            return false;
        }
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        set_error(error, error_size, "%s cannot be written (%s).", path, std::strerror(errno));
        return false;
    }
    return true;
}
