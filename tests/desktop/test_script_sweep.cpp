// Damaged input scripts, swept: a known-good script with flipped bytes, cut
// short, with random bytes or long lines put in is either refused whole or
// loaded into entries that stay inside work RAM and their own fields, and a
// loaded one steps without reaching outside any array (the sanitizer pass of
// the test script watches that part).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/input_script.h"
#include "desktop/main_loop.h"
#include "runtime/machine.h"
#include "tests/support/damage.h"

namespace {

// No loadstate, reset or dump: stepping those needs a whole console. Damage
// can still make one, and then the entries are checked but not stepped.
const char kGood[] =
    "# a run\n"
    "wait 2\n"
    "press a+start 3\n"
    "press p2:b,x|y 2\n"
    "poke 100 ABcd\n"
    "pokefor 1FFF0 0102030405 4\n"
    "forcepoke 1FFFE EEFF\n"
    "until 0010 == 5 20\n"
    "until16 1FFFE != 1234 30\n"
    "turbo on\n"
    "press l+r+select 1\n"
    "turbo off\n"
    "wait 1\n"
    "quit\n";

// Returns a copy of the script with one kind of damage chosen by the generator, so a given seed
// gives the same texts each time.
std::string damaged(const std::string& good, Lcg& rng)
{
    std::string bad = good;
    // The cases below draw positions under the text's length, which needs at least one byte.
    if (bad.empty()) return bad;
    switch (rng.below(5)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 6, (uint32_t)bad.size()); break;
    case 2: damage_insert(bad, rng, 120, (uint32_t)bad.size()); break;
    case 3: {  // a long line, near and past the line limit
        static const char* const heads[] = {"poke 0 ", "press ", "until ", "wait ", "dump ", "# "};
        std::string line = heads[rng.below(6)];
        // Gives 240 to 279 characters, and in one case of four up to 3,999 more. With the head
        // this falls on both sides of 255: "# " and 240 make 242, "poke 0 " and 279 make 286.
        size_t n = 240 + rng.below(40) + (rng.below(4) == 0 ? rng.below(4000) : 0);
        // The string has 19 characters, so the index never reaches its terminator.
        for (size_t i = 0; i < n; i++) line += "0123456789ABCDEFa+ "[rng.below(19)];
        // Inserts after the next newline so that the long text starts a line. Half the time it has
        // no newline of its own and runs into the line that follows.
        size_t at = bad.find('\n', rng.below((uint32_t)bad.size()));
        bad.insert(at == std::string::npos ? bad.size() : at + 1, line + (rng.below(2) ? "\n" : ""));
        break;
    }
    default: {  // digits changed: big, negative, hex where decimal goes
        static const char* const numbers[] = {"99999999999", "-1", "2147483647", "-2147483648", "1FFFF", "20000",
                                              "FFFFFFFF", "0x10", ""};
        for (int k = 0; k < 3; k++) {
            // Starts at a random place, so a number may be replaced from its middle. The end
            // search takes hex letters as well, so 1FFFE can go as one piece; the empty
            // replacement removes the number altogether.
            size_t at = bad.find_first_of("0123456789", rng.below((uint32_t)bad.size()));
            if (at == std::string::npos) break;
            size_t end = bad.find_first_not_of("0123456789ABCDEFabcdef", at);
            bad.replace(at, (end == std::string::npos ? bad.size() : end) - at, numbers[rng.below(9)]);
        }
        break;
    }
    }
    return bad;
}

// Clears the script, work RAM and turbo around each test, since all three are globals that a
// damaged script may have changed.
struct ScriptSweep : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        script_reset();
        std::memset(g_ram, 0, sizeof g_ram);
        g_turbo = false;
        path = ::testing::TempDir() + "/script_sweep_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }
    void TearDown() override
    {
        script_reset();
        std::memset(g_ram, 0, sizeof g_ram);
        g_turbo = false;
        std::remove(path.c_str());
    }
    // Writes by length in binary mode, because damaged text may hold zero bytes, at which a string
    // write would stop. Standard error is captured so that messages from many refused scripts
    // don't fill the test log.
    bool load(const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        testing::internal::CaptureStderr();
        bool ok = script_load(path.c_str());
        testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(ScriptSweep, DamagedScriptsAreRefusedWholeOrStaySafe)
{
    // The fixed seed makes a failing round come back on the next run.
    Lcg rng = {0x5C217000ull};
    int refused = 0, loaded = 0;
    for (int round = 0; round < 150; round++) {
        std::string bad = damaged(kGood, rng);
        // About a third of the scripts are damaged twice, which mixes kinds of damage.
        if (rng.below(3) == 0) bad = damaged(bad, rng);
        // On a failure this prints the round and the whole script, enough to repeat the case by
        // hand.
        SCOPED_TRACE("round " + std::to_string(round) + ", script:\n" + bad);
        // Drops the previous round's entries, so that an empty script after a refusal is the
        // result of this load.
        script_reset();
        if (!load(bad)) {
            refused++;
            EXPECT_FALSE(script_active());
            EXPECT_EQ(script_entry_count(), 0);
            continue;
        }
        loaded++;
        bool steppable = true;
        for (int i = 0; i < script_entry_count(); i++) {
            const ScriptEntry* e = script_entry(i);
            ASSERT_NE(e, nullptr);
            // The mask takes off the low bits, where a loadstate keeps its slot number.
            uint32_t kind = e->kind & SCRIPT_KIND_MASK;
            if (kind & (SCRIPT_KIND_POKE | SCRIPT_KIND_FORCEPOKE)) {
                EXPECT_GT(e->length, 0);
                EXPECT_LE(e->length, SCRIPT_POKE_MAX_BYTES);
                // Added in 64 bits so that a huge address cannot wrap: in 32 bits FFFFFFFF + 5
                // would be 4 and pass. The good pokefor ends at 1FFF0 + 5 = 1FFF5, inside work
                // RAM.
                EXPECT_LE((uint64_t)e->address + (uint64_t)e->length, (uint64_t)SNES_WRAM_SIZE);
            }
            if (kind & SCRIPT_KIND_UNTIL) {
                // The width is 2 for until16 and 1 for until, and the last byte read must lie in
                // work RAM too.
                EXPECT_TRUE(e->width == 1 || e->width == 2);
                EXPECT_LE((uint64_t)e->address + e->width, (uint64_t)SNES_WRAM_SIZE);
            }
            if (kind & SCRIPT_KIND_DUMP) {
                EXPECT_LE(std::strlen(e->name), (size_t)SCRIPT_NAME_MAX);
            }
            if (kind & (SCRIPT_KIND_LOADSTATE | SCRIPT_KIND_RESET | SCRIPT_KIND_DUMP)) steppable = false;
        }
        if (!steppable) continue;
        testing::internal::CaptureStderr();
        // The frame limit is needed because a script without a working quit never raises the flag.
        for (int frame = 0; frame < 120 && !script_quit(); frame++) {
            script_apply_pokes();
            script_step();
            // A random byte changes after each step, so an until may see its value change and
            // steps run over RAM that is not all zero.
            g_ram[rng.below(SNES_WRAM_SIZE)] = (uint8_t)rng.next();
        }
        testing::internal::GetCapturedStderr();
        // The script may have ended with turbo on, and resetting the script is not relied on to
        // clear it.
        g_turbo = false;
    }
    // Both outcomes must occur. If every script were refused or every one loaded, half of the
    // checks above would never run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

TEST_F(ScriptSweep, RandomButtonTextsNeverReadPastTheirEnd)
{
    Lcg rng = {0xB077000ull};
    static const char* const parts[] = {"a", "b", "x", "y", "l", "r", "up", "down", "left", "right", "start",
                                        "select", "p1:", "p2:", "p9:", "+", ",", "|", ":", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    for (int round = 0; round < 400; round++) {
        std::string text;
        int n = (int)rng.below(12);
        for (int k = 0; k < n; k++) text += parts[rng.below(20)];
        // In about a quarter of the rounds one character becomes any byte value. A zero byte ends
        // the text early, so the parser sees a shorter string.
        if (rng.below(4) == 0 && !text.empty()) text[rng.below((uint32_t)text.size())] = (char)rng.below(256);
        uint32_t mask = script_parse_buttons(text.c_str());
        // Two players with 12 buttons each fill 24 bits, so a bit above those would mean a player
        // number such as p9 had been shifted in.
        EXPECT_EQ(mask & ~0x00FFFFFFu, 0u) << text;
    }
}

}  // namespace
