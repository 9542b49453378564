// Small text helpers shared by the configuration reader and writer and the
// other host modules: whole-file reads, the INI line reader, tokens,
// boolean words and a growable byte buffer.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "runtime/bounded_read.h"

char* text_read_file_limited(const char* path, uint64_t limit, size_t* length, BoundedRead* info)
{
    BoundedRead local;
    // The status is needed below even if the caller does not ask for it.
    if (!info) info = &local;
    if (length) *length = 0;
    // Only regular files (a directory opens for reading here but has no
    // meaningful size; a FIFO would wait), measured before they are read.
    uint8_t* buf = bounded_read_file(path, limit, length, info);
    // Only running out of memory is treated as fatal; other failures return null and leave the
    // reason in info.
    if (!buf && info->status == BOUNDED_READ_FAILED && info->err == ENOMEM) desktop_fatal_error("malloc failed");
    return reinterpret_cast<char*>(buf);
}

char* text_read_file(const char* path, size_t* length, BoundedRead* info)
{
    return text_read_file_limited(path, TEXT_FILE_MAX, length, info);
}

// Finds the part of a line before '#' without its surrounding blanks and changes nothing in the
// text. For "  key = 1 # note" it gives begin 2 and end 9, which is "key = 1"; a line of blanks or
// only a comment gives begin equal to end.
void text_line_content(const char* line, size_t len, size_t* begin, size_t* end)
{
    size_t e = 0;
    while (e < len && line[e] && line[e] != '#') e++;
    while (e > 0 && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) e--;
    size_t b = 0;
    while (b < e && (line[b] == ' ' || line[b] == '\t')) b++;
    *begin = b;
    *end = e;
}

// One line of the INI dialect, cut in place to what text_line_content keeps.
// Returns the (possibly empty) line, or null at the end.
char* text_next_line(char** cursor)
{
    char* p = *cursor;
    // An empty line comes back as an empty string and only the end as null, so callers must loop
    // on null, not on emptiness.
    if (!p || !*p) {
        *cursor = nullptr;
        return nullptr;
    }
    char* nl = std::strchr(p, '\n');
    if (nl) {
        *nl = 0;
        *cursor = nl + 1;
    } else {
        *cursor = p + std::strlen(p);
    }
    size_t begin = 0, end = 0;
    text_line_content(p, std::strlen(p), &begin, &end);
    p[end] = 0;
    return p + begin;
}

// Gives how many bytes of text fit on one line within limit. For "abc é" and limit 5 the cut falls
// inside the two-byte é, moves back to 4, then drops the blank and gives 3.
size_t text_cut_length(const char* text, size_t limit)
{
    size_t n = std::strcspn(text, "\r\n");
    if (n > limit) n = limit;
    if (!text[n]) return n;
    // Cut: never inside a UTF-8 character, and without the blanks before
    // the cut, which the reader would trim from the value's end.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
    return n;
}

// Cuts the next token out of the text in place. Leading blanks are skipped but trailing ones stay.
// The last token sets the cursor to null, so "a, b," gives "a", "b" and an empty token before
// null.
char* text_next_token(char** cursor, char separator)
{
    char* p = *cursor;
    if (!p) return nullptr;
    while (*p == ' ' || *p == '\t') p++;
    char* sep = std::strchr(p, separator);
    if (sep) {
        *sep = 0;
        *cursor = sep + 1;
    } else {
        *cursor = nullptr;
    }
    return p;
}

// Folds only the ASCII letters, whatever the locale; other bytes must match exactly. Null equals
// nothing, not even null.
bool text_equal_nocase(const char* a, const char* b)
{
    if (!a || !b) return false;
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// Compares the first n bytes of text, which need no terminator, with the whole of other: "Width=5"
// with n 5 equals "width" but not "widths".
bool text_span_equal_nocase(const char* text, size_t n, const char* other)
{
    if (!text || !other) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = static_cast<unsigned char>(text[i]), cb = static_cast<unsigned char>(other[i]);
        // other ends before the span does; stopping here also keeps the loop from reading past its
        // terminator.
        if (!cb) return false;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
    }
    return other[n] == 0;
}

// Returns the text after the prefix, or null if it does not match: "--Scale=2" with "--scale="
// gives "2". A text shorter than the prefix fails at its terminator.
const char* text_prefix_nocase(const char* text, const char* prefix)
{
    if (!text || !prefix) return nullptr;
    for (; *prefix; text++, prefix++) {
        unsigned char ca = static_cast<unsigned char>(*text), cb = static_cast<unsigned char>(*prefix);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return nullptr;
    }
    return text;
}

bool text_parse_bool(const char* text, bool* out)
{
    if (!text) return false;
    bool v;
    if (!std::strcmp(text, "0") || text_equal_nocase(text, "false") || text_equal_nocase(text, "no") ||
        text_equal_nocase(text, "off"))
        v = false;
    else if (!std::strcmp(text, "1") || text_equal_nocase(text, "true") || text_equal_nocase(text, "yes") ||
             text_equal_nocase(text, "on"))
        v = true;
    else
        return false;
    // Written only for a recognised word, so a default already in out survives bad input. A null
    // out just tests the word.
    if (out) *out = v;
    return true;
}

// Splits at the first '=', so "a = b=c" leaves "a" in line and returns "b=c". Without '=' it
// returns null and leaves the line unchanged.
char* text_split_key_value(char* line)
{
    char* eq = std::strchr(line, '=');
    if (!eq) return nullptr;
    char* end = eq;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t')) end--;
    *end = 0;
    char* v = eq + 1;
    while (*v == ' ' || *v == '\t') v++;
    return v;
}

// Keeps data terminated while size leaves the terminator out. data must not point into the buffer
// itself, since growing may move it.
void text_buffer_append(TextBuffer* b, const void* data, size_t n)
{
    if (b->size + n + 1 > b->capacity) {
        size_t need = b->size + n + 1;
        // Grows by half plus 8 so that many small appends rarely reallocate: from capacity 8,
        // holding 3 bytes and adding 10, need is 14 and grown is 20, so 20 is taken.
        size_t grown = b->capacity + b->capacity / 2 + 8;
        size_t cap = need > grown ? need : grown;
        char* p = static_cast<char*>(std::realloc(b->data, cap));
        if (!p) desktop_fatal_error("memory allocation failed");
        b->data = p;
        b->capacity = cap;
    }
    // With n 0 data may be null, which memcpy does not allow; the terminator is still written.
    if (n) std::memcpy(b->data + b->size, data, n);
    b->size += n;
    b->data[b->size] = 0;
}

void text_buffer_append_str(TextBuffer* b, const char* s) { text_buffer_append(b, s, std::strlen(s)); }

void text_buffer_free(TextBuffer* b)
{
    std::free(b->data);
    // Back to the empty state, so the buffer can be appended to or freed again.
    b->data = nullptr;
    b->size = b->capacity = 0;
}
