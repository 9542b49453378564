// Game Boy runtime_prefs.ini keyboard lines: the 16 lines written byte for
// byte, edits that change only their lines, keys given to several buttons,
// and a damaged file.
#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/gb_prefs.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

class GbPrefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = fresh_test_dir() + "/runtime_prefs.ini";
        g_gb_loaded = false;
    }
    void TearDown() override { g_gb_loaded = false; }
    std::string path_;
};

const char kDefaultLines[] =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

TEST_F(GbPrefs, MissingFileGetsTheSixteenLines)
{
    bind_gb_open(path_.c_str());
    EXPECT_EQ(read_file(path_), kDefaultLines);
}

TEST_F(GbPrefs, OtherPreferencesStayAndLinesAreAppendedOnce)
{
    const std::string prefs = "volume=80\r\n[window]\r\nscale = 2\r\n";
    write_file(path_, prefs);
    bind_gb_open(path_.c_str());
    ASSERT_TRUE(bind_gb_set(path_.c_str(), 4, 0, SDL_SCANCODE_H));
    std::string text = read_file(path_);
    ASSERT_EQ(text.rfind(prefs, 0), 0u) << text;
    EXPECT_NE(text.find("keyboard.a.0=key:11\r\n"), std::string::npos);
    EXPECT_EQ(lines_of(text).size(), 3u + 16);
    // The next edit changes one line.
    ASSERT_TRUE(bind_gb_set(path_.c_str(), 5, 1, SDL_SCANCODE_G));
    EXPECT_EQ(changed_lines(text, read_file(path_)), std::vector<std::string>{"keyboard.b.1=key:10\r\n"});
}

TEST_F(GbPrefs, KeysGivenToSeveralButtons)
{
    // Z is a's default in slot 0 and the player's choice for b slot 1.
    write_file(path_, "keyboard.b.1=key:29\nkeyboard.up.0 = key:82\n");
    bind_gb_open(path_.c_str());
    EXPECT_EQ(bind_gb_get(path_.c_str(), 4, 0), 0);
    EXPECT_EQ(bind_gb_get(path_.c_str(), 5, 1), SDL_SCANCODE_Z);
    // Return to select slot 1 takes it from start slot 0.
    std::string was = read_file(path_);
    ASSERT_TRUE(bind_gb_set(path_.c_str(), 7, 1, SDL_SCANCODE_RETURN));
    EXPECT_EQ(bind_gb_get(path_.c_str(), 6, 0), 0);
    std::string text = read_file(path_);
    EXPECT_NE(text.find("keyboard.start.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.select.1=key:40\n"), std::string::npos);
    EXPECT_NE(text.find("keyboard.up.0 = key:82\n"), std::string::npos);  // unchanged, as written
}

TEST_F(GbPrefs, DamagedFileIsRefusedAndKept)
{
    const std::string damaged = binary_file("keyboard.a.0=key:4\n");
    write_file(path_, damaged);
    testing::internal::CaptureStderr();
    bind_gb_open(path_.c_str());
    EXPECT_EQ(bind_gb_get(path_.c_str(), 4, 0), SDL_SCANCODE_Z);
    EXPECT_FALSE(bind_gb_set(path_.c_str(), 4, 0, 9));
    EXPECT_FALSE(bind_gb_reset(path_.c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path_), damaged);
}

}  // namespace
