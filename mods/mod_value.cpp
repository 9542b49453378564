// Readers and the writer's quoting for the mods' small TOML subset. Never
// touches a file: the manifest and state readers hand it their text.
#include "mods/mod_value.h"

namespace {

// The fixed byte ranges keep trimming independent of the locale, which std::isspace would follow.
bool value_is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Returns -1 both for a byte that is no digit and for one too large for the base: 'a' counts as 10
// and fails in base 10, '8' fails in base 8.
int value_digit(unsigned char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return (d >= 0 && d < base) ? d : -1;
}

}  // namespace

std::string mod_toml_trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && value_is_space((unsigned char)text[begin])) ++begin;
    while (end > begin && value_is_space((unsigned char)text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Must run before the split at '='. The backslash state keeps an escaped quote from ending the
// string: in a = "x\"#y" # note, the first '#' stays and the second one cuts.
std::string mod_toml_strip_comment(const std::string& line) {
    bool in_string = false, skip_next = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (skip_next) {
            skip_next = false;
        } else if (in_string && c == '\\') {
            skip_next = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '#' && !in_string) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Later '=' signs stay in the value, so a quoted "0x10=1" arrives whole. The key may come back
// empty.
bool mod_toml_split_key_value(const std::string& line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = mod_toml_trim(line.substr(0, eq));
    value = mod_toml_trim(line.substr(eq + 1));
    return true;
}

bool mod_toml_parse_bool(const std::string& text, bool& out) {
    std::string t = mod_toml_trim(text);
    if (t == "true") { out = true; return true; }
    if (t == "false") { out = false; return true; }
    return false;
}

bool mod_toml_parse_i64(const std::string& text, int64_t& out) {
    std::string t = mod_toml_trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) return false;
    // Accumulate the magnitude; the negative side reaches one further.
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        int d = value_digit((unsigned char)t[i], 10);
        if (d < 0) return false;
        // Tests before multiplying, so the magnitude never wraps. After 922337203685477580 a final
        // 7 fits either sign, while 8 passes only for a negative number, whose limit ends in 808.
        if (magnitude > (limit - (uint64_t)d) / 10) return false;
        magnitude = magnitude * 10 + (uint64_t)d;
    }
    // Negating in unsigned arithmetic also covers the lowest value, whose magnitude has no
    // positive int64_t.
    out = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
    return true;
}

bool mod_toml_parse_u32(const std::string& text, uint32_t& out) {
    std::string t = mod_toml_trim(text);
    // A single-quoted value is sent here too and refused, because the string parser takes double
    // quotes only.
    if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'')) {
        std::string decoded;
        if (!mod_toml_parse_string(t, decoded)) return false;
        t = mod_toml_trim(decoded);
    }
    if (t.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    if (i >= t.size()) return false;
    int base = 10;
    // The prefix picks the base: "10" gives 10, "010" gives 8, "0x10" gives 16, and "08" is
    // refused since 8 is no octal digit. A bare "0x" has no digits and fails.
    if (t[i] == '0' && i + 1 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
        if (i >= t.size()) return false;
    } else if (t[i] == '0') {
        base = 8;  // a lone "0" reads as octal zero
    }
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        int d = value_digit((unsigned char)t[i], base);
        if (d < 0) return false;
        if (magnitude > (UINT64_MAX - (uint64_t)d) / (uint64_t)base) return false;
        magnitude = magnitude * (uint64_t)base + (uint64_t)d;
    }
    if (negative) magnitude = 0 - magnitude;
    if (magnitude > 0xFFFFFFFFull) return false;
    out = (uint32_t)magnitude;
    return true;
}

bool mod_toml_parse_string(const std::string& text, std::string& out) {
    std::string t = mod_toml_trim(text);
    // The size test matters for a lone quote, which is both first and last byte. Failing here
    // leaves out untouched, since it is cleared only afterwards.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    out.clear();
    const size_t end = t.size() - 1;  // index of the closing quote
    for (size_t i = 1; i < end; ++i) {
        char c = t[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= end) return false;  // the backslash would escape the closing quote
        char e = t[++i];
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: return false;
        }
    }
    return true;
}

// An empty quoted string counts as success and empties the target, so callers that need an id test
// for that themselves.
bool mod_toml_assign_string(const std::string& value, std::string& target) {
    std::string decoded;
    if (!mod_toml_parse_string(value, decoded)) return false;
    target = std::move(decoded);
    return true;
}

// Both numbers go through locals, so address and value change together or not at all. The text
// must come without its outer quotes: a quote left on one half makes that half fail.
bool mod_toml_parse_addr_value(const std::string& text, uint32_t& address, uint8_t& value) {
    size_t eq = text.find('=');
    if (text.empty() || eq == std::string::npos) return false;
    uint32_t a = 0, v = 0;
    if (!mod_toml_parse_u32(text.substr(0, eq), a) || !mod_toml_parse_u32(text.substr(eq + 1), v)) return false;
    if (a >= 0x20000u || v > 0xFFu) return false;
    address = a;
    value = (uint8_t)v;
    return true;
}

bool mod_toml_parse_boot_pokes(const std::string& text, std::vector<ModBootPoke>& out) {
    out.clear();
    size_t start = 0;
    // The bound includes text.size() so that a trailing comma yields one last blank piece, which
    // is skipped. "5=1,,6=2," gives two pokes, and empty text succeeds with none.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = mod_toml_trim(text.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        if (eq == std::string::npos) return false;
        uint32_t a = 0, v = 0;
        if (!mod_toml_parse_u32(piece.substr(0, eq), a) || !mod_toml_parse_u32(piece.substr(eq + 1), v)) return false;
        if (a > 0xFFFFFFu || v > 0xFFu) return false;
        out.push_back(ModBootPoke{a, (uint8_t)v});
        // Checked after the append, so a ninth poke is already in out when the list is refused.
        if (out.size() > 8) return false;
    }
    return true;
}

// Escaping the newline keeps a value on one line, which the state reader needs because it splits
// at '\n' before decoding. Doubling backslashes keeps C:\new from being read back with a newline
// in it. Other bytes pass unchanged in both directions.
std::string mod_toml_quote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c); break;
        }
    }
    out.push_back('"');
    return out;
}
