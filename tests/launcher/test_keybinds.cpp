// keybinds.ini, both modules: the defaults written byte for byte, reading
// them back, the joypad word of held keys, and the edge cases of the dialect.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/input/keybinds.h"

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string test_dir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / (std::string("keybinds_") + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

const char kHeader[] =
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n";
const char kHeaderEnd[] =
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
const char kDefaultRows[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n";

TEST(Keybinds, DefaultsAreWrittenBesideTheExecutable)
{
    std::string dir = test_dir();
    testing::internal::CaptureStdout();
    keybinds_init((dir + "/korvane").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir + "/keybinds.ini\n");
    EXPECT_EQ(std::string(g_keybinds_path), dir + "/keybinds.ini");
    const std::string expected = std::string("# SNES Controller Keybinds\n") + kHeader + kHeaderEnd + "[player1]\n" +
                                 kDefaultRows + "\n[player2]\n" + kDefaultRows + "\n";
    EXPECT_EQ(read_file(dir + "/keybinds.ini"), expected);

    // Read back: the same keys, and a second init loads instead of writing.
    g_keybinds_players[0][0] = 0;
    testing::internal::CaptureStdout();
    keybinds_init((dir + "/korvane").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir + "/keybinds.ini\n");
    const int defaults[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
    for (int p = 0; p < 8; p++)
        for (int r = 0; r < 12; r++) EXPECT_EQ(g_keybinds_players[p][r], p < 2 ? defaults[r] : 0) << p << " " << r;
    EXPECT_EQ(g_keybinds_configured, 0u);
}

TEST(Keybinds, PathFallsBackToTheWorkingDirectory)
{
    const struct {
        std::string exe;
        std::string file;
    } cases[] = {
        {"korvane", "keybinds.ini"},
        {"dir\\korvane.exe", "dir\\keybinds.ini"},
        {std::string(497, 'd') + "/k", std::string(497, 'd') + "/keybinds.ini"},
        {std::string(498, 'd') + "/k", "keybinds.ini"},
    };
    // Whatever gets written lands in the test's own directory.
    std::string dir = test_dir();
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        keybinds_init(c.exe.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(g_keybinds_path), c.file) << c.exe.size();
    }
    std::filesystem::current_path(cwd);
}

TEST(Keybinds, ReadingRulesOfTheDialect)
{
    std::string dir = test_dir();
    write_file(dir + "/keybinds.ini",
               "a = B\n"  // before any section: ignored
               "[player1]\n"
               "  A = lshift  \n"
               "b = Left Shift\n"
               "x = None\n"
               "y = Foo\n"
               "; comment = Q\n"
               "start\n"
               "unknown = Q\n"
               "l = Q\n"
               "l = W\n"
               "[other]\n"
               "r = Q\n"
               "[player5]\n"
               "[player9]\n"
               "up = Q\n"
               "[player2]\n"
               "select = rshift\n" +
                   std::string("down = ") + std::string(300, ' ') + "Space\n" +
                   "# " + std::string(253, '-') + "left = Q\n");
    testing::internal::CaptureStdout();
    keybinds_init((dir + "/k").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_keybinds_players[0][0], 225);  // a
    EXPECT_EQ(g_keybinds_players[0][1], 225);  // b
    EXPECT_EQ(g_keybinds_players[0][2], 0);    // x = None
    EXPECT_EQ(g_keybinds_players[0][3], 0);    // y = Foo
    EXPECT_EQ(g_keybinds_players[0][4], SDL_SCANCODE_W);  // the last l wins
    EXPECT_EQ(g_keybinds_players[0][5], SDL_SCANCODE_V);  // [other] is ignored
    EXPECT_EQ(g_keybinds_players[0][6], SDL_SCANCODE_RETURN);
    EXPECT_EQ(g_keybinds_players[0][8], SDL_SCANCODE_UP);  // [player9] is not a player
    EXPECT_EQ(g_keybinds_players[1][7], 229);
    // A long line reads as its first 255 characters and nothing more: "down ="
    // (unbound); the tail of a long comment never binds a key.
    EXPECT_EQ(g_keybinds_players[1][9], 0);
    EXPECT_EQ(g_keybinds_players[1][10], SDL_SCANCODE_LEFT);
    EXPECT_EQ(g_keybinds_configured, 1u << 2);  // player 5

    // The empty player 5 section is kept (all None); player 6 with a key
    // gains one.
    g_keybinds_players[5][11] = SDL_SCANCODE_K;
    testing::internal::CaptureStdout();
    keybinds_save(g_keybinds_path);
    testing::internal::GetCapturedStdout();
    std::string text = read_file(g_keybinds_path);
    EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos);
    EXPECT_NE(text.find("[player6]\n"), std::string::npos);
    EXPECT_NE(text.find("right   = K\n\n"), std::string::npos);
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
    EXPECT_EQ(text.find("[player7]"), std::string::npos);
}

TEST(Keybinds, KeyNames)
{
    const struct {
        const char* text;
        int scancode;
    } cases[] = {
        {"", 0},          {nullptr, 0},      {"X", SDL_SCANCODE_X}, {"left shift", 225}, {"LSHIFT", 225},
        {"Enter", 40},    {"esc", 41},       {"Backslash", 49},     {"None", 0},         {"Foo", 0},
        {"rctrl", 228},   {"Space", 44},
    };
    for (const auto& c : cases) EXPECT_EQ(bind_parse_key_name(c.text), c.scancode) << (c.text ? c.text : "null");
}

TEST(Keybinds, PadWordBitsForHeldKeys)
{
    std::string dir = test_dir();
    testing::internal::CaptureStdout();
    keybinds_init((dir + "/k").c_str());
    testing::internal::GetCapturedStdout();
    g_keybinds_players[2][0] = SDL_SCANCODE_J;  // player 3's A
    g_keybinds_players[1][3] = 0;               // player 2's Y unbound
    const struct {
        SDL_Scancode held;
        int player;
        uint16_t word;
    } cases[] = {
        {SDL_SCANCODE_Z, 1, 1u << 0},       {SDL_SCANCODE_A, 1, 1u << 1},      {SDL_SCANCODE_RSHIFT, 1, 1u << 2},
        {SDL_SCANCODE_RETURN, 1, 1u << 3},  {SDL_SCANCODE_UP, 1, 1u << 4},     {SDL_SCANCODE_DOWN, 1, 1u << 5},
        {SDL_SCANCODE_LEFT, 1, 1u << 6},    {SDL_SCANCODE_RIGHT, 1, 1u << 7},  {SDL_SCANCODE_X, 1, 1u << 8},
        {SDL_SCANCODE_S, 1, 1u << 9},       {SDL_SCANCODE_C, 1, 1u << 10},     {SDL_SCANCODE_V, 1, 1u << 11},
        {SDL_SCANCODE_A, 2, 0},             {SDL_SCANCODE_X, 2, 1u << 8},      {SDL_SCANCODE_J, 3, 1u << 8},
        {SDL_SCANCODE_X, 3, 0},             {SDL_SCANCODE_X, 9, 1u << 8},      {SDL_SCANCODE_X, 0, 1u << 8},
        {SDL_SCANCODE_UNKNOWN, 4, 0},
    };
    for (const auto& c : cases) {
        uint8_t state[SDL_NUM_SCANCODES] = {};
        state[c.held] = 1;
        EXPECT_EQ(keybinds_pad_word(state, c.player), c.word) << c.held << " player " << c.player;
    }
    uint8_t all[SDL_NUM_SCANCODES];
    std::memset(all, 1, sizeof all);
    EXPECT_EQ(keybinds_pad_word(all, 1), 0x0FFF);
    EXPECT_EQ(keybinds_pad_word(nullptr, 1), 0);
}

TEST(Keybinds, FailedWriteKeepsThePlayersFile)
{
    std::string dir = test_dir();
    const std::string mine = "[player1]\na = K\n";
    write_file(dir + "/keybinds.ini", mine);
    std::filesystem::create_directories(dir + "/keybinds.ini.tmp");  // the new text has nowhere to go
    for (int module = 0; module < 2; module++) {
        testing::internal::CaptureStdout();
        if (module == 0) keybinds_save((dir + "/keybinds.ini").c_str());
        else keybinds_ext_save((dir + "/keybinds.ini").c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Wrote"), std::string::npos) << module;
        EXPECT_EQ(read_file(dir + "/keybinds.ini"), mine) << module;
    }
    std::filesystem::remove_all(dir + "/keybinds.ini.tmp");
    testing::internal::CaptureStdout();
    keybinds_save((dir + "/keybinds.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir + "/keybinds.ini\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/keybinds.ini.tmp"));
}

TEST(Keybinds, LauncherModuleKeepsOnlyTwoPlayersOfSixteenRows)
{
    std::string dir = test_dir();
    write_file(dir + "/keybinds.ini", "[player1]\nl2 = 1\nr3 = F\n[player3]\na = K\n");
    testing::internal::CaptureStdout();
    keybinds_ext_init((dir + "/k").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir + "/keybinds.ini\n");
    EXPECT_EQ(keybinds_ext_get(1, 12), SDL_SCANCODE_1);
    EXPECT_EQ(keybinds_ext_get(1, 15), SDL_SCANCODE_F);
    EXPECT_EQ(keybinds_ext_get(7, 15), SDL_SCANCODE_F);  // any other number is player 1
    EXPECT_EQ(keybinds_ext_get(2, 13), SDL_SCANCODE_E);
    EXPECT_EQ(keybinds_ext_get(1, 16), 0);
    keybinds_ext_set(2, 14, SDL_SCANCODE_G);
    keybinds_ext_set(2, 99, SDL_SCANCODE_H);
    testing::internal::CaptureStdout();
    keybinds_ext_flush();
    testing::internal::GetCapturedStdout();
    std::string text = read_file(dir + "/keybinds.ini");
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("#\n# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"), std::string::npos);
    EXPECT_NE(text.find("l3      = G\nr3      = None\n\n"), std::string::npos);
    EXPECT_EQ(text.find("[player3]"), std::string::npos);  // lost on a launcher write
    keybinds_ext_reset_player(1);
    keybinds_ext_reset_player(2);
    EXPECT_EQ(keybinds_ext_get(1, 12), SDL_SCANCODE_Q);
    EXPECT_EQ(keybinds_ext_get(2, 14), 0);
}

}  // namespace
