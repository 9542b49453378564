// Text utilities that need no ImGui context (see the header). Nothing here
// allocates per frame except the std::string results of the path helpers,
// which the pages call on actions, not every frame.
#include "launcher/widgets/text_utils.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <system_error>

// Handles the launcher's plain string work: bounded copies, line breaking, path resolution and URL
// building. Both copy functions end in one routine, which asks the UTF-8 fitter where to cut only
// when the text is too long. Line breaking measures through a callback and so knows nothing of
// fonts. Paths and URLs share one separator conversion, and the folder check hands an absolute
// path to the URL builder. The only state kept between calls is the asset folder override.
const char* oui_text_or_empty(const char* text) { return text ? text : ""; }

// Looks only at the last character before the cut and compares the bytes it has with the number
// its lead byte announces. For the bytes 61 C3 A9, len 2 leaves C3 alone where two are needed and
// returns 1, while len 3 returns 3.
size_t oui_utf8_fit(const char* text, size_t len)
{
    if (!text || len == 0) return 0;
    // Step back over continuation bytes to the lead byte of the last
    // character that starts before len, and keep it only when all of its
    // bytes are inside.
    size_t start = len;
    int back = 0;
    while (start > 0 && back < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        start--;
        back++;
    }
    if (start == 0) return back == 0 ? len : 0;  // only continuation bytes: nothing whole
    unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t need = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    size_t have = static_cast<size_t>(back) + 1;
    if (have >= need) return len;   // the last character is whole (or the byte is not UTF-8)
    return start - 1;                // drop the incomplete last character
}

// The longest start of the word [begin, end) that fits width, cut on a
// character boundary; one character at least.
static const char* word_part_that_fits(const char* begin, const char* end, float width,
                                       float (*measure)(const char*, const char*))
{
    const char* fit = begin;
    for (const char* p = begin; p < end;) {
        const char* next = p + 1;
        while (next < end && (static_cast<unsigned char>(*next) & 0xC0) == 0x80) next++;
        // The first character is taken unmeasured, so a width too small for anything still moves
        // the caller forward instead of looping forever.
        if (fit != begin && measure(begin, next) > width) break;
        fit = next;
        p = next;
    }
    return fit;
}

// Grows a line word by word, with end marking the last accepted position, then emits it and
// restarts after the break. With every byte one unit wide and width 7, "aa bbb cc" accepts "aa
// bbb" at 6, refuses 9, and becomes "aa bbb", a line break and "cc".
std::string oui_break_at_spaces(const char* text, float width, float (*measure)(const char* begin, const char* end))
{
    std::string out;
    if (!text) return out;
    const char* line = text;
    while (true) {
        // Words are added while the line stays within width.
        const char* end = line;
        const char* word = line;
        while (true) {
            const char* word_end = word;
            while (*word_end && *word_end != ' ' && *word_end != '\n') word_end++;
            if (end != line && measure(line, word_end) > width) break;
            if (end == line && measure(line, word_end) > width) {
                end = word_part_that_fits(word, word_end, width, measure);
                break;
            }
            end = word_end;
            if (*word_end != ' ') break;
            word = word_end;
            while (*word == ' ') word++;
            // Spaces before a line break or the end are taken into this line; left for the next
            // measurement, they could exceed width and produce an extra empty line.
            if (!*word || *word == '\n') {
                end = word;
                break;
            }
        }
        const char* shown_end = end;
        while (shown_end > line && shown_end[-1] == ' ') shown_end--;
        out.append(line, shown_end);
        if (!*end) break;
        out += '\n';
        line = end;
        // Only one line break is consumed, so blank lines in the text survive.
        if (*line == '\n') line++;
        else
            while (*line == ' ') line++;
    }
    return out;
}

size_t oui_copy_text_n(char* dst, size_t dst_size, const char* src, size_t src_len)
{
    if (!dst || dst_size == 0) return 0;
    if (!src) src_len = 0;
    size_t n = src_len < dst_size - 1 ? src_len : dst_size - 1;
    // Only a cut needs fitting. The five bytes of "ab€" into a 4-byte buffer first give n = 3,
    // which splits the last character, so 2 bytes are kept.
    if (n < src_len) n = oui_utf8_fit(src, n);
    if (n) std::memmove(dst, src, n);
    dst[n] = 0;
    return n;
}

size_t oui_copy_text(char* dst, size_t dst_size, const char* src)
{
    return oui_copy_text_n(dst, dst_size, src, src ? std::strlen(src) : 0);
}

// The flag, not the text, decides whether the override applies, so an empty folder still counts as
// one.
static std::string s_asset_base_override;
static bool s_asset_base_overridden;

void oui_set_asset_base_for_tests(const char* folder)
{
    s_asset_base_overridden = folder != nullptr;
    s_asset_base_override = folder ? folder : "";
}

static std::string slashes(std::string s)
{
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string oui_asset_path(const char* path)
{
    std::string p = slashes(path ? path : "");
    if (!p.empty() && p[0] == '/') return p;
    if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '/')
        return p;
    std::string base;
    if (s_asset_base_overridden) {
        base = s_asset_base_override;
    } else {
        // SDL_GetBasePath reads /proc/self/exe, never argv[0].
        char* b = SDL_GetBasePath();
        // SDL hands over a string the caller must free, or null; base then stays empty and the
        // path is returned relative.
        if (b) {
            base = b;
            SDL_free(b);
        }
    }
    base = slashes(base);
    if (base.empty()) return p;
    if (p.empty()) return base;
    if (base.back() != '/') base += '/';
    return base + p;
}

std::string oui_lowercase_copy(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string oui_file_url(const std::string& path)
{
    bool share = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
    std::string form = slashes(std::filesystem::path(path).lexically_normal().generic_string());
    if (share && form.rfind("//", 0) != 0) form = (form.size() && form[0] == '/' ? "/" : "//") + form;
    std::string url;
    if (form.rfind("//", 0) == 0) url = "file:";
    else if (form.empty() || form[0] != '/') url = "file:///";
    else url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < form.size(); i++) {
        unsigned char c = static_cast<unsigned char>(form[i]);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (c == ':' && i == 1 && form.size() > 2 && form[2] == '/') plain = true;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool oui_folder_to_url(const char* path, std::string* url, std::string* error)
{
    url->clear();
    error->clear();
    if (!path || !*path) {
        *error = "No folder selected.";
        return false;
    }
    try {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(path, ec);
        if (ec) {
            *error = ec.message();
            return false;
        }
        std::filesystem::file_status st = std::filesystem::status(abs, ec);
        // A missing path is reported through the file type and may leave ec clear; setting it here
        // sends that case down the same error return.
        if (!ec && st.type() == std::filesystem::file_type::not_found)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) {
            *error = ec.message();
            return false;
        }
        if (!std::filesystem::is_directory(st)) {
            *error = "The selected folder does not exist.";
            return false;
        }
        *url = oui_file_url(abs.string());
        return true;
    } catch (const std::exception& e) {
        *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}
