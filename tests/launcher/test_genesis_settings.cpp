// Genesis settings.ini input sections: the four sections written byte for
// byte into a missing file, one edit changing one line, the reading rules
// and a damaged file.
#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/genesis_settings.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// Each test gets a settings.ini path in a fresh folder. The bindings sit behind the global
// g_gen_loaded, so it is cleared before and after each test; left set, it would let one test
// answer from what another had loaded.
class GenesisSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = fresh_test_dir() + "/settings.ini";
        g_gen_loaded = false;
    }
    void TearDown() override { g_gen_loaded = false; }
    std::string path_;
};

// Builds the expected text of one section: the header, twelve key lines, then twelve pad lines.
// There is no empty line at the end, so the caller puts the "\n" between sections. The position in
// names is also the action number the bind_gen calls take: 4 is A, 7 is Start, 11 is Mode.
std::string section(int player, const int keys[12])
{
    static const char* const names[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
    // In the order of names, and the same for all players: pads[4] is 1, which gives "pad.A =
    // button:1".
    static const int pads[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
    std::string out = "[input.p" + std::to_string(player) + "]\n";
    for (int a = 0; a < 12; a++) out += std::string("key.") + names[a] + " = " + std::to_string(keys[a]) + "\n";
    for (int a = 0; a < 12; a++) out += std::string("pad.") + names[a] + " = button:" + std::to_string(pads[a]) + "\n";
    return out;
}

TEST_F(GenesisSettings, MissingFileGetsTheFourSectionsByteForByte)
{
    bind_gen_open(path_.c_str());
    const int p1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
    const int p2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
    // All zero, so players 3 and 4 are expected with "key.Up = 0" and so on, yet with the full set
    // of pad buttons.
    const int none[12] = {};
    EXPECT_EQ(read_file(path_), section(1, p1) + "\n" + section(2, p2) + "\n" + section(3, none) + "\n" + section(4, none));
}

TEST_F(GenesisSettings, OneEditChangesOneLine)
{
    // Opening the missing file writes the defaults, which are then dressed up with a foreign
    // section, CR LF ends and a comment that the edits must all leave alone.
    bind_gen_open(path_.c_str());
    std::string text = "[video]\r\nscale=3\r\n# runtime comment\r\n";
    for (const std::string& l : lines_of(read_file(path_))) text += l.substr(0, l.size() - 1) + "\r\n";
    // Finds player 1's line only, since player 2's reads "key.A = 17".
    text.insert(text.find("key.A = 29"), "; my note in p1\r\n");
    write_file(path_, text);
    // Makes the first edit start from the text just written and not from the bindings already in
    // memory.
    g_gen_loaded = false;
    struct Step {
        const char* what;
        bool (*edit)(const char* path);
        std::vector<std::string> lines;
    } steps[] = {
        {"a key", [](const char* p) { return bind_gen_set_key(p, 0, 4, SDL_SCANCODE_J); }, {"key.A = 13\r\n"}},
        {"an axis", [](const char* p) { return bind_gen_set_pad(p, 1, 7, 2, 5, -1); }, {"pad.Start = axis:5:-\r\n"}},
        {"unbound pad", [](const char* p) { return bind_gen_set_pad(p, 3, 0, 0, 0, 0); }, {"pad.Up = none\r\n"}},
        {"reset player 1", [](const char* p) { return bind_gen_reset_player(p, 0); }, {"key.A = 29\r\n"}},
    };
    // The steps build on each other. The reset comes last and may change only key.A, the one line
    // of player 1 edited before it; the edits of players 2 and 4 have to survive.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::string was = read_file(path_);
        ASSERT_TRUE(s.edit(path_.c_str()));
        EXPECT_EQ(changed_lines(was, read_file(path_)), s.lines);
    }
}

TEST_F(GenesisSettings, ReadingRules)
{
    // 8 + 600 + 8 = 616 characters, with the value itself beyond the 511th.
    std::string long_value = "pad.B = " + std::string(600, ' ') + "button:7";
    write_file(path_,
               "key.Up = 5\n"  // before any owned section: ignored
               "[input.p1]\n"
               "pad.A = axis:5:-\n"
               "pad.X = axis:5\n"
               "key.Up = Up\n"
               "key.down = 4\n"
               "pad.Y = banana\n"
               "key.C=9\n" +
                   long_value +
                   "\n"
                   "[input.p2]  \n"
                   "key.Mode = 44\n"
                   "[other]\n"
                   "key.Start = 4\n");
    bind_gen_open(path_.c_str());
    int kind, index, sign;
    bind_gen_get_pad(path_.c_str(), 0, 4, &kind, &index, &sign);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(sign, -1);
    bind_gen_get_pad(path_.c_str(), 0, 8, &kind, &index, &sign);
    EXPECT_EQ(sign, 1);
    bind_gen_get_pad(path_.c_str(), 0, 9, &kind, nullptr, nullptr);
    EXPECT_EQ(kind, 0);  // an unknown value leaves it none
    // A line longer than 511 characters is one setting, not two.
    bind_gen_get_pad(path_.c_str(), 0, 5, &kind, &index, nullptr);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(index, 7);
    // Neither the 5 above the section nor the default 82: a value that is not a number unbinds the
    // key.
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 0, 0), 0);   // keys are numbers
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 0, 1), 81);  // "down" is not "Down"
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 0, 6), 9);
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 1, 11), 44);
    // Still the default, as the line under [other] belongs to nobody.
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 1, 7), 229);  // [other] is not player 2's
}

TEST_F(GenesisSettings, MissingSectionIsAddedAfterAnEmptyLine)
{
    write_file(path_, "[video]\nscale=3\n[input.p1]\nkey.Up = 82\n");
    ASSERT_TRUE(bind_gen_set_key(path_.c_str(), 1, 0, SDL_SCANCODE_T));
    std::string text = read_file(path_);
    // rfind with position 0 can match only at the start, so this tests a prefix. Down was never
    // set and is written with its default, 14.
    EXPECT_EQ(text.rfind("[video]\nscale=3\n[input.p1]\nkey.Up = 82\n\n[input.p2]\nkey.Up = 23\nkey.Down = 14\n", 0), 0u)
        << text;
    // Four old lines, the empty one, the header and 24 settings make 30: player 1's section is not
    // filled up, and players 3 and 4 get none.
    EXPECT_EQ(lines_of(text).size(), 4u + 1 + 1 + 24);
}

TEST_F(GenesisSettings, DamagedFileIsRefusedAndKept)
{
    const std::string damaged = binary_file("[input.p1]\nkey.Up = 4\n");
    write_file(path_, damaged);
    testing::internal::CaptureStderr();
    bind_gen_open(path_.c_str());
    // The default, not the file's 4, although that line stands before the NUL: nothing is taken
    // from a damaged file.
    EXPECT_EQ(bind_gen_get_key(path_.c_str(), 0, 0), 82);
    EXPECT_FALSE(bind_gen_set_key(path_.c_str(), 0, 0, 9));
    EXPECT_FALSE(bind_gen_reset_player(path_.c_str(), 1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path_), damaged);
}

}  // namespace
