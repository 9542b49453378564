// Peer text and netplay address checks.
//
// Owns: copying untrusted text into fixed buffers, UTF-8 checks, the "lan:"
// id and lobby-server address checks. Never: formats with a peer's text,
// allocates, or reads beyond NETPLAY_PEER_TEXT_SCAN bytes of a provider text.
#include "launcher/netplay/netplay_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/widgets/text_utils.h"

// Turns text from peers and providers into terminated UTF-8 in fixed buffers, and decides whether
// ports, "lan:" ids and lobby server addresses are acceptable. utf8_sequence is the one decoder:
// copy_text uses it to repair text and netplay_utf8_valid to reject it. The field cleaners run
// copy_text through a temporary buffer and write the result back in place. The address checks
// change nothing but an optional endpoint buffer and answer yes or no.
const char* const k_netplay_server_url_error = "The lobby server address must start with https://";

// Length of the valid UTF-8 sequence at s (of at most n bytes), or 0.
static size_t utf8_sequence(const unsigned char* s, size_t n)
{
    unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character;
    // bytes above F4 would go past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 80 94 starts as 2, becomes 0x80 and ends as
        // 0x2014, an em dash.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses values that fit a shorter sequence, and the surrogate range, which UTF-8 doesn't
    // allow.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

// Copies as many whole characters as fit and returns the bytes written without the terminator. A
// null source gives an empty string. dst and src must not overlap, since dst is emptied before src
// is read.
static size_t copy_text(char* dst, size_t dst_size, const char* src, bool keep_lf)
{
    if (!dst || dst_size == 0) return 0;
    dst[0] = 0;
    if (!src) return 0;
    size_t n = strnlen(src, NETPLAY_PEER_TEXT_SCAN);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    size_t in = 0, out = 0;
    while (in < n) {
        size_t len = utf8_sequence(s + in, n - in);
        // A bad byte becomes one '?' and only that byte is skipped, so decoding resumes at the
        // next one: E9 followed by 'a' gives "?a". One byte in, one byte out keeps the result no
        // longer than the source.
        if (len == 0) {
            if (out + 1 > dst_size - 1) break;
            dst[out++] = '?';
            in++;
            continue;
        }
        if (out + len > dst_size - 1) break;   // never split a sequence
        if (len == 1) {
            unsigned char c = s[in];
            // Control characters become spaces; a line feed is kept only if the caller asked for
            // it.
            bool blank = (c < 0x20 && !(keep_lf && c == '\n')) || c == 0x7F;
            dst[out++] = blank ? ' ' : static_cast<char>(c);
        } else {
            std::memcpy(dst + out, s + in, len);
            out += len;
        }
        in += len;
    }
    dst[out] = 0;
    return out;
}

size_t netplay_copy_peer_text(char* dst, size_t dst_size, const char* src)
{
    return copy_text(dst, dst_size, src, false);
}

// Formats into dst and cuts on a character boundary if the result is too long. The format must be
// the launcher's own text; control characters in the arguments are not replaced here.
size_t netplay_format_text(char* dst, size_t dst_size, const char* format, ...)
{
    if (!dst || dst_size == 0) return 0;
    dst[0] = 0;
    if (!format) return 0;
    va_list ap;
    va_start(ap, format);
    const int wanted = std::vsnprintf(dst, dst_size, format, ap);
    va_end(ap);
    if (wanted < 0) {
        dst[0] = 0;
        return 0;
    }
    // vsnprintf returns the length it wanted, so a value below the buffer size means that nothing
    // was cut.
    if ((size_t)wanted < dst_size) return (size_t)wanted;
    // Cut: step back to the end of the last whole character.
    const size_t n = oui_utf8_fit(dst, dst_size - 1);
    dst[n] = 0;
    return n;
}

static void clean_field(char* field, size_t field_size, bool keep_lf)
{
    if (!field || field_size == 0) return;
    // Ends the field first, because a row may arrive without a terminator.
    field[field_size - 1] = 0;
    // The cleaned text is never longer than its source, so it can be built
    // in a copy and moved back.
    char tmp[1024];
    // A field larger than the temporary buffer is cut to 1023 bytes, so that the copy below stays
    // within both.
    if (field_size > sizeof tmp) {
        field[sizeof tmp - 1] = 0;
        field_size = sizeof tmp;
    }
    copy_text(tmp, field_size, field, keep_lf);
    std::memcpy(field, tmp, std::strlen(tmp) + 1);
}

void netplay_clean_field(char* field, size_t field_size) { clean_field(field, field_size, false); }

void netplay_clean_field_lines(char* field, size_t field_size) { clean_field(field, field_size, true); }

// Checks exactly n bytes and needs no terminator; a zero byte among them is refused, and n of 0 is
// valid.
bool netplay_utf8_valid(const char* bytes, size_t n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < n) {
        if (s[i] == 0) return false;
        size_t len = utf8_sequence(s + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Gives the number of bytes to keep, at most max, and doesn't change the text. Text that reaches
// max is stepped back to a whole character.
size_t netplay_utf8_cut(const char* text, size_t max)
{
    if (!text) return 0;
    const size_t n = strnlen(text, max);
    return n < max ? n : oui_utf8_fit(text, n);
}

bool netplay_port_text_valid(const char* text)
{
    if (!text || !*text) return false;
    long v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after every digit keeps v small, so a long run of digits can't overflow it.
        // Leading zeros pass: "0080" is 80.
        if (v > 65535) return false;
    }
    return v >= 1;
}

bool netplay_is_lan_id(const char* id) { return id && std::strncmp(id, "lan:", 4) == 0; }

// Accepts "lan:host:port" and, if asked, copies out the part after "lan:"; "lan:den:7000" gives
// "den:7000". A refused id leaves the endpoint empty.
bool netplay_lan_id_valid(const char* id, char* endpoint_out, size_t endpoint_size)
{
    if (endpoint_out && endpoint_size) endpoint_out[0] = 0;
    if (!netplay_is_lan_id(id)) return false;
    const char* rest = id + 4;
    // Splits at the last colon; any earlier one then falls into the host part and is refused by
    // the character check.
    const char* colon = std::strrchr(rest, ':');
    if (!colon) return false;
    size_t host_len = static_cast<size_t>(colon - rest);
    if (host_len < 1 || host_len > 63) return false;
    for (size_t i = 0; i < host_len; i++) {
        char c = rest[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    const char* port = colon + 1;
    // The general port check lets leading zeros through, but a LAN id may not have them.
    if (*port == '0') return false;
    if (!netplay_port_text_valid(port)) return false;
    if (endpoint_out) {
        size_t n = std::strlen(rest);
        // An endpoint that doesn't fit is refused rather than cut, since a shortened one would
        // name a different port or host.
        if (n >= endpoint_size) return false;
        std::memcpy(endpoint_out, rest, n + 1);
    }
    return true;
}

// Brackets and the colon are allowed for IPv6 literals and ports. '@' is not, so an address with a
// user part before the host is refused.
static bool host_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '[' || c == ']' || c == ':';
}

// Accepts https, and plain http only to the loopback address while the environment variable is
// exactly "1".
bool netplay_server_url_allowed(const char* url)
{
    if (!url) return false;
    const char* host = nullptr;
    if (std::strncmp(url, "https://", 8) == 0) {
        host = url + 8;
    } else if (std::strncmp(url, "http://127.0.0.1", 16) == 0) {
        const char* sw = std::getenv("KORVANE_NETPLAY_TEST_SERVER");
        if (!sw || std::strcmp(sw, "1") != 0) return false;
        char next = url[16];
        // The prefix must end the host here, otherwise a longer host name that merely begins with
        // the loopback address would pass.
        if (next != 0 && next != ':' && next != '/') return false;
        host = url + 7;
    } else {
        return false;
    }
    size_t n = 0;
    while (host[n] && host[n] != '/' && host[n] != '?' && host[n] != '#') {
        if (!host_char(host[n])) return false;
        n++;
    }
    if (n == 0) return false;
    for (const char* p = host + n; *p; p++)
        if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F) return false;
    return true;
}
