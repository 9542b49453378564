// Input scripts: the grammar, refusal of malformed scripts, and the
// frame-by-frame stepping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/input_script.h"
#include "desktop/main_loop.h"
#include "runtime/machine.h"

namespace {

// The script, work RAM and the turbo flag are globals, so they are cleared both before and after
// each test; otherwise a forced poke or turbo left on would reach the next one.
struct ScriptTest : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        script_reset();
        std::memset(g_ram, 0, sizeof g_ram);
        g_turbo = false;
        // The test's name in the path keeps tests that run at the same time from overwriting each
        // other's script.
        path = ::testing::TempDir() + "/script_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".txt";
    }
    void TearDown() override
    {
        script_reset();
        std::memset(g_ram, 0, sizeof g_ram);
        g_turbo = false;
        std::remove(path.c_str());
    }
    // Goes through a real file because `script_load` takes a path. The result is false when the
    // script is refused.
    bool load(const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return script_load(path.c_str());
    }
    // Collects one button mask per step, so index 0 is the first frame after loading.
    std::vector<uint32_t> run(int frames)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < frames; i++) out.push_back(script_step());
        return out;
    }
};

}  // namespace

TEST(ScriptButtons, ParseTable)
{
    // A mask of 0 means the text was refused. Each player has 12 bits, and the p2: prefix covers
    // just its own part: "p2:a+start" gives 256 << 12 for player two plus 8 for player one,
    // 1,048,584 in all.
    struct Case {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"a", 256},
        {"start", 8},
        {"p2:a", 256u << 12},
        {"p2:a+start", (256u << 12) | 8},
        {"a,b|x", 256 | 1 | 512},
        {"a+", 256},         // a separator at the very end is allowed
        {"a++b", 0},         // empty part
        {"+a", 0},
        {"A", 0},            // names are lower case
        {"p3:a", 0},
        {"", 0},
        {"l+r+select+up+down+left+right+y", 1024 | 2048 | 4 | 16 | 32 | 64 | 128 | 2},
    };
    for (const Case& c : cases) EXPECT_EQ(script_parse_buttons(c.text), c.mask) << c.text;
    // A part far longer than any button name voids the whole text, even though "b" after it is
    // valid.
    std::string long_part(32, 'a');
    EXPECT_EQ(script_parse_buttons((long_part + "+b").c_str()), 0u);
}

TEST_F(ScriptTest, PressWaitPressTimeline)
{
    ASSERT_TRUE(load("press a 2\nwait 3\npress b 1\n"));
    // Four zeros stand between the presses: one frame in which the first press ends, then the
    // three of the wait.
    std::vector<uint32_t> want = {256, 256, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(run(10), want);
    // The result is a bit set, 1 for player one and 2 for player two, hence 3 where both are used.
    EXPECT_EQ(script_players_used(), 1u);
    // Running out of entries is not a quit; the steps go on returning 0.
    EXPECT_FALSE(script_quit());
}

TEST_F(ScriptTest, CommentsBlankLinesAndPlayerTwo)
{
    // The carriage return before the newline must be harmless too, as in a script saved with
    // Windows line ends.
    ASSERT_TRUE(load("# a comment\n\n   \npress p2:a+start 1 # trailing comment\r\n"));
    EXPECT_EQ(script_entry_count(), 1);
    EXPECT_EQ(run(2), (std::vector<uint32_t>{(256u << 12) | 8, 0}));
    EXPECT_EQ(script_players_used(), 3u);
}

TEST_F(ScriptTest, OnlyAWaitLoadsNoEntries)
{
    ASSERT_TRUE(load("wait 10\n"));
    // A wait is stored in the entry that follows it. Nothing follows here, so the script loads
    // with no entry at all.
    EXPECT_EQ(script_entry_count(), 0);
    EXPECT_EQ(run(3), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_FALSE(script_quit());
}

TEST_F(ScriptTest, MalformedScriptsAreRefusedWhole)
{
    // The first case has a valid press before the bad line, so a count of 0 shows that entries
    // already read are dropped. Work RAM ends at 1FFFF, so a two-byte access there would need
    // 20000 and is refused.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"unknown command", "press a\nfrobnicate\n"},
        {"until address above work RAM", "until 7E0010 == 5\n"},
        {"until bad operator", "until 10 <= 5\n"},
        {"until missing value", "until 10 ==\n"},
        {"until16 past the end", "until16 1FFFF == 5\n"},
        {"poke odd digit count", "poke 100 ABC\n"},
        {"poke bad digit", "poke 100 ZZ\n"},
        {"poke past the end", "poke 1FFFF 0102\n"},
        {"pokefor without count", "pokefor 10 01\n"},
        {"press a++b", "press a++b\n"},
        {"press unknown button", "press jump\n"},
        {"press bad count", "press a x\n"},
        {"turbo bad", "turbo maybe\n"},
        {"wait unreadable", "wait soon\n"},
        {"loadstate without slot", "loadstate\n"},
        {"dump without name", "dump\n"},
        {"dump into a parent directory", "dump ../escape\n"},
        {"dump absolute path", "dump /tmp/escape\n"},
        {"dump with a backslash", "dump a\\b\n"},
        {"line longer than 255 characters", "press a 1" + std::string(300, ' ') + "1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.text)) << c.what;
        EXPECT_FALSE(script_active()) << c.what;
        EXPECT_EQ(script_entry_count(), 0) << c.what;
    }
}

TEST_F(ScriptTest, LongLineIsNotSplitIntoCommands)
{
    // 256 blanks and then a command: read whole, the line is too long and the
    // tail never becomes a "quit" of its own.
    EXPECT_FALSE(load("press a 1" + std::string(256, ' ') + "quit\npress b\n"));
    // The first command and the blanks take 265 characters, so a reader taking 255 at a time would
    // find "quit" in its second piece. The valid "press b" on the next line must not be kept
    // either.
    EXPECT_EQ(script_entry_count(), 0);
}

TEST_F(ScriptTest, UnopenableScriptIsRefused)
{
    EXPECT_FALSE(script_load((path + ".missing").c_str()));
    EXPECT_FALSE(script_active());
}

TEST_F(ScriptTest, UntilTimesOutOnTheEleventhWaitingFrame)
{
    ASSERT_TRUE(load("until 0010 == 5 10\n"));
    // RAM is zero, so the condition stays false. The limit of 10 allows ten waiting frames, and
    // the next step gives up.
    for (int i = 1; i <= 10; i++) {
        EXPECT_EQ(script_step(), 0u);
        ASSERT_FALSE(script_quit()) << "frame " << i;
    }
    script_step();
    EXPECT_TRUE(script_quit());
    // A timeout sets the quit flag as well, so this second flag is what tells it from a quit
    // command.
    EXPECT_TRUE(script_timed_out());
}

TEST_F(ScriptTest, UntilPassesAndInstantEntriesCostNoFrame)
{
    ASSERT_TRUE(load("until16 0010 == 1234\npress a\nuntil 0012 != 0\nquit\n"));
    EXPECT_EQ(script_step(), 0u);  // waiting
    // The 16-bit value is low byte first: 34 at 0010 and 12 at 0011 read as hex 1234.
    g_ram[0x10] = 0x34;
    g_ram[0x11] = 0x12;
    EXPECT_EQ(script_step(), 256u);  // the until holds and the press acts in the same frame
    EXPECT_EQ(script_step(), 0u);    // press finished
    EXPECT_FALSE(script_quit());
    EXPECT_EQ(script_step(), 0u);  // until 0012 != 0 waits
    g_ram[0x12] = 1;
    // The until passes and the quit after it acts in the same step.
    EXPECT_EQ(script_step(), 0u);
    EXPECT_TRUE(script_quit());
    EXPECT_FALSE(script_timed_out());
}

TEST_F(ScriptTest, PokesWriteWorkRam)
{
    ASSERT_TRUE(load("poke 100 ABcd\npokefor 200 01 3\nforcepoke 1FFFE EEFF\n"));
    // Bytes go out in the order written, AB at 100 and CD at 101, and hex digits may be of either
    // case.
    script_step();  // poke
    EXPECT_EQ(g_ram[0x100], 0xAB);
    EXPECT_EQ(g_ram[0x101], 0xCD);
    script_step();  // poke finished
    for (int i = 0; i < 3; i++) {
        // Clearing the byte before each step shows that pokefor writes it again on each of its 3
        // frames, not just once.
        g_ram[0x200] = 0;
        script_step();
        EXPECT_EQ(g_ram[0x200], 1) << i;
    }
    g_ram[0x200] = 0;
    script_step();  // pokefor finished
    EXPECT_EQ(g_ram[0x200], 0);
    script_step();  // forcepoke registers
    g_ram[0x1FFFE] = 0;
    // Called without a step, this must write the forced bytes by itself.
    script_apply_pokes();
    EXPECT_EQ(g_ram[0x1FFFE], 0xEE);
    EXPECT_EQ(g_ram[0x1FFFF], 0xFF);
    // From now on at the start of every step, for ever.
    g_ram[0x1FFFF] = 0;
    run(5);
    EXPECT_EQ(g_ram[0x1FFFF], 0xFF);
}

TEST_F(ScriptTest, TurboAndQuit)
{
    ASSERT_TRUE(load("turbo on\npress a\nturbo off\nquit\n"));
    EXPECT_EQ(script_step(), 256u);
    EXPECT_TRUE(g_turbo);
    EXPECT_EQ(script_step(), 0u);  // the press's own empty frame
    EXPECT_TRUE(g_turbo);
    // Turbo off and quit both act in this step, since neither costs a frame.
    EXPECT_EQ(script_step(), 0u);
    EXPECT_FALSE(g_turbo);
    EXPECT_TRUE(script_quit());
    EXPECT_FALSE(script_timed_out());
}

TEST_F(ScriptTest, EntriesCarryTheirWaitsAndKinds)
{
    ASSERT_TRUE(load("wait 2\nwait 3\nloadstate 17\nreset\ndump snap_01\nwait 9\n"));
    ASSERT_EQ(script_entry_count(), 3);
    // Waits in a row add up, 2 + 3 = 5, on the next entry. The closing wait 9 has no entry to go
    // to, so six lines make three entries.
    EXPECT_EQ(script_entry(0)->wait, 5);
    // 17 is hex 11, and its low four bits leave slot 1, stored in the same field as the kind.
    EXPECT_EQ(script_entry(0)->kind, SCRIPT_KIND_LOADSTATE | 1u);  // bits 0-3 of 17
    EXPECT_EQ(script_entry(1)->wait, 0);
    EXPECT_EQ(script_entry(1)->kind, SCRIPT_KIND_RESET);
    EXPECT_EQ(script_entry(2)->kind, SCRIPT_KIND_DUMP);
    EXPECT_STREQ(script_entry(2)->name, "snap_01");
}
