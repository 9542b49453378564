// The driver's text helpers: the flat JSON string lookup that reads the
// generator's progress lines and the release answers, the version compare
// of the update check (which must end on any input), path joining and
// parents, bounded copies and sh quoting of the helper's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/codegen_state.h"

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
        {R"({"message":"\u0041\u00e9\u12"})", "message", 1, "A??"},
        {R"({"message":"end\)", "message", 1, "end\\"},                       // a backslash at the very end stays
        {R"({"tag_name":"v1.2.3","name":"x"})", "tag_name", 1, "v1.2.3"},
        {R"({"name":"x"})", "tag_name", 0, ""},
        {R"({"message":"unterminated)", "message", 1, "unterminated"},
    };
    for (const auto& c : cases) {
        char buf[64];
        EXPECT_EQ(codegen_json_string_field(c.json, c.key, buf, sizeof buf), c.result) << c.json;
        EXPECT_STREQ(buf, c.value) << c.json;
    }
}

TEST(CodegenJson, ValueIsCutToTheBuffer)
{
    char buf[5];
    EXPECT_EQ(codegen_json_string_field(R"({"k":"abcdefgh"})", "k", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcd");
}

TEST(CodegenVersion, CompareCases)
{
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
    std::string a(20000, '.'), b(20000, '.');
    b.back() = '1';
    codegen_version_newer(a.c_str(), b.c_str());  // returns at all
    std::string c(5000, 'x'), d(5000, 'x');
    EXPECT_EQ(codegen_version_newer(c.c_str(), d.c_str()), 0);
}

TEST(CodegenPaths, JoinAndParent)
{
    char buf[32];
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "/a", "b"), 1);
    EXPECT_STREQ(buf, "/a/b");
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "/a/", "b"), 1);
    EXPECT_STREQ(buf, "/a/b");
    EXPECT_EQ(codegen_path_join(buf, sizeof buf, "C:\\x\\", "b"), 1);
    EXPECT_STREQ(buf, "C:\\x\\b");
    EXPECT_EQ(codegen_path_join(buf, 8, "/abc", "def"), 0);  // 8 characters need 9 bytes
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(codegen_path_join(buf, 9, "/abc", "def"), 1);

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
    EXPECT_FALSE(codegen_copy_text(buf, sizeof buf, "ab\xC3\xA9z"));  // "abéz" is 5 bytes
    EXPECT_STREQ(buf, "ab\xC3\xA9");
    EXPECT_FALSE(codegen_copy_text(buf, 4, "ab\xC3\xA9"));
    EXPECT_STREQ(buf, "ab");
    EXPECT_TRUE(codegen_copy_text(buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "");
}

TEST(CodegenText, ShQuoting)
{
    std::string q;
    ASSERT_TRUE(codegen_sh_quote("plain", &q));
    EXPECT_EQ(q, "'plain'");
    ASSERT_TRUE(codegen_sh_quote("it's $HOME `x` \"q\" 100%", &q));
    EXPECT_EQ(q, "'it'\\''s $HOME `x` \"q\" 100%'");
    ASSERT_TRUE(codegen_sh_quote("", &q));
    EXPECT_EQ(q, "''");
    EXPECT_FALSE(codegen_sh_quote("two\nlines", &q));
}

namespace {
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
    g_fractions.clear();
    for (const char* line : lines) codegen_progress_line(line, record_fraction, nullptr);
    const std::vector<float> want = {0.25f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
    EXPECT_EQ(g_fractions, want);
}
