// keybinds.ini, both modules: the defaults written byte for byte, reading
// them back, the joypad word of held keys, and the edge cases of the dialect.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/keybinds.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

const char kHeader[] =
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n";
const char kHeaderEnd[] =
    "# The game reads a player's keys here while that player's input source\n"
    "# is Keyboard. Player 1 is on the keyboard until another source is\n"
    "# chosen; on any other source player 1 still plays with the keys of\n"
    "# config.ini's [KeyMap] Controls (these same keys by default). Both\n"
    "# players default to the same keys: put BOTH on the keyboard and rebind one.\n"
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
    std::string dir = fresh_test_dir();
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
    std::string dir = fresh_test_dir();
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
    std::string dir = fresh_test_dir();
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
    testing::internal::CaptureStderr();
    keybinds_init((dir + "/k").c_str());
    testing::internal::GetCapturedStdout();
    // What the file cannot mean is reported with its file and line.
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string file = dir + "/keybinds.ini";
    EXPECT_NE(warnings.find(file + ":6: Unknown key name 'Foo'; y is unbound\n"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(file + ":9: Unknown button 'unknown'\n"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(file + ":12: Unknown section [other]"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(file + ":15: Unknown section [player9]"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(file + ":8: Expecting 'button = key'"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("None"), std::string::npos) << "None is a key name: " << warnings;
    EXPECT_EQ(g_keybinds_players[0][0], 225);  // a
    EXPECT_EQ(g_keybinds_players[0][1], 225);  // b
    EXPECT_EQ(g_keybinds_players[0][2], 0);    // x = None
    EXPECT_EQ(g_keybinds_players[0][3], 0);    // y = Foo
    EXPECT_EQ(g_keybinds_players[0][4], SDL_SCANCODE_W);  // the last l wins
    EXPECT_EQ(g_keybinds_players[0][5], SDL_SCANCODE_V);  // [other] is ignored
    EXPECT_EQ(g_keybinds_players[0][6], SDL_SCANCODE_RETURN);
    EXPECT_EQ(g_keybinds_players[0][8], SDL_SCANCODE_UP);  // [player9] is not a player
    EXPECT_EQ(g_keybinds_players[1][7], 229);
    // A long line reads whole; the tail of a long comment never binds a key.
    EXPECT_EQ(g_keybinds_players[1][9], SDL_SCANCODE_SPACE);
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
    std::string dir = fresh_test_dir();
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
    std::string dir = fresh_test_dir();
    const std::string mine = "[player1]\na = K\n";
    write_file(dir + "/keybinds.ini", mine);
    std::filesystem::create_directories(dir + "/keybinds.ini.tmp");  // the new text has nowhere to go
    for (int module = 0; module < 2; module++) {
        const unsigned failures = g_bind_file_failures;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        if (module == 0) keybinds_save((dir + "/keybinds.ini").c_str());
        else keybinds_ext_save((dir + "/keybinds.ini").c_str());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Wrote"), std::string::npos) << module;
        EXPECT_EQ(read_file(dir + "/keybinds.ini"), mine) << module;
        // The pages learn of it (their status line), not only the log.
        EXPECT_NE(g_bind_file_failures, failures) << module;
        EXPECT_NE(std::string(bind_file_last_error()).find("keybinds.ini could not be written"), std::string::npos);
    }
    std::filesystem::remove_all(dir + "/keybinds.ini.tmp");
    testing::internal::CaptureStdout();
    keybinds_save((dir + "/keybinds.ini").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + dir + "/keybinds.ini\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/keybinds.ini.tmp"));
}

// A key captured in the launcher whose keybinds.ini write fails: the page's
// line says it holds for this run, and the game's module takes it when it
// reads the file (also after the launcher opened again over the game).
TEST(Keybinds, AKeyThatCannotBeWrittenStillHoldsForThisRun)
{
    std::string dir = fresh_test_dir();
    const std::string mine = "[player1]\nright = D\n";
    write_file(dir + "/keybinds.ini", mine);
    std::filesystem::create_directories(dir + "/keybinds.ini.tmp");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybinds_ext_init((dir + "/k").c_str());
    keybinds_ext_set(1, 11, SDL_SCANCODE_J);
    EXPECT_FALSE(keybinds_ext_flush());
    EXPECT_NE(std::string(bind_file_last_error()).find("keybinds.ini could not be written"), std::string::npos);
    EXPECT_NE(std::string(bind_file_last_error()).find("The new key applies to this run only."), std::string::npos);
    for (int opened = 0; opened < 2; opened++) {
        if (opened) keybinds_ext_init((dir + "/k").c_str());  // the in-game launcher
        EXPECT_EQ(keybinds_ext_get(1, 11), SDL_SCANCODE_J) << opened;
        keybinds_init((dir + "/k").c_str());
        EXPECT_EQ(g_keybinds_players[0][11], SDL_SCANCODE_J) << opened;
        EXPECT_EQ(g_keybinds_players[0][10], SDL_SCANCODE_LEFT) << opened;
    }
    EXPECT_EQ(read_file(dir + "/keybinds.ini"), mine);
    // Once the file can take it, it is written and read like any other key.
    std::filesystem::remove_all(dir + "/keybinds.ini.tmp");
    EXPECT_TRUE(keybinds_ext_flush());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(read_file(dir + "/keybinds.ini").find("right   = J"), std::string::npos);
}

TEST(Keybinds, LauncherModuleReadsEightPlayersOfSixteenRows)
{
    std::string dir = fresh_test_dir();
    write_file(dir + "/keybinds.ini", "[player1]\nl2 = 1\nr3 = F\n[player3]\na = K\n[player8]\nr3 = G\n");
    testing::internal::CaptureStdout();
    keybinds_ext_init((dir + "/k").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + dir + "/keybinds.ini\n");
    EXPECT_EQ(keybinds_ext_get(1, 12), SDL_SCANCODE_1);
    EXPECT_EQ(keybinds_ext_get(1, 15), SDL_SCANCODE_F);
    EXPECT_EQ(keybinds_ext_get(9, 15), SDL_SCANCODE_F);  // any other number is player 1
    EXPECT_EQ(keybinds_ext_get(2, 13), SDL_SCANCODE_E);
    EXPECT_EQ(keybinds_ext_get(3, 0), SDL_SCANCODE_K);
    EXPECT_EQ(keybinds_ext_get(8, 15), SDL_SCANCODE_G);
    EXPECT_EQ(keybinds_ext_get(1, 16), 0);
    keybinds_ext_reset_player(1);
    keybinds_ext_reset_player(3);
    EXPECT_EQ(keybinds_ext_get(1, 12), SDL_SCANCODE_Q);
    EXPECT_EQ(keybinds_ext_get(1, 15), 0);
    EXPECT_EQ(keybinds_ext_get(3, 0), 0);  // players 3 to 8 have no default keys
}

// A launcher edit changes the one line of the key it binds: every seat,
// comment, unknown line and spacing of the file stays byte for byte.
TEST(Keybinds, LauncherEditChangesOneLine)
{
    std::string dir = fresh_test_dir();
    std::string before = "# my keys\r\n[player1]\r\na=K\r\nturbo = Q ; a tool's own line\r\n\r\n";
    for (int p = 2; p <= 8; p++) before += "[player" + std::to_string(p) + "]\r\nb = L\r\n";
    before += "[other tool]\r\nup = W\r\n";
    write_file(dir + "/keybinds.ini", before);
    testing::internal::CaptureStdout();
    keybinds_ext_init((dir + "/k").c_str());
    keybinds_ext_set(6, 1, SDL_SCANCODE_M);
    ASSERT_TRUE(keybinds_ext_flush());
    std::string after = before;
    size_t at = after.find("b = L", after.find("[player6]"));
    after.replace(at, 5, "b       = M");
    EXPECT_EQ(read_file(dir + "/keybinds.ini"), after);
    // Nothing changed: nothing written.
    ASSERT_TRUE(keybinds_ext_flush());
    EXPECT_EQ(read_file(dir + "/keybinds.ini"), after);
    // A reset writes the keys of the seat that it changed, in one write.
    keybinds_ext_reset_player(1);
    ASSERT_TRUE(keybinds_ext_flush());
    testing::internal::GetCapturedStdout();
    std::string reset = read_file(dir + "/keybinds.ini");
    EXPECT_NE(reset.find("[player1]\r\na       = X\r\nturbo = Q ; a tool's own line\r\n\r\n[player2]"),
              std::string::npos)
        << reset;
    EXPECT_NE(reset.find("[player6]\r\nb       = M\r\n"), std::string::npos);
    EXPECT_NE(reset.find("[other tool]\r\nup = W\r\n"), std::string::npos);
}

// The launcher and the game read one keybinds.ini: the one beside the
// program, by the same rule.
TEST(Keybinds, LauncherAndGameShareOneFile)
{
    std::string dir = fresh_test_dir();
    testing::internal::CaptureStdout();
    keybinds_ext_init((dir + "/korvane").c_str());
    EXPECT_EQ(std::string(g_keybinds_ext_path), dir + "/keybinds.ini");
    keybinds_ext_set(1, 11, 0);  // right
    keybinds_ext_set(2, 0, SDL_SCANCODE_P);
    ASSERT_TRUE(keybinds_ext_flush());
    keybinds_init((dir + "/korvane").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(g_keybinds_path), std::string(g_keybinds_ext_path));
    EXPECT_EQ(g_keybinds_players[0][11], 0);
    EXPECT_EQ(g_keybinds_players[1][0], SDL_SCANCODE_P);

    char a[512], b[512];
    keybinds_path_beside("/opt/game/korvane", a, sizeof a);
    EXPECT_STREQ(a, "/opt/game/keybinds.ini");
    keybinds_program_path(b, sizeof b);
    EXPECT_NE(std::string(b).find("keybinds.ini"), std::string::npos);
}

// A program folder that cannot be written: its keybinds.ini is read by both
// modules while the working directory has none, and the launcher's first
// change starts the working directory's file from it; the folder's file is
// never written.
TEST(Keybinds, FileOfAReadOnlyFolderIsReadAndChangesGoElsewhere)
{
    std::string dir = fresh_test_dir();
    std::filesystem::create_directories(dir + "/program");
    std::filesystem::create_directories(dir + "/here");
    const std::string theirs = "# my own notes\n[player1]\nright = D\n[other tool]\nup = W\n";
    write_file(dir + "/program/keybinds.ini", theirs);
    keybinds_set_read_fallback((dir + "/program/keybinds.ini").c_str());
    struct NoFallbackAfter {
        ~NoFallbackAfter() { keybinds_set_read_fallback(nullptr); }
    } no_fallback_after;
    keybinds_init((dir + "/here/keybinds.ini").c_str());
    EXPECT_EQ(g_keybinds_players[0][11], SDL_SCANCODE_D);
    EXPECT_EQ(g_keybinds_players[0][0], SDL_SCANCODE_X);
    EXPECT_FALSE(std::filesystem::exists(dir + "/here/keybinds.ini")) << "nothing changed, nothing written";
    keybinds_ext_init((dir + "/here/keybinds.ini").c_str());
    EXPECT_EQ(keybinds_ext_get(1, 11), SDL_SCANCODE_D);
    EXPECT_FALSE(std::filesystem::exists(dir + "/here/keybinds.ini"));
    ASSERT_TRUE(keybinds_ext_flush());
    EXPECT_FALSE(std::filesystem::exists(dir + "/here/keybinds.ini")) << "a flush without a change writes nothing";
    keybinds_ext_set(1, 10, SDL_SCANCODE_J);  // left
    ASSERT_TRUE(keybinds_ext_flush());
    const std::string mine = read_file(dir + "/here/keybinds.ini");
    EXPECT_NE(mine.find("# my own notes\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("right = D\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("up = W\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find("left    = J\n"), std::string::npos) << mine;
    EXPECT_EQ(read_file(dir + "/program/keybinds.ini"), theirs);
    // From now on the working directory's file is the one read.
    keybinds_init((dir + "/here/keybinds.ini").c_str());
    EXPECT_EQ(g_keybinds_players[0][10], SDL_SCANCODE_J);
    EXPECT_EQ(g_keybinds_players[0][11], SDL_SCANCODE_D);
}

// A keybinds.ini that is not a text file is refused by both modules and
// never written over.
TEST(Keybinds, DamagedFileIsRefusedAndKept)
{
    std::string dir = fresh_test_dir();
    const std::string damaged = std::string("[player1]\na = K\n\0\0\x7f", 19);
    write_file(dir + "/keybinds.ini", damaged);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybinds_init((dir + "/k").c_str());
    EXPECT_EQ(g_keybinds_players[0][0], SDL_SCANCODE_X);  // defaults in force
    keybinds_save(g_keybinds_path);
    keybinds_ext_init((dir + "/k").c_str());
    keybinds_ext_set(1, 0, SDL_SCANCODE_J);
    EXPECT_FALSE(keybinds_ext_flush());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("keybinds.ini is damaged"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/keybinds.ini"), damaged);
    keybinds_ext_reset_player(1);
}

}  // namespace
