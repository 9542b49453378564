// A strict little JSON reader for the tests: reports produced by the runtime
// must parse as standard JSON (RFC 8259: no control characters in strings,
// only the standard escapes, valid UTF-8), and the tests look at key order.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// An object's members keep their order; a member is its own record because a
// pair holding the value it is part of names an incomplete type.
struct JsonMember;

// One node of the parsed tree. The kind tells which of the other fields the reader filled in; the
// rest keep their defaults, so test the kind before using num or str.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;

    // Linear search that returns the first match, so with duplicate keys the earliest member wins.
    // Null when the key is absent or the value is not an object. The pointer refers into members
    // and is good only until that vector changes.
    const JsonValue* get(const std::string& key) const;
    std::vector<std::string> keys() const;
};

struct JsonMember {
    std::string first;
    JsonValue second;
};

inline const JsonValue* JsonValue::get(const std::string& key) const
{
    for (const JsonMember& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Keys in the order of the text, duplicates included, since object() appends members and never
// sorts or merges them.
inline std::vector<std::string> JsonValue::keys() const
{
    std::vector<std::string> k;
    for (const JsonMember& m : members) k.push_back(m.first);
    return k;
}

// Recursive descent over one string, with pos_ as the shared cursor. A helper that succeeds leaves
// pos_ just past what it consumed. One that fails returns false at once and nothing backtracks, so
// pos_ then marks the place reported to the caller.
class JsonReader {
public:
    explicit JsonReader(std::string text) : s_(std::move(text)) {}

    // Pass a fresh value: arrays and objects append to what out already holds, and after a failure
    // it may be partly filled. For "[1,]" the reader stops at the bracket where a value was due
    // and reports byte 3.
    bool parse(JsonValue* out, std::string* error)
    {
        pos_ = 0;
        ws();
        if (!value(out, 0)) {
            if (error) *error = "bad JSON at byte " + std::to_string(pos_);
            return false;
        }
        ws();
        // One value must be the whole text; without this check "{} x" would pass.
        if (pos_ != s_.size()) {
            if (error) *error = "trailing bytes at " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    std::string s_;
    size_t pos_ = 0;

    void ws()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) pos_++;
    }
    // Near the end of the text compare() takes only the bytes left, so a cut-off "tru" is simply
    // unequal. The caller guarantees that pos_ is within the text.
    bool lit(const char* w)
    {
        size_t n = std::char_traits<char>::length(w);
        if (s_.compare(pos_, n, w) != 0) return false;
        pos_ += n;
        return true;
    }
    bool value(JsonValue* v, int depth)
    {
        // The outermost value has depth 0 and each array or object adds one, so a value at depth
        // 65 is refused, which bounds the recursion. The end test makes the read of s_[pos_] below
        // valid.
        if (depth > 64 || pos_ >= s_.size()) return false;
        char c = s_[pos_];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v->kind = JsonValue::String;
            return string(&v->str);
        }
        if (c == 't' || c == 'f') {
            v->kind = JsonValue::Bool;
            v->b = c == 't';
            return lit(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v->kind = JsonValue::Null;
            return lit("null");
        }
        return number(v);
    }
    // Checks the JSON grammar by hand before converting, because strtod alone would also take
    // forms such as "inf", hex or a leading plus.
    bool number(JsonValue* v)
    {
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') pos_++;
        if (pos_ >= s_.size()) return false;
        // A leading zero stands alone: "01" reads as 0 and the 1 left over makes the caller fail.
        if (s_[pos_] == '0') pos_++;
        else if (s_[pos_] >= '1' && s_[pos_] <= '9')
            while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_])) pos_++;
        else return false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            pos_++;
            if (pos_ >= s_.size() || !isdigit((unsigned char)s_[pos_])) return false;
            while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_])) pos_++;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            pos_++;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
            if (pos_ >= s_.size() || !isdigit((unsigned char)s_[pos_])) return false;
            while (pos_ < s_.size() && isdigit((unsigned char)s_[pos_])) pos_++;
        }
        v->kind = JsonValue::Number;
        v->num = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
        return true;
    }
    static int hexval(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool string(std::string* out)
    {
        pos_++;   // opening quote
        out->clear();
        while (pos_ < s_.size()) {
            // Unsigned, so that bytes from 0x80 up don't turn negative and fall under the control
            // character test where char is signed.
            unsigned char c = (unsigned char)s_[pos_];
            if (c == '"') {
                pos_++;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++pos_ >= s_.size()) return false;
                char e = s_[pos_++];
                switch (e) {
                case '"': out->push_back('"'); break;
                case '\\': out->push_back('\\'); break;
                case '/': out->push_back('/'); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    // Makes sure all four digits exist before they are indexed.
                    if (pos_ + 4 > s_.size()) return false;
                    uint32_t cp = 0;
                    for (int i = 0; i < 4; i++) {
                        int h = hexval(s_[pos_ + i]);
                        if (h < 0) return false;
                        cp = cp << 4 | (uint32_t)h;
                    }
                    pos_ += 4;
                    append_utf8(out, cp);
                    break;
                }
                default: return false;
                }
                continue;
            }
            // Sequence length from the lead byte. Stray continuation bytes, C0 and C1 (only
            // overlong forms) and F5 upwards (past U+10FFFF) give 0 and are refused.
            int len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
            if (len == 0 || pos_ + len > s_.size()) return false;
            // The shift keeps just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2,
            // 3 and 4. E2 82 AC gives 2, then 0x82, then 0x20AC.
            uint32_t cp = len == 1 ? c : (c & (0x7F >> len));
            for (int i = 1; i < len; i++) {
                unsigned char k = (unsigned char)s_[pos_ + i];
                if ((k & 0xC0) != 0x80) return false;
                cp = cp << 6 | (k & 0x3F);
            }
            // Catches what the lead byte cannot show: E0 80 80 is an overlong zero, ED A0 80 is
            // the surrogate D800, and F4 90 80 80 is 0x110000.
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            out->append(s_, pos_, (size_t)len);
            pos_ += (size_t)len;
        }
        return false;
    }
    // Four hex digits reach at most 0xFFFF, so three bytes suffice. For example 0xE9 becomes C3
    // A9.
    static void append_utf8(std::string* out, uint32_t cp)
    {
        if (cp < 0x80) out->push_back((char)cp);
        else if (cp < 0x800) {
            out->push_back((char)(0xC0 | cp >> 6));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out->push_back((char)(0xE0 | cp >> 12));
            out->push_back((char)(0x80 | (cp >> 6 & 0x3F)));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    bool array(JsonValue* v, int depth)
    {
        v->kind = JsonValue::Array;
        pos_++;
        ws();
        // Empty arrays are settled here, because the loop demands a value on every pass; that is
        // also what refuses a trailing comma.
        if (pos_ < s_.size() && s_[pos_] == ']') {
            pos_++;
            return true;
        }
        for (;;) {
            JsonValue item;
            ws();
            if (!value(&item, depth + 1)) return false;
            v->items.push_back(std::move(item));
            ws();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (s_[pos_] == ']') {
                pos_++;
                return true;
            }
            return false;
        }
    }
    bool object(JsonValue* v, int depth)
    {
        v->kind = JsonValue::Object;
        pos_++;
        ws();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            pos_++;
            return true;
        }
        for (;;) {
            ws();
            // Reached again after each comma, so "{"a":1,}" fails here.
            if (pos_ >= s_.size() || s_[pos_] != '"') return false;
            std::string key;
            if (!string(&key)) return false;
            ws();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            pos_++;
            ws();
            JsonValue item;
            if (!value(&item, depth + 1)) return false;
            v->members.push_back(JsonMember{std::move(key), std::move(item)});
            ws();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (s_[pos_] == '}') {
                pos_++;
                return true;
            }
            return false;
        }
    }
};

inline bool json_parse_file(const std::string& path, JsonValue* out, std::string* error)
{
    // Binary mode keeps the bytes unchanged, so reported offsets match the file.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    JsonReader r(text);
    return r.parse(out, error);
}
