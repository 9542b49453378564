// Reading, refusing and publishing binding files. Owns the last-error text of
// the binding modules; never parses a line.
#include "launcher/input/bind_file.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state/safe_file.h"

// Moves whole binding files between disk and memory and cuts their text into lines for the modules
// that edit them. A read ends as whole text, missing or damaged; bind_file_replace uses that
// answer to leave a damaged file alone, while bind_file_write does not look at what is there.
// Refusals and failed writes go through bind_file_set_error, which overwrites the one shared
// message and raises the failure counter. The message and both counters belong to the whole
// process and have no lock.
static char s_last_error[512];
unsigned g_bind_file_writes;
unsigned g_bind_file_failures;

const char* bind_file_last_error() { return s_last_error; }
// Leaves g_bind_file_failures alone, so a page comparing the counter does not take this for a new
// failure.
void bind_file_clear_error() { s_last_error[0] = 0; }

void bind_file_set_error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // A message longer than 511 bytes is cut, and the result is still terminated.
    std::vsnprintf(s_last_error, sizeof s_last_error, format, ap);
    va_end(ap);
    g_bind_file_failures++;
    std::fprintf(stderr, "[launcher] %s\n", s_last_error);
}

BindFileStatus bind_file_read(const char* path, std::string* text)
{
    text->clear();
    if (!path || !*path) return BIND_FILE_MISSING;
    struct stat st;
    if (stat(path, &st) != 0) {
        // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either.
        // Missing is an ordinary answer and sets no error.
        if (errno == ENOENT || errno == ENOTDIR) return BIND_FILE_MISSING;
        bind_file_set_error("%s cannot be read (%s); it was left unchanged.", path, std::strerror(errno));
        return BIND_FILE_DAMAGED;
    }
    // Checked before fopen, since opening a pipe for reading could block until something writes to
    // it.
    if (!S_ISREG(st.st_mode)) {
        bind_file_set_error("%s is not a file; it was left unchanged.", path);
        return BIND_FILE_DAMAGED;
    }
    if (st.st_size > BIND_FILE_MAX_BYTES) {
        bind_file_set_error("%s is too large to be a bindings file; it was left unchanged.", path);
        return BIND_FILE_DAMAGED;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        bind_file_set_error("%s cannot be read (%s); it was left unchanged.", path, std::strerror(errno));
        return BIND_FILE_DAMAGED;
    }
    char buf[4096];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, n);
        // Tested again while reading because the file may grow after stat. Exactly 1,048,576 bytes
        // passes both tests; one more is refused.
        if (text->size() > BIND_FILE_MAX_BYTES) {
            too_big = true;
            break;
        }
    }
    // The error flag has to be read before fclose ends the stream.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || too_big) {
        text->clear();
        bind_file_set_error("%s cannot be read whole; it was left unchanged.", path);
        return BIND_FILE_DAMAGED;
    }
    // A NUL byte never occurs in a text file: the file is binary or damaged,
    // and a line-by-line reader would silently cut lines at it.
    if (std::memchr(text->data(), 0, text->size())) {
        text->clear();
        bind_file_set_error("%s is damaged (it is not a text file); it was left unchanged.", path);
        return BIND_FILE_DAMAGED;
    }
    return BIND_FILE_OK;
}

char* bind_read_whole_file(const char* path, size_t* count)
{
    if (count) *count = 0;
    std::string text;
    if (bind_file_read(path, &text) != BIND_FILE_OK) return nullptr;
    // One extra byte for the terminator. An empty file gives an allocated "" with count 0, unlike
    // the null of a missing or refused one.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    if (count) *count = text.size();
    return out;
}

bool bind_file_write(const char* path, const std::string& text)
{
    char tmp[1100];
    if (!path || !*path || !safe_file_tmp_path(path, tmp, sizeof tmp)) {
        bind_file_set_error("%s: the path is too long to be written.", path ? path : "(none)");
        return false;
    }
    FILE* f = std::fopen(tmp, "wb");
    if (!f) {
        bind_file_set_error("%s could not be written (%s).", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The commit stands on the left so that it runs even after a short write; a later success
    // cannot turn ok back to true.
    ok = safe_file_commit(f) && ok;
    if (std::fclose(f) != 0) ok = false;
    if (ok && safe_file_publish(tmp, path)) {
        g_bind_file_writes++;
        return true;
    }
    // Kept before remove, which may change errno.
    int err = errno;
    std::remove(tmp);
    bind_file_set_error("%s could not be written (%s); it was left as it was.", path, std::strerror(err));
    return false;
}

bool bind_file_replace(const char* path, const std::string& text)
{
    std::string old;
    // A missing file passes, so this also creates new ones.
    if (bind_file_read(path, &old) == BIND_FILE_DAMAGED) return false;
    return bind_file_write(path, text);
}

// For a CR LF b LF c the lines are a, b and c, with one line end of each kind; a tie counts as LF,
// so crlf is false.
void bind_lines_split(const std::string& text, BindLines* out)
{
    out->lines.clear();
    size_t crlf = 0, lf = 0, pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        bool has_lf = eol != std::string::npos;
        if (!has_lf) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        if (has_lf) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
                crlf++;
            } else {
                lf++;
            }
        }
        out->lines.push_back(std::move(line));
        // Without a final line feed eol is the text's size, so pos passes the end and the loop
        // stops.
        pos = eol + 1;
    }
    out->crlf = crlf > lf;
}

// Mixed line ends become uniform, and a last line that had none gains one. No lines give an empty
// text.
std::string bind_lines_join(const BindLines& lines)
{
    std::string text;
    const char* eol = lines.crlf ? "\r\n" : "\n";
    for (const std::string& l : lines.lines) {
        text += l;
        text += eol;
    }
    return text;
}

int bind_text_equal_nocase(const char* text, size_t length, const char* other)
{
    if (!text || !other) return 0;
    // The length test rules out a mere prefix, such as "Sel" against "Select". The counted text
    // needs no terminator.
    return std::strlen(other) == length && strncasecmp(text, other, length) == 0 ? 1 : 0;
}

bool bind_section_header(const std::string& line, std::string* name)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] != '[') return false;
    size_t end = line.find(']', i + 1);
    // Blanks inside the brackets stay in the name. For "[ab]" i is 0 and end is 3, so 3 - 0 - 1 =
    // 2 characters are taken.
    if (name) *name = line.substr(i + 1, (end == std::string::npos ? line.size() : end) - i - 1);
    return true;
}

std::string bind_blank_trimmed(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) b++;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
    // Text of blanks alone leaves b equal to e and gives an empty string. A carriage return does
    // not count as a blank and stays.
    return text.substr(b, e - b);
}
