// Value syntax shared by manifest.toml and state.toml: trimming, comment
// stripping, booleans, integers, quoted strings with escapes, and the two
// packed forms of variants (a work-RAM selector "addr=value" and a list of
// boot pokes "addr=value, addr=value"). Every reader works on byte strings,
// keeps no state, never throws, and leaves its output alone on failure
// unless its comment says otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_model.h"

// Without leading/trailing bytes 0x09..0x0D and 0x20 (never bytes >= 0x80).
std::string mod_toml_trim(const std::string& text);
// The line up to its first '#' outside a double-quoted string.
std::string mod_toml_strip_comment(const std::string& line);
// Splits a trimmed, comment-stripped line at its first '='; false without one.
bool mod_toml_split_key_value(const std::string& line, std::string& key, std::string& value);
// Exactly "true" or "false" after trimming.
bool mod_toml_parse_bool(const std::string& text, bool& out);
// Whole trimmed text is [+-]digits and fits in 64 signed bits.
bool mod_toml_parse_i64(const std::string& text, int64_t& out);
// Decimal, 0-octal or 0x-hex, optionally double-quoted, at most 0xFFFFFFFF.
bool mod_toml_parse_u32(const std::string& text, uint32_t& out);
// A double-quoted string with \" \\ \n \r \t escapes. On a fault after the
// opening checks, out keeps the bytes decoded so far.
bool mod_toml_parse_string(const std::string& text, std::string& out);
// Decodes into a temporary; the target changes only on success.
bool mod_toml_assign_string(const std::string& value, std::string& target);
// "address=value": address below 0x20000, value at most 0xFF.
bool mod_toml_parse_addr_value(const std::string& text, uint32_t& address, uint8_t& value);
// Comma-separated "address=value" pokes (address <= 0xFFFFFF, value <= 0xFF),
// blank pieces skipped, at most 8. On failure out keeps what was appended.
bool mod_toml_parse_boot_pokes(const std::string& text, std::vector<ModBootPoke>& out);
// The writer's quoting; mod_toml_parse_string gives the input back.
std::string mod_toml_quote(const std::string& text);
