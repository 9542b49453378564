// The manifest and state value syntax: the input is one line. It is split
// into key and value and the value read as each type; a string that is read
// and quoted again reads back the same.
#include <string>
#include <vector>

#include "mods/mod_value.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line((const char*)data, size);
    const std::string bare = mod_toml_strip_comment(line);
    std::string key, value;
    const std::string& text = mod_toml_split_key_value(bare, key, value) ? value : bare;
    const std::string trimmed = mod_toml_trim(text);

    bool b;
    int64_t i;
    uint32_t u;
    uint32_t address;
    uint8_t byte;
    std::vector<ModBootPoke> pokes;
    mod_toml_parse_bool(trimmed, b);
    mod_toml_parse_i64(trimmed, i);
    mod_toml_parse_u32(trimmed, u);
    if (mod_toml_parse_addr_value(trimmed, address, byte))
        fuzz_check(address <= 0xFFFFFF, "a poke address is a 24-bit address");
    mod_toml_parse_boot_pokes(trimmed, pokes);
    std::string s, assigned;
    mod_toml_assign_string(trimmed, assigned);
    if (mod_toml_parse_string(trimmed, s)) {
        std::string again;
        fuzz_check(mod_toml_parse_string(mod_toml_quote(s), again), "a quoted string reads");
        fuzz_check(again == s, "a quoted string reads back the same");
    }
    std::string quoted;
    fuzz_check(mod_toml_parse_string(mod_toml_quote(line), quoted) && quoted == line,
               "any text survives quoting");
    return 0;
}
