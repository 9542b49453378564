// Shader presets without a GL context: the preset grammar, pass sources,
// parameter ranges, paths and per-pass output sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "desktop/shader_preset.h"
#include "tests/support/child_process.h"

namespace {

// Feeds the preset parser, the source reader, the path helpers and the output sizing small texts
// and temporary files, then compares the fields, texts and messages they leave. Each preset
// belongs to a holder that creates and destroys it, so no state passes from one case to the next.
// The key shader0 fills passes[1]: passes count from 1 in the array and from 0 in the text, while
// luts and parameters start at index 0. Parameters are shared between the steps: a preset may name
// them and give values, a source read into the same preset adds their ranges, and clamping comes
// last.
struct PresetHolder {
    ShaderPreset* p = shader_preset_create();
    ~PresetHolder() { shader_preset_destroy(p); }
};

// The verdict and the messages are kept apart because they vary independently: a preset with an
// unknown key is reported on stderr and still accepted.
struct ParseResult {
    bool ok;
    std::string err;
};

// Parses text from memory under the name "t.glslp", which is the prefix expected in messages such
// as "t.glslp:2:". The result is stored before the capture is closed, so that everything the
// parser printed is in err.
ParseResult parse(ShaderPreset* p, const std::string& text)
{
    testing::internal::CaptureStderr();
    bool ok = shader_parse_preset_text(p, "t.glslp", text.c_str());
    return {ok, testing::internal::GetCapturedStderr()};
}

// One row of the table: a preset text, the expected verdict and message, and an optional look at
// the parsed fields. A row with ok true and a message describes a line that is reported and
// skipped without failing the preset.
struct GrammarCase {
    const char* name;
    const char* text;
    bool ok;
    const char* message;  // expected on stderr ("" = nothing)
    // Left as nullptr where the verdict and the message are all there is to check.
    std::function<void(const ShaderPreset*)> check;
};

TEST(ShaderPresetGrammar, GoodAndBadPresets)
{
    const GrammarCase cases[] = {
        {"one pass", "shaders = 1\nshader0 = a.glsl\n", true, "",
         [](const ShaderPreset* p) {
             // The one pass is found at passes[1], and the fields with no key in the text must
             // show their defaults: scale 1, border wrap and an unset scale type.
             EXPECT_EQ(p->pass_count, 1);
             EXPECT_STREQ(p->passes[1].shader_path, "a.glsl");
             EXPECT_EQ(p->passes[1].scale_x, 1.0f);
             EXPECT_EQ(p->passes[1].wrap, SHADER_WRAP_BORDER);
             EXPECT_EQ(p->passes[1].scale_type_x, SHADER_SCALE_UNSET);
         }},
        {"comments, blanks, quotes and CRLF",
         "# preset\r\n\r\n  shaders = \"2\"  # two\r\n\tshader0 = \"my pass.glsl\"\r\nshader1=b.glsl#tail\r\n", true, "",
         [](const ShaderPreset* p) {
             // The quoted "2" counts as a number, the quoted path keeps its inner space, and in
             // "b.glsl#tail" the comment starts at '#' even with no space before it.
             EXPECT_EQ(p->pass_count, 2);
             EXPECT_STREQ(p->passes[1].shader_path, "my pass.glsl");
             EXPECT_STREQ(p->passes[2].shader_path, "b.glsl");
         }},
        {"no passes: zero", "shaders = 0\nshader0 = a.glsl\n", false, "t.glslp:1: 'shaders' must be a pass count", nullptr},
        {"too many passes", "shaders = 21\n", false, "'shaders' must be a pass count from 1 to 20, not '21'", nullptr},
        {"twenty passes is the limit", "shaders = 20\nshader19 = last.glsl\n", true, "",
         [](const ShaderPreset* p) { EXPECT_STREQ(p->passes[20].shader_path, "last.glsl"); }},
        {"count not a number", "shaders = many\n", false, "not 'many'", nullptr},
        {"shaders not first", "shader0 = a.glsl\nshaders = 1\n", false, "t.glslp:1: Expecting 'shaders'", nullptr},
        {"line without '='", "shaders = 1\nshader0 a.glsl\nshader0 = b.glsl\n", true, "t.glslp:2: Expecting key=value",
         [](const ShaderPreset* p) { EXPECT_STREQ(p->passes[1].shader_path, "b.glsl"); }},
        {"unknown key", "shaders = 1\nshader0 = a.glsl\nbogus = 1\n", true, "t.glslp:3: Unknown key 'bogus'", nullptr},
        {"pass index beyond the count", "shaders = 1\nshader1 = b.glsl\n", true, "Unknown key 'shader1'",
         [](const ShaderPreset* p) { EXPECT_STREQ(p->passes[2].shader_path, ""); }},
        {"bad scale type is reported and left unset", "shaders = 1\nscale_type0 = huge\n", true,
         "t.glslp:2: Unknown scale type 'huge'",
         [](const ShaderPreset* p) { EXPECT_EQ(p->passes[1].scale_type_x, SHADER_SCALE_UNSET); }},
        {"per-axis keys reach their own names",
         "shaders = 1\nscale_type_x0 = viewport\nscale_type_y0 = ABSOLUTE\nscale_x0 = 0.5\nscale_y0 = 300\n", true, "",
         [](const ShaderPreset* p) {
             // The words are matched without regard to case, and the keys with _x and _y must each
             // change only their own axis: 0.5 goes to x and 300 to y.
             EXPECT_EQ(p->passes[1].scale_type_x, SHADER_SCALE_VIEWPORT);
             EXPECT_EQ(p->passes[1].scale_type_y, SHADER_SCALE_ABSOLUTE);
             EXPECT_EQ(p->passes[1].scale_x, 0.5f);
             EXPECT_EQ(p->passes[1].scale_y, 300.0f);
         }},
        {"pass flags",
         "shaders = 2\nfilter_linear0 = YES\nfilter_linear1 = maybe\nwrap_mode0 = CLAMP_TO_EDGE\nwrap_mode1 = "
         "mirrored\nmipmap_input1 = on\nframe_count_mod0 = 2\nfloat_framebuffer0 = true\nsrgb_framebuffer1 = 1\n"
         "alias0 = first\n",
         true, "",
         [](const ShaderPreset* p) {
             EXPECT_EQ(p->passes[1].filter, SHADER_FILTER_LINEAR);
             // "maybe" is not one of the true words, so it reads as false and selects nearest. The
             // row expects no message, so this happens silently.
             EXPECT_EQ(p->passes[2].filter, SHADER_FILTER_NEAREST);
             EXPECT_EQ(p->passes[1].wrap, SHADER_WRAP_EDGE);
             // An unknown wrap word falls back to the border mode, also without a message, unlike
             // an unknown scale type, which is reported.
             EXPECT_EQ(p->passes[2].wrap, SHADER_WRAP_BORDER);
             EXPECT_EQ(p->passes[2].mipmap_input, 1);
             EXPECT_EQ(p->passes[1].frame_count_mod, 2);
             EXPECT_EQ(p->passes[1].float_framebuffer, 1);
             EXPECT_EQ(p->passes[2].srgb_framebuffer, 1);
         }},
        {"negative frame count modulus means none", "shaders = 1\nframe_count_mod0 = -3\n", true, "",
         [](const ShaderPreset* p) { EXPECT_EQ(p->passes[1].frame_count_mod, 0); }},
        {"textures: at most ten, first list holds",
         "shaders = 1\ntextures = t0;t1;t2;t3;t4;t5;t6;t7;t8;t9;t10\ntextures = other\n", true, "",
         [](const ShaderPreset* p) {
             // The text lists eleven names, t0 to t10. The eleventh is dropped and the second
             // textures line changes nothing, both without a message; a list that was replaced
             // would leave a count of 1.
             ASSERT_EQ(p->lut_count, 10);
             EXPECT_STREQ(p->luts[9].name, "t9");
             EXPECT_EQ(p->luts[0].filter, SHADER_FILTER_NEAREST);
         }},
        {"texture keys: a name that prefixes another",
         "shaders = 1\ntextures = \"A; AB\"\nAB = ab.png\nA = a.png\nA_linear = true\nAB_wrap_mode = repeat\n"
         "A_mipmap = 1\n",
         true, "",
         [](const ShaderPreset* p) {
             // A key must be matched against the whole texture name. If the start were enough, "AB
             // = ab.png" would be taken as a key of A, which comes first in the list. The space
             // after ';' must not become part of the second name.
             ASSERT_EQ(p->lut_count, 2);
             EXPECT_STREQ(p->luts[0].path, "a.png");
             EXPECT_STREQ(p->luts[1].path, "ab.png");
             EXPECT_EQ(p->luts[0].filter, SHADER_FILTER_LINEAR);
             EXPECT_EQ(p->luts[0].mipmap, 1);
             EXPECT_EQ(p->luts[1].wrap, SHADER_WRAP_REPEAT);
         }},
        {"parameters and their values",
         "shaders = 1\nparameters = GAIN;BIAS;GAIN\nGAIN = 2.5\nUNLISTED = 1\n", true, "Unknown key 'UNLISTED'",
         [](const ShaderPreset* p) {
             // GAIN is listed twice but gets one entry, so the count is 2 and not 3.
             ASSERT_EQ(p->parameter_count, 2);
             EXPECT_STREQ(p->parameters[0].name, "GAIN");
             EXPECT_EQ(p->parameters[0].value, 2.5f);
             EXPECT_EQ(p->parameters[0].set_by_preset, 1);
             // BIAS is listed without a value line, so its flag stays 0. The flag tells a value
             // chosen by the preset from one that a source's default may still fill in.
             EXPECT_EQ(p->parameters[1].set_by_preset, 0);
         }},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new preset for each row, because passes, textures and parameters from an earlier row
        // would otherwise be seen by the next check.
        PresetHolder h;
        ParseResult r = parse(h.p, c.text);
        EXPECT_EQ(r.ok, c.ok);
        // An empty message demands complete silence on stderr, so an unexpected warning fails the
        // row too. Otherwise a part of the output is enough.
        if (c.message[0]) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
        // A row with nullptr holds an empty std::function, and calling that would throw.
        if (c.check) c.check(h.p);
    }
}

// The word parsers on their own, without a preset round them. None of them reports anything here;
// an unknown word simply gives the fallback value.
TEST(ShaderPresetGrammar, Words)
{
    struct {
        const char* text;
        bool value;
    } bools[] = {{"1", true}, {"TRUE", true}, {"Yes", true}, {"on", true}, {"0", false},
                 {"false", false}, {"off", false}, {"no", false}, {"2", false}, {"", false}};
    // Only the listed true words count: "2" is false although it is a number other than zero, and
    // so is the empty string.
    for (const auto& b : bools) EXPECT_EQ(shader_parse_bool(b.text), b.value) << b.text;
    EXPECT_EQ(shader_parse_wrap("Repeat"), SHADER_WRAP_REPEAT);
    EXPECT_EQ(shader_parse_wrap("clamp"), SHADER_WRAP_CLAMP);
    EXPECT_EQ(shader_parse_wrap("clamp_to_border"), SHADER_WRAP_BORDER);
    EXPECT_EQ(shader_parse_scale_type("Source"), SHADER_SCALE_SOURCE);
    // The trailing space makes this an unknown word. The function does not trim, so its caller has
    // to pass a word with the blanks already removed.
    EXPECT_EQ(shader_parse_scale_type("viewport "), SHADER_SCALE_UNSET);
}

// A missing preset file gives false. The second preset is accepted although its x.glsl was never
// written, which shows that parsing records the pass paths without opening them.
TEST(ShaderPresetGrammar, UnreadableFile)
{
    PresetHolder h;
    std::string dir = fresh_test_dir();
    EXPECT_FALSE(shader_parse_preset(h.p, (dir + "/none.glslp").c_str()));
    write_whole_file(dir + "/ok.glslp", "shaders = 1\nshader0 = x.glsl\n");
    EXPECT_TRUE(shader_parse_preset(h.p, (dir + "/ok.glslp").c_str()));
}

// ---------------------------------------------------------------------------
// Pass sources.
// ---------------------------------------------------------------------------
struct SourceHolder {
    // Starts zeroed, so that the destructor has a defined value to release even if a test ends
    // before anything was read.
    ShaderSourceText s = {};
    // Runs on every way out of a test, including a failed ASSERT and a read that was refused.
    ~SourceHolder() { shader_source_free(&s); }
};

// Follows one source through nested includes and parameter lines, with a preset that has already
// given values. The preset is parsed before the source is read, as this is the order in which its
// value must survive the default from the source.
TEST(ShaderSource, IncludesAndParameterLines)
{
    std::string dir = fresh_test_dir();
    std::filesystem::create_directories(dir + "/inc");
    write_whole_file(dir + "/main.glsl",
                     "#version 330\n#pragma parameter GAIN \"Gain of the picture\" 0.5 0.0 1.0 0.1\n"
                     "#include \"inc/common.inc\"\nvoid main() {}\n");
    // The name stands without quotes here, and leaf.inc lies beside common.inc in inc/. An include
    // is therefore looked up from the directory of the file that holds it, not from that of
    // main.glsl.
    write_whole_file(dir + "/inc/common.inc", "#include leaf.inc\nfloat common_value;\n");
    // There is no newline at the end, yet the expected text has one after this line. Without it
    // the next declaration would be joined to this one.
    write_whole_file(dir + "/inc/leaf.inc", "float leaf_value;");
    PresetHolder h;
    SourceHolder src;
    // The preset set GAIN above its range; an undeclared one keeps its value.
    ASSERT_TRUE(shader_parse_preset_text(h.p, "t", "shaders = 1\nparameters = GAIN;FREE\nGAIN = 2.0\nFREE = 7\n"));
    ASSERT_TRUE(shader_read_source(h.p, (dir + "/main.glsl").c_str(), &src.s));
    EXPECT_STREQ(src.s.text, "#version 330\nfloat leaf_value;\nfloat common_value;\nvoid main() {}\n");
    // The length leaves out the terminating zero.
    EXPECT_EQ(src.s.length, std::strlen(src.s.text));
    ShaderParameter* gain = shader_find_parameter(h.p, "GAIN");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->value, 2.0f);  // the preset's value wins over the default
    EXPECT_EQ(gain->minimum, 0.0f);
    EXPECT_EQ(gain->maximum, 1.0f);
    // Reading the source does not limit the value; this separate step does. GAIN goes from 2.0 to
    // its maximum of 1.0, while FREE has no declared range and must stay at 7 instead of being
    // forced into an empty one.
    shader_clamp_parameters(h.p);
    EXPECT_EQ(gain->value, 1.0f);
    EXPECT_EQ(shader_find_parameter(h.p, "FREE")->value, 7.0f);
}

// No preset text is parsed here, so the parameters come into being from the source lines alone and
// take their values from the defaults there.
TEST(ShaderSource, DefaultsAndNewParameters)
{
    std::string dir = fresh_test_dir();
    write_whole_file(dir + "/p.glsl", "#pragma parameter WIDTH \"Line width\" 0.25 0.1 2.0\n"
                                      "#pragma parameter SHORT\nx\n#pragma parameter NOEND \"unclosed 1 2 3");
    PresetHolder h;
    SourceHolder src;
    ASSERT_TRUE(shader_read_source(h.p, (dir + "/p.glsl").c_str(), &src.s));
    ShaderParameter* w = shader_find_parameter(h.p, "WIDTH");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value, 0.25f);
    EXPECT_EQ(w->minimum, 0.1f);
    EXPECT_EQ(w->maximum, 2.0f);
    // Missing numbers read as 0; a description without its closing quote
    // takes the rest of the line.
    ShaderParameter* s = shader_find_parameter(h.p, "SHORT");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, 0.0f);
    EXPECT_EQ(s->maximum, 0.0f);
    ASSERT_NE(shader_find_parameter(h.p, "NOEND"), nullptr);
    EXPECT_EQ(shader_find_parameter(h.p, "NOEND")->value, 0.0f);
    // Parameter lines never reach the compiler.
    EXPECT_STREQ(src.s.text, "x\n");
}

// A failure anywhere in the chain of includes fails the whole read. The message names the file
// that could not be read, which for broken.glsl is gone.inc.
TEST(ShaderSource, MissingFilesAndRecursion)
{
    std::string dir = fresh_test_dir();
    // A file that includes itself would never come to an end; the limit on the nesting depth is
    // what stops it.
    write_whole_file(dir + "/self.glsl", "#include \"self.glsl\"\n");
    write_whole_file(dir + "/broken.glsl", "a\n#include \"gone.inc\"\n");
    struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"none.glsl", "Unable to read file '" + dir + "/none.glsl'"},
        {"broken.glsl", "Unable to read file '" + dir + "/gone.inc'"},
        {"self.glsl", "nested more than 16 deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PresetHolder h;
        SourceHolder src;
        testing::internal::CaptureStderr();
        bool ok = shader_read_source(h.p, (dir + "/" + c.file).c_str(), &src.s);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------------------
// Paths.
// ---------------------------------------------------------------------------
TEST(ShaderPaths, DirectoryAndJoin)
{
    char out[64];
    shader_dir_of("assets/shaders/crt.glslp", out, sizeof out);
    // The directory keeps its final separator, so a file name can be appended to it directly.
    EXPECT_STREQ(out, "assets/shaders/");
    shader_dir_of("presets\\win\\x.glslp", out, sizeof out);
    EXPECT_STREQ(out, "presets\\win\\");
    shader_dir_of("bare.glslp", out, sizeof out);
    // A bare name has no directory part and gives an empty string, not "./".
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(shader_join_path("a/", "sub\\p.glsl", out, sizeof out));
    // Backslashes in the joined name become '/', so a preset written with Windows separators also
    // works elsewhere.
    EXPECT_STREQ(out, "a/sub/p.glsl");
    EXPECT_TRUE(shader_join_path("a/", "/abs/p.glsl", out, sizeof out));
    // An absolute name replaces the directory instead of being appended to it.
    EXPECT_STREQ(out, "/abs/p.glsl");
    char tiny[8];
    // "dir/long-name.glsl" needs 18 characters and a terminator, and the buffer holds 8. The call
    // fails and leaves an empty string, never a shortened path that could name another file.
    EXPECT_FALSE(shader_join_path("dir/", "long-name.glsl", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

// A lone shader file is wrapped as a preset with one pass. Its path is kept whole in that pass,
// and base_dir stays empty rather than taking "shaders/".
TEST(ShaderPaths, SinglePassFile)
{
    PresetHolder h;
    shader_preset_single_pass(h.p, "shaders/one.glsl");
    EXPECT_EQ(h.p->pass_count, 1);
    EXPECT_STREQ(h.p->passes[1].shader_path, "shaders/one.glsl");
    EXPECT_STREQ(h.p->base_dir, "");
}

// ---------------------------------------------------------------------------
// Sizing.
// ---------------------------------------------------------------------------
TEST(ShaderPassSizing, ScaleTypes)
{
    // Each row is sized from an input of 256 x 224, a viewport of 640 x 480 and a limit of 4096.
    // Half the viewport width is 320, and 1.999 x 256 = 511.744 is cut to 511. The last pass with
    // unset types fills the viewport and ignores its scale of 3.
    struct Case {
        const char* name;
        uint8_t type_x, type_y;
        float scale_x, scale_y;
        bool last;
        int want_w, want_h;
    } cases[] = {
        {"source x2", SHADER_SCALE_SOURCE, SHADER_SCALE_SOURCE, 2, 2, false, 512, 448},
        {"viewport half width", SHADER_SCALE_VIEWPORT, SHADER_SCALE_SOURCE, 0.5f, 1, false, 320, 224},
        {"absolute", SHADER_SCALE_ABSOLUTE, SHADER_SCALE_ABSOLUTE, 100, 33.9f, false, 100, 33},
        {"unset, not last: input x scale", SHADER_SCALE_UNSET, SHADER_SCALE_UNSET, 1.5f, 1, false, 384, 224},
        {"unset, last: the viewport", SHADER_SCALE_UNSET, SHADER_SCALE_UNSET, 3, 3, true, 640, 480},
        {"truncated, not rounded", SHADER_SCALE_SOURCE, SHADER_SCALE_SOURCE, 1.999f, 1.999f, false, 511, 447},
        {"zero scale gives one pixel", SHADER_SCALE_SOURCE, SHADER_SCALE_ABSOLUTE, 0, -5, false, 1, 1},
        {"huge scale stops at the limit", SHADER_SCALE_SOURCE, SHADER_SCALE_ABSOLUTE, 1e9f, 70000, false, 4096, 4096},
        {"not a number gives one pixel", SHADER_SCALE_SOURCE, SHADER_SCALE_SOURCE, NAN, NAN, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderPass pass = {};
        pass.scale_type_x = c.type_x;
        pass.scale_type_y = c.type_y;
        pass.scale_x = c.scale_x;
        pass.scale_y = c.scale_y;
        // Starting from 0, a size the call failed to write cannot pass, since the smallest
        // expected result is 1.
        uint16_t w = 0, h = 0;
        shader_pass_output_size(&pass, 256, 224, 640, 480, c.last, 4096, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// Joins the parser to the sizing: shader key index 0 is read back from passes[1], and 0.5 of the
// 640-pixel viewport gives 320.
TEST(ShaderPassSizing, FromPresetText)
{
    PresetHolder h;
    ASSERT_TRUE(shader_parse_preset_text(h.p, "t", "shaders = 1\nscale_type_x0 = viewport\nscale_x0 = 0.5\n"));
    uint16_t w = 0, hh = 0;
    shader_pass_output_size(&h.p->passes[1], 256, 224, 640, 480, false, 4096, &w, &hh);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hh, 224);  // the other axis stays unset: input x 1
}

}  // namespace
