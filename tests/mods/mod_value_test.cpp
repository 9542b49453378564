// Value syntax of manifest.toml and state.toml, plus the shared predicates
// of the package records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_model.h"
#include "mods/mod_value.h"

namespace {

// Runs tables of accepted and refused text through the value parsers and compares the returned
// flag and the output argument. Refused booleans, integers and selectors start from a preset
// output, so a parser that writes before it fails is caught. The plain string decoder may leave a
// partial result, and mod_toml_assign_string is checked as the form that does not. The tests share
// no state, and the last one turns to the default values of the package records and the predicates
// over ids, digests, folder formats and option choices.
TEST(ModValue, TrimAndCommentStripping) {
    EXPECT_EQ(mod_toml_trim(" \t\r\n\v\fa b\r"), "a b");
    EXPECT_EQ(mod_toml_trim("\xa0x\xa0"), "\xa0x\xa0");  // high bytes are not blanks
    // Quotes decide whether a # cuts the line. In the third row the escaped quotes do not close
    // the string, so the # between them stays and only the one after the real closing quote cuts.
    // The blank before the # is kept, so trimming is a separate step.
    const struct {
        const char* line;
        const char* stripped;
    } cases[] = {
        {"key = 1 # note", "key = 1 "},
        {"name = \"a # b\" # note", "name = \"a # b\" "},
        {"name = \"say \\\"#\\\" \" # c", "name = \"say \\\"#\\\" \" "},
        {"name = \"open # never closed", "name = \"open # never closed"},
        {"path = a\\\"#b", "path = a\\\"#b"},  // backslash outside a string is plain
        {"# whole line", ""},
        {"no comment", "no comment"},
    };
    for (const auto& c : cases) EXPECT_EQ(mod_toml_strip_comment(c.line), c.stripped) << c.line;

    std::string key, value;
    // Only the first = splits, so a value may contain more of them, and both halves come back
    // trimmed.
    ASSERT_TRUE(mod_toml_split_key_value(" a = b = c ", key, value));
    EXPECT_EQ(key, "a");
    EXPECT_EQ(value, "b = c");
    EXPECT_FALSE(mod_toml_split_key_value("[package]", key, value));
}

TEST(ModValue, Booleans) {
    bool b = false;
    EXPECT_TRUE(mod_toml_parse_bool("  true ", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(mod_toml_parse_bool("false", b));
    EXPECT_FALSE(b);
    for (const char* bad : {"True", "1", "\"true\"", "", "yes"}) {
        // Set again on each pass, to true, so that a parser clearing its output on failure shows
        // up.
        b = true;
        EXPECT_FALSE(mod_toml_parse_bool(bad, b)) << bad;
        EXPECT_TRUE(b);
    }
}

TEST(ModValue, SignedIntegers) {
    const struct {
        const char* text;
        int64_t value;
    } good[] = {
        {"-5", -5}, {"+7", 7}, {" 007 ", 7}, {"0", 0},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : good) {
        int64_t v = 0;
        EXPECT_TRUE(mod_toml_parse_i64(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // One past either end of the range must fail, not wrap. Hex and quoted numbers are refused
    // here although the unsigned parser takes both.
    for (const char* bad : {"9223372036854775808", "-9223372036854775809", "", "12x", "5 5", "- 5", "0x10", "\"5\"",
                            "+", "1.5", "99999999999999999999999"}) {
        int64_t v = 42;
        EXPECT_FALSE(mod_toml_parse_i64(bad, v)) << bad;
        EXPECT_EQ(v, 42) << bad;
    }
}

TEST(ModValue, UnsignedIntegers) {
    // The prefix picks the base: 020 is octal, 2 * 8 = 16, and 0x10 is hex 16. Double quotes
    // around the number are dropped along with blanks inside them, and a minus sign passes only
    // with zero.
    const struct {
        const char* text;
        uint32_t value;
    } good[] = {
        {"0x10", 16}, {"020", 16}, {"16", 16}, {"\"0x10\"", 16}, {"\" 16 \"", 16}, {"0X1f", 31}, {"0", 0},
        {"-0", 0},    {"+5", 5},   {"4294967295", 0xFFFFFFFFu},  {"0xFFFFFFFF", 0xFFFFFFFFu},
    };
    for (const auto& c : good) {
        uint32_t v = 0;
        EXPECT_TRUE(mod_toml_parse_u32(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // 08 fails because the leading zero selects octal, which has no digit 8. 18446744073709551616
    // is 2^64, which would wrap to 0 in a 64-bit accumulator, so overflow has to be noticed while
    // reading.
    for (const char* bad : {"4294967296", "-1", "0x", "08", "'16'", "", "\"\"", "1x", "0x100000000",
                            "18446744073709551616", "0xFFFFFFFFFFFFFFFFF"}) {
        uint32_t v = 42;
        EXPECT_FALSE(mod_toml_parse_u32(bad, v)) << bad;
        EXPECT_EQ(v, 42u) << bad;
    }
}

TEST(ModValue, QuotedStringsAndQuoting) {
    const struct {
        std::string text;
        std::string decoded;
    } good[] = {
        {"\"\"", ""},
        {"\"a\\nb\"", "a\nb"},
        {"\"a\"b\"", "a\"b"},
        {"  \"x\\\\y\\t\\r\\\"\"  ", "x\\y\t\r\""},
    };
    for (const auto& c : good) {
        // Preset so that a decoder appending to its output fails; the first row expects an empty
        // result.
        std::string out = "junk";
        EXPECT_TRUE(mod_toml_parse_string(c.text, out)) << c.text;
        EXPECT_EQ(out, c.decoded);
    }
    // A lone quote cannot be both the opening and the closing one, and a backslash right before
    // the last quote leaves the string without a proper end.
    for (const char* bad : {"\"a\\xb\"", "\"abc\\\"", "abc", "\"", "'a'", "\"abc"}) {
        std::string out;
        EXPECT_FALSE(mod_toml_parse_string(bad, out)) << bad;
    }
    // The decoder keeps the prefix decoded before the fault.
    std::string prefix;
    EXPECT_FALSE(mod_toml_parse_string("\"ab\\q\"", prefix));
    EXPECT_EQ(prefix, "ab");

    std::string target = "old";
    EXPECT_FALSE(mod_toml_assign_string("\"ab\\q\"", target));
    EXPECT_EQ(target, "old");
    EXPECT_TRUE(mod_toml_assign_string("\"new\"", target));
    EXPECT_EQ(target, "new");

    EXPECT_EQ(mod_toml_quote(""), "\"\"");
    EXPECT_EQ(mod_toml_quote("a\"b\\c\td"), "\"a\\\"b\\\\c\\td\"");
    // Written values must survive the reader's own steps: comment stripping leaves the quoted text
    // whole and decoding returns the original. In the last case the trailing backslash has to be
    // doubled, or it would escape the closing quote.
    for (std::string s : {std::string("plain"), std::string("q\"\\\t\n\r#x"), std::string("\"#\""),
                          std::string("tail\\")}) {
        std::string quoted = mod_toml_quote(s);
        EXPECT_EQ(mod_toml_strip_comment(quoted), quoted) << s;
        std::string back;
        ASSERT_TRUE(mod_toml_parse_string(quoted, back)) << s;
        EXPECT_EQ(back, s);
    }
}

TEST(ModValue, WorkRamSelector) {
    uint32_t a = 7;
    uint8_t v = 7;
    ASSERT_TRUE(mod_toml_parse_addr_value("0x1F00=2", a, v));
    EXPECT_EQ(a, 0x1F00u);
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(mod_toml_parse_addr_value(" 0x1FFFF = 0xff ", a, v));
    EXPECT_EQ(a, 0x1FFFFu);
    EXPECT_EQ(v, 0xFF);
    // Both outputs must stay at 7 even when one half is good, as in 1=256, where the address
    // parses and the value does not fit a byte. 0x20000 is the first offset past 128 KiB of work
    // RAM.
    for (const char* bad : {"0x20000=1", "1=256", "", "0x100", "=1", "1=", "x=1"}) {
        a = 7;
        v = 7;
        EXPECT_FALSE(mod_toml_parse_addr_value(bad, a, v)) << bad;
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(v, 7);
    }
}

TEST(ModValue, BootPokes) {
    std::vector<ModBootPoke> pokes;
    ASSERT_TRUE(mod_toml_parse_boot_pokes("0x7E0010=1, 0x7E0011=0x22", pokes));
    ASSERT_EQ(pokes.size(), 2u);
    EXPECT_EQ(pokes[0].address, 0x7E0010u);
    EXPECT_EQ(pokes[0].value, 1);
    EXPECT_EQ(pokes[1].address, 0x7E0011u);
    EXPECT_EQ(pokes[1].value, 0x22);
    // Empty items between commas are skipped. The size is 2 again, not 4, because each call
    // replaces the list left by the one before.
    ASSERT_TRUE(mod_toml_parse_boot_pokes(" ,1=1,, 2=2 ,", pokes));
    EXPECT_EQ(pokes.size(), 2u);
    ASSERT_TRUE(mod_toml_parse_boot_pokes("  ", pokes));
    EXPECT_TRUE(pokes.empty());
    ASSERT_TRUE(mod_toml_parse_boot_pokes("0xFFFFFF=255", pokes));

    std::string eight, nine;
    // Builds "0=0,1=1," and so on: eight stops after 7=7, nine goes on to 8=8, one more than the
    // list may hold.
    for (int i = 0; i < 9; ++i) {
        std::string p = std::to_string(i) + "=" + std::to_string(i) + ",";
        if (i < 8) eight += p;
        nine += p;
    }
    EXPECT_TRUE(mod_toml_parse_boot_pokes(eight, pokes));
    EXPECT_EQ(pokes.size(), 8u);
    // One bad item refuses the whole list, as in "1=1, 2", where the first item alone would pass.
    for (const std::string& bad : {nine, std::string("0x1000000=1"), std::string("1=256"), std::string("1=1, 2"),
                                   std::string("'1'=1")})
        EXPECT_FALSE(mod_toml_parse_boot_pokes(bad, pokes)) << bad;
}

TEST(ModModel, DefaultsAndPredicates) {
    ModOption o;
    EXPECT_EQ(o.type, MOD_OPTION_BOOLEAN);
    EXPECT_EQ(o.default_value, "false");
    EXPECT_EQ(o.min, 0);
    EXPECT_EQ(o.max, 1);
    EXPECT_EQ(o.step, 1);
    EXPECT_TRUE(o.group.empty());
    ModFeature f;
    EXPECT_EQ(f.group, "General");
    EXPECT_FALSE(f.default_enabled || f.presentation_only);
    ModResource r;
    EXPECT_TRUE(r.required);
    EXPECT_EQ(r.size, 0);
    ModVariant v;
    EXPECT_FALSE(v.selector_wram.present);
    EXPECT_EQ(v.boot_entry, 0u);
    EXPECT_EQ(v.selector_order, 0);
    EXPECT_TRUE(v.boot_pokes.empty());

    // Dots may repeat inside an id but not stand at either end, while a hyphen may lead. The
    // length limit is 96 characters.
    const struct {
        std::string id;
        bool valid;
    } ids[] = {
        {"a", true},  {"pkg.sub-name_2", true}, {"a..b", true}, {"-a_", true}, {std::string(96, 'x'), true},
        {"", false},  {std::string(97, 'x'), false}, {".a", false}, {"a.", false}, {"Abc", false}, {"a b", false},
        {"a/b", false},
    };
    for (const auto& c : ids) EXPECT_EQ(mod_is_valid_id(c.id), c.valid) << c.id;

    std::string digest(64, 'a');
    EXPECT_TRUE(mod_is_sha256_hex(digest));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(63, 'a')));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(65, 'a')));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(64, 'A')));
    EXPECT_FALSE(mod_is_sha256_hex(std::string(64, 'g')));

    for (const char* fmt : {"folder", "directory"}) {
        r.format = fmt;
        EXPECT_TRUE(mod_resource_is_folder(r));
    }
    for (const char* fmt : {"Folder", "Directory", "dir", ""}) {
        r.format = fmt;
        EXPECT_FALSE(mod_resource_is_folder(r));
    }
    // An empty list counts as complete; a choice with either of its two strings empty does not.
    EXPECT_FALSE(mod_option_choices_incomplete({}));
    EXPECT_TRUE(mod_option_choices_incomplete({{"a", "A"}, {"b", ""}}));
    EXPECT_TRUE(mod_option_choices_incomplete({{"", "A"}}));
    EXPECT_FALSE(mod_option_choices_incomplete({{"a", "A"}}));
}

}  // namespace
