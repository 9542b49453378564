// Damaged keybinds.ini and input.ini files, swept: known-good files with
// flipped bytes, cut short, with random bytes or long lines put in are read
// without reaching outside any buffer (the sanitizer pass of the test script
// watches that part), give bindings and values in their ranges, and what is
// written from them reads back to the same bindings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/keybinds.h"
#include "launcher/input/pad_binds.h"
#include "tests/launcher/test_input_file_helpers.h"
#include "tests/support/damage.h"

using namespace input_files;

namespace {

// Returns a copy of good with one kind of damage, or now and then none when no line can be picked
// to copy. All choices come from rng, which moves on with each call, so a seed fixes the whole run
// of files.
std::string damaged(const std::string& good, Lcg& rng)
{
    std::string bad = good;
    // The draws below need a size above zero, and a file that was cut before may arrive here
    // empty.
    if (bad.empty()) return bad;
    switch (rng.below(5)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 6, (uint32_t)bad.size()); break;
    case 2: damage_insert(bad, rng, 150, (uint32_t)bad.size()); break;
    case 3: {  // a long line: a section, a key, a value or a comment
        static const char* const heads[] = {"[", "[mapping.", "a = ", "up = ", "deadzone = ", "; ", "# ", ""};
        // The 8 must match the number of heads, as the 23 below must match the characters in its
        // string.
        std::string line = heads[rng.below(8)];
        size_t n = 200 + rng.below(3000);
        for (size_t i = 0; i < n; i++) line += "abcdef0123456789 =+-[]."[rng.below(23)];
        // Goes in after the first line end found from a random place, so the long line starts a
        // line of its own; with no line end left it is appended to the file.
        size_t at = bad.find('\n', rng.below((uint32_t)bad.size()));
        bad.insert(at == std::string::npos ? bad.size() : at + 1, line + "\n");
        break;
    }
    default: {  // a line copied many times
        // Takes the line after the line end found, so the first line of the file is never the one
        // copied. In "a\nb\nc" from is 1 and to is 3, which gives "b\n"; the copies, 2 to 61 of
        // them, go in right behind it.
        size_t from = bad.find('\n', rng.below((uint32_t)bad.size()));
        if (from == std::string::npos) break;
        size_t to = bad.find('\n', from + 1);
        if (to == std::string::npos) break;
        std::string line = bad.substr(from + 1, to - from);
        int n = 2 + (int)rng.below(60);
        for (int k = 0; k < n; k++) bad.insert(to + 1, line);
        break;
    }
    }
    return bad;
}

// The keybinds globals start out holding the defaults, which other tests of
// this program read: a sweep puts them back as it found them.
class KeybindsSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memcpy(players_, g_keybinds_players, sizeof players_);
        std::memcpy(ext_players_, g_keybinds_ext_players, sizeof ext_players_);
        std::memcpy(path_, g_keybinds_path, sizeof path_);
        std::memcpy(ext_path_, g_keybinds_ext_path, sizeof ext_path_);
        configured_ = g_keybinds_configured;
    }
    // GoogleTest runs this after a failed ASSERT in the test body too, so the globals are put back
    // in that case as well.
    void TearDown() override
    {
        std::memcpy(g_keybinds_players, players_, sizeof players_);
        std::memcpy(g_keybinds_ext_players, ext_players_, sizeof ext_players_);
        std::memcpy(g_keybinds_path, path_, sizeof path_);
        std::memcpy(g_keybinds_ext_path, ext_path_, sizeof ext_path_);
        g_keybinds_configured = configured_;
    }
    // Same dimensions as the globals: the copies both ways go by the size of these members.
    int players_[KEYBINDS_PLAYERS][KEYBINDS_ROWS];
    int ext_players_[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
    char path_[sizeof g_keybinds_path];
    char ext_path_[sizeof g_keybinds_ext_path];
    uint32_t configured_;
};

// Takes a table as one flat run of ints. 0 is allowed, being SDL's unknown scancode, which stands
// for no key.
void expect_scancodes_in_range(const int* keys, int n)
{
    for (int i = 0; i < n; i++) {
        EXPECT_GE(keys[i], 0) << i;
        EXPECT_LT(keys[i], (int)SDL_NUM_SCANCODES) << i;
    }
}

TEST_F(KeybindsSweep, DamagedKeybindsReadInRangeAndRoundTrip)
{
    std::string dir = fresh_test_dir();
    std::string path = dir + "/keybinds.ini";
    // The good file: what the program writes, with players 3 and 5 and the
    // launcher's extra rows.
    testing::internal::CaptureStdout();
    keybinds_init((dir + "/korvane").c_str());
    g_keybinds_players[2][0] = SDL_SCANCODE_J;
    g_keybinds_players[4][11] = SDL_SCANCODE_KP_PLUS;
    keybinds_save(path.c_str());
    testing::internal::GetCapturedStdout();
    // Adds a second [player1] section, so the good file already has a repeated header and rows for
    // the extra loader.
    std::string good = read_file(path) + "[player1]\nl2 = 1\nr3 = Left Ctrl\n";

    Lcg rng = {0x6E1B0000ull};
    for (int round = 0; round < 80; round++) {
        std::string bad = damaged(good, rng);
        if (rng.below(3) == 0) bad = damaged(bad, rng);
        // Puts the whole damaged file into any failure message, so a bad round can be looked at
        // without running the sweep again.
        SCOPED_TRACE("round " + std::to_string(round) + ", file:\n" + bad);
        write_file(path, bad);
        testing::internal::CaptureStdout();
        // Cleared before each load so that what is compared comes from the file and not from an
        // earlier round. Without this the second load could do nothing and still seem to agree.
        std::memset(g_keybinds_players, 0, sizeof g_keybinds_players);
        g_keybinds_configured = 0;
        keybinds_load(path.c_str());
        expect_scancodes_in_range(&g_keybinds_players[0][0], KEYBINDS_PLAYERS * KEYBINDS_ROWS);
        int first[KEYBINDS_PLAYERS][KEYBINDS_ROWS];
        // The damaged file has no known right answer, so what the first load made of it is the
        // reference: saved and loaded again, it must give the same table and the same configured
        // bits.
        std::memcpy(first, g_keybinds_players, sizeof first);
        uint32_t configured = g_keybinds_configured;
        keybinds_save(path.c_str());
        std::memset(g_keybinds_players, 0, sizeof g_keybinds_players);
        g_keybinds_configured = 0;
        keybinds_load(path.c_str());
        EXPECT_EQ(std::memcmp(first, g_keybinds_players, sizeof first), 0) << "the written file reads differently";
        EXPECT_EQ(g_keybinds_configured, configured);

        // The save above replaced the damaged text, and the extra rows are to be read from the
        // same damage.
        write_file(path, bad);
        std::memset(g_keybinds_ext_players, 0, sizeof g_keybinds_ext_players);
        keybinds_ext_load(path.c_str());
        expect_scancodes_in_range(&g_keybinds_ext_players[0][0], KEYBINDS_EXT_PLAYERS * KEYBINDS_EXT_ROWS);
        int ext[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
        std::memcpy(ext, g_keybinds_ext_players, sizeof ext);
        keybinds_ext_save(path.c_str());
        std::memset(g_keybinds_ext_players, 0, sizeof g_keybinds_ext_players);
        keybinds_ext_load(path.c_str());
        EXPECT_EQ(std::memcmp(ext, g_keybinds_ext_players, sizeof ext), 0) << "the written file reads differently";
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(KeybindsSweep, RefusedKeybindsWriteKeepsTheFile)
{
    std::string dir = fresh_test_dir();
    std::string path = dir + "/keybinds.ini";
    // A folder in the place of the temporary file leaves the save nowhere to write its new text.
    std::filesystem::create_directories(path + ".tmp");
    Lcg rng = {0x6E1B0001ull};
    for (int round = 0; round < 10; round++) {
        std::string text = damaged("[player1]\na = K\nb = L\n[player2]\nstart = Return\n", rng);
        write_file(path, text);
        testing::internal::CaptureStdout();
        keybinds_load(path.c_str());
        // Changes a binding so that memory and file can differ; the remainder keeps the index
        // inside the player's row.
        g_keybinds_players[0][round % KEYBINDS_ROWS] = SDL_SCANCODE_Q;
        keybinds_save(path.c_str());
        keybinds_ext_save(path.c_str());
        testing::internal::GetCapturedStdout();
        // Neither of the two saves may have touched the file, not even by cutting it short.
        ASSERT_EQ(read_file(path), text) << round;
    }
}

const char kGuidA[] = "030000005e0400008e02000010010000";
const char kGuidB[] = "050000004c050000cc09000000010000";

// Checks that every text in the store ends inside its buffer. strnlen stops at the buffer size and
// returns that size when there is no terminator, so a missing one fails the check without a read
// past the end. Profile slots not in use are skipped.
void expect_store_sane(const PadBindStore* store)
{
    ASSERT_NE(store, nullptr);
    for (int a = 0; a < PADBIND_MAX_ACTIONS; a++)
        EXPECT_LT(strnlen(store->mapping[a], PADBIND_SOURCE_SIZE), (size_t)PADBIND_SOURCE_SIZE) << a;
    for (const PadProfile& p : store->profiles) {
        if (!p.used) continue;
        EXPECT_LT(strnlen(p.guid, PADBIND_GUID_SIZE), (size_t)PADBIND_GUID_SIZE);
        EXPECT_LT(strnlen(p.name, PADBIND_NAME_SIZE), (size_t)PADBIND_NAME_SIZE);
        EXPECT_GE(p.deadzone, 0);
        EXPECT_LE(p.deadzone, 100);
        for (int a = 0; a < PADBIND_MAX_ACTIONS; a++)
            EXPECT_LT(strnlen(p.mapping[a], PADBIND_SOURCE_SIZE), (size_t)PADBIND_SOURCE_SIZE) << a;
    }
}

TEST(InputFilesSweep, DamagedPadBindFilesReadSaneAndRewriteToAFixedPoint)
{
    std::string dir = fresh_test_dir();
    const PadBindLayout* layouts[] = {&g_padbind_psx_layout, &g_padbind_n64_layout};
    Lcg rng = {0x9ADB0000ull};
    for (const PadBindLayout* layout : layouts) {
        std::string path = dir + (layout == &g_padbind_psx_layout ? "/input.ini" : "/n64.ini");
        // Stores are kept in memory between calls, so both the store and the file have to go
        // before the good file is built.
        padbind_forget_stores();
        std::filesystem::remove(path);
        padbind_remember_pad(layout, path.c_str(), kGuidA, "Pad One", 25);
        // A name holding "=", "[" and "]", the marks the file format itself uses.
        padbind_remember_pad(layout, path.c_str(), kGuidB, "Second = [Pad]", 60);
        padbind_rename(layout, path.c_str(), kGuidB, "My Pad");
        const std::string good = read_file(path);
        // An empty file would come back from damaged() unchanged, and the rounds would test
        // nothing.
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 60; round++) {
            std::string bad = damaged(good, rng);
            if (rng.below(3) == 0) bad = damaged(bad, rng);
            SCOPED_TRACE("round " + std::to_string(round) + ", file:\n" + bad);
            write_file(path, bad);
            // Without this, padbind_open could hand back the store of the round before instead of
            // reading the damaged file.
            padbind_forget_stores();
            PadBindStore* store = padbind_open(layout, path.c_str());
            expect_store_sane(store);
            EXPECT_LE(padbind_profile_count(layout, path.c_str()), PADBIND_MAX_PROFILES);
            char guid[64], name[128], binding[64];
            int n = padbind_profile_count(layout, path.c_str());
            // Reads each profile and each binding text once. The results are not compared; the
            // calls are there to run the readers over damaged data.
            for (int i = 0; i < n; i++) {
                padbind_profile_at(layout, path.c_str(), i, guid, sizeof guid, name, sizeof name);
                for (int a = 0; a < layout->action_count; a++)
                    padbind_binding_text(layout, path.c_str(), guid, a, binding, sizeof binding);
            }
            // With no rewritten file there is nothing to compare, so the round ends here.
            if (!padbind_save(store, path.c_str())) continue;
            // The first rewrite may differ from the damaged text, as it holds only what was
            // understood. From then on nothing may change: loading this text and saving it again
            // has to give the same bytes.
            const std::string once = read_file(path);
            padbind_forget_stores();
            store = padbind_open(layout, path.c_str());
            expect_store_sane(store);
            ASSERT_TRUE(padbind_save(store, path.c_str()));
            ASSERT_EQ(read_file(path), once) << "a second rewrite changed the file";
        }
    }
    // Leaves no store of the last damaged file behind for other tests in the program.
    padbind_forget_stores();
}

}  // namespace
