// Text utilities of the launcher: fixed-size copies that never split a
// UTF-8 character, line breaking at spaces, the ellipsis shortener, binding codes and labels (a chord
// code computed without overflow, codes outside the table refused), asset
// paths and "file:" URLs.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/widgets/binding_codes.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"
#include "tests/support/child_process.h"

namespace {

bool valid_utf8(const char* s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
        if (!n) return false;
        for (int i = 1; i < n; i++)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n;
    }
    return true;
}

TEST(LauncherText, FixedCopiesCutOnCharacterBoundaries)
{
    const std::string text = "Pok\xC3\xA9mon \xE2\x80\xA6 \xF0\x9F\x8E\xAE!";  // é, …, a four-byte emoji
    for (size_t size = 1; size <= text.size() + 2; size++) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        size_t n = oui_copy_text(out, size, text.c_str());
        EXPECT_EQ(out[n], 0) << size;
        EXPECT_LT(n, size);
        EXPECT_TRUE(valid_utf8(out)) << size;
        EXPECT_EQ(std::string(out), text.substr(0, n)) << size;
        EXPECT_GE(n + 4, std::min(size - 1, text.size())) << "never more than one character short";
    }
    char one[1] = {'x'};
    EXPECT_EQ(oui_copy_text(one, 1, "abc"), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(oui_copy_text(nullptr, 8, "abc"), 0u);
    char small[4];
    oui_copy(small, nullptr);
    EXPECT_STREQ(small, "");
    EXPECT_STREQ(oui_text_or_empty(nullptr), "");
}

struct ImGuiFixture : ::testing::Test {
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // nothing written beside the test
        unsigned char* px;
        int w, h;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.DisplaySize = ImVec2(800, 600);
        ImGui::NewFrame();
    }
    void TearDown() override
    {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

TEST_F(ImGuiFixture, EllipsisKeepsWholeCharacters)
{
    char out[320];
    EXPECT_STREQ(oui_fit_text_ellipsis("short", 1000, out, sizeof out), "short");
    // The built-in font has no glyph for "…" but measures it as one glyph.
    const char* long_text = "C:/Games/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/very long folder/some game.sfc";
    for (float width = 0; width < 400; width += 7) {
        oui_fit_text_ellipsis(long_text, width, out, sizeof out);
        EXPECT_TRUE(valid_utf8(out)) << width;
        if (ImGui::CalcTextSize(long_text).x <= width) {
            EXPECT_STREQ(out, long_text);
            continue;
        }
        EXPECT_EQ(std::strncmp(out, "\xE2\x80\xA6", 3), 0) << width;
        if (std::strlen(out) > 3) {
            EXPECT_LE(ImGui::CalcTextSize(out).x, width) << width;
            EXPECT_NE(std::strstr(long_text, out + 3), nullptr) << "a tail of the text";
        }
    }
    EXPECT_STREQ(oui_fit_text_ellipsis(long_text, 1, out, sizeof out), "\xE2\x80\xA6");
    char tiny[2];
    oui_fit_text_ellipsis(long_text, 1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "") << "an ellipsis that does not fit the buffer is not cut in half";
}

// Every byte is one unit wide, a UTF-8 character one unit in all.
float unit_width(const char* begin, const char* end)
{
    float w = 0;
    for (const char* p = begin; p < end; p++)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) w += 1;
    return w;
}

// Lines break only at spaces and at the text's own line breaks: a number
// with a comma, a name with dots or a path stays whole where ImGui's own
// wrapping breaks after the comma or the dot; only a word wider than a line
// alone is cut, on a character boundary.
TEST(LauncherText, LinesBreakOnlyAtSpaces)
{
    struct Case {
        const char* text;
        float width;
        const char* lines;
    } cases[] = {
        {"it is 299,492 bytes", 13, "it is 299,492\nbytes"},
        {"it is 299,492 bytes", 9, "it is\n299,492\nbytes"},
        {"at 299,492 bytes", 100, "at 299,492 bytes"},
        {"save.srm.bak kept", 13, "save.srm.bak\nkept"},
        {"one  two", 4, "one\ntwo"},
        {"one\n\ntwo three", 9, "one\n\ntwo three"},
        {"abcdefgh", 3, "abc\ndef\ngh"},
        // A long word that fits a line alone moves to a line of its own
        // whole: a digest after a label, or in the middle of a sentence.
        {"Got: 0123456789abcdef", 16, "Got:\n0123456789abcdef"},
        {"is 0123456789abcdef here", 16, "is\n0123456789abcdef\nhere"},
        {"is 0123456789abcdefg here", 16, "is\n0123456789abcdef\ng here"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9 x", 2, "\xC3\xA9\xC3\xA9\n\xC3\xA9\nx"},
        {"", 10, ""},
        {"ends with space ", 15, "ends with space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(oui_break_at_spaces(c.text, c.width, unit_width), c.lines);
    }
}

TEST(BindingCodes, ChordCodesWithoutOverflow)
{
    struct Case {
        uint32_t mask;
        bool ok;
        int32_t code;
    } cases[] = {
        {0x1, true, 1001},
        {0x5, true, 1005},
        {(1u << 25), true, 1000 + (1 << 25)},
        {(1u << 26) - 1, true, 1000 + (1 << 26) - 1},
        {(1u << 26), false, 0},  // not a pad button
        {0x80000000u, false, 0}, // bit 31: would overflow an int
        {0xFFFFFFFFu, false, 0},
        {0, false, 0},
    };
    for (const Case& c : cases) {
        int32_t code = -7;
        EXPECT_EQ(oui_bind_chord_code(c.mask, &code), c.ok) << std::hex << c.mask;
        EXPECT_EQ(code, c.ok ? c.code : -7);
        if (c.ok) {
            uint32_t back = 0;
            EXPECT_TRUE(oui_bind_chord_mask(code, &back));
            EXPECT_EQ(back, c.mask);
        }
    }
    uint32_t m;
    EXPECT_FALSE(oui_bind_chord_mask(1000, &m));
    EXPECT_FALSE(oui_bind_chord_mask(INT32_MAX, &m)) << "outside the table";
    EXPECT_EQ(oui_bind_axis_code(0, true), 101);
    EXPECT_EQ(oui_bind_button_code(0), 1);
}

TEST(BindingCodes, Labels)
{
    struct Case {
        int32_t code;
        const char* want;
    } cases[] = {
        {0, "(unbound)"},
        {-5, "(unbound)"},
        {1, "a"},
        {5, "select"},       // "back"
        {10, "l1"},          // "leftshoulder"
        {101, "leftx+"},
        {100, "leftx-"},
        {105, "rightx+"},
        {106, "righty-"},
        {999, "axis+"},
        {1000, "(unbound)"},
        {1000 + 0b101, "a + x"},
        {1000 + (1 << 30), "(unbound)"},
        {INT32_MAX, "(unbound)"},
    };
    for (const Case& c : cases) {
        char out[96];
        oui_binding_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.code;
    }
    char small[6];
    oui_binding_label(1000 + 0b101, small, sizeof small);
    EXPECT_STREQ(small, "a + x") << "cut to the buffer";
    oui_binding_label(1, nullptr, 0);  // nothing happens
    EXPECT_STREQ(oui_gamepad_button_label(-1), "button");
    EXPECT_STREQ(oui_gamepad_button_label(22), "button") << "SDL2 has no button 22";
}

TEST(LauncherPaths, AssetPathsAndFileUrls)
{
    oui_set_asset_base_for_tests("/opt/korvane\\bin");
    EXPECT_EQ(oui_asset_path("assets\\img\\pad.tga"), "/opt/korvane/bin/assets/img/pad.tga");
    EXPECT_EQ(oui_asset_path("C:\\Games\\pad.tga"), "C:/Games/pad.tga");
    EXPECT_EQ(oui_asset_path("/abs/pad.tga"), "/abs/pad.tga");
    EXPECT_EQ(oui_asset_path(nullptr), "/opt/korvane/bin");
    oui_set_asset_base_for_tests("/opt/korvane/");
    EXPECT_EQ(oui_asset_path("x"), "/opt/korvane/x");
    oui_set_asset_base_for_tests(nullptr);
    EXPECT_EQ(oui_lowercase_copy("Super \xC3\x89 MARIO"), "super \xC3\x89 mario");

    EXPECT_EQ(oui_file_url("/home/me/my #1 game"), "file:///home/me/my%20%231%20game");
    EXPECT_EQ(oui_file_url("C:\\Games\\My Mods"), "file:///C:/Games/My%20Mods");
    EXPECT_EQ(oui_file_url("\\\\server\\share"), "file://server/share");
    EXPECT_EQ(oui_file_url("/d/\xC3\xA9"), "file:///d/%C3%A9");

    std::string dir = fresh_test_dir();
    std::string url, error;
    EXPECT_TRUE(oui_folder_to_url(dir.c_str(), &url, &error));
    EXPECT_EQ(url, oui_file_url(dir));
    write_whole_file(dir + "/file.txt", "x");
    EXPECT_FALSE(oui_folder_to_url((dir + "/file.txt").c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(oui_folder_to_url((dir + "/missing").c_str(), &url, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(oui_folder_to_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
}

}  // namespace
