// Reading and writing the small text files that hold bindings (keybinds.ini,
// input.ini, input.cfg, settings.ini, runtime_prefs.ini, config.ini). Other
// programs own most of these files, so a file that cannot be read as text is
// refused: nothing is taken from it and nothing is written over it. Writes go
// through "<path>.tmp" and a rename, so a failed write leaves the old file.
// This module never interprets a line; the file modules do.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum BindFileStatus {
    BIND_FILE_OK,       // read whole
    BIND_FILE_MISSING,  // no such file: the caller may create it
    BIND_FILE_DAMAGED,  // exists but is unreadable, not text, or too large: refused
};

// Binding files are a few kilobytes; anything past this is not one.
enum { BIND_FILE_MAX_BYTES = 1 << 20 };

// Reads the whole file unchanged (no newline translation). A damaged file
// leaves text empty and sets the last error.
BindFileStatus bind_file_read(const char* path, std::string* text);

// The whole file as a new NUL-terminated buffer the caller frees with
// free(), or null with count 0 when it is missing or refused.
char* bind_read_whole_file(const char* path, size_t* count);

// Writes text through "<path>.tmp" and a rename; false (and the last error)
// when the file could not be written, which then stays as it was.
bool bind_file_write(const char* path, const std::string& text);

// The same, unless a file is there that cannot be read as text: a damaged
// file is never written over (false, the last error naming it).
bool bind_file_replace(const char* path, const std::string& text);

// Files published by bind_file_write in this process (an operation that
// edits several lines writes once).
extern unsigned g_bind_file_writes;

// Refusals and failed writes in this process (each sets the last error):
// pages compare it to show a new failure as their status.
extern unsigned g_bind_file_failures;

// The reason of the last refusal or failed write, "" when none; a
// user-facing line naming the file. bind_file_clear_error empties it.
const char* bind_file_last_error();
void bind_file_clear_error();
void bind_file_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lines split at line feeds; a carriage return before a line feed is dropped
// and noted. A last line without a line feed is kept; a file ending in a line
// feed gives no extra empty line.
struct BindLines {
    std::vector<std::string> lines;
    bool crlf = false;  // most line ends were CR LF: written back so
};
void bind_lines_split(const std::string& text, BindLines* out);
std::string bind_lines_join(const BindLines& lines);

// 1 when the counted text and the NUL-terminated text have the same length
// and are equal ignoring ASCII case.
int bind_text_equal_nocase(const char* text, size_t length, const char* other);

// The section header rule every binding file shares with the line editor:
// "[" first after blanks (spaces and tabs only), the name running to "]" or
// the end of the line. False for any other line.
bool bind_section_header(const std::string& line, std::string* name);
// The text without the spaces and tabs at either end: how the line editor
// delimits a line's content and a key, so a reader sees the keys it edits.
std::string bind_blank_trimmed(const std::string& text);
