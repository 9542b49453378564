// Text and path helpers of the code-generation driver: bounded copies,
// lexical path joining, directory creation, file tests, the flat JSON
// string lookup, the version compare and sh quoting.
//
// Owns nothing; never allocates except where a std::string is returned,
// never touches the driver state.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_state.h"
#include "launcher/emoji/emoji_text.h"

bool codegen_copy_text(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0) return false;
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n < size) {
        std::memcpy(dst, src, n + 1);
        return true;
    }
    n = size - 1;
    // Never leave half of a UTF-8 sequence at the end.
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return false;
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

int codegen_path_join(char* buf, size_t size, const char* left, const char* right)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (!left) left = "";
    if (!right) right = "";
    size_t l = std::strlen(left), r = std::strlen(right);
    bool slash = l > 0 && !is_sep(left[l - 1]);
    size_t total = l + (slash ? 1 : 0) + r;
    if (total >= size) return 0;
    std::memcpy(buf, left, l);
    if (slash) buf[l++] = '/';
    std::memcpy(buf + l, right, r);
    buf[l + r] = 0;
    return 1;
}

void codegen_parent_dir(const char* path, char* buf, size_t size)
{
    if (!buf || size == 0) return;
    if (!path) path = "";
    size_t n = std::strlen(path);
    while (n > 0 && is_sep(path[n - 1])) n--;
    if (n == 0 && path[0] && is_sep(path[0])) {
        codegen_copy_text(buf, size, "/");
        return;
    }
    while (n > 0 && !is_sep(path[n - 1])) n--;
    size_t keep = n;
    while (keep > 0 && is_sep(path[keep - 1])) keep--;
    if (keep == 0) {
        // "/x" has the root as its parent; "x" the current directory.
        codegen_copy_text(buf, size, n > 0 ? "/" : ".");
        return;
    }
    if (keep >= size) {
        buf[0] = 0;
        return;
    }
    std::memcpy(buf, path, keep);
    buf[keep] = 0;
}

void codegen_mkdir_p(const char* path)
{
    if (!path) return;
    size_t n = std::strlen(path);
    if (n == 0 || n >= CODEGEN_LOG_PATH_MAX) return;
    char tmp[CODEGEN_LOG_PATH_MAX];
    std::memcpy(tmp, path, n + 1);
    for (size_t i = 1; i < n; i++) {
        if (!is_sep(tmp[i])) continue;
        char c = tmp[i];
        tmp[i] = 0;
        mkdir(tmp, 0777);  // an existing prefix is not an error
        tmp[i] = c;
    }
    mkdir(tmp, 0777);
}

bool codegen_is_file(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool codegen_is_dir(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool codegen_is_executable_file(const char* path) { return codegen_is_file(path) && access(path, X_OK) == 0; }

const char* codegen_getenv_nonempty(const char* name)
{
    const char* v = name ? std::getenv(name) : nullptr;
    return v && *v ? v : nullptr;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at s; -1 (and *used the digits there
// are) when fewer than four follow. Never reads past a NUL.
static long hex4(const char* s, int* used)
{
    long v = 0;
    int digits = 0;
    while (digits < 4) {
        int h = hex_value(s[digits]);
        if (h < 0) break;
        v = v * 16 + h;
        digits++;
    }
    *used = digits;
    return digits == 4 ? v : -1;
}

// The whole UTF-8 sequence at s, its length; 0 when s holds no valid one
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF
// or a sequence cut by the string's end). Never reads past a NUL: a NUL is
// no continuation byte.
static int utf8_sequence_length(const unsigned char* s)
{
    unsigned c = s[0];
    if (c < 0x80) return 1;
    int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0) return 0;
    uint32_t cp = c & (0x7F >> n);
    for (int i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    static const uint32_t k_least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < k_least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// The value is read one character at a time into a 4-byte piece, and a
// piece goes in whole or not at all: a value cut to the buffer ends on a
// whole character, and the buffer always holds valid UTF-8 whatever the
// bytes were. A \u escape is decoded (a surrogate pair to its one
// character); one that names a control character, a lone surrogate or has
// fewer than four digits reads '?', and so does a byte that starts no
// valid UTF-8 sequence.
int codegen_json_string_field(const char* json, const char* key, char* buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (!json || !key) return 0;
    // The pattern is "key":" with no blanks: the generator and the release
    // host both write compact members.
    std::string pattern = std::string("\"") + key + "\":\"";
    const char* at = std::strstr(json, pattern.c_str());
    if (!at) return 0;
    const char* s = at + pattern.size();
    size_t n = 0;
    while (*s && *s != '"') {
        char piece[4];
        int len = 1;
        if (*s != '\\') {
            len = utf8_sequence_length(reinterpret_cast<const unsigned char*>(s));
            if (len > 0) {
                std::memcpy(piece, s, (size_t)len);
                s += len;
            } else {
                piece[0] = '?';
                len = 1;
                s++;
            }
        } else if (!s[1]) {
            piece[0] = '\\';  // a backslash at the very end stays
            s++;
        } else {
            char e = s[1];
            s += 2;
            switch (e) {
            case 'b': piece[0] = '\b'; break;
            case 'f': piece[0] = '\f'; break;
            case 'n': piece[0] = '\n'; break;
            case 'r': piece[0] = '\r'; break;
            case 't': piece[0] = '\t'; break;
            case 'u': {
                int used = 0;
                long v = hex4(s, &used);
                s += used;
                if (v >= 0xD800 && v <= 0xDBFF && s[0] == '\\' && s[1] == 'u') {
                    long low = hex4(s + 2, &used);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        s += 6;
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                    }
                }
                bool shown = v >= 0x20 && v != 0x7F && !(v >= 0x80 && v < 0xA0) && !(v >= 0xD800 && v <= 0xDFFF);
                if (shown) len = (int)oui_utf8_encode((uint32_t)v, piece);
                else piece[0] = '?';
                break;
            }
            default:
                // \" \\ \/ and anything else: the character itself; one
                // that starts a multi-byte character is read as one.
                if (static_cast<unsigned char>(e) & 0x80) {
                    s--;
                    continue;
                }
                piece[0] = e;
                break;
            }
        }
        if (n + (size_t)len + 1 > size) break;
        std::memcpy(buf + n, piece, (size_t)len);
        n += (size_t)len;
    }
    buf[n] = 0;
    return n > 0 ? 1 : 0;
}

// One component of a version text: its decimal number and whatever follows
// up to the next '.', which ends the comparison when it is not empty.
struct VersionPart {
    bool present;
    unsigned long long number;
    bool has_number;
    const char* suffix;  // non-empty: not a plain number
    size_t suffix_len;
};

static const char* version_next(const char* s, VersionPart* p)
{
    *p = VersionPart{};
    if (!s || !*s) return s;
    p->present = true;
    while (*s >= '0' && *s <= '9') {
        p->has_number = true;
        // Saturate instead of overflowing on absurdly long components.
        if (p->number < 1000000000000ULL) p->number = p->number * 10 + static_cast<unsigned>(*s - '0');
        s++;
    }
    p->suffix = s;
    while (*s && *s != '.') s++;
    p->suffix_len = static_cast<size_t>(s - p->suffix);
    if (*s == '.') s++;
    return s;
}

int codegen_version_newer(const char* installed, const char* latest)
{
    if (!installed) installed = "";
    if (!latest) latest = "";
    if (*installed == 'v' || *installed == 'V') installed++;
    if (*latest == 'v' || *latest == 'V') latest++;
    // Every round consumes at least one character of a non-empty text, so
    // the loop ends; a component that is not a plain number ends it at once.
    for (int guard = 0; guard < 4096; guard++) {
        VersionPart a, b;
        installed = version_next(installed, &a);
        latest = version_next(latest, &b);
        if (!a.present && !b.present) return 0;
        if (!a.present) return 1;   // the latest goes on: 1.2 -> 1.2.0
        if (!b.present) return 0;
        if (a.number != b.number) return a.number < b.number ? 1 : 0;
        if (a.suffix_len || b.suffix_len) {
            // 1.0-rc1 against 1.0-rc2 compares the rest as text; a release
            // is newer than its pre-release (1.0-rc1 -> 1.0).
            if (a.suffix_len && !b.suffix_len) return 1;
            if (!a.suffix_len) return 0;
            size_t m = a.suffix_len < b.suffix_len ? a.suffix_len : b.suffix_len;
            int c = std::memcmp(a.suffix, b.suffix, m);
            if (c == 0) c = a.suffix_len < b.suffix_len ? -1 : a.suffix_len > b.suffix_len ? 1 : 0;
            if (c != 0) return c < 0 ? 1 : 0;
            // Equal suffixes: on to the next component.
        }
    }
    return 0;
}

bool codegen_sh_quote(const char* value, std::string* out)
{
    if (!out) return false;
    out->clear();
    if (!value) value = "";
    out->push_back('\'');
    for (const char* s = value; *s; s++) {
        // A newline inside a value would still be quoted correctly, but no
        // path or title of ours has one; refuse it rather than write a
        // script that reads oddly.
        if (*s == '\n' || *s == '\r') return false;
        if (*s == '\'')
            out->append("'\\''");
        else
            out->push_back(*s);
    }
    out->push_back('\'');
    return true;
}
