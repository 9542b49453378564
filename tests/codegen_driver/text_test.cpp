// The driver's text helpers: the flat JSON string lookup that reads the
// generator's progress lines and the release answers, the version compare
// of the update check (which must end on any input), path joining and
// parents, bounded copies and sh quoting of the helper's values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen_state.h"

// Keys and values go through codegen_json_string_field as raw literals, so the backslashes reach
// the lookup exactly as written. The lookup wants the opening quote directly after the colon, and
// accepts a value whose closing quote is missing.
TEST(CodegenJson, StringFieldCases)
{
    struct Case {
        const char* json;
        const char* key;
        int result;
        const char* value;
    } cases[] = {
        {R"({"event":"phase","message":"hi"})", "message", 1, "hi"},
        {R"({"event": "log","message":"x"})", "event", 0, ""},                 // a blank after the colon
        {R"({"message":""})", "message", 0, ""},                              // empty counts as missing
        {R"({"message":"a\"b\\c"})", "message", 1, "a\"b\\c"},
        {R"({"message":"tab\there\nnl"})", "message", 1, "tab\there\nnl"},
        {R"({"message":"\u0041\u00e9\u12"})", "message", 1, "A\xC3\xA9?"},  // \u decoded; too few digits
        {R"({"message":"end\)", "message", 1, "end\\"},                       // a backslash at the very end stays
        {R"({"tag_name":"v1.2.3","name":"x"})", "tag_name", 1, "v1.2.3"},
        {R"({"name":"x"})", "tag_name", 0, ""},
        {R"({"message":"unterminated)", "message", 1, "unterminated"},
    };
    for (const auto& c : cases) {
        char buf[64];
        EXPECT_EQ(codegen_json_string_field(c.json, c.key, buf, sizeof buf), c.result) << c.json;
        // Checked for failed lookups too: buf is not initialised here, so the function must write
        // an empty string even when it returns 0.
        EXPECT_STREQ(buf, c.value) << c.json;
    }
}

TEST(CodegenJson, ValueIsCutToTheBuffer)
{
    char buf[5];
    // Five bytes hold four characters and the NUL. A cut value still counts as found, so the
    // result is 1.
    EXPECT_EQ(codegen_json_string_field(R"({"k":"abcdefgh"})", "k", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcd");
}

// A value cut to its buffer ends on a whole character, whether the
// character came as UTF-8 bytes or as a \u escape, and the buffer holds
// valid UTF-8 whatever the bytes were. Each case's buffer has the size
// given; "fits" sizes are the value's length plus its NUL.
TEST(CodegenJson, StringFieldIsCutOnAWholeCharacter)
{
    // The surrogate pair d83d, de00 stands for U+1F600: 0x10000 + 0x3D * 0x400 + 0x200. It takes
    // four bytes plus the NUL, so a buffer of 4 gets nothing, not half a character. Input that
    // forms no valid character gives "?" for each bad byte or escape, and so does an escaped NUL,
    // which would otherwise end the C string early.
    struct Case {
        const char* what;
        const char* json;
        size_t size;
        // Some literals are split before a "b", because a C++ hex escape would swallow that letter
        // as another digit.
        const char* value;
    } const cases[] = {
        {"ASCII fits", R"({"k":"v1.2"})", 16, "v1.2"},
        {"ASCII, exact fit", R"({"k":"v1.2"})", 5, "v1.2"},
        {"ASCII, one byte short", R"({"k":"v1.2"})", 4, "v1."},
        {"2-byte character fits exactly", "{\"k\":\"a\xC3\xA9\"}", 4, "a\xC3\xA9"},
        {"cut inside a 2-byte character", "{\"k\":\"a\xC3\xA9\"}", 3, "a"},
        {"3-byte character fits exactly", "{\"k\":\"a\xE2\x82\xAC\"}", 5, "a\xE2\x82\xAC"},
        {"cut after the first byte of a 3-byte character", "{\"k\":\"a\xE2\x82\xAC\"}", 3, "a"},
        {"cut after the second byte of a 3-byte character", "{\"k\":\"a\xE2\x82\xAC\"}", 4, "a"},
        {"4-byte character fits exactly", "{\"k\":\"a\xF0\x9F\x98\x80\"}", 6, "a\xF0\x9F\x98\x80"},
        {"cut inside a 4-byte character", "{\"k\":\"a\xF0\x9F\x98\x80\"}", 5, "a"},
        {"the first character does not fit", "{\"k\":\"\xC3\xA9z\"}", 2, ""},
        {"a one-byte buffer", R"({"k":"v1"})", 1, ""},
        {"\\u escape of a 2-byte character", R"({"k":"a\u00e9b"})", 16, "a\xC3\xA9" "b"},
        {"cut inside an escaped 2-byte character", R"({"k":"a\u00e9b"})", 3, "a"},
        {"\\u escape of a 3-byte character, cut", R"({"k":"a\u20ac"})", 4, "a"},
        {"surrogate pair: one 4-byte character", R"({"k":"\ud83d\ude00!"})", 16, "\xF0\x9F\x98\x80!"},
        {"surrogate pair, cut", R"({"k":"\ud83d\ude00!"})", 4, ""},
        {"lone high surrogate", R"({"k":"\ud83dx"})", 16, "?x"},
        {"lone low surrogate", R"({"k":"\ude00x"})", 16, "?x"},
        {"\\u of a control character and of NUL", R"({"k":"\u0007\u0000"})", 16, "??"},
        {"\\u cut by the string's end", R"({"k":"a\u00)", 16, "a?"},
        {"backslash before a multi-byte character", "{\"k\":\"\\\xC3\xA9\"}", 16, "\xC3\xA9"},
        {"escaped quote at the cut", R"({"k":"ab\"cd"})", 4, "ab\""},
        {"unterminated string", R"({"k":"abc)", 16, "abc"},
        {"unterminated inside a character", "{\"k\":\"a\xE2\x82", 16, "a??"},
        {"bytes that start no character", "{\"k\":\"\xFF\xC0\x80" "b\xED\xA0\x80\"}", 16, "???b???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buf[16];
        // The fill makes a stray write visible: the function is told c.size, at most 16, and the
        // bytes from there to the end of buf must still be 'X'.
        std::memset(buf, 'X', sizeof buf);
        ASSERT_LE(c.size, sizeof buf);
        // An empty value means result 0, whether the string was empty or its first character did
        // not fit.
        EXPECT_EQ(codegen_json_string_field(c.json, "k", buf, c.size), c.value[0] ? 1 : 0);
        EXPECT_STREQ(buf, c.value);
        for (size_t i = c.size; i < sizeof buf; i++) EXPECT_EQ(buf[i], 'X') << "wrote past the buffer at " << i;
    }
}

TEST(CodegenVersion, CompareCases)
{
    // newer is 1 when latest should replace installed. Parts compare as numbers, so 1.10 beats
    // 1.2, and a leading v or V is ignored. An extra part wins, as in 1.2 to 1.2.0, but a suffix
    // such as -rc1 ranks below the plain release. The 23-digit number exceeds 64 bits and must not
    // wrap round to something smaller than 1.
    struct Case {
        const char* installed;
        const char* latest;
        int newer;
    } cases[] = {
        {"v1.2", "1.10", 1},      {"1.2", "1.2.0", 1},      {"1.2.0", "1.2", 0},      {"1.2", "1.2", 0},
        {"V2.0", "v1.9", 0},      {"1.0", "2", 1},          {"", "1", 1},             {"1", "", 0},
        {"1.0-rc1", "1.0-rc2", 1}, {"1.0-rc2", "1.0-rc1", 0}, {"1.0-rc1", "1.0", 1},   {"1.0", "1.0-rc1", 0},
        {"beta", "gamma", 1},     {"x.y.z", "x.y.z", 0},    {"1..2", "1..3", 1},
        {"99999999999999999999999", "1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codegen_version_newer(c.installed, c.latest), c.newer) << c.installed << " -> " << c.latest;
}

TEST(CodegenVersion, EndsOnLongAndOddTexts)
{
    // The texts share 19999 dots and differ only in the last character, so the compare has to step
    // through empty parts all the way. The result is not checked, only that the call ends.
    std::string a(20000, '.'), b(20000, '.');
    b.back() = '1';
    codegen_version_newer(a.c_str(), b.c_str());  // returns at all
    // A long run without digits or dots must also be consumed, and equal texts are not newer.
    std::string c(5000, 'x'), d(5000, 'x');
    EXPECT_EQ(codegen_version_newer(c.c_str(), d.c_str()), 0);
}

TEST(CodegenPaths, JoinAndParent)
{
    char buf[32];
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "/a", "b"), 1);
    EXPECT_STREQ(buf, "/a/b");
    // A separator is added only when the first part does not already end in one; the backslash
    // case below counts as well.
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "/a/", "b"), 1);
    EXPECT_STREQ(buf, "/a/b");
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "C:\\x\\", "b"), 1);
    EXPECT_STREQ(buf, "C:\\x\\b");
    EXPECT_EQ(codegen_path_join(buf, 8, "/abc", "def"), 0);  // 8 characters need 9 bytes
    // A path that does not fit leaves an empty buffer, never a cut path that might name something
    // else.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(codegen_path_join(buf, 9, "/abc", "def"), 1);

    // Trailing slashes are dropped before the last name is removed, and a final "." counts as a
    // name, so "/p/build/." gives "/p/build". The parent of "/" is "/" again, so a loop that
    // climbs needs its own stop.
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {{"/a/b/c", "/a/b"}, {"/a/b/c//", "/a/b"}, {"/a", "/"}, {"/", "/"},
                 {"a", "."},         {"", "."},            {"a//b", "a"}, {"/p/build/.", "/p/build"}};
    for (const auto& c : cases) {
        codegen_parent_dir(c.path, buf, sizeof buf);
        EXPECT_STREQ(buf, c.parent) << c.path;
    }
}

TEST(CodegenText, CopyCutsOnACharacterBoundary)
{
    char buf[5];
    // The return value says whether the whole text fitted. Here "abé" takes four bytes and the NUL
    // the fifth, so only the z is lost; with a size of 4 the é would be split, so it goes
    // entirely.
    EXPECT_FALSE(codegen_copy_text(buf, sizeof buf, "ab\xC3\xA9z"));  // "abéz" is 5 bytes
    EXPECT_STREQ(buf, "ab\xC3\xA9");
    EXPECT_FALSE(codegen_copy_text(buf, 4, "ab\xC3\xA9"));
    EXPECT_STREQ(buf, "ab");
    // A null source is treated as empty text; nothing was cut, hence true.
    EXPECT_TRUE(codegen_copy_text(buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "");
}

TEST(CodegenText, ShQuoting)
{
    std::string q;
    ASSERT_TRUE(codegen_sh_quote("plain", &q));
    EXPECT_EQ(q, "'plain'");
    // Inside single quotes sh leaves $, backticks and double quotes alone, so only the single
    // quote needs work: close the string, add an escaped quote, open it again. q still holds the
    // previous result, which must be replaced and not appended to.
    ASSERT_TRUE(codegen_sh_quote("it's $HOME `x` \"q\" 100%", &q));
    EXPECT_EQ(q, "'it'\\''s $HOME `x` \"q\" 100%'");
    ASSERT_TRUE(codegen_sh_quote("", &q));
    EXPECT_EQ(q, "''");
    // A line break is refused outright, not quoted.
    EXPECT_FALSE(codegen_sh_quote("two\nlines", &q));
}

namespace {
// Global because the test passes null as the user pointer, leaving the callback no other place to
// store its values.
std::vector<float> g_fractions;
void record_fraction(void*, float fraction, const char*) { g_fractions.push_back(fraction); }
}  // namespace

TEST(CodegenProgress, FractionsAreInZeroToOneOrNone)
{
    const char* lines[] = {
        "{\"event\":\"phase\",\"pct\":0.25,\"message\":\"a\"}", "{\"event\":\"phase\",\"pct\":1e30,\"message\":\"b\"}",
        "{\"event\":\"phase\",\"pct\":nan,\"message\":\"c\"}",  "{\"event\":\"phase\",\"pct\":-0.5,\"message\":\"d\"}",
        "{\"event\":\"phase\",\"pct\":inf,\"message\":\"e\"}",  "{\"event\":\"phase\",\"message\":\"f\"}",
    };
    // Starts empty so that a repeated run in the same process does not add to the earlier values.
    g_fractions.clear();
    for (const char* line : lines) codegen_progress_line(line, record_fraction, nullptr);
    // -1 stands for no known fraction: it is the answer for nan, for a negative number and for a
    // missing pct, while 1e30 and inf are limited to 1. The callback runs once per line even
    // without a pct, so there are six entries.
    const std::vector<float> want = {0.25f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
    EXPECT_EQ(g_fractions, want);
}
